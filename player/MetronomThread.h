// MetronomThread: clicks on one output port at a tempo and time signature, independent of playback
// and recording.
//
// Each beat is a short note (50 ms) of a drum sound: the first beat of a bar (velocity 127) takes
// the sound chosen for the first beat, the others (velocity 64) the sound chosen for the other
// beats. The choices are read at every beat, so a new choice is heard at the next beat of its kind.
// A sound without a program (a General MIDI kit entry) clicks on channel 10 (index 9) with whatever
// kit that channel has; a sound with a program or bank first sends them, and from then on every
// click goes to channel 16 (index 15). Clicks are scheduled against the clock reading taken at the
// start, so lateness never adds up; the first click sounds at once. The notes go straight to the
// port (sendShortMessage): they are neither filtered, shown nor recorded.
//
// Threads: MetronomSounds' choices are written by the window thread and read by the metronome
// thread (atomics); its sound list never changes after construction. ExecuteThread is the metronome
// thread; metronomChannel may be read from any thread. The sound report is called on the metronome
// thread and must only hand the change on (post it), never block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Thread.h"
#include "midi/DrumTable.h"
#include "player/MidiClockOut.h"
#include "player/MidiPlayerThread.h"

namespace player {

// One sound the metronome can click with: a drum table entry, its name as plain bytes (a STRING
// counts its users without atomics, so none is shared with the metronome thread).
struct MetronomSound {
    std::string name;
    int32_t charSet = 0;    // the name's tix::CharSet, to give it back unchanged
    uint8_t program = 255;  // 128 or more: none
    uint8_t bankMsb = 255;
    uint8_t bankLsb = 255;
    uint8_t note = 0;
};

// The sounds of a drum table and the two choices among them.
class MetronomSounds {
public:
    static constexpr int none = -1;

    explicit MetronomSounds(std::vector<MetronomSound> sounds) : sounds_(std::move(sounds)) {}
    // Window thread: the table's entries in table order.
    static std::shared_ptr<MetronomSounds> fromDrumTable(const midi::DrumTable& table);

    const std::vector<MetronomSound>& sounds() const { return sounds_; }
    // Window thread: index into sounds(), or none. An index outside the list counts as none.
    void choose(bool firstBeat, int index);
    // Any thread: the index chosen, or none.
    int chosen(bool firstBeat) const;

private:
    const std::vector<MetronomSound> sounds_;
    std::atomic<int> first_{none};
    std::atomic<int> other_{none};
};

class MetronomThread : public tix::Thread {
public:
    // Called on the metronome thread when the sound of a beat kind differs from the name last known
    // for it (at first: the names given to the constructor); index is into the sounds' list.
    using SoundReport = std::function<void(bool firstBeat, int index)>;

    // Window thread. tempo in beats per minute, beatsPerBar the numerator, denominator the note value
    // of a beat (4 = quarter). With tempo, beatsPerBar or denominator 0 the thread ends at once
    // without sending anything. firstName and otherName are the names the sounds were last stored
    // under. clock (null: the system clock) must outlive the run.
    MetronomThread(std::shared_ptr<const MetronomSounds> sounds, size_t port, uint32_t tempo, uint32_t beatsPerBar,
                   uint32_t denominator, std::string firstName, std::string otherName, SoundReport report,
                   PlayerClock* clock = nullptr);

    void ExecuteThread() override;

    // Milliseconds per beat: 240,000 / tempo / denominator in unsigned integer arithmetic, in that
    // order; 0 when tempo or denominator is 0.
    static uint32_t beatInterval(uint32_t tempo, uint32_t denominator);

    // The channel index the clicks go to: 9, or 15 once a program or bank was sent. Any thread.
    uint8_t metronomChannel() const { return channel_.load(); }
    size_t port() const { return port_; }
    // Before StartThread: send MIDI clock to the metronome's port, 24 ticks per quarter note of
    // its tempo, Start with the first click's tick, Stop when it stops.
    void setSendClock(bool on) { clockOut_.setPorts(on ? std::vector<size_t>{port_} : std::vector<size_t>{}); }
    uint64_t clockTicksSent() const { return clockOut_.ticksSent(); }

    static constexpr unsigned clickLengthMs = 50;
    static constexpr uint8_t strongVelocity = 127;
    static constexpr uint8_t weakVelocity = 64;
    static constexpr uint8_t releaseVelocity = 50;

private:
    std::shared_ptr<const MetronomSounds> sounds_;
    size_t port_;
    uint32_t tempo_;
    uint32_t beatsPerBar_;
    uint32_t denominator_;
    std::string knownName_[2];  // [0] other beats, [1] first beat
    SoundReport report_;
    SystemPlayerClock systemClock_;
    PlayerClock* clock_;
    MidiClockOut clockOut_{*clock_};
    std::atomic<uint8_t> channel_{9};

    // Bank and program of the sound when they differ from the last ones sent.
    void sendVoice(const MetronomSound& sound, uint8_t& lastProgram, uint8_t& lastMsb, uint8_t& lastLsb);
};

}  // namespace player

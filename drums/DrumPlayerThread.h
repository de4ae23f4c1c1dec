// DrumPlayerThread: plays a drum pattern to one output port, pass after pass, until stopped.
//
// Each pass starts exactly one pattern length after the previous one, counted from the fixed start
// of the first pass on the player clock (microseconds), so passes never drift however late one
// event leaves: a late event is sent at once and the next waits for its own time again. Before
// each event the position label gets "hh:mm:ss bar" (synchronously, through PlayerEvents, and only
// when the text differs from the one shown last, so the window is waited for once a second or bar,
// not before every hit); before
// each note-on the row's pan goes to the port (only when the port's stored pan of that channel
// differs), on channel 10 when the port is in drum-channel mode, where the hits go as well.
//
// The pattern is read through its PatternFeed: the newest snapshot is taken at the start of every
// pass, so edits made on the window thread reach the sound from the next pass and never disturb the
// pass under way. Play mode and selected track are atomics the window thread sets at any time;
// they are read before every event.
//
// Threads: the constructor, setPlayMode, setSelectedTrack and the Thread controls run on the owner's
// thread; ExecuteThread on the player's own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drums/DrumPattern.h"
#include "foundation/Thread.h"
#include "player/MidiClockOut.h"
#include "player/MidiPlayerThread.h"
#include "player/PlayerEvents.h"

namespace drums {

enum PlayMode : int32_t {
    playAll = 0,          // every track
    playAllButSelected = 1,
    playOnlySelected = 2,  // (track 0's set-up events are always heard in modes 0 to 2)
};

// "%02d:%02d:%02d %03d" of the elapsed time (hours not wrapped) and bar mod 1000.
std::string formatDrumPosition(uint64_t elapsedMs, uint32_t barLength);

class DrumPlayerThread : public tix::Thread {
public:
    // feed: the pattern's (kept alive by the player). patternLength in ms, fixed for the run;
    // port: an index into the output ports (at or beyond their count: silent passes). events may
    // be null (nothing shown); clock null: the system clock. events and clock outlive the run.
    DrumPlayerThread(std::shared_ptr<PatternFeed> feed, uint32_t patternLength, size_t port,
                     player::PlayerEvents* events = nullptr, player::PlayerClock* clock = nullptr);

    void ExecuteThread() override;

    // Any thread; takes effect from the next event. Mode outside 0..2 plays nothing.
    void setPlayMode(int32_t mode) { playMode_.store(mode); }
    // The selected row + 1; 0 when none.
    void setSelectedTrack(int32_t track) { selectedTrack_.store(track); }
    int32_t playMode() const { return playMode_.load(); }
    int32_t selectedTrack() const { return selectedTrack_.load(); }

    // Before StartThread: stop by itself after this many passes (0: until stopped).
    void setPasses(uint32_t passes) { passes_ = passes; }
    // Passes begun so far (any thread).
    uint32_t passesStarted() const { return passesStarted_.load(); }
    // Whether the run ended by itself after its passes (any thread, after the run).
    bool finished() const { return finished_.load(); }

    // Before StartThread: send MIDI clock to these ports (the player's own, normally), 24 ticks per
    // quarter note of the pattern's tempo, each pass's ticks counted from the pass's start so that
    // the tick of a beat shares the moment of the beat's hits. Start with the first tick, Stop when
    // the run ends.
    void setClockPorts(std::vector<size_t> ports) { clockOut_.setPorts(std::move(ports)); }
    // Ticks sent so far (the player thread's count; read after the run).
    uint64_t clockTicksSent() const { return clockOut_.ticksSent(); }

    uint32_t patternLength() const { return patternLength_; }
    size_t port() const { return port_; }
    // The clock's microseconds when the run began (0 before): the window follows the run with it.
    // Any thread.
    uint64_t startedAt() const { return startedAt_.load(); }

private:
    std::shared_ptr<PatternFeed> feed_;
    const uint32_t patternLength_;
    const size_t port_;
    player::PlayerEvents* events_;
    player::SystemPlayerClock systemClock_;
    player::PlayerClock& clock_;
    player::MidiClockOut clockOut_{clock_};
    std::atomic<int32_t> playMode_{playAll};
    std::atomic<int32_t> selectedTrack_{0};
    uint32_t passes_ = 0;
    std::atomic<uint32_t> passesStarted_{0};
    std::atomic<uint64_t> startedAt_{0};
    std::atomic<bool> finished_{false};

    bool passesFilter(uint16_t track) const;
};

}  // namespace drums

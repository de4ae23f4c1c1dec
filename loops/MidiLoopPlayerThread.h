// MidiLoopPlayerThread: plays a built loop list (LoopBuilder.h) to one output port.
//
// The run: the set-up events (status 0xA0 and above: controllers, programs, pressure, pitch bend,
// system exclusive) are sent at once; four bars of count-in follow, each beginning with a flash
// of the window; then the first pass plays the whole list and every later pass the events from the
// start time on, each pass beginning exactly where the previous one's whole bars end, so the loop
// runs seamlessly. Every event is scheduled against the fixed moment the first pass began (moved on
// by one pass length per pass), so lateness never adds up over the passes.
//
// The player plays a snapshot (player::SongSnapshot) that nobody changes while it runs, and sends
// each event to its port; the events of drum pattern entries (marked drumEntryMark by the build)
// go with the drum redirection, as the drum player sends them (channel 10 when the port's drum
// channel mode is set). The events of MIDI files keep their channels.
//
// Threads: ExecuteThread is the player thread. Reports go to a LoopPlayerReports, whose calls must
// return at once (the window's implementation posts messages); none is made under a port lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Thread.h"
#include "player/MidiClockOut.h"
#include "player/MidiPlayerThread.h"

namespace loops {

class LoopPlayerReports {
public:
    virtual ~LoopPlayerReports() = default;
    // Count-in bar beat (1..4) begins (flash on) or its flash ends (on false); a bar later the next.
    virtual void countIn(unsigned beat, bool on) = 0;
    // The count-in is over (also when a stop ended it): the window's caption is back to normal.
    virtual void countInEnded() = 0;
    // The position while playing, reported when the second or the bar changes: bar is the 1-based
    // bar of the built list, elapsedMs the time since the first pass began, eventTime the time in
    // the built list of the event about to be played (for the line selection).
    virtual void position(uint32_t bar, uint32_t elapsedMs, uint32_t eventTime) = 0;
    // The player ran its pass limit to the end (not called when stopped).
    virtual void finished() {}
};

// "0007 - 00:01:02": bar, hours, minutes, seconds of elapsedMs.
std::string formatLoopPosition(uint32_t bar, uint32_t elapsedMs);

class MidiLoopPlayerThread : public tix::Thread {
public:
    static constexpr unsigned countInBars = 4;

    // Window thread. song: the built list (its tempo and signature give bar and pass length);
    // startTime: where later passes begin; port: an output port the caller has opened (events are
    // dropped when it is not below the number of ports). reports (may be null) and clock (null: the
    // system clock) must outlive the run.
    MidiLoopPlayerThread(player::SongSnapshot song, uint32_t startTime, size_t port,
                         LoopPlayerReports* reports = nullptr, player::PlayerClock* clock = nullptr);

    // Before StartThread: end after this many passes (0: until stopped, the default), and whether
    // to count in (default yes).
    void setPassLimit(unsigned passes) { passLimit_ = passes; }
    void setCountIn(bool on) { countIn_ = on; }
    // Before StartThread: send MIDI clock to these ports, 24 ticks per quarter note of the loop
    // tempo, from the first bar after the count-in, or (withCountIn) from the count-in's first
    // bar. Every pass's ticks lie on the pass's own beats. Stop when the run ends.
    void setClockPorts(std::vector<size_t> ports, bool withCountIn = false) {
        clockOut_.setPorts(std::move(ports));
        clockWithCountIn_ = withCountIn;
    }
    uint64_t clockTicksSent() const { return clockOut_.ticksSent(); }

    void ExecuteThread() override;

    const player::SongSnapshot& song() const { return song_; }
    uint32_t startTime() const { return startTime_; }
    // Computed from the song at construction: the bar and one pass in ms, the first event of later passes.
    uint32_t bar() const { return bar_; }
    uint32_t passLength() const { return total_; }
    size_t loopIndex() const { return loopIndex_; }
    // Passes begun so far (any thread).
    unsigned passesBegun() const { return passes_.load(); }

private:
    const player::SongSnapshot song_;
    const uint32_t startTime_;
    const size_t port_;
    LoopPlayerReports* reports_;
    player::SystemPlayerClock systemClock_;
    player::PlayerClock& clock_;
    player::MidiClockOut clockOut_{clock_};
    bool clockWithCountIn_ = false;
    uint32_t bar_ = 0;
    uint32_t total_ = 0;
    size_t loopIndex_ = 0;
    uint32_t repeatFrom_ = 0;
    unsigned passLimit_ = 0;
    bool countIn_ = true;
    std::atomic<unsigned> passes_{0};

    void send(const midi::MidiEvent& event, platform::DueTime due = platform::dueNow);
};

}  // namespace loops

// MidiPlayerThread: plays a song in real time through an event path.
//
// It walks the song's events once, waits until each is due against a start time fixed when it
// begins (so lateness never adds up), and hands every event whose port is open to the event path.
// With note repeat, a note-on is struck again in the rhythm step, half, step, half, half, half
// (step = a quarter of a bar) until the next event is due. After the last event it waits three bars
// of 4/4 (twelve steps), or as long as an installed tail condition says something still sounds, and
// then ends the song: idle state, play caption, every open port reset, MIDI through applied again,
// piano redrawn.
//
// Threads: ExecuteThread is the player thread. The song is read without a lock: its owner keeps
// the event storage in place (no reallocation) while a player runs. Time comes from a PlayerClock,
// so tests can run the schedule without sleeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "foundation/Thread.h"
#include "midi/MidiData.h"
#include "player/EventPath.h"

namespace player {

class PlayerClock {
public:
    virtual ~PlayerClock() = default;
    // Microseconds on a clock that never goes backwards.
    virtual uint64_t nowMicroseconds() = 0;
    // Waits ms milliseconds on the thread's wake event; true when it ended early (a stop request).
    virtual bool wait(tix::Thread& thread, unsigned ms) = 0;
    // Waits until the clock reads moment (microseconds); true when a stop request ended the wait.
    // This one waits the nearest whole number of milliseconds.
    virtual bool waitUntil(tix::Thread& thread, uint64_t moment);
};

// The process clock and the thread's own interruptible wait. waitUntil waits the whole
// milliseconds on the wake event and sleeps the rest (under a millisecond, so a stop request is
// seen at most that much later); events leave within a fraction of a millisecond of their time.
class SystemPlayerClock : public PlayerClock {
public:
    uint64_t nowMicroseconds() override;
    bool wait(tix::Thread& thread, unsigned ms) override;
    bool waitUntil(tix::Thread& thread, uint64_t moment) override;
};

class MidiPlayerThread : public tix::Thread {
public:
    // clock: null for the system clock; otherwise it must outlive the thread.
    MidiPlayerThread(EventPath& owner, const midi::MidiData& song, size_t defaultPort, bool repeatNotes,
                     PlayerClock* clock = nullptr);

    void ExecuteThread() override;

    // Replaces the tail of twelve steps (which the player windows keep): after the last event the
    // thread asks stillSounding with the milliseconds since the tail began, and waits checkMs
    // (interruptibly) and asks again while it answers true. Called on the player thread; install
    // it before StartThread.
    using TailCondition = std::function<bool(uint32_t elapsedMs)>;
    void setTailCondition(TailCondition stillSounding, unsigned checkMs = 10);

    // Computed when the run starts, in unsigned 32-bit arithmetic: the bar, its quarter and eighth.
    uint32_t bar() const { return bar_; }
    uint32_t step() const { return step_; }
    uint32_t halfStep() const { return halfStep_; }

    // The rhythm of note repeat, in milliseconds, ending with a 0 end mark.
    static constexpr size_t rhythmLength = 7;

    // Re-strike velocity of the note-off that precedes each repeated note-on.
    static constexpr uint8_t repeatReleaseVelocity = 2;
    static constexpr unsigned tailSteps = 12;

private:
    EventPath& owner_;
    const midi::MidiData& song_;
    size_t defaultPort_;
    bool repeatNotes_;
    SystemPlayerClock systemClock_;
    PlayerClock& clock_;
    uint32_t bar_ = 0, step_ = 0, halfStep_ = 0;
    TailCondition tailCondition_;
    unsigned tailCheckMs_ = 10;

    void repeatNote(const midi::MidiEvent& event, size_t port, uint64_t start, uint32_t nextTime);
};

}  // namespace player

// MidiPlayerThread: plays a song in real time through an event path.
//
// It walks the song's events once, waits until each is due against a start time fixed when it
// begins (so lateness never adds up), and hands every event whose port is open to the event path.
// With note repeat, a note-on is struck again in the rhythm step, half, step, half, half, half
// (step = a quarter of a bar) until the next event is due. After the last event it waits three bars
// of 4/4 (twelve steps), or as long as an installed tail condition says something still sounds,
// resets the ports it played to (every open port when it was not told which) and reports the end (PlayerEvents::songEnded), on which the window goes
// idle, shows the play caption, applies MIDI through and redraws the piano.
//
// Threads: ExecuteThread is the player thread. Time comes from a PlayerClock, so tests can run the
// schedule without sleeping.
//
// A playing song is never changed under the player. This is the rule for every player (song,
// drum, loop, editor):
//   - The player plays a SongSnapshot: an immutable copy made on the window thread with
//     makeSongSnapshot when the player is created. The player holds it for its whole run and is
//     the only thread that reads it.
//   - The window edits its own song only (tempo button, editor, drum grid, loop builder); edits
//     made while a player runs reach the sound at the next start, with a new snapshot.
//   - A snapshot shares no text (STRING) with the window's song, because STRING counts its users
//     without atomics and the player may release the snapshot last, on its own thread. System-
//     exclusive blocks are shared; their counts are atomic.
// So no lock is taken while playing and nothing a window does can reallocate what a player reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>
#include <memory>

#include "foundation/Thread.h"
#include "midi/MidiData.h"
#include "player/EventPath.h"
#include "player/MidiClockOut.h"
#include "player/PlayerEvents.h"

namespace player {

// What a player plays: read-only, shared between the window that made it and the player.
using SongSnapshot = std::shared_ptr<const midi::MidiData>;

// Window thread. The events (with their shared system-exclusive blocks), the track table's ports,
// tempo and time signature of song; the tracks' texts are left out (see the rule above).
SongSnapshot makeSongSnapshot(const midi::MidiData& song);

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
    // How much earlier than the moment waitUntil returns. A player starts its schedule that much
    // after now, so its first events are handed over early as well.
    virtual uint64_t leadMicroseconds() const { return 0; }
};

// The process clock and the thread's own interruptible wait. waitUntil waits the whole
// milliseconds on the wake event and sleeps the rest (under a millisecond, so a stop request is
// seen at most that much later); events leave within a fraction of a millisecond of their time.
//
// With a lead, waitUntil returns that much before the moment: the player then hands its messages
// over early with their due times, to ports that place each message at its own frame, and a wake-up
// made late by a busy machine no longer moves them.
class SystemPlayerClock : public PlayerClock {
public:
    uint64_t nowMicroseconds() override;
    bool wait(tix::Thread& thread, unsigned ms) override;
    bool waitUntil(tix::Thread& thread, uint64_t moment) override;
    // Player thread, before its first wait.
    void setLead(uint64_t microseconds) { lead_ = microseconds; }
    // The lead the open ports allow (see ports::sendLeadMicroseconds).
    void setLeadForPorts(const std::vector<size_t>& ports);
    uint64_t leadMicroseconds() const override { return lead_; }

private:
    uint64_t lead_ = 0;
};

// The output ports the player sends song's events to: each event's track port when the track has
// one in the table, else defaultPort; in index order, each once. Any thread (song is not changed
// meanwhile).
std::vector<size_t> songPorts(const midi::MidiData& song, size_t defaultPort);

class MidiPlayerThread : public tix::Thread {
public:
    // Window thread. owner and events (null: nothing to report, as on the command line) must
    // outlive the run; so must clock (null: the system clock).
    MidiPlayerThread(EventPath& owner, SongSnapshot song, size_t defaultPort, bool repeatNotes,
                     PlayerEvents* events = nullptr, PlayerClock* clock = nullptr);

    void ExecuteThread() override;

    // Replaces the tail of twelve steps (which the player windows keep): after the last event the
    // thread asks stillSounding with the milliseconds since the tail began, and waits checkMs
    // (interruptibly) and asks again while it answers true. Called on the player thread; install
    // it before StartThread.
    using TailCondition = std::function<bool(uint32_t elapsedMs)>;
    void setTailCondition(TailCondition stillSounding, unsigned checkMs = 10);

    // The ports the end of the song resets, instead of every open port: a window resets only what
    // it plays to, not the ports other windows play on. Install before StartThread.
    void setResetPorts(std::vector<size_t> ports) { resetPorts_ = std::move(ports), resetGiven_ = true; }

    // Before StartThread: send MIDI clock to these ports (normally the ports the song plays on),
    // 24 ticks per quarter note along the song's tempo map: Start with the first tick, Stop after
    // the last event or at a stop request.
    void setClockPorts(std::vector<size_t> ports) { clockOut_.setPorts(std::move(ports)); }
    uint64_t clockTicksSent() const { return clockOut_.ticksSent(); }

    // Computed when the run starts, in unsigned 32-bit arithmetic: the bar, its quarter and eighth.
    uint32_t bar() const { return bar_; }
    uint32_t step() const { return step_; }
    uint32_t halfStep() const { return halfStep_; }
    // Distinct for every player of the process (from 1); songEnded reports it.
    uint64_t serial() const { return serial_; }
    const SongSnapshot& song() const { return song_; }
    // The clock's microseconds when the run began (0 before): the window's position display
    // follows the song with it. Any thread.
    uint64_t startedAt() const { return startedAt_.load(); }

    // The rhythm of note repeat, in milliseconds, ending with a 0 end mark.
    static constexpr size_t rhythmLength = 7;

    // Re-strike velocity of the note-off that precedes each repeated note-on.
    static constexpr uint8_t repeatReleaseVelocity = 2;
    static constexpr unsigned tailSteps = 12;

private:
    EventPath& owner_;
    const SongSnapshot song_;
    PlayerEvents* events_;
    const uint64_t serial_;
    size_t defaultPort_;
    bool repeatNotes_;
    SystemPlayerClock systemClock_;
    PlayerClock& clock_;
    MidiClockOut clockOut_{clock_};
    uint32_t bar_ = 0, step_ = 0, halfStep_ = 0;
    TailCondition tailCondition_;
    std::atomic<uint64_t> startedAt_{0};
    unsigned tailCheckMs_ = 10;
    std::vector<size_t> resetPorts_;
    bool resetGiven_ = false;

    void repeatNote(const midi::MidiEvent& event, size_t port, uint64_t start, uint32_t nextTime);
};

}  // namespace player

// MidiClockOut: the MIDI clock a player sends beside its events, from the same schedule.
//
// 24 clock ticks (0xF8) per quarter note. A tick's time comes from a timeline (the song's tempo
// map, or one tempo) and is handed to the port as the moment it is due, exactly as the player's
// notes are, so on a port that places each message at its own frame a tick on a beat shares the
// frame of the notes on that beat. Start (0xFA) goes out with the first tick; a start from a
// position sends Song Position Pointer (0xF2, in sixteenth notes) and Continue (0xFB) instead; stop
// sends Stop (0xFC). The synthesizer port never gets clock (it has no use for it).
//
// The player waits through waitUntil instead of its clock's own wait: every tick due before the
// moment (and at it, unless told otherwise) is waited for and sent on the way, so ticks and events
// leave in the order of their times. Without ports waitUntil is the clock's plain wait.
//
// Threads: constructed and set up on the owner's thread before the player starts; everything else
// on the player thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/Thread.h"
#include "midi/TempoMap.h"
#include "platform/MidiBackend.h"

namespace player {

class PlayerClock;

inline constexpr uint8_t midiClockTick = 0xF8;
inline constexpr uint8_t midiClockStart = 0xFA;
inline constexpr uint8_t midiClockContinue = 0xFB;
inline constexpr uint8_t midiClockStop = 0xFC;
inline constexpr uint8_t midiSongPosition = 0xF2;
inline constexpr unsigned midiClockTicksPerQuarter = 24;
// Song Position Pointer counts sixteenth notes: six ticks each.
inline constexpr unsigned midiClockTicksPerSixteenth = 6;

// Where the quarter notes of a song lie: its tempo map, or one tempo throughout.
class ClockTimeline {
public:
    // One tempo: quarter notes per minute (values of 0 or less give no ticks at all).
    explicit ClockTimeline(double quarterNotesPerMinute = 120);
    // A song's tempo map; its `tempo` where the map is empty.
    ClockTimeline(const midi::TempoMap& map, double quarterNotesPerMinute);
    // Microseconds from the song's start of clock tick n.
    double tickMicroseconds(uint64_t tick) const;
    // The first tick at or after the moment (microseconds from the song's start).
    uint64_t firstTickFrom(double microseconds) const;
    bool valid() const { return perQuarter_ > 0; }

private:
    midi::TempoMap map_;
    double perQuarter_ = 0;  // microseconds per quarter where the map is empty
};

class MidiClockOut {
public:
    // ports: where the clock goes (indexes into the output port table; the synthesizer's is left
    // out). clock: the player's, alive as long as this.
    MidiClockOut(PlayerClock& clock, std::vector<size_t> ports = {});

    void setPorts(std::vector<size_t> ports);
    const std::vector<size_t>& ports() const { return ports_; }
    bool sending() const { return !ports_.empty() && timeline_.valid(); }
    void setTimeline(const ClockTimeline& timeline) { timeline_ = timeline; }

    // The song's time 0 is the clock's moment zero; the clock starts at fromMicroseconds of the
    // song: Start with the first tick when that is 0, else Song Position Pointer (the next
    // sixteenth note, where the first tick then lies) and Continue. Both go out with the first tick.
    void start(uint64_t zero, double fromMicroseconds = 0);
    // The song's time 0 is now at zero (a new pass of a loop); the next tick is the first at or
    // after fromMicroseconds of the song. Sends nothing by itself.
    void moveTo(uint64_t zero, double fromMicroseconds);
    // Stops sending ticks; sends Stop when the clock was started. Any later call but start sends
    // nothing.
    void stop(platform::DueTime due = platform::dueNow);

    // Waits until moment (microseconds on the player clock), sending on the way every tick due
    // before it, and at it when tickAtMoment (a beat's tick before the beat's notes). True when a
    // stop request ended a wait (the clock's waitUntil says so).
    bool waitUntil(tix::Thread& thread, uint64_t moment, bool tickAtMoment = true);
    // When the next tick is due (player clock); UINT64_MAX when none is coming.
    uint64_t nextTickDue() const;
    // Ticks sent since start.
    uint64_t ticksSent() const { return sent_; }

private:
    PlayerClock& clock_;
    std::vector<size_t> ports_;
    ClockTimeline timeline_;
    bool running_ = false;
    bool pendingStart_ = false;  // the Start (or SPP and Continue) goes with the next tick
    uint16_t startPosition_ = 0;  // sixteenth notes; 0: Start
    uint64_t zero_ = 0;
    uint64_t tick_ = 0;
    uint64_t sent_ = 0;
    uint64_t lastDue_ = 0;  // of the last tick sent

    void sendToPorts(const uint8_t* bytes, size_t size, platform::DueTime due);
    void sendTick();
};

// Stops the clock when it goes out of scope: however a player's run ends, a receiver of its clock
// stops with it.
class ClockStopGuard {
public:
    explicit ClockStopGuard(MidiClockOut& out) : out_(out) {}
    ~ClockStopGuard() { out_.stop(); }
    ClockStopGuard(const ClockStopGuard&) = delete;
    ClockStopGuard& operator=(const ClockStopGuard&) = delete;

private:
    MidiClockOut& out_;
};

}  // namespace player

/*
 * Computes when each MIDI clock tick falls, either from one tempo or by searching a tempo map, and
 * sends clock bytes to the chosen ports. start fixes the first tick, rounding a later start up to
 * a sixteenth note for Song Position Pointer. The Start, or Song Position Pointer and Continue, is
 * held back until the first tick. waitUntil is the player's wait, sending every due tick before
 * returning at the moment. moveTo rebases a new loop pass without repeating ticks, and stop sends
 * Stop only if a tick went out.
 */
#include "player/MidiClockOut.h"

#include <cmath>
#include <utility>

#include "player/MidiPlayerThread.h"
#include "ports/OutputDevice.h"

namespace player {

// Example: 120 quarter notes per minute gives 60e6 / 120 = 500000 microseconds per quarter.
ClockTimeline::ClockTimeline(double quarterNotesPerMinute)
    : perQuarter_(quarterNotesPerMinute > 0 ? 60e6 / quarterNotesPerMinute : 0) {}

ClockTimeline::ClockTimeline(const midi::TempoMap& map, double quarterNotesPerMinute)
    : map_(map), perQuarter_(quarterNotesPerMinute > 0 ? 60e6 / quarterNotesPerMinute : 0) {}

// Example: tick 36 is 36 / 24 = 1.5 quarter notes into the song.
double ClockTimeline::tickMicroseconds(uint64_t tick) const {
    return map_.microsecondsAt(double(tick) / midiClockTicksPerQuarter, perQuarter_);
}

uint64_t ClockTimeline::firstTickFrom(double microseconds) const {
    if (microseconds <= 0 || !valid()) return 0;
    if (map_.empty()) {
        const double perTick = perQuarter_ / midiClockTicksPerQuarter;
        // Example at 500000 µs per quarter: one tick is about 20833.3 µs, so 100000 µs gives 4.8,
        // rounded up to tick 5. The 1e-9 keeps an exact multiple from rounding up to the next tick
        // through floating-point error.
        auto tick = uint64_t(std::ceil(microseconds / perTick - 1e-9));
        return tick;
    }
    // Tempo maps are short; tick times only grow, so a doubling search and a bisection find it.
    uint64_t high = 1;
    while (tickMicroseconds(high) < microseconds) high *= 2;
    // Finds the smallest tick whose time is at or after the moment; high always meets that
    // condition.
    uint64_t low = 0;
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        if (tickMicroseconds(mid) < microseconds)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

MidiClockOut::MidiClockOut(PlayerClock& clock, std::vector<size_t> ports) : clock_(clock) {
    setPorts(std::move(ports));
}

void MidiClockOut::setPorts(std::vector<size_t> ports) {
    // Cleared first, so the call replaces the list rather than adding to it.
    ports_.clear();
    for (size_t port : ports)
        if (!ports::isSynthesizerPort(port)) ports_.push_back(port);
}

void MidiClockOut::sendToPorts(const uint8_t* bytes, size_t size, platform::DueTime due) {
    uint32_t message = 0;
    // The first byte is the lowest byte of the packed message.
    for (size_t i = 0; i < size && i < 3; ++i) message |= uint32_t(bytes[i]) << (8 * i);
    for (size_t port : ports_) ports::sendShortMessage(port, message, due);
}

void MidiClockOut::start(uint64_t zero, double fromMicroseconds) {
    // Without ports or a valid timeline running_ stays false, so waitUntil sends no ticks.
    if (!sending()) return;
    uint64_t first = timeline_.firstTickFrom(fromMicroseconds);
    startPosition_ = 0;
    if (first > 0) {
        // A song position names a sixteenth note: the clock resumes at the next one.
        first = (first + midiClockTicksPerSixteenth - 1) / midiClockTicksPerSixteenth * midiClockTicksPerSixteenth;
        const uint64_t sixteenths = first / midiClockTicksPerSixteenth;
        // Clamped to the 14-bit maximum of Song Position Pointer; the first tick is recomputed
        // from the clamped value.
        startPosition_ = uint16_t(sixteenths > 0x3FFF ? 0x3FFF : sixteenths);
        first = uint64_t(startPosition_) * midiClockTicksPerSixteenth;
    }
    zero_ = zero;
    tick_ = first;
    sent_ = 0;
    lastDue_ = 0;
    running_ = true;
    pendingStart_ = true;
}

void MidiClockOut::moveTo(uint64_t zero, double fromMicroseconds) {
    if (!running_) return;
    zero_ = zero;
    // Ticks due at or before the last one sent are skipped, so the receiver never gets a moment
    // twice or a moment going backward.
    tick_ = timeline_.firstTickFrom(fromMicroseconds);
    // Events of a pass that ran past its length were played with ticks of their own: none twice.
    while (sent_ > 0 && nextTickDue() <= lastDue_) ++tick_;
}

void MidiClockOut::stop(platform::DueTime due) {
    if (!running_) return;
    // Cleared even without a Stop, so nextTickDue reports no further ticks.
    running_ = false;
    // A clock that never ticked was never started for the receiver.
    if (pendingStart_) return;
    const uint8_t stopByte = midiClockStop;
    sendToPorts(&stopByte, 1, due);
}

uint64_t MidiClockOut::nextTickDue() const {
    if (!running_) return UINT64_MAX;
    // Tick times are rounded to the nearest microsecond and shifted by the song's zero on the
    // player clock.
    return zero_ + uint64_t(std::llround(timeline_.tickMicroseconds(tick_)));
}

void MidiClockOut::sendTick() {
    const uint64_t due = nextTickDue();
    // Start, or Song Position Pointer and Continue, share the first tick's due time and go out
    // before it.
    if (pendingStart_) {
        pendingStart_ = false;
        if (startPosition_ == 0) {
            const uint8_t startByte = midiClockStart;
            sendToPorts(&startByte, 1, due);
        } else {
            // Example: position 7 is sent as bytes 0xF2, 0x07, 0x00, low 7 bits first.
            const uint8_t position[3] = {midiSongPosition, uint8_t(startPosition_ & 0x7F),
                                         uint8_t((startPosition_ >> 7) & 0x7F)};
            sendToPorts(position, 3, due);
            const uint8_t continueByte = midiClockContinue;
            sendToPorts(&continueByte, 1, due);
        }
    }
    const uint8_t tickByte = midiClockTick;
    sendToPorts(&tickByte, 1, due);
    lastDue_ = due;
    ++tick_;
    ++sent_;
}

bool MidiClockOut::waitUntil(tix::Thread& thread, uint64_t moment, bool tickAtMoment) {
    for (;;) {
        const uint64_t due = nextTickDue();
        // A tick exactly at the moment is sent here only when tickAtMoment is set; otherwise it
        // waits for a later call.
        if (due == UINT64_MAX || due > moment || (due == moment && !tickAtMoment)) break;
        // A stop request during a tick's wait returns at once, and that tick is not sent.
        if (clock_.waitUntil(thread, due)) return true;
        sendTick();
    }
    return clock_.waitUntil(thread, moment);
}

}  // namespace player

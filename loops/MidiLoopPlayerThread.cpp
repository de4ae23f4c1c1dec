/*
 * Plays a built loop list on the player thread. The constructor derives the bar length, the pass
 * length, the index of the first event of later passes and the time they repeat from.
 * ExecuteThread sends the set-up events, runs an optional count-in that reports each flash, then
 * plays passes. Each event is scheduled against a base that moves on by one repeat length per
 * pass, and the MIDI clock output is moved to the same position at every pass start. The run ends
 * on termination or when the pass limit is reached.
 */
#include "loops/MidiLoopPlayerThread.h"

#include <cstdio>
#include <string>
#include <utility>

#include "loops/LoopBuilder.h"
#include "ports/OutputDevice.h"

namespace loops {

// Hours are not wrapped, only minutes and seconds are; for example bar 7 and 3723000 ms give "0007
// - 01:02:03".
std::string formatLoopPosition(uint32_t bar, uint32_t elapsedMs) {
    char text[48];
    std::snprintf(text, sizeof text, "%04u - %02u:%02u:%02u", bar, elapsedMs / 3600000u, (elapsedMs / 60000u) % 60u,
                  (elapsedMs / 1000u) % 60u);
    return text;
}

// A null song becomes an empty MidiData, so song_ is never null; without a clock, clock_ refers to
// the member systemClock_.
MidiLoopPlayerThread::MidiLoopPlayerThread(player::SongSnapshot song, uint32_t startTime, size_t port,
                                           LoopPlayerReports* reports, player::PlayerClock* clock)
    : song_(song ? std::move(song) : std::make_shared<const midi::MidiData>()),
      startTime_(startTime),
      port_(port),
      reports_(reports),
      clock_(clock ? *clock : systemClock_) {
    // With a zero tempo or denominator bar_ stays 0, and ExecuteThread then returns at once.
    bar_ = song_->tempo > 0 && song_->denominator > 0 ? song_->barLength() : 0;
    total_ = loopPassLength(*song_);
    loopIndex_ = loopIndexFor(*song_, startTime_);
    // A start time behind every event repeats the whole list rather than nothing at all.
    repeatFrom_ = loopIndex_ == 0 ? 0 : startTime_;
}

void MidiLoopPlayerThread::send(const midi::MidiEvent& event, platform::DueTime due) {
    // Events for a port that is not below the port count are dropped; the drum mark selects the
    // drum redirection.
    if (port_ < ports::outputDeviceCount()) ports::sendEvent(port_, event, event.marked == drumEntryMark, due);
}

void MidiLoopPlayerThread::ExecuteThread() {
    const midi::MidiData& song = *song_;
    const size_t count = song.eventCount();
    // Without a bar nothing can be scheduled (the window never starts such a list).
    if (count == 0 || bar_ == 0 || total_ == 0) return;

    // The set-up events are sent immediately with no due time, before the lead and priority are
    // set.
    for (size_t i = 0; i < count && !terminated.load(); ++i)
        if (song.eventAt(i).status() >= 0xA0) send(song.eventAt(i));

    const uint64_t barUs = uint64_t(bar_) * 1000;
    tix::raiseToTimingPriority();
    {
        // The lead is set for every port this run sends to, before the lead is read for `first`.
        std::vector<size_t> leadPorts = clockOut_.ports();
        leadPorts.push_back(port_);
        systemClock_.setLeadForPorts(leadPorts);
    }
    // Starting one lead ahead of now keeps the first due time from having passed already by the
    // time events reach the ports.
    uint64_t first = clock_.nowMicroseconds() + clock_.leadMicroseconds();
    clockOut_.setTimeline(player::ClockTimeline(double(song.tempo)));
    // The guard stops the clock output on every return below.
    const player::ClockStopGuard clockStop(clockOut_);
    if (countIn_) {
        const uint64_t countStart = first;
        if (clockWithCountIn_) clockOut_.start(countStart);
        for (unsigned beat = 1; beat <= countInBars && !terminated.load(); ++beat) {
            // For example, with a 2000 ms bar, barUs is 2,000,000, so beat 3 starts 4,000,000 µs
            // after countStart.
            const uint64_t barStart = countStart + (beat - 1) * barUs;
            if (clockOut_.waitUntil(*this, barStart) && terminated.load()) break;
            if (reports_) reports_->countIn(beat, true);
            // The flash stays on for a quarter of the bar, so four flashes are seen, not two toggles.
            if (clockOut_.waitUntil(*this, barStart + barUs / 4) && terminated.load()) break;
            if (reports_) reports_->countIn(beat, false);
        }
        // The first pass begins right after the fourth count-in bar, 8 s after countStart for 2000
        // ms bars.
        first = countStart + countInBars * barUs;
        if (!terminated.load()) clockOut_.waitUntil(*this, first, false);
        if (reports_) reports_->countInEnded();
    }
    if (terminated.load()) return;
    // A clock already running since the count-in is moved to position 0 at `first` rather than
    // started a second time.
    if (countIn_ && clockWithCountIn_)
        clockOut_.moveTo(first, 0);
    else
        clockOut_.start(first);

    uint64_t base = first;
    int64_t lastSecond = -1;
    int64_t lastBar = -1;
    // Later passes last only from repeatFrom_ to the end; for example, total 16000 ms and
    // repeatFrom_ 4000 give 12,000,000 µs.
    const uint64_t passStep = uint64_t(total_ - repeatFrom_) * 1000;
    for (unsigned pass = 0; !terminated.load() && (passLimit_ == 0 || pass < passLimit_); ++pass) {
        passes_.store(pass + 1);
        if (pass > 0) clockOut_.moveTo(base, double(repeatFrom_) * 1000.0);
        for (size_t i = pass == 0 ? 0 : loopIndex_; i < count; ++i) {
            const midi::MidiEvent& event = song.eventAt(i);
            const uint64_t now = clock_.nowMicroseconds();
            const uint64_t elapsed = now > first ? (now - first) / 1000 : 0;
            // Counted from base, which on later passes lies before the pass's actual start, so
            // this is the bar of the built list; for example, 5.1 s after base with 2000 ms bars
            // gives bar 3.
            const int64_t barNumber = int64_t((now > base ? now - base : 0) / barUs) + 1;
            if (int64_t(elapsed / 1000) != lastSecond || barNumber != lastBar) {
                if (reports_) reports_->position(uint32_t(barNumber), uint32_t(elapsed), event.time);
                lastSecond = int64_t(elapsed / 1000);
            }
            // Because the due time comes from base and not from the previous event, lateness does
            // not accumulate. On pass 1, an event at repeatFrom_ is due at first + total_ ms,
            // exactly where pass 0 ended.
            const uint64_t due = base + uint64_t(event.time) * 1000;
            if (clockOut_.waitUntil(*this, due) && terminated.load()) break;
            // This also catches a stop that arrived when waitUntil returned false.
            if (terminated.load()) break;
            send(event, due);
            lastBar = barNumber;
        }
        // The ticks of the pass's last bar, up to where the next pass begins.
        if (clockOut_.sending() && !terminated.load()) clockOut_.waitUntil(*this, base + uint64_t(total_) * 1000, false);
        base += passStep;
    }
    if (terminated.load()) return;
    // The pass limit was reached: the last pass's whole bars run out before the end is reported.
    clock_.waitUntil(*this, base - passStep + uint64_t(total_) * 1000);
    if (reports_ && !terminated.load()) reports_->finished();
}

}  // namespace loops

#include "drums/DrumPlayerThread.h"

#include <cstdio>
#include <utility>

#include "ports/OutputDevice.h"

namespace drums {

std::string formatDrumPosition(uint64_t elapsedMs, uint32_t barLength) {
    const uint64_t bar = barLength ? elapsedMs / barLength : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu %03llu", (unsigned long long)(elapsedMs / 3600000),
                  (unsigned long long)(elapsedMs / 60000 % 60), (unsigned long long)(elapsedMs / 1000 % 60),
                  (unsigned long long)(bar % 1000));
    return text;
}

DrumPlayerThread::DrumPlayerThread(std::shared_ptr<PatternFeed> feed, uint32_t patternLength, size_t port,
                                   player::PlayerEvents* events, player::PlayerClock* clock)
    : feed_(std::move(feed)),
      patternLength_(patternLength),
      port_(port),
      events_(events),
      clock_(clock ? *clock : systemClock_) {}

bool DrumPlayerThread::passesFilter(uint16_t track) const {
    const int32_t selected = selectedTrack_.load();
    switch (playMode_.load()) {
        case playAll:
            return true;
        case playAllButSelected:
            return selected == 0 || track != selected;  // no selection: nothing is muted
        case playOnlySelected:
            return track == selected || track == 0;
        default:
            return false;
    }
}

void DrumPlayerThread::ExecuteThread() {
    tix::raiseToTimingPriority();
    {
        std::vector<size_t> leadPorts = clockOut_.ports();
        leadPorts.push_back(port_);
        systemClock_.setLeadForPorts(leadPorts);
    }
    const uint64_t start = clock_.nowMicroseconds() + clock_.leadMicroseconds();
    startedAt_.store(start);
    std::shared_ptr<const PatternSnapshot> pattern = feed_->current();
    const midi::MidiData* first = pattern ? pattern->events.get() : nullptr;
    const uint32_t barLength = first ? first->barLength() : 0;
    if (terminated.load()) return;
    const bool portExists = port_ < ports::outputDeviceCount();
    const bool drumChannel = portExists && ports::drumChannelMode(port_);
    uint64_t base = start;
    std::string shownText;
    const uint64_t passLength = uint64_t(patternLength_) * 1000;
    if (first && passLength > 0) {
        clockOut_.setTimeline(player::ClockTimeline(double(first->tempo)));
        clockOut_.start(base);
    }
    const player::ClockStopGuard clockStop(clockOut_);
    for (uint32_t pass = 0; !terminated.load(); ++pass) {
        if (passes_ != 0 && pass >= passes_) {
            finished_.store(true);
            return;
        }
        if (pass > 0) clockOut_.moveTo(base, 0);
        passesStarted_.fetch_add(1);
        pattern = feed_->current();
        const midi::MidiData* song = pattern ? pattern->events.get() : nullptr;
        if (!song || song->eventCount() == 0 || passLength == 0) {
            // Nothing to play (or no length to play it in): the pass only takes its time.
            if (passLength == 0)
                clock_.wait(*this, 1000);
            else
                clockOut_.waitUntil(*this, base + passLength, false);
        } else {
            for (const midi::MidiEvent& event : song->events()) {
                if (terminated.load()) break;
                const uint64_t now = clock_.nowMicroseconds();
                if (events_) {
                    // The text changes once a second or once a bar; the window is asked (and waited
                    // for) only then, so a busy window thread cannot hold back events that are due.
                    std::string text = formatDrumPosition((now > start ? now - start : 0) / 1000, barLength);
                    if (text != shownText) {
                        events_->showPosition(text, event.time);
                        shownText = std::move(text);
                    }
                }
                const uint64_t due = base + uint64_t(event.time) * 1000;
                if ((due > clock_.nowMicroseconds() || clockOut_.nextTickDue() <= due) && clockOut_.waitUntil(*this, due))
                    break;
                if (!passesFilter(event.track)) continue;
                if (!portExists) continue;
                if ((event.message & 0xF0) == 0x90 && event.sysexData.get() == nullptr) {
                    const uint8_t channel = drumChannel ? 9 : event.channel();
                    ports::setStereoPosition(port_, channel, pattern->panOfTrack(event.track), due);
                }
                // With the moment it was due, so a port that places messages at their frame plays
                // the groove exactly in time.
                ports::sendEvent(port_, event, true, due);
            }
            // A pass whose events all lie early still lasts the whole pattern length; its ticks up
            // to the next pass's start go out meanwhile.
            if (clockOut_.sending() && !terminated.load()) clockOut_.waitUntil(*this, base + passLength, false);
        }
        base += passLength;
        if (passes_ != 0 && pass + 1 >= passes_ && !terminated.load()) {
            // The last pass ends at its full length, so its last note-off has left.
            clockOut_.waitUntil(*this, base, false);
        }
    }
}

}  // namespace drums

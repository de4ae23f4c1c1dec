/*
 * Plays the snapshot on the player thread: it opens the port, sends each event at the fixed start
 * plus its time in ms, waits out a tail of quarter bars, closes the port and reports the play
 * caption.
 */
#include "editor/MidiEditPlayerThread.h"

#include "ports/OutputDevice.h"

namespace editor {

MidiEditPlayerThread::MidiEditPlayerThread(player::SongSnapshot playList, size_t port, player::PlayerEvents* events,
                                           player::PlayerClock* clock)
    : playList_(playList ? std::move(playList) : std::make_shared<const midi::MidiData>()),
      port_(port),
      events_(events),
      clock_(clock ? *clock : systemClock_) {}

void MidiEditPlayerThread::ExecuteThread() {
    if (ports::openOutputDevice(port_)) {
        tix::raiseToTimingPriority();
        systemClock_.setLeadForPorts({port_});
        const midi::MidiData& list = *playList_;
        // Each due time is computed from this one start, so an event at 1500 ms is due 1 500 000
        // µs after it, however late earlier sends were.
        const uint64_t start = clock_.nowMicroseconds() + clock_.leadMicroseconds();
        for (size_t i = 0; i < list.eventCount() && !terminated.load(); ++i) {
            const midi::MidiEvent& event = list.eventAt(i);
            const uint64_t due = start + uint64_t(event.time) * 1000;
            // An event already due skips the wait; when the wait reports true, the event goes out
            // as due now rather than at its time.
            const bool stopped = due > clock_.nowMicroseconds() && clock_.waitUntil(*this, due);
            ports::sendEvent(port_, event, false, stopped ? platform::dueNow : due);
        }
        if (!terminated.load()) {
            // Each tail step is a quarter of the bar length; a wait that returns true with
            // terminated set ends the tail early.
            const unsigned step = list.barLength() / 4;
            for (unsigned i = 0; i < tailSteps; ++i) {
                if (clock_.wait(*this, step) && terminated.load()) break;
            }
        }
        ports::closeOutputDevice(port_);
    }
    if (events_) events_->captionChanged(player::CaptionChange::playCaption);
}

}  // namespace editor

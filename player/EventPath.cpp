/*
 * Both routes ignore the input port and pass the event unchanged to ports::sendEvent for the
 * output port; the timed route adds its due moment.
 */
#include "player/EventPath.h"

#include "ports/OutputDevice.h"

namespace player {

void DirectEventPath::routeEvent(const midi::MidiEvent& event, int64_t, size_t outputPort) {
    ports::sendEvent(outputPort, event, false);
}

void DirectEventPath::routeEventAt(const midi::MidiEvent& event, int64_t, size_t outputPort, platform::DueTime due) {
    ports::sendEvent(outputPort, event, false, due);
}

}  // namespace player

// The event path a player hands its events to. The recorder implements it with its filter rules,
// which report notes to the piano display through PlayerEvents; DirectEventPath sends straight to
// the output port.
//
// Threads: routeEvent runs on the player thread for played events (and on the window thread for
// input in the recorder). It never touches a window: what the window shows goes through
// PlayerEvents (player/PlayerEvents.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "midi/MidiData.h"
#include "platform/MidiBackend.h"

namespace player {

// "No input port": the event was played, not received.
constexpr int64_t noInputPort = -1;

class EventPath {
public:
    virtual ~EventPath() = default;
    // Filter, show and send one event to the output port, now.
    virtual void routeEvent(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort) = 0;
    // The same for an event due at a known moment (a player passes the moment it waited for,
    // microseconds on the process clock), so a port that places messages at their sample frame
    // plays it exactly then. A path that does not pass times on sends it now.
    virtual void routeEventAt(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort,
                              platform::DueTime due) {
        (void)due;
        routeEvent(event, inputPort, outputPort);
    }
};

// Sends every event unchanged with sendEvent (no filter, no display, no through).
class DirectEventPath : public EventPath {
public:
    void routeEvent(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort) override;
    void routeEventAt(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort,
                      platform::DueTime due) override;
};

}  // namespace player

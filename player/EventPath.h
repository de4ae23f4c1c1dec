// The event path a player hands its events to, and the calls a player makes at the end of a song.
// The recorder window implements it with its filter, piano display and MIDI through;
// DirectEventPath sends straight to the output port.
//
// Threads: routeEvent runs on the player thread for played events (and on the window thread for
// input in the recorder); the end-of-song calls run on the player thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "midi/MidiData.h"

namespace player {

// "No input port": the event was played, not received.
constexpr int64_t noInputPort = -1;

class EventPath {
public:
    virtual ~EventPath() = default;
    // Filter, show and send one event to the output port.
    virtual void routeEvent(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort) = 0;

    // The end of a song, in this order; the player resets every open port between showPlayCaption
    // and applyThrough.
    virtual void setIdle() {}
    virtual void showPlayCaption() {}
    virtual void applyThrough() {}
    virtual void redrawPiano() {}
};

// Sends every event unchanged with sendEvent (no filter, no display, no through).
class DirectEventPath : public EventPath {
public:
    void routeEvent(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort) override;
};

}  // namespace player

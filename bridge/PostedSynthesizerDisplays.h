// The synthesizer's displays as the window layer runs them: the start and stop reports of the audio
// output (synth::SynthesizerDisplays) become posted messages to a receiving window, whose handler
// shows the level meter and status windows and starts their threads, or stops and hides them.
//
// Threads: PostedSynthesizerDisplays is called on whichever thread starts or stops the synthesizer
// (window or player thread, possibly holding the synthesizer port's lock) and only posts.
// dispatchDisplaysMessage and MeterDisplays run on the window thread.
#pragma once

#include <cstdint>

#include "synth/AudioThread.h"
#include "foundation/MessageRanges.h"

namespace paneo {
class CallbackWindow;
}

namespace synth::gui {

// Window thread: the level meter and status displays themselves.
class MeterDisplays {
public:
    virtual ~MeterDisplays() = default;
    // Show both windows (created on first use); unless the meter thread runs, empty levelRing()
    // and start it; unless the status thread runs, start it. Called after every start.
    virtual void showAndStart() = 0;
    // Stop and wait for both threads, save the windows' placement and hide them.
    virtual void stopAndHide() = 0;
};

class PostedSynthesizerDisplays : public synth::SynthesizerDisplays {
public:
    // receiver: the window whose handleMessage passes tix::kMeterStartMessage and kMeterStopMessage to
    // dispatchDisplaysMessage. A report that arrives after the window is gone is dropped.
    explicit PostedSynthesizerDisplays(paneo::CallbackWindow& receiver) : receiver_(receiver) {}

    void startDisplays() override;
    void stopDisplays() override;

private:
    paneo::CallbackWindow& receiver_;
};

// Window thread, from the receiver's handleMessage. True when message was a displays report; it is
// then handled. Reports from two threads can arrive out of order, so each is checked against the
// synthesizer's present state: a start is acted on only while the synthesizer runs, a stop only
// while it does not. After the last report the displays match the synthesizer.
bool dispatchDisplaysMessage(uint32_t message, MeterDisplays& displays);

}  // namespace synth::gui

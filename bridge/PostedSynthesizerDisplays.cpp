/*
 * Turns the synthesizer's start and stop reports into posts with no parameters. On the window
 * thread, each post is acted on only if it still agrees with synth::synthesizerRunning(), read at
 * dispatch time, so a late or reordered report is consumed without effect.
 */
#include "bridge/PostedSynthesizerDisplays.h"

#include "foundation/MessageRanges.h"
#include "paneo/MessageQueue.h"

namespace synth::gui {

void PostedSynthesizerDisplays::startDisplays() { paneo::postMessage(&receiver_, tix::kMeterStartMessage); }

void PostedSynthesizerDisplays::stopDisplays() { paneo::postMessage(&receiver_, tix::kMeterStopMessage); }

bool dispatchDisplaysMessage(uint32_t message, MeterDisplays& displays) {
    if (message != tix::kMeterStartMessage && message != tix::kMeterStopMessage) return false;
    const bool running = synth::synthesizerRunning();
    if (message == tix::kMeterStartMessage && running) displays.showAndStart();
    else if (message == tix::kMeterStopMessage && !running) displays.stopAndHide();
    return true;
}

}  // namespace synth::gui

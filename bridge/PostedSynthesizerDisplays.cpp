#include "bridge/PostedSynthesizerDisplays.h"

#include "bridge/MessageRanges.h"
#include "paneo/MessageQueue.h"

namespace synth::gui {

void PostedSynthesizerDisplays::startDisplays() { paneo::postMessage(&receiver_, bridge::kMeterStartMessage); }

void PostedSynthesizerDisplays::stopDisplays() { paneo::postMessage(&receiver_, bridge::kMeterStopMessage); }

bool dispatchDisplaysMessage(uint32_t message, MeterDisplays& displays) {
    if (message != bridge::kMeterStartMessage && message != bridge::kMeterStopMessage) return false;
    const bool running = synth::synthesizerRunning();
    if (message == bridge::kMeterStartMessage && running) displays.showAndStart();
    else if (message == bridge::kMeterStopMessage && !running) displays.stopAndHide();
    return true;
}

}  // namespace synth::gui

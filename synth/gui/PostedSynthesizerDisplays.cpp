/*
 * Carries the synthesizer's start and stop reports to the window thread as a posted message whose
 * wParam is 1 or 0.
 */
#include "synth/gui/PostedSynthesizerDisplays.h"

#include "paneo/MessageQueue.h"

namespace synth::gui {

void PostedSynthesizerDisplays::startDisplays() { paneo::postMessage(&receiver_, winmsg::msgSynthesizerDisplays, 1); }

void PostedSynthesizerDisplays::stopDisplays() { paneo::postMessage(&receiver_, winmsg::msgSynthesizerDisplays, 0); }

bool dispatchDisplaysMessage(uint32_t message, uintptr_t wParam, MeterDisplays& displays) {
    if (message != winmsg::msgSynthesizerDisplays) return false;
    // A report that no longer matches the synthesizer's current state is dropped but still counts
    // as handled.
    const bool running = synth::synthesizerRunning();
    if (wParam != 0 && running) displays.showAndStart();
    else if (wParam == 0 && !running) displays.stopAndHide();
    return true;
}

}  // namespace synth::gui

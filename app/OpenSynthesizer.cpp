// The tool window's synthesizer button: a new synthesizer window, without owner, deleting itself
// when closed. Also hooks the level meter and status windows into the synthesizer's audio output
// before main() runs, so they appear whoever starts the synthesizer (its window, or a player
// playing to the synthesizer port).
#include "bridge/WindowOpeners.h"
#include "synth/gui/MIDIsynthesizerWindow.h"
#include "synth/gui/SynthesizerMeters.h"

namespace {

paneo::CallbackWindow* openSynthesizerWindow(const player::gui::OpenRequest&) {
    auto* window = new synth::gui::MIDIsynthesizerWindow;
    window->setDeleteWhenDestroyed(true);
    if (!window->open(nullptr)) {
        delete window;
        return nullptr;
    }
    return window;
}

const player::gui::WindowOpenerRegistrar registrar(player::gui::WindowKind::synthesizer, &openSynthesizerWindow);

// Creates no window and touches neither FLTK nor the settings: safe at static initialisation.
const bool displaysInstalled = (synth::gui::installSynthesizerDisplays(), true);

}  // namespace

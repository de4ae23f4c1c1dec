// The tool window's drum button and a .drum file named on the command line open a drum window.
#include "drums/gui/MIDIdrumWindow.h"
#include "bridge/WindowOpeners.h"

namespace {

paneo::CallbackWindow* openDrumWindow(const player::gui::OpenRequest& request) {
    auto* window = new drums::gui::MIDIdrumWindow;
    if (!window->open(request.owner, request.file)) {
        delete window;
        return nullptr;
    }
    // The window that opened it owns it (the tool window: asked before the program ends, destroyed
    // with it, so its player stops before the ports go); without one it deletes itself.
    if (request.owner) request.owner->adopt(window);
    else window->setDeleteWhenDestroyed(true);
    return window;
}

const player::gui::WindowOpenerRegistrar registrar(player::gui::WindowKind::drums, &openDrumWindow);

}  // namespace

// The tool window's drum button and a .drum file named on the command line open a drum window.
#include "drums/gui/MIDIdrumWindow.h"
#include "player/gui/WindowOpeners.h"

namespace {

paneo::CallbackWindow* openDrumWindow(const player::gui::OpenRequest& request) {
    auto* window = new drums::gui::MIDIdrumWindow;
    // Lives until it is closed; nobody owns it.
    window->setDeleteWhenDestroyed(true);
    if (!window->open(request.owner, request.file)) {
        delete window;
        return nullptr;
    }
    return window;
}

const player::gui::WindowOpenerRegistrar registrar(player::gui::WindowKind::drums, &openDrumWindow);

}  // namespace

// The tool window's loop editor button (and a .loop file opened from outside) reach the loop
// editor through the opener table.
#include "loops/gui/MIDIloopEditor.h"
#include "bridge/WindowOpeners.h"

namespace {

paneo::CallbackWindow* openLoopEditor(const player::gui::OpenRequest& request) {
    auto* window = new loops::gui::MIDIloopEditor;
    if (!window->open(request.owner)) {
        delete window;
        return nullptr;
    }
    // Owned like the drum window: asked before the program ends and destroyed with the tool window.
    if (request.owner) request.owner->adopt(window);
    else window->setDeleteWhenDestroyed(true);
    if (!request.file.empty()) window->openLoopFile(request.file);
    return window;
}

const player::gui::WindowOpenerRegistrar registrar(player::gui::WindowKind::loops, &openLoopEditor);

}  // namespace

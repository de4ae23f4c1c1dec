// The tool window's loop editor button (and a .loop file opened from outside) reach the loop
// editor through the opener table.
#include "loops/gui/MIDIloopEditor.h"
#include "player/gui/WindowOpeners.h"

namespace {

paneo::CallbackWindow* openLoopEditor(const player::gui::OpenRequest& request) {
    auto* window = new loops::gui::MIDIloopEditor;
    window->setDeleteWhenDestroyed(true);
    if (!window->open(request.owner)) {
        delete window;
        return nullptr;
    }
    if (!request.file.empty()) window->openLoopFile(request.file);
    return window;
}

const player::gui::WindowOpenerRegistrar registrar(player::gui::WindowKind::loops, &openLoopEditor);

}  // namespace

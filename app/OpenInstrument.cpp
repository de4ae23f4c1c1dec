// The instrument window, opened from the recorder's instrument button or from the event editor's.
// Its owner decides what a left click does: the editor (a NoteTarget) takes the note, the recorder
// does not. Every press opens a new window; each goes with its owner.
#include "editor/gui/InstrumentWindow.h"
#include "bridge/WindowOpeners.h"

namespace {

paneo::CallbackWindow* openInstrument(const player::gui::OpenRequest& request) {
    return editor::gui::InstrumentWindow::open(request.owner);
}

const player::gui::WindowOpenerRegistrar registrar(player::gui::WindowKind::instrument, openInstrument);

}  // namespace

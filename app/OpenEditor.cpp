// The recorder's editor button (253) opens the modal event editor over the recorder's song.
#include "editor/gui/EditRecorderSong.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "bridge/WindowOpeners.h"

namespace {

const player::gui::WindowOpenerRegistrar registrar(player::gui::WindowKind::editor,
                                                   [](const player::gui::OpenRequest& request) -> paneo::CallbackWindow* {
                                                       if (request.recorder) editor::gui::editRecorderSong(*request.recorder);
                                                       return nullptr;  // modal: closed again by now
                                                   });

}  // namespace

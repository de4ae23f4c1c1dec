// The recorder's editor button (253) opens the modal event editor over the recorder's song.
#include "bridge/WindowOpeners.h"
#include "editor/gui/EditHostedSong.h"

namespace {

const player::gui::WindowOpenerRegistrar registrar(player::gui::WindowKind::editor,
                                                   [](const player::gui::OpenRequest& request) -> paneo::CallbackWindow* {
                                                       if (request.songHost) editor::gui::editHostedSong(*request.songHost);
                                                       return nullptr;  // modal: closed again by now
                                                   });

}  // namespace

// The tool window's devices button opens the device dialog modally over the tool window.
#include "platform/SettingsStore.h"
#include "bridge/WindowOpeners.h"
#include "ports/gui/MIDIdeviceDialog.h"

namespace {

paneo::CallbackWindow* openDevices(const player::gui::OpenRequest& request) {
    // The dialog lives on this stack: it is closed when execute returns.
    ports::gui::MIDIdeviceDialog dialog(platform::SettingsStore::instance());
    dialog.execute(request.owner);
    return nullptr;
}

const player::gui::WindowOpenerRegistrar registrar(player::gui::WindowKind::devices, openDevices);

}  // namespace

// The recorder's entry in the window opener table: a new recorder window over the window that asks
// (the tool window owns it and deletes it with itself), with the document of the request loaded.
#include <cctype>
#include <string>

#include "player/gui/MIDIrecorderWindow.h"
#include "bridge/WindowOpeners.h"

namespace {

bool hasExtension(const std::string& path, const char* extension) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string found = path.substr(dot);
    for (char& c : found) c = char(std::tolower(static_cast<unsigned char>(c)));
    return found == extension;
}

paneo::CallbackWindow* openRecorder(const player::gui::OpenRequest& request) {
    auto* window = new player::gui::MIDIrecorderWindow;
    if (!window->open(request.owner)) {
        delete window;
        return nullptr;
    }
    if (request.owner) request.owner->adopt(window);
    else window->setDeleteWhenDestroyed(true);
    // A file that does not load leaves an empty recorder, after the recorder's own message.
    if (hasExtension(request.file, ".mid"))
        window->loadSong(tix::STRING(request.file.c_str()));
    else if (hasExtension(request.file, ".mset"))
        window->loadSettings(tix::STRING(request.file.c_str()));
    return window;
}

const player::gui::WindowOpenerRegistrar registrar(player::gui::WindowKind::recorder, openRecorder);

}  // namespace

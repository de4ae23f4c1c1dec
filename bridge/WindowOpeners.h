// The workbench's table of window openers. A window that lives in a library above this one (the
// event editor and the instrument window, opened from the recorder) or beside it (the drum window,
// the loop editor, the synthesizer window, the device dialog, opened from the tool window) is
// reached through this table, so no library depends on the one above it and a window that is not
// linked into the program simply leaves its button disabled.
//
// Openers are registered once, before the message loop runs (a static registrar in the executable's
// own sources, app/Open*.cpp), and called on the window thread only.
#pragma once

#include <functional>
#include <string>

namespace paneo {
class CallbackWindow;
}

namespace player::gui {

class MIDIrecorderWindow;

enum class WindowKind : int {
    recorder,     // tool window button 142; file: a .mid or .mset file to open, or empty
    drums,        // tool window button 143; file: a .drum file, or empty
    loops,        // tool window button 144; file: a .loop file, or empty
    synthesizer,  // tool window button 145
    devices,      // tool window button 146 (modal)
    editor,       // recorder button 253 (modal), over the recorder's song
    instrument,   // recorder button 228
    count
};

struct OpenRequest {
    paneo::CallbackWindow* owner = nullptr;  // the window that asks (tool window or recorder); may be null
    std::string file;                        // a document to open, or empty
    MIDIrecorderWindow* recorder = nullptr;  // the recorder that asks (editor, instrument), else null
};

// Returns the window opened or shown (null when it could not be created or was modal and is closed).
using WindowOpener = std::function<paneo::CallbackWindow*(const OpenRequest&)>;

// Sets the opener of kind (replacing an earlier one). Before the message loop runs.
void registerWindowOpener(WindowKind kind, WindowOpener opener);
// True when an opener of kind is registered.
bool hasWindowOpener(WindowKind kind);
// Calls the opener of kind; null when none is registered. Window thread.
paneo::CallbackWindow* openWindow(WindowKind kind, const OpenRequest& request);

// Registers an opener at static initialisation: `static WindowOpenerRegistrar r(kind, fn);`
struct WindowOpenerRegistrar {
    WindowOpenerRegistrar(WindowKind kind, WindowOpener opener) { registerWindowOpener(kind, std::move(opener)); }
};

}  // namespace player::gui

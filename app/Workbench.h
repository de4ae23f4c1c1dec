// The workbench: the window program that `sonolux` and `sonolux FILE` start. Until the main tool
// window exists, the recorder window is the main window; closing it ends the program.
#pragma once

#include <string>

namespace app {

// Window thread (the calling thread becomes it). argv0: the program's path as started (for the GUI
// definition lookup beside the executable). file: a MIDI file to load into the recorder, or empty.
// Returns the exit code: 0 after the window was closed, 1 when it could not be shown.
int runWorkbench(const char* argv0, const std::string& file);

}  // namespace app

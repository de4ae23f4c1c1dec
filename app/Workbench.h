// The workbench: the window program that `sonolux` and `sonolux FILE` start, with the tool window
// as its main window. One instance runs per user: `sonolux FILE` while one runs hands the file to
// it and ends.
#pragma once

#include <string>

namespace app {

// Window thread (the calling thread becomes it). argv0: the program's path as started (for the GUI
// definition lookup beside the executable). file: a document to open by its extension, or empty.
// Returns the exit code: 0 after the tool window was closed or the file was handed to the running
// instance; 1 when there is no display or the window could not be shown.
int runWorkbench(const char* argv0, const std::string& file);

// True when an X display can be opened (FLTK would end the process otherwise).
bool displayAvailable();

}  // namespace app

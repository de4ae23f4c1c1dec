// MIDIapplication: the workbench's application object. Start-up builds the port tables, loads the
// stored interface language (its resource library and GUI definition file) and installs the
// desktop integration; the main window is the tool window, which opens every other window. A
// document named on the command line, or handed over by a later `sonolux FILE` through the
// single-instance socket, is opened by its extension.
//
// Window thread only (the object is made and run on the thread that becomes it).
#pragma once

#include <string>

#include "paneo/Application.h"

namespace platform {
class InstanceServer;
}

namespace app {

class ToolBarWindow;

class MIDIapplication : public paneo::Application {
public:
    static constexpr int playShortcutCommand = 148;

    MIDIapplication() = default;

    // The document of the command line (a path), opened once the tool window is there; empty: none.
    void setCommandLine(std::string commandLine) { commandLine_ = std::move(commandLine); }
    // A listening server whose commands reach the tool window (not owned; outlives run()).
    void setInstanceServer(platform::InstanceServer* server) { server_ = server; }

    // Ports, language, GUI definition, desktop integration. Non-zero when the GUI definition file
    // is missing (the program cannot build a window without it).
    int startUp() override;
    // The tool window with its accelerators; "Unable to create main window" and null when it
    // cannot be built.
    paneo::CallbackWindow* createMainWindow() override;
    void shutDown() override;

    ToolBarWindow* toolBar() const { return toolBar_; }
    // Opens a document by extension through the tool window (nothing before it exists).
    paneo::CallbackWindow* openFile(const tix::STRING& path);

private:
    // Standard error and a message box: which file was looked for, or which one is damaged.
    void reportMissingGuiDefinition();
    std::string commandLine_;
    platform::InstanceServer* server_ = nullptr;
    ToolBarWindow* toolBar_ = nullptr;

    // FLTK's descriptor callback: a client connected to the instance socket.
    static void instanceReadable(int fd, void* self);
};

}  // namespace app

// ToolBarWindow: the workbench's main window, built from the form "ToolBarWindow". One button per
// tool (recorder 142, drums 143, loops 144, synthesizer 145, device dialog 146), the language box
// 147 and close 2. Every other window is opened through the window opener table
// (bridge/WindowOpeners.h); a tool whose opener is not linked in keeps its button disabled.
//
// The windows it opened are kept in openWindows, in creation order, until they are destroyed; the
// play command 148 (the Ctrl+keypad-plus shortcut) goes to the one of them in the foreground.
// Closing this window asks every window it opened (canClose), then ends the program and destroys
// the windows it owns: the recorders, drum windows and loop editors.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "paneoGUI/Forms.h"
#include "bridge/WindowOpeners.h"

namespace app {

class ToolBarWindow : public paneoGUI::ToolBarWindow_form {
public:
    // Interface text: the tip shown when the language box changes.
    static constexpr int languageTipId = 490;
    static constexpr int playCommand = 148;
    // The colour scheme chooser: entries light, dark, follow the desktop (paneo::SchemeChoice order).
    static constexpr int schemeComboId = 1511;

    ToolBarWindow() = default;

    // Builds the window from its form and shows it. False when the form is missing or the window
    // cannot be created.
    bool open();

    // Opens a document by its extension (without regard to case): .mid and .mset a recorder, .drum a
    // drum window, .loop a loop editor; anything else, or no extension, nothing. The new window is
    // shown, restored, given the focus and appended to openWindows. Returns it (null when nothing
    // was opened).
    paneo::CallbackWindow* openFile(const tix::STRING& path);

    // The windows this one opened that still exist, in creation order.
    std::vector<paneo::CallbackWindow*> openWindows() const;

    // --- handler slots ---
    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleCommand(int id) override;
    // The scheme chooser stores the choice and recolours every window at once.
    paneo::ProcessStatus handleSelectionChange(int id) override;
    // "open " + path (any case): openFile(path). Anything else: default processing.
    paneo::ProcessStatus handleDdeExecute(const tix::STRING& command) override;
    // Accepts the application "SONOLUX" with topic "SYSTEM" (any case).
    paneo::ProcessStatus handleDdeInitiate(const tix::STRING& application, const tix::STRING& topic) override;
    void removeChild(paneo::BasicWindow* window, bool keep) override;
    // Closing the program: every window it opened is asked first, in creation order, each with its
    // own save question. The first that refuses (Cancel, or a save that did not happen) keeps the
    // program running with every window as it was.
    bool canClose() override;
    // The tool window has no OK: Enter (which a popup takes as OK) must not end the program. Escape
    // and the close button still do, through handleCancel.
    paneo::ProcessStatus handleOk() override { return paneo::psProcessed; }

private:
    struct Opened {
        paneo::CallbackWindow* window;
        uint64_t serial;  // tells a destroyed window from a later one at the same address
    };
    std::vector<Opened> openWindows_;

    // Opens a tool through the opener table; remembers and activates the window it returns.
    paneo::CallbackWindow* openTool(player::gui::WindowKind kind, const tix::STRING& file = tix::STRING());
    void remember(paneo::CallbackWindow* window);
    void forgetGoneWindows();
    void playInForegroundWindow();
};

}  // namespace app

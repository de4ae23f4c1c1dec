// The workbench as a client of the NSM session manager (NSM_URL set at start).
//
// It announces itself with ":dirty:optional-gui:" and opens nothing of the MIDI system until the
// manager has named the session folder and the client id: the id becomes the name of the program's
// JACK clients (platform::setClientBaseName), and the settings store moves into the folder, so the
// user's own settings file is neither read nor written. Everything of the session lives in the
// folder:
//   sonolux.ini         the settings (port instruments and tables, language, window places, ...)
//   session.ini         the open windows in order, with their files and port choices
//   synthesizer.synth   the synthesizer's settings
//   recorder-N.mset / recorder-N.mid, drums-N.drum, loops-N.loop   each window's documents
// A save request writes all of it; the state is reported dirty while a window holds unsaved
// changes, the synthesizer differs from its saved settings, or windows were opened or closed since
// the last save. The manager shows and hides the windows; SIGTERM ends the program at once,
// without questions.
//
// Window thread only (the SIGTERM handler only writes to a pipe).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/NsmClient.h"
#include "synth/SynthPatch.h"

namespace app {

class ToolBarWindow;

class NsmSession : public platform::NsmListener {
public:
    static constexpr const char* capabilities = ":dirty:optional-gui:";
    // Files in the session folder.
    static constexpr const char* settingsFile = "sonolux.ini";
    static constexpr const char* manifestFile = "session.ini";
    static constexpr const char* synthesizerFile = "synthesizer.synth";

    NsmSession();
    ~NsmSession() override;

    // Announces to the manager at url and waits until it opens the session (or refuses, or SIGTERM
    // arrives: false, with the reason on standard error). On success the settings store and the
    // clients' base name are set up for the session.
    bool announceAndWaitForOpen(const std::string& url, const std::string& executable);

    // The tool window exists: restores the session's windows, answers the open request, and from now
    // on serves the manager from the window thread's loop. detach() before the window goes.
    void attach(ToolBarWindow* toolBar);
    void detach();

    const std::string& folder() const { return folder_; }
    const std::string& clientId() const { return clientId_; }

    // --- platform::NsmListener ---
    void nsmOpen(const std::string& path, const std::string& displayName, const std::string& clientId) override;
    void nsmSave() override;
    void nsmShowGui(bool show) override;

    // Writes every part of the session into the folder; false with a message when a part failed
    // (the others are written all the same).
    bool save(std::string& error);
    // True when something differs from the last save (or the opened session).
    bool modified() const;

private:
    std::unique_ptr<platform::NsmClient> client_;
    ToolBarWindow* toolBar_ = nullptr;
    std::string folder_, clientId_;
    bool openRequested_ = false;
    bool openFailed_ = false;
    synth::SynthPatch savedPatch_{};
    std::vector<uint64_t> savedWindows_;  // serials of the windows at the last save or restore
    bool guiShown_ = true;

    void restore();
    std::vector<uint64_t> windowSerials() const;
    void showWindows(bool show);
    void terminate();
    static void clientReadable(int fd, void* self);
    static void terminateReadable(int fd, void* self);
    static void watchDirty(void* self);
};

}  // namespace app

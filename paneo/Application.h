// The application object: company and application name, interface language, the main window, the
// accelerator table, the settings store, and the run operation with its message loop.
// One per process (the program's derives from it). Window thread, except the settings accessors,
// which go through the thread-safe settings store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/String.h"

namespace platform {
class SettingsStore;
}

namespace paneo {

using tix::STRING;

class CallbackWindow;

class Application {
public:
    // Registers itself as the process's application object. Touches neither FLTK nor the disk.
    explicit Application(const char* companyName = "ORVEX");
    virtual ~Application();

    // The registered object; a plain default object is created on first use when there is none.
    static Application* instance();

    const STRING& companyName() const { return companyName_; }
    // The executable's base name without extension (set from argv[0] or /proc/self/exe).
    const STRING& applicationName() const { return applicationName_; }
    void setApplicationName(const STRING& name);
    // The folder of the executable (no trailing "/"), empty when unknown.
    const std::string& executableFolder() const { return executableFolder_; }
    // Remembers argv[0]'s program and its folder.
    void setExecutablePath(const std::string& path);

    // The interface language: the one set here, else the locale's two-letter language.
    STRING language() const;
    void setLanguage(const STRING& language) { language_ = language; }

    // --- hooks of run() ---
    // Non-zero ends the program with exit code 1.
    virtual int startUp();
    // The main window (created and shown); null ends the program with exit code 1.
    virtual CallbackWindow* createMainWindow();
    virtual void shutDown();
    // startUp, createMainWindow, the message loop until the quit message, shutDown. 0 on success.
    int run();

    // --- the optional language resource module "midi_<language>.so" ---
    // A module exports `extern "C" const char* sonolux_resource_string(int id)`, returning the
    // Windows-1252 text of an interface text id or null; its texts come before the GUI
    // definition's. loadLanguageModule looks in the current folder, beside the executable and in
    // ../lib/sonolux/ relative to it. False (and no module) when none loads.
    bool loadLanguageModule(const STRING& language);
    bool loadResourceModule(const std::string& path);
    void unloadResourceModule();
    // The module's text of an id; false when there is no module or it has no text for the id.
    bool resourceString(int id, STRING& text) const;

    CallbackWindow* mainWindow() const { return mainWindow_; }
    void setMainWindow(CallbackWindow* window) { mainWindow_ = window; }

    // --- accelerators: an FLTK shortcut (key | FL_CTRL ...) to a command id ---
    void addAccelerator(int shortcut, int commandId);
    void clearAccelerators() { accelerators_.clear(); }
    // The command of the shortcut, or -1.
    int findAccelerator(int shortcut) const;

    // --- settings: section/name values in the per-user store ---
    platform::SettingsStore& settings() const;
    STRING getProfileString(const char* section, const char* name, const char* defaultValue = "") const;
    int64_t getProfileInt(const char* section, const char* name, int64_t defaultValue) const;
    bool writeProfileString(const char* section, const char* name, const STRING& value);
    bool writeProfileInt(const char* section, const char* name, int64_t value);

private:
    struct Accelerator {
        int shortcut;
        int command;
    };
    STRING companyName_;
    STRING applicationName_;
    std::string executableFolder_;
    STRING language_;
    CallbackWindow* mainWindow_ = nullptr;
    std::vector<Accelerator> accelerators_;
    void* resourceModule_ = nullptr;
    using ResourceLookup = const char* (*)(int);
    ResourceLookup resourceLookup_ = nullptr;
};

}  // namespace paneo

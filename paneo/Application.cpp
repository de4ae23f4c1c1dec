/*
 * Holds the process-wide application state. The constructor records the object in a file-local
 * pointer that instance() returns, and the destructor clears it. A language resource module is
 * loaded with dlopen, and its lookup function is resolved by symbol name; module and pointer are
 * always set and cleared together. run() calls the overridable hooks in a fixed order. The profile
 * accessors forward to the SettingsStore singleton.
 */
#include "paneo/Application.h"

#include <cctype>
#include <cstdlib>
#include <memory>

#include <dlfcn.h>
#include <unistd.h>

#include "foundation/Convert.h"
#include "paneo/MessageQueue.h"
#include "paneo/Window.h"
#include "platform/DataPath.h"
#include "platform/SettingsStore.h"

namespace paneo {
namespace {

// The most recently constructed Application; a destructor clears it only while it still points to
// that object.
Application* registered = nullptr;

std::string baseNameWithoutExtension(const std::string& path) {
    // For example, "/opt/x/paneo.bin" gives "paneo"; a leading dot, as in ".rc", is kept because
    // dot must be past 0.
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

STRING localeLanguage() {
    // The variables are tried in this order of precedence, skipping unset or empty ones.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        // value[1] is read only after value[0] passed as a letter. For "de_DE.UTF-8" the result is
        // "de"; for "C", value[1] is the terminator and the test fails.
        if (std::isalpha(static_cast<unsigned char>(value[0])) && std::isalpha(static_cast<unsigned char>(value[1]))) {
            const char code[3] = {static_cast<char>(std::tolower(static_cast<unsigned char>(value[0]))),
                                  static_cast<char>(std::tolower(static_cast<unsigned char>(value[1]))), 0};
            // "C" and "POSIX" locales name no language; English is the neutral choice.
            if (std::string(value) == "POSIX") return STRING("en");
            return STRING(code);
        }
        // The first set variable decides: if it does not start with two letters, the result is
        // English and later variables are not read.
        return STRING("en");
    }
    return STRING("en");
}

}  // namespace

// This call also sets the application name, which is forwarded to the settings store.
Application::Application(const char* companyName) : companyName_(companyName) {
    registered = this;
    setExecutablePath(platform::executablePath());
}

Application::~Application() {
    unloadResourceModule();
    if (registered == this) registered = nullptr;
}

bool Application::loadResourceModule(const std::string& path) {
    // Any previous module is released first, so a failed load leaves no module loaded.
    unloadResourceModule();
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return false;
    // A library without the lookup symbol is closed again and not kept.
    auto lookup = reinterpret_cast<ResourceLookup>(::dlsym(module, "sonolux_resource_string"));
    if (!lookup) {
        ::dlclose(module);
        return false;
    }
    resourceModule_ = module;
    resourceLookup_ = lookup;
    return true;
}

bool Application::loadLanguageModule(const STRING& language) {
    // For example, language "de" looks for "midi_de.so".
    const std::string file = "midi_" + language.str() + ".so";
    for (const std::string& candidate :
         platform::dataFileCandidates(file, executableFolder_, platform::installedModuleFolder)) {
        // Candidates are tried in the order given; the first readable one that loads wins.
        if (::access(candidate.c_str(), R_OK) == 0 && loadResourceModule(candidate)) return true;
    }
    return false;
}

void Application::unloadResourceModule() {
    if (resourceModule_) ::dlclose(resourceModule_);
    resourceModule_ = nullptr;
    resourceLookup_ = nullptr;
}

bool Application::resourceString(int id, STRING& text) const {
    if (!resourceLookup_) return false;
    const char* found = resourceLookup_(id);
    if (!found || !*found) return false;
    // The text is cut to at most 10240 bytes and converted from the Windows-1252 encoding.
    text = STRING(std::string_view(found).substr(0, 10240), tix::csAnsi);
    return true;
}

Application* Application::instance() {
    // Constructing the fallback registers it through the constructor, which is what makes
    // registered non-null.
    if (!registered) {
        static std::unique_ptr<Application> fallback;
        fallback = std::make_unique<Application>();
    }
    return registered;
}

void Application::setApplicationName(const STRING& name) {
    applicationName_ = name;
    platform::SettingsStore::setApplicationName(name.str());
}

void Application::setExecutablePath(const std::string& path) {
    if (path.empty()) return;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) executableFolder_.clear();
    else executableFolder_.assign(path, 0, slash == 0 ? 1 : slash);
    setApplicationName(STRING(baseNameWithoutExtension(path)));
}

// An explicitly set language wins; otherwise the environment is read again on each call.
STRING Application::language() const { return language_.empty() ? localeLanguage() : language_; }

int Application::startUp() { return 0; }
// With this default hook, run() returns 1 unless a derived class supplies a window.
CallbackWindow* Application::createMainWindow() { return nullptr; }
void Application::shutDown() {}

int Application::run() {
    initWindowThread();
    clearQuit();
    if (startUp() != 0) return 1;
    CallbackWindow* window = createMainWindow();
    if (!window) return 1;
    // mainWindow_ points to the window only while its message loop runs, and it is reset before
    // shutDown.
    mainWindow_ = window;
    window->runMessageLoop(nullptr);
    mainWindow_ = nullptr;
    shutDown();
    return 0;
}

// Each shortcut maps to one command; adding it again replaces the command.
void Application::addAccelerator(int shortcut, int commandId) {
    for (Accelerator& a : accelerators_) {
        if (a.shortcut == shortcut) {
            a.command = commandId;
            return;
        }
    }
    accelerators_.push_back(Accelerator{shortcut, commandId});
}

int Application::findAccelerator(int shortcut) const {
    for (const Accelerator& a : accelerators_) {
        if (a.shortcut == shortcut) return a.command;
    }
    return -1;
}

platform::SettingsStore& Application::settings() const { return platform::SettingsStore::instance(); }

STRING Application::getProfileString(const char* section, const char* name, const char* defaultValue) const {
    // A null default is passed as the empty string.
    return STRING(settings().getString(section, name, defaultValue ? defaultValue : ""));
}

int64_t Application::getProfileInt(const char* section, const char* name, int64_t defaultValue) const {
    return settings().getInt(section, name, defaultValue);
}

bool Application::writeProfileString(const char* section, const char* name, const STRING& value) {
    return settings().setString(section, name, value.str());
}

bool Application::writeProfileInt(const char* section, const char* name, int64_t value) {
    // Integers are stored as decimal text through the string setter.
    return settings().setString(section, name, tix::intToString(value).str());
}

}  // namespace paneo

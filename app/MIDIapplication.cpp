#include "app/MIDIapplication.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cstdio>

#include "app/NsmSession.h"
#include "app/ToolBarWindow.h"
#include "paneo/Gui.h"
#include "paneo/Message.h"
#include "paneo/MessageBox.h"
#include "paneo/Text.h"
#include "paneo/Palette.h"
#include "paneoGUI/ToolBarIds.h"
#include "platform/DataPath.h"
#include "platform/DesktopIntegration.h"
#include "platform/MidiBackend.h"
#include "platform/SingleInstance.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"
#include "ports/PortChanges.h"
#include "synth/gui/SynthesizerMeters.h"

namespace app {

namespace ids = paneoGUI::toolBar;

int MIDIapplication::startUp() {
    // Flat, rounded widgets as current desktops draw them, rather than FLTK's 1990s bevels.
    Fl::scheme("gtk+");
    // Light, dark or as the desktop prefers, as chosen in the tool window.
    paneo::applyColorScheme();
    ports::buildOutputDevices();
    ports::buildInputDevices();
    ports::followPortChanges();
    const tix::STRING language = getProfileString("", "language", "");
    if (!language.empty()) {
        // A missing library is no error: the texts then come from the GUI definition file.
        loadLanguageModule(language);
        setLanguage(language);
    }
    if (!paneo::loadGuiDefinition()) {
        reportMissingGuiDefinition();
        return 1;
    }
    // An installed copy ships its desktop entry, MIME package and icons; only a copy run from its
    // build tree makes its own, and not inside a session, which keeps away from the user's files.
    const std::string executable = platform::executablePath();
    if (!session_ && !executable.empty() && platform::runsFromBuildTree(executable, SONOLUX_BUILD_BIN_DIR))
        platform::installDesktopIntegration(applicationName().str(), executable);
    return 0;
}

void MIDIapplication::reportMissingGuiDefinition() {
    const std::vector<std::string> candidates = paneo::guiDefinitionCandidates();
    std::string found;
    for (const std::string& c : candidates) {
        if (FILE* f = std::fopen(c.c_str(), "rb")) {
            std::fclose(f);
            found = c;
            break;
        }
    }
    const std::string looked = candidates.empty() ? std::string("sonolux.gui") : candidates.front();
    std::fprintf(stderr, found.empty() ? "sonolux: no GUI definition file found (looked for %s)\n"
                                       : "sonolux: the GUI definition file %s cannot be read\n",
                 found.empty() ? looked.c_str() : found.c_str());
    // A desktop start shows no standard error: the box is what the user sees. It is the framework's
    // own box, which needs no GUI definition; its text is the program's own, as there are no others.
    const bool german = language() == "de";
    std::string text;
    if (found.empty()) {
        text = german ? "Sonolux kann nicht starten: die Datei mit seinen Fenstern und Texten fehlt.\n\nGesucht: "
                      : "Sonolux cannot start: the file with its windows and texts is missing.\n\nLooked for: ";
        text += looked;
    } else {
        text = german ? "Sonolux kann nicht starten: die Datei mit seinen Fenstern und Texten ist beschädigt.\n\n"
                      : "Sonolux cannot start: the file with its windows and texts is damaged.\n\n";
        text += found;
    }
    paneo::messageBox(nullptr, paneo::fromFltk(text.c_str()), tix::STRING("Sonolux"), paneo::mbOk | paneo::mbIconError);
}

paneo::CallbackWindow* MIDIapplication::createMainWindow() {
    auto* window = new ToolBarWindow;
    clearAccelerators();
    addAccelerator(FL_CTRL | (FL_KP + '+'), playShortcutCommand);
    addAccelerator(FL_CTRL | 'r', ids::kRecorderButton);
    addAccelerator(FL_CTRL | 'd', ids::kDrumButton);
    addAccelerator(FL_CTRL | 'l', ids::kLoopEditorButton);
    addAccelerator(FL_CTRL | 's', ids::kSynthesizerButton);
    addAccelerator(FL_CTRL | 'm', ids::kDevicesButton);
    if (!window->open()) {
        delete window;
        paneo::messageBox(nullptr, tix::STRING("Unable to create main window"), tix::STRING(""),
                          paneo::mbOk | paneo::mbIconError);
        return nullptr;
    }
    window->setDeleteWhenDestroyed(true);
    toolBar_ = window;
    if (server_ && server_->descriptor() >= 0) Fl::add_fd(server_->descriptor(), FL_READ, instanceReadable, this);
    if (session_)
        session_->attach(window);
    else if (!commandLine_.empty())
        openFile(tix::STRING(commandLine_.c_str()));
    return window;
}

void MIDIapplication::shutDown() {
    if (session_) session_->detach();
    if (server_ && server_->descriptor() >= 0) Fl::remove_fd(server_->descriptor());
    // The main window object goes here: the message loop kept it alive until now. Its destruction
    // takes the windows it owns with it.
    if (ToolBarWindow* window = toolBar_) {
        toolBar_ = nullptr;
        if (!window->isDestroyed()) window->destroyWindow();
        window->releaseIfDestroyed();
    }
    // Synthesizer windows have no owner, and the meter threads run until the synthesizer's last stop.
    synth::gui::shutDownSynthesizerWindows();
    ports::releaseAllOutputDevices();
    // The MIDI system's clients close while the program still runs, not among the static objects.
    platform::setMidiBackend(nullptr);
}

paneo::CallbackWindow* MIDIapplication::openFile(const tix::STRING& path) {
    return toolBar_ ? toolBar_->openFile(path) : nullptr;
}

void MIDIapplication::instanceReadable(int, void* self) {
    auto* application = static_cast<MIDIapplication*>(self);
    if (!application->server_) return;
    std::string command;
    // Every waiting client, so that a burst of starts is served in one wake-up.
    for (;;) {
        const platform::InstanceServer::Received r = application->server_->receive(command);
        if (r == platform::InstanceServer::Received::none) break;
        if (r != platform::InstanceServer::Received::command || !application->toolBar_) continue;
        if (application->toolBar_->isDestroyed()) continue;
        application->toolBar_->sendMessage(paneo::msgDdeExecute, 0, reinterpret_cast<intptr_t>(command.c_str()));
    }
}

}  // namespace app

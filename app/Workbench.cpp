#include "app/Workbench.h"

#include <FL/Fl.H>

#include <cstdio>

#include "paneo/Application.h"
#include "paneo/Gui.h"
#include "platform/MidiBackend.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace app {

namespace {

class WorkbenchApplication : public paneo::Application {
public:
    explicit WorkbenchApplication(std::string file) : file_(std::move(file)) {}

    int startUp() override {
        // Flat, rounded widgets as current desktops draw them, rather than FLTK's 1990s bevels.
        Fl::scheme("gtk+");
        ports::buildOutputDevices();
        ports::buildInputDevices();
        if (!paneo::loadGuiDefinition()) {
            std::fprintf(stderr, "sonolux: no GUI definition file found (looked for %s)\n",
                         paneo::guiDefinitionCandidates().empty() ? "sonolux.gui"
                                                                  : paneo::guiDefinitionCandidates().front().c_str());
            return 1;
        }
        return 0;
    }

    paneo::CallbackWindow* createMainWindow() override {
        auto* window = new player::gui::MIDIrecorderWindow;
        window->setDeleteWhenDestroyed(true);
        if (!window->open(nullptr)) {
            delete window;
            std::fprintf(stderr, "sonolux: the recorder window could not be created\n");
            return nullptr;
        }
        if (!file_.empty()) window->loadSong(tix::STRING(file_.c_str()));
        return window;
    }

    void shutDown() override {
        ports::releaseAllOutputDevices();
        // The MIDI system's clients close while the program still runs, not among the static objects.
        platform::setMidiBackend(nullptr);
    }

private:
    std::string file_;
};

}  // namespace

int runWorkbench(const char* argv0, const std::string& file) {
    WorkbenchApplication application(file);
    if (argv0) application.setExecutablePath(argv0);
    return application.run() == 0 ? 0 : 1;
}

}  // namespace app

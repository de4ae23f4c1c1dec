#include "app/Workbench.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/MIDIapplication.h"
#include "app/NsmSession.h"
#include "platform/SingleInstance.h"

namespace app {

bool displayAvailable() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    // A busy X server may refuse a connection for a moment; FLTK would end the process at the
    // first refusal, so ask a few times before saying there is none.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (Display* display = XOpenDisplay(name)) {
            XCloseDisplay(display);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

namespace {

bool reportNoDisplay() {
    if (displayAvailable()) return false;
    std::fprintf(stderr,
                 "sonolux: no display to open the workbench on (DISPLAY is %s); the command-line modes "
                 "work without one, see sonolux --help\n",
                 std::getenv("DISPLAY") && *std::getenv("DISPLAY") ? "not reachable" : "not set");
    return true;
}

// Under a session manager the session decides what opens: no document of the command line, no
// handing over to another workbench, and nothing of the MIDI system before the session is open.
int runInSession(MIDIapplication& application, const char* argv0, const std::string& url) {
    if (reportNoDisplay()) return 1;
    NsmSession session;
    if (!session.announceAndWaitForOpen(url, argv0 ? argv0 : "sonolux")) return 1;
    application.setSession(&session);
    return application.run() == 0 ? 0 : 1;
}

}  // namespace

int runWorkbench(const char* argv0, const std::string& file) {
    MIDIapplication application;
    if (argv0) application.setExecutablePath(argv0);
    const std::string nsmUrl = platform::NsmClient::serverUrl();
    if (!nsmUrl.empty()) return runInSession(application, argv0, nsmUrl);
    const std::string document = file.empty() ? file : platform::absolutePath(file);
    const std::string socketPath = platform::instanceSocketPath(application.applicationName().str());
    const std::string command = "open " + document;

    // A running instance takes the document; this process is done then.
    if (!document.empty() && !socketPath.empty() &&
        platform::sendToRunningInstance(socketPath, command) == platform::HandOff::delivered)
        return 0;

    if (reportNoDisplay()) return 1;

    platform::InstanceServer server(socketPath);
    if (!socketPath.empty()) {
        switch (server.start()) {
            case platform::InstanceServer::Start::listening:
                application.setInstanceServer(&server);
                break;
            case platform::InstanceServer::Start::otherInstance:
                // Another instance came up meanwhile: it takes the document. Without a document this
                // is a second workbench of its own, as starting the program again always gave.
                if (!document.empty() &&
                    platform::sendToRunningInstance(socketPath, command) == platform::HandOff::delivered)
                    return 0;
                break;
            case platform::InstanceServer::Start::failed:
                break;  // the workbench works without; later starts open their own
        }
    }
    application.setCommandLine(document);
    return application.run() == 0 ? 0 : 1;
}

}  // namespace app

/*
 * Runs the program as a client of an NSM session manager: it announces itself, waits for the open
 * request, restores the session folder's synthesizer settings and windows, and writes them back
 * when the manager asks for a save. announceAndWaitForOpen must finish before any window exists;
 * nsmOpen, reached while that loop polls the client, records the folder and the client id. attach
 * restores the windows and starts watching the client socket, the SIGTERM pipe and a 0.25-second
 * timer that reports the dirty state; detach stops all three. The saved patch and the serials of
 * the open windows form the baseline that modified() compares against.
 */
#include "app/NsmSession.h"

#include <FL/Fl.H>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/ToolBarWindow.h"
#include "drums/gui/MIDIdrumWindow.h"
#include "foundation/AtomicFile.h"
#include "loops/gui/MIDIloopEditor.h"
#include "paneo/MessageQueue.h"
#include "paneoGUI/ToolBarIds.h"
#include "platform/MidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/OutputDevice.h"
#include "synth/MidiSynthesizer.h"
#include "synth/SynthSettingsFile.h"
#include "synth/gui/MIDIsynthesizerWindow.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Interval of the timer that reports the dirty state, and so the longest delay before a change
// shows as unsaved.
constexpr double dirtyCheckSeconds = 0.25;
constexpr const char* openRequest = "/nsm/client/open";
constexpr const char* saveRequest = "/nsm/client/save";

// SIGTERM only writes a byte here; the window thread does the rest.
int terminatePipe[2] = {-1, -1};
// The handler sets this as well, so a SIGTERM is noticed even before the pipe is watched: both the
// announce loop and attach check it.
volatile sig_atomic_t terminateRequested = 0;

// Only sets the flag and writes one byte, both allowed in a signal handler. The write result is
// ignored because the non-blocking pipe may be full, and the flag still carries the request.
void onTerminate(int) {
    terminateRequested = 1;
    if (terminatePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(terminatePipe[1], &byte, 1);
    }
}

void installTerminateHandler() {
    // The pipe is made only once. If pipe2 fails, the read end is set to -1, so attach never
    // watches it and only the flag reports the signal.
    if (terminatePipe[0] < 0 && ::pipe2(terminatePipe, O_CLOEXEC | O_NONBLOCK) != 0) terminatePipe[0] = -1;
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

std::string join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The index of the output port with this name, or -1.
long portByName(const std::string& name) {
    // Looks up the port by its exact name, so the stored choice does not depend on the ports'
    // order; the result is -1 when no port has that name.
    for (size_t i = 0; i < ports::outputDeviceCount(); ++i)
        if (ports::outputDeviceName(i).str() == name) return long(i);
    return -1;
}

// The files a save writes per window start with these names.
bool isWindowFile(const std::string& name) {
    // rfind starting at position 0 tests only for a prefix: 'drums-2.drum' matches, but
    // 'mydrums-2.drum' does not.
    for (const char* prefix : {"recorder-", "drums-", "loops-"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace

NsmSession::NsmSession() = default;

NsmSession::~NsmSession() { detach(); }

// Announces under the executable's file name ('/opt/x/sonolux' gives 'sonolux') and polls in 100
// ms steps until an open request has come. It returns false on a SIGTERM, a refusal or a failed
// open. Only after success are the settings pointed at the session folder and the MIDI client
// named after the client id.
bool NsmSession::announceAndWaitForOpen(const std::string& url, const std::string& executable) {
    installTerminateHandler();
    std::string error;
    const size_t slash = executable.find_last_of('/');
    client_ = platform::NsmClient::announce(url, "Sonolux", capabilities,
                                            slash == std::string::npos ? executable : executable.substr(slash + 1),
                                            *this, error);
    if (!client_) {
        std::fprintf(stderr, "sonolux: %s\n", error.c_str());
        return false;
    }
    // No MIDI client, no settings, no window before the manager names the session.
    while (!openRequested_) {
        if (terminateRequested) return false;
        client_->poll(100);
        if (client_->refused()) {
            std::fprintf(stderr, "sonolux: the session manager refused the announcement: %s\n",
                         client_->refusal().c_str());
            return false;
        }
    }
    if (openFailed_) return false;
    platform::SettingsStore::setInstancePaths(join(folder_, settingsFile), std::string());
    platform::setClientBaseName(clientId_);
    return true;
}

void NsmSession::nsmOpen(const std::string& path, const std::string&, const std::string& clientId) {
    // A second open request gets an error and leaves the current folder as it is.
    if (openRequested_) {
        // Switching sessions in a running process is not offered (no ":switch:" capability).
        client_->replyError(openRequest, platform::NsmClient::errGeneral, "a session is open already");
        return;
    }
    openRequested_ = true;
    std::error_code failed;
    fs::create_directories(path, failed);
    // The is_directory check also covers a path that exists but is not a folder.
    if (failed || !fs::is_directory(path)) {
        // openFailed_ makes the wait loop in announceAndWaitForOpen end with false.
        openFailed_ = true;
        client_->replyError(openRequest, platform::NsmClient::errCreateFailed,
                            "cannot create the session folder " + path + ": " + failed.message());
        std::fprintf(stderr, "sonolux: cannot create the session folder %s: %s\n", path.c_str(),
                     failed.message().c_str());
        return;
    }
    folder_ = path;
    clientId_ = clientId;
}

// The session is restored before the reply to the open request, so the manager hears that it is
// open only once the windows exist. The dirty state reported next is measured against the baseline
// that restore has just set.
void NsmSession::attach(ToolBarWindow* toolBar) {
    toolBar_ = toolBar;
    restore();
    if (client_) {
        Fl::add_fd(client_->descriptor(), FL_READ, clientReadable, this);
        client_->replyOk(openRequest, "Sonolux opened " + folder_);
        client_->reportGuiShown(guiShown_);
        client_->reportDirty(modified());
    }
    if (terminatePipe[0] >= 0) Fl::add_fd(terminatePipe[0], FL_READ, terminateReadable, this);
    Fl::add_timeout(dirtyCheckSeconds, watchDirty, this);
    // A SIGTERM that came while the session was being opened.
    if (terminateRequested) terminate();
}

void NsmSession::detach() {
    // Only the first call after attach removes the watchers; a later call, such as the one from
    // the destructor, returns at once.
    if (!toolBar_) return;
    Fl::remove_timeout(watchDirty, this);
    if (client_) Fl::remove_fd(client_->descriptor());
    if (terminatePipe[0] >= 0) Fl::remove_fd(terminatePipe[0]);
    toolBar_ = nullptr;
}

std::vector<uint64_t> NsmSession::windowSerials() const {
    std::vector<uint64_t> serials;
    // The serials come in the order openWindows gives, so comparing them with savedWindows_
    // notices windows that were opened, closed or reordered.
    if (!toolBar_ || toolBar_->isDestroyed()) return serials;
    for (paneo::CallbackWindow* w : toolBar_->openWindows()) serials.push_back(w->serial());
    return serials;
}

bool NsmSession::modified() const {
    if (!toolBar_ || toolBar_->isDestroyed()) return false;
    // Any difference from the baseline counts as a change: a different patch, a different list of
    // windows, or a window whose own document reports changes.
    if (synth::midiSynthesizer().patch() != savedPatch_) return true;
    if (windowSerials() != savedWindows_) return true;
    for (paneo::CallbackWindow* w : toolBar_->openWindows()) {
        if (auto* r = dynamic_cast<player::gui::MIDIrecorderWindow*>(w)) {
            if (r->songModified || r->settingsModified) return true;
        } else if (auto* d = dynamic_cast<drums::gui::MIDIdrumWindow*>(w)) {
            if (d->patternModified()) return true;
        } else if (auto* l = dynamic_cast<loops::gui::MIDIloopEditor*>(w)) {
            if (l->loopList().modified) return true;
        }
    }
    return false;
}

bool NsmSession::save(std::string& error) {
    // Keeps only the first error, built with errno as it stands when fail runs; the later writes
    // are still attempted.
    const auto fail = [&error](const std::string& path) {
        if (error.empty()) error = "cannot write " + path + ": " + std::strerror(errno);
    };
    error.clear();
    const synth::SynthPatch patch = synth::midiSynthesizer().patch();
    std::string synthError;
    // savedPatch_ moves only when the synthesizer file was written, so a failed write leaves the
    // session dirty.
    if (synth::saveSynthSettings(join(folder_, synthesizerFile), patch, synthError))
        savedPatch_ = patch;
    else if (error.empty())
        error = synthError;

    // The windows' places go into the session's settings, as closing them would store them.
    if (toolBar_ && !toolBar_->isDestroyed()) {
        toolBar_->saveWindowState();
        for (paneo::CallbackWindow* w : toolBar_->openWindows()) w->saveWindowState();
    }

    std::string manifest = "[session]\nguiShown=" + std::string(guiShown_ ? "1" : "0") + "\n";
    std::vector<std::string> written;
    // Windows are numbered only among the kinds that get saved, and n is taken back for any other
    // window. The sections therefore run window1, window2 and so on without a gap, which restore
    // needs because it stops at the first missing one.
    int n = 0;
    const std::vector<paneo::CallbackWindow*> windows =
        toolBar_ && !toolBar_->isDestroyed() ? toolBar_->openWindows() : std::vector<paneo::CallbackWindow*>();
    // A file of an open window is kept even when writing it failed: its last good copy stays.
    const auto keep = [&](const std::string& name, bool ok) {
        written.push_back(name);
        if (!ok) fail(join(folder_, name));
    };
    for (paneo::CallbackWindow* w : windows) {
        const std::string number = std::to_string(++n);
        std::string section = "[window" + number + "]\n";
        if (auto* r = dynamic_cast<player::gui::MIDIrecorderWindow*>(w)) {
            const std::string settings = "recorder-" + number + ".mset";
            section += "kind=recorder\nsettings=" + settings + "\n";
            keep(settings, r->writeSettingsFile(tix::STRING(join(folder_, settings).c_str())));
            // An empty recorder has no song to keep.
            if (r->song.eventCount() > 0) {
                const std::string song = "recorder-" + number + ".mid";
                section += "song=" + song + "\n";
                keep(song, r->writeSongFile(tix::STRING(join(folder_, song).c_str())));
            }
        } else if (auto* d = dynamic_cast<drums::gui::MIDIdrumWindow*>(w)) {
            const std::string pattern = "drums-" + number + ".drum";
            section += "kind=drums\npattern=" + pattern + "\n";
            keep(pattern, d->writePatternFile(join(folder_, pattern)));
        } else if (auto* l = dynamic_cast<loops::gui::MIDIloopEditor*>(w)) {
            const std::string loop = "loops-" + number + ".loop";
            // The port is stored by name, not by index; restore finds it again with portByName.
            section += "kind=loops\nloop=" + loop + "\nport=" + ports::outputDeviceName(l->chosenPort()).str() + "\n";
            keep(loop, l->writeLoopFile(join(folder_, loop)));
        } else if (dynamic_cast<synth::gui::MIDIsynthesizerWindow*>(w)) {
            section += "kind=synthesizer\n";
        } else {
            --n;
            continue;
        }
        manifest += section;
    }
    if (!tix::tryWriteFileAtomically(join(folder_, manifestFile), manifest)) fail(join(folder_, manifestFile));
    // Documents of windows closed since the last save go with them.
    std::error_code ignored;
    // Only names that pass isWindowFile are deleted, so the synthesizer and manifest files stay.
    // Errors from listing or removing are ignored.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, ignored)) {
        const std::string name = entry.path().filename().string();
        if (isWindowFile(name) && std::find(written.begin(), written.end(), name) == written.end())
            fs::remove(entry.path(), ignored);
    }
    // The window baseline moves even when a write failed, unlike the patch.
    savedWindows_ = windowSerials();
    return error.empty();
}

// Loads the synthesizer settings if their file exists, then reopens the windows from manifest
// sections window1 upward and stops at the first section without a kind. Afterwards the patch and
// the window serials become the clean baseline.
void NsmSession::restore() {
    const std::string synthPath = join(folder_, synthesizerFile);
    if (exists(synthPath)) {
        synth::SynthPatch patch;
        std::string error;
        if (synth::loadSynthSettings(synthPath, patch, error))
            synth::midiSynthesizer().applyPatch(patch);
        else
            std::fprintf(stderr, "sonolux: %s\n", error.c_str());
    }
    // The baseline is taken even when loading failed, so the session starts clean against whatever
    // patch the synthesizer then has.
    savedPatch_ = synth::midiSynthesizer().patch();

    const platform::SettingsStore manifest(join(folder_, manifestFile), std::string());
    for (int n = 1;; ++n) {
        const std::string section = "window" + std::to_string(n);
        const std::string kind = manifest.getString(section, "kind");
        if (kind.empty()) break;
        const auto file = [&](const char* key) {
            const std::string name = manifest.getString(section, key);
            return name.empty() ? name : join(folder_, name);
        };
        // A window without its document (not saved yet, or lost) opens empty.
        const auto open = [&](const std::string& document, int button) -> paneo::CallbackWindow* {
            // With no usable document, the window is made through its tool-bar command. The last
            // window in the list is taken as the new one only if the count grew, so a command that
            // opened nothing gives null.
            if (!document.empty() && exists(document)) return toolBar_->openFile(tix::STRING(document.c_str()));
            const size_t before = toolBar_->openWindows().size();
            toolBar_->handleCommand(button);
            const std::vector<paneo::CallbackWindow*> now = toolBar_->openWindows();
            return now.size() > before ? now.back() : nullptr;
        };
        namespace ids = paneoGUI::toolBar;
        if (kind == "recorder") {
            const std::string settings = file("settings"), song = file("song");
            const bool withSettings = !settings.empty() && exists(settings);
            // A recorder opens from its settings file when there is one and loads the song after
            // it; without settings, the song file opens it instead.
            auto* r = dynamic_cast<player::gui::MIDIrecorderWindow*>(open(withSettings ? settings : song, ids::kRecorderButton));
            if (r && withSettings && !song.empty() && exists(song)) r->loadSong(tix::STRING(song.c_str()));
        } else if (kind == "drums") {
            open(file("pattern"), ids::kDrumButton);
        } else if (kind == "loops") {
            auto* l = dynamic_cast<loops::gui::MIDIloopEditor*>(open(file("loop"), ids::kLoopEditorButton));
            const long port = portByName(manifest.getString(section, "port"));
            if (l && port >= 0) l->choosePort(size_t(port));
        } else if (kind == "synthesizer") {
            open(std::string(), ids::kSynthesizerButton);
        }
    }
    savedWindows_ = windowSerials();
    // guiShown defaults to '1', so a manifest without it shows the windows.
    if (manifest.getString("session", "guiShown", "1") == "0") showWindows(false);
}

void NsmSession::nsmSave() {
    std::string error;
    if (save(error)) {
        client_->replyOk(saveRequest, "saved");
    } else {
        client_->replyError(saveRequest, platform::NsmClient::errGeneral, error);
    }
    // The dirty state is reported after every save request, whether the save succeeded or not.
    client_->reportDirty(modified());
}

void NsmSession::showWindows(bool show) {
    // The choice is stored even when there is no tool window, so the next save still records it.
    guiShown_ = show;
    if (!toolBar_ || toolBar_->isDestroyed()) return;
    for (paneo::CallbackWindow* w : toolBar_->openWindows()) show ? w->show() : w->hide();
    show ? toolBar_->show() : toolBar_->hide();
}

void NsmSession::nsmShowGui(bool show) {
    if (!toolBar_) return;  // before the windows exist there is nothing to show
    showWindows(show);
    client_->reportGuiShown(show);
}

void NsmSession::terminate() {
    // No questions: every window goes as it is (each ends its own players), then the loop ends.
    if (toolBar_ && !toolBar_->isDestroyed()) {
        for (paneo::CallbackWindow* w : toolBar_->openWindows())
            if (!w->isDestroyed()) w->destroyWindow();
        toolBar_->destroyWindow();
    }
    paneo::postQuitMessage(0);
}

void NsmSession::clientReadable(int, void* self) {
    auto* session = static_cast<NsmSession*>(self);
    // poll(0) handles whatever is waiting without blocking the window thread.
    if (session->client_) session->client_->poll(0);
}

void NsmSession::terminateReadable(int fd, void* self) {
    char buffer[16];
    // Reads the non-blocking pipe until it is empty, so several signals that piled up lead to a
    // single terminate call.
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    static_cast<NsmSession*>(self)->terminate();
}

void NsmSession::watchDirty(void* self) {
    auto* session = static_cast<NsmSession*>(self);
    if (session->client_) session->client_->reportDirty(session->modified());
    // The timeout sets itself again each time until detach removes it.
    Fl::repeat_timeout(dirtyCheckSeconds, watchDirty, self);
}

}  // namespace app

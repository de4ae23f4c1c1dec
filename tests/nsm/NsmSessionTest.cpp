// The real workbench under a session manager (the small one of tests/support), on Xvfb with a JACK
// dummy server: announce, no JACK client before the session opens, the client id as the JACK
// client name, restoring and saving the session's windows, dirty and clean, showing and hiding,
// SIGTERM, and a second process that reopens the same state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "midi/MidiData.h"
#include "midi/MidiFile.h"
#include "support/NsmTestServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_nsm::NsmTestServer;
using testing_nsm::OscMessage;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool required(const char* variable) {
    const char* v = std::getenv(variable);
    return v && std::string(v) == "1";
}

// Every JACK client that registers while it lives, by name; and two MIDI input ports the program
// can choose as outputs.
class JackWatcher {
public:
    JackWatcher() {
        jack_status_t status;
        client_ = jack_client_open("nsmwatch", JackNoStartServer, &status);
        if (!client_) return;
        jack_set_client_registration_callback(client_, &JackWatcher::registration, this);
        for (const char* name : {"first", "second"})
            jack_port_register(client_, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_activate(client_);
    }
    ~JackWatcher() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ != nullptr; }
    std::vector<std::string> registered() {
        std::lock_guard<std::mutex> g(lock_);
        return names_;
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        names_.clear();
    }

private:
    jack_client_t* client_ = nullptr;
    std::mutex lock_;
    std::vector<std::string> names_;

    static void registration(const char* name, int registered, void* self) {
        auto* w = static_cast<JackWatcher*>(self);
        std::lock_guard<std::mutex> g(w->lock_);
        if (registered) w->names_.push_back(name);
    }
};

// The workbench as the session manager starts it: NSM_URL set, its own HOME and config folder.
class Workbench {
public:
    Workbench(const std::string& url, const fs::path& home) {
        std::vector<std::string> env{"NSM_URL=" + url, "HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "XDG_DATA_HOME=" + (home / "data").string(),
                                     "XDG_RUNTIME_DIR=" + home.string(), "SONOLUX_MIDI_API=jack"};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "NSM_URL" && name != "HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_DATA_HOME" &&
                name != "XDG_RUNTIME_DIR" && name != "SONOLUX_MIDI_API")
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = std::string(SONOLUX_BIN_DIR) + "/sonolux";
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Workbench() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status after SIGTERM, or -1 when it did not end within the time.
    int terminate(std::chrono::seconds within) {
        ::kill(pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// Runs a shell command; true when it exited with 0.
bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Keys on the tool window, as a user presses them (focus first: Xvfb runs no window manager).
bool pressOnToolWindow(const std::string& keys) {
    return shell("w=$(xdotool search --sync --onlyvisible --name '^Sonolux tools$' | head -1) && [ -n \"$w\" ] && "
                 "xdotool windowfocus --sync \"$w\" key " + keys);
}

class NsmSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            if (required("SONOLUX_REQUIRE_DISPLAY")) FAIL() << "no display although one was promised";
            GTEST_SKIP() << "no display";
        }
        if (!watcher_.ok()) {
            if (required("SONOLUX_REQUIRE_JACK")) FAIL() << "no JACK server although one was promised";
            GTEST_SKIP() << "no JACK server";
        }
        ASSERT_TRUE(server_.ok());
        root_ = fs::temp_directory_path() / ("sonolux-nsm-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        session_ = root_ / "session" / "Sonolux.nTest";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Starts a workbench, accepts its announcement and opens the session with clientId.
    std::unique_ptr<Workbench> startAndOpen(const std::string& clientId) {
        auto workbench = std::make_unique<Workbench>(server_.url(), root_ / "home");
        OscMessage announce;
        EXPECT_TRUE(server_.waitFor("/nsm/server/announce", announce, 30s)) << "no announcement";
        EXPECT_EQ(announce.types, "sssiii");
        if (announce.strings.size() == 3) {
            EXPECT_EQ(announce.strings[0], "Sonolux");
            EXPECT_EQ(announce.strings[1], ":dirty:optional-gui:");
            EXPECT_EQ(announce.strings[2], "sonolux");
        }
        if (announce.ints.size() == 3) {
            EXPECT_EQ(announce.ints[2], workbench->pid());
        }
        server_.acceptAnnouncement();
        // Announced and accepted, but the session is not open: no JACK client yet.
        server_.drain(1500ms);
        for (const std::string& name : watcher_.registered()) ADD_FAILURE() << "JACK client before open: " << name;
        watcher_.clear();
        server_.send("/nsm/client/open", session_.string(), "Sonolux", clientId);
        OscMessage reply;
        EXPECT_TRUE(server_.waitFor("/reply", reply, 60s)) << "no answer to open";
        EXPECT_EQ(reply.strings.empty() ? "" : reply.strings[0], "/nsm/client/open");
        return workbench;
    }

    // Every JACK client the program registered since open carries the client id.
    void expectClientsNamed(const std::string& clientId) {
        const std::vector<std::string> names = watcher_.registered();
        EXPECT_FALSE(names.empty()) << "the program opened no JACK client";
        for (const std::string& name : names)
            EXPECT_EQ(name.rfind(clientId, 0), 0u) << "JACK client " << name << " is not named by " << clientId;
    }

    bool save() {
        server_.send("/nsm/client/save");
        OscMessage reply;
        if (!server_.waitFor("/reply", reply, 30s)) return false;
        return !reply.strings.empty() && reply.strings[0] == "/nsm/client/save";
    }

    // The session's files by name, with their content.
    std::map<std::string, std::string> sessionFiles() const {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& e : fs::directory_iterator(session_))
            if (e.path().filename() != "sonolux.ini") files[e.path().filename().string()] = slurp(e.path());
        return files;
    }

    NsmTestServer server_;
    JackWatcher watcher_;
    fs::path root_, session_;
};

TEST_F(NsmSessionTest, OpenSaveAndReopenKeepTheSessionInItsFolder) {
    // A session made before: a recorder with a song and a loop editor on the second port of the
    // watcher ("nsmwatch:second").
    fs::create_directories(session_);
    fs::copy_file(fs::path(SONOLUX_SOURCE_DATA) / "demo.mid", session_ / "recorder-1.mid");
    std::ofstream(session_ / "session.ini") << "[session]\nguiShown=1\n"
                                               "[window1]\nkind=recorder\nsong=recorder-1.mid\n"
                                               "[window2]\nkind=loops\nport=nsmwatch:second\n";

    std::map<std::string, std::string> firstSave;
    {
        auto workbench = startAndOpen("nSonoA");
        expectClientsNamed("nSonoA");
        ASSERT_TRUE(fs::is_directory(session_));

        // An edit: a drum window from the tool window's shortcut makes the session dirty.
        server_.drain(500ms);
        ASSERT_TRUE(pressOnToolWindow("ctrl+d"));
        EXPECT_TRUE(server_.waitFor("/nsm/client/is_dirty", 20s)) << "no dirty report after opening a window";

        ASSERT_TRUE(save()) << "no answer to save";
        EXPECT_TRUE(server_.waitFor("/nsm/client/is_clean", 10s)) << "not clean after saving";
        firstSave = sessionFiles();
        const std::string manifest = firstSave["session.ini"];
        EXPECT_NE(manifest.find("kind=recorder\nsettings=recorder-1.mset\nsong=recorder-1.mid\n"), std::string::npos)
            << manifest;
        EXPECT_NE(manifest.find("kind=loops\nloop=loops-2.loop\nport=nsmwatch:second\n"), std::string::npos) << manifest;
        EXPECT_NE(manifest.find("kind=drums\npattern=drums-3.drum\n"), std::string::npos) << manifest;
        for (const char* file : {"recorder-1.mset", "recorder-1.mid", "loops-2.loop", "drums-3.drum", "synthesizer.synth"})
            EXPECT_EQ(firstSave.count(file), 1u) << file;
        // The song the recorder loaded is the one it saved.
        midi::MidiData before, after;
        ASSERT_EQ(midi::readMidiFile(before, (fs::path(SONOLUX_SOURCE_DATA) / "demo.mid").string()), 0);
        ASSERT_EQ(midi::readMidiFile(after, (session_ / "recorder-1.mid").string()), 0);
        EXPECT_EQ(after.eventCount(), before.eventCount());

        // The manager hides and shows the windows.
        server_.send("/nsm/client/hide_optional_gui");
        EXPECT_TRUE(server_.waitFor("/nsm/client/gui_is_hidden", 10s));
        EXPECT_FALSE(shell("xdotool search --onlyvisible --name 'Sonolux tools' >/dev/null"));
        server_.send("/nsm/client/show_optional_gui");
        EXPECT_TRUE(server_.waitFor("/nsm/client/gui_is_shown", 10s));
        EXPECT_TRUE(shell("xdotool search --sync --onlyvisible --name 'Sonolux tools' >/dev/null"));

        // Dirty again, then SIGTERM: it ends at once, without asking to save.
        ASSERT_TRUE(pressOnToolWindow("ctrl+d"));
        EXPECT_TRUE(server_.waitFor("/nsm/client/is_dirty", 20s));
        EXPECT_EQ(workbench->terminate(20s), 0);
    }
    // Nothing went to the user's own settings, nor to the user's desktop files.
    EXPECT_FALSE(fs::exists(root_ / "home" / "config" / "ORVEX" / "sonolux.ini"));
    EXPECT_FALSE(fs::exists(root_ / "home" / "config" / "mimeapps.list"));
    EXPECT_FALSE(fs::exists(root_ / "home" / "data" / "applications"));
    // The windows' places are kept in the session's own settings.
    EXPECT_NE(slurp(session_ / "sonolux.ini").find("[Sonolux tools]"), std::string::npos);
    // SIGTERM saved nothing: the session is as the last save left it.
    EXPECT_EQ(sessionFiles(), firstSave);

    // A new process with another client id opens the same state: saving it again writes the same
    // files, byte for byte.
    watcher_.clear();
    auto again = startAndOpen("nSonoB");
    expectClientsNamed("nSonoB");
    ASSERT_TRUE(save());
    const std::map<std::string, std::string> secondSave = sessionFiles();
    EXPECT_EQ(secondSave.size(), firstSave.size());
    for (const auto& [name, text] : firstSave) {
        const auto found = secondSave.find(name);
        ASSERT_NE(found, secondSave.end()) << name;
        EXPECT_EQ(found->second, text) << name << " changed between the two processes";
    }
    EXPECT_EQ(again->terminate(20s), 0);
}

}  // namespace

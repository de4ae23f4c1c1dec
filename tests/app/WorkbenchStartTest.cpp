// Starting the workbench from the command line without windows: no display, handing a document to
// a running instance, and the language resource libraries the build makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "paneo/Application.h"
#include "paneo/Gui.h"
#include "platform/SingleInstance.h"
#include "support/CommandRunner.h"

namespace {

namespace fs = std::filesystem;
using testing_cli::runSonolux;

class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& name)
        : path_(fs::temp_directory_path() / ("sonolux-" + name + "-" + std::to_string(::getpid()))) {
        // A folder left by an earlier run with the same process id is cleared first, so each test
        // starts from an empty folder.
        fs::remove_all(path_);
        fs::create_directories(path_);
        // Owner-only access, since the folder is also used as XDG_RUNTIME_DIR, which the XDG base
        // directory spec expects to be accessible to its owner alone.
        fs::permissions(path_, fs::perms::owner_all);
    }
    // Removes the folder with everything in it when the object leaves scope, also when an
    // assertion ends the test early.
    ~TemporaryFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(WorkbenchStart, WithoutADisplayItSaysSoInOneLineAndNamesTheModes) {
    TemporaryFolder home("nodisplay");
    // HOME and XDG_RUNTIME_DIR point into the temporary folder, so the runs look for settings and
    // for a running instance only there.
    const std::string env = "HOME=" + home.path().string();
    const std::string runtime = "XDG_RUNTIME_DIR=" + home.path().string();
    // Two DISPLAY values by two argument lists give four runs, and each must fail the same way,
    // whether a document is given or not.
    for (const char* display : {"DISPLAY=", "DISPLAY=:4093"}) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"song.mid"}}) {
            const auto r = runSonolux({env, runtime, display}, args);
            EXPECT_EQ(r.status, 1) << display << " " << r.err;
            const auto lines = testing_cli::lines(r.err);
            // Exactly one line on stderr, together with status 1 and an empty stdout, is what
            // counts as saying so in one line.
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_NE(lines[0].find("no display"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("sonolux --help"), std::string::npos) << lines[0];
            EXPECT_TRUE(r.out.empty());
        }
    }
}

TEST(WorkbenchStart, ADocumentGoesToTheRunningInstanceAsAnAbsolutePath) {
    TemporaryFolder runtime("handoff");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // DISPLAY is copied into a string before it is changed, since setenv may invalidate the
    // pointer getenv returned.
    const char* const saved = std::getenv("DISPLAY");
    const std::string display = saved ? saved : "";
    ::setenv("DISPLAY", ":4093", 1);
    // The path is computed while DISPLAY and XDG_RUNTIME_DIR hold the values the second process is
    // started with, so both sides arrive at the same socket; both are restored right after so the
    // rest of the process sees its environment as before.
    const std::string socketPath = platform::instanceSocketPath("sonolux");
    if (saved) ::setenv("DISPLAY", display.c_str(), 1);
    else ::unsetenv("DISPLAY");
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(socketPath.empty());
    // The server listens on that path as a running instance would, so the process started below
    // finds it and hands its document over.
    platform::InstanceServer server(socketPath);
    ASSERT_EQ(server.start(), platform::InstanceServer::Start::listening);

    // The display need not answer here: the running instance has it open.
    auto second = std::async(std::launch::async, [&] {
        return runSonolux({"DISPLAY=:4093", "XDG_RUNTIME_DIR=" + runtime.path().string()}, {"some folder/Song.MID"});
    });
    std::string command;
    platform::InstanceServer::Received received = platform::InstanceServer::Received::none;
    // Up to 1000 rounds with a 10 ms wait whenever nothing has arrived, so roughly ten seconds at
    // most; if the started process ends before any command comes, the loop stops at once instead
    // of waiting out its rounds.
    for (int i = 0; i < 1000 && received == platform::InstanceServer::Received::none; ++i) {
        received = server.receive(command);
        if (received == platform::InstanceServer::Received::none) {
            if (second.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
        }
    }
    // get() waits for the started process even when the loop stopped on its count.
    const auto result = second.get();
    EXPECT_EQ(received, platform::InstanceServer::Received::command);
    // The relative argument arrives made absolute against the current directory, with the space
    // and the upper-case extension kept as given.
    EXPECT_EQ(command, "open " + fs::current_path().string() + "/some folder/Song.MID");
    // The second process ends with status 0 and writes nothing to stderr once it has handed the
    // document over.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;
}

// The texts of the German and English libraries by id, as the GUI definition files have them.
TEST(LanguageLibraries, AreFoundBesideTheExecutableOrInLibAndComeBeforeTheGuiFile) {
    paneo::Application application;
    // Only the path is used, to find libraries beside it; the build directory holds them next to
    // the executable.
    application.setExecutablePath(std::string(SONOLUX_BIN_DIR) + "/sonolux");
    ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux.en.gui"));
    // Id 490 as the English GUI file has it, kept to compare with the English library's text
    // below.
    const std::string english = paneo::findString(490).str();
    ASSERT_FALSE(english.empty());

    ASSERT_TRUE(application.loadLanguageModule("de"));
    tix::STRING text;
    ASSERT_TRUE(application.resourceString(490, text));
    EXPECT_EQ(text.str(), "Die Sprache der Oberfl\xE4" "che wechselt beim n\xE4" "chsten Start von Sonolux.");
    EXPECT_FALSE(application.resourceString(491, text)) << "an id the library has no text for";
    // The GUI file is loaded again while the German library is still loaded, so findString shows
    // which source wins: the library's text, not the file's.
    paneo::resetGuiDefinition();
    ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux.en.gui"));
    EXPECT_EQ(paneo::findString(490).str(), text.str()) << "the library's text comes first";

    // The installed layout: bin/sonolux with lib/sonolux/midi_en.so beside bin/.
    TemporaryFolder prefix("langprefix");
    fs::create_directories(prefix.path() / "bin");
    fs::create_directories(prefix.path() / "lib" / "sonolux");
    // Only the library is copied; bin/sonolux itself need not exist, since the application is
    // given just its path.
    fs::copy_file(std::string(SONOLUX_BIN_DIR) + "/midi_en.so", prefix.path() / "lib" / "sonolux" / "midi_en.so");
    application.setExecutablePath((prefix.path() / "bin" / "sonolux").string());
    // Found through lib/sonolux next to bin/, and after this load id 490 gives the English text,
    // not the German library's.
    ASSERT_TRUE(application.loadLanguageModule("en"));
    ASSERT_TRUE(application.resourceString(490, text));
    EXPECT_EQ(text.str(), english);

    // A language without a library: no library, and no error.
    application.unloadResourceModule();
    // With the library unloaded first and no French library present, loading fails and id 490 has
    // no resource text at all.
    EXPECT_FALSE(application.loadLanguageModule("fr"));
    EXPECT_FALSE(application.resourceString(490, text));
    // Resets the GUI definition, so later tests do not see the texts loaded here.
    paneo::resetGuiDefinition();
}

}  // namespace

// The installed layout (`cmake --install` into a temporary prefix), the files a desktop and a
// distribution read from it, the installed program running without its build tree, and the
// manual page against the options of the program's own --help.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "support/CommandRunner.h"
#include "support/RequiredTools.h"

namespace {

namespace fs = std::filesystem;
using testing_cli::slurp;

// Asks the shell's `command -v` whether the tool is on the PATH; its output is thrown away, so
// only the exit status counts.
bool installed(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command line; its status, with standard output and error together in output.
int run(const std::string& command, std::string& output) {
    // Cleared first, so a string reused across calls never carries text from an earlier command.
    output.clear();
    // Appending " 2>&1" sends the command's standard error down the same pipe, so messages end up
    // in output too.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A command that did not exit normally, for example one killed by a signal, reports -1 like a
    // failed popen; otherwise the caller gets the plain exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep paths with spaces as one shell word.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Every "--option" in a text; in roff, "\-" is a plain "-".
std::set<std::string> options(std::string text) {
    // Each pass searches again from the start, so "\-\-render" becomes "--render" before the
    // pattern runs.
    for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
    std::set<std::string> found;
    // An option starts with a lowercase letter after the dashes, so "--render" and "--no-gui"
    // match, while a lone "--" does not.
    const std::regex option("--[a-z][a-z0-9-]*");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) found.insert(it->str());
    return found;
}

// Width and height of a PNG file from its header; 0 when it is none.
std::pair<unsigned, unsigned> pngSize(const fs::path& path) {
    const std::string bytes = slurp(path.string());
    // The width and height sit in the first chunk at bytes 16 to 23, so a file shorter than 24
    // bytes, or one without "PNG" at bytes 1 to 3, counts as no image.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    const auto word = [&bytes](size_t at) {
        unsigned v = 0;
        // Big-endian: the bytes 00 00 01 00 give 256.
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {word(16), word(20)};
}

TEST(ManPage, NamesEveryOptionOfHelpAndNoOther) {
    const testing_cli::Result help = testing_cli::runSonolux({}, {"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::set<std::string> fromHelp = options(help.out);
    // A floor of five options keeps an empty or broken --help from passing the comparison with
    // nothing to compare.
    ASSERT_GE(fromHelp.size(), 5u) << help.out;
    const std::set<std::string> fromPage = options(slurp(std::string(SONOLUX_PACKAGING_DIR) + "/sonolux.1"));
    // Checking both directions makes the two option sets equal, and the message names the side
    // that is missing an option.
    for (const std::string& o : fromHelp) EXPECT_EQ(fromPage.count(o), 1u) << o << " is in --help but not in the manual page";
    for (const std::string& o : fromPage) EXPECT_EQ(fromHelp.count(o), 1u) << o << " is in the manual page but not in --help";
}

TEST(ManPage, RendersWithoutWarnings) {
    if (!installed("man")) SKIP_OR_FAIL_WITHOUT_TOOL("man (package man-db)");
    std::string output;
    // The command below succeeds only when grep finds no non-empty line on standard error (grep
    // exits 1), that is, when man printed no warning.
    const fs::path page = fs::path(SONOLUX_PACKAGING_DIR) / "sonolux.1";
    // Warnings go to standard error; the page itself is thrown away.
    ASSERT_EQ(run("MANWIDTH=80 man --warnings -l " + quoted(page) + " 2>&1 >/dev/null | grep -v '^$'; test $? -eq 1",
                  output), 0)
        << output;
    // The second run renders the page to text so that its section headings can be searched.
    ASSERT_EQ(run("MANWIDTH=80 man -l " + quoted(page), output), 0) << output;
    for (const char* heading : {"SYNOPSIS", "MODES", "SESSION MANAGEMENT", "SETTINGS", "ENVIRONMENT", "FILES",
                                "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(output.find(heading), std::string::npos) << heading;
}

class InstallTest : public ::testing::Test {
protected:
    // The install runs once for the whole suite, into a prefix named after the process id, and
    // leftovers from an earlier run are removed first; the status is only stored here, so each
    // test reports it in SetUp.
    static void SetUpTestSuite() {
        prefix_ = fs::temp_directory_path() / ("sonolux-install-" + std::to_string(::getpid()));
        fs::remove_all(prefix_);
        installStatus_ = run(std::string(SONOLUX_CMAKE) + " --install " + quoted(SONOLUX_BUILD_DIR) + " --prefix " +
                                 quoted(prefix_),
                             installOutput_);
    }
    // The installed tree is removed once, after the last test of the suite.
    static void TearDownTestSuite() { fs::remove_all(prefix_); }
    // A failed install stops each test at once and shows the install output instead of a list of
    // missing files.
    void SetUp() override { ASSERT_EQ(installStatus_, 0) << installOutput_; }

    static inline fs::path prefix_;
    // -1 until SetUpTestSuite has run the install.
    static inline int installStatus_ = -1;
    static inline std::string installOutput_;
};

TEST_F(InstallTest, LaysOutProgramDataAndDesktopFilesAsDebianDoes) {
    for (const char* file : {"bin/sonolux", "lib/sonolux/midi_de.so", "lib/sonolux/midi_en.so",
                             "share/sonolux/sonolux.en.gui", "share/sonolux/sonolux.de.gui",
                             "share/sonolux/gm_voices.csv", "share/sonolux/gm_drums.csv", "share/sonolux/demo.mid",
                             "share/applications/org.sonolux.Sonolux.desktop", "share/mime/packages/sonolux.xml",
                             "share/metainfo/org.sonolux.Sonolux.metainfo.xml", "share/man/man1/sonolux.1",
                             "share/icons/hicolor/scalable/apps/sonolux.svg"})
        EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
    // Checks the execute bit, not just that the file exists.
    EXPECT_EQ(::access((prefix_ / "bin/sonolux").c_str(), X_OK), 0);
    EXPECT_FALSE(fs::exists(prefix_ / "share/sonolux/README-gui.md"));
    // Each bitmap icon must be a PNG whose header size matches the folder it is installed in.
    for (unsigned size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        const fs::path png = prefix_ / ("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                                        "/apps/sonolux.png");
        EXPECT_EQ(pngSize(png), std::make_pair(size, size)) << png;
    }
    const std::string entry = slurp((prefix_ / "share/applications/org.sonolux.Sonolux.desktop").string());
    for (const char* line : {"Exec=sonolux %F\n", "Icon=sonolux\n", "Categories=AudioVideo;Audio;Midi;Sequencer;\n",
                             "X-NSM-Capable=true\n", "Keywords="})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    for (const char* type : {"application/x-sonolux-settings;", "application/x-sonolux-drum-patterns;",
                             "application/x-sonolux-loop;", "audio/midi;"})
        EXPECT_NE(entry.find(type), std::string::npos) << type;
    // The build tree's own launcher key stays out of the installed one.
    EXPECT_EQ(entry.find("X-Sonolux-Build-Tree"), std::string::npos);
    const std::string metainfo = slurp((prefix_ / "share/metainfo/org.sonolux.Sonolux.metainfo.xml").string());
    for (const char* part : {"<screenshot type=\"default\">", "<release version=\"", "<launchable type=\"desktop-id\">"})
        EXPECT_NE(metainfo.find(part), std::string::npos) << part;
    EXPECT_EQ(metainfo.find('@'), std::string::npos) << "an unset configure variable";
}

TEST_F(InstallTest, DesktopEntryMetainfoAndMimePackageValidate) {
    std::string output;
    // These validators run only when they are installed; a missing one is skipped silently,
    // whereas the man check goes through SKIP_OR_FAIL_WITHOUT_TOOL.
    if (installed("desktop-file-validate")) {
        EXPECT_EQ(run("desktop-file-validate " + quoted(prefix_ / "share/applications/org.sonolux.Sonolux.desktop"), output),
                  0)
            << output;
    }
    if (installed("appstreamcli")) {
        EXPECT_EQ(run("appstreamcli validate --no-net --pedantic " +
                          quoted(prefix_ / "share/metainfo/org.sonolux.Sonolux.metainfo.xml"),
                      output),
                  0)
            << output;
    }
    if (installed("update-mime-database")) {
        // The installed package registers the three document types.
        const fs::path mime = prefix_ / "share/mime";
        // update-mime-database writes globs2 into this folder, so the ASSERT stops the test before
        // that file is read if the command failed.
        ASSERT_EQ(run("update-mime-database " + quoted(mime), output), 0) << output;
        const std::string globs = slurp((mime / "globs2").string());
        for (const char* glob : {"application/x-sonolux-settings:*.mset", "application/x-sonolux-drum-patterns:*.drum",
                                 "application/x-sonolux-loop:*.loop"})
            EXPECT_NE(globs.find(glob), std::string::npos) << glob;
    }
}

TEST_F(InstallTest, InstalledProgramRunsWithoutItsBuildTree) {
    // From a folder of its own, so that no data file is found in the current folder.
    const fs::path work = prefix_ / "work";
    fs::create_directories(work);
    std::string output;
    const std::string program = quoted(prefix_ / "bin/sonolux");
    // Run from the empty work folder, so the program must find its data under the prefix.
    ASSERT_EQ(run("cd " + quoted(work) + " && " + program + " --version", output), 0) << output;
    // rfind with position 0 is a prefix test: the version line must begin with "sonolux ".
    EXPECT_EQ(output.rfind("sonolux ", 0), 0u) << output;
    ASSERT_EQ(run("cd " + quoted(work) + " && " + program + " --render " + quoted(prefix_ / "share/sonolux/demo.mid") +
                      " out.wav",
                  output),
              0)
        << output;
    // The rendered file must be larger than 44,000 bytes, so a header alone or a nearly empty
    // render fails.
    EXPECT_GT(fs::file_size(work / "out.wav"), 44u * 1000u);
}

}  // namespace

/*
 * Tests for installing the desktop launcher, the MIME package and the mimeapps.list association
 * into given data and config folders. The tests also cover the pure text helpers behind that
 * installation. Each report is checked for the files written, the folders skipped, the files left
 * alone as foreign, and whether the desktop and MIME databases were refreshed. The fixture gives
 * each test its own temporary root. Checks that need external tools (update-mime-database,
 * update-desktop-database, desktop-file-validate, xmllint, xdg-mime) run only when the tool is
 * found, or go through SKIP_OR_FAIL_WITHOUT_TOOL.
 */
#include "platform/DesktopIntegration.h"
#include "support/RequiredTools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Returns the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parent folders are created first so a test can plant a file in a tree that does not exist yet.
void spit(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Asks the shell's command -v and throws its output away; exit status 0 means the tool is on the
// PATH.
bool installed(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command line and returns its standard output (its status in status).
std::string capture(const std::string& command, int& status) {
    std::string out;
    // If the pipe cannot be opened, status is left unchanged, so callers give it a starting value.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // pclose yields the wait status, which is 0 only when the command exited with 0.
    status = ::pclose(pipe);
    return out;
}

class DesktopIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and the test name make the root unique per run and per test; remove_all clears
        // anything left by an earlier run.
        root = fs::temp_directory_path() / ("sonolux-desktop-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        // The data and config folders are not created here, so installation has to create them
        // itself.
        data = root / "data";
        config = root / "config";
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // The environment a query of the desktop sees: only our folders, no system defaults in the way.
    std::string environmentFor(const std::string& command) const {
        // Each folder is wrapped in single quotes for the shell. XDG_DATA_DIRS points at
        // root/system, so a launcher planted there counts as a system one. XDG_CURRENT_DESKTOP is
        // emptied so no desktop-specific lookup is picked.
        return "env HOME='" + root.string() + "' XDG_DATA_HOME='" + data.string() + "' XDG_CONFIG_HOME='" +
               config.string() + "' XDG_DATA_DIRS='" + (root / "system").string() + "' XDG_CONFIG_DIRS='" +
               (root / "etc").string() + "' XDG_CURRENT_DESKTOP= " + command;
    }

    fs::path root, data, config;
    // The blank in this path exercises the quoting of the launcher's Exec line.
    const std::string executable = "/opt/Sonolux Test/bin/sonolux";
};

TEST_F(DesktopIntegrationTest, InstallsLauncherTypesAndAssociationOnceAndRewritesOnlyChanges) {
    const platform::DesktopIntegrationReport first =
        platform::installDesktopIntegration("sonolux", executable, data.string(), config.string());
    EXPECT_TRUE(first.skipped.empty());
    // One write each for the launcher, the MIME package and the association list.
    ASSERT_EQ(first.written.size(), 3u);
    const fs::path entry = data / "applications" / "sonolux.desktop";
    const fs::path package = data / "mime" / "packages" / "sonolux.xml";
    const fs::path list = config / "mimeapps.list";
    EXPECT_EQ(slurp(entry), platform::desktopEntryText(executable));
    EXPECT_EQ(slurp(package), platform::markedMimePackageText());
    EXPECT_EQ(slurp(list), "[Added Associations]\naudio/midi=sonolux.desktop;\n");
    if (installed("update-mime-database")) {
        EXPECT_TRUE(first.mimeDatabaseRefreshed);
        EXPECT_TRUE(fs::exists(data / "mime" / "mime.cache"));
        const std::string globs = slurp(data / "mime" / "globs2");
        // The registered globs must include each of the program's own file extensions.
        for (const char* glob : {"*.mset", "*.drum", "*.loop"}) EXPECT_NE(globs.find(glob), std::string::npos) << glob;
    }
    if (installed("update-desktop-database")) {
        EXPECT_TRUE(first.desktopDatabaseRefreshed);
        EXPECT_NE(slurp(data / "applications" / "mimeinfo.cache").find("application/x-sonolux-loop=sonolux.desktop"),
                  std::string::npos);
    }

    // Nothing changed: nothing is written (the files keep their inode and time).
    struct stat before;
    // The inode is taken before the second install so a rewrite would show.
    ASSERT_EQ(::stat(entry.c_str(), &before), 0);
    const platform::DesktopIntegrationReport again =
        platform::installDesktopIntegration("sonolux", executable, data.string(), config.string());
    EXPECT_TRUE(again.written.empty());
    EXPECT_FALSE(again.desktopDatabaseRefreshed);
    EXPECT_FALSE(again.mimeDatabaseRefreshed);
    struct stat after;
    ASSERT_EQ(::stat(entry.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // The program moved: only the launcher follows.
    const platform::DesktopIntegrationReport moved =
        platform::installDesktopIntegration("sonolux", "/usr/bin/sonolux", data.string(), config.string());
    // The MIME package and the association do not depend on the executable's path, so only the
    // launcher is rewritten.
    ASSERT_EQ(moved.written.size(), 1u);
    EXPECT_EQ(moved.written[0], entry.string());
    EXPECT_NE(slurp(entry).find("Exec=\"/usr/bin/sonolux\" %f\n"), std::string::npos);
}

TEST_F(DesktopIntegrationTest, LauncherAndMimePackageValidate) {
    // The dollar sign, the quotes and the percent sign each need escaping in an Exec value.
    platform::installDesktopIntegration("sonolux", "/opt/odd $name \"q\" 100%/sonolux", data.string(), config.string());
    const std::string entry = slurp(data / "applications" / "sonolux.desktop");
    // Quoted, with the reserved characters escaped, and escaped once more as a string value.
    EXPECT_NE(entry.find("Exec=\"/opt/odd \\\\$name \\\\\"q\\\\\" 100%%/sonolux\" %f\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("audio/midi"), std::string::npos) << "the launcher must not claim MIDI files itself";
    // capture sets status only after a successful popen, hence the starting value.
    int status = -1;
    if (!installed("desktop-file-validate")) SKIP_OR_FAIL_WITHOUT_TOOL("desktop-file-validate (package desktop-file-utils)");
    const std::string complaints =
        capture("desktop-file-validate '" + (data / "applications" / "sonolux.desktop").string() + "' 2>&1", status);
    EXPECT_EQ(status, 0) << complaints;
    EXPECT_EQ(complaints, "");
    if (!installed("xmllint")) SKIP_OR_FAIL_WITHOUT_TOOL("xmllint (package libxml2-utils)");
    const std::string xmlComplaints =
        capture("xmllint --noout '" + (data / "mime" / "packages" / "sonolux.xml").string() + "' 2>&1", status);
    EXPECT_EQ(status, 0) << xmlComplaints;
    // The shared-mime-info schema, when its package ships it.
    const char* schema = "/usr/share/xml/shared-mime-info/shared-mime-info.rng";
    // The schema check is extra and runs only where the schema file is installed.
    if (fs::exists(schema)) {
        const std::string invalid = capture("xmllint --noout --relaxng " + std::string(schema) + " '" +
                                                (data / "mime" / "packages" / "sonolux.xml").string() + "' 2>&1",
                                            status);
        EXPECT_EQ(status, 0) << invalid;
    }
}

TEST_F(DesktopIntegrationTest, DefaultApplicationForMidiStaysAsItWas) {
    if (!installed("xdg-mime")) SKIP_OR_FAIL_WITHOUT_TOOL("xdg-mime (package xdg-utils)");
    int status = 0;
    const std::string query = environmentFor("xdg-mime query default audio/midi 2>/dev/null");
    // No handler at all: still none afterwards.
    const std::string none = capture(query, status);
    // Installing must not make the program the default when there was no handler at all.
    platform::installDesktopIntegration("sonolux", executable, data.string(), config.string());
    EXPECT_EQ(capture(query, status), none);
    EXPECT_EQ(none, "");

    // A player that handles MIDI files (and is the default by being the only one): it stays it.
    spit(root / "system" / "applications" / "player.desktop",
         "[Desktop Entry]\nType=Application\nName=Player\nExec=/bin/true %f\nMimeType=audio/midi;\n");
    // Earlier installs are removed, so the only handler left is the player in the system folder.
    fs::remove_all(data);
    fs::remove_all(config);
    const std::string player = capture(query, status);
    EXPECT_EQ(player, "player.desktop\n");
    platform::installDesktopIntegration("sonolux", executable, data.string(), config.string());
    EXPECT_EQ(capture(query, status), player);

    // An explicit default of the user's: kept, and the association appended to the user's own list.
    spit(config / "mimeapps.list",
         "[Default Applications]\naudio/midi=player.desktop;\n\n[Added Associations]\naudio/midi=player.desktop;\n");
    // The user's existing audio/midi line under Added Associations is extended in place, and the
    // Default Applications section is left as it was.
    platform::installDesktopIntegration("sonolux", executable, data.string(), config.string());
    EXPECT_EQ(slurp(config / "mimeapps.list"),
              "[Default Applications]\naudio/midi=player.desktop;\n\n[Added Associations]\n"
              "audio/midi=player.desktop;sonolux.desktop;\n");
    EXPECT_EQ(capture(query, status), player);
}

TEST(MimeAppsListTest, AssociationIsAddedWithoutTouchingAnythingElse) {
    struct Case {
        const char* before;
        const char* after;
    };
    // A missing section is appended after a blank line. A new key goes at the end of the existing
    // section, before the next section. A list without a trailing semicolon gets one before the
    // new entry. An entry that is already listed leaves the text unchanged.
    const Case cases[] = {
        {"", "[Added Associations]\naudio/midi=sonolux.desktop;\n"},
        {"[Default Applications]\ntext/plain=vim.desktop\n",
         "[Default Applications]\ntext/plain=vim.desktop\n\n[Added Associations]\naudio/midi=sonolux.desktop;\n"},
        {"[Added Associations]\ntext/plain=vim.desktop;\n\n[Removed Associations]\nx/y=z.desktop;\n",
         "[Added Associations]\ntext/plain=vim.desktop;\naudio/midi=sonolux.desktop;\n\n[Removed Associations]\n"
         "x/y=z.desktop;\n"},
        {"[Added Associations]\naudio/midi=player.desktop\n",
         "[Added Associations]\naudio/midi=player.desktop;sonolux.desktop;\n"},
        {"[Added Associations]\naudio/midi=player.desktop;sonolux.desktop;\n",
         "[Added Associations]\naudio/midi=player.desktop;sonolux.desktop;\n"},
        // A line for MIDI elsewhere (a default) is not the association.
        {"[Default Applications]\naudio/midi=player.desktop;\n",
         "[Default Applications]\naudio/midi=player.desktop;\n\n[Added Associations]\naudio/midi=sonolux.desktop;\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::withAddedAssociation(c.before, "audio/midi", "sonolux.desktop"), c.after) << c.before;
}

TEST_F(DesktopIntegrationTest, FoldersThatCannotBeWrittenAreSkippedQuietly) {
    // Under /proc nothing can be created, not even by root.
    const platform::DesktopIntegrationReport report =
        platform::installDesktopIntegration("sonolux", executable, "/proc/sonolux-no-data", "/proc/sonolux-no-config");
    // Neither folder can be created, so no file is written and each of the two folders is reported
    // as skipped.
    EXPECT_TRUE(report.written.empty());
    EXPECT_EQ(report.skipped.size(), 2u);
    EXPECT_FALSE(report.desktopDatabaseRefreshed);
    EXPECT_FALSE(fs::exists("/proc/sonolux-no-config/mimeapps.list"));
}

TEST_F(DesktopIntegrationTest, FilesOfAnInstalledCopyAreNeverReplaced) {
    // An install under the prefix ~/.local puts its own MIME package where a build-tree copy writes
    // its one, and a launcher of the same name may be someone else's.
    const fs::path entry = data / "applications" / "sonolux.desktop";
    const fs::path package = data / "mime" / "packages" / "sonolux.xml";
    // The unmarked package text plays the installed copy; only files carrying the build-tree mark
    // count as the program's own.
    const std::string installedPackage = platform::mimePackageText();
    const std::string otherLauncher = "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    spit(package, installedPackage);
    spit(entry, otherLauncher);
    const platform::DesktopIntegrationReport report =
        platform::installDesktopIntegration("sonolux", executable, data.string(), config.string());
    EXPECT_EQ(slurp(package), installedPackage);
    EXPECT_EQ(slurp(entry), otherLauncher);
    // Both planted files are foreign: the unmarked package and a launcher with someone else's
    // content.
    EXPECT_EQ(report.foreign.size(), 2u);
    EXPECT_TRUE(report.written.empty());
    // No association for a launcher that is not ours.
    EXPECT_FALSE(fs::exists(config / "mimeapps.list"));

    // Files the build-tree copy wrote itself are brought up to date.
    spit(entry, platform::desktopEntryText("/old/place/sonolux"));
    // desktopEntryText carries the build-tree mark, so the old launcher counts as the program's
    // own and is rewritten, while the package remains the one foreign file.
    const platform::DesktopIntegrationReport own =
        platform::installDesktopIntegration("sonolux", executable, data.string(), config.string());
    EXPECT_EQ(slurp(entry), platform::desktopEntryText(executable));
    EXPECT_EQ(slurp(package), installedPackage);
    EXPECT_EQ(own.foreign.size(), 1u);
}

TEST_F(DesktopIntegrationTest, InstalledMimePackageIsTheOneTheProgramDescribes) {
    // The static package an install ships and the types the program knows must not drift apart.
    EXPECT_EQ(slurp(fs::path(SONOLUX_SOURCE_DATA) / ".." / "packaging" / "sonolux-mime.xml"), platform::mimePackageText());
    const std::string marked = platform::markedMimePackageText();
    EXPECT_NE(marked.find(platform::buildTreeMark), std::string::npos);
    // The launcher carries the mark as a key set to true.
    EXPECT_NE(platform::desktopEntryText(executable).find(std::string(platform::buildTreeMark) + "=true\n"),
              std::string::npos);
}

TEST_F(DesktopIntegrationTest, BuildTreeIsTheFolderOfTheExecutableThroughLinks) {
    const fs::path bin = root / "build" / "bin";
    fs::create_directories(bin);
    // The link lets the same build folder be reached by a second path.
    fs::create_directory_symlink(root / "build", root / "link");
    struct Case {
        std::string executable, folder;
        bool expected;
    };
    // Symbolic links are resolved on both sides, so link/bin and build/bin match. The executable's
    // grandparent folder does not count. An empty folder or a bare executable name never matches.
    const Case cases[] = {
        {(bin / "sonolux").string(), bin.string(), true},
        {(root / "link" / "bin" / "sonolux").string(), bin.string(), true},
        {(bin / "sonolux").string(), (root / "link" / "bin").string(), true},
        {"/usr/bin/sonolux", bin.string(), false},
        {(bin / "sonolux").string(), (root / "build").string(), false},
        {(bin / "sonolux").string(), "", false},
        {"sonolux", bin.string(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::runsFromBuildTree(c.executable, c.folder), c.expected) << c.executable << " in " << c.folder;
}

TEST_F(DesktopIntegrationTest, LauncherNamesTheIconBesideTheExecutable) {
    const fs::path bin = root / "bin";
    // A real icon file next to the executable is named by its full path; without one the launcher
    // falls back to audio-x-generic.
    spit(bin / "sonolux.svg", "<svg/>");
    EXPECT_NE(platform::desktopEntryText((bin / "sonolux").string()).find("Icon=" + (bin / "sonolux.svg").string() + "\n"),
              std::string::npos);
    EXPECT_NE(platform::desktopEntryText("/nowhere/sonolux").find("Icon=audio-x-generic\n"), std::string::npos);
}

}  // namespace

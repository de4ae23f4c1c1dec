/*
 * Tests for how the platform layer finds its data files. makeFullPath joins a name onto a base
 * folder, folding the name's leading parent steps into the base. dataFileCandidates lists, in
 * order of preference, the places a file is looked for, and findDataFile returns the first of them
 * that exists. When no base is given, executableDirectory supplies it, so these checks also rely
 * on the test binary being named test_platform.
 */
#include "platform/DataPath.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(DataPath, MakeFullPathResolvesLeadingParentsAgainstTheBase) {
    const struct {
        const char* name;
        const char* base;
        const char* full;
    } cases[] = {
        {"gm_voices.csv", "/opt/sonolux/bin", "/opt/sonolux/bin/gm_voices.csv"},
        {"/etc/drums.csv", "/opt/sonolux/bin", "/etc/drums.csv"},
        {"../share/t.csv", "/opt/sonolux/bin", "/opt/sonolux/share/t.csv"},
        {"../../t.csv", "/opt/sonolux/bin", "/opt/t.csv"},
        {"..\\tables\\t.csv", "/opt/sonolux/bin", "/opt/sonolux/tables\\t.csv"},
        {"../../../../t.csv", "/opt/bin", "/t.csv"},
        {"sub/t.csv", "/opt/bin/", "/opt/bin/sub/t.csv"},
        {"t.csv", "/", "/t.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::makeFullPath(c.name, c.base), c.full) << c.name;
    // With no base, the folder of the running executable is used.
    EXPECT_EQ(platform::makeFullPath("x.csv"), platform::executableDirectory() + "/x.csv");
}

TEST(DataPath, TheExecutableIsThisTestProgram) {
    const std::string exe = platform::executablePath();
    EXPECT_EQ(fs::path(exe).filename(), "test_platform");
    EXPECT_EQ(platform::executableDirectory(), fs::path(exe).parent_path().string());
}

TEST(DataPath, CandidatesAreCurrentFolderBesideTheExecutableThenTheInstalledFolder) {
    using List = std::vector<std::string>;
    // The installed folder is base/../share/sonolux and is kept unfolded, while a leading .. in
    // the name is folded into it. So ../tables/t.csv against /opt/bin ends at
    // /opt/bin/../share/tables/t.csv, as the last case shows. Modules use the lib/sonolux variant
    // passed as the third argument.
    EXPECT_EQ(platform::dataFileCandidates("gm_voices.csv", "/opt/sonolux/bin"),
              (List{"./gm_voices.csv", "/opt/sonolux/bin/gm_voices.csv", "/opt/sonolux/bin/../share/sonolux/gm_voices.csv"}));
    EXPECT_EQ(platform::dataFileCandidates("midi_de.so", "/usr/bin", platform::installedModuleFolder),
              (List{"./midi_de.so", "/usr/bin/midi_de.so", "/usr/bin/../lib/sonolux/midi_de.so"}));
    // A root base is joined as it is, so the installed candidate starts with /../ and is left
    // unresolved.
    EXPECT_EQ(platform::dataFileCandidates("x.gui", "/"), (List{"./x.gui", "/x.gui", "/../share/sonolux/x.gui"}));
    EXPECT_EQ(platform::dataFileCandidates("x.gui", ""), (List{"./x.gui"}));  // executable unknown
    EXPECT_EQ(platform::dataFileCandidates("/etc/t.csv", "/usr/bin"), (List{"/etc/t.csv"}));
    // A table name from settings may climb out of the folder it is resolved against.
    EXPECT_EQ(platform::dataFileCandidates("../tables/t.csv", "/opt/bin"),
              (List{"./../tables/t.csv", "/opt/tables/t.csv", "/opt/bin/../share/tables/t.csv"}));
}

// An installed layout in a temporary folder: prefix/bin (the executable's folder),
// prefix/share/sonolux, and a separate current folder.
TEST(DataPath, FindDataFileTakesTheFirstPlaceThatHasTheFile) {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name.
    char pattern[] = "/tmp/sonolux-datapath-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string prefix = pattern;
    const std::string bin = prefix + "/bin", share = prefix + "/share/sonolux", work = prefix + "/work";
    for (const std::string& d : {bin, share, work}) fs::create_directories(d);
    // The current folder is saved so it can be restored, because the ./ candidate depends on it.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(work.c_str()), 0);

    // The file is planted in ascending order of preference, so each lookup shows that a better
    // place wins once it exists.
    const std::string missing = platform::findDataFile("table.csv", bin);
    std::ofstream(share + "/table.csv") << "installed";
    const std::string installed = platform::findDataFile("table.csv", bin);
    std::ofstream(bin + "/table.csv") << "beside";
    const std::string beside = platform::findDataFile("table.csv", bin);
    std::ofstream(work + "/table.csv") << "current";
    const std::string current = platform::findDataFile("table.csv", bin);
    const std::string absolute = platform::findDataFile(share + "/table.csv");
    // With no executable folder and no file found, the bare name comes back.
    const std::string unknownExecutable = platform::findDataFile("other.csv", "");

    // All results are already held in strings, so the folder is restored and removed before any
    // checks.
    ASSERT_EQ(::chdir(previous), 0);
    fs::remove_all(prefix);
    // When no candidate exists, the place beside the executable is returned rather than the
    // current-folder one.
    EXPECT_EQ(missing, bin + "/table.csv");  // where it was expected
    EXPECT_EQ(installed, bin + "/../share/sonolux/table.csv");
    EXPECT_EQ(beside, bin + "/table.csv");
    EXPECT_EQ(current, "./table.csv");
    EXPECT_EQ(absolute, share + "/table.csv");
    EXPECT_EQ(unknownExecutable, "other.csv");
}

}  // namespace

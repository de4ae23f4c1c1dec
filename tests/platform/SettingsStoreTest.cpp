/*
 * Tests a settings store that keeps name=value pairs grouped by section in a user file, with an
 * optional per-machine file read beneath it. Each test gets a fresh temporary folder from SetUp
 * and loses it in TearDown, and readFile and writeFile let a test prepare or inspect the raw file
 * text. The tests cover round trips of awkward values, tolerant reading of hand-written files,
 * machine values that fill gaps, a save that cannot succeed, file permissions, two stores sharing
 * one file, and the process-wide store found through the XDG variables.
 */
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::SettingsStore;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so tmpl must be a writable array; a null
        // result means no folder was made and the test stops.
        char tmpl[] = "/tmp/sonolux-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The user file sits two folders below dir, which do not exist yet, so the first save has
        // to create them.
        userFile = dir + "/user/ORVEX/app.ini";
        machineFile = dir + "/machine.ini";
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void writeFile(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before a store reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string dir, userFile, machineFile;
};

TEST_F(SettingsStoreTest, ValuesSurviveASaveAndAFreshLoadByteForByte) {
    struct Case {
        std::string section, name, value;
    };
    // Each case stresses the file format: separators or brackets inside a section or name, an
    // empty section, bytes above 0x7F, blanks at the edges, line breaks, a backslash, comment
    // markers at the start, and an empty value; all must come back unchanged.
    const Case cases[] = {
        {"Dideduvoderuzuv", "playInstrument", "My Synth"},
        {"Midi Through:Midi Through Port-0", "voices", "/home/u/tables/gm voices.csv"},
        {"port [with] brackets", "na=me", "value=with=equals"},
        {"", "topLevel", "no section"},
        {"umlauts", "drums", std::string("Schlagzeug \xE4\xF6\xFC", 15)},
        {"blanks", "padded", "  leading and trailing  "},
        {"lines", "multi", "one\ntwo\r\nthree\\x41"},
        {"comment", ";starts", "#also"},
        {"empty", "value", ""},
    };
    {
        // Leaving the scope destroys this store before the second one loads, so the check depends
        // only on what reached the disk.
        SettingsStore store(userFile, "");
        for (const auto& c : cases) ASSERT_TRUE(store.setString(c.section, c.name, c.value)) << c.name;
    }
    SettingsStore reread(userFile, "");
    // The default "missing" would show if a value were lost; the empty-value case proves an empty
    // string is stored rather than treated as absent.
    for (const auto& c : cases) EXPECT_EQ(reread.getString(c.section, c.name, "missing"), c.value) << c.name;
}

TEST_F(SettingsStoreTest, ReadsHandWrittenFilesWithCommentsCrLfAndAnyCase) {
    writeFile(userFile,
              "; written by hand\r\n"
              "[Port A]\r\n"
              "  voices = my.csv  \r\n"
              "# another comment\n"
              "garbage line without equals\n"
              "[port a]\n"
              "drums=d.csv\n"
              "voices=later.csv\n"
              "[Numbers]\n"
              "good=-42\n"
              "bad=12x\n"
              "huge=99999999999999999999\n");
    SettingsStore store(userFile, "");
    // Section and name lookups both ignore case, and the blanks around "voices" and its value are
    // trimmed.
    EXPECT_EQ(store.getString("PORT A", "VOICES"), "later.csv");  // the last duplicate wins
    EXPECT_EQ(store.getString("Port A", "drums"), "d.csv");
    EXPECT_EQ(store.getString("Port A", "missing", "dflt"), "dflt");
    EXPECT_EQ(store.getInt("Numbers", "good", 7), -42);
    // getInt returns the default whenever the text is not a whole number or does not fit, as for
    // "12x" and the twenty-digit value.
    EXPECT_EQ(store.getInt("Numbers", "bad", 7), 7);
    EXPECT_EQ(store.getInt("Numbers", "huge", 7), 7);
    EXPECT_EQ(store.getInt("Numbers", "absent", 7), 7);
    // names keeps first-seen order across the merged duplicate sections and lists "voices" only
    // once.
    EXPECT_EQ(store.names("port A"), (std::vector<std::string>{"voices", "drums"}));
}

TEST_F(SettingsStoreTest, PerMachineValuesFillGapsAndNeverGetWritten) {
    writeFile(machineFile, "[P]\nvoices=site.csv\ndrums=site-drums.csv\n");
    SettingsStore store(userFile, machineFile);
    EXPECT_EQ(store.getString("P", "voices"), "site.csv");
    ASSERT_TRUE(store.setString("P", "voices", "mine.csv"));
    EXPECT_EQ(store.getString("P", "voices"), "mine.csv");
    // The name list unites both files without repeating "voices".
    EXPECT_EQ(store.names("P"), (std::vector<std::string>{"voices", "drums"}));
    // Only the user's own value is saved; the machine value for drums is not copied into the user
    // file.
    EXPECT_EQ(readFile(userFile).find("drums"), std::string::npos);
    EXPECT_EQ(readFile(machineFile), "[P]\nvoices=site.csv\ndrums=site-drums.csv\n");
    // remove matches case-insensitively, and once the user value is gone the machine value shows
    // again.
    ASSERT_TRUE(store.remove("p", "VOICES"));
    EXPECT_EQ(store.getString("P", "voices"), "site.csv");
}

TEST_F(SettingsStoreTest, FailedSaveIntoAFileInPlaceOfTheFolderReportsFalse) {
    // A plain file where the folder should be: no temporary file can be made there, as root too.
    writeFile(dir + "/blocked", "x");
    // The parent "blocked" is a regular file, so neither the folder nor any file beside app.ini
    // can be created.
    SettingsStore store(dir + "/blocked/app.ini", "");
    EXPECT_FALSE(store.setString("S", "a", "1"));
    // The value stays in memory even though writing it failed.
    EXPECT_EQ(store.getString("S", "a"), "1");
    EXPECT_EQ(readFile(dir + "/blocked"), "x");
}

TEST_F(SettingsStoreTest, ANewSettingsFileIsPrivateToTheUserWhateverTheUmask) {
    // With umask 0 a new file gets whatever mode the store asks for, so the check shows the store
    // itself limits the file to owner read and write.
    const mode_t previous = ::umask(0);
    SettingsStore store(userFile, "");
    const bool saved = store.setString("S", "lastDirectory", "/home/u/private");
    ::umask(previous);
    ASSERT_TRUE(saved);
    EXPECT_EQ(fs::status(userFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsStoreTest, SaveLeavesNoTemporaryFilesAndReloadSeesOtherWriters) {
    SettingsStore first(userFile, "");
    SettingsStore second(userFile, "");
    ASSERT_TRUE(first.setInt("S", "n", 5));
    // The second store loaded before the write and keeps its own copy until reload.
    EXPECT_EQ(second.getInt("S", "n", 0), 0);
    second.reload();
    EXPECT_EQ(second.getInt("S", "n", 0), 5);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(fs::path(userFile).parent_path())) {
        (void)e;
        ++files;
    }
    // Only app.ini is left in the folder, so whatever the save used on the way is gone.
    EXPECT_EQ(files, 1u);
}

TEST_F(SettingsStoreTest, ProcessStoreLivesUnderXdgConfigHomeAndTheCompanyFolder) {
    const std::string home = dir;
    // EXPECT_EXIT runs the block in a child process, so the environment variables and the
    // process-wide instance do not leak into other tests; the user file must land under
    // XDG_CONFIG_HOME, the machine value come from XDG_CONFIG_DIRS, and the written file hold only
    // the user's own value.
    EXPECT_EXIT(
        {
            ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_DIRS", (home + "/site").c_str(), 1);
            writeFile(home + "/site/ORVEX/tool.ini", "[S]\nfrom=machine\n");
            SettingsStore::setApplicationName("tool");
            SettingsStore& s = SettingsStore::instance();
            bool ok = s.path() == home + "/ORVEX/tool.ini" && s.getString("S", "from") == "machine" &&
                      s.setString("S", "x", "y") && readFile(home + "/ORVEX/tool.ini") == "[S]\nx=y\n";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

// End-to-end tests of `sonolux --info` and `sonolux --export-csv`: the real executable as a process.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/CommandRunner.h"

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class MidiCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "sonolux-cli-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        dir_ = mkdtemp(name.data());
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown; any error
        // is ignored.
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    static std::string fixture(const std::string& name) { return std::string(SONOLUX_TEST_DATA "/midi/") + name; }

    // Each run gets no extra environment entries; the runner's status becomes exitCode, and
    // standard output and error are kept as text.
    static Outcome run(const std::vector<std::string>& args) {
        const testing_cli::Result r = testing_cli::runSonolux({}, args);
        return Outcome{r.status, r.out, r.err};
    }

    std::string dir_;
};

TEST_F(MidiCli, InfoPrintsFactsOfAFile) {
    Outcome r = run({"--info", fixture("format1_tempo_map.mid")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The facts before load_ms are fixed by the fixture and compared exactly. The load time
    // differs from run to run, so only its form is checked.
    std::string facts = r.out.substr(0, r.out.find("load_ms="));
    EXPECT_EQ(facts, "result=0\nformat=1\ntracks=2\nevents=6\ntempo=60\nsignature=4/4\nlength_ms=3000\n");
    std::string load = r.out.substr(r.out.find("load_ms=") + 8);
    ASSERT_FALSE(load.empty());
    EXPECT_EQ(load.back(), '\n');
    size_t point = load.find('.');
    ASSERT_NE(point, std::string::npos) << load;
    // For a tail of "12.34\n" the point is at 2 and the size is 6, and 6 - 2 = 4 counts the point,
    // two digits and the newline.
    EXPECT_EQ(load.size() - point, 4u) << "two decimals: " << load;
}

TEST_F(MidiCli, InfoReportsDamagedAndMissingFiles) {
    Outcome truncated = run({"--info", fixture("truncated.mid")});
    EXPECT_EQ(truncated.exitCode, 1);
    // rfind at position 0 tests that the output starts with the result line. Standard error must
    // name the file in a single line.
    EXPECT_EQ(truncated.out.rfind("result=327\n", 0), 0u) << truncated.out;
    EXPECT_NE(truncated.err.find("truncated.mid"), std::string::npos) << truncated.err;
    EXPECT_EQ(std::count(truncated.err.begin(), truncated.err.end(), '\n'), 1);

    std::string notMidi = file("notes.txt");
    if (std::FILE* f = std::fopen(notMidi.c_str(), "wb")) {
        std::fputs("just some text, not a MIDI file\n", f);
        std::fclose(f);
    }
    Outcome bad = run({"--info", notMidi});
    EXPECT_EQ(bad.exitCode, 1);
    // When the input is not MIDI at all, only the result line is printed and no facts follow.
    EXPECT_EQ(bad.out, "result=326\n");
    EXPECT_NE(bad.err.find("notes.txt"), std::string::npos) << bad.err;

    Outcome missing = run({"--info", file("missing.mid")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("File Open For Read Failed: " + file("missing.mid") + ": Caused by: "),
              std::string::npos)
        << missing.err;

    // --info without a document is a usage error (status 2), not a read failure.
    Outcome usage = run({"--info"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: sonolux --info IN.mid"), std::string::npos) << usage.err;
}

TEST_F(MidiCli, ExportCsvWritesTheEventList) {
    std::string out = file("events.csv");
    Outcome r = run({"--export-csv", fixture("smpte_sysex.mid"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Every line ends in CRLF. The literal is split after \x7F because a hex escape would
    // otherwise go on to take the 0 and 9 that follow it.
    EXPECT_EQ(testing_cli::slurp(out),
              "Track,Channel,TimeCode,Index,MessageCode,MessageText,Data1,Note,Controller Text,Data2,SysEx\r\n"
              "0,,0,,F,\"System Exclusive\",,,,,F0\xF0\r\n7E~7F\x7F" "09.01.F7\xF7\r\n"
              "0,9,0,1,9,\"Note On\",36,\"C1\",\"\",100\r\n"
              "0,9,1000,2,8,\"Note Off\",36,\"C1\",\"\",0\r\n");
}

TEST_F(MidiCli, ExportCsvWritesNothingWhenReadingOrWritingFails) {
    std::string out = file("keep.csv");
    if (std::FILE* f = std::fopen(out.c_str(), "wb")) {
        std::fputs("previous", f);
        std::fclose(f);
    }
    Outcome damaged = run({"--export-csv", fixture("truncated.mid"), out});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.err.find("truncated.mid"), std::string::npos) << damaged.err;
    // A read failure must leave the earlier output untouched, with no partial CSV written over it.
    EXPECT_EQ(testing_cli::slurp(out), "previous");

    Outcome missing = run({"--export-csv", file("missing.mid"), out});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(testing_cli::slurp(out), "previous");

    // The folder does not exist, so writing fails and the message names the target file.
    Outcome unwritable = run({"--export-csv", fixture("smpte_sysex.mid"), file("no/folder/x.csv")});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.err.find("x.csv"), std::string::npos) << unwritable.err;

    // Giving only one path where the mode needs an input and an output is a usage error.
    EXPECT_EQ(run({"--export-csv", out}).exitCode, 2);
}

}  // namespace

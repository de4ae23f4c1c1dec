// sonolux --list-ports and --play without any MIDI or sound system: what a user sees when ports or
// devices are missing or the arguments are wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "midi/MidiFile.h"
#include "support/CommandRunner.h"

using testing_cli::runSonolux;

namespace {

class PortsCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = "/tmp/sonolux-portscli-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        // No MIDI system and no JACK server that could answer.
        env = {"XDG_CONFIG_HOME=" + dir, "SONOLUX_MIDI_API=none", "JACK_DEFAULT_SERVER=sonolux-nobody-" + std::to_string(::getpid())};
        midi::MidiData song;
        midi::MidiEvent e;
        e.message = 0x643C90;
        song.addEvent(e);
        e.time = 100;
        e.message = 0x003C80;
        song.addEvent(e);
        songPath = dir + "/song.mid";
        ASSERT_TRUE(midi::writeMidiFile(song, songPath, true));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir, songPath;
    std::vector<std::string> env;
};

TEST_F(PortsCliTest, WithoutAMidiSystemTheSynthesizerIsTheOnlyPort) {
    auto r = runSonolux(env, {"--list-ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "output\t0\tDideduvoderuzuv\tDideduvoderuzuv\n");
    EXPECT_EQ(r.err, "");

    // JACK asked for by name, with no server running: the same, and nothing on stderr.
    auto jack = runSonolux({"XDG_CONFIG_HOME=" + dir, "SONOLUX_MIDI_API=jack", env[2]}, {"--list-ports"});
    EXPECT_EQ(jack.status, 0) << jack.err;
    EXPECT_EQ(jack.out, r.out);
    EXPECT_EQ(jack.err, "");

    // The automatic choice finds no sequencer device and no JACK server either.
    struct stat info;
    if (::stat("/dev/snd/seq", &info) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
    auto automatic = runSonolux({"XDG_CONFIG_HOME=" + dir, "SONOLUX_MIDI_API=", env[2]}, {"--list-ports"});
    EXPECT_EQ(automatic.status, 0) << automatic.err;
    EXPECT_EQ(automatic.out, r.out);
    EXPECT_EQ(automatic.err, "") << "a missing server is not an error";
}

TEST_F(PortsCliTest, PlayReportsEachProblemInOneLineAndExitsNonZero) {
    struct Case {
        std::vector<std::string> args;
        std::string audioDevice;
        int status;
        std::vector<std::string> errorParts;
    };
    const Case cases[] = {
        {{"--play"}, "", 2, {"usage"}},
        {{"--play", songPath, "--port"}, "", 2, {"usage", "--port"}},
        {{"--play", songPath, "--bogus"}, "", 2, {"usage"}},
        {{"--list-ports", "extra"}, "", 2, {"usage"}},
        {{"--play", dir + "/missing.mid"}, "", 1, {"missing.mid"}},
        {{"--play", songPath, "--port", "7"}, "", 1, {"song.mid", "no output port 7"}},
        {{"--play", songPath, "--port", "Grand Piano"}, "", 1, {"no output port named \"Grand Piano\""}},
        {{"--play", songPath}, "sonolux_no_such_device", 1, {"song.mid", "sonolux_no_such_device", "latency -1"}},
        {{"--play", songPath, "--port", "Dideduvoderuzuv"}, "sonolux_no_such_device", 1, {"synthesizer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> e = env;
        e.push_back("SONOLUX_AUDIO_DEVICE=" + (c.audioDevice.empty() ? "sonolux_no_such_device" : c.audioDevice));
        auto r = runSonolux(e, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const auto& part : c.errorParts) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
        if (c.status == 1) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        EXPECT_EQ(r.out, "");
    }
}

// The arguments are parsed as GNU tools parse theirs: "--port=7" is "--port 7", options may come
// before the file, and "--" ends the options, so that a file whose name looks like an option is
// played (or refused) as a file.
TEST_F(PortsCliTest, PlayParsesOptionsAsGnuToolsDo) {
    std::vector<std::string> e = env;
    e.push_back("SONOLUX_AUDIO_DEVICE=sonolux_no_such_device");
    const auto spaced = runSonolux(e, {"--play", songPath, "--port", "7"});
    EXPECT_EQ(spaced.status, 1) << spaced.err;
    EXPECT_NE(spaced.err.find("no output port 7 "), std::string::npos) << spaced.err;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--play", songPath, "--port=7"},
                                                 std::vector<std::string>{"--play", "--port=7", songPath},
                                                 std::vector<std::string>{"--play", "--port", "7", songPath},
                                                 std::vector<std::string>{"--play", "--po=7", "--", songPath}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = runSonolux(e, args);
        EXPECT_EQ(r.status, spaced.status);
        EXPECT_EQ(r.err, spaced.err);
        EXPECT_EQ(r.out, "");
    }

    // In the folder of a copy named "-song.mid": after "--" it is the file to play (and reaches the
    // missing sound device); before it, it is an unknown option.
    std::filesystem::copy_file(songPath, dir + "/-song.mid");
    const std::string inFolder = "env -C " + dir;
    const auto file = runSonolux(e, {"--play", "--", "-song.mid"}, inFolder);
    EXPECT_EQ(file.status, 1) << file.err;
    EXPECT_EQ(file.err.rfind("sonolux: -song.mid: the synthesizer cannot play", 0), 0u) << file.err;
    const auto option = runSonolux(e, {"--play", "-song.mid"}, inFolder);
    EXPECT_EQ(option.status, 2) << option.err;
    EXPECT_NE(option.err.find("unknown option -s"), std::string::npos) << option.err;
    EXPECT_NE(option.err.find("usage: sonolux --play"), std::string::npos) << option.err;
    // A missing file named like an option is refused as a missing file, naming it.
    const auto missing = runSonolux(e, {"--play", "--", "--passes"}, inFolder);
    EXPECT_EQ(missing.status, 1) << missing.err;
    EXPECT_NE(missing.err.find("File Open For Read Failed: --passes"), std::string::npos) << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
}

TEST_F(PortsCliTest, DamagedFilesAreReportedWithTheReadersReason) {
    const std::string bad = dir + "/bad.mid";
    { std::ofstream(bad) << "not a MIDI file at all"; }
    auto r = runSonolux(env, {"--play", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.mid: "), std::string::npos) << r.err;
}

}  // namespace

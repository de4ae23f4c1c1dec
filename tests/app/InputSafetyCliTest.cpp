// The command line on input that is not an ordinary document: devices, pipes and links to them as
// documents and as loop entries, repeat counters that would build for ever, and stop signals while
// a mode reads, builds or renders. Every case ends with a message naming the file and the reason,
// and nothing half-written is left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "loops/LoopFixtures.h"
#include "support/CommandRunner.h"

using looptest::TempFolder;
using testing_cli::runSonolux;

namespace {

// Old builds read a device or pipe until memory runs out, or block on it: the test kills them.
const std::string killAfter = "timeout -s KILL 20";

class InputSafetyCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::filesystem::create_symlink("/dev/zero", zeroLink);
        ASSERT_FALSE(looptest::writeOneBar(dir / "a.mid").empty());
        env = {"XDG_CONFIG_HOME=" + dir.path, "SONOLUX_AUDIO_DEVICE=sonolux_no_such_device"};
    }

    std::string writeLoop(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries,
                          const std::string& bpm = "120") {
        std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<MIDI_LOOP BPM=\"" + bpm + "\" START=\"-1\">\n";
        for (const auto& [file, counter] : entries)
            text += "<LOOP_ENTRY FILE_NAME=\"" + file + "\" COUNTER=\"" + counter + "\" />\n";
        text += "</MIDI_LOOP>";
        const std::string path = dir / name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }

    TempFolder dir{"inputsafety"};
    std::string fifo = dir / "pipe.mid";
    std::string zeroLink = dir / "zero.mid";
    std::vector<std::string> env;
};

struct Special {
    std::string path;
    std::string kind;
};

}  // namespace

// A device, a pipe and a link to a device, each as the document of --info and as a loop list: refused
// at once with the reason, nothing written.
TEST_F(InputSafetyCli, DevicesPipesAndLinksToThemAreRefusedAsDocuments) {
    const std::string fifoLoop = dir / "pipe.loop";
    ASSERT_EQ(::mkfifo(fifoLoop.c_str(), 0600), 0);
    const std::string zeroLoop = dir / "zero.loop";
    std::filesystem::create_symlink("/dev/zero", zeroLoop);
    const Special documents[] = {
        {"/dev/zero", "a character device"},
        {fifo, "a pipe (FIFO)"},
        {zeroLink, "a character device"},
    };
    for (const Special& d : documents) {
        SCOPED_TRACE(d.path);
        const auto r = runSonolux(env, {"--info", d.path}, killAfter);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "sonolux: File Open For Read Failed: " + d.path + ": Caused by: " + d.kind +
                             ", not a regular file\n");
    }
    const Special loops[] = {{fifoLoop, "a pipe (FIFO)"}, {zeroLoop, "a character device"}};
    for (const Special& d : loops) {
        SCOPED_TRACE(d.path);
        const std::string out = dir / "out.csv";
        const auto r = runSonolux(env, {"--export-csv", d.path, out}, killAfter);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "sonolux: File Open For Read Failed: " + d.path + ": Caused by: " + d.kind +
                             ", not a regular file\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The same as loop entries: each is refused with its reason and plays nothing; the rest of the list is
// built and exported.
TEST_F(InputSafetyCli, DevicesPipesAndLinksToThemAreRefusedAsLoopEntries) {
    const std::string loop = writeLoop("specials.loop", {{"/dev/zero", "1"}, {"pipe.mid", "1"}, {"zero.mid", "2"},
                                                         {"a.mid", "2"}});
    for (const char* mode : {"--export-mid", "--export-csv"}) {
        SCOPED_TRACE(mode);
        const std::string out = dir / (std::string(mode) == "--export-mid" ? "out.mid" : "out.csv");
        const auto r = runSonolux(env, {mode, loop, out}, killAfter);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err,
                  "sonolux: File Open For Read Failed: /dev/zero: Caused by: a character device, not a regular file; "
                  "plays nothing\n"
                  "sonolux: File Open For Read Failed: " + fifo + ": Caused by: a pipe (FIFO), not a regular file; "
                  "plays nothing\n"
                  "sonolux: File Open For Read Failed: " + zeroLink + ": Caused by: a character device, not a "
                  "regular file; plays nothing\n");
        EXPECT_TRUE(std::filesystem::exists(out));
    }
    midi::MidiData built;
    ASSERT_EQ(midi::readMidiFile(built, dir / "out.mid"), midi::midiFileOk);
    EXPECT_EQ(built.eventCount(), 4u);  // a.mid twice
}

// A repeat counter that would build for ever is refused while building, naming the entry; the
// list before it does not count against it, and nothing is written.
TEST_F(InputSafetyCli, ACounterBeyondTheBoundsIsRefusedNamingItsEntry) {
    const struct {
        const char* counter;
        const char* bpm;
        const char* reason;
    } cases[] = {
        {"2147483647", "120", "the loop is too large to build: it would have more than 20000000 events from entry 2"},
        {"100000", "120", "the loop is too long to build: it would last more than 24 hours from entry 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        const std::string loop = writeLoop("big.loop", {{"a.mid", "3"}, {"a.mid", c.counter}}, c.bpm);
        for (const char* mode : {"--export-mid", "--export-csv", "--render"}) {
            SCOPED_TRACE(mode);
            const std::string out = dir / "out.bin";
            const auto r = runSonolux(env, {mode, loop, out}, killAfter);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err, "sonolux: " + loop + ": " + c.reason + " (" + (dir / "a.mid") + ") on\n");
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

// Ctrl+C and SIGTERM end --play at once while it still reads and builds its input, with the
// status of the signal and before anything is played.
TEST_F(InputSafetyCli, PlayEndsOnAStopSignalWhileItBuilds) {
    // A file the reader needs a while for (a million empty text events, then one note), named by
    // a list thousands of times: seconds of reading, little memory.
    std::vector<uint8_t> track;
    for (int i = 0; i < 1000000; ++i) track.insert(track.end(), {0x00, 0xFF, 0x01, 0x00});
    track.insert(track.end(), {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(track.size() >> shift));
    bytes.insert(bytes.end(), track.begin(), track.end());
    std::FILE* f = std::fopen((dir / "slow.mid").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const std::string loop = writeLoop("slow.loop", std::vector<std::pair<std::string, std::string>>(5000, {"slow.mid", "1"}));

    for (const auto& [signal, status] : {std::pair<std::string, int>{"INT", 130}, {"TERM", 143}}) {
        SCOPED_TRACE(signal);
        const auto started = std::chrono::steady_clock::now();
        const auto r = runSonolux(env, {"--play", loop}, "timeout -s " + signal + " --preserve-status 1");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_EQ(r.out, "");  // no count-in: it ended while building
        RecordProperty("seconds_" + signal, std::to_string(seconds));
        std::printf("--play ended by SIG%s after %.2f s (the signal came at 1 s)\n", signal.c_str(), seconds);
    }
}

// Ctrl+C while --render writes its output: the half-written file is removed and the file that was
// there stays as it was.
TEST_F(InputSafetyCli, RenderEndsOnCtrlCLeavingTheOldOutput) {
    // An hour of sixteen-note chords renders for far longer than the signal waits.
    midi::MidiData song;
    for (uint32_t t = 0; t < 3600000; t += 500) {
        for (uint32_t k = 0; k < 16; ++k) {
            song.addEvent(looptest::event(t, 0x640090 | ((40 + 3 * k) << 8) | (k == 9 ? 0 : k)));
            song.addEvent(looptest::event(t + 400, 0x000080 | ((40 + 3 * k) << 8) | (k == 9 ? 0 : k)));
        }
    }
    ASSERT_TRUE(midi::writeMidiFile(song, dir / "hour.mid", false));
    const std::string out = dir / "out.wav";
    std::FILE* f = std::fopen(out.c_str(), "wb");
    std::fputs("the previous render", f);
    std::fclose(f);

    const auto r = runSonolux(env, {"--render", dir / "hour.mid", out}, "timeout -s INT --preserve-status 1.5");
    EXPECT_EQ(r.status, 130) << r.err;
    const std::string kept = testing_cli::slurp(out);
    EXPECT_TRUE(kept == "the previous render") << "the output holds " << kept.size() << " bytes";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.mid", "hour.mid", "out.wav", "pipe.mid", "zero.mid"}));
}

// Each usage form lists exactly the options of its kind of input: --passes is offered for
// patterns and loop lists, and refused for a MIDI file with the form that does not offer it.
TEST_F(InputSafetyCli, UsageFormsListTheOptionsEachInputTakes) {
    const auto r = runSonolux(env, {"--play", dir / "a.mid", "--passes", "2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "sonolux: unexpected argument --passes\n"
              "usage: sonolux --play IN.mid [--port N|NAME] [--clock]\n"
              "       sonolux --play IN.drum [--port N|NAME] [--passes N] [--clock]\n"
              "       sonolux --play IN.loop [--port N|NAME] [--passes N] [--clock]\n");
    const auto help = runSonolux(env, {"--help"});
    for (const char* form : {"sonolux --render IN.mid OUT.wav [--synth-settings FILE] ",
                             "sonolux --render IN.drum OUT.wav [--passes N] [--tail] [--synth-settings FILE] ",
                             "sonolux --render IN.loop OUT.wav [--passes N] [--synth-settings FILE] ",
                             "sonolux --play IN.mid [--port N|NAME] "})
        EXPECT_NE(help.out.find(form), std::string::npos) << form << "\n" << help.out;
    // What a form offers is taken.
    const std::string loop = writeLoop("one.loop", {{"a.mid", "1"}});
    const auto render = runSonolux(env, {"--render", loop, dir / "loop.wav", "--passes", "2"});
    EXPECT_EQ(render.status, 0) << render.err;
}

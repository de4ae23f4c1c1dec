// The command line's loop modes: --play of a .loop to a JACK test client (count-in on the terminal,
// passes from the start entry), --render of passes, and --export-mid of .mid, .loop and .drum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "loops/LoopList.h"
#include "midi/MidiFile.h"
#include "ports/JackTestClient.h"
#include "support/CommandRunner.h"
#include "../LoopFixtures.h"

using testing_cli::runSonolux;
using testing_jack::JackTestClient;
using looptest::TempFolder;

namespace {

class LoopCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        loops::LoopList list;
        list.addLoopEntry(looptest::writeThreeBars(dir / "a.mid"));
        list.addLoopEntry(looptest::writeOneBar(dir / "b.mid"));
        list.changeCounter(0, +1);
        list.startEntry = 1;
        list.tempo = "120";
        ASSERT_TRUE(list.saveLoopFile(loopFile));
        env = {"XDG_CONFIG_HOME=" + dir.path, "SONOLUX_MIDI_API=jack", "SONOLUX_AUDIO_DEVICE=sonolux_no_such_device"};
    }
    TempFolder dir{"loopcli"};
    std::string loopFile = dir / "example.loop";
    std::vector<std::string> env;
};

}  // namespace

TEST_F(LoopCliTest, PlayCountsInOnTheTerminalAndRepeatsFromTheStartEntry) {
    auto client = JackTestClient::open("sonolux-loopcli-test");
    if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
    client->addMidiInput("capture");
    ASSERT_TRUE(client->activate());
    const std::string problem = testing_jack::retryOverXruns(*client, 3, [&]() -> std::string {
        client->clearReceived();
        auto r = runSonolux(env, {"--play", loopFile, "--port", client->midiInputName(0), "--passes", "2"});
        if (r.status != 0) return "exit " + std::to_string(r.status) + ": " + r.err;
        if (r.out != "count-in 1/4\ncount-in 2/4\ncount-in 3/4\ncount-in 4/4\n") return "printed: " + r.out;
        std::vector<testing_jack::MidiArrival> notes;
        for (const auto& a : client->received(0))
            if (a.bytes.size() == 3 && (a.bytes[0] & 0xF0) == 0x90 && a.bytes[2] > 0) notes.push_back(a);
        std::vector<uint8_t> keys;
        for (const auto& n : notes) keys.push_back(n.bytes[1]);
        if (keys != std::vector<uint8_t>{60, 61, 62, 60, 61, 62, 72, 72}) return "notes in another order";
        const double pass2 = (double(notes[7].microseconds) - double(notes[0].microseconds)) / 1000.0;
        const double period = 1000.0 * jack_get_buffer_size(client->client()) / client->sampleRate();
        if (std::abs(pass2 - 14000) > 2 * period + 10) return "pass 2 began " + std::to_string(pass2) + " ms after pass 1";
        return "";
    });
    EXPECT_EQ(problem, "");
}

TEST_F(LoopCliTest, RenderWritesThePassesWithoutCountIn) {
    auto one = runSonolux(env, {"--render", loopFile, dir / "one.wav"});
    ASSERT_EQ(one.status, 0) << one.err;
    auto three = runSonolux(env, {"--render", loopFile, dir / "three.wav", "--passes", "3"});
    ASSERT_EQ(three.status, 0) << three.err;
    // 44,100 frames of 4 bytes a second: two more passes of b add four seconds (the tail is the same).
    const double seconds = double(std::filesystem::file_size(dir / "three.wav") -
                                  std::filesystem::file_size(dir / "one.wav")) / (44100.0 * 4);
    EXPECT_NEAR(seconds, 4.0, 0.01);
    auto bad = runSonolux(env, {"--render", loopFile, dir / "x.wav", "--passes", "0"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

TEST_F(LoopCliTest, ExportMidTakesMidiFilesLoopListsAndDrumPatterns) {
    auto back = runSonolux(env, {"--export-mid", dir / "a.mid", dir / "a-back.mid"});
    ASSERT_EQ(back.status, 0) << back.err;
    midi::MidiData original, written;
    ASSERT_EQ(midi::readMidiFile(original, dir / "a.mid"), midi::midiFileOk);
    ASSERT_EQ(midi::readMidiFile(written, dir / "a-back.mid"), midi::midiFileOk);
    ASSERT_EQ(written.eventCount(), original.eventCount());
    for (size_t i = 0; i < written.eventCount(); ++i) {
        EXPECT_EQ(written.eventAt(i).time, original.eventAt(i).time);
        EXPECT_EQ(written.eventAt(i).message, original.eventAt(i).message);
    }

    auto loop = runSonolux(env, {"--export-mid", loopFile, dir / "loop.mid"});
    ASSERT_EQ(loop.status, 0) << loop.err;
    midi::MidiFileFacts facts;
    midi::MidiData built;
    ASSERT_EQ(midi::readMidiFile(built, dir / "loop.mid", &facts), midi::midiFileOk);
    EXPECT_EQ(facts.format, 0);
    EXPECT_EQ(built.countBars(), 7u);

    std::filesystem::copy_file(dir / "b.mid", dir / "beat.drum");
    // A drum pattern comes out as the drum window saves it as .mid: every hit on channel 10.
    auto drum = runSonolux(env, {"--export-mid", dir / "beat.drum", dir / "beat.mid"});
    ASSERT_EQ(drum.status, 0) << drum.err;
    midi::MidiData beat;
    ASSERT_EQ(midi::readMidiFile(beat, dir / "beat.mid"), midi::midiFileOk);
    size_t hits = 0;
    for (size_t i = 0; i < beat.eventCount(); ++i) {
        if ((beat.eventAt(i).status() & 0xF0) != 0x90) continue;
        ++hits;
        EXPECT_EQ(beat.eventAt(i).channel(), 9) << "event " << i;
    }
    EXPECT_GT(hits, 0u);

    auto broken = runSonolux(env, {"--export-csv", dir / "nothing.loop", dir / "x.csv"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("nothing.loop"), std::string::npos) << broken.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.csv"));
}

namespace {

using Bytes = std::vector<uint8_t>;

// What resetting a port sends: system reset, then all notes off and all sound off on every channel.
std::vector<Bytes> portReset() {
    std::vector<Bytes> reset{{0xFF}};
    for (uint8_t ch = 0; ch < 16; ++ch) {
        reset.push_back({uint8_t(0xB0 | ch), 123, 0});
        reset.push_back({uint8_t(0xB0 | ch), 120, 0});
    }
    return reset;
}

// The messages after the last note message (all of them when there is none).
std::vector<Bytes> afterLastNote(const std::vector<Bytes>& messages) {
    size_t from = 0;
    for (size_t i = 0; i < messages.size(); ++i)
        if (!messages[i].empty() && (messages[i][0] & 0xE0) == 0x80) from = i + 1;
    return std::vector<Bytes>(messages.begin() + std::ptrdiff_t(from), messages.end());
}

}  // namespace

// File names are matched whatever their case: an upper-case .MID, .Drum or .LOOP is taken as the
// lower-case one, with the options of its kind, and renders to the same bytes.
TEST_F(LoopCliTest, ExtensionsAreMatchedWhateverTheirCase) {
    std::filesystem::copy_file(dir / "b.mid", dir / "beat.drum");
    std::filesystem::copy_file(dir / "b.mid", dir / "beat.Drum");
    std::filesystem::copy_file(dir / "a.mid", dir / "a2.MID");
    std::filesystem::copy_file(loopFile, dir / "upper.LOOP");
    struct Case {
        std::string lower, upper;
        std::vector<std::string> options;
    };
    for (const Case& c : {Case{dir / "a.mid", dir / "a2.MID", {}},
                          Case{dir / "beat.drum", dir / "beat.Drum", {"--passes", "1", "--tail"}},
                          Case{loopFile, dir / "upper.LOOP", {"--passes", "2"}}}) {
        SCOPED_TRACE(c.upper);
        std::vector<std::string> lower{"--render", c.lower, dir / "lower.wav"}, upper{"--render", c.upper, dir / "upper.wav"};
        lower.insert(lower.end(), c.options.begin(), c.options.end());
        upper.insert(upper.end(), c.options.begin(), c.options.end());
        const auto l = runSonolux(env, lower);
        ASSERT_EQ(l.status, 0) << l.err;
        const auto u = runSonolux(env, upper);
        ASSERT_EQ(u.status, 0) << u.err;
        EXPECT_GT(testing_cli::slurp(dir / "upper.wav").size(), 44u);
        EXPECT_TRUE(testing_cli::slurp(dir / "upper.wav") == testing_cli::slurp(dir / "lower.wav"));
    }
}

// A loop list that ends by itself leaves its ports as its notes left them: the only reset after its
// last note is the port's own on closing. Ctrl+C resets the port before it closes. The list is
// named in upper case, which plays as a loop list too.
TEST_F(LoopCliTest, PortsAreResetOnlyWhenThePlayIsInterrupted) {
    auto client = JackTestClient::open("sonolux-loopcli-test");
    if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
    client->addMidiInput("capture");
    ASSERT_TRUE(client->activate());
    // One bar of b at 240 bpm: a second of notes after four seconds of count-in.
    loops::LoopList list;
    list.addLoopEntry(dir / "b.mid");
    list.tempo = "240";
    const std::string shortLoop = dir / "SHORT.LOOP";
    ASSERT_TRUE(list.saveLoopFile(shortLoop));
    const std::vector<Bytes> reset = portReset();
    std::vector<Bytes> twoResets = reset;
    twoResets.insert(twoResets.end(), reset.begin(), reset.end());

    std::string problem = testing_jack::retryOverXruns(*client, 3, [&]() -> std::string {
        client->clearReceived();
        auto r = runSonolux(env, {"--play", shortLoop, "--port=" + client->midiInputName(0), "--passes", "1"});
        if (r.status != 0) return "exit " + std::to_string(r.status) + ": " + r.err;
        JackTestClient::waitFor([&] { return false; }, 300);
        const auto messages = testing_jack::joinMessages(client->received(0));
        if (std::count(messages.begin(), messages.end(), Bytes{0x90, 72, 100}) != 1) return "the note was not played once";
        if (afterLastNote(messages) != reset) return std::to_string(afterLastNote(messages).size()) + " messages after the last note at the end";
        return "";
    });
    EXPECT_EQ(problem, "");

    problem = testing_jack::retryOverXruns(*client, 3, [&]() -> std::string {
        client->clearReceived();
        auto r = runSonolux(env, {"--play", shortLoop, "--port", client->midiInputName(0)},
                            "timeout -s INT --preserve-status 6.5");
        if (r.status != 0) return "exit " + std::to_string(r.status) + ": " + r.err;
        JackTestClient::waitFor([&] { return false; }, 300);
        const auto messages = testing_jack::joinMessages(client->received(0));
        if (std::count(messages.begin(), messages.end(), Bytes{0x90, 72, 100}) == 0) return "nothing was played before Ctrl+C";
        const std::vector<Bytes> after = afterLastNote(messages);
        if (after != twoResets) return std::to_string(after.size()) + " messages after the last note on Ctrl+C";
        return "";
    });
    EXPECT_EQ(problem, "");
}

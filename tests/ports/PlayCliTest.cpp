// sonolux --list-ports and --play against a JACK test client. Skipped when no JACK server answers,
// failed when the test script started one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <future>

#include "midi/MidiFile.h"
#include "support/CommandRunner.h"
#include "ports/JackTestClient.h"
#include "support/CapturedClock.h"
#include "support/PortReset.h"

using Bytes = std::vector<uint8_t>;
using testing_cli::runSonolux;
using testing_jack::JackTestClient;
using testing_jack::joinMessages;

namespace {

midi::MidiEvent event(uint32_t time, uint32_t message) {
    midi::MidiEvent e;
    e.time = time;
    e.message = message;
    return e;
}

class PlayCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = JackTestClient::open("sonolux-cli-test");
        if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
        dir = "/tmp/sonolux-playcli-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        env = {"XDG_CONFIG_HOME=" + dir, "SONOLUX_MIDI_API=jack", "ALSA_CONFIG_PATH=" SONOLUX_TEST_DATA "/asoundrc",
               "SONOLUX_AUDIO_DEVICE=default"};
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string writeSong(const std::vector<midi::MidiEvent>& events, int32_t tempo) {
        midi::MidiData song;
        song.tempo = tempo;
        for (const auto& e : events) song.addEvent(e);
        const std::string path = dir + "/song.mid";
        EXPECT_TRUE(midi::writeMidiFile(song, path, true));
        return path;
    }
    std::unique_ptr<JackTestClient> client;
    std::string dir;
    std::vector<std::string> env;
};

TEST_F(PlayCliTest, ListPortsShowsTheClientsPortsInOrderAndTheSynthesizerLast) {
    client->addMidiInput("first");
    client->addMidiInput("second");
    client->addMidiOutput("keys");
    ASSERT_TRUE(client->activate());
    auto r = runSonolux(env, {"--list-ports"});
    ASSERT_EQ(r.status, 0) << r.err;
    long first = -1, second = -1, synth = -1, lastOutput = -1, keys = -1;
    for (const auto& line : testing_cli::lines(r.out)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string part; std::getline(s, part, '\t');) f.push_back(part);
        ASSERT_EQ(f.size(), 4u) << line;
        const long index = std::stol(f[1]);
        if (f[0] == "output") {
            lastOutput = index;
            if (f[2] == client->midiInputName(0)) first = index;
            if (f[2] == client->midiInputName(1)) second = index;
            if (f[2] == "Dideduvoderuzuv") synth = index;
        } else if (f[0] == "input" && f[2] == client->midiOutputName(0)) {
            keys = index;
            EXPECT_EQ(f[3], f[2]) << "the instrument name defaults to the port name";
        }
    }
    EXPECT_GE(first, 0) << r.out;
    EXPECT_GT(second, first) << "the platform's order";
    EXPECT_EQ(synth, lastOutput);
    EXPECT_GT(synth, second);
    EXPECT_GE(keys, 0) << r.out;
}

TEST_F(PlayCliTest, PlayToAJackPortDeliversTheSongWithBookkeepingResetsAndTiming) {
    client->addMidiInput("in");
    ASSERT_TRUE(client->activate());
    const std::string song = writeSong({event(0, 0x643C90), event(100, 0x503C90), event(300, 0x003C80),
                                        event(350, 0x003C80), event(400, 0x003E80), event(500, 0x05C1)},
                                       480);
    const std::vector<Bytes> reset = testsupport::portResetBytes();
    std::vector<Bytes> expected = reset;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        expected.push_back({uint8_t(0xB0 | ch), 122, 127});
        expected.push_back({uint8_t(0xB0 | ch), 122, 0});
    }
    const std::vector<Bytes> played{{0x90, 60, 100}, {0x90, 60, 80}, {0x80, 60, 0}, {0x80, 60, 0}, {0xC1, 5}};
    expected.insert(expected.end(), played.begin(), played.end());
    expected.insert(expected.end(), reset.begin(), reset.end());  // the end of the song
    expected.insert(expected.end(), reset.begin(), reset.end());  // closing the port

    std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        client->clearReceived();
        auto r = runSonolux(env, {"--play", song, "--port", client->midiInputName(0)});
        if (r.status != 0) return "exit " + std::to_string(r.status) + ": " + r.err;
        JackTestClient::waitFor([&] { return client->received(0).size() >= expected.size(); }, 2000);
        auto arrivals = client->received(0);
        if (joinMessages(arrivals) != expected) return "received " + std::to_string(arrivals.size()) + " messages";
        // The played part keeps the file's spacing (never early; lateness is measured in bench/ports).
        const uint64_t start = arrivals[65].microseconds;
        const uint32_t fileTimes[] = {0, 100, 300, 300, 500};
        for (size_t i = 1; i < 5; ++i)
            if (arrivals[65 + i].microseconds + 7000 < start + uint64_t(fileTimes[i]) * 1000)
                return "event " + std::to_string(i) + " came early";
        return "";
    });
    EXPECT_EQ(problem, "");
}


// --clock with a MIDI file of several tempos: every tick arrives at the tempo map's time for its
// 1/24 beat, to the frame, counted from the first tick; Start comes first and Stop with the end.
TEST_F(PlayCliTest, ClockFollowsTheTempoChangesOfTheFile) {
    client->addMidiInput("in");
    ASSERT_TRUE(client->activate());
    // Format 0, 96 ticks a quarter: 120 bpm, 150 from quarter 2, 80 from quarter 5, 100 from 7
    // (the change at 7 in mid-beat of nothing: on a quarter), and a note from 0 to quarter 9.
    struct Change {
        uint32_t quarter, perQuarter;
    };
    const Change changes[] = {{0, 500000}, {2, 400000}, {5, 750000}, {7, 600000}};
    Bytes track;
    uint32_t lastTick = 0;
    auto delta = [&](uint32_t tick) {
        uint32_t d = tick - lastTick;
        lastTick = tick;
        Bytes q{uint8_t(d & 0x7F)};
        while (d >>= 7) q.insert(q.begin(), uint8_t(0x80 | (d & 0x7F)));
        track.insert(track.end(), q.begin(), q.end());
    };
    delta(0);
    track.insert(track.end(), {0x90, 60, 100});
    for (const Change& c : changes) {
        delta(c.quarter * 96);
        track.insert(track.end(), {0xFF, 0x51, 0x03, uint8_t(c.perQuarter >> 16), uint8_t(c.perQuarter >> 8),
                                   uint8_t(c.perQuarter)});
    }
    delta(9 * 96);
    track.insert(track.end(), {0x80, 60, 0});
    delta(9 * 96);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    for (int shift : {24, 16, 8, 0}) file.push_back(uint8_t(track.size() >> shift));
    file.insert(file.end(), track.begin(), track.end());
    const std::string song = dir + "/tempos.mid";
    {
        std::FILE* f = std::fopen(song.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
        std::fclose(f);
    }
    // Tick n of the clock lies at quarter n / 24 of the map.
    auto expectedUs = [&](size_t n) {
        const double quarter = double(n) / 24;
        double at = 0;
        for (size_t c = 0; c < std::size(changes); ++c) {
            const double end = c + 1 < std::size(changes) ? changes[c + 1].quarter : 1e9;
            const double begin = changes[c].quarter;
            if (quarter <= begin) break;
            at += (std::min(quarter, end) - begin) * changes[c].perQuarter;
        }
        return at;
    };
    const double frameUs = 1e6 / client->sampleRate();
    const std::string problem = testsupport::retryClockScenario(*client, 3, [&](const testsupport::ClockAttempt& attempt) -> testsupport::ClockVerdict {
        auto r = runSonolux(env, {"--play", song, "--port", client->midiInputName(0), "--clock"});
        if (r.status != 0) return {"exit " + std::to_string(r.status) + ": " + r.err, ""};
        const testsupport::CapturedClock clock = testsupport::captureClock(*client);
        const std::vector<uint64_t>& ticks = clock.ticks;
        if (clock.startsBeforeTicks != 1 || clock.startsAfterTicks != 0 || clock.stops != 1)
            return {"Start " + std::to_string(clock.startsBeforeTicks) + " before the first tick and " +
                        std::to_string(clock.startsAfterTicks) + " after it, Stop " + std::to_string(clock.stops),
                    ""};
        const size_t expectedTicks = 9 * 24 + 1;
        // The frame clock of cycles a busy dummy server missed is not the frames that passed, and
        // what a client wrote in them is lost: exact without such a cycle; after the last attempt
        // that had them, reported only, as long as few ticks (one in twenty) were lost.
        if (ticks.size() != expectedTicks) {
            const std::string count = std::to_string(ticks.size()) + " ticks";
            if (!attempt.lastWithMissedCycles() || ticks.size() + expectedTicks / 20 < expectedTicks) return {count, ""};
            std::printf("note: %s of %zu, in missed JACK cycles\n", count.c_str(), expectedTicks);
            return {};
        }
        double worst = 0;
        size_t worstTick = 0;
        for (size_t n = 0; n < ticks.size(); ++n) {
            const double off = std::abs(double(ticks[n] - ticks[0]) - expectedUs(n));
            if (off > worst) worst = off, worstTick = n;
        }
        // Each time is cut to its frame on the way out and the JACK clock's estimate of time
        // against frames moves a little on a busy machine: two frames is "on time".
        if (worst <= 2 * frameUs + 1) return {};
        return {"", "tick " + std::to_string(worstTick) + " lies " + std::to_string(worst) + " us off"};
    });
    EXPECT_EQ(problem, "");
}
TEST_F(PlayCliTest, PlayToAMidiPortEndsWithTheSongNotBarsLater) {
    client->addMidiInput("in");
    ASSERT_TRUE(client->activate());
    // 30 bpm: a bar of 8 s, so a player window's three-bar tail would hold the port for 24 s after
    // the note-off. The command line has nothing left to wait for once its note-offs have left.
    const std::string song = writeSong({event(0, 0x643C90), event(200, 0x003C80)}, 30);
    std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        client->clearReceived();
        auto r = runSonolux(env, {"--play", song, "--port", client->midiInputName(0)});
        if (r.status != 0) return "exit " + std::to_string(r.status) + ": " + r.err;
        JackTestClient::waitFor([&] { return client->received(0).size() >= 65 + 2 + 66; }, 2000);
        const auto arrivals = client->received(0);
        if (arrivals.size() != 65 + 2 + 66) return "received " + std::to_string(arrivals.size()) + " messages";
        if (arrivals[66].bytes != Bytes{0x80, 60, 0} || arrivals[67].bytes != Bytes{0xFF})
            return "not the note-off followed by the end-of-song reset";
        // Measured in the server's frames, between two messages of one run: the reset follows the
        // note-off within a fraction of the bar that the old tail waited three times over.
        const uint64_t gap = arrivals[67].microseconds - arrivals[66].microseconds;
        if (gap >= 8000000) return "the port was held " + std::to_string(gap / 1000) + " ms after the song";
        return "";
    });
    EXPECT_EQ(problem, "");
}

TEST_F(PlayCliTest, CtrlCStopsAtOnceWithAllNotesOffAndThePortClosed) {
    client->addMidiInput("in");
    ASSERT_TRUE(client->activate());
    const std::string song = writeSong({event(0, 0x643C90), event(60000, 0x003C80), event(60001, 0x05C0)}, 120);
    const std::vector<Bytes> reset = testsupport::portResetBytes();
    std::vector<Bytes> expected = reset;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        expected.push_back({uint8_t(0xB0 | ch), 122, 127});
        expected.push_back({uint8_t(0xB0 | ch), 122, 0});
    }
    // The note; then the event the player was waiting for, which a stop still passes on (and
    // nothing after it); then all notes and sounds off, and the closing reset.
    expected.push_back({0x90, 60, 100});
    expected.push_back({0x80, 60, 0});
    expected.insert(expected.end(), reset.begin(), reset.end());
    expected.insert(expected.end(), reset.begin(), reset.end());
    std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        client->clearReceived();
        const auto started = std::chrono::steady_clock::now();
        auto r = runSonolux(env, {"--play", song, "--port", client->midiInputName(0)},
                            "timeout -s INT --preserve-status 1.5");
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (r.status != 0) return "exit " + std::to_string(r.status) + ": " + r.err;
        if (seconds > 30) return "the song was not stopped";
        JackTestClient::waitFor([&] { return client->received(0).size() >= expected.size(); }, 2000);
        std::vector<Bytes> got = joinMessages(client->received(0));
        return got == expected ? "" : "received " + std::to_string(got.size()) + " messages";
    });
    EXPECT_EQ(problem, "");
}

TEST_F(PlayCliTest, PlayToTheSynthesizerIsHeardInTheJackServerAtThePitch) {
    client->addAudioInput("left");
    ASSERT_TRUE(client->activate());
    // Note 57 sounds at 882 Hz (a period of 50 samples) for 1.5 s.
    const std::string song = writeSong({event(0, 0x7F3990), event(1500, 0x003980)}, 480);
    auto play = std::async(std::launch::async, [&] { return runSonolux(env, {"--play", song}); });
    // The ALSA plugin's JACK client is named after the program: connect to it once it appears.
    JackTestClient::waitFor(
        [&] {
            client->connectAudioSources("sonolux.P.", 0);
            return jack_port_connected(jack_port_by_name(client->client(), client->audioInputName(0).c_str())) > 0 ||
                   play.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
        },
        5000);
    auto r = play.get();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> audio = client->audio(0);
    // The loudest half second holds the note.
    size_t loudest = 0;
    float peak = 0;
    for (size_t i = 0; i < audio.size(); ++i)
        if (std::fabs(audio[i]) > peak) peak = std::fabs(audio[i]), loudest = i;
    ASSERT_GT(peak, 0.05f) << "nothing was heard in " << audio.size() << " samples";
    const size_t from = loudest > 11025 ? loudest - 11025 : 0;
    size_t crossings = 0, first = 0, last = 0;
    for (size_t i = from + 1; i < from + 22050 && i < audio.size(); ++i)
        if (audio[i - 1] < 0 && audio[i] >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    ASSERT_GT(crossings, 100u);
    EXPECT_NEAR(double(client->sampleRate()) * double(crossings - 1) / double(last - first), 882.0, 5.0);
}

}  // namespace

// End-to-end: the sonolux executable renders MIDI files through the built-in synthesizer and
// measures its speed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "midi/MidiData.h"
#include "midi/MidiFile.h"
#include "support/CommandRunner.h"

namespace {

struct CliRun {
    int status;
    std::string out, err;
};

using testing_cli::slurp;

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class SynthCli : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/synth-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    CliRun sonolux(const std::string& args) {
        const testing_cli::Result r = testing_cli::runSonolux({}, testing_cli::words(args));
        return CliRun{r.status, r.out, r.err};
    }

    // A song of single notes: (note, on ms, off ms, velocity).
    std::string writeSong(const std::string& name, const std::vector<std::array<uint32_t, 4>>& notes) {
        midi::MidiData song;
        for (const auto& n : notes) {
            midi::MidiEvent on, off;
            on.message = midi::packMessage(0x90, uint8_t(n[0]), uint8_t(n[3]));
            on.time = n[1];
            off.message = midi::packMessage(0x80, uint8_t(n[0]), 0);
            off.time = n[2];
            song.addEvent(on);
            song.addEvent(off);
        }
        const std::string path = dir_ + "/" + name;
        EXPECT_TRUE(midi::writeMidiFile(song, path, false));
        return path;
    }

    // The default sound as a settings file, with the master volume and module 0's AM values
    // (waveform, Hz, minimum, maximum) and envelope values (enabled, delay, attack, decay, start
    // level, sustain level, sustain time, release time) as given.
    std::string writeSettings(const std::string& name, const std::string& master,
                              const std::string& am0 = "0 0 1 1",
                              const std::string& envelope0 = "0 0 0 0 0 1 65535 0") {
        auto lines = [](const std::string& words) {
            std::string text;
            for (const std::string& w : testing_cli::words(words)) text += w + "\r\n";
            return text;
        };
        const std::string path = dir_ + "/" + name;
        std::ofstream f(path, std::ios::binary);
        f << "Vela synthesizer Settings\r\n" << master << "\r\n0\r\n";
        for (int m = 0; m < 4; ++m) {
            f << "Synthesis Module " << m << "\r\n" << (m ? 1 : 0) << "\r\n1\r\n0\r\n0\r\n0\r\n";
            for (int k = 0; k < 2; ++k) f << "Sub Oscilator Module " << m << "." << k << "\r\n0\r\n0\r\n0\r\n";
            f << "AM modulator " << m << "\r\n" << lines(m == 0 ? am0 : "0 0 1 1");
            f << "FM modulator " << m << "\r\n0\r\n0 0\r\n0\r\n";
            f << "Envelope " << m << "\r\n" << lines(m == 0 ? envelope0 : "0 0 0 0 0 1 65535 0");
        }
        f << "Vela synthesizer Settings (END)\r\n";
        return path;
    }

    std::string dir_;
};

struct Wav {
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;  // interleaved
};

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

Wav readWav(const std::string& path) {
    const std::string b = slurp(path);
    Wav w;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 || b.compare(36, 4, "data") != 0) {
        ADD_FAILURE() << path << " is not a canonical WAV file";
        return w;
    }
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(le32(b, 40), b.size() - 44);
    w.format = le16(b, 20);
    w.channels = le16(b, 22);
    w.rate = le32(b, 24);
    EXPECT_EQ(le32(b, 28), w.rate * 4);
    EXPECT_EQ(le16(b, 32), 4);
    w.bits = le16(b, 34);
    for (size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(int16_t(le16(b, i)));
    return w;
}

// The device value of the synthesizer's default sound: one sine at the velocity level, 24-bit
// scale shifted down by 8 bits.
int16_t expectedSample(double exactPeriod, uint32_t phase, uint32_t velocity, double master = 1.0) {
    const int32_t s = int32_t(std::sin(2.0 * M_PI * double(phase) / exactPeriod) * 8388607.0);
    int32_t v = int32_t(s * (velocity / 127.0));
    if (master != 1.0) v = int32_t(v * master);
    return int16_t(v >> 8);
}

TEST_F(SynthCli, SingleNotesHaveWholeSamplePeriodsAtTheirLevel) {
    struct Case {
        uint32_t note, velocity;
        uint32_t period;
        double hz;
    };
    for (const Case& c : {Case{45, 127, 100, 440.0}, Case{57, 90, 50, 880.0}}) {
        const std::string in = writeSong("note.mid", {{c.note, 0, 1000, c.velocity}});
        const std::string out = dir_ + "/note.wav";
        const CliRun run = sonolux("--render " + in + " " + out);
        ASSERT_EQ(run.status, 0) << run.err;
        const Wav wav = readWav(out);
        EXPECT_EQ(wav.format, 1);
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.rate, 44100u);
        EXPECT_EQ(wav.bits, 16);
        // The note-off at 1,000 ms takes effect before sample 44,100; without an envelope the voice
        // is silent at once, so the file ends there.
        ASSERT_EQ(wav.samples.size(), 2u * 44100);
        const double exact = 44100.0 / (c.note == 45 ? 440.0 : 440.0 * std::pow(std::pow(2.0, 1.0 / 12), 12));
        for (uint32_t i = 0; i < 44100; ++i) {
            const int16_t expected = expectedSample(exact, i % c.period, c.velocity);
            ASSERT_EQ(wav.samples[2 * i], expected) << "note " << c.note << " sample " << i;
            ASSERT_EQ(wav.samples[2 * i + 1], expected);
        }
        for (uint32_t i = 0; i + c.period < 44100; ++i) ASSERT_EQ(wav.samples[2 * i], wav.samples[2 * (i + c.period)]);
    }
}

TEST_F(SynthCli, EventsTakeEffectAtTheirSampleAndSettingsApply) {
    // Note-on at 10 ms: before sample 441. Master volume 0.5 from a settings file.
    const std::string in = writeSong("late.mid", {{45, 10, 110, 127}});
    const std::string half = writeSettings("half.synth", "0.5");  // the default sound at half volume
    const std::string out = dir_ + "/late.wav";
    const CliRun run = sonolux("--render " + in + " " + out + " --synth-settings " + half);
    ASSERT_EQ(run.status, 0) << run.err;
    const Wav wav = readWav(out);
    ASSERT_EQ(wav.samples.size(), 2u * 4851);  // 110 ms
    for (uint32_t i = 0; i < 441; ++i) ASSERT_EQ(wav.samples[2 * i], 0) << i;
    for (uint32_t i = 441; i < 4851; ++i)
        ASSERT_EQ(wav.samples[2 * i], expectedSample(44100.0 / 440, (i - 441) % 100, 127, 0.5)) << i;

    // The hand-made bell patch has envelopes: the release rings on after the last note-off.
    const std::string bell = dir_ + "/bell.wav";
    ASSERT_EQ(sonolux("--render " + in + " " + bell + " --synth-settings " + SONOLUX_TEST_DATA +
                      "/synth/bell.synth").status, 0);
    const Wav rung = readWav(bell);
    EXPECT_GT(rung.samples.size(), 2u * 4851 + 2 * 44100);
    EXPECT_LE(rung.samples.size(), 2u * (4851 + 6 * 44100));
}

// More than sixteen overlapping notes with ringing releases: every new note steals the voice
// released earliest in the song. Renders are byte for byte the same, and they do not depend on
// which voice played which note, only on the song's times.
TEST_F(SynthCli, VoiceStealingFollowsSongTimeAndRendersAlike) {
    const std::string ringing = writeSettings("ringing.synth", "1", "0 0 1 1", "1 0 0 0 0 1 65535 300");
    // Sixteen held notes (40..55, struck in the given order onto voices 0..15), released one a
    // millisecond apart in an order of their own, then sixteen new notes, each stealing one, and so
    // on for a second round.
    auto song = [&](const std::string& name, bool reversedStrikes) {
        static constexpr uint32_t releaseOrder[16] = {5, 10, 1, 14, 7, 0, 12, 3, 9, 15, 2, 8, 13, 4, 11, 6};
        std::vector<std::array<uint32_t, 4>> notes;
        for (uint32_t v = 0; v < 16; ++v) {
            const uint32_t note = reversedStrikes ? 55 - v : 40 + v;
            uint32_t position = 0;
            while (releaseOrder[position] != note - 40) ++position;
            notes.push_back({note, 0, 100 + position, 50});
        }
        for (uint32_t round = 0; round < 2; ++round)
            for (uint32_t k = 0; k < 16; ++k) {
                const uint32_t note = 60 + 16 * round + (round ? releaseOrder[k] : k);
                notes.push_back({note, 200 + 200 * round + k, 300 + 200 * round + releaseOrder[15 - k], 50});
            }
        return writeSong(name, notes);
    };
    const std::string forward = song("forward.mid", false), reversed = song("reversed.mid", true);
    std::vector<std::string> renders;
    for (const std::string& in : {forward, forward, reversed}) {
        const std::string out = dir_ + "/render" + std::to_string(renders.size()) + ".wav";
        const CliRun run = sonolux("--render " + in + " " + out + " --synth-settings " + ringing);
        ASSERT_EQ(run.status, 0) << run.err;
        renders.push_back(slurp(out));
    }
    ASSERT_GT(renders[0].size(), 44u + 4 * 44100 * 3 / 4) << "the song and its ringing tail";
    EXPECT_TRUE(renders[1] == renders[0]) << "two renders of one song differ";
    EXPECT_TRUE(renders[2] == renders[0]) << "the stolen notes depend on which voice played them";
}

// A tremolo above half the sample rate switches itself off: the note renders exactly as without
// one. Just below half the sample rate it still acts.
TEST_F(SynthCli, ModulatorAboveHalfTheSampleRateIsOff) {
    const std::string in = writeSong("note.mid", {{45, 0, 200, 127}});
    struct Case {
        std::string am;
        bool acts;
    };
    std::string plain;
    for (const Case& c : {Case{"0 0 1 1", false}, Case{"4 30000 0 1", false}, Case{"4 22000 0 1", true}}) {
        const std::string settings = writeSettings("am.synth", "1", c.am);
        const std::string out = dir_ + "/am.wav";
        const CliRun run = sonolux("--render " + in + " " + out + " --synth-settings " + settings);
        ASSERT_EQ(run.status, 0) << c.am << ": " << run.err;
        const std::string wav = slurp(out);
        ASSERT_EQ(wav.size(), 44u + 4 * 8820) << c.am;
        if (plain.empty()) plain = wav;
        EXPECT_EQ(wav != plain, c.acts) << c.am;
    }
}

TEST_F(SynthCli, DemoSongRenders) {
    const std::string out = dir_ + "/demo.wav";
    const CliRun run = sonolux(std::string("--render ") + SONOLUX_BIN_DIR + "/demo.mid " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << "no progress bar when standard error is not a terminal: " << run.err;
    const Wav wav = readWav(out);
    EXPECT_GE(wav.samples.size(), 2u * 44100 * 20);
    int peak = 0;
    for (int16_t s : wav.samples) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 10000);
}

TEST_F(SynthCli, FailuresNameTheFileAndWriteNothing) {
    const std::string out = dir_ + "/out.wav";
    const std::string good = writeSong("good.mid", {{45, 0, 100, 100}});
    const std::string notMidi = dir_ + "/text.mid";
    std::ofstream(notMidi) << "not a MIDI file";
    const std::string badSettings = dir_ + "/bad.synth";
    std::ofstream(badSettings) << "Vela synthesizer Settings\n2\n";
    struct Case {
        std::string args, message;
        int status;
    };
    const Case cases[] = {
        {dir_ + "/missing.mid " + out, dir_ + "/missing.mid", 1},
        {notMidi + " " + out, notMidi, 1},
        {good + " " + out + " --synth-settings " + dir_ + "/none.synth", dir_ + "/none.synth", 1},
        {good + " " + out + " --synth-settings " + badSettings, "master volume 2 is outside 0..1", 1},
        {good + " " + dir_ + "/no/such/folder/out.wav", dir_ + "/no/such/folder/out.wav", 1},
        {good, "usage: sonolux --render", 2},
        {good + " " + out + " --synth-settings", "usage: sonolux --render", 2},
        {good + " " + out + " --loud", "usage: sonolux --render", 2},
    };
    for (const Case& c : cases) {
        const CliRun run = sonolux("--render " + c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
        EXPECT_FALSE(exists(out)) << c.args;
    }
    // A failed render leaves an existing target as it was.
    std::ofstream(out) << "previous";
    EXPECT_EQ(sonolux("--render " + notMidi + " " + out).status, 1);
    EXPECT_EQ(slurp(out), "previous");
    EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | grep -c wav) -eq 1").c_str()), 0) << "no temporary left";
}

TEST_F(SynthCli, MeasureSpeedReportsTimeAndVoices) {
    const CliRun run = sonolux("--measure-speed");
    ASSERT_EQ(run.status, 0) << run.err;
    double ms = -1;
    unsigned voices = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "measure_ms=%lf\nvoices=%u", &ms, &voices), 2) << run.out;
    EXPECT_GT(ms, 0);
    EXPECT_GE(voices, 1u);
    EXPECT_LE(voices, 16u);
    EXPECT_EQ(sonolux("--measure-speed now").status, 2);
}

}  // namespace

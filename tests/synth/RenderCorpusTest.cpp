// The rendering corpus: songs of different density played through different patches, each rendered
// to a WAV file exactly as `sonolux --render` does it and compared with the checksum of the bytes
// the synthesizer gave before its sample path was reworked for speed. Any change of one sample
// changes the checksum: FNV-1a maps a change of a single byte to a different value, whatever the
// bytes around it. A deliberate change of the sound must record new checksums here and say why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "midi/MidiFile.h"
#include "synth/OfflineRenderer.h"
#include "synth/SynthSettingsFile.h"

namespace synth {
namespace {

struct CorpusEntry {
    const char* name;
    const char* song;   // relative to the test data folder, or "demo" for the shipped demo song
    const char* patch;  // settings file relative to the test data folder; null: the default sound
    uint64_t checksum;  // FNV-1a (64 bit) of the whole WAV file
    uint64_t bytes;
};

// demo: 3 tracks, up to 7 notes at a time; medium: 8 tracks of quarter-second notes; dense: 16
// such tracks, every voice busy and notes stolen. Bell: four modules with sub-oscillators, FM,
// AM and envelopes; motion: key scaling, every modulator wave shape, phases, a module without an
// envelope. The dense songs come from bench/synth/compose_midi.py (dense OUT 3 8|16); the two songs
// of 120 s are the medium and dense songs the speed benchmark renders (dense OUT 120 8|16).
const CorpusEntry corpus[] = {
    {"demo, default sound", "demo", nullptr, 0x650accc4c37f453bull, 3969044},
    {"medium, bell", "synth/corpus/medium-8x3s.mid", "synth/bell.synth", 0xafc3832019c84a28ull, 1587644},
    {"medium, motion", "synth/corpus/medium-8x3s.mid", "synth/corpus/motion.synth", 0x6003eb3cbe002a47ull, 905992},
    {"dense, default sound", "synth/corpus/dense-16x3s.mid", nullptr, 0x2279f0b512ec72faull, 529244},
    {"dense, bell", "synth/corpus/dense-16x3s.mid", "synth/bell.synth", 0xeb381985c0abf5ceull, 1587644},
    {"dense, motion", "synth/corpus/dense-16x3s.mid", "synth/corpus/motion.synth", 0xa7d8198d52abf668ull, 905992},
    {"bench medium, default sound", "synth/corpus/medium-8x120s.mid", nullptr, 0x02cd1203db1e5c92ull, 21168044},
    {"bench dense, default sound", "synth/corpus/dense-16x120s.mid", nullptr, 0x0cc8c07858abec0eull, 21168044},
};

void PrintTo(const CorpusEntry& entry, std::ostream* out) { *out << entry.name; }

uint64_t fnv1a(const std::vector<char>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (char c : bytes) {
        h ^= uint8_t(c);
        h *= 1099511628211ull;
    }
    return h;
}

class RenderCorpus : public ::testing::TestWithParam<CorpusEntry> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/render-corpus-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_P(RenderCorpus, GivesTheRecordedBytes) {
    const CorpusEntry& entry = GetParam();
    const std::string data = SONOLUX_TEST_DATA;
    const std::string songPath =
        std::string(entry.song) == "demo" ? std::string(SONOLUX_SOURCE_DATA) + "/demo.mid" : data + "/" + entry.song;
    midi::MidiData song;
    ASSERT_EQ(midi::readMidiFile(song, songPath), midi::midiFileOk) << songPath;

    // What --render does: the synthesizer's first initialisation, then the patch.
    MidiSynth synth;
    synth.initializeSynthesizer();
    if (entry.patch) {
        SynthPatch patch;
        std::string error;
        ASSERT_TRUE(loadSynthSettings(data + "/" + entry.patch, patch, error)) << error;
        synth.applyPatch(patch);
    }
    const std::string out = dir_ + "/out.wav";
    std::string error;
    ASSERT_TRUE(renderSongToWav(song, synth, out, error)) << error;

    std::ifstream in(out, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    char actual[64];
    std::snprintf(actual, sizeof actual, "0x%016" PRIx64 "ull, %zu", fnv1a(bytes), bytes.size());
    EXPECT_EQ(bytes.size(), entry.bytes) << entry.name << ": " << actual;
    EXPECT_EQ(fnv1a(bytes), entry.checksum) << entry.name << ": " << actual;
}

INSTANTIATE_TEST_SUITE_P(Songs, RenderCorpus, ::testing::ValuesIn(corpus),
                         [](const ::testing::TestParamInfo<CorpusEntry>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
}  // namespace synth

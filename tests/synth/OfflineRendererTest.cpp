// The offline renderer plays a song into a WAV file from song time alone: which released voice a
// note steals follows the song, whatever the clock says and however fast the render runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/Clock.h"
#include "midi/MidiData.h"
#include "synth/OfflineRenderer.h"

namespace synth {
namespace {

// Clocks that would each steal differently if releases were stamped with them (microseconds).
int clockReads = 0;
uint64_t backwardsMicroseconds = 0;
uint64_t stoppedClock() {
    ++clockReads;
    return 5000000;
}
uint64_t backwardsClock() {  // a millisecond earlier at every read
    ++clockReads;
    return backwardsMicroseconds -= 1000;
}
uint64_t realClock() {
    ++clockReads;
    return tix::processMicroseconds();
}

// The order in which the voices (= notes 40 + v, struck in voice order) are released: neither the
// voices' order nor its reverse.
constexpr unsigned releaseOrder[16] = {5, 10, 1, 14, 7, 0, 12, 3, 9, 15, 2, 8, 13, 4, 11, 6};

// Sixteen held notes on every voice, released one a millisecond from 100 ms in releaseOrder, then
// sixteen new notes from 200 ms, each of which must steal the voice released earliest.
midi::MidiData stealingSong() {
    midi::MidiData song;
    auto add = [&](uint32_t ms, uint8_t status, uint32_t note, uint8_t velocity) {
        midi::MidiEvent event;
        event.message = midi::packMessage(status, uint8_t(note), velocity);
        event.time = ms;
        song.addEvent(event);
    };
    for (uint32_t v = 0; v < 16; ++v) add(0, 0x90, 40 + v, 40);
    for (uint32_t k = 0; k < 16; ++k) add(100 + k, 0x80, 40 + releaseOrder[k], 0);
    for (uint32_t k = 0; k < 16; ++k) add(200 + k, 0x90, 60 + k, 40);
    for (uint32_t k = 0; k < 16; ++k) add(400, 0x80, 60 + k, 0);
    return song;
}

class OfflineRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/offline-render-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // A fresh synthesizer whose notes ring on for a while after their release.
    static std::unique_ptr<MidiSynth> ringingSynth(MidiSynth::ClockFunction clock) {
        auto synth = std::make_unique<MidiSynth>();
        synth->initializeSynthesizer();
        synth->setClock(clock);
        synth->setEnvelope(0, EnvelopeSettings{true, 0, 0, 0, 0, 1.0, 65535, 200});
        return synth;
    }

    std::string renderToBytes(const midi::MidiData& song, MidiSynth& synth) {
        const std::string path = dir_ + "/song" + std::to_string(serial_++) + ".wav";
        std::string error;
        EXPECT_TRUE(renderSongToWav(song, synth, path, error)) << error;
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string dir_;
    int serial_ = 0;
};

TEST_F(OfflineRenderer, StolenVoicesFollowSongTimeWhateverTheClock) {
    const midi::MidiData song = stealingSong();
    std::string first;
    backwardsMicroseconds = 1000000000;
    for (MidiSynth::ClockFunction clock : {&stoppedClock, &backwardsClock, &realClock}) {
        auto synth = ringingSynth(clock);
        clockReads = 0;
        const std::string bytes = renderToBytes(song, *synth);
        EXPECT_EQ(clockReads, 0) << "the render read the clock";
        // New note 60 + k sits on the voice released k-th.
        for (unsigned k = 0; k < 16; ++k)
            EXPECT_EQ(synth->voice(releaseOrder[k]).frequency(), synth->noteFrequency(60 + k)) << "note " << 60 + k;
        ASSERT_GT(bytes.size(), 44u + 4 * 17640) << "at least the 400 ms of the song";
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << "renders differ";
    }
}

}  // namespace
}  // namespace synth

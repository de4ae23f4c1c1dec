// The end of a song for players without a window: how long a port can still sound, and the player
// thread's tail condition that uses it.
#include "ports/SongTail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "player/MidiPlayerThread.h"
#include "player/PlayerEvents.h"
#include "ports/OutputDevice.h"
#include "synth/MidiSynthesizer.h"
#include "support/LoopbackPorts.h"
#include "support/PortReset.h"
#include "support/SteppedClock.h"

namespace {

using testsupport::SteppedClock;

TEST(SongTail, OnlyTheSynthesizerWithSoundingVoicesIsWaitedForAndAtMostSixSeconds) {
    struct Case {
        bool synthesizer;
        uint32_t voices;
        uint32_t elapsedMs;
        bool maySound;
    };
    const Case cases[] = {
        {false, 0, 0, false},          // a MIDI port: its note-offs have left
        {false, 0xFFFF, 0, false},     // whatever the synthesizer does
        {true, 0, 0, false},           // every voice silent
        {true, 1, 0, true},            // a voice still dies away
        {true, 0x8000, 5999, true},
        {true, 1, ports::maxSynthesizerTailMs, false},  // held notes do not keep it forever
        {true, 1, 60000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.synthesizer << " " << c.voices << " " << c.elapsedMs);
        EXPECT_EQ(ports::maySoundAfterSong(c.synthesizer, c.voices, c.elapsedMs), c.maySound);
    }
}

class EndRecorder : public player::EventPath, public player::PlayerEvents {
public:
    explicit EndRecorder(SteppedClock& clock) : clock_(clock) {}
    void routeEvent(const midi::MidiEvent& event, int64_t, size_t port) override { ports::sendEvent(port, event, false); }
    void songEnded(uint64_t) override { endedAt = clock_.now(); }
    void captionChanged(player::CaptionChange) override {}
    void noteReported(uint32_t, size_t, player::NoteSide) override {}
    void showPosition(const std::string&, uint32_t) override {}
    std::atomic<uint64_t> endedAt{0};

private:
    SteppedClock& clock_;
};

class SongTailPlayerTest : public testsupport::LoopbackPortsTest {
protected:
    void SetUp() override {
        buildLoopbackPorts({"Out"}, "songtail");
        ASSERT_TRUE(ports::openOutputDevice(0));
        // 120 bpm in 4/4: the windows' tail is twelve steps of 500 ms.
        song.tempo = 120;
        midi::MidiEvent on, off;
        on.time = 0, on.message = 0x643C90;
        off.time = 1000, off.message = 0x003C80;
        song.addEvent(on);
        song.addEvent(off);
    }
    // Plays the song with the stepped clock; returns the milliseconds from the start to the end of
    // the song (the songEnded report).
    uint64_t play(const player::MidiPlayerThread::TailCondition& condition, unsigned checkMs = 10) {
        SteppedClock clock;
        const uint64_t start = clock.now();
        EndRecorder path(clock);
        tix::Ref<player::MidiPlayerThread> thread(new player::MidiPlayerThread(path, player::makeSongSnapshot(song), 0, false, &path, &clock));
        if (condition) thread->setTailCondition(condition, checkMs);
        thread->StartThread();
        thread->WaitForThread();
        return (path.endedAt.load() - start) / 1000;
    }
    midi::MidiData song;
};

TEST_F(SongTailPlayerTest, WithoutAConditionTheTailIsTwelveSteps) {
    EXPECT_EQ(play(nullptr), 1000u + 12 * 500);
}

TEST_F(SongTailPlayerTest, TheConditionIsAskedWithTheElapsedTimeUntilItAnswersFalse) {
    std::vector<uint32_t> asked;
    const uint64_t end = play(
        [&](uint32_t elapsedMs) {
            asked.push_back(elapsedMs);
            return elapsedMs < 30;
        },
        10);
    EXPECT_EQ(asked, (std::vector<uint32_t>{0, 10, 20, 30}));
    EXPECT_EQ(end, 1030u);
}

TEST_F(SongTailPlayerTest, AMidiPortEndsTheSongWithItsLastEvent) {
    ASSERT_FALSE(ports::isSynthesizerPort(0));
    EXPECT_EQ(play([](uint32_t elapsedMs) { return ports::outputDeviceMaySound(0, elapsedMs); }), 1000u);
    // The end of the song still resets the port after its note-off.
    const auto sent = backend->sent("Out");
    ASSERT_GE(sent.size(), 2 + testsupport::portResetLength());
    EXPECT_EQ(sent[sent.size() - testsupport::portResetLength() - 1].bytes, (std::vector<uint8_t>{0x80, 60, 0}));
    EXPECT_EQ(sent[sent.size() - testsupport::portResetLength()].bytes, testsupport::portResetBytes().front());
}

class SongTailPorts : public testsupport::LoopbackPortsTest {
protected:
    void SetUp() override { buildLoopbackPorts({"Out"}, "songtail-synth"); }
};

TEST_F(SongTailPorts, TheSynthesizerEntrySoundsWhileAVoiceDoes) {
    const size_t synthesizer = ports::outputDeviceCount() - 1;
    ASSERT_TRUE(ports::isSynthesizerPort(synthesizer));
    synth::MidiSynth& synth = synth::midiSynthesizer();
    synth.initializeSynthesizer();
    synth.allSoundOff();
    EXPECT_FALSE(ports::outputDeviceMaySound(synthesizer, 0));
    synth.sendToSynthesizer(0x7F3990);
    EXPECT_TRUE(ports::outputDeviceMaySound(synthesizer, 0));
    EXPECT_FALSE(ports::outputDeviceMaySound(synthesizer, ports::maxSynthesizerTailMs));
    EXPECT_FALSE(ports::outputDeviceMaySound(0, 0)) << "the MIDI port";
    EXPECT_FALSE(ports::outputDeviceMaySound(synthesizer + 1, 0)) << "no such port";
    synth.allSoundOff();
    EXPECT_FALSE(ports::outputDeviceMaySound(synthesizer, 0));
}

}  // namespace

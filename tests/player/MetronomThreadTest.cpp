// The metronome thread on a loopback port with time that moves only when the thread waits: the
// clicks' times, channels and velocities for several signatures, bank and program before clicks
// on channel 16, sound choices that change while it runs and their reports, and the values that
// must never start it.
#include "player/MetronomThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/LoopbackMidiBackend.h"
#include "ports/OutputDevice.h"
#include "support/LoopbackPorts.h"

using player::MetronomSound;
using player::MetronomSounds;
using player::MetronomThread;
using Bytes = std::vector<uint8_t>;

namespace {

struct Logged {
    uint64_t ms;  // since the thread's start
    Bytes bytes;
};

// Time that moves only when the metronome waits. Every wait first logs what the port received
// since the last one at the present time. When the time reaches the limit the wait holds until
// the thread is stopped.
class MetronomClock : public player::PlayerClock {
public:
    MetronomClock(platform::LoopbackMidiBackend& backend, std::string port, uint64_t limitMs)
        : backend_(backend), port_(std::move(port)), limitUs_(limitMs * 1000) {}

    uint64_t nowMicroseconds() override { return start_ + elapsed_; }
    bool wait(tix::Thread& thread, unsigned ms) override {
        ++waits;
        collect();
        if (thread.waitForWakeup(0)) return true;
        if (elapsed_ >= limitUs_) {
            reached.store(true);
            thread.waitForWakeup(tix::Thread::kInfinite);
            return true;
        }
        elapsed_ += uint64_t(ms) * 1000;
        if (at) at(elapsed_ / 1000);
        return false;
    }
    // Logs what arrived since the last call (also after the run, for the last note-off).
    void collect() {
        const auto sent = backend_.sent(port_);
        for (size_t k = seen_; k < sent.size(); ++k) log.push_back(Logged{elapsed_ / 1000, sent[k].bytes});
        seen_ = sent.size();
    }

    std::vector<Logged> log;
    std::atomic<bool> reached{false};
    unsigned waits = 0;
    // Called on the metronome thread whenever time has moved (ms since the start).
    std::function<void(uint64_t)> at;

private:
    platform::LoopbackMidiBackend& backend_;
    std::string port_;
    uint64_t limitUs_;
    uint64_t start_ = 5000000;  // any start
    uint64_t elapsed_ = 0;
    size_t seen_ = 0;
};

MetronomSound gmSound(const char* name, uint8_t note) { return MetronomSound{name, 0, 255, 255, 255, note}; }
MetronomSound kitSound(const char* name, uint8_t program, uint8_t msb, uint8_t lsb, uint8_t note) {
    return MetronomSound{name, 0, program, msb, lsb, note};
}

class MetronomThreadTest : public testsupport::LoopbackPortsTest {
protected:
    void SetUp() override { openLoopbackPort("Clicks", "metronom"); }

    std::shared_ptr<MetronomSounds> sounds(std::vector<MetronomSound> list, int first, int other) {
        auto s = std::make_shared<MetronomSounds>(std::move(list));
        s->choose(true, first);
        s->choose(false, other);
        return s;
    }
    struct Report {
        bool firstBeat;
        int index;
    };
    // Runs the metronome until limitMs of its time have passed; returns what the port received.
    std::vector<Logged> run(std::shared_ptr<const MetronomSounds> s, uint32_t tempo, uint32_t beats, uint32_t denominator,
                            uint64_t limitMs, std::string firstName = "", std::string otherName = "",
                            std::function<void(uint64_t)> at = {}) {
        MetronomClock clock(*backend, "Clicks", limitMs);
        clock.at = std::move(at);
        tix::Ref<MetronomThread> t(new MetronomThread(
            std::move(s), 0, tempo, beats, denominator, std::move(firstName), std::move(otherName),
            [this](bool firstBeat, int index) { reports.push_back(Report{firstBeat, index}); }, &clock));
        t->StartThread();
        for (int i = 0; i < 2000 && !clock.reached.load() && t->isRunning.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        t->StopThread();
        t->WaitForThread();
        clock.collect();
        channel = t->metronomChannel();
        waits = clock.waits;
        // Every run leaves nothing sounding.
        for (uint8_t c = 0; c < 16; ++c)
            for (uint8_t n = 0; n < 128; ++n) EXPECT_EQ(ports::activeNoteCount(0, c, n), 0) << int(c) << "/" << int(n);
        return clock.log;
    }

    std::vector<Report> reports;  // written on the metronome thread, read after it ended
    uint8_t channel = 0;
    unsigned waits = 0;
};

TEST(MetronomBeat, IntervalIsTheIntegerQuotientAndZeroNeverDivides) {
    struct Case {
        uint32_t tempo, denominator, expected;
    };
    for (const Case& c : {Case{120, 4, 500}, Case{120, 8, 250}, Case{90, 4, 666}, Case{60, 2, 2000}, Case{7, 4, 8571},
                          Case{0, 4, 0}, Case{120, 0, 0}, Case{0, 0, 0}, Case{300000, 1, 0}})
        EXPECT_EQ(MetronomThread::beatInterval(c.tempo, c.denominator), c.expected) << c.tempo << "/" << c.denominator;
}

TEST_F(MetronomThreadTest, ClicksComeOnTimeOnChannelTenLoudOnEveryFirstBeat) {
    struct Case {
        uint32_t tempo, beats, denominator;
        uint64_t interval;
    };
    for (const Case& c : {Case{120, 4, 4, 500}, Case{120, 6, 8, 250}, Case{90, 3, 4, 666}, Case{200, 5, 16, 75}}) {
        SCOPED_TRACE(std::to_string(c.tempo) + " " + std::to_string(c.beats) + "/" + std::to_string(c.denominator));
        backend->clearSent();
        const size_t clicks = 3 * c.beats + 1;
        // Sound 1 (note 76) on first beats, sound 0 (note 37) on the others.
        const auto log = run(sounds({gmSound("Side Stick", 37), gmSound("Hi Wood Block", 76)}, 1, 0), c.tempo, c.beats,
                             c.denominator, (clicks - 1) * c.interval + 10);
        ASSERT_GE(log.size(), 2 * clicks);
        for (size_t k = 0; k < clicks; ++k) {
            const bool first = k % c.beats == 0;
            const uint8_t note = first ? 76 : 37;
            const Logged& on = log[2 * k];
            const Logged& off = log[2 * k + 1];
            EXPECT_EQ(on.bytes, (Bytes{0x99, note, uint8_t(first ? 127 : 64)})) << "click " << k;
            EXPECT_EQ(on.ms, k * c.interval) << "click " << k;
            EXPECT_EQ(off.bytes, (Bytes{0x89, note, 50})) << "click " << k;
            EXPECT_EQ(off.ms, k * c.interval + 50) << "click " << k;
        }
        EXPECT_EQ(channel, 9);
    }
    // A General MIDI table sends neither bank nor program.
    for (const Logged& l : run(sounds({gmSound("Side Stick", 37)}, 0, 0), 120, 4, 4, 2000))
        EXPECT_TRUE((l.bytes[0] & 0xF0) == 0x90 || (l.bytes[0] & 0xF0) == 0x80) << int(l.bytes[0]);
}

TEST_F(MetronomThreadTest, ASoundWithAProgramSendsBankAndProgramFirstAndClicksOnChannelSixteen) {
    const auto log = run(sounds({kitSound("Kit Clave", 25, 1, 2, 75), kitSound("Kit Cowbell", 25, 1, 2, 56)}, 0, 1), 120, 4,
                         4, 1010);
    ASSERT_GE(log.size(), 9u);
    EXPECT_EQ(log[0].bytes, (Bytes{0xBF, 0, 1}));
    EXPECT_EQ(log[1].bytes, (Bytes{0xBF, 32, 2}));
    EXPECT_EQ(log[2].bytes, (Bytes{0xCF, 25}));
    EXPECT_EQ(log[3].bytes, (Bytes{0x9F, 75, 127}));
    EXPECT_EQ(log[4].bytes, (Bytes{0x8F, 75, 50}));
    // The same bank and program are not sent again.
    EXPECT_EQ(log[5].bytes, (Bytes{0x9F, 56, 64}));
    EXPECT_EQ(log[6].bytes, (Bytes{0x8F, 56, 50}));
    EXPECT_EQ(log[7].bytes, (Bytes{0x9F, 56, 64}));
    EXPECT_EQ(channel, 15);
}

TEST_F(MetronomThreadTest, AKitSoundAfterAProgramStaysOnChannelSixteenAndTheProgramReturnsWithItsSound) {
    // First beats: a program sound; other beats: a General MIDI entry. Each beat remembers its own
    // sound's program, so the next first beat sends the program again.
    const auto log = run(sounds({kitSound("Kit Clave", 25, 128, 128, 75), gmSound("Side Stick", 37)}, 0, 1), 120, 2, 4,
                         1010);
    const std::vector<Bytes> expected{{0xCF, 25}, {0x9F, 75, 127}, {0x8F, 75, 50}, {0x9F, 37, 64}, {0x8F, 37, 50},
                                      {0xCF, 25}, {0x9F, 75, 127}, {0x8F, 75, 50}};
    ASSERT_GE(log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log[i].bytes, expected[i]) << "message " << i;
}

TEST_F(MetronomThreadTest, AChoiceMadeWhileRunningIsHeardAtTheNextBeatOfItsKindAndReported) {
    auto s = sounds({gmSound("Side Stick", 37), gmSound("Claves", 75), gmSound("Cowbell", 56)}, 1, 0);
    std::shared_ptr<MetronomSounds> shared = s;
    // After beat 3's click (1000 ms + 50) the other beats' choice moves to the cowbell; after beat
    // 4's, the first beat's choice goes to "none" (a table left empty).
    const auto log = run(s, 120, 4, 4, 2510, "Claves", "Side Stick", [shared](uint64_t ms) {
        if (ms == 1050) shared->choose(false, 2);
        if (ms == 1550) shared->choose(true, MetronomSounds::none);
    });
    std::vector<uint8_t> notes;
    for (const Logged& l : log)
        if ((l.bytes[0] & 0xF0) == 0x90) notes.push_back(l.bytes[1]);
    // Beat 5 (a first beat) passes in silence; beat 6 is the cowbell again.
    EXPECT_EQ(notes, (std::vector<uint8_t>{75, 37, 37, 56, 56}));
    // Only the change is reported: the names given at the start were the sounds chosen.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].firstBeat);
    EXPECT_EQ(reports[0].index, 2);
}

TEST_F(MetronomThreadTest, NamesThatDifferFromTheStoredOnesAreReportedOnTheirFirstBeat) {
    run(sounds({gmSound("Side Stick", 37), gmSound("Claves", 75)}, 1, 0), 120, 4, 4, 1010, "", "Side Stick");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].firstBeat);
    EXPECT_EQ(reports[0].index, 1);
}

TEST_F(MetronomThreadTest, ZeroTempoNumeratorOrDenominatorEndsAtOnceWithoutASound) {
    struct Case {
        uint32_t tempo, beats, denominator;
    };
    for (const Case& c : {Case{0, 4, 4}, Case{120, 0, 4}, Case{120, 4, 0}, Case{300000, 4, 4}}) {
        SCOPED_TRACE(std::to_string(c.tempo) + " " + std::to_string(c.beats) + "/" + std::to_string(c.denominator));
        EXPECT_TRUE(run(sounds({gmSound("Side Stick", 37)}, 0, 0), c.tempo, c.beats, c.denominator, 1000).empty());
        EXPECT_EQ(waits, 0u);
    }
}

TEST(MetronomSoundsTest, ChoicesOutsideTheListCountAsNone) {
    MetronomSounds s({gmSound("A", 1), gmSound("B", 2)});
    EXPECT_EQ(s.chosen(true), MetronomSounds::none);
    s.choose(true, 1);
    s.choose(false, 0);
    EXPECT_EQ(s.chosen(true), 1);
    EXPECT_EQ(s.chosen(false), 0);
    s.choose(true, 2);
    s.choose(false, -5);
    EXPECT_EQ(s.chosen(true), MetronomSounds::none);
    EXPECT_EQ(s.chosen(false), MetronomSounds::none);
}

}  // namespace

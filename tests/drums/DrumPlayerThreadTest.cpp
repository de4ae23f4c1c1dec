#include "drums/DrumPlayerThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <thread>

#include "drums/DrumTestSupport.h"
#include "foundation/Clock.h"
#include "ports/OutputDevice.h"
#include "support/LoopbackPorts.h"
#include "support/SteppedClock.h"

using drums::DrumPattern;
using drums::DrumPlayerThread;
using testsupport::SteppedClock;

namespace {

class PositionLog : public player::PlayerEvents {
public:
    void songEnded(uint64_t) override {}
    void captionChanged(player::CaptionChange) override {}
    void noteReported(uint32_t, size_t, player::NoteSide) override {}
    void showPosition(const std::string& text, uint32_t) override {
        std::lock_guard<std::mutex> g(mutex);
        texts.push_back(text);
    }
    std::mutex mutex;
    std::vector<std::string> texts;
};

class DrumPlayerTest : public testsupport::LoopbackPortsTest {
protected:
    void SetUp() override { openLoopbackPort("Drums", "drumplayer"); }
    // Plays passes passes on the stepped clock and returns the messages the port received.
    std::vector<std::vector<uint8_t>> play(DrumPattern& p, uint32_t passes, int32_t mode = 0, int32_t selected = 0) {
        tix::Ref<DrumPlayerThread> t(new DrumPlayerThread(p.feed(), p.patternLength(), 0, &log, &clock));
        t->setPasses(passes);
        t->setPlayMode(mode);
        t->setSelectedTrack(selected);
        t->StartThread();
        t->WaitForThread();
        EXPECT_TRUE(t->finished());
        return sentBytes("Drums");
    }
    static size_t count(const std::vector<std::vector<uint8_t>>& sent, uint8_t status) {
        size_t n = 0;
        for (const auto& b : sent) n += !b.empty() && b[0] == status;
        return n;
    }
    SteppedClock clock{SteppedClock::Moments::exact};
    PositionLog log;
};

TEST_F(DrumPlayerTest, EveryPassStartsOnePatternLengthAfterThePrevious) {
    DrumPattern p;
    drumtest::buildGroove(p);
    ports::setDrumChannelMode(0, false);
    const auto sent = play(p, 3);
    // 14 hits a bar, 2 bars, 3 passes; every hit on the row's own channel.
    EXPECT_EQ(count(sent, 0x9F), 3u * 28);
    EXPECT_EQ(count(sent, 0x8F), 3u * 28);
    // The moments waited for are pass * 4000 ms + event time, exactly: nothing adds up.
    std::vector<uint64_t> expected;
    for (uint64_t pass = 0; pass < 3; ++pass)
        for (const midi::MidiEvent& e : p.events().events())
            if (pass * 4000000 + uint64_t(e.time) * 1000 > 0) expected.push_back(pass * 4000000 + uint64_t(e.time) * 1000);
    expected.push_back(12000000);  // the last pass lasts its whole length
    std::vector<uint64_t> waited;
    for (uint64_t m : clock.moments())
        if (m > 0) waited.push_back(m);
    // Several events share a time: the player asks once per event, only for those still ahead.
    std::vector<uint64_t> distinctExpected, distinctWaited;
    std::unique_copy(expected.begin(), expected.end(), std::back_inserter(distinctExpected));
    std::unique_copy(waited.begin(), waited.end(), std::back_inserter(distinctWaited));
    EXPECT_EQ(distinctWaited, distinctExpected);
}

TEST_F(DrumPlayerTest, PlayModesFollowTheSelectedTrack) {
    DrumPattern p;
    drumtest::buildGroove(p);
    ports::setDrumChannelMode(0, true);
    struct Case {
        int32_t mode, selected;
        size_t notes;
    } cases[] = {
        {0, 0, 28},     // everything
        {1, 0, 28},     // all but none: everything
        {1, 3, 12},     // hi-hat muted: bass drum 8 + snare 4
        {2, 0, 0},      // solo of nothing: only the set-ups
        {2, 2, 4},      // snare alone
        {7, 2, 0},      // unknown mode: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.selected);
        backend->clearSent();
        const auto sent = play(p, 1, c.mode, c.selected);
        EXPECT_EQ(count(sent, 0x99), c.notes);
        // Track 0's set-up (pan, balance, volume) is heard in every mode but the unknown one.
        EXPECT_EQ(count(sent, 0xB9) >= 3, c.mode <= 2);
    }
}

TEST_F(DrumPlayerTest, PansGoBeforeHitsOnlyWhenTheyChange) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 4;
    p.addRow("Bass Drum 1");
    p.addRow("Acoustic Snare");
    p.toggleHit(0, 0, false);
    p.toggleHit(1, 1, false);
    p.setRowPans({20, -10});
    ports::setDrumChannelMode(0, true);
    ports::setStereoPosition(0, 9, 20);
    backend->clearSent();
    const auto sent = play(p, 1);
    // Walk what was sent after the set-ups: the first hit (pan 20 = stored) needs no pan, the
    // second (pan -10) gets controller 10 and 8 with 54 just before it; all on channel 10.
    std::vector<std::vector<uint8_t>> afterSetup;
    bool seenNote = false;
    for (const auto& b : sent) {
        if (b[0] == 0x99) seenNote = true;
        if (seenNote) afterSetup.push_back(b);
    }
    ASSERT_GE(afterSetup.size(), 5u);
    EXPECT_EQ(afterSetup[0], (std::vector<uint8_t>{0x99, 36, 127}));
    EXPECT_EQ(afterSetup[1][0], 0x89);
    EXPECT_EQ(afterSetup[2], (std::vector<uint8_t>{0xB9, 10, 54}));
    EXPECT_EQ(afterSetup[3], (std::vector<uint8_t>{0xB9, 8, 54}));
    EXPECT_EQ(afterSetup[4], (std::vector<uint8_t>{0x99, 38, 127}));
}

TEST_F(DrumPlayerTest, PositionTextCountsHoursAndBarsOverThePasses) {
    EXPECT_EQ(drums::formatDrumPosition(3723000, 2000), "01:02:03 861");
    EXPECT_EQ(drums::formatDrumPosition(0, 2000), "00:00:00 000");
    EXPECT_EQ(drums::formatDrumPosition(100 * 3600000ull, 2000), "100:00:00 000");
    DrumPattern p;
    drumtest::buildGroove(p);
    play(p, 2);
    std::lock_guard<std::mutex> g(log.mutex);
    ASSERT_FALSE(log.texts.empty());
    EXPECT_EQ(log.texts.front(), "00:00:00 000");
    // The second pass starts in bar 2 (0-based): the bar number keeps rising.
    EXPECT_EQ(log.texts.back().substr(9), "003");
}

TEST_F(DrumPlayerTest, AnEmptyPatternPlaysSilentlyAndStopsAtOnce) {
    DrumPattern p;
    p.setBars(2);
    tix::Ref<DrumPlayerThread> t(new DrumPlayerThread(p.feed(), p.patternLength(), 0, &log));  // real clock
    t->StartThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t before = tix::processMilliseconds();
    t->StopThread();
    t->WaitForThread();
    EXPECT_LT(tix::processMilliseconds() - before, 1000u) << "the wait is cut short";
    EXPECT_EQ(t->passesStarted(), 1u);
    EXPECT_TRUE(backend->sent("Drums").empty());
    std::lock_guard<std::mutex> g(log.mutex);
    EXPECT_TRUE(log.texts.empty()) << "no position while nothing plays";
}

TEST_F(DrumPlayerTest, EditsReachTheSoundAtTheNextPass) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 4;
    p.addRow("Bass Drum 1");
    p.toggleHit(0, 0, false);
    // A player that starts, then the pattern changes: the change is in the snapshot of the next pass.
    auto before = p.feed()->current();
    p.toggleHit(0, 2, false);
    auto after = p.feed()->current();
    EXPECT_NE(before.get(), after.get());
    EXPECT_EQ(drumtest::hits(*before->events).size(), 1u);
    EXPECT_EQ(drumtest::hits(*after->events).size(), 2u);
    const auto sent = play(p, 1);
    EXPECT_EQ(count(sent, 0x99), 2u);
}

// Editing on this thread while the player plays on its own, on the real clock: run under
// ThreadSanitizer to show that the two never touch the same memory unguarded.
TEST_F(DrumPlayerTest, EditingWhilePlayingIsSafe) {
    DrumPattern p;
    drumtest::buildGroove(p);
    p.applyMeter(4, 4, 960);  // short passes: many pass starts while editing
    p.addRow("Open Hi-Hat");
    tix::Ref<DrumPlayerThread> t(new DrumPlayerThread(p.feed(), p.patternLength(), 0, &log));
    t->setPlayMode(drums::playAllButSelected);
    t->StartThread();
    const uint64_t end = tix::processMilliseconds() + 1500;
    int round = 0;
    while (tix::processMilliseconds() < end) {
        const int row = round % std::max(1, p.rowCount());
        p.toggleHit(row, round % 16, false);
        t->setSelectedTrack(row + 1);
        if (round % 7 == 3 && p.rowCount() > 1) p.moveRow(0, p.rowCount());
        if (round % 23 == 11 && p.rowCount() > 1) p.deleteRow(p.rowCount() - 1);
        if (p.rowCount() < 3) p.addRow(round % 2 ? "Crash Cymbal 1" : "Open Hi-Hat");
        if (round % 13 == 5) p.setRowPans(std::vector<int8_t>(size_t(p.rowCount()), int8_t(round % 60 - 30)));
        ++round;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    t->StopThread();
    t->WaitForThread();
    EXPECT_GT(t->passesStarted(), 3u);
    EXPECT_GT(round, 100);
    EXPECT_FALSE(backend->sent("Drums").empty());
}

}  // namespace

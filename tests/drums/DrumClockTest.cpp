// The drum player's MIDI clock on a loopback port and a stepped clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "drums/DrumPlayerThread.h"
#include "drums/DrumTestSupport.h"
#include "support/ClockOutOnLoopback.h"

using testsupport::ClockOutTest;
using testsupport::SteppedClock;

namespace {

// Every hit of the groove on a beat has a tick with its very due time, sent before it; a pass of
// two bars has 192 ticks; Start opens the run and Stop ends it.
TEST_F(ClockOutTest, TheDrumPlayersTicksShareTheirBeatsWithTheHits) {
    drums::DrumPattern pattern;
    drumtest::buildGroove(pattern);  // 2 bars of 4/4 at 120, a bass drum on every beat
    tix::Ref<drums::DrumPlayerThread> t(new drums::DrumPlayerThread(pattern.feed(), pattern.patternLength(), 0, nullptr, &clock));
    t->setPasses(3);
    t->setClockPorts({0});
    t->StartThread();
    t->WaitForThread();
    const std::vector<Got> all = sent();
    const std::vector<Got> ticks = only(all, 0xF8);
    ASSERT_EQ(ticks.size(), 3u * 192u);
    for (size_t i = 0; i < ticks.size(); ++i)
        ASSERT_EQ(ticks[i].due, std::llround(i * 500000.0 / 24)) << "tick " << i;
    EXPECT_EQ(indexOf(all, 0xFA), indexOf(all, 0xF8) - 1) << "Start comes right before the first tick";
    EXPECT_EQ(only(all, 0xFA)[0].due, 0);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().bytes, std::vector<uint8_t>{0xFC});
    size_t hitsOnBeats = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const Got& g = all[i];
        if ((g.bytes[0] & 0xF0) != 0x90 || g.bytes[2] == 0 || g.due % 500000 != 0) continue;
        ++hitsOnBeats;
        bool tickBefore = false;
        for (size_t j = 0; j < i; ++j) tickBefore = tickBefore || (all[j].bytes[0] == 0xF8 && all[j].due == g.due);
        EXPECT_TRUE(tickBefore) << "hit at " << g.due << " us has no tick of its own before it";
    }
    EXPECT_EQ(hitsOnBeats, 3u * (8u + 4u + 8u));  // per pass: 8 bass drums, 4 snares, 8 hi-hats on beats
}

// Without the check box's wish nothing but the notes leaves.
TEST_F(ClockOutTest, APlayerWithoutClockPortsSendsNoClock) {
    drums::DrumPattern pattern;
    drumtest::buildGroove(pattern);
    tix::Ref<drums::DrumPlayerThread> t(new drums::DrumPlayerThread(pattern.feed(), pattern.patternLength(), 0, nullptr, &clock));
    t->setPasses(1);
    t->StartThread();
    t->WaitForThread();
    for (const Got& g : sent()) EXPECT_LT(g.bytes[0], 0xF8);
}

}  // namespace

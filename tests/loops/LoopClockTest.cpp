// The loop player's MIDI clock on a loopback port and a stepped clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "loops/MidiLoopPlayerThread.h"
#include "player/MidiPlayerThread.h"
#include "support/ClockOutOnLoopback.h"

using testsupport::ClockOutTest;
using testsupport::SteppedClock;

namespace {

// A loop's clock starts after the count-in, or with it when asked; later passes keep the beat.
TEST_F(ClockOutTest, TheLoopClockStartsAfterTheCountInOrWithIt) {
    midi::MidiData list;
    list.tempo = 120;
    midi::MidiEvent on;
    on.time = 0;
    on.message = midi::packMessage(0x90, 36, 100);
    list.addEvent(on);
    midi::MidiEvent off = on;
    off.time = 1900;
    off.message = midi::packMessage(0x80, 36, 0);
    list.addEvent(off);  // one bar of 2 s
    for (bool withCountIn : {false, true}) {
        backend->clearSent();
        SteppedClock stepped{SteppedClock::Moments::exact};
        tix::Ref<loops::MidiLoopPlayerThread> t(new loops::MidiLoopPlayerThread(player::makeSongSnapshot(list), 0, 0, nullptr, &stepped));
        t->setPassLimit(2);
        t->setClockPorts({0}, withCountIn);
        t->StartThread();
        t->WaitForThread();
        const std::vector<Got> all = sent();
        const std::vector<Got> ticks = only(all, 0xF8);
        const int64_t countIn = 4 * 2000000;
        const int64_t firstTick = withCountIn ? 0 : countIn;
        ASSERT_EQ(ticks.size(), size_t((withCountIn ? 4 * 4 * 24 : 0) + 2 * 4 * 24)) << withCountIn;
        EXPECT_EQ(ticks.front().due, firstTick);
        for (size_t i = 0; i < ticks.size(); ++i) ASSERT_EQ(ticks[i].due, firstTick + std::llround(i * 500000.0 / 24)) << i;
        // The hits of both passes lie on ticks.
        for (const Got& g : only(all, 0x90)) EXPECT_EQ((g.due - firstTick) % 500000, 0);
        EXPECT_EQ(only(all, 0xFC).size(), 1u);
    }
}

}  // namespace

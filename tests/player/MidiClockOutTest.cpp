// The MIDI clock the players send beside their events: where the ticks lie (one tempo, a tempo map,
// a song that starts later in its file), what Start, Song Position Pointer, Continue and Stop look
// like, and that each player's ticks carry the same due times as the notes on their beats. Played
// on a stepped clock into loopback ports, which record every message with the moment it was due.
#include "player/MidiClockOut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "midi/TempoMap.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/EventPath.h"
#include "player/MidiPlayerThread.h"
#include "ports/OutputDevice.h"
#include "support/ClockOutOnLoopback.h"
#include "support/SteppedClock.h"

using player::ClockTimeline;
using player::MidiClockOut;
using testsupport::SteppedClock;

namespace {

// --- where the ticks lie ---

struct TickCase {
    const char* name;
    std::vector<std::pair<double, double>> changes;  // quarter, microseconds per quarter
    uint32_t shiftMs;                                // leading time removed
    double tempo;                                    // when there are no changes
    uint64_t tick;
    double microseconds;
};

TEST(ClockTimeline, TicksFollowTheTempoOrTheMap) {
    const std::vector<TickCase> cases = {
        {"120 bpm, first tick", {}, 0, 120, 0, 0},
        {"120 bpm, second tick", {}, 0, 120, 1, 500000.0 / 24},
        {"120 bpm, beat 2", {}, 0, 120, 24, 500000},
        {"90 bpm, beat 3", {}, 0, 90, 48, 2 * 60e6 / 90},
        {"map: before the change", {{0, 500000}, {4, 1000000}}, 0, 120, 95, 95 * 500000.0 / 24},
        {"map: at the change", {{0, 500000}, {4, 1000000}}, 0, 120, 96, 2000000},
        {"map: half a slow beat on", {{0, 500000}, {4, 1000000}}, 0, 120, 108, 2500000},
        {"map: no tempo at the start plays 120", {{2, 250000}}, 0, 60, 72, 1000000 + 250000},
        {"map: a change in mid-beat", {{0, 600000}, {1.5, 300000}}, 0, 120, 48, 900000 + 0.5 * 300000},
        {"map: song starts one second later", {{0, 500000}, {4, 1000000}}, 1000, 120, 48, 2000000 - 1000000},
        {"map: later start, in the slow part", {{0, 500000}, {4, 1000000}}, 1000, 120, 60, 2500000 - 1000000},
    };
    for (const TickCase& c : cases) {
        midi::TempoMap map;
        for (auto [quarter, perQuarter] : c.changes) map.addChange(quarter, perQuarter);
        map.shiftStart(c.shiftMs);
        const ClockTimeline timeline(map, c.tempo);
        EXPECT_NEAR(timeline.tickMicroseconds(c.tick), c.microseconds, 1e-6) << c.name;
    }
}

TEST(ClockTimeline, TheFirstTickFromAMomentIsTheFirstNotBeforeIt) {
    midi::TempoMap map;
    map.addChange(0, 500000);
    map.addChange(4, 1000000);
    const ClockTimeline steady(120), mapped(map, 120);
    const double tick = 500000.0 / 24;
    const struct {
        const ClockTimeline* timeline;
        double from;
        uint64_t first;
    } cases[] = {
        {&steady, 0, 0},           {&steady, tick, 1},         {&steady, tick + 1, 2},
        {&steady, 2000000, 96},    {&mapped, 2000000, 96},     {&mapped, 2000001, 97},
        {&mapped, 2500000, 108},   {&mapped, 1999999, 96},
    };
    for (const auto& c : cases) EXPECT_EQ(c.timeline->firstTickFrom(c.from), c.first) << c.from;
    EXPECT_FALSE(ClockTimeline(0).valid());
}

// --- the players on loopback ports ---

class RunOnThread : public tix::Thread {
public:
    explicit RunOnThread(std::function<void(tix::Thread&)> body) : body_(std::move(body)) {}
    void ExecuteThread() override { body_(*this); }

private:
    std::function<void(tix::Thread&)> body_;
};

class SendAll : public player::EventPath {
public:
    void routeEvent(const midi::MidiEvent& event, int64_t, size_t port) override { ports::sendEvent(port, event, false); }
    void routeEventAt(const midi::MidiEvent& event, int64_t, size_t port, platform::DueTime due) override {
        ports::sendEvent(port, event, false, due);
    }
};

using testsupport::ClockOutTest;



// The song player's ticks follow the song's tempo map, and Stop follows the last event.
TEST_F(ClockOutTest, TheSongPlayersTicksFollowTheTempoMap) {
    midi::MidiData song;
    song.tempo = 60;
    song.tempoMap.addChange(0, 500000);
    song.tempoMap.addChange(2, 1000000);  // quarter 2 is at 1 s, then a quarter lasts 1 s
    auto note = [](uint32_t time, uint8_t velocity) {
        midi::MidiEvent e;
        e.time = time;
        e.message = midi::packMessage(0x90, 60, velocity);
        return e;
    };
    song.addEvent(note(0, 100));
    song.addEvent(note(2000, 100));  // quarter 3
    song.addEvent(note(3000, 0));    // quarter 4
    SendAll path;
    tix::Ref<player::MidiPlayerThread> t(new player::MidiPlayerThread(path, player::makeSongSnapshot(song), 0, false, nullptr, &clock));
    t->setClockPorts({0});
    t->setTailCondition([](uint32_t) { return false; });
    t->StartThread();
    t->WaitForThread();
    const std::vector<Got> all = sent();
    const std::vector<Got> ticks = only(all, 0xF8);
    ASSERT_EQ(ticks.size(), 4u * 24u + 1u);  // up to and with the tick of the last event
    for (size_t i = 0; i < ticks.size(); ++i) {
        const double expected = i <= 48 ? i * 500000.0 / 24 : 1000000 + (i - 48) * 1000000.0 / 24;
        ASSERT_EQ(ticks[i].due, std::llround(expected)) << "tick " << i;
    }
    const size_t stop = indexOf(all, 0xFC);
    ASSERT_LT(stop, all.size());
    EXPECT_EQ(all[stop].due, 3000000);
    EXPECT_EQ(only(all, 0xFA).size(), 1u);
}


// Starting from a position: Song Position Pointer (the next sixteenth note) and Continue go out
// with the first tick, and Stop at stop.
TEST_F(ClockOutTest, AStartFromAPositionSendsSongPositionAndContinue) {
    MidiClockOut out(clock, {0});
    out.setTimeline(ClockTimeline(120));
    const uint64_t zero = SteppedClock::origin;
    tix::Ref<RunOnThread> t(new RunOnThread([&](tix::Thread& self) {
        out.start(zero, 1010000);  // just past beat 3: the next sixteenth is the 10th (6 ticks each)
        out.waitUntil(self, zero + 1300000);
        out.stop();
    }));
    t->StartThread();
    t->WaitForThread();
    const std::vector<Got> all = sent();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].bytes, (std::vector<uint8_t>{0xF2, 9, 0}));
    EXPECT_EQ(all[1].bytes, std::vector<uint8_t>{0xFB});
    EXPECT_EQ(all[2].bytes, std::vector<uint8_t>{0xF8});
    EXPECT_EQ(all[2].due, std::llround(54 * 500000.0 / 24));
    EXPECT_EQ(only(all, 0xFA).size(), 0u);
    EXPECT_EQ(all.back().bytes, std::vector<uint8_t>{0xFC});
    EXPECT_EQ(only(all, 0xF8).size(), size_t(62 - 54 + 1));  // ticks 54..62 lie before 1.3 s
}

// A pass whose events ran past its length moves the clock back: no tick leaves twice or out of order.
TEST_F(ClockOutTest, MovingTheClockBackSendsNoTickTwice) {
    MidiClockOut out(clock, {0});
    out.setTimeline(ClockTimeline(120));
    const uint64_t zero = SteppedClock::origin;
    tix::Ref<RunOnThread> t(new RunOnThread([&](tix::Thread& self) {
        out.start(zero);
        out.waitUntil(self, zero + 600000);   // ticks 0..28
        out.moveTo(zero + 500000, 0);         // the next pass began at beat 2
        out.waitUntil(self, zero + 1000000);  // ticks up to beat 3 of the first timeline
        out.stop();
    }));
    t->StartThread();
    t->WaitForThread();
    const std::vector<Got> ticks = only(sent(), 0xF8);
    ASSERT_EQ(ticks.size(), 49u);
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i].due, ticks[i - 1].due) << i;
    EXPECT_EQ(ticks.back().due, 1000000);
}

// The synthesizer port gets no clock, and a clock never started sends no Stop.
TEST_F(ClockOutTest, TheSynthesizerIsLeftOutAndAnUnstartedClockStaysSilent) {
    MidiClockOut out(clock, {ports::outputDeviceCount() - 1});
    EXPECT_TRUE(out.ports().empty());
    MidiClockOut idle(clock, {0});
    idle.setTimeline(ClockTimeline(120));
    idle.stop();
    idle.start(SteppedClock::origin);
    idle.stop();  // started, but not one tick went out: the receiver never started either
    EXPECT_TRUE(sent().empty());
}

}  // namespace

// The loop player's schedule on a clock that moves only when the player waits, with a loopback
// port: set-up first, four bars of count-in with four flashes, the first pass whole, later passes
// from the start time, each one pass length after the previous, the position reports, and stops.
#include "loops/MidiLoopPlayerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "loops/LoopBuilder.h"
#include "ports/OutputDevice.h"
#include "support/LoopbackPorts.h"
#include "support/SteppedClock.h"
#include "LoopFixtures.h"

using loops::MidiLoopPlayerThread;
using looptest::TempFolder;
using testsupport::SteppedClock;

namespace {

struct Report {
    std::string what;
    uint32_t at;  // ms of the stepped clock
    uint32_t a = 0, b = 0, c = 0;
};

class RecordingReports : public loops::LoopPlayerReports {
public:
    explicit RecordingReports(SteppedClock& clock) : clock_(clock) {}
    void countIn(unsigned beat, bool on) override { add({on ? "flash on" : "flash off", clock_.elapsedMs(), beat}); }
    void countInEnded() override { add({"count-in ended", clock_.elapsedMs()}); }
    void position(uint32_t bar, uint32_t elapsed, uint32_t eventTime) override {
        add({"position", clock_.elapsedMs(), bar, elapsed, eventTime});
    }
    void finished() override { add({"finished", clock_.elapsedMs()}); }
    std::vector<Report> all() {
        std::lock_guard<std::mutex> g(mutex_);
        return reports_;
    }

private:
    void add(Report r) {
        std::lock_guard<std::mutex> g(mutex_);
        reports_.push_back(std::move(r));
    }
    SteppedClock& clock_;
    std::mutex mutex_;
    std::vector<Report> reports_;
};

class LoopPlayerTest : public testsupport::LoopbackPortsTest {
protected:
    void SetUp() override {
        openLoopbackPort("out", "loopplayer");

        list.addLoopEntry(looptest::writeThreeBars(dir / "a.mid"));
        list.addLoopEntry(looptest::writeOneBar(dir / "b.mid"));
        list.changeCounter(0, +1);
        list.startEntry = 1;
        build = loops::buildLoopEvents(list, 120, built);
    }
    std::vector<std::vector<uint8_t>> sentBytes() const { return LoopbackPortsTest::sentBytes("out"); }

    TempFolder dir{"loopplayer"};
    loops::LoopList list;
    midi::MidiData built;
    loops::LoopBuild build;
    SteppedClock clock{SteppedClock::Moments::exact};
    RecordingReports reports{clock};
};

}  // namespace

TEST_F(LoopPlayerTest, CountsInFourBarsThenPlaysThePassesSeamlessly) {
    tix::Ref<MidiLoopPlayerThread> player(
        new MidiLoopPlayerThread(player::makeSongSnapshot(built), build.startTime, 0, &reports, &clock));
    player->setPassLimit(3);
    EXPECT_EQ(player->bar(), 2000u);
    EXPECT_EQ(player->passLength(), 14000u);
    player->StartThread();
    player->WaitForThread();

    // Set-up (the program change) at once, then pass 1 (a, a, b), then b alone twice.
    const std::vector<std::vector<uint8_t>> sent = sentBytes();
    std::vector<uint8_t> notes;
    for (const auto& m : sent)
        if ((m[0] & 0xF0) == 0x90) notes.push_back(m[1]);
    EXPECT_EQ(sent.front(), (std::vector<uint8_t>{0xC0, 5}));
    EXPECT_EQ(notes, (std::vector<uint8_t>{60, 61, 62, 60, 61, 62, 72, 72, 72}));

    // The moments waited for: four flashes (on and off), the end of the count-in, then every event
    // against the first pass's start; pass 2 begins at 8000 + 14000, pass 3 one bar of b later.
    std::vector<uint32_t> targets;
    for (uint64_t m : clock.moments()) targets.push_back(uint32_t(m / 1000));
    const std::vector<uint32_t> countIn = {0, 500, 2000, 2500, 4000, 4500, 6000, 6500, 8000};
    ASSERT_GT(targets.size(), countIn.size());
    EXPECT_EQ(std::vector<uint32_t>(targets.begin(), targets.begin() + 9), countIn);
    std::vector<uint32_t> passTimes(targets.begin() + 9, targets.end());
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < built.eventCount(); ++i) expected.push_back(8000 + built.eventAt(i).time);
    for (uint32_t pass = 1; pass < 3; ++pass)
        for (size_t i = player->loopIndex(); i < built.eventCount(); ++i)
            expected.push_back(8000 + 14000 + (pass - 1) * 2000 + built.eventAt(i).time - 12000);
    expected.push_back(8000 + 14000 + 2 * 2000);  // the last pass's bar runs out
    EXPECT_EQ(passTimes, expected);

    // Four flashes, a bar apart, before the first event; then the position.
    const std::vector<Report> all = reports.all();
    std::vector<uint32_t> flashes;
    for (const auto& r : all)
        if (r.what == "flash on") flashes.push_back(r.at);
    EXPECT_EQ(flashes, (std::vector<uint32_t>{0, 2000, 4000, 6000}));
    ASSERT_GE(all.size(), 10u);
    EXPECT_EQ(all[8].what, "count-in ended");
    EXPECT_EQ(all[8].at, 8000u);
    EXPECT_EQ(all.back().what, "finished");
    // In the later passes b is bar 7 of the list, and the time runs on across passes.
    bool sawBar7InPass3 = false;
    for (const auto& r : all)
        if (r.what == "position" && r.at >= 24000 && r.a == 7 && r.b >= 16000) sawBar7InPass3 = true;
    EXPECT_TRUE(sawBar7InPass3);
    EXPECT_EQ(loops::formatLoopPosition(7, 3723000), "0007 - 01:02:03");
}

TEST_F(LoopPlayerTest, AStopDuringTheCountInSendsNoEventAndEndsTheFlashes) {
    // A real clock: the count-in waits two seconds a bar, the stop arrives during the first.
    tix::Ref<MidiLoopPlayerThread> player(
        new MidiLoopPlayerThread(player::makeSongSnapshot(built), build.startTime, 0, &reports));
    player->StartThread();
    for (int i = 0; i < 200 && reports.all().empty(); ++i) ::usleep(5000);
    player->StopThread();
    player->WaitForThread();
    const std::vector<std::vector<uint8_t>> sent = sentBytes();
    ASSERT_EQ(sent.size(), 1u);  // the set-up only
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0xC0, 5}));
    EXPECT_EQ(reports.all().back().what, "count-in ended");
    EXPECT_EQ(player->passesBegun(), 0u);
}

TEST_F(LoopPlayerTest, OnlyTheHitsOfDrumPatternsMoveToTheDrumChannel) {
    loops::LoopList mixed;
    mixed.addLoopEntry(looptest::writeOneBar(dir / "song.mid"));
    mixed.addLoopEntry(looptest::writeOneBar(dir / "beat.drum"));
    mixed.startEntry = -1;
    midi::MidiData list;
    loops::buildLoopEvents(mixed, 120, list);
    for (bool drumMode : {true, false}) {
        SCOPED_TRACE(drumMode);
        ports::setDrumChannelMode(0, drumMode);
        backend->clearSent();
        tix::Ref<MidiLoopPlayerThread> player(
            new MidiLoopPlayerThread(player::makeSongSnapshot(list), 0, 0, nullptr, &clock));
        player->setPassLimit(1);
        player->setCountIn(false);
        player->StartThread();
        player->WaitForThread();
        std::vector<uint8_t> statuses;
        for (const auto& m : sentBytes()) statuses.push_back(m[0]);
        const uint8_t drum = drumMode ? 0x99 : 0x90, drumOff = drumMode ? 0x89 : 0x80;
        EXPECT_EQ(statuses, (std::vector<uint8_t>{0x90, 0x80, drum, drumOff}));
    }
}

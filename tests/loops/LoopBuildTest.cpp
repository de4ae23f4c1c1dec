// Building one event list from a loop list: placement of the repetitions, the start time, tempo
// conversion onto the 1/64 grid, rejected and missing files, and the passes laid out for rendering.
#include "loops/LoopBuilder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "LoopFixtures.h"

using loops::LoopList;
using looptest::TempFolder;

namespace {

std::vector<std::pair<uint32_t, uint32_t>> timesAndMessages(const midi::MidiData& data) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (size_t i = 0; i < data.eventCount(); ++i) out.emplace_back(data.eventAt(i).time, data.eventAt(i).message);
    return out;
}

std::vector<uint32_t> noteOnTimes(const midi::MidiData& data, uint8_t note) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < data.eventCount(); ++i)
        if ((data.eventAt(i).status() & 0xF0) == 0x90 && data.eventAt(i).data1() == note)
            out.push_back(data.eventAt(i).time);
    return out;
}

}  // namespace

TEST(LoopTempo, IsAWholePositiveNumberOfBeatsPerMinute) {
    struct Case {
        const char* text;
        bool ok;
        int32_t tempo;
    };
    const Case cases[] = {{"120", true, 120}, {" 96 ", true, 96}, {"120.7", true, 120}, {"1", true, 1},
                          {"1000", true, 1000}, {"0", false, 0},  {"", false, 0},       {"-5", false, 0},
                          {"abc", false, 0},  {"12x", false, 0},  {"1001", false, 0},   {"99999999999", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t tempo = -1;
        EXPECT_EQ(loops::parseLoopTempo(tix::STRING(c.text), tempo), c.ok);
        if (c.ok) EXPECT_EQ(tempo, c.tempo);
    }
}

TEST(LoopBuild, RepeatsEachEntryAfterTheWholeBarsOfTheLastAndStartsAtTheStartEntry) {
    TempFolder dir("loopbuild");
    LoopList list;
    list.addLoopEntry(looptest::writeThreeBars(dir / "a.mid"));
    list.addLoopEntry(looptest::writeOneBar(dir / "b.mid"));
    list.changeCounter(0, +1);  // a twice
    list.startEntry = 1;
    midi::MidiData built;
    const loops::LoopBuild build = loops::buildLoopEvents(list, 120, built);

    EXPECT_EQ(build.startTime, 12000u);
    EXPECT_EQ(list.entries[0].startTime, 0);
    EXPECT_EQ(list.entries[1].startTime, 12000);
    EXPECT_EQ(built.tempo, 120);
    EXPECT_EQ(built.numerator, 4u);
    EXPECT_EQ(noteOnTimes(built, 60), (std::vector<uint32_t>{0, 6000}));
    EXPECT_EQ(noteOnTimes(built, 62), (std::vector<uint32_t>{4000, 10000}));
    EXPECT_EQ(noteOnTimes(built, 72), (std::vector<uint32_t>{12000}));
    EXPECT_TRUE(built.isSorted());
    // Seven whole bars; later passes start at the first event of b.
    EXPECT_EQ(loops::loopPassLength(built), 14000u);
    EXPECT_EQ(built.eventAt(loops::loopIndexFor(built, build.startTime)).time, 12000u);
    // The second program change repeats the first on the same channel and is merged away.
    size_t programs = 0;
    for (size_t i = 0; i < built.eventCount(); ++i) programs += (built.eventAt(i).status() & 0xF0) == 0xC0;
    EXPECT_EQ(programs, 1u);

    // No line selected: start time 0, every pass plays the whole list.
    list.startEntry = -1;
    EXPECT_EQ(loops::buildLoopEvents(list, 120, built).startTime, 0u);
    EXPECT_EQ(loops::loopIndexFor(built, 0), 0u);
}

TEST(LoopBuild, AFileAt60InALoopAt120PlaysTwiceAsFastOnThe64thGrid) {
    TempFolder dir("looptempo");
    LoopList list;
    // 1510 ms becomes 755 ms, which the grid of 31.25 ms at 120 puts on 750; a note-off goes 2 ms early.
    list.addLoopEntry(looptest::writeSong(dir / "slow.mid", 60,
                                          {{0, 0x643C90}, {1000, 0x003C80}, {1510, 0x643E90}, {2000, 0x003E80}}));
    list.addLoopEntry(looptest::writeOneBar(dir / "after.mid"));
    midi::MidiData built;
    loops::buildLoopEvents(list, 120, built);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 0x643C90}, {498, 0x003C80}, {750, 0x643E90}, {998, 0x003E80},
        // One bar at 120 (the last event at 998 ms) before the next entry.
        {2000, 0x644890}, {3500, 0x004880}};
    EXPECT_EQ(timesAndMessages(built), expected);
    for (size_t i = 0; i < 4; ++i) {
        const double onGrid = (built.eventAt(i).time + ((built.eventAt(i).status() & 0xF0) == 0x80 ? 2 : 0)) / 31.25;
        EXPECT_DOUBLE_EQ(onGrid, double(int64_t(onGrid))) << built.eventAt(i).time;
    }
}

TEST(LoopBuild, RejectedFilesAreSkippedAndMissingFilesTakeNoTime) {
    TempFolder dir("loopskip");
    std::ofstream(dir / "broken.mid", std::ios::binary) << "RIFF this is not a MIDI file";
    LoopList list;
    list.addLoopEntry(dir / "broken.mid");
    list.addLoopEntry(dir / "missing.mid");
    list.addLoopEntry(looptest::writeOneBar(dir / "b.mid"));
    list.startEntry = 0;  // the start entry is the rejected one: its start time is never set
    midi::MidiData built;
    const loops::LoopBuild build = loops::buildLoopEvents(list, 120, built);
    EXPECT_EQ(build.skipped, (std::vector<std::string>{dir / "broken.mid"}));
    EXPECT_EQ(build.missing, (std::vector<std::string>{dir / "missing.mid"}));
    EXPECT_EQ(build.startTime, 0u);
    EXPECT_EQ(list.entries[1].startTime, 0);
    EXPECT_EQ(list.entries[2].startTime, 0);
    EXPECT_EQ(noteOnTimes(built, 72), (std::vector<uint32_t>{0}));
}

TEST(LoopBuild, PassesLaidOutForRenderingFollowThePlayersSchedule) {
    TempFolder dir("loopunroll");
    LoopList list;
    list.addLoopEntry(looptest::writeThreeBars(dir / "a.mid"));
    list.addLoopEntry(looptest::writeOneBar(dir / "b.mid"));
    list.changeCounter(0, +1);
    list.startEntry = 1;
    midi::MidiData built;
    const loops::LoopBuild build = loops::buildLoopEvents(list, 120, built);
    const midi::MidiData three = loops::unrollLoopPasses(built, build.startTime, 3);
    EXPECT_EQ(noteOnTimes(three, 60), (std::vector<uint32_t>{0, 6000}));
    EXPECT_EQ(noteOnTimes(three, 72), (std::vector<uint32_t>{12000, 14000, 16000}));
    EXPECT_EQ(three.eventCount(), built.eventCount() + 2 * 2);
    EXPECT_EQ(loops::unrollLoopPasses(built, build.startTime, 1).eventCount(), built.eventCount());
    // Without a start entry every pass is the whole list, one pass length apart.
    const midi::MidiData whole = loops::unrollLoopPasses(built, 0, 2);
    EXPECT_EQ(noteOnTimes(whole, 72), (std::vector<uint32_t>{12000, 26000}));
}

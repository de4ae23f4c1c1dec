// Building one event list from a loop list: placement of the repetitions, the start time, tempo
// conversion onto the 1/64 grid, rejected and missing files, and the passes laid out for rendering.
#include "loops/LoopBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "LoopFixtures.h"
#include "foundation/RegularFile.h"

using loops::LoopEntry;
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

// The bounds: an entry whose repetitions would take the list past them is refused before any of
// them is added, naming the entry; a list just within them builds whole.
TEST(LoopBuild, AListBeyondItsBoundsIsRefusedWhileBuildingNamingTheEntry) {
    TempFolder dir("loopbounds");
    const std::string a = looptest::writeOneBar(dir / "a.mid");  // 2 events, one bar of 2000 ms at 120
    const loops::LoopLimits limits{100, 60000.0};
    struct Case {
        int32_t first, second;
        loops::LoopLimit limit;
    };
    const Case cases[] = {
        {10, 15, loops::LoopLimit::none},            // 25 bars: 50 s and 50 events, within both
        {10, 2147483647, loops::LoopLimit::events},  // refused at once, nothing built first
        {10, 21, loops::LoopLimit::length},          // 31 bars: 62 s
        {10, 41, loops::LoopLimit::events},          // 102 events
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        LoopList list;
        list.addLoopEntry(a);
        list.addLoopEntry(a);
        list.entries[0].counter = c.first;
        list.entries[1].counter = c.second;
        midi::MidiData built;
        const loops::LoopBuild build = loops::buildLoopEvents(list, 120, built, limits);
        if (c.second == 15) {
            EXPECT_EQ(build.limit, loops::LoopLimit::none);
            EXPECT_EQ(built.eventCount(), 50u);
            continue;
        }
        EXPECT_EQ(build.limit, c.limit);
        EXPECT_EQ(build.limitEntry, 1u);
        EXPECT_EQ(build.limitPath, a);
        EXPECT_EQ(built.eventCount(), 0u);
        EXPECT_NE(loops::loopLimitText(build).find("from entry 2 (" + a + ") on"), std::string::npos)
            << loops::loopLimitText(build);
    }
    // The program's own bounds: the counter of the issue on a real list.
    LoopList list;
    list.addLoopEntry(a);
    list.entries[0].counter = 2147483647;
    midi::MidiData built;
    EXPECT_EQ(loops::buildLoopEvents(list, 120, built).limit, loops::LoopLimit::events);
    list.entries[0].counter = 100000;
    EXPECT_EQ(loops::buildLoopEvents(list, 120, built).limit, loops::LoopLimit::length);
    // An empty file repeated without end takes no time.
    list.entries[0].fileName = tix::STRING(looptest::writeSong(dir / "empty.mid", 120, {}).c_str());
    list.entries[0].counter = 2147483647;
    EXPECT_EQ(loops::buildLoopEvents(list, 120, built).limit, loops::LoopLimit::none);
    EXPECT_EQ(built.eventCount(), 0u);
}

// Entries that are not regular files, or are larger than any MIDI file, are refused with their
// reason and play nothing; the entries after them are placed as if they were not there.
TEST(LoopBuild, EntriesThatAreNotRegularFilesOrTooLargeAreRefused) {
    TempFolder dir("loopspecial");
    const std::string a = looptest::writeOneBar(dir / "a.mid");
    const std::string fifo = dir / "pipe.mid";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir / "big.mid";
    std::ofstream(big).put('M');
    std::filesystem::resize_file(big, tix::maxMidiFileBytes + 1);  // sparse
    LoopList list;
    for (const std::string& path : {std::string("/dev/zero"), fifo, big, a}) {
        LoopEntry entry;
        entry.fileName = tix::STRING(path.c_str());
        entry.counter = 1;
        list.entries.push_back(entry);
    }
    midi::MidiData built;
    const loops::LoopBuild build = loops::buildLoopEvents(list, 120, built);
    EXPECT_EQ(build.refused, (std::vector<std::string>{"/dev/zero", fifo, big}));
    ASSERT_EQ(build.refusedReasons.size(), 3u);
    EXPECT_EQ(build.refusedReasons[1], "File Open For Read Failed: " + fifo + ": Caused by: a pipe (FIFO), not a regular file");
    EXPECT_EQ(build.refusedReasons[2],
              "File Open For Read Failed: " + big + ": Caused by: larger than the 256 MB a MIDI file may have");
    EXPECT_EQ(noteOnTimes(built, 72), std::vector<uint32_t>{0});
    EXPECT_EQ(list.entries[3].startTime, 0);
}

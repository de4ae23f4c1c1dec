/*
 * Unit tests for DrumPattern: time arithmetic from tempo, signature and divisors, rows and the
 * MIDI channels they share, placing, selecting and editing hits, meter and velocity changes, and
 * saving or loading .drum, .mid and .csv files. Most tests set a kit through the drumtest helpers,
 * add rows by kit name and toggle hits by row and grid column, then compare drumtest::hits of the
 * event list as Hit values. In those values the track is the row index plus one, and each hit ends
 * 2 ms before its nominal end. File tests use a fixture that hands out temporary paths and deletes
 * them afterwards.
 */
#include "drums/DrumPattern.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "drums/DrumFile.h"
#include "drums/DrumTestSupport.h"
#include "foundation/Exceptions.h"
#include "midi/MidiFile.h"

using drums::DrumPattern;
using drums::PatternFileKind;
using drumtest::Hit;

namespace {

// The process id in the name keeps concurrent runs of the test binary from overwriting each
// other's files in the shared temp directory.
std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("sonolux-drums-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

std::string readBytes(const std::string& path) {
    // Binary mode keeps the bytes exact for the byte-identical comparisons; a file that cannot be
    // opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Events at time 0 on track 0 of a channel (its set-up).
size_t setupEvents(const midi::MidiData& events, uint8_t channel) {
    size_t n = 0;
    for (const midi::MidiEvent& e : events.events())
        if (e.time == 0 && e.track == 0 && (e.status() & 0xF0) != 0xF0 && e.channel() == channel) ++n;
    return n;
}

TEST(DrumPatternTime, LengthsFollowTempoSignatureAndDivisors) {
    DrumPattern p;
    EXPECT_EQ(p.events().tempo, 120);
    EXPECT_EQ(p.bars, 1);
    // At 120 bpm a quarter is 500 ms, so a whole note and a 4/4 bar are both 4 × 500 = 2000 ms.
    EXPECT_EQ(p.wholeNote(), 2000u);
    EXPECT_EQ(p.barLength(), 2000u);
    p.gridDivisor = 16;
    EXPECT_EQ(p.columnsPerBar(), 16u);
    // A 16th grid gives 2000 / 16 = 125 ms per column, so column 4 starts at 500.
    EXPECT_EQ(p.columnStart(4), 500u);
    p.shownBar = 1;
    // shownBar offsets columns by whole bars: 2000 + 125 = 2125.
    EXPECT_EQ(p.columnStart(1), 2125u);
    EXPECT_EQ(p.hitLength(), 125u);
    p.events().numerator = 3;
    p.events().denominator = 8;
    p.gridDivisor = 64;
    // A 3/8 bar is 3/8 of 2000 = 750 ms, and a 64th grid splits it into 64 × 3 / 8 = 24 columns.
    EXPECT_EQ(p.columnsPerBar(), 24u);
    EXPECT_EQ(p.barLength(), 750u);
}

TEST(DrumPatternRows, RowsWithTheSameSetUpShareAChannelUntilTheLastGoes) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    ASSERT_TRUE(p.addRow("Bass Drum 1"));
    ASSERT_TRUE(p.addRow("Acoustic Snare"));
    // Channels are taken from 15 downward, and a row reuses an existing channel whose set-up
    // matches its own.
    EXPECT_EQ(p.rows()[0].channel, 15);  // the highest free channel
    EXPECT_EQ(p.rows()[1].channel, 15);  // same set-up (no program, pan 0, volume 127)
    EXPECT_EQ(p.selectedRow, 1);
    // Adding an existing name selects it and adds nothing.
    EXPECT_FALSE(p.addRow("Bass Drum 1"));
    EXPECT_EQ(p.rowCount(), 2);
    // The refused duplicate still moves the selection to the existing row.
    EXPECT_EQ(p.selectedRow, 0);
    // A name the kit does not know throws rather than returning false, and the row count is
    // unchanged.
    EXPECT_THROW(p.addRow("Cowbell of Doom"), tix::IndexError);
    EXPECT_EQ(p.rowCount(), 2);

    const size_t setup = setupEvents(p.events(), 15);
    EXPECT_EQ(setup, 3u);  // pan, balance, volume
    // Deleting one of two rows on a channel keeps the set-up; deleting the last one removes it and
    // leaves no row selected.
    p.deleteRow(0);
    EXPECT_EQ(setupEvents(p.events(), 15), setup) << "the other row still uses the set-up";
    p.deleteRow(0);
    EXPECT_EQ(setupEvents(p.events(), 15), 0u);
    EXPECT_EQ(p.selectedRow, -1);
}

TEST(DrumPatternRows, TheSeventeenthSetUpFindsNoChannel) {
    DrumPattern p;
    // Each of these kit entries needs its own set-up, so every row takes a fresh channel: 15, 14,
    // and so on down to 0.
    p.setKit(drumtest::programKit(17), "kit");
    for (int k = 0; k < 16; ++k) {
        ASSERT_TRUE(p.addRow(tix::STRING(("Kit " + std::to_string(k)).c_str())));
        EXPECT_EQ(p.rows()[size_t(k)].channel, 15 - k);
    }
    // Clearing the flag first shows that the refused seventeenth row does not mark the pattern as
    // modified.
    p.modified = false;
    EXPECT_FALSE(p.addRow("Kit 16"));
    EXPECT_EQ(p.rowCount(), 16);
    EXPECT_FALSE(p.modified);
}

TEST(DrumPatternRows, DraggingTheThirdRowOntoTheFirstMovesItsHitsToTheFirstTrack) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 16;
    for (const char* name : {"Bass Drum 1", "Acoustic Snare", "Closed Hi-Hat"}) p.addRow(name);
    p.addRow("Open Hi-Hat");  // a row without hits keeps its name through the move
    p.toggleHit(0, 0, false);
    p.toggleHit(1, 4, false);
    p.toggleHit(2, 8, false);
    // The hits follow their rows to new tracks: the bass drum goes from track 1 to 2, the snare
    // from 2 to 3, and the hi-hat from 3 to 1. Each keeps its time: 0, 500 and 1000 ms on the 125
    // ms grid, ending 2 ms short at 123, 623 and 1123.
    p.moveRow(2, 0);
    ASSERT_EQ(p.rowCount(), 4);
    EXPECT_STREQ(p.rows()[0].name.c_str(), "Closed Hi-Hat");
    EXPECT_STREQ(p.rows()[1].name.c_str(), "Bass Drum 1");
    EXPECT_STREQ(p.rows()[2].name.c_str(), "Acoustic Snare");
    EXPECT_STREQ(p.rows()[3].name.c_str(), "Open Hi-Hat");
    const std::vector<Hit> h = drumtest::hits(p.events());
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0], (Hit{2, 0, 123, 36, 127}));
    EXPECT_EQ(h[1], (Hit{3, 500, 623, 38, 127}));
    EXPECT_EQ(h[2], (Hit{1, 1000, 1123, 42, 127}));
    EXPECT_TRUE(p.events().isSorted());
    // And back behind the last row.
    p.moveRow(0, 4);
    EXPECT_STREQ(p.rows()[3].name.c_str(), "Closed Hi-Hat");
    EXPECT_EQ(drumtest::hits(p.events())[2].track, 4);
}

TEST(DrumPatternHits, PlacingRemovingAndSelectingHits) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 16;
    p.noteDivisor = 16;
    p.onVelocity = 100;
    p.offVelocity = 5;
    p.addRow("Acoustic Snare");
    p.modified = false;
    // Column 2 of a 16th grid starts at 250, and a 16th hit ends 2 ms short of 375, at 373, with
    // the current on velocity.
    p.toggleHit(0, 2, false);
    EXPECT_TRUE(p.modified);
    ASSERT_EQ(drumtest::hits(p.events()), (std::vector<Hit>{{1, 250, 373, 38, 100}}));
    // A time inside the sounding hit on track 1 finds its note-on; its partner note-off carries
    // the off velocity.
    const int64_t on = p.findSoundingHit(1, 300, 300);
    ASSERT_GE(on, 0);
    EXPECT_EQ(p.events().eventAt(size_t(p.events().findPartnerNote(size_t(on)))).data2(), 5);

    // Shift toggles the selection of both events and clears the selected row.
    p.selectedRow = 0;
    // A shifted toggle on an existing hit marks or unmarks both its note-on and note-off rather
    // than removing the hit.
    p.toggleHit(0, 2, true);
    EXPECT_EQ(p.selectedRow, -1);
    size_t marked = 0;
    for (const auto& e : p.events().events()) marked += e.marked;
    EXPECT_EQ(marked, 2u);
    p.toggleHit(0, 2, true);
    marked = 0;
    for (const auto& e : p.events().events()) marked += e.marked;
    EXPECT_EQ(marked, 0u);

    // A hit ending exactly where the next column starts does not block a new hit there.
    p.noteDivisor = 32;  // 62 ms: ends at 60, before the next column at 62 or 125
    p.toggleHit(0, 4, false);
    p.toggleHit(0, 5, false);
    EXPECT_EQ(drumtest::hits(p.events()).size(), 3u);
    // Clicking inside a sounding hit removes it (column 3 of the 125 ms hit at column 2).
    p.noteDivisor = 4;
    // A half-note hit at 1500 ends at 1998, just inside the 2000 ms bar, so it is placed.
    p.toggleHit(0, 12, false);  // 1500..1998: fits exactly
    EXPECT_EQ(drumtest::hits(p.events()).size(), 4u);
    p.toggleHit(0, 14, false);  // inside it: removes it
    EXPECT_EQ(drumtest::hits(p.events()).size(), 3u);
    // The last column with a hit longer than a column would end beyond the pattern: nothing placed.
    p.toggleHit(0, 15, false);
    EXPECT_EQ(drumtest::hits(p.events()).size(), 3u);
}

TEST(DrumPatternHits, VelocitiesArePickedFromAndWrittenIntoAHit) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 16;
    p.addRow("Bass Drum 1");
    p.onVelocity = 90;
    p.offVelocity = 12;
    p.toggleHit(0, 0, false);
    p.onVelocity = 1;
    p.offVelocity = 2;
    int shown = 0;
    // The callback packs both values into one number, so 90 and 12 read back as 90012.
    p.showVelocities = [&](uint8_t on, uint8_t off) { shown = on * 1000 + off; };
    // Picking copies the hit's stored velocities into onVelocity and offVelocity and reports them
    // through showVelocities.
    p.pickHitVelocities(0, 0);
    EXPECT_EQ(shown, 90012);
    EXPECT_EQ(p.onVelocity, 90);
    p.onVelocity = 64;
    p.offVelocity = 3;
    // Writing goes the other way: the current onVelocity replaces the hit's velocity.
    p.setHitVelocities(0, 0);
    EXPECT_EQ(drumtest::hits(p.events())[0].velocity, 64);
    p.pickHitVelocities(0, 1000);  // no hit there: nothing changes
    EXPECT_EQ(shown, 90012);
}

TEST(DrumPatternEdit, CopyMoveGapAndDeleteAtTheMarker) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 16;
    p.noteDivisor = 16;
    p.setBars(2);
    p.addRow("Bass Drum 1");
    p.addRow("Acoustic Snare");
    p.toggleHit(0, 0, false);
    p.toggleHit(1, 2, false);
    // Shifted toggles select both existing hits, and the copy below works on that selection.
    p.toggleHit(0, 0, true);
    p.toggleHit(1, 2, true);
    p.marker = 1000;
    // The copy keeps each hit's offset from the earliest: 0 and 250 become 1000 and 1250 on their
    // own tracks.
    p.copySelection(true);
    std::vector<Hit> h = drumtest::hits(p.events());
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[2], (Hit{1, 1000, 1123, 36, 127}));
    EXPECT_EQ(h[3], (Hit{2, 1250, 1373, 38, 127}));
    // The copies are the selection now; moving them to 2000 leaves the originals.
    p.marker = 2000;
    // A move leaves the hit count unchanged and shifts the selected copies so that the first
    // starts at 2000.
    p.copySelection(false);
    h = drumtest::hits(p.events());
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[2].on, 2000u);
    EXPECT_EQ(h[3].on, 2250u);
    // Delete removes the selected hits first.
    p.deleteAtMarker();
    EXPECT_EQ(drumtest::hits(p.events()).size(), 2u);
    // Without a selection it closes a gap of one hit length at the marker.
    p.marker = 125;
    // With nothing selected, a 125 ms gap at 125 closes, so the snare at 250 moves to 125.
    p.deleteAtMarker();
    h = drumtest::hits(p.events());
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].on, 125u);
    EXPECT_TRUE(p.events().isSorted());
}

TEST(DrumPatternEdit, InsertGapKeepsTheListInTimeOrderAndGrowsThePattern) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 16;
    p.addRow("Bass Drum 1");
    p.addRow("Acoustic Snare");
    p.noteDivisor = 2;
    p.toggleHit(0, 0, false);  // 0..998, sounding over the marker
    p.noteDivisor = 8;
    p.toggleHit(1, 7, false);  // 875..1123
    p.toggleHit(1, 14, false);  // 1750..1998
    p.marker = 250;
    // The shift moves the snare's note-on from 875 to 1125, past the bass drum's unmoved note-off
    // at 998, so the list must be sorted again.
    p.insertGap();  // 250 ms: 875 -> 1125, passing the note-off at 998 that stays
    EXPECT_TRUE(p.events().isSorted());
    const std::vector<Hit> h = drumtest::hits(p.events());
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0], (Hit{1, 0, 998, 36, 127}));
    EXPECT_EQ(h[1], (Hit{2, 1125, 1373, 38, 127}));
    EXPECT_EQ(h[2], (Hit{2, 2000, 2248, 38, 127}));
    // The hit moved from 1750 to 2000 starts a second bar, so the pattern grows to two bars.
    EXPECT_EQ(p.bars, 2) << "the last hit moved into a second bar";
}

TEST(DrumPatternEdit, FewerBarsNeverLeaveANoteWithoutItsEnd) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 16;
    p.setBars(2);
    p.addRow("Bass Drum 1");
    p.noteDivisor = 16;
    p.toggleHit(0, 4, false);  // 500..623
    p.noteDivisor = 4;
    p.toggleHit(0, 15, false);  // 1875..2373: crosses into bar 2
    p.shownBar = 1;
    p.toggleHit(0, 8, false);  // 3000..3498
    // Shrinking to one bar drops the hit that crosses the bar end instead of cutting it short, and
    // it drops the hit at 3000. The shown bar falls back to 0.
    p.setBars(1);
    EXPECT_EQ(p.shownBar, 0);
    EXPECT_TRUE(drumtest::everyNoteEnds(p.events()));
    EXPECT_EQ(drumtest::hits(p.events()), (std::vector<Hit>{{1, 500, 623, 36, 127}}));
}

TEST(DrumPatternMeter, TempoHalvedDoublesTimesAndSnapsToTheNewGrid) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 16;
    p.noteDivisor = 16;
    p.addRow("Bass Drum 1");
    p.toggleHit(0, 1, false);  // 125..248
    p.toggleHit(0, 15, false);  // 1875..1998
    bool stopped = false;
    // The stop hook must be called before the meter changes, as the flag checks.
    p.stopPlayer = [&] { stopped = true; };
    // Halving the tempo doubles every time, so 125 becomes 250 and 1875 becomes 3750. The
    // note-offs land 2 ms before the doubled end points, at 498 and 3998. The bar itself grows to
    // 4000 ms, so one bar still holds both hits.
    ASSERT_TRUE(p.applyMeter(4, 4, 60));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(p.events().tempo, 60);
    // 250 stays on the 62.5 ms grid; 496 snaps to 500, note-offs 2 ms before their point.
    const std::vector<Hit> h = drumtest::hits(p.events());
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0], (Hit{1, 250, 498, 36, 127}));
    EXPECT_EQ(h[1], (Hit{1, 3750, 3998, 36, 127}));
    EXPECT_EQ(p.bars, 1);
    EXPECT_TRUE(p.events().isSorted());
}

TEST(DrumPatternMeter, ZeroTempoOrSignatureIsRefusedAndChangesNothing) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.addRow("Bass Drum 1");
    p.toggleHit(0, 4, false);
    const std::vector<Hit> before = drumtest::hits(p.events());
    // A zero numerator, denominator or tempo makes applyMeter return false with the meter and hits
    // left as they were.
    for (auto [n, d, t] : {std::tuple{0u, 4u, 120u}, {4u, 0u, 120u}, {4u, 4u, 0u}}) {
        EXPECT_FALSE(p.applyMeter(n, d, t));
        EXPECT_EQ(p.events().tempo, 120);
        EXPECT_EQ(p.events().numerator, 4u);
        EXPECT_EQ(p.events().denominator, 4u);
        EXPECT_EQ(drumtest::hits(p.events()), before);
    }
}

TEST(DrumPatternVelocity, ScalingMakesTheLoudestHitTheNewMaximum) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 16;
    p.addRow("Bass Drum 1");
    p.addRow("Acoustic Snare");
    p.onVelocity = 100;
    p.toggleHit(0, 0, false);
    p.onVelocity = 50;
    p.toggleHit(1, 4, false);
    EXPECT_EQ(p.maxVelocity(0), 100);
    EXPECT_EQ(p.maxVelocity(2), 50);
    // With track 0 the loudest hit among all rows sets the scale: 100 becomes 64 and 50 becomes 50
    // × 64 / 100 = 32.
    p.scaleVelocities(0, 64);
    std::vector<Hit> h = drumtest::hits(p.events());
    EXPECT_EQ(h[0].velocity, 64);
    EXPECT_EQ(h[1].velocity, 32);
    // Track 2 scales only the snare's hits: its 32 becomes 127 while the bass drum stays at 64.
    p.scaleVelocities(2, 127);
    h = drumtest::hits(p.events());
    EXPECT_EQ(h[0].velocity, 64);
    EXPECT_EQ(h[1].velocity, 127);
}

TEST(DrumPatternPans, ANewPanMovesTheRowToAChannelOfItsOwn) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 16;
    p.addRow("Bass Drum 1");
    p.addRow("Acoustic Snare");
    p.toggleHit(1, 0, false);
    // A pan of 20 no longer matches the shared set-up, so the snare row gets the next free
    // channel, 14, and its events on track 2 move there.
    p.setRowPans({0, 20});
    EXPECT_EQ(p.rows()[0].channel, 15);
    EXPECT_EQ(p.rows()[1].channel, 14);
    EXPECT_EQ(p.rows()[1].pan, 20);
    for (const midi::MidiEvent& e : p.events().events())
        if (e.track == 2) EXPECT_EQ(e.channel(), 14);
    // Back to the shared set-up: channel 14 is no longer used and its set-up goes.
    p.setRowPans({0, 0});
    // Returning to pan 0 sends the row back to the shared channel 15, and channel 14's now unused
    // set-up events are removed.
    EXPECT_EQ(p.rows()[1].channel, 15);
    EXPECT_EQ(setupEvents(p.events(), 14), 0u);
}

class DrumPatternFiles : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& f : files) std::filesystem::remove(f);
    }
    std::string file(const std::string& name) {
        // Each path handed out is recorded so that TearDown deletes it, even when an assertion
        // stops the test early.
        files.push_back(tempPath(name));
        return files.back();
    }
    std::vector<std::string> files;
};

TEST_F(DrumPatternFiles, SaveLoadSaveIsByteIdentical) {
    DrumPattern p;
    drumtest::buildGroove(p);
    p.setRowPans({0, -20, 30});
    const std::string a = file("a.drum"), b = file("b.drum");
    ASSERT_TRUE(p.savePattern(a, PatternFileKind::drum));
    // A successful save clears the modified flag.
    EXPECT_FALSE(p.modified);

    DrumPattern q;
    q.setKit(drumtest::gmKit(), "test kit");
    // loadPattern returns 0 on success, and a loaded pattern is not marked modified.
    ASSERT_EQ(q.loadPattern(a), 0);
    EXPECT_EQ(q.rowCount(), 3);
    EXPECT_STREQ(q.rows()[1].name.c_str(), "Acoustic Snare");
    EXPECT_EQ(q.rows()[1].pan, -20);
    EXPECT_EQ(q.rows()[2].pan, 30);
    EXPECT_EQ(q.bars, 2);
    EXPECT_FALSE(q.modified);
    EXPECT_EQ(drumtest::hits(q.events()), drumtest::hits(p.events()));
    ASSERT_TRUE(q.savePattern(b, PatternFileKind::drum));
    const std::string bytesA = readBytes(a), bytesB = readBytes(b);
    EXPECT_FALSE(bytesA.empty());
    // Reloading and saving again must reproduce the file byte for byte, including the row pans and
    // the two bars.
    EXPECT_EQ(bytesA, bytesB);
}

TEST_F(DrumPatternFiles, SavingDropsTheSetUpsOfChannelsNoRowUses) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.addRow("Bass Drum 1");
    midi::ChannelAllocation stray;
    stray.program = 5;
    // A set-up with program 5 matches no row, so it takes channel 14, which no row uses.
    ASSERT_EQ(p.events().allocateChannel(stray), 14);
    const std::string path = file("setups.drum");
    // Saving removes the unused channel's set-up both from the written file and from the pattern's
    // own events.
    ASSERT_TRUE(p.savePattern(path, PatternFileKind::drum));
    EXPECT_EQ(setupEvents(p.events(), 14), 0u);
    EXPECT_GT(setupEvents(p.events(), 15), 0u);
    midi::MidiData read;
    ASSERT_EQ(midi::readMidiFile(read, path), 0);
    EXPECT_EQ(setupEvents(read, 14), 0u);
    EXPECT_STREQ(read.trackName(0).c_str(), "VoiceChange");
    EXPECT_STREQ(read.trackName(1).c_str(), "Bass Drum 1");
}

TEST_F(DrumPatternFiles, ForeignNotesLoadAsNumberedRowsOnChannelTen) {
    midi::MidiData foreign;
    for (uint16_t t = 1; t <= 2; ++t) {
        midi::MidiEvent on, off;
        on.track = off.track = t;
        on.time = 500 * t;
        off.time = on.time + 100;
        // Notes on a channel other than 10 (status 0x93), on tracks with no names, stand in for a
        // file not written by the pattern.
        on.message = midi::packMessage(0x93, 99, 80);
        off.message = midi::packMessage(0x83, 99, 0);
        foreign.addEvent(on);
        foreign.addEvent(off);
    }
    const std::string path = file("foreign.mid");
    ASSERT_TRUE(midi::writeMidiFile(foreign, path, false));
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    ASSERT_EQ(p.loadPattern(path), 0);
    ASSERT_EQ(p.rowCount(), 2);
    EXPECT_STREQ(p.rows()[0].name.c_str(), "Track#1");
    EXPECT_STREQ(p.rows()[1].name.c_str(), "Track#2");
    // Loaded rows are put on channel index 9 (MIDI channel 10) and named after their track
    // numbers.
    EXPECT_EQ(p.rows()[0].channel, 9);
    EXPECT_EQ(p.rows()[1].channel, 9);
    // Saving keeps the hits although they play on another channel than the rows show.
    const std::string again = file("again.drum");
    ASSERT_TRUE(p.savePattern(again, PatternFileKind::drum));
    EXPECT_EQ(drumtest::hits(p.events()).size(), 2u);
}

TEST_F(DrumPatternFiles, AnEmptyPatternFileLoadsWithOneBar) {
    DrumPattern p;
    const std::string path = file("empty.drum");
    ASSERT_TRUE(p.savePattern(path, PatternFileKind::drum));
    DrumPattern q;
    q.setBars(5);
    // Loading replaces the bar count: the five bars set before become one.
    ASSERT_EQ(q.loadPattern(path), 0);
    EXPECT_EQ(q.bars, 1);
    EXPECT_EQ(q.rowCount(), 0);
}

TEST_F(DrumPatternFiles, ChannelTenExportPansOnlyWhereThePanChanges) {
    DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 4;
    for (const char* name : {"Bass Drum 1", "Acoustic Snare", "Closed Hi-Hat", "Open Hi-Hat"}) p.addRow(name);
    for (int r = 0; r < 4; ++r) p.toggleHit(r, r, false);
    // On a quarter grid the four rows hit at 0, 500, 1000 and 1500 ms with pans 0, 20, 20 and -10.
    p.setRowPans({0, 20, 20, -10});
    const size_t before = p.events().eventCount();
    const std::string path = file("export.mid");
    ASSERT_TRUE(p.savePattern(path, PatternFileKind::mid));
    EXPECT_EQ(p.events().eventCount(), before) << "the pattern itself is not changed";
    midi::MidiData read;
    ASSERT_EQ(midi::readMidiFile(read, path), 0);
    std::vector<int> pansBeforeNoteOn;  // per note-on: the pan value set just before it, or -1
    int pending = -1;
    size_t noteOns = 0;
    for (const midi::MidiEvent& e : read.events()) {
        if ((e.status() & 0xF0) != 0xF0) EXPECT_EQ(e.channel(), 9) << "every channel event on channel 10";
        // 0xB9 with controller 10 is a pan change on channel 10; events at time 0 are skipped as
        // part of the file's initial set-up.
        if (e.status() == 0xB9 && e.data1() == 10 && e.time > 0) pending = e.data2();
        if ((e.status() & 0xF0) == 0x90) {
            pansBeforeNoteOn.push_back(pending);
            pending = -1;
            ++noteOns;
        }
    }
    EXPECT_EQ(noteOns, 4u);
    // Pan values are 64 plus the row pan. The first hit keeps the initial pan, 20 becomes 84, the
    // third hit repeats 20 and gets none, and -10 becomes 54.
    EXPECT_EQ(pansBeforeNoteOn, (std::vector<int>{-1, 84, -1, 54}));
}

TEST_F(DrumPatternFiles, AFileThatCannotBeWrittenLeavesThePatternModified) {
    DrumPattern p;
    drumtest::buildGroove(p);
    ASSERT_TRUE(p.modified);
    // Under /proc this folder cannot be created, so every kind of save fails.
    const std::string path = "/proc/sonolux-no-such-folder/x.drum";
    for (PatternFileKind kind : {PatternFileKind::drum, PatternFileKind::csv, PatternFileKind::mid}) {
        errno = 0;
        EXPECT_FALSE(p.savePattern(path, kind));
        // Each failed save leaves errno set and the modified flag still true.
        EXPECT_NE(errno, 0);
        EXPECT_TRUE(p.modified);
    }
}

TEST_F(DrumPatternFiles, ExportingADrumFileWritesTheChannelTenMidiFile) {
    DrumPattern p;
    drumtest::buildGroove(p);
    const std::string drum = file("groove.drum"), mid = file("groove.mid");
    ASSERT_TRUE(p.savePattern(drum, PatternFileKind::drum));
    std::string error;
    // The export reads the .drum file and writes it as a format-0 MIDI file, as the facts check
    // shows.
    ASSERT_TRUE(drums::exportDrumFileAsMidi(drum, mid, error)) << error;
    midi::MidiData read;
    midi::MidiFileFacts facts;
    ASSERT_EQ(midi::readMidiFile(read, mid, &facts), 0);
    EXPECT_EQ(facts.format, 0);
    size_t noteOns = 0;
    for (const midi::MidiEvent& e : read.events())
        if (e.status() == 0x99) ++noteOns;
    // Status 0x99 is a note-on on channel 10: two bars of 4 + 2 + 8 hits each.
    EXPECT_EQ(noteOns, 2u * (4 + 2 + 8));
    // A missing input makes the export fail without creating the output file, and the error
    // message names the input.
    EXPECT_FALSE(drums::exportDrumFileAsMidi(file("missing.drum"), file("never.mid"), error));
    EXPECT_FALSE(std::filesystem::exists(files.back()));
    EXPECT_NE(error.find("missing.drum"), std::string::npos);
}

TEST_F(DrumPatternFiles, CsvExportListsTheEvents) {
    DrumPattern p;
    drumtest::buildGroove(p);
    const std::string path = file("groove.csv");
    ASSERT_TRUE(p.savePattern(path, PatternFileKind::csv));
    const std::string text = readBytes(path);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    // The CSV has one line per event plus one more.
    EXPECT_EQ(lines, p.events().eventCount() + 1);
}

}  // namespace

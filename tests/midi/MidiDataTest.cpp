/*
 * Exercises MidiData, a sorted event list with per-track info, tempo and time signature. addEvent
 * places events by eventSortsBefore, which these tests show compares time, then track, then
 * sequence, then status kind. A newcomer goes behind equal events, and a sequence of -1 is
 * replaced by the count of events added so far. Further tests cover bar arithmetic in
 * milliseconds, position text, quantizing, trimming leading bars, track and channel removal,
 * channel allocation and merging, and note-partner search.
 */
#include "midi/MidiData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using midi::MidiData;
using midi::MidiEvent;
using midi::packMessage;

namespace {

// Sequence -1 leaves numbering to addEvent.
MidiEvent event(uint32_t time, uint32_t message, uint16_t track = 0, int32_t sequence = -1) {
    MidiEvent e;
    e.time = time;
    e.message = message;
    e.track = track;
    e.sequence = sequence;
    return e;
}

std::vector<uint32_t> messages(const MidiData& d) {
    std::vector<uint32_t> out;
    for (const MidiEvent& e : d.events()) out.push_back(e.message);
    return out;
}

std::vector<uint32_t> times(const MidiData& d) {
    std::vector<uint32_t> out;
    for (const MidiEvent& e : d.events()) out.push_back(e.time);
    return out;
}

TEST(MidiDataOrder, SequenceDecidesBeforeStatusKind) {
    MidiData d;
    d.addEvent(event(100, packMessage(0x90, 60, 100)));
    d.addEvent(event(100, packMessage(0xC0, 5)));
    ASSERT_EQ(d.eventCount(), 2u);
    // The two events tie on time and track, so the sequence numbers 0 and 1 handed out by addEvent
    // decide their order.
    EXPECT_EQ(d.eventAt(0).sequence, 0);
    EXPECT_EQ(d.eventAt(0).status(), 0x90);
    EXPECT_EQ(d.eventAt(1).sequence, 1);
    EXPECT_EQ(d.eventAt(1).status(), 0xC0);
}

TEST(MidiDataOrder, StatusKindOrdersEventsWithEqualKeys) {
    // Events copied from another list keep their sequence; equal keys then sort by kind.
    MidiData d;
    d.addEvent(event(0, packMessage(0x91, 60, 100), 0, 7));
    d.addEvent(event(0, packMessage(0x81, 60, 0), 0, 7));
    d.addEvent(event(0, packMessage(0xB1, 7, 90), 0, 7));
    EXPECT_EQ(messages(d), (std::vector<uint32_t>{packMessage(0xB1, 7, 90), packMessage(0x81, 60, 0),
                                                  packMessage(0x91, 60, 100)}));
    // Equal on every key: the newcomer goes behind.
    MidiEvent twin = event(0, packMessage(0x91, 62, 1), 0, 7);
    twin.marked = 1;
    d.addEvent(twin);
    EXPECT_EQ(d.eventAt(3).marked, 1);
    // findInsertPosition returns the slot after the last equal event: the existing control change
    // at 0 stays ahead, so the new one would go to 1.
    EXPECT_EQ(d.findInsertPosition(event(0, packMessage(0xB1, 10, 1), 0, 7)), 1u);
}

TEST(MidiDataOrder, RandomInsertionsKeepTheListSorted) {
    std::mt19937 random(12345);
    MidiData d;
    std::vector<MidiEvent> reference;
    for (int i = 0; i < 3000; ++i) {
        uint32_t status = std::vector<uint32_t>{0x80, 0x90, 0xB0, 0xC0}[random() % 4];
        // Most sequences are left to addEvent, but one in four is a small explicit number, so
        // equal keys occur. marked tells equal-key events apart, to check that later arrivals stay
        // behind.
        MidiEvent e = event(random() % 50, packMessage(uint8_t(status | (random() % 2)), 60, 1), uint16_t(random() % 3),
                            random() % 4 == 0 ? int32_t(random() % 20) : -1);
        e.marked = uint8_t(i % 251);
        d.addEvent(e);
        if (e.sequence < 0) e.sequence = int32_t(reference.size());
        reference.push_back(e);
    }
    // stable_sort keeps insertion order among equal keys, the same rule as placing each newcomer
    // after its equals.
    std::stable_sort(reference.begin(), reference.end(), midi::eventSortsBefore);
    ASSERT_TRUE(d.isSorted());
    ASSERT_EQ(d.eventCount(), reference.size());
    for (size_t i = 0; i < reference.size(); ++i) {
        EXPECT_EQ(d.eventAt(i).sequence, reference[i].sequence) << i;
        EXPECT_EQ(d.eventAt(i).marked, reference[i].marked) << i;
    }
}

TEST(MidiDataEvents, AccessPastTheEndExtendsAndClearResets) {
    MidiData d;
    d.tempo = 90;
    d.numerator = 3;
    d.setTrackName(2, "Bass");
    // Writing through eventAt past the end grows the list with default events, whose sequence is
    // -1.
    d.eventAt(4).time = 5;
    EXPECT_EQ(d.eventCount(), 5u);
    EXPECT_EQ(d.eventAt(0).sequence, -1);
    d.removeEvent(10);
    EXPECT_EQ(d.eventCount(), 5u);
    d.removeEvent(0);
    EXPECT_EQ(d.eventCount(), 4u);
    d.clear();
    EXPECT_EQ(d.eventCount(), 0u);
    EXPECT_EQ(d.trackInfoCount(), 0u);
    EXPECT_EQ(d.tempo, 120);
    EXPECT_EQ(d.numerator, 4u);
    EXPECT_EQ(d.denominator, 4u);
}

TEST(MidiDataTracks, GettersAndSettersCreateEntriesUpToTheTrack) {
    MidiData d;
    EXPECT_EQ(d.findTrackInfo(0), nullptr);
    // Setting track 2 creates entries 0 to 2. Getters extend the list the same way, so
    // deviceName(5) brings the count to 6.
    d.setInstrumentName(2, "Piano");
    EXPECT_EQ(d.trackInfoCount(), 3u);
    EXPECT_EQ(d.trackPort(0), -1);
    EXPECT_TRUE(d.trackName(1).empty());
    EXPECT_STREQ(d.instrumentName(2).c_str(), "Piano");
    EXPECT_STREQ(d.deviceName(5).c_str(), "");
    EXPECT_EQ(d.trackInfoCount(), 6u);
}

TEST(MidiDataTime, BarLengthAndBarCount) {
    const struct {
        uint32_t numerator, denominator;
        int tempo;
        uint32_t bar;
    } cases[] = {{4, 4, 120, 2000}, {3, 4, 100, 1800}, {6, 8, 120, 1500}, {7, 8, 100, 2100}, {4, 4, 0, 0}, {0, 4, 120, 0}};
    for (const auto& c : cases) {
        MidiData d;
        d.numerator = c.numerator;
        d.denominator = c.denominator;
        d.tempo = c.tempo;
        EXPECT_EQ(d.barLength(), c.bar) << c.numerator << "/" << c.denominator << " at " << c.tempo;
    }
    MidiData d;
    EXPECT_EQ(d.countBars(), 0u);
    // A last event at 4000 ms fills exactly two 2000 ms bars, while one at 4001 starts a third.
    d.addEvent(event(4000, packMessage(0x90, 60, 1)));
    EXPECT_EQ(d.countBars(), 2u);
    d.addEvent(event(4001, packMessage(0x80, 60, 0)));
    EXPECT_EQ(d.countBars(), 3u);
}

TEST(MidiDataTime, FormatAndParsePositions) {
    MidiData d;
    const struct {
        uint32_t ms;
        const char* text;
    } formatted[] = {{0, "1.1.0"}, {2750, "2.2.250"}, {1900, "1.4.400"}, {1999, "2.1.0"}, {2000, "2.1.0"}, {6000, "4.1.0"}};
    for (const auto& c : formatted) EXPECT_STREQ(d.formatPosition(c.ms).c_str(), c.text) << c.ms;
    const struct {
        const char* text;
        uint32_t ms;
    } parsed[] = {{"1.1.0", 0}, {"0.0.10", 10}, {"2.2.250", 2750}, {"3", 4000}, {"", 0}, {"1.3", 1000}};
    for (const auto& c : parsed) EXPECT_EQ(d.parsePosition(c.text), c.ms) << c.text;
    // In 6/8 the beat is an eighth of 250 ms and a bar is 1500 ms, so 1750 ms is bar 2, beat 2.
    d.numerator = 6;
    d.denominator = 8;
    EXPECT_STREQ(d.formatPosition(1750).c_str(), "2.2.0");
    EXPECT_EQ(d.parsePosition("2.2.0"), 1750u);
}

TEST(MidiDataTools, QuantizeMovesTimesOntoTheGrid) {
    MidiData d;  // 120 bpm: sixteenth notes every 125 ms
    d.addEvent(event(0, packMessage(0x80, 60, 0)));
    d.addEvent(event(60, packMessage(0x90, 60, 100)));
    d.addEvent(event(70, packMessage(0x90, 62, 100)));
    d.addEvent(event(130, packMessage(0x80, 62, 0)));
    d.addEvent(event(310, packMessage(0xB0, 7, 100)));
    // With sixteenths of 125 ms, 60 snaps back to 0, 70 forward to 125 and 310 to 250. The
    // note-off already at 0 keeps its place ahead of the note-on moved there.
    d.quantize(16);
    // The end of note 62 snaps to 123, before its start at 125: it ends 1 ms after it instead, and
    // the list is in order again.
    EXPECT_EQ(times(d), (std::vector<uint32_t>{0, 0, 125, 126, 250}));
    EXPECT_TRUE(d.isSorted());
    EXPECT_EQ(d.eventAt(3).message, packMessage(0x80, 62, 0));
}

TEST(MidiDataTools, QuantizeNeverEndsANoteBeforeItStarts) {
    // Drum-pad notes of 3 to 20 ms at 120 bpm on the 1/64 grid (31.25 ms), on two tracks.
    MidiData d;
    for (uint32_t i = 0; i < 40; ++i) {
        // Notes start 97 ms apart and last 3 to 20 ms, less than the 31.25 ms grid step, so both
        // ends of a note can snap to the same point.
        const uint32_t on = 17 + i * 97, length = 3 + (i * 7) % 18;
        d.addEvent(event(on, packMessage(0x90, uint8_t(36 + i % 12), 100), uint16_t(i % 2)));
        d.addEvent(event(on + length, packMessage(0x80, uint8_t(36 + i % 12), 0), uint16_t(i % 2)));
    }
    d.quantize(64);
    EXPECT_TRUE(d.isSorted());
    for (size_t i = 0; i < d.eventCount(); ++i) {
        if ((d.eventAt(i).message & 0xF0) != 0x90) continue;
        const int64_t off = d.findPartnerNote(i);
        // findPartnerNote from a note-on searches forward; the 32 ms upper bound covers one 31.25
        // ms grid step.
        ASSERT_GT(off, int64_t(i));
        EXPECT_GE(d.eventAt(size_t(off)).time, d.eventAt(i).time + 1);
        EXPECT_LE(d.eventAt(size_t(off)).time, d.eventAt(i).time + 32);
    }
}

TEST(MidiDataTools, RemoveLeadingBarsShiftsByWholeBars) {
    MidiData d;
    d.addEvent(event(0, packMessage(0xC0, 5)));
    d.addEvent(event(3000, packMessage(0xB0, 7, 100), 1));
    d.addEvent(event(3500, packMessage(0xB0, 10, 64), 0));
    d.addEvent(event(4100, packMessage(0x90, 60, 100)));
    d.addEvent(event(4600, packMessage(0x80, 60, 0)));
    // The first note-on is at 4100 ms, so two whole 2000 ms bars go. 4100 becomes 100 and 4600
    // becomes 600, while events before 4000 ms are held at 0.
    d.removeLeadingBars();
    EXPECT_EQ(times(d), (std::vector<uint32_t>{0, 0, 0, 100, 600}));
    EXPECT_TRUE(d.isSorted());
    // The events that collected at 0 are back in list order: track 0 before track 1.
    EXPECT_EQ(d.eventAt(1).message, packMessage(0xB0, 10, 64));
    EXPECT_EQ(d.eventAt(2).track, 1);

    MidiData noNote;
    noNote.addEvent(event(5000, packMessage(0xB0, 7, 1)));
    noNote.removeLeadingBars();
    EXPECT_EQ(noNote.eventAt(0).time, 5000u);
}

TEST(MidiDataTools, RemoveTracksRenumbersTheRest) {
    MidiData d;
    d.setTrackName(0, "Drums");
    d.setTrackName(1, "Empty");
    d.setTrackName(2, "Bass");
    d.addEvent(event(0, packMessage(0x90, 36, 100), 0));
    d.addEvent(event(10, packMessage(0x90, 40, 100), 2));
    d.addEvent(event(20, packMessage(0x90, 41, 100), 3));
    // Track 1 holds no event and is removed. Events on tracks 2 and 3 move down by one, and the
    // info of track 2 now sits at 1.
    d.removeEmptyTracks();
    ASSERT_EQ(d.eventCount(), 3u);
    EXPECT_EQ(d.eventAt(1).track, 1);
    EXPECT_EQ(d.eventAt(2).track, 2);
    EXPECT_STREQ(d.trackName(1).c_str(), "Bass");
    EXPECT_EQ(d.trackInfoCount(), 2u);

    // Deletes note 40 and renumbers the note-41 event from track 2 to 1.
    d.removeTrack(1);
    ASSERT_EQ(d.eventCount(), 2u);
    EXPECT_EQ(d.eventAt(1).track, 1);
    EXPECT_EQ(d.eventAt(1).data1(), 41);
    EXPECT_EQ(d.trackInfoCount(), 1u);
    EXPECT_TRUE(d.isSorted());
}

TEST(MidiDataTools, RemoveChannelAndStereoControllers) {
    MidiData d;
    d.addEvent(event(0, packMessage(0xB0, 10, 0), 0));
    d.addEvent(event(0, packMessage(0xB1, 10, 0), 1));
    d.addEvent(event(0, packMessage(0xB1, 8, 0), 1));
    d.addEvent(event(0, packMessage(0xB1, 7, 0), 1));
    MidiEvent sysex = event(5, 0xF0);
    const uint8_t bytes[] = {0xF0, 0x7E, 0xF7};
    sysex.sysexData = midi::makeSysexBlock(bytes, 3);
    d.addEvent(sysex);
    d.addEvent(event(10, packMessage(0x92, 60, 1), 2));
    // Controllers 10 (pan) and 8 (balance) on channel 1 are dropped. Channel 0's controller 10,
    // the volume controller and the system-exclusive event stay.
    d.removeStereoControllers();
    EXPECT_EQ(messages(d), (std::vector<uint32_t>{packMessage(0xB0, 10, 0), packMessage(0xB1, 7, 0), 0xF0,
                                                  packMessage(0x92, 60, 1)}));
    d.removeChannel(0);  // the system-exclusive event belongs to no channel
    EXPECT_EQ(messages(d), (std::vector<uint32_t>{packMessage(0xB1, 7, 0), 0xF0, packMessage(0x92, 60, 1)}));
}

TEST(MidiDataTools, AllocateChannelReusesOrSetsUp) {
    MidiData empty;
    midi::ChannelAllocation setting;
    setting.program = 24;
    setting.bankMsb = 1;
    setting.bankLsb = 2;
    setting.volume = 90;
    setting.pan = -10;
    // On an empty list, channel 15 is chosen and set up with program, bank MSB and LSB, then pan
    // and balance at 64 - 10 = 54, then volume. A second call finds it already set up and adds
    // nothing.
    EXPECT_EQ(empty.allocateChannel(setting), 15);
    EXPECT_EQ(messages(empty), (std::vector<uint32_t>{packMessage(0xCF, 24), packMessage(0xBF, 0, 1),
                                                      packMessage(0xBF, 32, 2), packMessage(0xBF, 10, 54),
                                                      packMessage(0xBF, 8, 54), packMessage(0xBF, 7, 90)}));
    EXPECT_EQ(empty.allocateChannel(setting), 15);
    EXPECT_EQ(empty.eventCount(), 6u);

    MidiData d;
    for (uint8_t ch = 0; ch < 16; ++ch) d.addEvent(event(0, packMessage(uint8_t(0xC0 | ch), ch)));
    d.addEvent(event(0, packMessage(0xB3, 0, 1)));
    d.addEvent(event(0, packMessage(0xB3, 32, 2)));
    d.addEvent(event(0, packMessage(0xB3, 7, 90)));
    d.addEvent(event(0, packMessage(0xB3, 10, 54)));
    setting.program = 3;
    // Channel 3 already has program 3 with matching bank, volume and pan, so it is reused. No
    // channel has program 99 and none is free, so 255 comes back and nothing is added.
    EXPECT_EQ(d.allocateChannel(setting), 3);
    EXPECT_EQ(d.eventCount(), 20u);
    setting.program = 99;
    EXPECT_EQ(d.allocateChannel(setting), 255);
    EXPECT_EQ(d.eventCount(), 20u);
}

TEST(MidiDataTools, MergeChannelsJoinsEqualVoices) {
    MidiData d;
    for (uint8_t ch = 0; ch < 2; ++ch) {
        d.addEvent(event(0, packMessage(uint8_t(0xB0 | ch), 0, 0)));
        d.addEvent(event(0, packMessage(uint8_t(0xB0 | ch), 32, 0)));
        d.addEvent(event(0, packMessage(uint8_t(0xC0 | ch), 5)));
    }
    d.addEvent(event(100, packMessage(0x90, 60, 100)));
    d.addEvent(event(100, packMessage(0x91, 64, 100)));
    d.addEvent(event(200, packMessage(0xC1, 7)));
    // Channels 0 and 1 carry the same bank and program, so channel 1 folds into 0. Its setup
    // events go and its note-on becomes 0x90, while the later program change on channel 1 is kept
    // as it is.
    d.mergeChannels();
    EXPECT_EQ(messages(d), (std::vector<uint32_t>{packMessage(0xB0, 0, 0), packMessage(0xB0, 32, 0),
                                                  packMessage(0xC0, 5), packMessage(0x90, 60, 100),
                                                  packMessage(0x90, 64, 100), packMessage(0xC1, 7)}));
}

TEST(MidiDataTools, FindPartnerNote) {
    MidiData d;
    d.addEvent(event(0, packMessage(0x90, 60, 100), 0));    // 0
    d.addEvent(event(0, packMessage(0x90, 60, 100), 1));    // 1
    d.addEvent(event(10, packMessage(0x90, 60, 0), 0));     // 2: velocity 0 is no end
    d.addEvent(event(20, packMessage(0x80, 60, 0), 1));     // 3
    d.addEvent(event(30, packMessage(0x81, 60, 0), 0));     // 4: other channel
    d.addEvent(event(40, packMessage(0x80, 60, 0), 0));     // 5
    d.addEvent(event(50, packMessage(0xB0, 7, 1), 0));      // 6
    // The search matches note, channel and track, so track 1's note-on pairs with the note-off at
    // 3. From an end it looks back to the nearest note-on, so event 5 finds the velocity-0 event
    // 2.
    EXPECT_EQ(d.findPartnerNote(0), 5);
    EXPECT_EQ(d.findPartnerNote(1), 3);
    EXPECT_EQ(d.findPartnerNote(3), 1);
    EXPECT_EQ(d.findPartnerNote(5), 2);
    // Event 4 has no note-on on its channel, 6 is no note, and 99 is past the end; each gives -1.
    EXPECT_EQ(d.findPartnerNote(4), -1);
    EXPECT_EQ(d.findPartnerNote(6), -1);
    EXPECT_EQ(d.findPartnerNote(99), -1);
}

}  // namespace

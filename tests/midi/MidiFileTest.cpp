/*
 * Tests the standard MIDI file writer (encodeMidiFile, writeMidiFile) and reader (readMidiBytes,
 * readMidiFile) on MidiData. The writer sets the division to a quarter's length in ms (600 at 100
 * bpm, 500 at 120), so one tick is one millisecond, and emits per-track delta times. The reader
 * converts ticks back through the tempo map of all tracks, sorts the events into the list and
 * removes leading empty bars. Helpers from TestFiles build headers, chunks and quantities. Cases
 * cover round trips, tick conversion, malformed lengths, bad headers, large inputs and file I/O
 * failures.
 */
#include "midi/MidiFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Exceptions.h"
#include "TestFiles.h"

using midi::MidiData;
using midi::MidiEvent;
using midi::packMessage;
using namespace testfiles;

namespace {

// facts, when given, receives the format, chunk count and division read from the header.
int readBytes(MidiData& d, const Bytes& bytes, midi::MidiFileFacts* facts = nullptr) {
    return midi::readMidiBytes(d, bytes.data(), bytes.size(), facts);
}

// The default sequence of -1 lets the list number the event itself.
MidiEvent event(uint32_t time, uint32_t message, uint16_t track = 0) {
    MidiEvent e;
    e.time = time;
    e.message = message;
    e.track = track;
    return e;
}

// One format-0 file with the given track data at division 500 (one tick = 1 ms at 120 bpm).
Bytes singleTrackFile(const Bytes& events, int division = 500) {
    Bytes file = header(0, 1, division);
    Bytes data = events;
    append(data, endOfTrack());
    append(file, track(data));
    return file;
}

TEST(MidiFileWrite, WorkedExampleComesOutByteForByte) {
    MidiData d;
    d.tempo = 100;
    d.addEvent(event(0, packMessage(0x90, 60, 100)));
    d.addEvent(event(500, packMessage(0x90, 60, 0)));
    // Header: format 0, one track, division 0x0258 = 600, which at 100 bpm makes one tick one
    // millisecond.
    Bytes expected = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x02, 0x58};
    // Port meta FF 21 carries 0xFF for the unset port, and tempo 0x0927C0 is 600000 us per
    // quarter. Delta 0x83 0x74 is 3*128+116 = 500, and the velocity-0 note-on is written as
    // note-off 0x80.
    Bytes data = {0x00, 0xFF, 0x21, 0x01, 0xFF,
                  0x00, 0xFF, 0x7F, 0x08, 0x00, 'O', 'R', 'V', 'E', 'X', 0x00, 0xFF,
                  0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,
                  0x00, 0x90, 0x3C, 0x64,
                  0x83, 0x74, 0x80, 0x3C, 0x00,
                  0x00, 0xFF, 0x2F, 0x00};
    append(expected, track(data));
    // false keeps tracks in separate chunks; with only track 0 in use, the header still says
    // format 0.
    EXPECT_EQ(midi::encodeMidiFile(d, false), expected);
}

TEST(MidiFileWrite, TrackHeaderEventsAndLeftOutEvents) {
    MidiData d;
    d.tempo = 0;  // not a usable tempo: written as 120
    d.numerator = 6;
    d.denominator = 8;
    d.setTrackName(0, "Lead");
    d.setInstrumentName(0, "Synth");
    d.setDeviceName(0, "Dev");
    d.setTrackPort(0, 3);
    d.addEvent(event(100, packMessage(0xF8)));           // real-time: left out, no delta
    d.addEvent(event(200, packMessage(0xC2, 7)));
    MidiEvent sysex = event(300, 0xF0);
    const uint8_t bytes[] = {0xF0, 0x41, 0x10, 0xF7};
    sysex.sysexData = midi::makeSysexBlock(bytes, sizeof bytes);
    d.addEvent(sysex);
    d.addEvent(event(450, packMessage(0xD2, 33)));
    Bytes file = midi::encodeMidiFile(d, false);
    // Division 500 follows from the 120 bpm used in place of tempo 0.
    Bytes expected = header(0, 1, 500);
    // Name, instrument and device go out as FF 03, FF 04 and FF 09 text and the port as FF 21. 6/8
    // becomes FF 58 with the denominator as the power 3. The system-exclusive length 3 counts the
    // bytes after F0, and 0x81 0x48 is 128+72 = 200.
    Bytes data = {0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd',
                  0x00, 0xFF, 0x04, 0x05, 'S', 'y', 'n', 't', 'h',
                  0x00, 0xFF, 0x09, 0x03, 'D', 'e', 'v',
                  0x00, 0xFF, 0x21, 0x01, 0x03,
                  0x00, 0xFF, 0x7F, 0x08, 0x00, 'O', 'R', 'V', 'E', 'X', 0x00, 0x03,
                  0x00, 0xFF, 0x58, 0x04, 6, 3, 12, 8,
                  0x81, 0x48, 0xC2, 0x07,                    // 200 ms after the start
                  0x64, 0xF0, 0x03, 0x41, 0x10, 0xF7,        // 100 ms later
                  0x81, 0x16, 0xD2, 0x21,                    // 150 ms later: the block did not shift it
                  0x00, 0xFF, 0x2F, 0x00};
    append(expected, track(data));
    EXPECT_EQ(file, expected);
}

TEST(MidiFileWrite, OneChunkPerTrackOrAllInOne) {
    MidiData d;
    d.addEvent(event(0, packMessage(0x90, 60, 100), 0));
    d.addEvent(event(0, packMessage(0x91, 62, 100), 2));
    Bytes multi = midi::encodeMidiFile(d, false);
    EXPECT_EQ(multi[9], 1);   // format 1
    EXPECT_EQ(multi[11], 3);  // tracks 0, 1 (empty) and 2
    // Passing true collapses every track into one format-0 chunk.
    Bytes single = midi::encodeMidiFile(d, true);
    EXPECT_EQ(single[9], 0);
    EXPECT_EQ(single[11], 1);
    MidiData back;
    ASSERT_EQ(readBytes(back, single), midi::midiFileOk);
    EXPECT_EQ(back.eventCount(), 2u);
}

TEST(MidiFileWrite, DeltaTimesNeverGoBackNorExceedFourBytes) {
    // An event earlier than the one before it (as an unsorted list may hold) goes out with delta 0
    // and does not shift the events after it; a gap longer than the largest quantity is carried by
    // empty text events that the reader drops again; data bytes above 127 never reach the file.
    MidiData d;
    // insertEventAt puts each event at the given index without sorting, so the list can step back
    // in time.
    d.insertEventAt(event(1000, packMessage(0x90, 60, 100)), 0);
    d.insertEventAt(event(998, packMessage(0x80, 60, 0)), 1);
    d.insertEventAt(event(2000, packMessage(0x90, 62, 100)), 2);
    d.insertEventAt(event(2000u + midi::maxVariableQuantity + 5000u, packMessage(0x80, 62, 0)), 3);
    d.insertEventAt(event(2000u + midi::maxVariableQuantity + 6000u, packMessage(0x90, 200, 130)), 4);
    const Bytes file = midi::encodeMidiFile(d, false);
    // Skips the 14-byte header chunk and the 8-byte track chunk header.
    const Bytes data(file.begin() + 14 + 8, file.end());
    // Walk the track: no quantity longer than four bytes.
    size_t longest = 0, run = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        // Quantity continuation bytes, status bytes and any data byte of 128 or more set the high
        // bit. With data clamped, a run longer than 3 could only come from a quantity of five or
        // more bytes.
        run = data[i] & 0x80 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 3u);  // at most three continuation bytes before the last
    MidiData back;
    ASSERT_EQ(readBytes(back, file), midi::midiFileOk);
    ASSERT_EQ(back.eventCount(), 5u);
    EXPECT_EQ(back.eventAt(0).time, 1000u);
    EXPECT_EQ(back.eventAt(1).time, 1000u);  // written with delta 0
    EXPECT_EQ(back.eventAt(2).time, 2000u);  // not 2 ms late
    EXPECT_EQ(back.eventAt(3).time, 2000u + midi::maxVariableQuantity + 5000u);
    // Note 200 and velocity 130 come back clamped to 127.
    EXPECT_EQ(back.eventAt(4).message, packMessage(0x90, 127, 127));
    for (size_t i = 0; i < back.eventCount(); ++i) EXPECT_FALSE(midi::isMetaEvent(back.eventAt(i))) << i;
}

TEST(MidiFileRoundTrip, MetaEventsKeepTheirTrackTimeAndBytes) {
    MidiData d;
    d.setTrackName(0, "Song");
    const std::string lyric = "la la", marker = "Chorus";
    d.addEvent(midi::makeMetaEvent(0, 0, 0x02, reinterpret_cast<const uint8_t*>("(c)"), 3));
    d.addEvent(event(0, packMessage(0x90, 60, 100), 1));
    d.addEvent(event(500, packMessage(0x80, 60, 0), 1));
    d.addEvent(midi::makeMetaEvent(2, 250, 0x05, reinterpret_cast<const uint8_t*>(lyric.data()), lyric.size()));
    d.addEvent(midi::makeMetaEvent(0, 1000, 0x06, reinterpret_cast<const uint8_t*>(marker.data()), marker.size()));
    d.addEvent(midi::makeMetaEvent(3, 1500, 0x59, reinterpret_cast<const uint8_t*>("\x02\x01"), 2));
    MidiData back;
    midi::MidiFileFacts facts;
    ASSERT_EQ(readBytes(back, midi::encodeMidiFile(d, false), &facts), midi::midiFileOk);
    EXPECT_EQ(facts.trackChunks, 4);  // the lyrics track and the key-signature track stay
    EXPECT_STREQ(back.trackName(0).c_str(), "Song");
    std::vector<std::tuple<uint16_t, uint32_t, uint8_t, std::string>> metas;
    for (const MidiEvent& e : back.events())
        if (midi::isMetaEvent(e))
            metas.emplace_back(e.track, e.time, midi::metaType(e),
                               std::string(reinterpret_cast<const char*>(e.sysexData->bytes()), e.sysexData->size()));
    using M = std::tuple<uint16_t, uint32_t, uint8_t, std::string>;
    EXPECT_EQ(metas, (std::vector<M>{M{0, 0, 0x02, "(c)"}, M{2, 250, 0x05, lyric}, M{0, 1000, 0x06, marker},
                                      M{3, 1500, 0x59, std::string("\x02\x01")}}));
    EXPECT_STREQ(midi::describeMetaEvent(back.eventAt(2)).c_str(), "Lyric: la la");
    // Single track: every meta event in the one track, at its time.
    MidiData single;
    ASSERT_EQ(readBytes(single, midi::encodeMidiFile(d, true)), midi::midiFileOk);
    size_t count = 0;
    for (const MidiEvent& e : single.events()) count += midi::isMetaEvent(e);
    EXPECT_EQ(count, 4u);
}

TEST(MidiFileRoundTrip, KeepsEventsNamesTempoAndSignature) {
    TempDir dir;
    MidiData d;
    d.tempo = 100;
    d.numerator = 3;
    d.denominator = 4;
    d.setTrackName(0, "Piano \xE9t\xE9");  // Windows-1252 bytes stay as they are
    d.setInstrumentName(1, "Bass");
    d.setDeviceName(1, "Synth 1");
    d.setTrackPort(1, 3);
    d.addEvent(event(3600, packMessage(0xC0, 5), 0));       // two empty bars (1800 ms each) come first
    d.addEvent(event(3700, packMessage(0x90, 60, 100), 0));
    d.addEvent(event(3800, packMessage(0x91, 40, 90), 1));
    MidiEvent sysex = event(3900, 0xF0, 1);
    const uint8_t bytes[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    sysex.sysexData = midi::makeSysexBlock(bytes, sizeof bytes);
    d.addEvent(sysex);
    d.addEvent(event(4300, packMessage(0x90, 60, 0), 0));
    d.addEvent(event(4400, packMessage(0xE1, 0, 64), 1));
    std::string path = dir.file("song.mid");
    // false asks for one chunk per track; tempo 100 makes the file's division 600.
    ASSERT_TRUE(midi::writeMidiFile(d, path, false));

    MidiData back;
    midi::MidiFileFacts facts;
    ASSERT_EQ(midi::readMidiFile(back, path, &facts), midi::midiFileOk);
    EXPECT_EQ(facts.format, 1);
    EXPECT_EQ(facts.trackChunks, 2);
    EXPECT_EQ(facts.division, 600);
    // Tempo and 3/4 are taken from the tempo and time-signature meta events read back.
    EXPECT_EQ(back.tempo, 100);
    EXPECT_EQ(back.numerator, 3u);
    EXPECT_EQ(back.denominator, 4u);
    EXPECT_STREQ(back.trackName(0).c_str(), "Piano \xE9t\xE9");
    EXPECT_STREQ(back.instrumentName(1).c_str(), "Bass");
    EXPECT_STREQ(back.deviceName(1).c_str(), "Synth 1");
    EXPECT_EQ(back.trackPort(0), 255);  // the default port comes back as 255
    EXPECT_EQ(back.trackPort(1), 3);
    ASSERT_EQ(back.eventCount(), d.eventCount());
    for (size_t i = 0; i < d.eventCount(); ++i) {
        const MidiEvent& want = d.eventAt(i);
        const MidiEvent& got = back.eventAt(i);
        // Reading removes the two empty 1800 ms bars, so every time comes back 3600 ms earlier.
        EXPECT_EQ(got.time, want.time - 3600) << i;
        EXPECT_EQ(got.track, want.track) << i;
        // A note-on with velocity 0 comes back as a note-off.
        uint32_t message = want.message == packMessage(0x90, 60, 0) ? packMessage(0x80, 60, 0) : want.message;
        EXPECT_EQ(got.message, message) << i;
    }
    // The system-exclusive event at 3900 is fourth in time order, and its block keeps the leading
    // F0.
    ASSERT_TRUE(back.eventAt(3).sysexData);
    EXPECT_EQ(Bytes(back.eventAt(3).sysexData->bytes(), back.eventAt(3).sysexData->bytes() + 6),
              Bytes(bytes, bytes + 6));
}

TEST(MidiFileRead, TickConversionByDivision) {
    const struct {
        int division;
        uint32_t tick;
        uint32_t ms;
    } cases[] = {
        {480, 480, 500},          // 480 per quarter at 120 bpm
        {500, 1234, 1234},        // one tick is one millisecond
        {96, 1, 5},               // 5.208 ms: truncated
        {-(25 << 8) | 40, 777, 777},  // SMPTE 25 fps x 40 = 1000 ticks per second
        {-(30 << 8) | 4, 120, 1000},  // SMPTE 30 fps x 4 = 120 ticks per second
        {0, 321, 321},            // no division: ticks stay
    };
    for (const auto& c : cases) {
        // A note-on at 0 keeps removeLeadingBars out of the way.
        Bytes events = {0x00, 0x90, 0x24, 0x64};
        append(events, quantity(c.tick));
        append(events, {0x80, 0x24, 0x00});
        MidiData d;
        ASSERT_EQ(readBytes(d, singleTrackFile(events, c.division)), midi::midiFileOk);
        ASSERT_EQ(d.eventCount(), 2u);
        EXPECT_EQ(d.eventAt(1).time, c.ms) << "division " << c.division;
    }
}

TEST(MidiFileRead, TempoChangesFollowTheTempoMapOfAllTracks) {
    // Track 0 holds the tempo map: 120 bpm, then 240 bpm from tick 960; track 1 the notes.
    Bytes conductor = tempoEvent(0, 500000);
    append(conductor, tempoEvent(960, 250000));
    append(conductor, endOfTrack());
    Bytes notes = {0x00, 0x90, 0x3C, 0x64};
    append(notes, quantity(960));
    append(notes, {0x80, 0x3C, 0x00});   // tick 960: 1000 ms
    append(notes, quantity(960));
    append(notes, {0x90, 0x3E, 0x64});   // tick 1920: 1000 + 2 quarters of 250 ms
    append(notes, endOfTrack());
    Bytes file = header(1, 2, 480);
    append(file, track(conductor));
    append(file, track(notes));
    MidiData d;
    ASSERT_EQ(readBytes(d, file), midi::midiFileOk);
    // The two tempo events set the timing and the tempo field but do not come back as list events.
    ASSERT_EQ(d.eventCount(), 3u);
    EXPECT_EQ(d.eventAt(1).time, 1000u);
    EXPECT_EQ(d.eventAt(2).time, 1500u);
    EXPECT_EQ(d.tempo, 240);  // the last set-tempo event read
}

TEST(MidiFileRead, SingleTempoInTheFirstTrackGivesItsBpm) {
    // 600000 us per quarter is 100 bpm. Delta 0x83 0x60 = 480 ticks, one quarter, is 600 ms.
    Bytes conductor = tempoEvent(0, 600000);
    append(conductor, endOfTrack());
    Bytes notes = {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x00};  // tick 480
    append(notes, endOfTrack());
    Bytes file = header(1, 2, 480);
    append(file, track(conductor));
    append(file, track(notes));
    MidiData d;
    ASSERT_EQ(readBytes(d, file), midi::midiFileOk);
    EXPECT_EQ(d.tempo, 100);
    EXPECT_EQ(d.eventAt(1).time, 600u);
}

TEST(MidiFileRead, ExactArithmeticForTempiThatAreNoWholeBpm) {
    // 70 bpm is 857142 us per quarter (not exact): each of the 10 quarters lasts 857.142 ms.
    Bytes events = tempoEvent(0, 857142);
    append(events, {0x00, 0x90, 0x3C, 0x64});
    append(events, quantity(96 * 10));
    append(events, {0x80, 0x3C, 0x00});
    MidiData d;
    ASSERT_EQ(readBytes(d, singleTrackFile(events, 96)), midi::midiFileOk);
    EXPECT_EQ(d.tempo, 70);
    // 960 ticks at 96 per quarter are 10 quarters: 8571420 us = 8571.42 ms, truncated to 8571.
    // Rounding each quarter to 857 ms first would give 8570.
    EXPECT_EQ(d.eventAt(1).time, 8571u);
}

TEST(MidiFileRead, RunningStatusSysexAndEscapes) {
    Bytes events = {0x00, 0x90, 0x3C, 0x64,                    // note on
                    0x0A, 0x3E, 0x64,                          // running status: another note on at 10
                    0x00, 0xF0, 0x03, 0x41, 0x10, 0xF7,        // system exclusive at 10
                    0x00, 0xF7, 0x02, 0x0A, 0x0B,              // escape packet: skipped by its length
                    0x0A, 0x3C, 0x00,                          // running status still note on (velocity 0 kept)
                    0x00, 0xC5, 0x07,                          // program change: one data byte
                    0x00, 0xF8, 0x00,                          // real-time status: consumed, no event
                    0x05, 0xFF, 0x01, 0x02, 'h', 'i',          // text meta: kept as a meta event
                    0x00, 0xE2, 0x00, 0x40};
    MidiData d;
    ASSERT_EQ(readBytes(d, singleTrackFile(events)), midi::midiFileOk);
    // Seven events: the escape packet and the real-time byte give none, while the text meta event
    // is kept.
    ASSERT_EQ(d.eventCount(), 7u);
    EXPECT_EQ(d.eventAt(0).message, packMessage(0x90, 0x3C, 0x64));
    EXPECT_EQ(d.eventAt(1).message, packMessage(0x90, 0x3E, 0x64));
    EXPECT_EQ(d.eventAt(1).time, 10u);
    EXPECT_EQ(d.eventAt(2).message, 0xF0u);
    ASSERT_TRUE(d.eventAt(2).sysexData);
    EXPECT_EQ(Bytes(d.eventAt(2).sysexData->bytes(), d.eventAt(2).sysexData->bytes() + d.eventAt(2).sysexData->size()),
              (Bytes{0xF0, 0x41, 0x10, 0xF7}));
    EXPECT_EQ(d.eventAt(3).message, packMessage(0x90, 0x3C, 0x00));
    EXPECT_EQ(d.eventAt(3).time, 20u);
    EXPECT_EQ(d.eventAt(4).message, packMessage(0xC5, 0x07));
    ASSERT_TRUE(midi::isMetaEvent(d.eventAt(5)));
    EXPECT_EQ(midi::metaType(d.eventAt(5)), 0x01);
    EXPECT_EQ(d.eventAt(5).time, 25u);
    EXPECT_EQ(Bytes(d.eventAt(5).sysexData->bytes(), d.eventAt(5).sysexData->bytes() + 2), (Bytes{'h', 'i'}));
    EXPECT_EQ(d.eventAt(6).message, packMessage(0xE2, 0x00, 0x40));
    EXPECT_EQ(d.eventAt(6).time, 25u);
    // The reader numbers events in file order, and the sorted list keeps that order here.
    for (size_t i = 0; i < d.eventCount(); ++i) EXPECT_EQ(d.eventAt(i).sequence, int32_t(i));
}

TEST(MidiFileRead, MetaEventsSetNamesPortAndSignature) {
    Bytes events = {0x00, 0xFF, 0x03, 0x05, 'L', 0x00, 'e', 'a', 'd',     // NUL dropped
                    0x00, 0xFF, 0x21, 0x01, 0x02,
                    0x00, 0xFF, 0x7F, 0x08, 0x00, 't', 'i', 'x', 0x00, 0x00, 0x00, 0x05,
                    0x00, 0xFF, 0x7F, 0x08, 0x00, 'O', 'R', 'V', 'E', 'X', 0x00, 0x09,  // not read back
                    0x00, 0xFF, 0x58, 0x04, 0x07, 0x03, 0x0C, 0x08,
                    0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,                 // tempo 0: ignored
                    0x00, 0x90, 0x3C, 0x64};
    MidiData d;
    ASSERT_EQ(readBytes(d, singleTrackFile(events)), midi::midiFileOk);
    EXPECT_STREQ(d.trackName(0).c_str(), "Lead");
    EXPECT_EQ(d.trackPort(0), 5);
    // FF 58 07 03 gives 7/8, since the denominator byte is a power of two.
    EXPECT_EQ(d.numerator, 7u);
    EXPECT_EQ(d.denominator, 8u);
    EXPECT_EQ(d.tempo, 120);
}

TEST(MidiFileRead, LeadingEmptyBarsAreRemoved) {
    // Delta 0xA0 0x04 = 32*128+4 = 4100 ticks, which is 4100 ms at division 500; two 2000 ms bars
    // are removed.
    Bytes events = {0x00, 0xC0, 0x05, 0xA0, 0x04, 0x90, 0x3C, 0x64};  // note-on at 4100 ms
    MidiData d;
    ASSERT_EQ(readBytes(d, singleTrackFile(events)), midi::midiFileOk);
    ASSERT_EQ(d.eventCount(), 2u);
    EXPECT_EQ(d.eventAt(0).time, 0u);
    EXPECT_EQ(d.eventAt(1).time, 100u);
}

TEST(MidiFileRead, BadHeadersGive326AndLeaveTheListAlone) {
    Bytes good = singleTrackFile({0x00, 0x90, 0x3C, 0x64});
    Bytes wrongId = good;
    // Byte 3 is the last letter of the header id, byte 7 the low byte of the header length (6 in a
    // good file), and byte 9 the low byte of the format.
    wrongId[3] = 'x';
    Bytes wrongLength = good;
    wrongLength[7] = 7;
    Bytes format2 = good;
    format2[9] = 2;
    Bytes shortFile(good.begin(), good.begin() + 10);
    for (const Bytes& bad : {wrongId, wrongLength, format2, shortFile, Bytes{}}) {
        MidiData d;
        d.tempo = 99;
        d.addEvent(event(5, packMessage(0x90, 1, 1)));
        EXPECT_EQ(readBytes(d, bad), midi::midiFileBadHeader);
        EXPECT_EQ(d.tempo, 99);
        EXPECT_EQ(d.eventCount(), 1u);
    }
}

TEST(MidiFileRead, MissingTrackChunkGives327AndKeepsWhatWasRead) {
    Bytes file = header(1, 3, 480);
    Bytes first = {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x00};
    append(first, endOfTrack());
    append(file, track(first));
    // The header promises three tracks, but the second chunk id is wrong, so reading stops there.
    append(file, {'X', 'T', 'r', 'k', 0, 0, 0, 0});
    MidiData d;
    EXPECT_EQ(readBytes(d, file), midi::midiFileBadTrack);
    ASSERT_EQ(d.eventCount(), 2u);
    EXPECT_EQ(d.eventAt(1).time, 500u);  // converted as after success
}

TEST(MidiFileRead, ClaimedLengthsNeverLeadOutsideTheChunk) {
    const struct {
        const char* what;
        Bytes events;
        size_t eventsKept;
    } cases[] = {
        {"quantity of five bytes", {0x00, 0x90, 0x3C, 0x64, 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3E, 0x64}, 1},
        {"meta length past the end", {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x03, 0x7F, 'a'}, 1},
        {"sysex length past the end", {0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x01}, 1},
        {"escape length past the end", {0x00, 0x90, 0x3C, 0x64, 0x00, 0xF7, 0x05, 0x01}, 1},
        {"event cut short", {0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x3C}, 1},
        {"data byte without status", {0x00, 0x3C, 0x00, 0x90, 0x3C, 0x64}, 1},
        // A data byte of 128 or more would reach ports and files as a status byte.
        {"status byte as the first data byte", {0x00, 0x90, 0x3C, 0x64, 0x00, 0xB1, 0x88, 0x40, 0x00, 0x90, 0x3E, 0x64}, 1},
        {"status byte as the second data byte", {0x00, 0x90, 0x3C, 0x64, 0x00, 0xB1, 0x08, 0xC5, 0x00, 0x90, 0x3E, 0x64}, 1},
        {"status byte in running status", {0x00, 0x90, 0x3C, 0x64, 0x00, 0x3E, 0xC5, 0x00, 0x90, 0x3E, 0x64}, 1},
        {"status byte as a program", {0x00, 0x90, 0x3C, 0x64, 0x00, 0xC1, 0x85, 0x00, 0x90, 0x3E, 0x64}, 1},
    };
    for (const auto& c : cases) {
        Bytes file = header(0, 1, 500);
        append(file, track(c.events));  // no end-of-track event: the chunk end stops parsing
        MidiData d;
        // Claimed lengths that run past the chunk still give midiFileOk, not an error code.
        EXPECT_EQ(readBytes(d, file), midi::midiFileOk) << c.what;
        EXPECT_EQ(d.eventCount(), c.eventsKept) << c.what;
    }
    // A track length beyond the end of the file: the bytes that are there are read.
    Bytes file = header(0, 1, 500);
    // The second argument of track claims a chunk length of 100000 bytes.
    append(file, track({0x00, 0x90, 0x3C, 0x64, 0x10, 0x80, 0x3C, 0x00}, 100000));
    MidiData d;
    EXPECT_EQ(readBytes(d, file), midi::midiFileOk);
    EXPECT_EQ(d.eventCount(), 2u);
}

TEST(MidiFileRead, BulkLoadGivesTheSameListAsAddEvent) {
    // Sixteen tracks interleaved in time with many equal times across tracks.
    std::mt19937 random(7);
    MidiData expected;
    Bytes file = header(1, 16, 500);
    for (uint16_t t = 0; t < 16; ++t) {
        Bytes events;
        uint32_t time = 0;
        for (int i = 0; i < 300; ++i) {
            // Deltas of 0, 5 or 10 ms give many equal times across tracks. Track 0 starts with a
            // note-on at 0, so no leading bars are cut.
            uint32_t delta = (t == 0 && i == 0) ? 0 : random() % 3 * 5;
            time += delta;
            uint8_t status = uint8_t((i % 2 ? 0x80 : 0x90) | (t % 16));
            uint8_t note = uint8_t(40 + random() % 40);
            append(events, quantity(delta));
            append(events, {status, note, uint8_t(i % 2 ? 0 : 100)});
            // The reference list is built with addEvent in file order, track by track, so its
            // sequence numbers are what the reader must hand out.
            expected.addEvent(event(time, packMessage(status, note, uint8_t(i % 2 ? 0 : 100)), t));
        }
        append(events, endOfTrack());
        append(file, track(events));
    }
    MidiData d;
    ASSERT_EQ(readBytes(d, file), midi::midiFileOk);
    ASSERT_TRUE(d.isSorted());
    ASSERT_EQ(d.eventCount(), expected.eventCount());
    for (size_t i = 0; i < d.eventCount(); ++i) {
        // Equal sequence at every index shows the bulk path breaks ties exactly as addEvent does.
        ASSERT_EQ(d.eventAt(i).sequence, expected.eventAt(i).sequence) << i;
        ASSERT_EQ(d.eventAt(i).time, expected.eventAt(i).time) << i;
        ASSERT_EQ(d.eventAt(i).track, expected.eventAt(i).track) << i;
        ASSERT_EQ(d.eventAt(i).message, expected.eventAt(i).message) << i;
    }
}

TEST(MidiFileRead, LargeFileMatchesAStableSortOfTheFileOrder) {
    // Big enough for the reader's large-buffer path; 16 tracks interleaved, with system exclusive.
    struct Expected {
        uint32_t time;
        uint16_t track;
        int32_t sequence;
        uint32_t message;
    };
    std::vector<Expected> expected;
    std::mt19937 random(99);
    Bytes file = header(1, 16, 500);
    for (uint16_t t = 0; t < 16; ++t) {
        Bytes events;
        uint32_t time = 0;
        for (int i = 0; i < 12000; ++i) {
            uint32_t delta = (t == 0 && i == 0) ? 0 : random() % 4;
            time += delta;
            append(events, quantity(delta));
            // Every thousandth item is a system-exclusive block whose one data byte is the track
            // number.
            if (i % 1000 == 999) {
                append(events, {0xF0, 0x02, uint8_t(t), 0xF7});
                expected.push_back({time, t, int32_t(expected.size()), 0xF0});
                continue;
            }
            uint8_t status = uint8_t(0x90 | (t % 16));
            uint8_t note = uint8_t(random() % 128);
            append(events, {status, note, 0x40});
            expected.push_back({time, t, int32_t(expected.size()), packMessage(status, note, 0x40)});
        }
        append(events, endOfTrack());
        append(file, track(events));
    }
    // Sequence follows file order, so a stable sort on time, then track, gives the order the
    // reader must produce.
    std::stable_sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
        return a.time != b.time ? a.time < b.time : a.track < b.track;
    });
    MidiData d;
    ASSERT_EQ(readBytes(d, file), midi::midiFileOk);
    ASSERT_EQ(d.eventCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const MidiEvent& e = d.eventAt(i);
        ASSERT_EQ(e.sequence, expected[i].sequence) << i;
        ASSERT_EQ(e.time, expected[i].time) << i;
        ASSERT_EQ(e.message, expected[i].message) << i;
        if (e.message == 0xF0) {
            ASSERT_TRUE(e.sysexData);
            // The stored block is F0 plus the two data bytes, so byte 1 is the track number.
            ASSERT_EQ(e.sysexData->size(), 3u);
            ASSERT_EQ(e.sysexData->bytes()[1], e.track) << "each block stays with its own track";
        }
    }
}

TEST(MidiFileIo, OpenFailureThrowsAndFileIsAlwaysClosed) {
    TempDir dir;
    MidiData d;
    try {
        // A missing file throws tix::OpenReadError, with a fixed text and the path in its message,
        // rather than returning a code.
        midi::readMidiFile(d, dir.file("missing.mid"));
        FAIL() << "no exception";
    } catch (const tix::OpenReadError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("File Open For Read Failed"), std::string::npos) << message;
        EXPECT_NE(message.find("missing.mid"), std::string::npos) << message;
    }
    std::string path = dir.file("a.mid");
    writeBytes(path, singleTrackFile({0x00, 0x90, 0x3C, 0x64}));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(d.readMidiFile(f), midi::midiFileOk);  // closes f
    EXPECT_EQ(d.eventCount(), 1u);
}

TEST(MidiFileIo, FailedWriteKeepsThePreviousFileAndLeavesNoLitter) {
    TempDir dir;
    MidiData d;
    d.addEvent(event(0, packMessage(0x90, 60, 100)));
    // Writing into a folder that does not exist fails.
    EXPECT_FALSE(midi::writeMidiFile(d, dir.file("no/such/folder/x.mid"), false));
    // A target that cannot be replaced (a folder with content) stays, and no temporary file is left.
    std::filesystem::create_directory(dir.file("target.mid"));
    writeText(dir.file("target.mid/keep"), "x");
    EXPECT_FALSE(midi::writeMidiFile(d, dir.file("target.mid"), false));
    EXPECT_TRUE(std::filesystem::exists(dir.file("target.mid/keep")));
    size_t entries = 0;
    // Only the target.mid folder is left in the temporary directory.
    for (auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.exists();
    EXPECT_EQ(entries, 1u);
    // Replacing an existing file works and leaves only the new content.
    writeText(dir.file("song.mid"), "old");
    ASSERT_TRUE(midi::writeMidiFile(d, dir.file("song.mid"), false));
    // The old three-byte text is gone; the file now begins with the MThd header.
    EXPECT_EQ(readText(dir.file("song.mid")).substr(0, 4), "MThd");
}

TEST(MidiFileFixtures, RealFilesReadAsExpected) {
    const std::string dir = SONOLUX_TEST_DATA "/midi/";
    const struct {
        const char* file;
        int result;
        size_t events;
        int tempo;
        uint32_t lastTime;
    } cases[] = {
        {"format0_running_status.mid", 0, 8, 120, 1500},
        {"format1_tempo_map.mid", 0, 6, 60, 3000},
        {"smpte_sysex.mid", 0, 3, 120, 1000},
        {"truncated.mid", 327, 3, 120, 1000},
    };
    // Result 0 is midiFileOk and 327 is midiFileBadTrack; the truncated file still keeps the
    // events read before the break.
    for (const auto& c : cases) {
        MidiData d;
        EXPECT_EQ(midi::readMidiFile(d, dir + c.file), c.result) << c.file;
        EXPECT_EQ(d.eventCount(), c.events) << c.file;
        EXPECT_EQ(d.tempo, c.tempo) << c.file;
        if (d.eventCount()) {
            EXPECT_EQ(d.eventAt(d.eventCount() - 1).time, c.lastTime) << c.file;
        }
        EXPECT_TRUE(d.isSorted()) << c.file;
    }
}

}  // namespace

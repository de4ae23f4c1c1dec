// Items from events and back: the rows the editor shows, their order and texts, and that an
// unedited round trip gives back the same events, on hand-made lists and on real MIDI files.
#include "editor/EditItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "editor/EventEditor.h"
#include "midi/MidiFile.h"
#include "support/RequiredTools.h"

using editor::EditItem;
using editor::EventEditor;
using midi::MidiData;
using midi::MidiEvent;

namespace {

// Builds one event from a status byte and up to two data bytes, which midi::packMessage packs into
// one message; the track defaults to 0, which every case below uses except those that give a
// track.
MidiEvent ev(uint32_t time, uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0, uint16_t track = 0) {
    MidiEvent e;
    e.time = time;
    e.track = track;
    e.message = midi::packMessage(status, d1, d2);
    return e;
}

// Message 0xF0 marks a system exclusive event; the bytes passed in, including their own F0 and F7,
// go into the block made by makeSysexBlock.
MidiEvent sysex(uint32_t time, std::vector<uint8_t> bytes, uint16_t track = 0) {
    MidiEvent e;
    e.time = time;
    e.track = track;
    e.message = 0xF0;
    e.sysexData = midi::makeSysexBlock(bytes.data(), bytes.size());
    return e;
}

// With this table the editor names program changes, so program 5 shows as "Voice Electric Piano
// 2"; the load's result is not checked here.
midi::VoiceTable gmVoices() {
    midi::VoiceTable table;
    midi::loadVoiceTable(table, SONOLUX_SOURCE_DATA "/gm_voices.csv");
    return table;
}

// Everything that makes an event sound the same: time, track, message and sysex bytes.
using EventKey = std::tuple<uint32_t, uint16_t, uint32_t, std::vector<uint8_t>>;

// Two lists give equal keys when they hold the same events, counted with repeats, whatever their
// order or sequence numbers; an event without a sysex block gets an empty byte vector.
std::vector<EventKey> eventKeys(const MidiData& data) {
    std::vector<EventKey> keys;
    for (size_t i = 0; i < data.eventCount(); ++i) {
        const MidiEvent& e = data.eventAt(i);
        std::vector<uint8_t> bytes;
        if (e.sysexData) bytes.assign(e.sysexData->bytes(), e.sysexData->bytes() + e.sysexData->size());
        keys.emplace_back(e.time, e.track, e.message, bytes);
    }
    // Sorting makes the comparison blind to order, so a round trip may reorder events of one time;
    // each test checks order on its own with isSorted.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A note that ends where it starts comes back 1 ms long: written at its start, its end would sort
// before it (the editor gives both the start's sequence) and the note would never end.
MidiData withZeroLengthNotesOneMillisecondLong(const MidiData& song) {
    // A copy, so the song that was read stays as it was for the other side of the comparison.
    MidiData out = song;
    // Each key holds a queue of open note-on indices, first in first out, so overlapping notes of
    // one key pair as the editor pairs them: on at 0 and 100 with offs at 200 and 300 give two
    // notes of 200 ms.
    std::map<uint32_t, std::deque<size_t>> open;
    for (size_t i = 0; i < out.eventCount(); ++i) {
        const MidiEvent& e = out.eventAt(i);
        const uint8_t kind = e.status() & 0xF0;
        if (kind != 0x80 && kind != 0x90) continue;
        // Track in bits 16 and up, channel in bits 8 to 15, key in the low byte: track 1, channel
        // 2, note 60 gives 0x1023C.
        const uint32_t key = uint32_t(e.track) << 16 | uint32_t(e.channel()) << 8 | e.data1();
        // Only a note-on with velocity above 0 opens a note; a note-off or a zero-velocity note-on
        // ends the oldest open one of its key.
        if (kind == 0x90 && e.data2() > 0) {
            open[key].push_back(i);
        } else if (!open[key].empty()) {
            const size_t start = open[key].front();
            open[key].pop_front();
            // Only an end at the same time as its start moves, by exactly 1 ms; an end with no
            // open start is left as it is.
            if (out.eventAt(start).time == e.time) out.eventAt(i).time += 1;
        }
    }
    // Moving an end by 1 ms can pass it over other events of that time, so the list is sorted
    // again.
    out.sortEvents();
    return out;
}

// Opens the editor over song and confirms without an edit.
MidiData roundTrip(const MidiData& original, const midi::VoiceTable* voices) {
    // The editor works on a copy: opening it writes names into the song it is given, and confirm
    // writes the rows back into that same song.
    MidiData song = original;
    EventEditor editor;
    editor.open(song, voices);
    editor.confirm(song);
    return song;
}

// The rows' texts in the editor's own order.
std::vector<std::string> rows(const EventEditor& editor) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < editor.count(); ++i) texts.push_back(editor.rowText(i).str());
    return texts;
}

}  // namespace

// The row is tab-separated: channel 0 shows as " 1", 1000 ms is bar 1, beat 3 at 500 ms a beat, 60
// is C3, then velocity 100 and duration 1500 - 1000 = 500. The note-off's velocity 64 is kept as
// the release velocity.
TEST(EditItems, ANoteIsOneRowWithItsDuration) {
    MidiData song;
    song.addEvent(ev(1000, 0x90, 60, 100));
    song.addEvent(ev(1500, 0x80, 60, 64));
    EventEditor editor;
    editor.open(song, nullptr);
    ASSERT_EQ(editor.count(), 1u);
    EXPECT_EQ(editor.rowText(0).str(), " 1\t1.3.0\tNote C3\t100\t500");
    const EditItem& item = editor.items()[0];
    EXPECT_EQ(item.kind, editor::kindNote);
    EXPECT_EQ(item.duration, 500u);
    EXPECT_EQ(item.data2, 100);
    EXPECT_EQ(item.releaseVelocity, 64);
}

// buildItems gives one instrument entry per track: track 0 had no name and gets "Intrument#0"
// (spelled as the code spells it), and track 1 keeps "Bass".
TEST(EditItems, UnnamedTracksAreNamedInTheSongItself) {
    MidiData song;
    song.addEvent(ev(0, 0x90, 60, 100));
    song.addEvent(ev(10, 0x80, 60, 0));
    song.setInstrumentName(1, "Bass");
    std::vector<tix::STRING> entries;
    editor::buildItems(song, nullptr, entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].str(), "Intrument#0");
    EXPECT_EQ(entries[1].str(), "Bass");
    // The names stay in the list: cancelling the dialog does not undo them.
    EXPECT_EQ(song.trackName(0).str(), "Track#0");
    EXPECT_EQ(song.instrumentName(0).str(), "Intrument#0");
}

// The note starts and ends on channel 1; the flag makes confirm write the end back as note-on 0x91
// with velocity 0 and not as 0x81, so the keys match.
TEST(EditItems, AZeroVelocityNoteOnEndsTheNoteAndIsWrittenBackAsOne) {
    MidiData song;
    song.addEvent(ev(0, 0x91, 64, 90));
    song.addEvent(ev(250, 0x91, 64, 0));
    EventEditor editor;
    editor.open(song, nullptr);
    ASSERT_EQ(editor.count(), 1u);
    EXPECT_EQ(editor.items()[0].duration, 250u);
    EXPECT_TRUE(editor.items()[0].zeroVelocityEnd);
    EXPECT_EQ(eventKeys(roundTrip(song, nullptr)), eventKeys(song));
}

// Each voice row takes the time of its own program change (channel 0 at 0 ms is 1.1.0, channel 1
// at 500 ms is 1.2.0), not the time of the channel's first note.
TEST(EditItems, ProgramChangesGiveVoiceRowsAtTheirOwnChannelsTime) {
    const midi::VoiceTable voices = gmVoices();
    MidiData song;
    song.addEvent(ev(0, 0xC0, 5));
    song.addEvent(ev(500, 0xC1, 33));
    song.addEvent(ev(1000, 0x90, 60, 100));
    song.addEvent(ev(1000, 0x91, 40, 100));
    song.addEvent(ev(1200, 0x80, 60, 0));
    song.addEvent(ev(1200, 0x81, 40, 0));
    EventEditor editor;
    editor.open(song, &voices);
    const std::vector<std::string> expected = {
        " 1\t1.1.0\tVoice Electric Piano 2",
        " 2\t1.2.0\tVoice Electric Bass (finger)",
        " 1\t1.3.0\tNote C3\t100\t200",
        " 2\t1.3.0\tNote E1\t100\t200",
    };
    EXPECT_EQ(rows(editor), expected);
    EXPECT_EQ(eventKeys(roundTrip(song, &voices)), eventKeys(song));
}

// The program change on channel 2 becomes a voice row at time 0 with program 5.
TEST(EditItems, AVoiceRowIsWrittenAsProgramThenBanksThatAreSet) {
    MidiData song;
    song.addEvent(ev(0, 0xC2, 5));
    song.addEvent(ev(2000, 0x92, 60, 100));
    song.addEvent(ev(2100, 0x82, 60, 0));
    EventEditor editor;
    editor.open(song, nullptr);
    ASSERT_EQ(editor.count(), 2u);
    EXPECT_EQ(editor.items()[0].kind, editor::kindVoice);
    EXPECT_EQ(editor.items()[0].time, 0u);
    EXPECT_EQ(editor.items()[0].data1, 5);
    // A voice chosen in the inputs (no events behind it) writes program, then the banks <= 127.
    editor::EditorInput input;
    input.group = editor::InputGroup::voice;
    input.channel = 2;
    input.timeText = "1.1.0";
    input.voice = {7, 3, 200};
    input.voiceName = "Clavi";
    // Row 0 is replaced by the voice made from the inputs: program 7 and the bank values 3 and
    // 200.
    editor.change({0}, *editor.makeInputItem(input).item);
    MidiData out;
    // Only 3 of the two bank values fits a data byte, so out holds program 7, controller 0 with
    // value 3 on channel 2, and the note's two events: 4 in all.
    editor.confirm(out);
    ASSERT_EQ(out.eventCount(), 4u);
    EXPECT_EQ(out.eventAt(0).message, midi::packMessage(0xC2, 7));
    EXPECT_EQ(out.eventAt(1).message, midi::packMessage(0xB2, 0, 3));
    EXPECT_EQ(out.eventAt(0).time, 0u);
}

// Items that are equal in every field but their kind still get an order: the controller row first.
TEST(EditItems, EqualKeysPutAControllerRowBeforeANoteRow) {
    EditItem note, controller;
    note.kind = editor::kindNote;
    controller.kind = editor::kindController;
    note.data1 = controller.data1 = 10;
    EXPECT_TRUE(editor::itemSortsBefore(controller, note));
    EXPECT_FALSE(editor::itemSortsBefore(note, controller));
    // Same time, track and sequence through the list as well.
    MidiData song;
    MidiEvent on = ev(0, 0x90, 60, 100);
    on.sequence = 3;
    MidiEvent off = ev(100, 0x80, 60, 0);
    off.sequence = 3;
    MidiEvent cc = ev(0, 0xB0, 7, 100);
    cc.sequence = 3;
    song.addEvent(on);
    song.addEvent(off);
    song.addEvent(cc);
    EventEditor editor;
    editor.open(song, nullptr);
    // The note-on and note-off with one sequence become one note row; the controller at the same
    // time, track and sequence still comes first.
    ASSERT_EQ(editor.count(), 2u);
    EXPECT_EQ(editor.items()[0].kind, editor::kindController);
    EXPECT_EQ(editor.items()[1].kind, editor::kindNote);
}

// Channel 3 shows as 4, and the sysex row shows 256 in the channel column; the rows are sorted
// because only their texts, not the order among events of one time, are checked here.
TEST(EditItems, RowsShowEveryKindWithItsChannelColumn) {
    MidiData song;
    song.addEvent(ev(0, 0xA3, 60, 20));
    song.addEvent(ev(0, 0xD3, 50));
    song.addEvent(ev(0, 0xE3, 0, 64));
    song.addEvent(ev(0, 0xB3, 3, 1));
    song.addEvent(ev(0, 0xF8));
    song.addEvent(sysex(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EventEditor editor;
    editor.open(song, nullptr);
    std::vector<std::string> texts = rows(editor);
    std::sort(texts.begin(), texts.end());
    const std::vector<std::string> want = {
        " 4\t1.1.0\tChannel After Touch",
        " 4\t1.1.0\tController 3",
        " 4\t1.1.0\tPitch Wheel",
        " 4\t1.1.0\tPolyphonic After Touch",
        " 9\t1.1.0\tTiming",
        "256\t1.1.0\tSystem Exclusive",
    };
    EXPECT_EQ(texts, want);
}

// Hand-made lists that the plain pairing of notes and voices would lose something of.
TEST(EditItems, NothingIsLostByAnUneditedRoundTrip) {
    // Each case is a list that pairing notes with their ends and programs with their notes could
    // drop something from: a second start, a missing end, a lone end, banks set at other times, or
    // a voice on each track.
    struct Case {
        const char* name;
        std::vector<MidiEvent> events;
    };
    const std::vector<Case> cases = {
        {"overlapping notes of one key", {ev(0, 0x90, 60, 90), ev(100, 0x90, 60, 80), ev(200, 0x80, 60, 1), ev(300, 0x80, 60, 2)}},
        {"a note that never ends", {ev(0, 0x90, 61, 90), ev(10, 0x90, 62, 90), ev(20, 0x80, 62, 0)}},
        {"an end without a start", {ev(0, 0x80, 61, 5), ev(5, 0x90, 61, 0)}},
        {"program changes no note follows", {ev(0, 0xC4, 10), ev(100, 0xB4, 0, 1), ev(300, 0xB4, 32, 2)}},
        {"bank and program at different times", {ev(0, 0xB5, 0, 1), ev(50, 0xC5, 9), ev(100, 0x95, 60, 1), ev(150, 0x85, 60, 1)}},
        {"two programs before a note", {ev(0, 0xC0, 1), ev(10, 0xC0, 2), ev(20, 0x90, 50, 1), ev(30, 0x80, 50, 1)}},
        {"a voice per track",
         {ev(0, 0xC0, 1, 0, 0), ev(0, 0xC0, 2, 0, 1), ev(5, 0x90, 50, 1, 0), ev(6, 0x90, 50, 1, 1), ev(9, 0x80, 50, 1, 1),
          ev(9, 0x80, 50, 1, 0)}},
        {"system messages and exclusive", {ev(0, 0xF8), ev(0, 0xFA), sysex(3, {0xF0, 0x43, 0x10, 0xF7}), ev(4, 0xE0, 1, 2)}},
    };
    // With the voice table the program changes become named voice rows, so the round trip runs
    // through voice rows as well.
    const midi::VoiceTable voices = gmVoices();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiData song;
        for (const MidiEvent& e : c.events) song.addEvent(e);
        const MidiData back = roundTrip(song, &voices);
        EXPECT_EQ(eventKeys(back), eventKeys(song));
        // Besides holding the same events, the confirmed list must come back in sorted order.
        EXPECT_TRUE(back.isSorted());
    }
}

// The lyric is on track 2 at 500 ms and shows as 1.2.0; the marker is on track 0 at 0 ms; both
// show 256 in the channel column.
TEST(EditItems, MetaEventsAreRowsOfTheirOwnAndComeBackUnchanged) {
    MidiData song;
    const std::string lyric = "Blue moon";
    song.addEvent(midi::makeMetaEvent(2, 500, 0x05, reinterpret_cast<const uint8_t*>(lyric.data()), lyric.size()));
    song.addEvent(midi::makeMetaEvent(0, 0, 0x06, reinterpret_cast<const uint8_t*>("Verse"), 5));
    song.addEvent(ev(0, 0x90, 60, 90, 1));
    song.addEvent(ev(400, 0x80, 60, 0, 1));
    EventEditor editor;
    editor.open(song, nullptr);
    std::vector<std::string> texts = rows(editor);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{" 1\t1.1.0\tNote C3\t 90\t400", "256\t1.1.0\tMarker: Verse",
                                                "256\t1.2.0\tLyric: Blue moon"}));
    // A swap of channels leaves them alone; the confirmed list holds them as they were.
    EXPECT_FALSE(editor.swapChannels({0, 2}, 15, 0));
    // roundTrip opens a new editor over the song, so this checks that meta events come back, not
    // what the swap did in the editor above.
    const MidiData back = roundTrip(song, nullptr);
    EXPECT_EQ(eventKeys(back), eventKeys(song));
}

TEST(EditItems, ANoteThatEndsBeforeItStartsLastsOneMillisecond) {
    // As quantizing may leave it: the end 2 ms before the start, later in the list.
    MidiData song;
    // insertEventAt puts each event at the given index, so the end at 998 ms stays after its start
    // at 1000 ms.
    song.insertEventAt(ev(1000, 0x90, 60, 90), 0);
    song.insertEventAt(ev(998, 0x80, 60, 0), 1);
    EventEditor editor;
    editor.open(song, nullptr);
    ASSERT_EQ(editor.count(), 1u);
    EXPECT_EQ(editor.items()[0].duration, 1u);
    MidiData out;
    editor.confirm(out);
    ASSERT_EQ(out.eventCount(), 2u);
    EXPECT_EQ(out.eventAt(0).message, midi::packMessage(0x90, 60, 90));
    EXPECT_EQ(out.eventAt(1).message, midi::packMessage(0x80, 60, 0));
    // The duration is raised to 1, so the end is written at 1000 + 1 = 1001 ms.
    EXPECT_EQ(out.eventAt(1).time, 1001u);
    // A note typed with duration 0 still ends after it starts.
    EditItem item = editor.items()[0];
    item.duration = 0;
    item.time = 3000;
    editor.insert(item);
    // Confirming into out again gives 4 events, not 6: confirm writes all the rows afresh over
    // what out held.
    editor.confirm(out);
    ASSERT_EQ(out.eventCount(), 4u);
    EXPECT_EQ(out.eventAt(2).message & 0xF0, 0x90u);
    EXPECT_EQ(out.eventAt(3).time, 3001u);
}

// The offs end the starts in order, first in first out: 0 to 200 and 100 to 300, each 200 ms, with
// the second keeping release velocity 2.
TEST(EditItems, OverlappingNotesOfOneKeyEachEndOnce) {
    MidiData song;
    for (const MidiEvent& e : {ev(0, 0x90, 60, 90), ev(100, 0x90, 60, 80), ev(200, 0x80, 60, 1), ev(300, 0x80, 60, 2)})
        song.addEvent(e);
    EventEditor editor;
    editor.open(song, nullptr);
    ASSERT_EQ(editor.count(), 2u);
    EXPECT_EQ(editor.items()[0].duration, 200u);
    EXPECT_EQ(editor.items()[1].duration, 200u);
    EXPECT_EQ(editor.items()[1].releaseVelocity, 2);
}

// The lone note-off on channel 0 and the note-on on channel 2 that never ends each show as a row
// of their own; 10 ms shows as 1.1.10.
TEST(EditItems, UnpairedNoteEventsAreRowsOfTheirOwn) {
    MidiData song;
    song.addEvent(ev(0, 0x80, 61, 5));
    song.addEvent(ev(10, 0x92, 62, 90));
    EventEditor editor;
    editor.open(song, nullptr);
    EXPECT_EQ(rows(editor), (std::vector<std::string>{" 1\t1.1.0\tNote Off C#3", " 3\t1.1.10\tNote On D3"}));
}

// toEvents with every row sets tempo 120 and 4 beats to the bar whatever play held, while confirm
// keeps the song's 90, 3/8, track port and the instrument name given at open.
TEST(EditItems, ConfirmKeepsTempoAndSignatureWhilePlainConversionResets) {
    MidiData song;
    song.tempo = 90;
    song.numerator = 3;
    song.denominator = 8;
    song.addEvent(ev(0, 0x90, 60, 90));
    song.addEvent(ev(10, 0x80, 60, 0));
    song.setTrackPort(0, 2);
    EventEditor editor;
    editor.open(song, nullptr);
    MidiData play;
    play.tempo = 77;
    editor.toEvents(play, editor::itemsToPlay(editor.count(), {}));
    EXPECT_EQ(play.tempo, 120);
    EXPECT_EQ(play.numerator, 4u);
    editor.confirm(song);
    EXPECT_EQ(song.tempo, 90);
    EXPECT_EQ(song.numerator, 3u);
    EXPECT_EQ(song.denominator, 8u);
    EXPECT_EQ(song.trackPort(0), 2);
    EXPECT_EQ(song.instrumentName(0).str(), "Intrument#0");
}

// No selection plays every row, one selected row plays from it to the end, and more than one plays
// just those.
TEST(EditItems, PlayingTakesAllOrFromTheOneSelectedOrExactlyTheSelected) {
    EXPECT_EQ(editor::itemsToPlay(4, {}), (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(editor::itemsToPlay(4, {2}), (std::vector<size_t>{2, 3}));
    EXPECT_EQ(editor::itemsToPlay(4, {0, 3}), (std::vector<size_t>{0, 3}));
}

// Every MIDI file the project ships or tests with, and real songs from a package, come back the same.
TEST(EditItems, RealFilesSurviveAnUneditedRoundTrip) {
    // The project's demo song and every .mid file found at any depth under the test data.
    std::vector<std::filesystem::path> files = {SONOLUX_SOURCE_DATA "/demo.mid"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SONOLUX_TEST_DATA)) {
        if (entry.path().extension() == ".mid") files.push_back(entry.path());
    }
    const std::filesystem::path songs = "/usr/share/games/openttd/baseset/openmsx";
    size_t packaged = 0;
    // Packaged songs are added only when their directory exists; packaged counts them for the
    // check at the end.
    if (std::filesystem::is_directory(songs)) {
        for (const auto& entry : std::filesystem::directory_iterator(songs)) {
            if (entry.path().extension() == ".mid") {
                files.push_back(entry.path());
                ++packaged;
            }
        }
    }
    const midi::VoiceTable voices = gmVoices();
    size_t notes = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        MidiData song;
        const int result = midi::readMidiFile(song, file.string());
        if (result == midi::midiFileBadHeader) continue;  // nothing loaded, nothing to compare
        ASSERT_GT(song.eventCount(), 0u);
        EventEditor editor;
        MidiData edited = song;
        editor.open(edited, &voices);
        for (const EditItem& item : editor.items()) notes += item.kind == editor::kindNote;
        editor.confirm(edited);
        // The song read from the file is compared after zero-length notes are made 1 ms long, as
        // the editor writes them back.
        EXPECT_EQ(eventKeys(edited), eventKeys(withZeroLengthNotesOneMillisecondLong(song)));
        EXPECT_EQ(edited.tempo, song.tempo);
        EXPECT_TRUE(edited.isSorted());
    }
    // More than 1000 note rows over all files shows the files were read with notes in them.
    EXPECT_GT(notes, 1000u);
    // Without packaged songs, only the project's files were checked, and the macro reports that.
    if (packaged == 0) SKIP_OR_FAIL_WITHOUT_TOOL("the songs of package openttd-openmsx (only the project's own files were checked)");
}

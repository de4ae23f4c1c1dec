// The editor's row edits on its item list: the input checks, transpose, move, copy, repeat, the
// channel tools, and undo and redo of each of them back to the state at opening.
#include "editor/EventEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Exceptions.h"

using editor::EditItem;
using editor::EditorInput;
using editor::EventEditor;
using editor::InputGroup;
using midi::MidiData;
using midi::MidiEvent;

namespace {

// Builds a bare event from a time and up to two data bytes; data bytes left at 0 serve messages
// that carry fewer, such as the program change built later from 0xC1 and one byte.
MidiEvent ev(uint32_t time, uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0) {
    MidiEvent e;
    e.time = time;
    e.message = midi::packMessage(status, d1, d2);
    return e;
}

// One note per entry: {time, channel, note, velocity, duration}.
struct NoteSpec {
    uint32_t time;
    uint8_t channel, note, velocity;
    uint32_t duration;
};

// Each spec becomes a note-on at its time and a matching note-off at time plus duration, with the
// channel merged into the status. For example, {1000, 0, 60, 100, 100} gives an on at 1000 and an
// off at 1100, and the editor shows the pair as one note row.
MidiData songOf(const std::vector<NoteSpec>& notes) {
    MidiData song;
    for (const NoteSpec& n : notes) {
        song.addEvent(ev(n.time, uint8_t(0x90 | n.channel), n.note, n.velocity));
        song.addEvent(ev(n.time + n.duration, uint8_t(0x80 | n.channel), n.note, 0));
    }
    return song;
}

// Fills the note group of the input dialog at position 1.1.0, which the tests treat as 0 ms, for
// note 60, shown as "Note C3". Velocity, duration and release stay text so the editor's own
// parsing is what gets tested.
EditorInput noteInput(const char* velocity, const char* duration = "100", const char* release = "0") {
    EditorInput input;
    input.group = InputGroup::note;
    input.timeText = "1.1.0";
    input.note = 60;
    input.velocityText = velocity;
    input.durationText = duration;
    input.releaseText = release;
    return input;
}

// Collects the time of each row in list order, so a test can compare the whole ordering at once.
std::vector<uint32_t> times(const EventEditor& editor) {
    std::vector<uint32_t> t;
    for (const EditItem& item : editor.items()) t.push_back(item.time);
    return t;
}

// Collects each row's displayed description, the form in which transpositions and deletions are
// checked.
std::vector<std::string> descriptions(const EventEditor& editor) {
    std::vector<std::string> d;
    for (const EditItem& item : editor.items()) d.push_back(item.description.str());
    return d;
}

}  // namespace

TEST(EventEditorInput, OutOfRangeValuesGiveTheGermanMessages) {
    EventEditor editor;
    MidiData song;
    editor.open(song, nullptr);
    struct Case {
        EditorInput input;
        const char* message;
    };
    // Only the note number is out of range here; velocity, duration and release are valid, so the
    // note message must be the one reported.
    EditorInput badNote = noteInput("100");
    badNote.note = 128;
    EditorInput controller;
    controller.group = InputGroup::controller;
    controller.controllerValueText = "128";
    EditorInput value1;
    value1.group = InputGroup::other;
    value1.value1Text = "200";
    EditorInput value2;
    value2.group = InputGroup::other;
    value2.value1Text = "1";
    value2.value2Text = "128";
    // Each case breaks exactly one field of one input group, so each expected message ties to a
    // single check.
    const std::vector<Case> cases = {
        {badNote, "Note mu\xDF zwischen 0 und 127 liegen"},
        {noteInput("128"), "Lautst\xE4rke mu\xDF zwischen 0 und 127 liegen"},
        {noteInput("100", "10", "130"), "Ausklingzeit mu\xDF zwischen 0 und 127 liegen"},
        {controller, "Wert mu\xDF zwischen 0 und 127 liegen"},
        {value1, "Wert#1 mu\xDF zwischen 0 und 127 liegen"},
        {value2, "Wert#2 mu\xDF zwischen 0 und 127 liegen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A range failure gives an empty item and a filled error text; the loop checks both, so a
        // result that set an item and an error together would fail.
        const editor::InputResult result = editor.makeInputItem(c.input);
        EXPECT_FALSE(result.item.has_value());
        EXPECT_EQ(result.error.str(), c.message);
    }
}

TEST(EventEditorInput, NumbersThatAreNoBytesRaiseTheFoundationErrors) {
    EventEditor editor;
    MidiData song;
    editor.open(song, nullptr);
    // A value that does not fit a byte throws instead of giving the range message, and a minus
    // sign is a format error, not a negative number.
    EXPECT_THROW(editor.makeInputItem(noteInput("300")), tix::IntegerOverflowError);
    EXPECT_THROW(editor.makeInputItem(noteInput("-1")), tix::BadNumericFormatError);
    // Empty edits read as 0, a leading "+" is allowed.
    const editor::InputResult ok = editor.makeInputItem(noteInput("+90", "", ""));
    ASSERT_TRUE(ok.item.has_value());
    // data2 holds the velocity of a note item; the empty duration text reads as 0.
    EXPECT_EQ(ok.item->data2, 90);
    EXPECT_EQ(ok.item->duration, 0u);
    EXPECT_EQ(ok.item->description.str(), "Note C3");
}

TEST(EventEditorInput, TheSystemGroupMakesNothing) {
    EventEditor editor;
    MidiData song;
    editor.open(song, nullptr);
    EditorInput input;
    input.group = InputGroup::system;
    // System input gives neither an item nor an error, so a caller can tell "nothing to make" from
    // a failed check by the empty error.
    const editor::InputResult result = editor.makeInputItem(input);
    EXPECT_FALSE(result.item.has_value());
    EXPECT_TRUE(result.error.empty());
}

TEST(EventEditorEdits, TransposeRenamesTheSelectedNotesOnly) {
    struct Case {
        uint8_t semitones;
        const char* name;
    };
    // The semitone count is unsigned, so 244 acts as 12 down: 60 + 244 = 304, which wraps mod 256
    // to 48, shown as "Note C2".
    for (const Case& c : {Case{12, "Note C4"}, Case{244, "Note C2"}}) {
        MidiData song;
        song.addEvent(ev(0, 0xB0, 7, 100));
        song.addEvent(ev(0, 0x90, 60, 100));
        song.addEvent(ev(100, 0x80, 60, 0));
        EventEditor editor;
        editor.open(song, nullptr);
        // Row 0, the controller, is selected too but keeps its description; only note rows are
        // transposed.
        ASSERT_TRUE(editor.transpose({0, 1}, c.semitones));
        EXPECT_EQ(descriptions(editor), (std::vector<std::string>{"Channel Volume MSB", c.name}));
    }
}

TEST(EventEditorEdits, AnEditThatWouldLeaveTheNoteRangeIsRefusedWhole) {
    // Notes 5 and 120: up 12 takes 120 past 127, down 12 (244) takes 5 past 0 round to 249.
    for (uint8_t semitones : {uint8_t(12), uint8_t(244)}) {
        SCOPED_TRACE(int(semitones));
        MidiData song = songOf({{0, 0, 5, 100, 100}, {500, 0, 120, 100, 100}});
        EventEditor editor;
        editor.open(song, nullptr);
        // The range check refuses the pair as a whole, although each direction breaks only one of
        // the two notes.
        EXPECT_FALSE(editor.notesStayInRange({0, 1}, semitones));
        EXPECT_FALSE(editor.transpose({0, 1}, semitones));
        // A refused move or copy hands back the selection it was given and leaves the list alone.
        EXPECT_EQ(editor.moveOrCopy({0, 1}, "0.0.100", semitones, true), (std::vector<int>{0, 1}));
        EXPECT_EQ(editor.moveOrCopy({0, 1}, "0.0.100", semitones, false), (std::vector<int>{0, 1}));
        EXPECT_EQ(descriptions(editor), (std::vector<std::string>{"Note F-2", "Note C8"}));
        EXPECT_EQ(times(editor), (std::vector<uint32_t>{0, 500}));
        // No refused edit leaves an undo step behind.
        EXPECT_FALSE(editor.canUndo());
    }
    // Within the range the wrap still transposes down: 120 - 12.
    MidiData song = songOf({{0, 0, 120, 100, 100}});
    EventEditor editor;
    editor.open(song, nullptr);
    // 120 + 244 = 364, which wraps mod 256 to 108, the same as 120 - 12.
    ASSERT_TRUE(editor.transpose({0}, 244));
    EXPECT_EQ(editor.items()[0].data1, 108);
    MidiData out;
    // Writes the edited list back as events; every data1 must still be a valid 7-bit value after
    // the wrap.
    editor.confirm(out);
    for (const MidiEvent& e : out.events()) EXPECT_LE(e.data1(), 127);
}

TEST(EventEditorEdits, MoveAndCopyShiftByAPositionAndStopAtZero) {
    MidiData song = songOf({{1000, 0, 60, 100, 100}, {2000, 0, 62, 100, 100}});
    EventEditor editor;
    editor.open(song, nullptr);
    // -0.0.500 is 500 ms earlier; the moved row stays selected.
    EXPECT_EQ(editor.moveOrCopy({1}, "-0.0.500", 0, true), (std::vector<int>{1}));
    // The moved note leaves 1500 and sorts after the note at 1000, so row order follows time.
    EXPECT_EQ(times(editor), (std::vector<uint32_t>{1000, 1500}));
    // 2.1.0 is one bar later; a copy with 2 semitones keeps the original selected.
    EXPECT_EQ(editor.moveOrCopy({0}, "2.1.0", 2, false), (std::vector<int>{0}));
    EXPECT_EQ(times(editor), (std::vector<uint32_t>{1000, 1500, 3000}));
    // The copy of note 60 raised by 2 becomes note 62 and, at 3000 ms, sorts last as row 2; a bar
    // is 2000 ms here, as 1000 + 2000 shows.
    EXPECT_EQ(editor.items()[2].description.str(), "Note D3");
    // Before 0 becomes 0.
    EXPECT_EQ(editor.moveOrCopy({0, 1}, "-2.1.0", 0, true), (std::vector<int>{0, 1}));
    // 1000 - 2000 and 1500 - 2000 both clamp to 0, so the two moved notes meet at the start.
    EXPECT_EQ(times(editor), (std::vector<uint32_t>{0, 0, 3000}));
    // Offset 0 and no transposition: nothing happens, no undo step.
    const size_t before = editor.count();
    editor.moveOrCopy({0}, "0.0.0", 0, false);
    EXPECT_EQ(editor.count(), before);
}

TEST(EventEditorEdits, RepeatStartsAtTheBarLineNearestTheEnd) {
    struct Case {
        uint32_t lastEnd;
        uint32_t copyStart;
    };
    // Bars are 2000 ms long. An end at 3900 is 100 from the bar line at 4000 and 1900 from 2000,
    // so 4000 is chosen; an end at 2900 is 900 from 2000 and 1100 from 4000, so 2000 is chosen.
    for (const Case& c : {Case{3900, 4000}, Case{2900, 2000}}) {
        SCOPED_TRACE(c.lastEnd);
        MidiData song = songOf({{0, 0, 60, 100, 400}, {c.lastEnd - 400, 0, 64, 100, 400}});
        EventEditor editor;
        editor.open(song, nullptr);
        // The copy of the first note, at 0 ms, lands on that bar line and sorts after both
        // originals as row 2.
        ASSERT_TRUE(editor.repeat({0}));
        ASSERT_EQ(editor.count(), 3u);
        EXPECT_EQ(editor.items()[2].time, c.copyStart);
    }
    EventEditor editor;
    MidiData song = songOf({{0, 0, 60, 100, 400}});
    editor.open(song, nullptr);
    // An empty selection has nothing to repeat and reports false.
    EXPECT_FALSE(editor.repeat({}));
}

TEST(EventEditorEdits, DeleteSelectsTheRowThatTookTheFirstPlace) {
    MidiData song = songOf({{0, 0, 60, 1, 10}, {10, 0, 61, 1, 10}, {20, 0, 62, 1, 10}, {30, 0, 63, 1, 10}});
    EventEditor editor;
    editor.open(song, nullptr);
    // After rows 1 and 2 go, the old row 3 moves into place 1, and that place is returned.
    EXPECT_EQ(editor.deleteRows({1, 2}), 1);
    EXPECT_EQ(descriptions(editor), (std::vector<std::string>{"Note C3", "Note D#3"}));
    // With one row left no row takes place 1, and the returned row here is the last remaining one,
    // 0; once the list is empty the result is -1.
    EXPECT_EQ(editor.deleteRows({1}), 0);
    EXPECT_EQ(editor.deleteRows({0}), -1);
}

TEST(EventEditorChannelTools, VelocitiesScaleToTheChosenMaximum) {
    struct Case {
        const char* name;
        uint8_t entry, velocity;
        std::vector<uint8_t> expected;
    };
    // Channel 1 notes 40, 80, 100; channel 2 note 50.
    const std::vector<Case> cases = {
        {"channel 1 to 50", 0, 50, {20, 40, 50, 50}},
        {"all channels to 127", 16, 127, {51, 102, 127, 64}},
        {"unchanged maximum", 0, 100, {40, 80, 100, 50}},
        {"a channel without notes", 5, 90, {40, 80, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiData song = songOf({{0, 0, 60, 40, 10}, {10, 0, 61, 80, 10}, {20, 0, 62, 100, 10}, {30, 1, 63, 50, 10}});
        EventEditor editor;
        editor.open(song, nullptr);
        // Entry 16 stands for all channels together, while entries below it pick a single channel;
        // notes on other channels keep their velocity.
        editor.scaleVelocities({0, 1, 2, 3}, c.entry, c.velocity);
        std::vector<uint8_t> got;
        for (const EditItem& item : editor.items()) got.push_back(item.data2);
        EXPECT_EQ(got, c.expected);
    }
    // Silent notes come only from the inputs: a note-on of velocity 0 in a list ends a note.
    MidiData empty;
    EventEditor editor;
    editor.open(empty, nullptr);
    EditorInput silent = noteInput("0");
    silent.channel = 2;
    editor.insert(*editor.makeInputItem(silent).item);
    silent.timeText = "1.1.10";
    editor.insert(*editor.makeInputItem(silent).item);
    // velocityMaxima is indexed by channel; both inserted notes on channel 2 are silent, so its
    // maximum is 0.
    EXPECT_EQ(editor.velocityMaxima({0, 1})[2], 0);
    // From a maximum of 0 there is no ratio to scale by, and here each note instead takes the
    // chosen velocity of 90.
    ASSERT_TRUE(editor.scaleVelocities({0, 1}, 2, 90));
    EXPECT_EQ(editor.items()[0].data2, 90);
    EXPECT_EQ(editor.items()[1].data2, 90);
}

TEST(EventEditorChannelTools, SwapExchangesTwoChannelsInTheSelectedRows) {
    MidiData song = songOf({{0, 0, 60, 1, 10}, {10, 1, 61, 1, 10}, {20, 2, 62, 1, 10}, {30, 0, 63, 1, 10}});
    MidiEvent sx;
    sx.time = 5;
    sx.message = 0xF0;
    // The block's bytes include the start and end markers of a system-exclusive message.
    const uint8_t bytes[] = {0xF0, 0x01, 0xF7};
    sx.sysexData = midi::makeSysexBlock(bytes, 3);
    song.addEvent(sx);
    EventEditor editor;
    editor.open(song, nullptr);
    // Four notes plus the sysex at 5 ms, which sorts between the notes at 0 and 10 ms.
    ASSERT_EQ(editor.count(), 5u);  // sysex is row 1
    // Swapping a channel with itself is refused.
    EXPECT_FALSE(editor.swapChannels({0, 1, 2, 3}, 3, 3));
    ASSERT_TRUE(editor.swapChannels({0, 1, 2, 3}, 0, 1));
    std::vector<uint8_t> channels;
    for (const EditItem& item : editor.items()) channels.push_back(item.channel);
    // Rows 0 and 2 exchange channels 0 and 1, the sysex row reports 255 as having no channel,
    // channel 2 is untouched, and row 4 keeps channel 0 because it was not selected.
    EXPECT_EQ(channels, (std::vector<uint8_t>{1, 255, 0, 2, 0}));
}

TEST(EventEditorUndo, EveryEditUndoesBackToOpeningAndRedoes) {
    MidiData song = songOf({{0, 0, 60, 100, 100}, {1000, 0, 64, 100, 100}});
    EventEditor editor;
    editor.open(song, nullptr);
    const std::vector<std::string> opening = descriptions(editor);
    EXPECT_FALSE(editor.canUndo());

    std::vector<std::vector<std::string>> states{opening};
    // selections[i] is the selection the edit that leads out of states[i] started from; the test
    // records it just before each edit.
    std::vector<std::vector<int>> selections{{0}};
    // insert takes no rows, so the selection its undo returns has to be noted beforehand.
    editor.noteSelection({0});
    editor.insert(*editor.makeInputItem(noteInput("50")).item);
    states.push_back(descriptions(editor));
    selections.push_back({1});
    editor.transpose({1}, 1);
    states.push_back(descriptions(editor));
    selections.push_back({0, 2});
    editor.moveOrCopy({0, 2}, "1.2.0", 0, false);
    states.push_back(descriptions(editor));
    selections.push_back({0});
    editor.repeat({0});
    states.push_back(descriptions(editor));
    selections.push_back({1, 2});
    editor.deleteRows({1, 2});
    states.push_back(descriptions(editor));
    selections.push_back({0});
    // Moves the remaining row to channel 4, so the following scaling has notes on that channel to
    // act on.
    editor.swapChannels({0}, 0, 4);
    states.push_back(descriptions(editor));
    selections.push_back({0});
    editor.scaleVelocities({0}, 4, 10);
    states.push_back(descriptions(editor));

    // Undo walks back through every state, with the selection each edit started from.
    for (size_t i = states.size() - 1; i > 0; --i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(editor.canUndo());
        // undo takes the current selection and returns the one the undone edit started from.
        EXPECT_EQ(editor.undo({}), selections[i - 1]);
        EXPECT_EQ(descriptions(editor), states[i - 1]);
    }
    EXPECT_FALSE(editor.canUndo());
    EXPECT_EQ(descriptions(editor), opening);
    // Redo comes forward again; a new edit drops what is left to redo.
    editor.redo({0});
    editor.redo({1});
    EXPECT_EQ(descriptions(editor), states[2]);
    // Redo gives back the selection handed to the matching undo, here {7}, while the undo returns
    // the transpose's starting selection {1}.
    EXPECT_EQ(editor.undo({7}), (std::vector<int>{1}));
    EXPECT_EQ(editor.redo({}), (std::vector<int>{7}));
    editor.deleteRows({0});
    // Any new edit, here a delete, clears what was left to redo.
    EXPECT_FALSE(editor.canRedo());
}

TEST(EventEditorUndo, ChangeIsOneStep) {
    MidiData song = songOf({{0, 0, 60, 100, 100}});
    EventEditor editor;
    editor.open(song, nullptr);
    // change replaces the selected row with the dialog's item in a single step, which one undo
    // fully reverts.
    editor.change({0}, *editor.makeInputItem(noteInput("20")).item);
    EXPECT_EQ(editor.items()[0].data2, 20);
    editor.undo({0});
    EXPECT_FALSE(editor.canUndo());
    EXPECT_EQ(editor.items()[0].data2, 100);
}

TEST(EventEditorInput, DurationButtonsFollowTheTempo) {
    MidiData song;
    song.tempo = 100;
    EventEditor editor;
    editor.open(song, nullptr);
    // At tempo 100 a beat lasts 60000 / 100 = 600 ms and a whole note four beats, 2400 ms;
    // noteLength(n) gives that length divided by n.
    EXPECT_EQ(editor.noteLength(1), 2400u);
    EXPECT_EQ(editor.noteLength(2), 1200u);
    EXPECT_EQ(editor.noteLength(4), 600u);
    EXPECT_EQ(editor.noteLength(8), 300u);
}

namespace {

// Every field of every item, so that "the same list" means the same in all respects.
using ItemKey = std::tuple<uint32_t, uint16_t, int32_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint32_t, uint8_t,
                           std::string, uint32_t, bool, size_t, std::vector<uint8_t>>;
// The carried event's message, the count of voice events at the origin and the sysex bytes are
// part of the key, so two items that tie in every sorting field but differ in content still
// compare unequal.
std::vector<ItemKey> itemKeys(const std::vector<EditItem>& items) {
    std::vector<ItemKey> keys;
    for (const EditItem& i : items) {
        keys.emplace_back(i.time, i.track, i.sequence, i.kind, i.channel, i.data1, i.data2, i.data3, i.duration,
                          i.releaseVelocity, i.description.str(), i.carriedEvent().message, i.zeroVelocityEnd,
                          i.origin ? i.origin->voiceEvents.size() : 0,
                          i.carriedEvent().sysexData ? std::vector<uint8_t>(i.carriedEvent().sysexData->bytes(),
                                                                            i.carriedEvent().sysexData->bytes() +
                                                                                i.carriedEvent().sysexData->size())
                                                     : std::vector<uint8_t>{});
    }
    return keys;
}

// A song with what the item order has to decide: equal times on several tracks and channels, a
// voice, a controller, a system-exclusive message, notes of equal time and pitch.
MidiData mixedSong() {
    MidiData song;
    // A program change on channel 2 and a controller on channel 1 at time 0, tied in time with the
    // first notes.
    song.addEvent(ev(0, 0xC1, 5));
    song.addEvent(ev(0, 0xB0, 7, 90));
    // Twelve notes: channel i % 3, time i / 2 * 250 so that pairs share a time, pitch 60 + i % 4,
    // velocity 40 + 5i and track i % 2. For i = 4 that is channel index 1 at 500 ms, note 60,
    // velocity 60, track 0.
    for (uint32_t i = 0; i < 12; ++i) {
        const uint8_t channel = uint8_t(i % 3);
        MidiEvent on = ev(i / 2 * 250, uint8_t(0x90 | channel), uint8_t(60 + i % 4), uint8_t(40 + i * 5));
        on.track = uint16_t(i % 2);
        // Each note ends 200 ms later on the same track and channel with a velocity-0 note-off.
        MidiEvent off = ev(i / 2 * 250 + 200, uint8_t(0x80 | channel), on.data1(), 0);
        off.track = on.track;
        song.addEvent(on);
        song.addEvent(off);
    }
    // Two system-exclusive messages that sort alike (same sequence) but differ in their bytes.
    for (uint8_t k = 0; k < 2; ++k) {
        // The two messages sit at 500 and 750 ms, so a 250 ms move brings the first onto the
        // second.
        MidiEvent sysex = ev(500 + k * 250u, 0xF0);
        sysex.sequence = 99;
        const uint8_t bytes[] = {0xF0, 0x7E, 0x7F, 0x09, uint8_t(1 + k), 0xF7};
        sysex.sysexData = tix::Ref<midi::SysexBlock>(new midi::SysexBlock(bytes, sizeof bytes));
        song.addEvent(sysex);
    }
    return song;
}

// What move and copy did when each copy was inserted on its own behind the items that do not sort
// after it (the reference for the merged insertion).
std::vector<EditItem> movedOneByOne(std::vector<EditItem> items, const std::vector<int>& rows, int64_t offset,
                                    uint8_t semitones, bool move) {
    // Walking the rows from the back keeps the lower indices valid while moved rows are erased;
    // this relies on the rows being in ascending order.
    std::vector<EditItem> copies;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        EditItem copy = items[size_t(*it)];
        if (move) items.erase(items.begin() + *it);
        // The shift is done in 64 bits and clamped at 0, as the editor does when moving before the
        // start.
        copy.time = uint32_t(std::max<int64_t>(0, int64_t(copy.time) + offset));
        if (copy.kind == editor::kindNote) {
            // The uint8_t addition wraps just as the editor's transposition does, and the
            // description is rebuilt from the new note.
            copy.data1 = uint8_t(copy.data1 + semitones);
            copy.description = editor::noteDescription(copy.data1);
        }
        copies.push_back(copy);
    }
    // The copies were gathered last-first, so walking them backwards inserts the copy of the first
    // selected row first.
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        // findItemPosition gives the place where the copy belongs in the list as it stands after
        // the earlier insertions.
        items.insert(items.begin() + ptrdiff_t(editor::findItemPosition(items, *it)), *it);
    }
    return items;
}

}  // namespace

// Each kind of edit, on a list with ties in every key: undo gives back the list before it, field by
// field, redo the list after it, and undo again the list before it. Undo steps hold only what an
// edit changed, so this checks that each change is recorded completely.
TEST(EventEditorUndo, EveryKindOfEditUndoesAndRedoesToTheIdenticalList) {
    struct Case {
        const char* what;
        std::function<void(EventEditor&)> edit;
    };
    // Rows spread across the list, chosen to hit ties in time, track and channel.
    const std::vector<int> some{1, 4, 5, 9};
    const std::vector<Case> cases{
        {"insert", [](EventEditor& e) { e.insert(*e.makeInputItem(noteInput("50")).item); }},
        {"delete", [&](EventEditor& e) { e.deleteRows(some); }},
        {"delete all", [](EventEditor& e) {
             // Selects every row, so the undo step has to restore the list from nothing.
             std::vector<int> all(e.count());
             for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
             e.deleteRows(all);
         }},
        {"change", [&](EventEditor& e) { e.change(some, *e.makeInputItem(noteInput("20")).item); }},
        {"transpose", [&](EventEditor& e) { e.transpose(some, 12); }},
        {"move later", [&](EventEditor& e) { e.moveOrCopy(some, "1.2.0", 0, true); }},
        {"move earlier with semitones", [&](EventEditor& e) { e.moveOrCopy(some, "-0.0.250", 2, true); }},
        {"copy (paste at an offset)", [&](EventEditor& e) { e.moveOrCopy(some, "0.0.250", 0, false); }},
        {"copy onto equal items", [&](EventEditor& e) { e.moveOrCopy({2, 3, 6}, "0.0.0", 1, false); }},
        {"repeat", [&](EventEditor& e) { e.repeat(some); }},
        {"swap channel", [&](EventEditor& e) { e.swapChannels(some, 0, 2); }},
        {"channel volume, one channel", [&](EventEditor& e) { e.scaleVelocities(some, 0, 127); }},
        {"channel volume, all channels", [&](EventEditor& e) { e.scaleVelocities(some, 16, 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiData song = mixedSong();
        EventEditor editor;
        editor.open(song, nullptr);
        // An earlier edit on the stack, so that undo stops where it should.
        ASSERT_TRUE(editor.transpose({1}, 1));
        const std::vector<ItemKey> before = itemKeys(editor.items());
        c.edit(editor);
        const std::vector<ItemKey> after = itemKeys(editor.items());
        // An edit that changed nothing would make the undo checks below pass trivially.
        ASSERT_NE(after, before) << "the edit changed nothing";
        editor.undo({});
        EXPECT_EQ(itemKeys(editor.items()), before);
        editor.redo({});
        EXPECT_EQ(itemKeys(editor.items()), after);
        editor.undo({});
        EXPECT_EQ(itemKeys(editor.items()), before);
        // This second undo reverts the transpose, after which nothing is left to undo.
        editor.undo({});
        EXPECT_FALSE(editor.canUndo());
        // Two redos bring back the transpose and then the edit.
        for (int i = 0; i < 2; ++i) editor.redo({});
        EXPECT_EQ(itemKeys(editor.items()), after);
    }
}

// Move and copy put each copy where inserting it on its own behind every item that does not sort
// after it would, the copy of the first selected row first; the rows they return are the copies'
// (move) or the originals' (copy).
TEST(EventEditorEdits, MoveAndCopyPlaceTheCopiesAsOneByOneInsertionDoes) {
    struct Case {
        std::vector<int> rows;
        const char* offset;
        int64_t ms;
        uint8_t semitones;
    };
    // The millisecond column restates each offset text at 120 beats a minute in 4/4: "1.2.0" is
    // beat 2 of bar 1, 500 ms; "-0.0.250" is 250 ms earlier.
    const std::vector<Case> cases{{{1, 4, 5, 9}, "1.2.0", 500, 0}, {{0, 2, 3, 6, 12}, "0.0.0", 0, 1},
                                  {{3, 4, 5}, "-0.0.250", -250, 0}, {{7}, "0.0.250", 250, 3},
                                  // row 0 is the dialog's note at 0 ms; its copy equals the one at 250 ms
                                  {{0}, "0.0.250", 250, 0}, {{0, 1}, "0.0.250", 250, 0}};
    // Returns the index of the first system-exclusive row, or -1 if there is none.
    const auto sysexRow = [](const EventEditor& e) {
        for (size_t i = 0; i < e.count(); ++i) {
            if (e.items()[i].kind == editor::kindSystemExclusive) return int(i);
        }
        return -1;
    };
    std::vector<Case> all = cases;
    {
        // The first system-exclusive row, moved onto the second one's place: they tie in the order.
        MidiData song = mixedSong();
        EventEditor probe;
        probe.open(song, nullptr);
        // The two dialog notes added below at 0 and 250 ms sort before it, which shifts its row by
        // 2 from what the probe sees.
        all.push_back(Case{{sysexRow(probe) + 2}, "0.0.250", 250, 0});
    }
    for (const Case& c : all) {
        for (bool move : {true, false}) {
            SCOPED_TRACE(std::string(c.offset) + (move ? " move" : " copy") + " row " + std::to_string(c.rows.front()));
            MidiData song = mixedSong();
            EventEditor editor;
            editor.open(song, nullptr);
            // Two equal notes made in the dialog (sequence 0), 250 ms apart.
            EditorInput input = noteInput("70");
            editor.insert(*editor.makeInputItem(input).item);
            input.timeText = "1.1.250";
            editor.insert(*editor.makeInputItem(input).item);
            // The reference is computed from the same list before the edit, so both start from
            // identical input.
            const std::vector<EditItem> expected = movedOneByOne(editor.items(), c.rows, c.ms, c.semitones, move);
            const std::vector<EditItem> original = editor.items();
            const std::vector<int> selection = editor.moveOrCopy(c.rows, c.offset, c.semitones, move);
            EXPECT_EQ(itemKeys(editor.items()), itemKeys(expected));
            ASSERT_EQ(selection.size(), c.rows.size());
            std::vector<uint32_t> selectedTimes, wantedTimes;
            // Walks the returned rows in order, pairing each with the source row at the same
            // position in the selection.
            for (size_t k = 0; k < selection.size(); ++k) {
                const EditItem& got = editor.items()[size_t(selection[k])];
                const EditItem& source = original[size_t(c.rows[k])];
                selectedTimes.push_back(got.time);
                // A moved row's time is its shifted and clamped source time; a copy selects the
                // untouched original.
                wantedTimes.push_back(move ? uint32_t(std::max<int64_t>(0, int64_t(source.time) + c.ms)) : source.time);
                if (!move) {
                    // For a copy the selected row must be the original in every field, not one of
                    // the new copies.
                    EXPECT_EQ(itemKeys({got}), itemKeys({source})) << k;
                }
            }
            // Returned rows are in list order, so their times ascend; sorting the wanted times
            // makes the two comparable.
            std::sort(wantedTimes.begin(), wantedTimes.end());
            EXPECT_EQ(selectedTimes, wantedTimes);
        }
    }
}

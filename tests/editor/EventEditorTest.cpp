// The editor's row edits on its item list: the input checks, transpose, move, copy, repeat, the
// channel tools, and undo and redo of each of them back to the state at opening.
#include "editor/EventEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Exceptions.h"

using editor::EditItem;
using editor::EditorInput;
using editor::EventEditor;
using editor::InputGroup;
using midi::MidiData;
using midi::MidiEvent;

namespace {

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

MidiData songOf(const std::vector<NoteSpec>& notes) {
    MidiData song;
    for (const NoteSpec& n : notes) {
        song.addEvent(ev(n.time, uint8_t(0x90 | n.channel), n.note, n.velocity));
        song.addEvent(ev(n.time + n.duration, uint8_t(0x80 | n.channel), n.note, 0));
    }
    return song;
}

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

std::vector<uint32_t> times(const EventEditor& editor) {
    std::vector<uint32_t> t;
    for (const EditItem& item : editor.items()) t.push_back(item.time);
    return t;
}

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
        const editor::InputResult result = editor.makeInputItem(c.input);
        EXPECT_FALSE(result.item.has_value());
        EXPECT_EQ(result.error.str(), c.message);
    }
}

TEST(EventEditorInput, NumbersThatAreNoBytesRaiseTheFoundationErrors) {
    EventEditor editor;
    MidiData song;
    editor.open(song, nullptr);
    EXPECT_THROW(editor.makeInputItem(noteInput("300")), tix::IntegerOverflowError);
    EXPECT_THROW(editor.makeInputItem(noteInput("-1")), tix::BadNumericFormatError);
    // Empty edits read as 0, a leading "+" is allowed.
    const editor::InputResult ok = editor.makeInputItem(noteInput("+90", "", ""));
    ASSERT_TRUE(ok.item.has_value());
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
    const editor::InputResult result = editor.makeInputItem(input);
    EXPECT_FALSE(result.item.has_value());
    EXPECT_TRUE(result.error.empty());
}

TEST(EventEditorEdits, TransposeRenamesTheSelectedNotesOnly) {
    struct Case {
        uint8_t semitones;
        const char* name;
    };
    for (const Case& c : {Case{12, "Note C4"}, Case{244, "Note C2"}}) {
        MidiData song;
        song.addEvent(ev(0, 0xB0, 7, 100));
        song.addEvent(ev(0, 0x90, 60, 100));
        song.addEvent(ev(100, 0x80, 60, 0));
        EventEditor editor;
        editor.open(song, nullptr);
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
        EXPECT_FALSE(editor.notesStayInRange({0, 1}, semitones));
        EXPECT_FALSE(editor.transpose({0, 1}, semitones));
        EXPECT_EQ(editor.moveOrCopy({0, 1}, "0.0.100", semitones, true), (std::vector<int>{0, 1}));
        EXPECT_EQ(editor.moveOrCopy({0, 1}, "0.0.100", semitones, false), (std::vector<int>{0, 1}));
        EXPECT_EQ(descriptions(editor), (std::vector<std::string>{"Note F-2", "Note C8"}));
        EXPECT_EQ(times(editor), (std::vector<uint32_t>{0, 500}));
        EXPECT_FALSE(editor.canUndo());
    }
    // Within the range the wrap still transposes down: 120 - 12.
    MidiData song = songOf({{0, 0, 120, 100, 100}});
    EventEditor editor;
    editor.open(song, nullptr);
    ASSERT_TRUE(editor.transpose({0}, 244));
    EXPECT_EQ(editor.items()[0].data1, 108);
    MidiData out;
    editor.confirm(out);
    for (const MidiEvent& e : out.events()) EXPECT_LE(e.data1(), 127);
}

TEST(EventEditorEdits, MoveAndCopyShiftByAPositionAndStopAtZero) {
    MidiData song = songOf({{1000, 0, 60, 100, 100}, {2000, 0, 62, 100, 100}});
    EventEditor editor;
    editor.open(song, nullptr);
    // -0.0.500 is 500 ms earlier; the moved row stays selected.
    EXPECT_EQ(editor.moveOrCopy({1}, "-0.0.500", 0, true), (std::vector<int>{1}));
    EXPECT_EQ(times(editor), (std::vector<uint32_t>{1000, 1500}));
    // 2.1.0 is one bar later; a copy with 2 semitones keeps the original selected.
    EXPECT_EQ(editor.moveOrCopy({0}, "2.1.0", 2, false), (std::vector<int>{0}));
    EXPECT_EQ(times(editor), (std::vector<uint32_t>{1000, 1500, 3000}));
    EXPECT_EQ(editor.items()[2].description.str(), "Note D3");
    // Before 0 becomes 0.
    EXPECT_EQ(editor.moveOrCopy({0, 1}, "-2.1.0", 0, true), (std::vector<int>{0, 1}));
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
    for (const Case& c : {Case{3900, 4000}, Case{2900, 2000}}) {
        SCOPED_TRACE(c.lastEnd);
        MidiData song = songOf({{0, 0, 60, 100, 400}, {c.lastEnd - 400, 0, 64, 100, 400}});
        EventEditor editor;
        editor.open(song, nullptr);
        ASSERT_TRUE(editor.repeat({0}));
        ASSERT_EQ(editor.count(), 3u);
        EXPECT_EQ(editor.items()[2].time, c.copyStart);
    }
    EventEditor editor;
    MidiData song = songOf({{0, 0, 60, 100, 400}});
    editor.open(song, nullptr);
    EXPECT_FALSE(editor.repeat({}));
}

TEST(EventEditorEdits, DeleteSelectsTheRowThatTookTheFirstPlace) {
    MidiData song = songOf({{0, 0, 60, 1, 10}, {10, 0, 61, 1, 10}, {20, 0, 62, 1, 10}, {30, 0, 63, 1, 10}});
    EventEditor editor;
    editor.open(song, nullptr);
    EXPECT_EQ(editor.deleteRows({1, 2}), 1);
    EXPECT_EQ(descriptions(editor), (std::vector<std::string>{"Note C3", "Note D#3"}));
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
    EXPECT_EQ(editor.velocityMaxima({0, 1})[2], 0);
    ASSERT_TRUE(editor.scaleVelocities({0, 1}, 2, 90));
    EXPECT_EQ(editor.items()[0].data2, 90);
    EXPECT_EQ(editor.items()[1].data2, 90);
}

TEST(EventEditorChannelTools, SwapExchangesTwoChannelsInTheSelectedRows) {
    MidiData song = songOf({{0, 0, 60, 1, 10}, {10, 1, 61, 1, 10}, {20, 2, 62, 1, 10}, {30, 0, 63, 1, 10}});
    MidiEvent sx;
    sx.time = 5;
    sx.message = 0xF0;
    const uint8_t bytes[] = {0xF0, 0x01, 0xF7};
    sx.sysexData = midi::makeSysexBlock(bytes, 3);
    song.addEvent(sx);
    EventEditor editor;
    editor.open(song, nullptr);
    ASSERT_EQ(editor.count(), 5u);  // sysex is row 1
    EXPECT_FALSE(editor.swapChannels({0, 1, 2, 3}, 3, 3));
    ASSERT_TRUE(editor.swapChannels({0, 1, 2, 3}, 0, 1));
    std::vector<uint8_t> channels;
    for (const EditItem& item : editor.items()) channels.push_back(item.channel);
    EXPECT_EQ(channels, (std::vector<uint8_t>{1, 255, 0, 2, 0}));
}

TEST(EventEditorUndo, EveryEditUndoesBackToOpeningAndRedoes) {
    MidiData song = songOf({{0, 0, 60, 100, 100}, {1000, 0, 64, 100, 100}});
    EventEditor editor;
    editor.open(song, nullptr);
    const std::vector<std::string> opening = descriptions(editor);
    EXPECT_FALSE(editor.canUndo());

    std::vector<std::vector<std::string>> states{opening};
    std::vector<std::vector<int>> selections{{0}};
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
    editor.swapChannels({0}, 0, 4);
    states.push_back(descriptions(editor));
    selections.push_back({0});
    editor.scaleVelocities({0}, 4, 10);
    states.push_back(descriptions(editor));

    // Undo walks back through every state, with the selection each edit started from.
    for (size_t i = states.size() - 1; i > 0; --i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(editor.canUndo());
        EXPECT_EQ(editor.undo({}), selections[i - 1]);
        EXPECT_EQ(descriptions(editor), states[i - 1]);
    }
    EXPECT_FALSE(editor.canUndo());
    EXPECT_EQ(descriptions(editor), opening);
    // Redo comes forward again; a new edit drops what is left to redo.
    editor.redo({0});
    editor.redo({1});
    EXPECT_EQ(descriptions(editor), states[2]);
    EXPECT_EQ(editor.undo({7}), (std::vector<int>{1}));
    EXPECT_EQ(editor.redo({}), (std::vector<int>{7}));
    editor.deleteRows({0});
    EXPECT_FALSE(editor.canRedo());
}

TEST(EventEditorUndo, ChangeIsOneStep) {
    MidiData song = songOf({{0, 0, 60, 100, 100}});
    EventEditor editor;
    editor.open(song, nullptr);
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
    EXPECT_EQ(editor.noteLength(1), 2400u);
    EXPECT_EQ(editor.noteLength(2), 1200u);
    EXPECT_EQ(editor.noteLength(4), 600u);
    EXPECT_EQ(editor.noteLength(8), 300u);
}

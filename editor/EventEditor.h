// The event editor's working state, without any window: the item list of the edited song, the
// track chooser's entries, the song's tempo and time signature (for positions), and every row edit
// the dialog offers, each undoable back to the state at opening.
//
// Rows are addressed by index into items(); a list of selected rows is always ascending. Every edit
// that changes the items records one undo step: the change it made (the rows it took out, put in or
// changed, with their items) and the selection before it, so a step costs what it changed, not a
// copy of the list. Undo and redo replay the steps back and forth and return the selection to show.
// A new edit drops what could be redone.
//
// Threads: window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "editor/EditItem.h"
#include "foundation/String.h"
#include "midi/MidiData.h"
#include "midi/VoiceTable.h"

namespace editor {

// Which input group the dialog's radio buttons have checked.
enum class InputGroup { voice, note, controller, other, system };

// The dialog's inputs as texts and selections, for makeInputItem.
struct EditorInput {
    InputGroup group = InputGroup::voice;
    int channel = 0;              // channel chooser selection, 0..15
    int track = 0;                // track chooser selection
    tix::STRING timeText;         // position bar.beat.ms
    // voice: the program and bank of the chosen voice and its name
    midi::VoiceSelection voice;
    tix::STRING voiceName;
    // note
    int note = 0;                 // note chooser selection
    tix::STRING velocityText, durationText, releaseText;
    // controller
    int controller = 0;
    tix::STRING controllerValueText;
    // other: 0 polyphonic after touch, 1 channel after touch, 2 pitch wheel
    int messageKind = 0;
    tix::STRING value1Text, value2Text;
};

// An item made from the inputs, or the reason it cannot be made.
struct InputResult {
    std::optional<EditItem> item;
    tix::STRING error;  // the message to show when item is empty (empty for the system group)
};

class EventEditor {
public:
    // Builds the items of song (naming unnamed tracks in song itself, see buildItems) and keeps
    // its tempo, signature and track table. voices may be null; it must outlive the editor.
    void open(midi::MidiData& song, const midi::VoiceTable* voices);

    const std::vector<EditItem>& items() const { return items_; }
    size_t count() const { return items_.size(); }
    const std::vector<tix::STRING>& trackEntries() const { return trackEntries_; }
    const std::vector<midi::TrackInfo>& tracks() const { return tracks_; }
    // An empty list with the edited song's tempo and time signature: positions and bar lengths.
    const midi::MidiData& grid() const { return grid_; }
    tix::STRING rowText(size_t index) const { return formatRow(items_.at(index), grid_); }
    tix::STRING formatPosition(uint32_t ms) const { return grid_.formatPosition(ms); }
    uint32_t parsePosition(const tix::STRING& text) const { return grid_.parsePosition(text.c_str()); }
    // Whole, half, quarter and eighth note (divisor 1, 2, 4, 8) in ms at the song's tempo.
    uint32_t noteLength(uint32_t divisor) const;

    // --- the inputs ---
    // Numbers are read with the foundation's unsigned parsers, whose format and overflow errors
    // propagate; values above 127 give the German messages of the dialog. The system group makes
    // nothing and has no message.
    InputResult makeInputItem(const EditorInput& input) const;

    // --- row edits; each is one undo step when it changes something ---
    // Inserts item at its sorted position; returns its row.
    size_t insert(const EditItem& item);
    // Deletes rows and inserts item, as one step; returns the new item's row.
    size_t change(const std::vector<int>& rows, const EditItem& item);
    // Deletes rows; returns the row to select afterwards (the row now at the first removed index,
    // or the last row), -1 when the list is empty or nothing was removed.
    int deleteRows(const std::vector<int>& rows);
    // True when adding semitones (modulo 256) to every selected note gives notes 0..127. A MIDI
    // data byte never exceeds 127, so transpose, move and copy refuse an edit that would.
    bool notesStayInRange(const std::vector<int>& rows, uint8_t semitones) const;
    // Adds semitones (modulo 256) to the selected notes and renames them. False when nothing changed,
    // also when a note would leave 0..127 (notesStayInRange): then no note changes.
    bool transpose(const std::vector<int>& rows, uint8_t semitones);
    // offsetText: a position, with a leading "-" for earlier. Moves (or copies) the selected rows by
    // it and their notes by semitones; a time before 0 becomes 0. Returns the selection afterwards:
    // the moved rows, or after a copy the original rows. Nothing happens (the selection is
    // returned unchanged) when both are 0, or when a note would leave 0..127.
    std::vector<int> moveOrCopy(const std::vector<int>& rows, const tix::STRING& offsetText, uint8_t semitones,
                                bool move);
    // Appends copies of the selected rows from the bar line nearest after the list's end. False when
    // no row is selected.
    bool repeat(const std::vector<int>& rows);
    // The largest velocity of the selected notes per channel (0..15) and over all (16).
    std::vector<uint8_t> velocityMaxima(const std::vector<int>& rows) const;
    // Scales the selected notes of channel entry (16: all channels) so that the loudest gets
    // velocity: velocity * (velocity / maximum) rounded; all get velocity when the maximum is 0.
    // False when nothing changed (velocity equals the maximum, or no note matches).
    bool scaleVelocities(const std::vector<int>& rows, uint8_t entry, uint8_t velocity);
    // Exchanges two channels in the selected rows (system messages and system exclusive keep theirs).
    // Rows keep their places. False when nothing changed.
    bool swapChannels(const std::vector<int>& rows, uint8_t first, uint8_t second);

    // --- undo ---
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // The selection shown before the next edit is recorded with it: call before every edit.
    void noteSelection(const std::vector<int>& rows) { selection_ = rows; }
    // Back to the state before the last edit (current: the selection shown now, kept for redo).
    // Returns the selection to show with the restored rows.
    std::vector<int> undo(const std::vector<int>& current);
    std::vector<int> redo(const std::vector<int>& current);

    // --- results ---
    // The items chosen by itemsToPlay, as events of target (cleared: tempo 120, 4/4).
    void toEvents(midi::MidiData& target, const std::vector<size_t>& which) const;
    // Confirm: every item into song, which keeps its own tempo and time signature.
    void confirm(midi::MidiData& song) const;

private:
    // One change of the item list. Taking rows out and putting them in are each other's undo; the
    // items live in the list or in the change, never in both. A replacement holds the other version
    // of each row, and swapping it in is its undo and its redo.
    struct Change {
        enum Kind : uint8_t { putIn, takenOut, replaced } kind;
        std::vector<uint32_t> rows;   // ascending: rows in the list with the items in it
        std::vector<EditItem> items;  // while the change is undone (putIn) or done (takenOut, replaced)
    };
    struct Step {
        std::vector<Change> changes;
        std::vector<int> selection;
    };
    std::vector<EditItem> items_;
    std::vector<tix::STRING> trackEntries_;
    std::vector<midi::TrackInfo> tracks_;
    midi::MidiData grid_;
    const midi::VoiceTable* voices_ = nullptr;
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    std::vector<int> selection_;

    // Starts an undo step with the selection (rows, else the one last noted); the edits below add
    // their changes to it.
    void record(const std::vector<int>* rows = nullptr);
    // Removes the valid rows (any order) as one change.
    void removeRows(const std::vector<int>& rows);
    // Inserts items, each after all items that do not sort after it, in the given order; returns
    // each one's row in the list afterwards (in the given order).
    std::vector<size_t> insertSorted(std::vector<EditItem> items);
    // Appends items at the end.
    void append(std::vector<EditItem> items);
    // The row's item, about to be changed in place: its present version goes into the step.
    EditItem& modify(size_t row);
    static void putRows(std::vector<EditItem>& list, const std::vector<uint32_t>& rows, std::vector<EditItem>& items);
    static void takeRows(std::vector<EditItem>& list, const std::vector<uint32_t>& rows, std::vector<EditItem>& items);
    void replay(Step& step, bool forward);
};

// Texts of the input checks (Windows-1252).
extern const char* const kNoteRangeText;
extern const char* const kVelocityRangeText;
extern const char* const kReleaseRangeText;
extern const char* const kValueRangeText;
extern const char* const kValue1RangeText;
extern const char* const kValue2RangeText;

}  // namespace editor

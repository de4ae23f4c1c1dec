/*
 * Keeps the item list of one song being edited, together with copies of its track table and of its
 * tempo and meter (grid_), and applies the dialog's edits to that list with undo and redo. Every
 * editing method first calls record(), which opens an undo step holding the selection. It then
 * changes items_ only through removeRows, insertSorted, append or modify, each of which appends a
 * Change (rows put in, rows taken out, or rows replaced) to that newest step. undo and redo replay
 * a step's changes backward or forward and trade its stored selection for the current one.
 * toEvents and confirm turn the items back into events through itemsToEvents.
 */
#include "editor/EventEditor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/Convert.h"
#include "midi/MidiNames.h"

namespace editor {

using midi::MidiData;
using tix::STRING;

// The dialog's checks speak German, as the musicians who first used it did (Windows-1252).
const char* const kNoteRangeText = "Note mu\xDF zwischen 0 und 127 liegen";
const char* const kVelocityRangeText = "Lautst\xE4rke mu\xDF zwischen 0 und 127 liegen";
const char* const kReleaseRangeText = "Ausklingzeit mu\xDF zwischen 0 und 127 liegen";
const char* const kValueRangeText = "Wert mu\xDF zwischen 0 und 127 liegen";
const char* const kValue1RangeText = "Wert#1 mu\xDF zwischen 0 und 127 liegen";
const char* const kValue2RangeText = "Wert#2 mu\xDF zwischen 0 und 127 liegen";

namespace {

// Builds a STRING from a null-terminated text marked as csAnsi, so that the texts above are read
// in that character set.
STRING ansi(const char* text) { return STRING(text, std::char_traits<char>::length(text), tix::csAnsi); }

// Shifts a time by a signed offset in 64 bits and clamps the result to 0..UINT32_MAX, so it never
// wraps: time 500 with offset -800 gives 0.
uint32_t addOffset(uint32_t time, int64_t offset) {
    const int64_t t = int64_t(time) + offset;
    if (t < 0) return 0;
    return uint32_t(std::min<int64_t>(t, UINT32_MAX));
}

}  // namespace

// Replaces all state with the given song's. Undo, redo and selection are cleared because their
// rows refer to the old list. tracks_ gets one entry per track-table index, using a default
// TrackInfo where none is found, so that index t stays track t.
void EventEditor::open(MidiData& song, const midi::VoiceTable* voices) {
    voices_ = voices;
    items_ = buildItems(song, voices, trackEntries_);
    tracks_.clear();
    for (size_t t = 0; t < song.trackInfoCount(); ++t) {
        const midi::TrackInfo* info = song.findTrackInfo(t);
        tracks_.push_back(info ? *info : midi::TrackInfo{});
    }
    // grid_ keeps only tempo and meter; it serves formatRow positions, noteLength and repeat, and
    // confirm writes it back.
    grid_.clear();
    grid_.tempo = song.tempo;
    grid_.numerator = song.numerator;
    grid_.denominator = song.denominator;
    undo_.clear();
    redo_.clear();
    selection_.clear();
}

// 240000 / tempo is the length of a whole note in ms (four beats of 60000 / tempo). Both divisions
// truncate: at tempo 120 a whole note is 2000 ms, and divisor 8 gives 250 ms. The result is 0 for
// a tempo of 0 or below, or for divisor 0.
uint32_t EventEditor::noteLength(uint32_t divisor) const {
    if (grid_.tempo <= 0 || divisor == 0) return 0;
    return uint32_t(240000 / grid_.tempo) / divisor;
}

// Builds an item from the dialog's fields. For system input, or when a value is out of range, no
// item is set; in the second case error holds the first failing check's message. sequence 0 marks
// the item as made in the dialog.
InputResult EventEditor::makeInputItem(const EditorInput& input) const {
    InputResult result;
    if (input.group == InputGroup::system) return result;
    EditItem item;
    item.channel = uint8_t(std::clamp(input.channel, 0, 15));
    item.track = uint16_t(std::max(input.track, 0));
    item.time = parsePosition(input.timeText);
    item.sequence = 0;
    switch (input.group) {
        case InputGroup::voice:
            item.kind = kindVoice;
            item.data1 = input.voice.program;
            item.data2 = input.voice.bankMsb;
            item.data3 = input.voice.bankLsb;
            item.description = STRING("Voice ") + input.voiceName;
            break;
        case InputGroup::note: {
            item.kind = kindNote;
            const int note = input.note;
            // All texts of a note are parsed before any check, so the checks run in a fixed order:
            // note, velocity, release velocity.
            item.data2 = tix::toUint8(input.velocityText.c_str());
            item.duration = tix::toUint32(input.durationText.c_str());
            item.releaseVelocity = tix::toUint8(input.releaseText.c_str());
            if (note < 0 || note > 127) {
                result.error = ansi(kNoteRangeText);
                return result;
            }
            item.data1 = uint8_t(note);
            if (item.data2 > 127) {
                result.error = ansi(kVelocityRangeText);
                return result;
            }
            if (item.releaseVelocity > 127) {
                result.error = ansi(kReleaseRangeText);
                return result;
            }
            item.description = noteDescription(item.data1);
            break;
        }
        case InputGroup::controller:
            item.kind = kindController;
            item.data1 = uint8_t(std::clamp(input.controller, 0, 127));
            item.data2 = tix::toUint8(input.controllerValueText.c_str());
            if (item.data2 > 127) {
                result.error = ansi(kValueRangeText);
                return result;
            }
            item.description = STRING(midi::controllerName(item.data1));
            break;
        case InputGroup::other: {
            // messageKind, clamped to 0..2, picks one of three kinds. Shifting the kind left by
            // four yields its status: kindPitchWheel 14 gives 0xE0, and 10 and 13 give 0xA0 and
            // 0xD0, which messageName names.
            static constexpr uint8_t kinds[] = {kindPolyAfterTouch, kindChannelAfterTouch, kindPitchWheel};
            item.kind = kinds[std::clamp(input.messageKind, 0, 2)];
            item.data1 = tix::toUint8(input.value1Text.c_str());
            item.data2 = tix::toUint8(input.value2Text.c_str());
            if (item.data1 > 127) {
                result.error = ansi(kValue1RangeText);
                return result;
            }
            if (item.data2 > 127) {
                result.error = ansi(kValue2RangeText);
                return result;
            }
            item.description = STRING(midi::messageName(uint8_t(item.kind << 4)));
            break;
        }
        // Unreachable because system input returned at the top; listed so the switch names every
        // group.
        case InputGroup::system: break;
    }
    result.item = std::move(item);
    return result;
}

// Must come before removeRows, insertSorted, append or modify, since those add to undo_.back().
// The redo steps are dropped because their rows no longer match the list once a new step changes
// it.
void EventEditor::record(const std::vector<int>* rows) {
    if (rows) selection_ = *rows;
    undo_.push_back(Step{{}, selection_});
    redo_.clear();
}

// Moves items into list at rows (ascending, rows of the list afterwards), in one pass from the end.
void EventEditor::putRows(std::vector<EditItem>& list, const std::vector<uint32_t>& rows, std::vector<EditItem>& items) {
    // Example: list A B C, rows {1, 3}, items X Y. The list grows to five; walking down from the
    // end gives C at 4, Y at 3, B at 2 and X at 1, so the list reads A X B Y C. The loop stops
    // once every row is filled, because the front of the list is already in place.
    const size_t before = list.size();
    list.resize(before + rows.size());
    size_t from = before;       // items of the old list not yet moved, from the end
    size_t next = rows.size();  // rows not yet filled, from the end
    for (size_t to = list.size(); to-- > 0 && next > 0;) {
        if (rows[next - 1] == to) list[to] = std::move(items[--next]);
        else list[to] = std::move(list[--from]);
    }
    // The moved items now live only in the list; the change holds nothing until takeRows fills it
    // again.
    items.clear();
    items.shrink_to_fit();
}

// Moves the items at rows (ascending) out of list into items, closing the gaps in one pass.
void EventEditor::takeRows(std::vector<EditItem>& list, const std::vector<uint32_t>& rows, std::vector<EditItem>& items) {
    // Inverse of putRows for the same rows: A X B Y C with rows {1, 3} gives X and Y back, and A B
    // C. rows must be ascending, unique and inside the list. Items before the first row stay where
    // they are, so the walk starts there.
    items.clear();
    items.reserve(rows.size());
    size_t next = 0;
    size_t to = rows.empty() ? list.size() : rows.front();
    for (size_t from = to; from < list.size(); ++from) {
        if (next < rows.size() && rows[next] == from) {
            items.push_back(std::move(list[from]));
            ++next;
        } else {
            list[to++] = std::move(list[from]);
        }
    }
    list.resize(list.size() - rows.size());
}

// Drops rows outside the list and repeated rows, and sorts them, since takeRows needs ascending
// unique rows. If none remain, nothing is recorded.
void EventEditor::removeRows(const std::vector<int>& rows) {
    Change change{Change::takenOut, {}, {}};
    for (int row : rows) {
        if (row >= 0 && size_t(row) < items_.size()) change.rows.push_back(uint32_t(row));
    }
    std::sort(change.rows.begin(), change.rows.end());
    change.rows.erase(std::unique(change.rows.begin(), change.rows.end()), change.rows.end());
    if (change.rows.empty()) return;
    takeRows(items_, change.rows, change.items);
    undo_.back().changes.push_back(std::move(change));
}

std::vector<size_t> EventEditor::insertSorted(std::vector<EditItem> items) {
    // Inserting one after another, each behind every item that does not sort after it, gives the
    // list merged with the new items in a stable order, the list's own first among equals.
    std::vector<uint32_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
    std::stable_sort(order.begin(), order.end(),
                     [&items](uint32_t a, uint32_t b) { return itemSortsBefore(items[a], items[b]); });
    Change change{Change::putIn, {}, {}};
    std::vector<size_t> rowOf(items.size());
    for (size_t k = 0; k < order.size(); ++k) {
        // The k new items placed earlier sort no later than this one, so each adds one row ahead
        // of it. Example: old times 10 and 30, new items 30 and 20. The 20 goes to row 1 and the
        // new 30 to row 2 + 1 = 3, after the old 30. The rows come out strictly ascending, as
        // putRows needs, and rowOf is {3, 1}.
        const size_t row = findItemPosition(items_, items[order[k]]) + k;
        change.rows.push_back(uint32_t(row));
        rowOf[order[k]] = row;
    }
    for (uint32_t i : order) change.items.push_back(std::move(items[i]));
    putRows(items_, change.rows, change.items);
    undo_.back().changes.push_back(std::move(change));
    return rowOf;
}

// Puts the items at the end in the given order, without sorting them.
void EventEditor::append(std::vector<EditItem> items) {
    Change change{Change::putIn, {}, std::move(items)};
    for (size_t i = 0; i < change.items.size(); ++i) change.rows.push_back(uint32_t(items_.size() + i));
    putRows(items_, change.rows, change.items);
    undo_.back().changes.push_back(std::move(change));
}

// Returns the item at row for editing after saving its current version in the step. Consecutive
// modify calls within one step share a single replaced change.
EditItem& EventEditor::modify(size_t row) {
    std::vector<Change>& changes = undo_.back().changes;
    if (changes.empty() || changes.back().kind != Change::replaced) changes.push_back(Change{Change::replaced, {}, {}});
    Change& change = changes.back();
    // Rows come ascending; a row met again keeps the version from before the step.
    const bool known = !change.rows.empty() && change.rows.back() >= row &&
                       std::find(change.rows.begin(), change.rows.end(), uint32_t(row)) != change.rows.end();
    if (!known) {
        change.rows.push_back(uint32_t(row));
        change.items.push_back(items_[row]);
    }
    return items_[row];
}

// Going backward undoes the changes in reverse order, because each change's rows refer to the list
// as the earlier changes left it. For a replaced change one swap serves both directions: it trades
// the current version for the stored one.
void EventEditor::replay(Step& step, bool forward) {
    auto one = [this](Change& change, bool doIt) {
        switch (change.kind) {
            case Change::putIn:
                if (doIt) putRows(items_, change.rows, change.items);
                else takeRows(items_, change.rows, change.items);
                break;
            case Change::takenOut:
                if (doIt) takeRows(items_, change.rows, change.items);
                else putRows(items_, change.rows, change.items);
                break;
            case Change::replaced:
                for (size_t i = 0; i < change.rows.size(); ++i) std::swap(items_[change.rows[i]], change.items[i]);
                break;
        }
    };
    if (forward) {
        for (Change& change : step.changes) one(change, true);
    } else {
        for (auto it = step.changes.rbegin(); it != step.changes.rend(); ++it) one(*it, false);
    }
}

// record() without rows keeps the current selection_ as the step's selection.
size_t EventEditor::insert(const EditItem& item) {
    record();
    return insertSorted({item}).front();
}

// Removal and insertion share one step, so a single undo restores the old rows. The returned row
// counts in the list after the removal.
size_t EventEditor::change(const std::vector<int>& rows, const EditItem& item) {
    record(&rows);
    removeRows(rows);
    return insertSorted({item}).front();
}

// Returns the row to select next, or -1 when no row was valid or the list is now empty. That row
// is the smallest deleted row, or the new last row when the deletion reached the end: deleting
// rows 3 and 4 of five items gives min(3, 2) = 2.
int EventEditor::deleteRows(const std::vector<int>& rows) {
    std::vector<int> valid;
    for (int row : rows) {
        if (row >= 0 && size_t(row) < items_.size()) valid.push_back(row);
    }
    if (valid.empty()) return -1;
    record(&rows);
    removeRows(valid);
    if (items_.empty()) return -1;
    return std::min(*std::min_element(valid.begin(), valid.end()), int(items_.size()) - 1);
}

// semitones counts modulo 256, so 244 lowers a note by 12: note 60 gives 48, while note 5 gives
// 249 and fails. Only note items are checked, and rows outside the list are skipped.
bool EventEditor::notesStayInRange(const std::vector<int>& rows, uint8_t semitones) const {
    for (int row : rows) {
        if (row < 0 || size_t(row) >= items_.size()) continue;
        const EditItem& item = items_[size_t(row)];
        if (item.kind == kindNote && transposedNote(item.data1, semitones) > 127) return false;
    }
    return true;
}

bool EventEditor::transpose(const std::vector<int>& rows, uint8_t semitones) {
    // Nothing is recorded when nothing would change, so no empty undo step is left behind.
    if (semitones == 0 || !notesStayInRange(rows, semitones)) return false;
    bool any = false;
    for (int row : rows) {
        if (row >= 0 && size_t(row) < items_.size() && items_[size_t(row)].kind == kindNote) any = true;
    }
    if (!any) return false;
    record(&rows);
    for (int row : rows) {
        if (row < 0 || size_t(row) >= items_.size() || items_[size_t(row)].kind != kindNote) continue;
        EditItem& item = modify(size_t(row));
        item.data1 = uint8_t(item.data1 + semitones);
        item.description = noteDescription(item.data1);
    }
    return true;
}

std::vector<int> EventEditor::moveOrCopy(const std::vector<int>& rows, const STRING& offsetText, uint8_t semitones,
                                         bool move) {
    // A leading '-' makes the offset negative; the rest is read as a position in ms by
    // parsePosition.
    const bool negative = offsetText.c_str()[0] == '-';
    const int64_t magnitude = parsePosition(STRING(offsetText.c_str() + (negative ? 1 : 0)));
    const int64_t offset = negative ? -magnitude : magnitude;
    std::vector<int> valid;
    for (int row : rows) {
        if (row >= 0 && size_t(row) < items_.size()) valid.push_back(row);
    }
    // When nothing would change, the rows come back as given and no step is recorded.
    if ((offset == 0 && semitones == 0) || valid.empty() || !notesStayInRange(valid, semitones)) return rows;
    record(&rows);
    // The copies in the order they go in: the copy of the first selected row first.
    std::vector<EditItem> copies;
    copies.reserve(valid.size());
    for (int row : valid) {
        EditItem copy = items_[size_t(row)];
        copy.time = addOffset(copy.time, offset);
        if (copy.kind == kindNote) {
            copy.data1 = uint8_t(copy.data1 + semitones);
            copy.description = noteDescription(copy.data1);
        }
        copies.push_back(std::move(copy));
    }
    // For a move, the originals leave before the copies go in, so the copies are placed among the
    // remaining rows.
    if (move) removeRows(valid);
    const std::vector<size_t> inserted = insertSorted(std::move(copies));
    std::vector<int> selection;
    if (move) {
        for (size_t row : inserted) selection.push_back(int(row));
    } else {
        // After a copy the originals stay selected; their rows shift by the copies put in before them.
        std::vector<size_t> at(inserted);
        std::sort(at.begin(), at.end());
        // Subtracting k gives the number of old items ahead of each copy. A copy with that count
        // at or below an original's row goes before that original. Example: a copy of row 1 with
        // offset 0 sorts right after it at row 2, count 2, so row 1 stays 1.
        for (size_t k = 0; k < at.size(); ++k) at[k] -= k;  // each copy's place among the old rows
        for (int row : valid) {
            const size_t before = size_t(std::upper_bound(at.begin(), at.end(), size_t(row)) - at.begin());
            selection.push_back(row + int(before));
        }
    }
    std::sort(selection.begin(), selection.end());
    return selection;
}

bool EventEditor::repeat(const std::vector<int>& rows) {
    std::vector<int> valid;
    for (int row : rows) {
        if (row >= 0 && size_t(row) < items_.size()) valid.push_back(row);
    }
    if (valid.empty() || items_.empty()) return false;
    const EditItem& last = items_.back();
    // The song's end is the last item's time, plus its duration when that item is a note.
    const double end = double(last.time) + (last.kind == kindNote ? double(last.duration) : 0.0);
    if (grid_.tempo <= 0 || grid_.denominator == 0 || grid_.numerator == 0) return false;
    // The length of a bar in ms: 4/4 at tempo 120 gives 4 * 240000 / 4 / 120 = 2000.
    const double bar = double(grid_.numerator) * 240000.0 / double(grid_.denominator) / double(grid_.tempo);
    // Rounds end + 1 ms to the nearest bar line. With a 2000 ms bar, end 4500 gives 2.25, which
    // rounds to 2, so the start is 4000; end 5200 gives 6000.
    const double start = std::floor((end + 1.0) / bar + 0.5) * bar;
    // The copies keep their spacing, and the first given row lands on that start.
    const int64_t offset = int64_t(start) - int64_t(items_[size_t(valid.front())].time);
    record(&rows);
    std::vector<EditItem> copies;
    for (int row : valid) {
        EditItem copy = items_[size_t(row)];
        copy.time = addOffset(copy.time, offset);
        copies.push_back(std::move(copy));
    }
    append(std::move(copies));
    return true;
}

// Entries 0..15 hold each channel's highest note velocity and entry 16 the highest over all
// channels; an entry is 0 when no note is counted there.
std::vector<uint8_t> EventEditor::velocityMaxima(const std::vector<int>& rows) const {
    std::vector<uint8_t> maxima(17, 0);
    for (int row : rows) {
        if (row < 0 || size_t(row) >= items_.size()) continue;
        const EditItem& item = items_[size_t(row)];
        if (item.kind != kindNote) continue;
        maxima[item.channel & 0x0F] = std::max(maxima[item.channel & 0x0F], item.data2);
        maxima[16] = std::max(maxima[16], item.data2);
    }
    return maxima;
}

// Scales the velocities of the selected notes so the highest in entry reaches velocity, rounding
// half up. Example: maximum 100, target 80; note 50 becomes 40 and note 63 becomes 50. When every
// matching note has velocity 0, each is set to velocity. Returns false and records nothing when
// the maximum already equals velocity or no note matches.
bool EventEditor::scaleVelocities(const std::vector<int>& rows, uint8_t entry, uint8_t velocity) {
    if (entry > 16) return false;
    const uint8_t maximum = velocityMaxima(rows)[entry];
    if (velocity == maximum) return false;
    auto matches = [&](const EditItem& item) { return item.kind == kindNote && (entry == 16 || item.channel == entry); };
    bool any = false;
    for (int row : rows) {
        if (row >= 0 && size_t(row) < items_.size() && matches(items_[size_t(row)])) any = true;
    }
    if (!any) return false;
    record(&rows);
    for (int row : rows) {
        if (row < 0 || size_t(row) >= items_.size() || !matches(items_[size_t(row)])) continue;
        EditItem& item = modify(size_t(row));
        if (maximum == 0) {
            item.data2 = velocity;
        } else {
            const double scaled = std::floor(double(item.data2) * (double(velocity) / double(maximum)) + 0.5);
            item.data2 = uint8_t(std::clamp(scaled, 0.0, 255.0));
        }
    }
    return true;
}

// Exchanges the two channels on the selected channel items. System messages, system exclusive and
// meta items are left out, since their channel field holds status bits or 255.
bool EventEditor::swapChannels(const std::vector<int>& rows, uint8_t first, uint8_t second) {
    if (first == second) return false;
    auto takesPart = [&](const EditItem& item) {
        return item.kind != kindSystemMessage && item.kind != kindSystemExclusive && item.kind != kindMetaEvent &&
               (item.channel == first || item.channel == second);
    };
    bool any = false;
    for (int row : rows) {
        if (row >= 0 && size_t(row) < items_.size() && takesPart(items_[size_t(row)])) any = true;
    }
    if (!any) return false;
    record(&rows);
    for (int row : rows) {
        if (row < 0 || size_t(row) >= items_.size() || !takesPart(items_[size_t(row)])) continue;
        EditItem& item = modify(size_t(row));
        item.channel = item.channel == first ? second : first;
    }
    return true;
}

// Returns the selection saved before the step and stores current in its place, so that redo can
// bring it back. With nothing to undo, current is returned unchanged.
std::vector<int> EventEditor::undo(const std::vector<int>& current) {
    if (undo_.empty()) return current;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    replay(step, false);
    std::vector<int> selection = std::exchange(step.selection, current);
    redo_.push_back(std::move(step));
    return selection;
}

// Mirror of undo: replays the step forward and trades the selections the same way.
std::vector<int> EventEditor::redo(const std::vector<int>& current) {
    if (redo_.empty()) return current;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    replay(step, true);
    std::vector<int> selection = std::exchange(step.selection, current);
    undo_.push_back(std::move(step));
    return selection;
}

// Converts only the chosen items, for example those of itemsToPlay, using the editor's track
// table.
void EventEditor::toEvents(MidiData& target, const std::vector<size_t>& which) const {
    itemsToEvents(items_, which, target, tracks_);
}

void EventEditor::confirm(MidiData& song) const {
    std::vector<size_t> all(items_.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    // itemsToEvents resets the song to tempo 120 and 4/4, so the grid's tempo and meter must be
    // written after it.
    itemsToEvents(items_, all, song, tracks_);
    song.tempo = grid_.tempo;
    song.numerator = grid_.numerator;
    song.denominator = grid_.denominator;
}

}  // namespace editor

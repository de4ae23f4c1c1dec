// The event editor's rows. The editor does not edit events directly: it turns an event list into
// EditItems, in which a note is one row with a duration (its start and end joined), a program change
// with its bank selects is one voice row, and every other event is a row of its own; confirming
// turns the items back into events.
//
// Nothing is lost by a round trip: a note ended by a note-on of velocity 0 remembers that end, note
// events that pair with nothing become rows of their own (kind unpairedNote), and a voice row keeps
// the program and bank events it was built from and writes exactly those back while its program and
// bank stay as built. So building the items of a list and converting them back unedited gives the
// same events (times, statuses, data, system-exclusive bytes).
//
// Threads: window thread (the names come from midi::noteName's static buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/String.h"
#include "midi/MidiData.h"
#include "midi/VoiceTable.h"

namespace editor {

// What an item stands for.
enum ItemKind : uint8_t {
    kindNote = 9,                  // a note start and its end
    kindPolyAfterTouch = 10,       // 0xAn
    kindController = 11,           // 0xBn, except a bank select that belongs to a voice row
    kindVoice = 12,                // program change with its bank selects
    kindChannelAfterTouch = 13,    // 0xDn
    kindPitchWheel = 14,           // 0xEn
    kindSystemMessage = 15,        // 0xF1..0xFF
    kindUnpairedNote = 16,         // a note start that never ends, or a note end without a start
    kindSystemExclusive = 240,     // 0xF0 with its bytes
    kindMetaEvent = 241,           // a text, lyric, marker... of the file (midi::isMetaEvent)
};

inline constexpr uint8_t kSysexChannel = 255;

struct EditItem {
    tix::STRING description;     // third column of the row
    int32_t sequence = 0;        // the event's sequence; 0 for items made in the dialog; -1 = assign on conversion
    uint16_t track = 0;
    uint8_t channel = 0;         // 0..15; for system messages the status's low four bits; 255 for system exclusive
    uint32_t time = 0;           // ms
    uint8_t kind = kindNote;
    uint8_t data1 = 0;           // note, controller, program or first data byte
    uint8_t data2 = 0;           // velocity, controller value, bank select MSB or second data byte
    uint8_t data3 = 0;           // bank select LSB (voice items)
    uint32_t duration = 0;       // ms from start to end (note items); a note lasts at least 1 ms
    uint8_t releaseVelocity = 0; // velocity of the end (note items)
    // Unpaired note items: the high four bits of the status (0x80 or 0x90) of the event they keep.
    uint8_t unpairedStatus = 0;

    // Note items: the end was a note-on with velocity 0 and is written back as one while the
    // release velocity stays 0.
    bool zeroVelocityEnd = false;

    // What an item built from the list keeps of its events; shared by the item's copies and never
    // changed, so that the many plain rows of a big song carry no more than a pointer.
    struct Origin {
        // System exclusive, meta event: the whole event.
        midi::MidiEvent carriedEvent;
        // Voice items: the program and bank events they stand for, and the time and values they were
        // built with. While program and bank are unchanged these events are written back (moved by
        // the item's time shift, on its track and channel).
        std::vector<midi::MidiEvent> voiceEvents;
        uint32_t builtTime = 0;
        uint8_t builtData[3] = {0, 0, 0};
    };
    std::shared_ptr<const Origin> origin;

    // The carried event of a system-exclusive or meta item (a default event for other items).
    const midi::MidiEvent& carriedEvent() const;
};

// The item order: time, track, sequence; then kind (a note after any other kind, else the smaller
// kind first); then data1, data2, for notes duration and release velocity; finally channel.
bool itemSortsBefore(const EditItem& a, const EditItem& b) noexcept;

// Index just after the last item that does not sort after item.
size_t findItemPosition(const std::vector<EditItem>& items, const EditItem& item);

// "Note " + noteName(note).
tix::STRING noteDescription(uint8_t note);
// "Voice " + the voice's name when program and bank are in the table, else "Voice".
tix::STRING voiceDescription(const midi::VoiceTable* voices, uint8_t program, uint8_t bankMsb, uint8_t bankLsb);

// The row text "%2d\t%s\t%s": channel + 1, the time as a position of grid, the description; a
// note row adds "\t%3u\t%u": its velocity and its length in ms.
tix::STRING formatRow(const EditItem& item, const midi::MidiData& grid);

// The items of song, in item order. Tracks 0..T are walked in order (T = the larger of the last
// track-table entry and the highest track of any event); a track without instrument and track
// name is named "Track#<d>" / "Intrument#<d>" in song itself. trackEntries receives one track
// chooser entry per track. voices (may be null or empty) names the voice rows and gives the
// program and bank a voice row starts from before the list sets them.
std::vector<EditItem> buildItems(midi::MidiData& song, const midi::VoiceTable* voices,
                                 std::vector<tix::STRING>& trackEntries);

// The note number n semitones (modulo 256) above note; above 127 there is no such note.
inline unsigned transposedNote(uint8_t note, uint8_t semitones) { return uint8_t(note + semitones); }

// Which items a conversion takes: all of them, or (playing) all when no row is selected, the
// selected row and every row after it when one is, exactly the selected rows when several are.
// selectedRows ascending.
std::vector<size_t> itemsToPlay(size_t itemCount, const std::vector<int>& selectedRows);

// Clears target (tempo 120, 4/4) and inserts the events of the given items at their sorted
// positions; then target's track table becomes tracks.
void itemsToEvents(const std::vector<EditItem>& items, const std::vector<size_t>& which, midi::MidiData& target,
                   const std::vector<midi::TrackInfo>& tracks);

}  // namespace editor

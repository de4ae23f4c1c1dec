// DrumPattern: a drum groove of one or more bars, held as an ordinary event list.
//
// Row r (0-based, display order) owns track r + 1 of the event list; every hit is a note-on and the
// next later event of the same track, its note-off. Track 0 holds only the channel set-ups at time 0
// (program, bank, pan and balance, volume) that give the rows their sounds; rows with equal set-ups
// share a channel, at most 16 set-ups exist. Beside the events the pattern keeps the row table, the
// grid settings, the marker and the view state the grid shows (shown bar, first visible row,
// selected row).
//
// Times are milliseconds (unsigned 32-bit), computed left to right in integer arithmetic from the
// tempo (beats per minute) and the time signature of the event list: whole note = 240000 / tempo,
// bar = numerator * 240000 / denominator / tempo. Tempo, numerator and denominator are at least 1:
// applyMeter refuses 0, and every derived length is 0 (nothing placed) for a list that has none.
//
// Threads: every operation runs on the window thread. A drum player never reads the event list or
// the row table: after every change the pattern publishes an immutable snapshot (events without
// texts, one pan per track) to its PatternFeed, and the player takes the newest snapshot at the
// start of each pass. So edits never disturb a pass under way and reach the sound at the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Array.h"
#include "foundation/String.h"
#include "midi/DrumTable.h"
#include "midi/MidiData.h"
#include "player/MidiPlayerThread.h"

namespace drums {

// One row of the grid: a drum voice and the channel whose set-up sounds it.
struct DrumRow {
    tix::STRING name;        // the voice name, shown left of the row and written as the track name
    uint8_t program = 255;   // 128 or more: no program change
    uint8_t bankMsb = 255;   // 128 or more: no bank select MSB
    uint8_t bankLsb = 255;   // 128 or more: no bank select LSB
    uint8_t note = 0;        // the voice's note number
    int8_t pan = 0;          // -64 (left) .. 63 (right), 0 centre
    uint8_t volume = 127;
    uint8_t channel = 9;     // 0..15
};

// What a player plays of a pattern: read-only once published.
struct PatternSnapshot {
    player::SongSnapshot events;  // the events, tempo and signature (no texts)
    std::vector<int8_t> pans;     // pans[t] = pan of the row of track t (index 0 unused)

    int8_t panOfTrack(size_t track) const { return track < pans.size() ? pans[track] : 0; }
};

// The hand-over point between the window thread (publish) and a player thread (current). Shared
// by the pattern and its players, so either may go first.
class PatternFeed {
public:
    void publish(std::shared_ptr<const PatternSnapshot> snapshot);
    // Any thread: the newest snapshot (never null once the pattern exists).
    std::shared_ptr<const PatternSnapshot> current() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<const PatternSnapshot> current_;
};

// The kind of file savePattern writes.
enum class PatternFileKind { drum, csv, mid };

// The result of reading a pattern file that is empty (also the id of its message).
constexpr int emptyPatternFile = 443;
// Reads a pattern file into events: readPatternFile's codes as DrumPattern::loadPattern gives them.
int readPatternFile(midi::MidiData& events, const std::string& path);

class DrumPattern {
public:
    static constexpr uint16_t maxBars = 99;  // the window's bar counter range is 1..99
    // The divisors the grid and the hit length may take (steps in a whole note).
    static constexpr int divisors[7] = {1, 2, 4, 8, 16, 32, 64};
    static bool isDivisor(int value);

    // events: the list the pattern lives in (the drum window's song); null: a list of its own.
    // The list is cleared: a pattern starts empty (tempo 120, 4/4, one bar).
    explicit DrumPattern(midi::MidiData* events = nullptr);
    DrumPattern(const DrumPattern&) = delete;
    DrumPattern& operator=(const DrumPattern&) = delete;

    midi::MidiData& events() { return *events_; }
    const midi::MidiData& events() const { return *events_; }
    const tix::Array<DrumRow>& rows() const { return rows_; }
    int rowCount() const { return int(rows_.count()); }
    const std::shared_ptr<PatternFeed>& feed() const { return feed_; }

    // --- settings and view state ---
    uint16_t bars = 1;
    int gridDivisor = 64;
    int noteDivisor = 16;
    uint8_t onVelocity = 127;
    uint8_t offVelocity = 0;
    uint32_t marker = 0;      // ms; target of copy, move and gap
    uint16_t shownBar = 0;    // the bar the grid shows
    int firstVisibleRow = 0;
    int selectedRow = -1;
    bool modified = false;
    // The file name last loaded or saved ("" when none).
    std::string fileName;

    // --- what the owner gets told (all optional) ---
    std::function<void()> repaint;                 // redraw the grid
    std::function<void(int row)> scrollIntoView;   // make a row visible
    std::function<void()> stopPlayer;              // stop a running player (load, save, applyMeter)
    std::function<void(uint8_t on, uint8_t off)> showVelocities;  // after pickHitVelocities
    // Told the selected row on every change, so that a running player's solo or mute follows
    // drags, New and shift-selection.
    std::function<void(int row)> selectionChanged;

    // --- musical time (0 when tempo or signature is 0) ---
    uint32_t wholeNote() const;
    uint32_t barLength() const { return events_->barLength(); }
    uint32_t patternLength() const { return barLength() * bars; }
    uint32_t columnsPerBar() const;
    uint32_t columnStart(uint32_t column) const;
    uint32_t hitLength() const;

    // --- the kit ---
    const midi::DrumTable& kit() const { return kit_; }
    const std::string& kitFile() const { return kitFile_; }
    // Uses this table (tests and the command line; selectPort loads it from the port's file).
    void setKit(const midi::DrumTable& table, const std::string& file);
    // The kit's voice names, sorted and each once (what the window offers to add).
    std::vector<tix::STRING> voiceNames() const;
    size_t port = 0;
    // Makes port current; loads its drum table when its file differs from the loaded one (true:
    // the voice names changed) and sets the port's drumChannelMode to the kit's channel-10 mode.
    // A port beyond the table only becomes current. Throws what loadDrumTable throws.
    bool selectPort(size_t index);

    // --- operations (see each for what it changes; all publish a new snapshot) ---
    void clearPattern();
    void rebuildRows();
    // The existing row of that name becomes selected; else a row for the kit voice of that name is
    // added when a channel is free (true). Throws tix::IndexError for a name not in the kit.
    bool addRow(const tix::STRING& name);
    void deleteRow(int row);
    // to may equal the row count (behind the last row).
    void moveRow(int from, int to);
    void toggleHit(int row, int column, bool shift);
    void setHitVelocities(int row, uint32_t time);
    void pickHitVelocities(int row, uint32_t time);
    void copySelection(bool keep);
    void insertGap();
    void deleteAtMarker();
    // n below 1 counts as 1. Events at or after the new end go; so does a hit that starts before
    // the end and ends at or after it (both its events), so no note-on is left without its note-off.
    void setBars(uint16_t n);
    // Numerator, denominator and tempo of at least 1 (else false and nothing changes): stops the
    // player, rescales the times to the new tempo, snaps them to the 1/64 grid and counts the bars.
    bool applyMeter(uint32_t numerator, uint32_t denominator, uint32_t tempo);
    // The largest note-on velocity of track (0: of every track).
    uint8_t maxVelocity(int track) const;
    // track 0: every track. The loudest hit becomes newMaximum, the others in proportion.
    void scaleVelocities(int track, uint8_t newMaximum);
    // One pan per row, in row order.
    void setRowPans(const std::vector<int8_t>& pans);

    // --- files ---
    // Writes the pattern (stopping the player first). False with errno set when the file could not
    // be written: the pattern then stays modified. The set-ups of channels no row uses go first.
    bool savePattern(const std::string& path, PatternFileKind kind);
    // Reads a pattern file: the result code of the MIDI file reader (0 ok, 326, 327), or
    // emptyPatternFile for a file without a single byte; the pattern is unchanged unless it is 0.
    // Throws tix::OpenReadError when the file cannot be opened or is not a regular file of a sane
    // size. Does not ask to save (the window does).
    int loadPattern(const std::string& path);
    // After the event list was read by someone else (the window's open command): makes the file's
    // port current, rebuilds the rows, counts the bars and clears modified.
    // usePortOfFile false: the file's port is ignored (the command line plays on the port it is told).
    void finishLoad(const std::string& path, bool usePortOfFile = true);
    // The channel-10 copy of the events a mid export writes when the kit is in channel-10 mode:
    // every channel event on channel 10, and a pan controller before each note-on whose row's pan
    // differs from the last one written.
    midi::MidiData channelTenCopy() const;

    // Index of the note-on of the hit on track sounding somewhere in [a, b], or -1.
    int64_t findSoundingHit(uint16_t track, uint32_t a, uint32_t b) const;

private:
    midi::MidiData ownEvents_;
    midi::MidiData* events_;
    tix::Array<DrumRow> rows_;
    midi::DrumTable kit_;
    std::string kitFile_;
    bool kitLoaded_ = false;
    std::shared_ptr<PatternFeed> feed_;

    // modified (when asked), a new snapshot, a repaint.
    void changed(bool modify = true);
    void publish();
    void doRepaint() {
        if (repaint) repaint();
    }
    void sortEvents();
    bool channelUsed(uint8_t channel, int exceptRow) const;
    void removeEventsWhere(const std::function<bool(const midi::MidiEvent&)>& remove);
    void prepareTracksForSave();
};

}  // namespace drums

// The event list: the in-memory form of a piece of music everywhere in Sonolux.
//
// Events carry absolute times in milliseconds from the start of the piece (ticks exist only inside
// the MIDI file reader and writer). The list is always sorted by (time, track, sequence, status
// kind). A MidiData has no lock of its own: the window thread
// owns it; where a player or recorder thread shares one, the owner of that sharing keeps them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/Array.h"
#include "foundation/SharedObject.h"
#include "foundation/String.h"
#include "midi/TempoMap.h"

namespace midi {

// The bytes of one system-exclusive message, shared by every event copy that refers to it.
class SysexBlock : public tix::SharedObject {
public:
    SysexBlock(const uint8_t* bytes, size_t size);
    SysexBlock(const SysexBlock&) = delete;
    SysexBlock& operator=(const SysexBlock&) = delete;
    ~SysexBlock() override;

    // The complete message, normally beginning with 0xF0 and ending with 0xF7.
    const uint8_t* bytes() const noexcept { return bytes_; }
    size_t size() const noexcept { return size_; }

private:
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

// Builds a shared block from the given bytes (copied).
tix::Ref<SysexBlock> makeSysexBlock(const uint8_t* bytes, size_t size);

// One event; a plain value (copies share the system-exclusive bytes). The fields are laid out to
// fit 24 bytes: large songs hold millions of events.
struct MidiEvent {
    int32_t sequence = -1;  // insertion number; -1 = not yet assigned (addEvent assigns it)
    uint16_t track = 0;     // 0-based track number
    uint8_t marked = 0;     // transient mark of editing operations; never stored in files
    // Packed short message: status in bits 0-7, first data byte in bits 8-15, second in 16-23.
    // A system-exclusive event holds 0xF0 only and its bytes in sysexData.
    uint32_t message = 0;
    uint32_t time = 0;       // milliseconds from the start of the list
    tix::Ref<SysexBlock> sysexData;

    uint8_t status() const noexcept { return uint8_t(message & 0xFF); }
    uint8_t channel() const noexcept { return uint8_t(message & 0x0F); }
    uint8_t data1() const noexcept { return uint8_t((message >> 8) & 0xFF); }
    uint8_t data2() const noexcept { return uint8_t((message >> 16) & 0xFF); }
};

// Packs a short message.
constexpr uint32_t packMessage(uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0) {
    return uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16;
}

// Meta events of a Standard MIDI File that the list has no field of its own for (texts, copyright,
// lyrics, markers, cue points, key signature, ...) ride in the list as status-0xFF events: the
// first data byte is the meta type, sysexData holds the data bytes (possibly none). They keep
// their track and time through every edit and are written back by the file writer; they are file
// content only, never sent to a port.
constexpr uint8_t metaStatus = 0xFF;
inline bool isMetaEvent(const MidiEvent& e) noexcept { return e.status() == metaStatus && bool(e.sysexData); }
inline uint8_t metaType(const MidiEvent& e) noexcept { return e.data1(); }
MidiEvent makeMetaEvent(uint16_t track, uint32_t time, uint8_t type, const uint8_t* bytes, size_t size);
// "Lyric: la la", "Marker: Verse", "Meta 0x59" ...: a short readable form (Windows-1252 text).
tix::STRING describeMetaEvent(const MidiEvent& e);

// True when a sorts strictly before b in the list order: time, track, sequence, then (only when
// the high four bits of the statuses differ) other messages before Note Off before Note On.
bool eventSortsBefore(const MidiEvent& a, const MidiEvent& b) noexcept;

// What a track plays on and what it is called.
struct TrackInfo {
    int64_t port = -1;  // output port index; -1 = the player's default port
    tix::STRING trackName;
    tix::STRING instrumentName;
    tix::STRING deviceName;
};

// A channel set-up searched for or created by MidiData::allocateChannel.
struct ChannelAllocation {
    uint8_t program = 128;  // 0-127; 128 or more = none
    uint8_t bankMsb = 128;  // 0-127; 128 or more = none
    uint8_t bankLsb = 128;  // 0-127; 128 or more = none
    uint8_t volume = 100;   // 0-127
    int pan = 0;            // offset from the centre, -64..63
};

// Facts about a Standard MIDI File that the event list does not keep (filled by the reader).
struct MidiFileFacts {
    int format = -1;       // 0 or 1; -1 when the header was not accepted
    int trackChunks = 0;   // number of track chunks the header announces
    int division = 0;      // the header's division as a signed 16-bit value
};

class MidiData {
public:
    MidiData();

    // --- events ---
    size_t eventCount() const noexcept { return events_.count(); }
    // Indexed access; past the end the list is extended with default events (callers that only
    // read use the const overload, which throws tix::IndexError instead).
    MidiEvent& eventAt(size_t i) { return events_[i]; }
    const MidiEvent& eventAt(size_t i) const { return events_[i]; }
    const tix::Array<MidiEvent>& events() const noexcept { return events_; }

    // Assigns the sequence number (the current count) when it is negative and inserts the event at
    // findInsertPosition(). The one way recorder, reader, editor and tools add events.
    void addEvent(const MidiEvent& event);
    // Index just after the last event that does not sort after the given one. One comparison
    // recognises an event that belongs at the end.
    size_t findInsertPosition(const MidiEvent& event) const;
    // Stores a copy at the position, shifting the later events up (no order check).
    void insertEventAt(const MidiEvent& event, size_t position);
    // Nothing happens when i is not below the count.
    void removeEvent(size_t i);
    // Removes all events and tracks; tempo 120, 4/4.
    void clear();
    // Replaces all events by the given ones, which must already be in list order (the file
    // reader's bulk load). Returns false and changes nothing when they are not.
    bool assignSortedEvents(tix::Array<MidiEvent>&& events);
    // True when the events are in list order (tests and debug checks).
    bool isSorted() const;

    // --- track table; setters and getters create default entries up to the track ---
    size_t trackInfoCount() const noexcept { return tracks_.count(); }
    void setTrackName(size_t track, const tix::STRING& text);
    void setInstrumentName(size_t track, const tix::STRING& text);
    void setDeviceName(size_t track, const tix::STRING& text);
    void setTrackPort(size_t track, int64_t port);
    tix::STRING trackName(size_t track);
    tix::STRING instrumentName(size_t track);
    tix::STRING deviceName(size_t track);
    int64_t trackPort(size_t track);
    // Read-only view that never creates entries: null when the track has no entry.
    const TrackInfo* findTrackInfo(size_t track) const noexcept;

    // --- tempo and signature ---
    int32_t tempo = 120;        // quarter notes per minute
    uint32_t numerator = 4;     // time-signature numerator
    uint32_t denominator = 4;   // time-signature denominator as a note value (2, 4, 8, ...)
    // The beats in time as the file's set-tempo events placed them; empty: `tempo` throughout.
    // A MIDI clock follows it. The list's times are the truth: whoever moves all of them (to a new
    // tempo, or leading bars away) moves the map with them.
    TempoMap tempoMap;

    // --- musical time ---
    // numerator * 240000 / denominator / tempo in integer arithmetic; 0 when the tempo or the
    // signature cannot give a bar (tempo <= 0, numerator or denominator 0).
    uint32_t barLength() const noexcept;
    // Time of the last event divided by the bar length, rounded up; 0 for an empty list.
    uint32_t countBars() const noexcept;
    // "bar.beat.rest" with bar and beat counted from 1 and the rest in ms.
    tix::STRING formatPosition(uint32_t ms) const;
    // Reads "bar.beat.rest" (missing numbers are 0; a bar or beat of 0 counts as 1) into ms.
    uint32_t parsePosition(const char* text) const;

    // --- editing tools ---
    // Moves every event time onto the grid of the note value (16 = sixteenth notes); note-offs
    // land 2 ms early, but never at or before their note's start (a note keeps at least 1 ms).
    // The list is sorted again afterwards.
    void quantize(int noteValue);
    // Puts events whose times were changed in place back into list order (stable).
    void sortEvents();
    // Removes whole empty bars before the first note-on.
    void removeLeadingBars();
    void removeTrack(uint16_t track);
    void removeEmptyTracks();
    void removeChannel(uint8_t channel);
    // Removes pan (10) and balance (8) controllers of every track but track 0.
    void removeStereoControllers();
    // Finds a channel whose time-0 set-up equals the setting, or sets up the highest free one;
    // 255 when neither exists.
    uint8_t allocateChannel(const ChannelAllocation& setting);
    // Moves channels with equal program and bank together and drops repeated program/bank events.
    void mergeChannels();
    // Index of the matching Note Off for a Note On (later) or Note On for a Note Off (earlier) on
    // the same track, channel and note; -1 when there is none or the event is no note.
    int64_t findPartnerNote(size_t i) const;

    // --- Standard MIDI Files (implemented in MidiFile.cpp; see midi/MidiFile.h) ---
    // Reads an opened binary file and always closes it. Result 0, 326 (bad header) or 327 (bad
    // track chunk). facts, when given, receives the header's format, track count and division.
    int readMidiFile(std::FILE* file, MidiFileFacts* facts = nullptr);

private:
    tix::Array<MidiEvent> events_;
    tix::Array<TrackInfo> tracks_;

    TrackInfo& trackEntry(size_t track);
    void sortLeadingRun();
};

}  // namespace midi

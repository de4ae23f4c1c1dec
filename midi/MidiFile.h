// Standard MIDI Files (format 0 and 1) to and from MidiData.
//
// Reading converts tick times to milliseconds along the file's tempo map (every set-tempo event of
// every track), with exact integer arithmetic; `tempo` becomes the last set-tempo value read.
// Writing makes one tick one millisecond at the list's tempo (division 60000 / tempo) and puts the
// track names, the port and the "ORVEX" sequencer-specific event at the start of every track.
// Meta events the list has no field for (texts, copyright, lyrics, markers, key signature...) are
// kept as meta events of their track and time (midi::isMetaEvent) and written back where they stand.
// The reader never reads outside a chunk or the file, whatever lengths the file claims.
// Any thread, as long as the MidiData is not used elsewhere meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "midi/MidiData.h"

namespace midi {

// Result codes of readMidiFile; they double as the ids of the messages shown for them.
constexpr int midiFileOk = 0;
constexpr int midiFileBadHeader = 326;  // not "MThd", length not 6, or format neither 0 nor 1
constexpr int midiFileBadTrack = 327;   // a track chunk header is missing or not "MTrk"

// Reads an opened binary file into data and always closes it (the same as data.readMidiFile).
// A bad header leaves data unchanged; after 327 the events read so far stay loaded. Only a regular
// file of at most tix::maxMidiFileBytes is read: anything else throws tix::NotRegularFileError or
// tix::FileTooLargeError (both tix::OpenReadError) with data unchanged.
int readMidiFile(MidiData& data, std::FILE* file, MidiFileFacts* facts = nullptr);
// Opens path and reads it. Throws tix::OpenReadError (with the C library's reason) when the file
// cannot be opened, and its two kinds above for a file that is not regular (a symbolic link counts
// as its target) or too large, before anything is allocated for it; otherwise returns the result
// code.
int readMidiFile(MidiData& data, const std::string& path, MidiFileFacts* facts = nullptr);
// Reads a file image held in memory (same rules and results).
int readMidiBytes(MidiData& data, const uint8_t* bytes, size_t size, MidiFileFacts* facts = nullptr);

// The largest variable-length quantity (four bytes): the largest delta time the writer writes in
// one piece and the reader reads.
constexpr uint32_t maxVariableQuantity = 0x0FFFFFFF;

// English text for a result code ("" for 0).
const char* midiFileResultText(int result);

// Appends value as a variable-length quantity (seven bits a byte, high bit set on all but the last).
void putQuantity(std::vector<uint8_t>& out, uint32_t value);

// The bytes writeMidiFile writes. singleTrack: every event in one track (format 0). Kept meta
// events are written where they stand in their track.
std::vector<uint8_t> encodeMidiFile(const MidiData& data, bool singleTrack);
// Creates or replaces path: writes a temporary file in the same folder and renames it over the
// target, so a failed write leaves the previous file intact. Returns false on failure with errno
// set to the cause (callers show a message).
bool writeMidiFile(const MidiData& data, const std::string& path, bool singleTrack);

}  // namespace midi

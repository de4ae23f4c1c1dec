// Fuzz target: the Standard MIDI File reader on arbitrary bytes, then writing what was read, reading
// that back and exporting it as CSV. The list must come out sorted every time, and no channel
// message may carry a data byte of 128 or more (it would reach ports and files as a status byte).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/CsvExport.h"
#include "midi/MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    midi::MidiData song;
    int result = midi::readMidiBytes(song, data, size);
    if (result != midi::midiFileOk && result != midi::midiFileBadHeader && result != midi::midiFileBadTrack)
        __builtin_trap();
    if (!song.isSorted()) __builtin_trap();
    for (const midi::MidiEvent& e : song.events())
        if (e.status() >= 0x80 && e.status() < 0xF0 && ((e.data1() | e.data2()) & 0x80)) __builtin_trap();
    if (result == midi::midiFileBadHeader) return 0;

    std::vector<uint8_t> written = midi::encodeMidiFile(song, false);
    midi::MidiData again;
    if (midi::readMidiBytes(again, written.data(), written.size()) != midi::midiFileOk) __builtin_trap();
    if (!again.isSorted()) __builtin_trap();
    (void)midi::encodeMidiFile(song, true);
    (void)midi::formatCsv(song);
    return 0;
}

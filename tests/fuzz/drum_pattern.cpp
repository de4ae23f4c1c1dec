// The drum pattern file (.drum) on arbitrary bytes: read as a pattern with the General MIDI kit, its
// rows rebuilt from the events, then turned into what the drum player plays (the published
// snapshot, the passes the command line renders) and into the channel-10 export. Every row owns
// a track, every channel is a MIDI channel, and the player's events stay in time order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "drums/DrumFile.h"
#include "drums/DrumPattern.h"
#include "foundation/Exceptions.h"
#include "midi/DrumTable.h"
#include "midi/MidiFile.h"

namespace {

const midi::DrumTable& kit() {
    static const midi::DrumTable table = [] {
        midi::DrumTable t;
        midi::loadDrumTable(t, std::string(SONOLUX_SOURCE_DATA) + "/gm_drums.csv");
        return t;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    midi::MidiData read;
    const int result = midi::readMidiBytes(read, data, size);
    if (result != midi::midiFileOk) return 0;  // the window shows the reader's message

    drums::DrumPattern pattern;
    pattern.setKit(kit(), "gm_drums.csv");
    pattern.events() = read;
    pattern.finishLoad("fuzz.drum", false);

    for (const drums::DrumRow& row : pattern.rows())
        if (row.channel > 15 || row.pan < -64 || row.pan > 63) __builtin_trap();
    if (pattern.bars < 1) __builtin_trap();

    const std::shared_ptr<const drums::PatternSnapshot> snapshot = pattern.feed()->current();
    if (!snapshot) __builtin_trap();
    for (bool channelTen : {false, true}) {
        const midi::MidiData passes = drums::expandPasses(pattern, 2, channelTen);
        if (!passes.isSorted()) __builtin_trap();
    }
    const midi::MidiData copy = pattern.channelTenCopy();
    for (const midi::MidiEvent& e : copy.events()) {
        const uint8_t status = e.status();
        if (status >= 0x80 && status < 0xF0 && (status & 0x0F) != 9) __builtin_trap();
    }
    (void)midi::encodeMidiFile(pattern.events(), false);
    return 0;
}

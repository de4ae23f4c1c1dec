// Kits and helpers shared by the drum pattern tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drums/DrumPattern.h"
#include "midi/DrumTable.h"

namespace drumtest {

// A General MIDI kit (no programs: channel-10 mode).
inline midi::DrumTable gmKit() {
    midi::DrumTable kit;
    kit.channelTenMode = true;
    const std::pair<const char*, uint8_t> voices[] = {
        {"Bass Drum 1", 36}, {"Acoustic Snare", 38}, {"Closed Hi-Hat", 42}, {"Open Hi-Hat", 46}, {"Crash Cymbal 1", 49}};
    for (const auto& [name, note] : voices) {
        midi::DrumTableEntry e;
        e.name = name;
        e.note = note;
        kit.entries.append(e);
    }
    return kit;
}

// A kit chosen by program: voice "Kit k" is program k (bank 0/0), note 36 + k; count voices.
inline midi::DrumTable programKit(int count) {
    midi::DrumTable kit;
    kit.channelTenMode = false;
    for (int k = 0; k < count; ++k) {
        midi::DrumTableEntry e;
        e.name = tix::STRING(("Kit " + std::to_string(k)).c_str());
        e.program = uint8_t(k);
        e.bankMsb = 0;
        e.bankLsb = 0;
        e.note = uint8_t(36 + k);
        kit.entries.append(e);
    }
    return kit;
}

struct Hit {
    uint16_t track;
    uint32_t on, off;
    uint8_t note;
    uint8_t velocity;
    bool operator==(const Hit&) const = default;
};

// Every note-on of the pattern with its partner note-off, in list order.
inline std::vector<Hit> hits(const midi::MidiData& events) {
    std::vector<Hit> out;
    for (size_t i = 0; i < events.eventCount(); ++i) {
        const midi::MidiEvent& e = events.eventAt(i);
        if ((e.message & 0xF0) != 0x90) continue;
        const int64_t off = events.findPartnerNote(i);
        out.push_back(Hit{e.track, e.time, off >= 0 ? events.eventAt(size_t(off)).time : UINT32_MAX, e.data1(), e.data2()});
    }
    return out;
}

// True when every note-on has a later note-off on its track.
inline bool everyNoteEnds(const midi::MidiData& events) {
    for (size_t i = 0; i < events.eventCount(); ++i)
        if ((events.eventAt(i).message & 0xF0) == 0x90 && events.findPartnerNote(i) < 0) return false;
    return true;
}

// The pattern of the demonstration groove: 2 bars of 4/4 at 120 with a bass drum on every beat,
// a snare on 2 and 4 and a closed hi-hat on every eighth, grid 16 and hit length 16.
inline void buildGroove(drums::DrumPattern& p) {
    p.setKit(gmKit(), "test kit");
    p.gridDivisor = 16;
    p.noteDivisor = 16;
    p.setBars(2);
    p.addRow("Bass Drum 1");
    p.addRow("Acoustic Snare");
    p.addRow("Closed Hi-Hat");
    for (uint16_t bar = 0; bar < 2; ++bar) {
        p.shownBar = bar;
        for (int beat = 0; beat < 4; ++beat) p.toggleHit(0, beat * 4, false);
        for (int beat : {1, 3}) p.toggleHit(1, beat * 4, false);
        for (int eighth = 0; eighth < 8; ++eighth) p.toggleHit(2, eighth * 2, false);
    }
    p.shownBar = 0;
}

}  // namespace drumtest

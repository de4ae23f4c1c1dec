/*
 * Works on a DrumPattern without a window. loadDrumFile reads the kit and the file into locals and
 * only then fills the pattern. exportDrumFileAsMidi loads into a fresh pattern and writes it as a
 * MIDI file. expandPasses builds one event list covering several repetitions of a pattern, with
 * row pans inserted before the hits.
 */
#include "drums/DrumFile.h"

#include <cerrno>
#include <cstring>

#include "foundation/Exceptions.h"
#include "midi/MidiFile.h"

namespace drums {

bool loadDrumFile(DrumPattern& pattern, const std::string& path, std::string& error, const std::string& kitFile) {
    // The catch covers the kit load as well as the file read, and both run before the pattern is
    // touched.
    try {
        midi::DrumTable kit;
        midi::loadDrumTable(kit, kitFile);
        midi::MidiData read;
        const int result = readPatternFile(read, path);
        if (result == emptyPatternFile) {
            error = path + ": the drum pattern file is empty";
            return false;
        }
        if (result != midi::midiFileOk) {
            error = path + ": " + midi::midiFileResultText(result);
            return false;
        }
        pattern.setKit(kit, kitFile);
        pattern.events() = read;
        // false: the port stored in the file is ignored, so the kitFile passed here stays the kit.
        pattern.finishLoad(path, false);
        return true;
    } catch (const tix::LibraryException& e) {
        error = e.what();
        return false;
    }
}

bool exportDrumFileAsMidi(const std::string& drumPath, const std::string& midPath, std::string& error,
                          const std::string& kitFile) {
    DrumPattern pattern;
    if (!loadDrumFile(pattern, drumPath, error, kitFile)) return false;
    // A channel-10 kit writes channelTenCopy(); any other kit writes the pattern's own events. The
    // last argument true matches what savePattern passes for .mid.
    const bool written = pattern.kit().channelTenMode ? midi::writeMidiFile(pattern.channelTenCopy(), midPath, true)
                                                      : midi::writeMidiFile(pattern.events(), midPath, true);
    if (!written) {
        error = midPath + ": cannot write the MIDI file: " + std::strerror(errno);
        return false;
    }
    return true;
}

midi::MidiData expandPasses(const DrumPattern& pattern, uint32_t passes, bool channelTen) {
    const midi::MidiData& events = pattern.events();
    midi::MidiData out;
    out.tempo = events.tempo;
    out.numerator = events.numerator;
    out.denominator = events.denominator;
    const uint32_t length = pattern.patternLength();
    // Per channel, the pan last sent and whether any was sent, so the first note-on on a channel
    // always gets a pan.
    int lastPan[16];
    bool panKnown[16] = {};
    for (int& p : lastPan) p = 0;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        for (const midi::MidiEvent& original : events.events()) {
            midi::MidiEvent e = original;
            // Copies lose the source's sequence number and mark.
            e.sequence = -1;
            e.marked = 0;
            // With a pattern length of 4000, an event at 500 lands at 500, 4500 and 8500 in passes
            // 0, 1 and 2.
            e.time = original.time + pass * length;
            const uint8_t status = e.status();
            const bool channelEvent = status >= 0x80 && status <= 0xEF;
            if (channelTen && channelEvent) e.message = (e.message & ~0x0Fu) | 9;
            // Only row tracks 1 to the row count carry a row pan; track 0's set-ups get none.
            if ((status & 0xF0) == 0x90 && e.track >= 1 && size_t(e.track) <= pattern.rows().count()) {
                const int pan = pattern.rows()[size_t(e.track) - 1].pan;
                const uint8_t channel = e.channel();
                if (!panKnown[channel] || lastPan[channel] != pan) {
                    for (uint8_t controller : {uint8_t(10), uint8_t(8)}) {
                        midi::MidiEvent p;
                        p.track = e.track;
                        p.time = e.time;
                        // A pan of -20 goes out as value 44 on both controllers.
                        p.message = midi::packMessage(uint8_t(0xB0 | channel), controller, uint8_t(pan + 64));
                        out.addEvent(p);
                    }
                    panKnown[channel] = true;
                    lastPan[channel] = pan;
                }
            }
            // Pans the events set themselves count as sent, as the port's mirror counts them.
            if ((status & 0xF0) == 0xB0 && (e.data1() == 10 || e.data1() == 8)) {
                panKnown[e.channel()] = true;
                lastPan[e.channel()] = int(e.data2()) - 64;
            }
            out.addEvent(e);
        }
    }
    return out;
}

}  // namespace drums

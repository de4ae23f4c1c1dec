#include "midi/CsvExport.h"

#include <cstdio>
#include <string>

#include "foundation/AtomicFile.h"
#include "midi/MidiNames.h"

namespace midi {

namespace {

// Two hex digits and the byte itself (a point for control characters and space); a line break
// after byte 0 and every 80th byte keeps long dumps readable.
void appendSysexDump(std::string& out, const SysexBlock* block) {
    if (!block) return;
    const uint8_t* bytes = block->bytes();
    for (size_t i = 0; i < block->size(); ++i) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X%c", bytes[i], bytes[i] > 0x20 ? char(bytes[i]) : '.');
        out.append(text, 3);
        if (i % 80 == 0) out.append("\r\n");
    }
}

void appendEventLine(std::string& out, const MidiEvent& e) {
    char line[256];
    uint8_t status = e.status();
    if (status == 0xF0) {
        std::snprintf(line, sizeof line, "%d,,%lu,,F,\"System Exclusive\",,,,,", int(e.track), (unsigned long)e.time);
        out.append(line);
        appendSysexDump(out, e.sysexData.get());
        out.append("\r\n");
        return;
    }
    if (isMetaEvent(e)) {
        // A text of the file (lyric, marker...): its type and its words, quotes doubled.
        std::string text = describeMetaEvent(e).str();
        std::string quoted;
        for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        std::snprintf(line, sizeof line, "%d,,%lu,%d,FF,\"", int(e.track), (unsigned long)e.time, int(e.sequence));
        out.append(line);
        out.append(quoted);
        std::snprintf(line, sizeof line, "\",%d,,,,\r\n", int(metaType(e)));
        out.append(line);
        return;
    }
    const char* message = messageName(status);
    bool note = (status & 0xF0) == 0x80 || (status & 0xF0) == 0x90;
    bool controller = (status & 0xF0) == 0xB0;
    // noteName and controllerName share static buffers, but each is used once per line.
    std::snprintf(line, sizeof line, "%d,%d,%lu,%d,%X,\"%s\",%d,\"%s\",\"%s\",%d\r\n", int(e.track), status & 0x0F,
                  (unsigned long)e.time, int(e.sequence), unsigned(status >> 4), message ? message : "",
                  int(e.data1()), note ? noteName(e.data1()) : "", controller ? controllerName(e.data1()) : "",
                  int(e.data2()));
    out.append(line);
}

}  // namespace

std::string formatCsv(const MidiData& data) {
    std::string out = "Track,Channel,TimeCode,Index,MessageCode,MessageText,Data1,Note,Controller Text,Data2,SysEx\r\n";
    out.reserve(out.size() + data.eventCount() * 64);
    for (const MidiEvent& e : data.events()) appendEventLine(out, e);
    return out;
}

bool exportCsv(const MidiData& data, const std::string& path) {
    return tix::tryWriteFileAtomically(path, formatCsv(data));
}

}  // namespace midi

#include "midi/MidiFile.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <queue>

#include "foundation/AtomicFile.h"
#include "foundation/Exceptions.h"
#include "foundation/RegularFile.h"

namespace midi {

namespace {

// ---------------------------------------------------------------- reading

// Allocator for the reader's large temporary buffers: blocks of 2 MB and more are mapped with
// transparent huge pages where the system allows, so that loading a big file takes a few hundred
// page faults instead of thousands.
template <typename T>
struct LargeBufferAllocator {
    using value_type = T;
    static constexpr size_t hugeThreshold = size_t(2) << 20;

    LargeBufferAllocator() = default;
    template <typename U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

    T* allocate(size_t n) {
        size_t bytes = n * sizeof(T);
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        if (bytes < hugeThreshold) return static_cast<T*>(::operator new(bytes));
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        madvise(p, bytes, MADV_HUGEPAGE);  // a refusal only costs speed
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept {
        size_t bytes = n * sizeof(T);
        if (bytes < hugeThreshold) ::operator delete(p);
        else munmap(p, bytes);
    }
    template <typename U>
    bool operator==(const LargeBufferAllocator<U>&) const noexcept { return true; }
};

template <typename T>
using LargeBuffer = std::vector<T, LargeBufferAllocator<T>>;

// System-exclusive and kept meta events carry a block of bytes beside the list.
bool carriesBlock(uint32_t message) {
    const uint8_t status = uint8_t(message & 0xFF);
    return status == 0xF0 || status == metaStatus;
}

// An event as it comes out of a track chunk, in file order, track by track. Plain 16-byte data so
// that millions of them stay small and move fast: the system-exclusive blocks wait beside the list
// in the same order, so each track's blocks are found by a running index.
struct RawEvent {
    uint64_t when;  // the tick while reading, then the time in milliseconds
    uint32_t message;
    uint16_t track;
};

struct TempoChange {
    uint64_t tick;
    uint32_t microsecondsPerQuarter;
};

// Bounded reading inside one chunk: every read checks the end first.
class ChunkCursor {
public:
    ChunkCursor(const uint8_t* begin, const uint8_t* end) : p_(begin), end_(end) {}
    bool atEnd() const { return p_ >= end_; }
    size_t remaining() const { return size_t(end_ - p_); }
    const uint8_t* position() const { return p_; }
    bool byte(uint8_t& value) {
        if (p_ >= end_) return false;
        value = *p_++;
        return true;
    }
    // A variable-length quantity of at most four bytes (at most maxVariableQuantity, the largest
    // value the writer writes); more bytes, or the end, fail.
    bool quantity(uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!byte(b)) return false;
            value = value << 7 | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    // A length followed by that many bytes, all inside the chunk.
    bool block(const uint8_t*& data, uint32_t& length) {
        if (!quantity(length) || length > remaining()) return false;
        data = p_;
        p_ += length;
        return true;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

uint32_t bigEndian(const uint8_t* p, size_t n) {
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value << 8 | p[i];
    return value;
}

// Meta-event text: NUL bytes dropped, the bytes kept as they are (Windows-1252).
tix::STRING metaText(const uint8_t* data, uint32_t length) {
    std::string bytes;
    bytes.reserve(length);
    for (uint32_t i = 0; i < length; ++i)
        if (data[i]) bytes.push_back(char(data[i]));
    return tix::STRING(std::string_view(bytes));
}

struct ReaderState {
    MidiData& data;
    LargeBuffer<RawEvent> events;
    std::vector<tix::Ref<SysexBlock>> sysex;
    std::vector<TempoChange> tempoMap;
    uint32_t lastTempo = 500000;  // microseconds per quarter note of the last set-tempo event read
};

void keepMeta(ReaderState& state, uint16_t track, uint64_t tick, uint8_t type, const uint8_t* d, uint32_t length) {
    state.events.push_back(RawEvent{tick, packMessage(metaStatus, type), track});
    state.sysex.push_back(makeSysexBlock(d, length));
}

void parseMeta(ReaderState& state, uint16_t track, uint64_t tick, uint8_t type, const uint8_t* d, uint32_t length) {
    MidiData& data = state.data;
    switch (type) {
        case 0x03: data.setTrackName(track, metaText(d, length)); break;
        case 0x04: data.setInstrumentName(track, metaText(d, length)); break;
        case 0x09: data.setDeviceName(track, metaText(d, length)); break;
        case 0x21:
            if (length == 1) data.setTrackPort(track, d[0]);
            break;
        case 0x51: {
            // A value of 0 would stop time; such an event is ignored.
            uint32_t value = length >= 1 && length <= 4 ? bigEndian(d, length) : 0;
            if (value == 0) break;
            state.lastTempo = value;
            state.tempoMap.push_back(TempoChange{tick, value});
            break;
        }
        case 0x58:
            if (length == 4 && d[1] < 32) {
                data.numerator = d[0];
                data.denominator = 1u << d[1];
            }
            break;
        case 0x7F:
            if (length == 8 && d[0] == 0 && std::memcmp(d + 1, "tix", 4) == 0) {
                data.setTrackPort(track, d[7]);
                break;
            }
            // The writer's own tag is made again on every save; a foreign one is kept.
            if (length == 8 && d[0] == 0 && std::memcmp(d + 1, "ORVEX", 5) == 0) break;
            keepMeta(state, track, tick, type, d, length);
            break;
        case 0x2F: break;
        case 0x01:
            // An empty text event is the writer's filler inside a delta too long for one quantity.
            if (length == 0) break;
            keepMeta(state, track, tick, type, d, length);
            break;
        default:
            // Texts, copyright, lyrics, markers, key signature...: the list has no field for them,
            // so they ride along as meta events and are written back.
            keepMeta(state, track, tick, type, d, length);
            break;
    }
}

// Parses one track chunk's data. Anything that would lead outside the chunk ends the track.
void parseTrack(ReaderState& state, uint16_t track, const uint8_t* begin, const uint8_t* end) {
    ChunkCursor in(begin, end);
    uint64_t tick = 0;
    uint8_t running = 0;
    while (!in.atEnd()) {
        uint32_t delta;
        uint8_t b;
        if (!in.quantity(delta) || !in.byte(b)) return;
        tick += delta;
        if (b == 0xFF) {
            uint8_t type;
            const uint8_t* d;
            uint32_t length;
            if (!in.byte(type) || !in.block(d, length)) return;
            if (type == 0x2F) return;
            parseMeta(state, track, tick, type, d, length);
            continue;
        }
        if (b == 0xF0) {
            const uint8_t* d;
            uint32_t length;
            if (!in.block(d, length)) return;
            // The block holds the complete message: the status byte the file leaves implicit, then the data.
            std::vector<uint8_t> message(size_t(length) + 1);
            message[0] = 0xF0;
            if (length) std::memcpy(message.data() + 1, d, length);
            state.events.push_back(RawEvent{tick, 0xF0, track});
            state.sysex.push_back(makeSysexBlock(message.data(), message.size()));
            continue;
        }
        if (b == 0xF7) {
            // A continued or raw system-exclusive packet: skipped by its length.
            const uint8_t* d;
            uint32_t length;
            if (!in.block(d, length)) return;
            continue;
        }
        uint8_t data1, data2 = 0;
        if (b & 0x80) {
            running = b;
            if (!in.byte(data1)) return;
        } else {
            if (!running) continue;
            data1 = b;
        }
        uint8_t status = running;
        if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF)) {
            if (!in.byte(data2)) return;
        }
        if (status >= 0xF1) continue;  // system common and real-time: nothing to keep
        // A status byte where a data byte belongs: the track is damaged here, and what follows
        // cannot be told apart from the next event, so the track ends as at a cut-off length.
        if ((data1 | data2) & 0x80) return;
        state.events.push_back(RawEvent{tick, packMessage(status, data1, data2), track});
    }
}

// Tick to millisecond conversion along the tempo map, in exact integer arithmetic.
class TickConverter {
public:
    TickConverter(int division, std::vector<TempoChange> changes) : division_(division) {
        if (division_ <= 0) return;
        std::stable_sort(changes.begin(), changes.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        segments_.push_back(Segment{0, 500000, 0});
        for (const TempoChange& c : changes) {
            Segment& last = segments_.back();
            if (c.tick == last.tick) {
                last.microsecondsPerQuarter = c.microsecondsPerQuarter;  // the later event wins
                continue;
            }
            Wide start = last.start + Wide(c.tick - last.tick) * last.microsecondsPerQuarter;
            segments_.push_back(Segment{c.tick, c.microsecondsPerQuarter, start});
        }
    }

    uint32_t milliseconds(uint64_t tick) const {
        Wide ms;
        if (division_ > 0) {
            auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                          [](uint64_t t, const Segment& s) { return t < s.tick; });
            const Segment& s = *(after - 1);
            Wide scaled = s.start + Wide(tick - s.tick) * s.microsecondsPerQuarter;
            uint64_t divisor = uint64_t(division_) * 1000;
            // 128-bit division is slow; nearly every file stays within 64 bits.
            ms = scaled >> 64 ? scaled / divisor : Wide(uint64_t(scaled) / divisor);
        } else if (division_ < 0) {
            // SMPTE: high byte = -(frames per second), low byte = ticks per frame.
            int framesPerSecond = -int(int8_t(uint8_t((division_ >> 8) & 0xFF)));
            int ticksPerFrame = division_ & 0xFF;
            Wide ticksPerSecond = Wide(framesPerSecond) * Wide(ticksPerFrame);
            ms = ticksPerSecond == 0 ? Wide(tick) : Wide(tick) * 1000 / ticksPerSecond;
        } else {
            ms = tick;
        }
        return ms > UINT32_MAX ? UINT32_MAX : uint32_t(ms);
    }

private:
    using Wide = unsigned __int128;
    struct Segment {
        uint64_t tick;
        uint32_t microsecondsPerQuarter;
        Wide start;  // sum of ticks times microseconds per quarter up to this segment's tick
    };
    int division_;
    std::vector<Segment> segments_;
};

// Merges the tracks (each already in time order) into the list order: time, then track; the file
// order inside a track is the sequence. The same order addEvent would give, in n log k.
tix::Array<MidiEvent> mergeTracks(const LargeBuffer<RawEvent>& raw, std::vector<tix::Ref<SysexBlock>>& sysex) {
    struct Head {
        uint32_t time;
        uint16_t track;
        size_t index;
        size_t end;
        size_t sysex;  // this track's next block in the list of blocks
        bool operator>(const Head& o) const { return time != o.time ? time > o.time : track > o.track; }
    };
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    size_t blocks = 0;
    for (size_t i = 0; i < raw.size();) {
        size_t j = i;
        size_t firstBlock = blocks;
        for (; j < raw.size() && raw[j].track == raw[i].track; ++j) blocks += carriesBlock(raw[j].message);
        heads.push(Head{uint32_t(raw[i].when), raw[i].track, i, j, firstBlock});
        i = j;
    }
    tix::Array<MidiEvent> events(32);
    events.reserve(raw.size());
    while (!heads.empty()) {
        Head h = heads.top();
        heads.pop();
        // Take the whole run of this track that still sorts before the next track's head.
        do {
            const RawEvent& r = raw[h.index];
            MidiEvent e;
            e.sequence = int32_t(h.index);
            e.track = h.track;
            e.message = r.message;
            e.time = uint32_t(r.when);
            if (carriesBlock(r.message)) e.sysexData = std::move(sysex[h.sysex++]);
            events.append(std::move(e));
            ++h.index;
        } while (h.index < h.end &&
                 (heads.empty() || !(Head{uint32_t(raw[h.index].when), h.track, 0, 0, 0} > heads.top())));
        if (h.index < h.end) {
            h.time = uint32_t(raw[h.index].when);
            heads.push(h);
        }
    }
    return events;
}

}  // namespace

namespace {

// The track chunks of a file read into state, before the file's bytes can go.
struct ParsedFile {
    int result = midiFileOk;
    int division = 0;
};

ParsedFile parseChunks(ReaderState& state, const uint8_t* bytes, size_t size, MidiFileFacts* facts) {
    ParsedFile parsed;
    if (!bytes || size < 14 || std::memcmp(bytes, "MThd", 4) != 0 || bigEndian(bytes + 4, 4) != 6) {
        parsed.result = midiFileBadHeader;
        return parsed;
    }
    uint32_t format = bigEndian(bytes + 8, 2);
    if (format > 1) {
        parsed.result = midiFileBadHeader;
        return parsed;
    }
    uint32_t trackChunks = bigEndian(bytes + 10, 2);
    parsed.division = int(int16_t(uint16_t(bigEndian(bytes + 12, 2))));
    if (facts) *facts = MidiFileFacts{int(format), int(trackChunks), parsed.division};

    state.data.clear();
    // Every event takes at least two bytes; most take three or four.
    state.events.reserve(size / 3 + 16);
    size_t pos = 14;
    for (uint32_t j = 0; j < trackChunks; ++j) {
        if (size - pos < 8 || std::memcmp(bytes + pos, "MTrk", 4) != 0) {
            parsed.result = midiFileBadTrack;
            break;
        }
        uint64_t length = bigEndian(bytes + pos + 4, 4);
        pos += 8;
        // A chunk that claims more bytes than the file holds ends where the file ends.
        size_t available = size_t(std::min<uint64_t>(length, size - pos));
        parseTrack(state, uint16_t(j), bytes + pos, bytes + pos + available);
        pos += available;
    }
    return parsed;
}

// Times in milliseconds and the tracks merged into the list.
int finishReading(ReaderState& state, const ParsedFile& parsed) {
    if (parsed.result == midiFileBadHeader) return parsed.result;
    MidiData& data = state.data;
    data.tempo = int32_t(std::max<uint32_t>(1, 60000000u / state.lastTempo));
    if (parsed.division > 0 && !state.tempoMap.empty()) {
        std::stable_sort(state.tempoMap.begin(), state.tempoMap.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        for (const TempoChange& c : state.tempoMap)
            data.tempoMap.addChange(double(c.tick) / parsed.division, double(c.microsecondsPerQuarter));
    }
    TickConverter converter(parsed.division, std::move(state.tempoMap));
    for (RawEvent& e : state.events) e.when = converter.milliseconds(e.when);
    data.assignSortedEvents(mergeTracks(state.events, state.sysex));
    data.removeLeadingBars();
    return parsed.result;
}

// Reads a file held in bytes, which are released before the tracks are merged (a big file's
// bytes need not stay beside its events).
int readOwnedBytes(MidiData& data, std::string bytes, MidiFileFacts* facts) {
    ReaderState state{data, {}, {}, {}, 500000};
    const ParsedFile parsed =
        parseChunks(state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), facts);
    std::string().swap(bytes);
    return finishReading(state, parsed);
}

}  // namespace

int readMidiBytes(MidiData& data, const uint8_t* bytes, size_t size, MidiFileFacts* facts) {
    ReaderState state{data, {}, {}, {}, 500000};
    return finishReading(state, parseChunks(state, bytes, size, facts));
}

int readMidiFile(MidiData& data, std::FILE* file, MidiFileFacts* facts) {
    if (!file) return midiFileBadHeader;
    std::string bytes;
    try {
        bytes = tix::readRegularFile(file, "the MIDI file", tix::maxMidiFileBytes, "a MIDI file");
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return readOwnedBytes(data, std::move(bytes), facts);
}

int MidiData::readMidiFile(std::FILE* file, MidiFileFacts* facts) { return midi::readMidiFile(*this, file, facts); }

int readMidiFile(MidiData& data, const std::string& path, MidiFileFacts* facts) {
    return readOwnedBytes(data, tix::readRegularFile(path, tix::maxMidiFileBytes, "a MIDI file"), facts);
}

const char* midiFileResultText(int result) {
    switch (result) {
        case midiFileOk: return "";
        case midiFileBadHeader: return "not a Standard MIDI File (format 0 or 1): the file header is damaged or missing";
        case midiFileBadTrack: return "a track chunk of the MIDI file is missing or damaged";
        default: return "unknown MIDI file error";
    }
}

// ---------------------------------------------------------------- writing

void putQuantity(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n > 1) out.push_back(groups[--n] | 0x80);
    out.push_back(groups[0]);
}

namespace {

void putBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

void putTextMeta(std::vector<uint8_t>& out, uint8_t type, const tix::STRING& text) {
    if (text.empty()) return;
    out.insert(out.end(), {0x00, 0xFF, type});
    putQuantity(out, uint32_t(text.length()));
    out.insert(out.end(), text.c_str(), text.c_str() + text.length());
}

int significantBits(uint32_t value) {
    int bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// The meta events at the start of a track: names, port, the "ORVEX" tag, tempo, signature.
void putTrackHeader(std::vector<uint8_t>& out, const MidiData& data, size_t track, int32_t tempo) {
    const TrackInfo* info = data.findTrackInfo(track);
    if (info) {
        putTextMeta(out, 0x03, info->trackName);
        putTextMeta(out, 0x04, info->instrumentName);
        putTextMeta(out, 0x09, info->deviceName);
    }
    uint8_t port = info && info->port != -1 ? uint8_t(info->port & 0xFF) : 0xFF;
    out.insert(out.end(), {0x00, 0xFF, 0x21, 0x01, port});
    out.insert(out.end(), {0x00, 0xFF, 0x7F, 0x08, 0x00, 'O', 'R', 'V', 'E', 'X', 0x00, port});
    if (tempo != 120) {
        out.insert(out.end(), {0x00, 0xFF, 0x51, 0x03});
        putBigEndian(out, std::min<uint32_t>(0xFFFFFF, 60000000u / uint32_t(tempo)), 3);
    }
    if ((data.numerator != 4 || data.denominator != 4) && data.denominator != 0) {
        out.insert(out.end(), {0x00, 0xFF, 0x58, 0x04, uint8_t(data.numerator),
                               uint8_t(significantBits(data.denominator) - 1), uint8_t(96 / data.denominator), 8});
    }
}

// Whether an event goes into the file: channel messages, system exclusive and kept meta events.
bool isWritten(const MidiEvent& e) {
    const uint8_t status = e.status();
    return (status >= 0x80 && status <= 0xF0) || isMetaEvent(e);
}

// A data byte of a file is 0..127; a larger value (never made by the editing tools) is clamped.
uint8_t dataByte(uint8_t value) { return value > 0x7F ? 0x7F : value; }

void putBlock(std::vector<uint8_t>& out, const SysexBlock* block, size_t skip) {
    const size_t size = block && block->size() > skip ? block->size() - skip : 0;
    putQuantity(out, uint32_t(size));
    if (size) out.insert(out.end(), block->bytes() + skip, block->bytes() + skip + size);
}

// Appends one event (isWritten) with its delta time. A delta beyond the largest quantity is
// carried by empty text events, which the reader drops again.
void putEvent(std::vector<uint8_t>& out, const MidiEvent& e, uint32_t delta) {
    while (delta > maxVariableQuantity) {
        putQuantity(out, maxVariableQuantity);
        out.insert(out.end(), {0xFF, 0x01, 0x00});
        delta -= maxVariableQuantity;
    }
    putQuantity(out, delta);
    const uint8_t status = e.status();
    if (status == 0xF0) {
        out.push_back(0xF0);
        putBlock(out, e.sysexData.get(), 1);
        return;
    }
    if (status == metaStatus) {
        out.insert(out.end(), {0xFF, dataByte(metaType(e))});
        putBlock(out, e.sysexData.get(), 0);
        return;
    }
    const uint8_t data1 = dataByte(e.data1()), data2 = dataByte(e.data2());
    if ((status & 0xF0) == 0x90 && data2 == 0) {
        out.insert(out.end(), {uint8_t(0x80 | (status & 0x0F)), data1, 0});
    } else if (status >= 0xC0 && status <= 0xDF) {
        out.insert(out.end(), {status, data1});
    } else {
        out.insert(out.end(), {status, data1, data2});
    }
}

}  // namespace

std::vector<uint8_t> encodeMidiFile(const MidiData& data, bool singleTrack) {
    int32_t tempo = data.tempo > 0 ? data.tempo : 120;
    size_t trackCount = data.trackInfoCount();
    for (const MidiEvent& e : data.events()) trackCount = std::max<size_t>(trackCount, size_t(e.track) + 1);
    // The header counts tracks in 16 bits.
    trackCount = std::clamp<size_t>(trackCount, 1, 65535);
    bool multi = !singleTrack && trackCount > 1;
    size_t written = multi ? trackCount : 1;

    std::vector<uint8_t> out;
    out.reserve(64 + data.eventCount() * 4);
    out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6});
    putBigEndian(out, multi ? 1 : 0, 2);
    putBigEndian(out, uint32_t(written), 2);
    putBigEndian(out, uint32_t(60000 / tempo), 2);

    std::vector<uint8_t> track;
    for (size_t i = 0; i < written; ++i) {
        track.clear();
        putTrackHeader(track, data, i, tempo);
        // Delta times count from the latest time written: an event out of order goes out with
        // delta 0 and shifts nothing after it.
        uint32_t previous = 0;
        for (const MidiEvent& e : data.events()) {
            if ((multi && e.track != i) || !isWritten(e)) continue;
            putEvent(track, e, e.time > previous ? e.time - previous : 0);
            previous = std::max(previous, e.time);
        }
        track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        putBigEndian(out, uint32_t(track.size()), 4);
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

bool writeMidiFile(const MidiData& data, const std::string& path, bool singleTrack) {
    const std::vector<uint8_t> bytes = encodeMidiFile(data, singleTrack);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return tix::tryWriteFileAtomically(path, text);
}

}  // namespace midi

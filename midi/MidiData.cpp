/*
 * Keeps a song as one event array in eventSortsBefore order plus a per-track table of names and
 * ports, and edits it. addEvent inserts each event at its sorted place, and tools that move times
 * (quantize, removeLeadingBars) sort again before returning. keepEvents compacts the array in
 * place for the removal tools. barLength turns tempo and time signature into milliseconds per bar,
 * which the position, bar-count and leading-bar code build on.
 */
#include "midi/MidiData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "foundation/Convert.h"
#include "foundation/Exceptions.h"

namespace midi {

// ---------------------------------------------------------------- SysexBlock

SysexBlock::SysexBlock(const uint8_t* bytes, size_t size) : size_(size) {
    // A zero size allocates nothing. Nothrow new turns a failed allocation into tix::AllocError,
    // and a null bytes pointer gives a zero-filled block.
    if (size_ == 0) return;
    bytes_ = new (std::nothrow) uint8_t[size_];
    if (!bytes_) throw tix::AllocError();
    if (bytes) std::memcpy(bytes_, bytes, size_);
    else std::memset(bytes_, 0, size_);
}

SysexBlock::~SysexBlock() { delete[] bytes_; }

tix::Ref<SysexBlock> makeSysexBlock(const uint8_t* bytes, size_t size) {
    return tix::Ref<SysexBlock>(new SysexBlock(bytes, size));
}

// The meta type travels in the message next to metaStatus; the payload goes into sysexData.
MidiEvent makeMetaEvent(uint16_t track, uint32_t time, uint8_t type, const uint8_t* bytes, size_t size) {
    MidiEvent e;
    e.track = track;
    e.time = time;
    e.message = packMessage(metaStatus, type);
    e.sysexData = makeSysexBlock(bytes, size);
    return e;
}

// Types 0 to 9 get a name, others "Meta 0xNN". Only text types 1 to 9 append their payload, cut at
// 200 bytes, with NUL, CR, LF and tab made spaces; type 6 with "Verse" plus LF gives "Marker:
// Verse ".
tix::STRING describeMetaEvent(const MidiEvent& e) {
    static const char* const textNames[] = {"Sequence Number", "Text", "Copyright", "Track Name", "Instrument",
                                            "Lyric", "Marker", "Cue Point", "Program Name", "Device Name"};
    const uint8_t type = metaType(e);
    const SysexBlock* block = e.sysexData.get();
    char head[32];
    if (type < 10) std::snprintf(head, sizeof head, "%s", textNames[type]);
    else std::snprintf(head, sizeof head, "Meta 0x%02X", unsigned(type));
    tix::STRING text(head);
    if (type >= 1 && type <= 9 && block && block->size() > 0) {
        text.append(": ");
        std::string bytes;
        for (size_t i = 0; i < block->size() && i < 200; ++i) {
            const char c = char(block->bytes()[i]);
            bytes.push_back(c == '\0' || c == '\r' || c == '\n' || c == '\t' ? ' ' : c);
        }
        text.append(tix::STRING(std::string_view(bytes)));
    }
    return text;
}

// ---------------------------------------------------------------- order

namespace {

// Other messages sort before Note Off, Note Off before Note On.
int statusKindRank(uint32_t message) {
    switch (message & 0xF0) {
        case 0x80: return 1;
        case 0x90: return 2;
        default: return 0;
    }
}

bool isChannelMessage(uint32_t message) {
    uint8_t status = uint8_t(message & 0xFF);
    return status >= 0x80 && status < 0xF0;
}

}  // namespace

// After time, track and sequence, other messages rank before Note Off and Note Off before Note On.
// Kinds of equal rank, such as a controller and a program change, compare equal both ways, so
// upper_bound and stable_sort keep them in list order.
bool eventSortsBefore(const MidiEvent& a, const MidiEvent& b) noexcept {
    if (a.time != b.time) return a.time < b.time;
    if (a.track != b.track) return a.track < b.track;
    if (a.sequence != b.sequence) return a.sequence < b.sequence;
    if ((a.message & 0xF0) != (b.message & 0xF0)) return statusKindRank(a.message) < statusKindRank(b.message);
    return false;
}

// ---------------------------------------------------------------- events

MidiData::MidiData() : events_(32), tracks_(32) {}

void MidiData::addEvent(const MidiEvent& event) {
    // A negative sequence means unnumbered: the event takes the current count. As long as nothing
    // is removed, later additions at the same time and track sort after earlier ones.
    if (event.sequence < 0) {
        MidiEvent numbered = event;
        numbered.sequence = int32_t(events_.count());
        insertEventAt(numbered, findInsertPosition(numbered));
    } else {
        insertEventAt(event, findInsertPosition(event));
    }
}

size_t MidiData::findInsertPosition(const MidiEvent& event) const {
    size_t count = events_.count();
    const MidiEvent* first = events_.data();
    // Recording and loading append: one comparison against the last event decides.
    if (count >= 2 && !eventSortsBefore(event, first[count - 1])) return count;
    // upper_bound returns the place after every equal event, so a new event follows its equals.
    const MidiEvent* pos = std::upper_bound(first, first + count, event, eventSortsBefore);
    return size_t(pos - first);
}

void MidiData::insertEventAt(const MidiEvent& event, size_t position) {
    if (position >= events_.count()) events_.append(event);
    else events_.insert(position, event);
}

void MidiData::removeEvent(size_t i) { events_.remove(i); }

void MidiData::clear() {
    events_.clear();
    tracks_.clear();
    tempo = 120;
    numerator = 4;
    denominator = 4;
    tempoMap.clear();
}

bool MidiData::isSorted() const {
    const MidiEvent* e = events_.data();
    for (size_t i = 1; i < events_.count(); ++i)
        if (eventSortsBefore(e[i], e[i - 1])) return false;
    return true;
}

// The swap hands the previous events back to the caller; unsorted input returns false and changes
// neither array.
bool MidiData::assignSortedEvents(tix::Array<MidiEvent>&& events) {
    const MidiEvent* e = events.data();
    for (size_t i = 1; i < events.count(); ++i)
        if (eventSortsBefore(e[i], e[i - 1])) return false;
    events_.swap(events);
    return true;
}

// ---------------------------------------------------------------- track table

TrackInfo& MidiData::trackEntry(size_t track) { return tracks_[track]; }

void MidiData::setTrackName(size_t track, const tix::STRING& text) { trackEntry(track).trackName = text; }
void MidiData::setInstrumentName(size_t track, const tix::STRING& text) { trackEntry(track).instrumentName = text; }
void MidiData::setDeviceName(size_t track, const tix::STRING& text) { trackEntry(track).deviceName = text; }
void MidiData::setTrackPort(size_t track, int64_t port) { trackEntry(track).port = port; }
tix::STRING MidiData::trackName(size_t track) { return trackEntry(track).trackName; }
tix::STRING MidiData::instrumentName(size_t track) { return trackEntry(track).instrumentName; }
tix::STRING MidiData::deviceName(size_t track) { return trackEntry(track).deviceName; }
int64_t MidiData::trackPort(size_t track) { return trackEntry(track).port; }

// A track number beyond the table gives null.
const TrackInfo* MidiData::findTrackInfo(size_t track) const noexcept {
    return track < tracks_.count() ? &tracks_.data()[track] : nullptr;
}

// ---------------------------------------------------------------- musical time

uint32_t MidiData::barLength() const noexcept {
    // A whole note lasts 240000/tempo ms, and a bar is numerator/denominator of one, truncated:
    // 4/4 at 120 gives 2000 and 3/8 at 90 gives 1000. A non-positive tempo or a zero signature
    // part gives 0.
    if (tempo <= 0 || numerator == 0 || denominator == 0) return 0;
    return uint32_t(uint64_t(numerator) * 240000 / denominator / uint64_t(tempo));
}

uint32_t MidiData::countBars() const noexcept {
    uint32_t length = barLength();
    if (events_.empty() || length == 0) return 0;
    uint64_t last = events_.data()[events_.count() - 1].time;
    // Rounds up: with 2000 ms bars a last event at 2001 gives 2 bars, at 4000 gives 2, and at 0
    // gives 0.
    return uint32_t((last + length - 1) / length);
}

tix::STRING MidiData::formatPosition(uint32_t ms) const {
    if (barLength() == 0) return tix::STRING("1.1.") + tix::uintToString(ms);
    double bar = double(numerator) * 240000.0 / double(denominator) / double(tempo);
    double beatLength = bar / double(numerator);
    // The 0.01 lets a value just below a boundary count as the next bar or beat; the clamps keep
    // the rest from going negative then. At 4/4 and 120, 2750 ms gives bar index 1, rest 750, beat
    // index 1, rest 250, shown as "2.2.250".
    double barIndex = std::floor(ms / bar + 0.01);
    double rest = std::max(0.0, double(ms) - std::floor(barIndex * bar));
    double beatIndex = std::floor(rest / beatLength + 0.01);
    rest = std::max(0.0, rest - std::floor(beatIndex * bar / double(numerator)));
    tix::STRING text = tix::intToString(int64_t(barIndex) + 1);
    text.append('.');
    text.append(tix::intToString(int64_t(beatIndex) + 1));
    text.append('.');
    text.append(tix::intToString(int64_t(rest)));
    return text;
}

// Fields sscanf cannot read stay 0, and a 0 bar or beat counts as 1. "2.2.250" at 4/4 and 120
// gives 2000 + 500 + 250 = 2750. A result that is not positive gives 0, and one beyond 32 bits
// gives UINT32_MAX.
uint32_t MidiData::parsePosition(const char* text) const {
    int bar = 0, beat = 0, rest = 0;
    if (text) std::sscanf(text, "%d.%d.%d", &bar, &beat, &rest);
    if (bar == 0) bar = 1;
    if (beat == 0) beat = 1;
    double length = barLength() == 0 ? 0.0 : double(numerator) * 240000.0 / double(denominator) / double(tempo);
    double ms = double(bar - 1) * length + double(beat - 1) * length / double(numerator ? numerator : 1) + rest;
    if (!(ms > 0)) return 0;
    if (ms >= 4294967295.0) return UINT32_MAX;
    return uint32_t(ms);
}

// ---------------------------------------------------------------- editing tools

void MidiData::quantize(int noteValue) {
    // The grid step is the note value's length: 16 at tempo 120 gives 240000/120/16 = 125 ms.
    if (noteValue <= 0 || tempo <= 0) return;
    double grid = 240000.0 / tempo / noteValue;
    // Each note end closes the oldest open start of its track, channel and note (list order, before
    // the times move), so that an end snapped before its start can be put back behind it.
    std::map<uint32_t, std::deque<size_t>> open;
    // For each note end, the index of the start it closes; -1 for other events and for unmatched
    // ends.
    std::vector<int64_t> startOf(events_.count(), -1);
    MidiEvent* e = events_.data();
    for (size_t i = 0; i < events_.count(); ++i) {
        const uint32_t kind = e[i].message & 0xF0;
        const bool start = kind == 0x90 && e[i].data2() != 0;
        const bool end = kind == 0x80 || (kind == 0x90 && e[i].data2() == 0);
        if (!start && !end) continue;
        // Track in the upper 16 bits, channel and note below, so each track, channel and note has
        // its own queue.
        const uint32_t key = uint32_t(e[i].track) << 16 | uint32_t(e[i].channel()) << 8 | e[i].data1();
        std::deque<size_t>& starts = open[key];
        if (start) {
            starts.push_back(i);
        } else if (!starts.empty()) {
            startOf[i] = int64_t(starts.front());
            starts.pop_front();
        }
    }
    for (size_t i = 0; i < events_.count(); ++i) {
        // Times snap to the nearest grid point, and a status-0x80 Note Off lands 2 ms earlier.
        // With 125 ms, 1190 becomes 1250, or 1248 for a Note Off; a Note Off snapped to 0 gives -2
        // and is clamped to 0.
        double t = std::floor(e[i].time / grid + 0.5) * grid;
        if ((e[i].message & 0xF0) == 0x80) t -= 2;
        t = std::floor(t + 0.5);
        e[i].time = t <= 0 ? 0 : t >= 4294967295.0 ? UINT32_MAX : uint32_t(t);
    }
    // A note shorter than half a grid step would end before it starts: it keeps 1 ms.
    for (size_t i = 0; i < events_.count(); ++i) {
        if (startOf[i] < 0) continue;
        const uint32_t start = e[size_t(startOf[i])].time;
        // A start at UINT32_MAX is left alone, since start + 1 would wrap.
        if (e[i].time <= start && start < UINT32_MAX) e[i].time = start + 1;
    }
    // Snapping and the 2 ms pull can reorder events.
    sortEvents();
}

void MidiData::sortEvents() {
    if (isSorted()) return;
    std::stable_sort(events_.data(), events_.data() + events_.count(), eventSortsBefore);
}

void MidiData::sortLeadingRun() {
    MidiEvent* first = events_.data();
    size_t run = 0;
    while (run < events_.count() && first[run].time == 0) ++run;
    std::stable_sort(first, first + run, eventSortsBefore);
}

void MidiData::removeLeadingBars() {
    const MidiEvent* firstNoteOn = nullptr;
    for (const MidiEvent& e : events_) {
        if ((e.message & 0xF0) == 0x90) {
            firstNoteOn = &e;
            break;
        }
    }
    uint32_t length = barLength();
    if (!firstNoteOn || firstNoteOn->time == 0 || length == 0) return;
    // Only whole bars go, so beats keep their place. A first Note On at 4500 with 2000 ms bars
    // gives a shift of 4000 and moves it to 500; earlier events land at 0.
    uint32_t shift = firstNoteOn->time / length * length;
    if (shift == 0) return;
    for (MidiEvent& e : events_) e.time = e.time > shift ? e.time - shift : 0;
    tempoMap.shiftStart(shift);
    // Events that collect at time 0 come from different times; put them back in list order.
    sortLeadingRun();
}

namespace {

// Keeps the events for which keep() is true, in order, in place.
template <typename Keep>
void keepEvents(tix::Array<MidiEvent>& events, Keep keep) {
    // Moves each kept event down to the next free slot, then trims the tail, so order holds
    // without a second array.
    MidiEvent* e = events.data();
    size_t count = events.count(), kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!keep(e[i])) continue;
        if (kept != i) e[kept] = std::move(e[i]);
        ++kept;
    }
    while (events.count() > kept) events.remove(events.count() - 1);
}

}  // namespace

void MidiData::removeTrack(uint16_t track) {
    // Tracks above the removed one move down by one, which keeps their order among themselves.
    keepEvents(events_, [track](const MidiEvent& e) { return e.track != track; });
    for (MidiEvent& e : events_)
        if (e.track > track) --e.track;
    if (track < tracks_.count()) tracks_.remove(track);
}

void MidiData::removeEmptyTracks() {
    // Covers every track named by the table or by an event; with neither, nothing changes.
    int64_t last = int64_t(tracks_.count()) - 1;
    for (const MidiEvent& e : events_) last = std::max<int64_t>(last, e.track);
    if (last < 0) return;
    std::vector<bool> used(size_t(last) + 1, false);
    for (const MidiEvent& e : events_) used[e.track] = true;
    // One renumbering pass gives the same result as removing the empty tracks one by one.
    std::vector<uint16_t> newNumber(used.size());
    uint16_t next = 0;
    // Each track maps to the count of used tracks below it: events on tracks 0, 2 and 3 move to 0,
    // 1 and 2.
    for (size_t t = 0; t < used.size(); ++t) {
        newNumber[t] = next;
        if (used[t]) ++next;
    }
    for (MidiEvent& e : events_) e.track = newNumber[e.track];
    // Table entries of tracks without events are dropped too.
    tix::Array<TrackInfo> kept(32);
    for (size_t t = 0; t < tracks_.count(); ++t)
        if (used[t]) kept.append(tracks_.data()[t]);
    tracks_.swap(kept);
}

void MidiData::removeChannel(uint8_t channel) {
    // Only channel messages belong to a channel; system-exclusive and system events stay.
    keepEvents(events_, [channel](const MidiEvent& e) {
        return !(isChannelMessage(e.message) && (e.message & 0x0F) == channel);
    });
}

void MidiData::removeStereoControllers() {
    keepEvents(events_, [](const MidiEvent& e) {
        // Controllers 8 and 10 go from every track except track 0.
        bool stereo = (e.message & 0xF0) == 0xB0 && (e.data1() == 10 || e.data1() == 8);
        return !(stereo && e.track != 0);
    });
}

// Only the leading time-0 events are read, which relies on the sorted order; per channel the last
// program, bank, volume and pan seen win. A used channel without volume or pan counts as volume
// 100, pan 0.
uint8_t MidiData::allocateChannel(const ChannelAllocation& setting) {
    struct Setup {
        bool used = false;
        int program = 128, bankMsb = 128, bankLsb = 128, volume = 100, pan = 0;
    } setups[16];
    for (const MidiEvent& e : events_) {
        if (e.time != 0) break;
        if (!isChannelMessage(e.message)) continue;
        Setup& s = setups[e.channel()];
        s.used = true;
        if ((e.message & 0xF0) == 0xC0) s.program = e.data1();
        if ((e.message & 0xF0) != 0xB0) continue;
        switch (e.data1()) {
            case 0: s.bankMsb = e.data2(); break;
            case 32: s.bankLsb = e.data2(); break;
            case 7: s.volume = e.data2(); break;
            case 8:
            case 10: s.pan = int(e.data2()) - 64; break;
            default: break;
        }
    }
    // Any value of 128 or more means not set, so two unset values compare equal.
    auto none = [](int v) { return v >= 128 ? 128 : v; };
    int freeChannel = -1;
    // The first used channel that matches is returned; otherwise freeChannel ends as the highest
    // unused one.
    for (int ch = 0; ch < 16; ++ch) {
        const Setup& s = setups[ch];
        if (!s.used) {
            freeChannel = ch;
            continue;
        }
        if (none(s.program) == none(setting.program) && none(s.bankMsb) == none(setting.bankMsb) &&
            none(s.bankLsb) == none(setting.bankLsb) && s.pan == setting.pan && s.volume == setting.volume)
            return uint8_t(ch);
    }
    if (freeChannel < 0) return 255;
    auto add = [this](uint32_t message) {
        MidiEvent e;
        e.message = message;
        addEvent(e);
    };
    uint8_t ch = uint8_t(freeChannel);
    // setting.pan is centred on 0 and sent centred on 64, clamped: -64 becomes 0, 63 becomes 127.
    uint8_t pan = uint8_t(std::clamp(setting.pan + 64, 0, 127));
    if (setting.program < 128) add(packMessage(0xC0 | ch, setting.program));
    if (setting.bankMsb < 128) add(packMessage(0xB0 | ch, 0, setting.bankMsb));
    if (setting.bankLsb < 128) add(packMessage(0xB0 | ch, 32, setting.bankLsb));
    add(packMessage(0xB0 | ch, 10, pan));
    add(packMessage(0xB0 | ch, 8, pan));
    add(packMessage(0xB0 | ch, 7, setting.volume & 0x7F));
    return ch;
}

namespace {

// 0 = program, 1 = bank MSB, 2 = bank LSB; -1 for any other event.
int voiceSelectKind(const MidiEvent& e) {
    uint32_t kind = e.message & 0xF0;
    if (kind == 0xC0) return 0;
    if (kind == 0xB0 && e.data1() == 0) return 1;
    if (kind == 0xB0 && e.data1() == 32) return 2;
    return -1;
}

uint8_t voiceSelectValue(const MidiEvent& e, int kind) { return kind == 0 ? e.data1() : e.data2(); }

}  // namespace

// A channel's setup is complete once program, bank MSB and bank LSB are all seen. Its next
// voice-select event compares that setup with the other complete channels, and on the first
// identical one moves every earlier channel message of it there. Its state then restarts with that
// event, which stays on its channel.
void MidiData::mergeChannels() {
    struct State {
        uint8_t value[3] = {0, 0, 0};
        bool seen[3] = {false, false, false};
        bool complete() const { return seen[0] && seen[1] && seen[2]; }
    };
    State state[16];
    MidiEvent* e = events_.data();
    for (size_t k = 0; k < events_.count(); ++k) {
        int kind = voiceSelectKind(e[k]);
        if (kind < 0) continue;
        uint8_t d = e[k].channel();
        if (state[d].complete()) {
            for (int i = 0; i < 16; ++i) {
                if (i == d || !state[i].complete()) continue;
                if (std::equal(state[i].value, state[i].value + 3, state[d].value)) {
                    for (size_t j = 0; j < k; ++j)
                        if (isChannelMessage(e[j].message) && e[j].channel() == d)
                            e[j].message = (e[j].message & ~0x0Fu) | uint32_t(i);
                    break;
                }
            }
            state[d] = State();
        }
        state[d].value[kind] = voiceSelectValue(e[k], kind);
        state[d].seen[kind] = true;
    }
    // After the renumbering, a program or bank event repeating the last value of its kind on its
    // channel is dropped.
    State last[16];
    keepEvents(events_, [&last](const MidiEvent& ev) {
        int kind = voiceSelectKind(ev);
        if (kind < 0) return true;
        State& s = last[ev.channel()];
        uint8_t value = voiceSelectValue(ev, kind);
        if (s.seen[kind] && s.value[kind] == value) return false;
        s.seen[kind] = true;
        s.value[kind] = value;
        return true;
    });
}

// A Note On searches forward for the first status-0x80 Note Off on the same track, channel and
// note; a Note Off searches backward. -1 for an index out of range, another event, or no partner.
int64_t MidiData::findPartnerNote(size_t i) const {
    if (i >= events_.count()) return -1;
    const MidiEvent* e = events_.data();
    uint32_t kind = e[i].message & 0xF0;
    uint8_t channel = e[i].channel(), note = e[i].data1();
    uint16_t track = e[i].track;
    auto matches = [&](const MidiEvent& other, uint32_t wanted) {
        return (other.message & 0xF0) == wanted && other.channel() == channel && other.track == track &&
               other.data1() == note;
    };
    if (kind == 0x90) {
        for (size_t j = i + 1; j < events_.count(); ++j)
            if (matches(e[j], 0x80)) return int64_t(j);
    } else if (kind == 0x80) {
        // Counts down from i - 1 to 0 without wrapping the unsigned index.
        for (size_t j = i; j-- > 0;)
            if (matches(e[j], 0x90)) return int64_t(j);
    }
    return -1;
}

}  // namespace midi

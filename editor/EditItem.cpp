/*
 * Turns a song's MIDI events into a sorted list of editable rows, and turns chosen rows back into
 * events. buildItems walks each track, pairs note starts with their ends into single note rows,
 * and folds program and bank changes into voice rows that remember their source events. It then
 * sorts everything with itemSortsBefore, and formatRow renders one row as list text. itemsToPlay
 * picks which rows to render, and itemsToEvents rebuilds them into a cleared target, replaying a
 * voice row's stored events while its values are unchanged.
 */
#include "editor/EditItem.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <map>

#include "foundation/Convert.h"
#include "midi/MidiNames.h"

namespace editor {

using midi::MidiData;
using midi::MidiEvent;
using tix::STRING;

// Items without an origin get one default-constructed event that all callers share.
const MidiEvent& EditItem::carriedEvent() const {
    static const MidiEvent none;
    return origin ? origin->carriedEvent : none;
}

// Orders by time, track and sequence. Among items still equal on those, every other kind comes
// before a note, so a voice row built for a note sorts ahead of it. The remaining keys only break
// ties, and duration and release velocity are compared for notes alone.
bool itemSortsBefore(const EditItem& a, const EditItem& b) noexcept {
    if (a.time != b.time) return a.time < b.time;
    if (a.track != b.track) return a.track < b.track;
    if (a.sequence != b.sequence) return a.sequence < b.sequence;
    if (a.kind != b.kind) {
        if (a.kind == kindNote) return false;
        if (b.kind == kindNote) return true;
        return a.kind < b.kind;
    }
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.kind == kindNote) {
        if (a.duration != b.duration) return a.duration < b.duration;
        if (a.releaseVelocity != b.releaseVelocity) return a.releaseVelocity < b.releaseVelocity;
    }
    return a.channel < b.channel;
}

// upper_bound returns the index just after every item that does not sort after this one, so an
// inserted equal item lands behind its equals and the list keeps a stable order.
size_t findItemPosition(const std::vector<EditItem>& items, const EditItem& item) {
    auto it = std::upper_bound(items.begin(), items.end(), item, itemSortsBefore);
    return size_t(it - items.begin());
}

STRING noteDescription(uint8_t note) {
    // One shared text per note: a song of a million notes holds 256 texts, not a million.
    static const std::array<STRING, 256> texts = [] {
        std::array<STRING, 256> t;
        for (size_t n = 0; n < t.size(); ++n) t[n] = STRING("Note ") + STRING(midi::noteName(uint8_t(n)));
        return t;
    }();
    return texts[note];
}

namespace {

// Shares one text per controller number, the same way noteDescription shares one per note.
STRING controllerDescription(uint8_t controller) {
    static const std::array<STRING, 256> texts = [] {
        std::array<STRING, 256> t;
        for (size_t n = 0; n < t.size(); ++n) t[n] = STRING(midi::controllerName(uint8_t(n)));
        return t;
    }();
    return texts[controller];
}

}  // namespace

// Falls back to plain "Voice" when there is no table or no entry matches the program and banks.
STRING voiceDescription(const midi::VoiceTable* voices, uint8_t program, uint8_t bankMsb, uint8_t bankLsb) {
    if (voices) {
        const int found = midi::findVoice(*voices, program, bankMsb, bankLsb);
        if (found >= 0) return STRING("Voice ") + voices->entries[size_t(found)].voice;
    }
    return STRING("Voice");
}

STRING formatRow(const EditItem& item, const MidiData& grid) {
    char number[16];
    // Channels are shown from 1 and padded to two places: channel 0 gives " 1" and channel 15
    // gives "16".
    std::snprintf(number, sizeof number, "%2d", int(item.channel) + 1);
    STRING text(number);
    text.append('\t');
    text.append(grid.formatPosition(item.time));
    text.append('\t');
    text.append(item.description);
    if (item.kind == kindNote) {
        // Velocity and length (ms) in columns of their own, so the list reads as music.
        char columns[32];
        std::snprintf(columns, sizeof columns, "\t%3u\t%u", unsigned(item.data2), unsigned(item.duration));
        text.append(columns);
    }
    return text;
}

namespace {

// A note-on with velocity 0 counts as an end, never as a start.
bool isNoteStart(const MidiEvent& e) { return (e.status() & 0xF0) == 0x90 && e.data2() != 0; }
bool isNoteEnd(const MidiEvent& e) {
    return (e.status() & 0xF0) == 0x80 || ((e.status() & 0xF0) == 0x90 && e.data2() == 0);
}

// partner[i]: for a note start the index of its end, for an end the index of its start, else -1.
// Each end closes the oldest open start of the same track, channel and note.
std::vector<int64_t> pairNotes(const MidiData& song) {
    const size_t n = song.eventCount();
    std::vector<int64_t> partner(n, -1);
    std::map<uint32_t, std::deque<size_t>> open;  // (track, channel, note) -> open starts, oldest first
    for (size_t i = 0; i < n; ++i) {
        const MidiEvent& e = song.eventAt(i);
        if (!isNoteStart(e) && !isNoteEnd(e)) continue;
        // The key packs track, channel and note into one number: track 2, channel 9 and note 36
        // give 0x20000 + 0x900 + 0x24 = 0x20924.
        const uint32_t key = uint32_t(e.track) << 16 | uint32_t(e.channel()) << 8 | e.data1();
        if (isNoteStart(e)) {
            open[key].push_back(i);
            continue;
        }
        auto found = open.find(key);
        // An end with no open start keeps partner -1 and later becomes an unpaired row.
        if (found == open.end() || found->second.empty()) continue;
        // Taking the oldest start means that two overlapping starts of one note followed by two
        // ends pair first with first and second with second.
        const size_t start = found->second.front();
        found->second.pop_front();
        partner[start] = int64_t(i);
        partner[i] = int64_t(start);
    }
    return partner;
}

// What a channel's program and bank are while a track is walked.
struct VoiceState {
    bool programSeen = false, msbSeen = false, lsbSeen = false;
    // A bank value of 255 marks that bank as unset; voiceToEvents writes a bank select only for
    // values up to 127.
    uint8_t program = 0, bankMsb = 255, bankLsb = 255;
    uint32_t time = 0;
    std::vector<MidiEvent> events;  // the program and bank events since the last voice row

    bool pending() const { return programSeen || msbSeen || lsbSeen; }
};

EditItem makeVoiceItem(VoiceState& state, const midi::VoiceTable* voices, uint16_t track, uint8_t channel,
                       int32_t sequence) {
    EditItem item;
    item.kind = kindVoice;
    item.track = track;
    item.channel = channel;
    item.time = state.time;
    item.sequence = sequence;
    item.data1 = state.program;
    item.data2 = state.bankMsb;
    item.data3 = state.bankLsb;
    item.description = voiceDescription(voices, item.data1, item.data2, item.data3);
    auto origin = std::make_shared<EditItem::Origin>();
    // The events move into the origin, and clear() then leaves the state's list empty whatever the
    // move left behind. Program and bank values stay, so the next voice row of this channel starts
    // from them.
    origin->voiceEvents = std::move(state.events);
    origin->builtTime = item.time;
    origin->builtData[0] = item.data1;
    origin->builtData[1] = item.data2;
    origin->builtData[2] = item.data3;
    item.origin = std::move(origin);
    state.events.clear();
    state.programSeen = state.msbSeen = state.lsbSeen = false;
    return item;
}

// Copies only the position and the two data bytes; callers set kind, description and any origin.
EditItem itemFromEvent(const MidiEvent& e) {
    EditItem item;
    item.sequence = e.sequence;
    item.track = e.track;
    item.time = e.time;
    item.data1 = e.data1();
    item.data2 = e.data2();
    item.channel = e.channel();
    return item;
}

// "Note On C3" and the like, one shared text per kind and note.
STRING unpairedDescription(uint8_t status, uint8_t note) {
    // Two tables, index 0 for 0x80 and index 1 for 0x90, hold the texts of notes 0..127. A note
    // above 127 gets a text built on each call.
    static const std::array<std::array<STRING, 128>, 2> texts = [] {
        std::array<std::array<STRING, 128>, 2> t;
        for (size_t k = 0; k < 2; ++k) {
            for (size_t n = 0; n < 128; ++n) {
                t[k][n] = STRING(midi::messageName(uint8_t(k ? 0x90 : 0x80))) + STRING(" ") + STRING(midi::noteName(uint8_t(n)));
            }
        }
        return t;
    }();
    if (note > 127) return STRING(midi::messageName(status)) + STRING(" ") + STRING(midi::noteName(note));
    return texts[(status & 0xF0) == 0x90 ? 1 : 0][note];
}

}  // namespace

std::vector<EditItem> buildItems(MidiData& song, const midi::VoiceTable* voices, std::vector<STRING>& trackEntries) {
    std::vector<EditItem> items;
    // At most one item per event, and one voice row per channel and track left over at the end.
    items.reserve(song.eventCount() + 16);
    std::vector<size_t> runEnds;  // where each track's items end
    trackEntries.clear();
    // Tracks run up to the larger of the last track with info and the highest track any event
    // uses, so an event on a track without info still gets an entry.
    size_t lastTrack = song.trackInfoCount() > 0 ? song.trackInfoCount() - 1 : 0;
    for (size_t i = 0; i < song.eventCount(); ++i) lastTrack = std::max<size_t>(lastTrack, song.eventAt(i).track);
    const std::vector<int64_t> partner = pairNotes(song);

    // Each channel starts from the first voice table entry, if there is one, as its program and
    // banks.
    VoiceState preset;
    if (voices && voices->entries.count() > 0) {
        const midi::VoiceEntry& first = voices->entries[0];
        preset.program = first.program;
        preset.bankMsb = first.bankMsb;
        preset.bankLsb = first.bankLsb;
    }

    for (size_t d = 0; d <= lastTrack; ++d) {
        STRING entry = song.instrumentName(d);
        if (entry.empty()) entry = song.trackName(d);
        // A track with neither name gets default names written into the song itself, and its entry
        // becomes the new instrument name.
        if (entry.empty()) {
            song.setTrackName(d, STRING("Track#") + tix::uintToString(d));
            song.setInstrumentName(d, STRING("Intrument#") + tix::uintToString(d));
            entry = song.instrumentName(d);
        }
        trackEntries.push_back(entry);

        std::array<VoiceState, 16> state;
        state.fill(preset);
        // Each track scans the whole event list and keeps only its own events, so one track's
        // items come in event order.
        for (size_t i = 0; i < song.eventCount(); ++i) {
            const MidiEvent& e = song.eventAt(i);
            if (e.track != d) continue;
            const uint8_t status = e.status();
            const uint8_t n = e.channel();
            const uint8_t high = status & 0xF0;
            if (high == 0xC0) {
                state[n].programSeen = true;
                state[n].program = e.data1();
                state[n].time = e.time;
                state[n].events.push_back(e);
            } else if (high == 0xB0 && (e.data1() == 0 || e.data1() == 32)) {
                if (e.data1() == 0) {
                    state[n].msbSeen = true;
                    state[n].bankMsb = e.data2();
                } else {
                    state[n].lsbSeen = true;
                    state[n].bankLsb = e.data2();
                }
                state[n].time = e.time;
                state[n].events.push_back(e);
            } else if (high == 0xB0) {
                EditItem item = itemFromEvent(e);
                item.kind = kindController;
                item.description = controllerDescription(item.data1);
                items.push_back(std::move(item));
            } else if (high == 0x80 || high == 0x90) {
                const bool start = isNoteStart(e);
                // An end whose start was found takes neither branch, because its note row already
                // holds its time, its release velocity and whether it was a zero-velocity note-on.
                if (start && partner[i] >= 0) {
                    // A pending voice becomes a row just before the first note that follows it,
                    // taking that note's sequence.
                    if (state[n].pending()) items.push_back(makeVoiceItem(state[n], voices, uint16_t(d), n, e.sequence));
                    const MidiEvent& end = song.eventAt(size_t(partner[i]));
                    EditItem item = itemFromEvent(e);
                    item.kind = kindNote;
                    // Quantizing may have moved an end onto or before its start: such a note still
                    // lasts 1 ms, never the wrap-around of an unsigned difference.
                    item.duration = end.time > e.time ? end.time - e.time : 1;
                    item.releaseVelocity = end.data2();
                    item.zeroVelocityEnd = (end.status() & 0xF0) == 0x90;
                    item.description = noteDescription(item.data1);
                    items.push_back(std::move(item));
                } else if (partner[i] < 0) {
                    // A start that never ends or an end without a start: kept as it is.
                    EditItem item = itemFromEvent(e);
                    item.kind = kindUnpairedNote;
                    item.unpairedStatus = uint8_t(status & 0xF0);
                    item.description = unpairedDescription(status, item.data1);
                    items.push_back(std::move(item));
                }
            } else if (midi::isMetaEvent(e)) {
                EditItem item = itemFromEvent(e);
                item.kind = kindMetaEvent;
                // Meta rows keep the whole event in the origin for itemsToEvents and use a channel
                // of their own; system exclusive rows below do the same.
                item.channel = kSysexChannel;
                item.data1 = item.data2 = 0;
                item.origin = std::make_shared<EditItem::Origin>(EditItem::Origin{e, {}, 0, {0, 0, 0}});
                item.description = midi::describeMetaEvent(e);
                items.push_back(std::move(item));
            } else if (status == 0xF0) {
                EditItem item = itemFromEvent(e);
                item.kind = kindSystemExclusive;
                item.channel = kSysexChannel;
                item.data1 = item.data2 = 0;
                item.origin = std::make_shared<EditItem::Origin>(EditItem::Origin{e, {}, 0, {0, 0, 0}});
                item.description = STRING("System Exclusive");
                items.push_back(std::move(item));
            } else {
                EditItem item = itemFromEvent(e);
                // Any other message keeps its status nibble as kind: pitch bend 0xE3 becomes kind
                // 14 on channel 3.
                item.kind = uint8_t(status >> 4);
                const char* name = midi::messageName(status);
                item.description = STRING(name ? name : "");
                items.push_back(std::move(item));
            }
        }
        // Program and bank changes that no note followed keep a voice row of their own.
        // (They end this track's run of items.)
        for (uint8_t n = 0; n < 16; ++n) {
            if (!state[n].pending()) continue;
            // A voice row that no note followed takes the sequence of its last program or bank
            // event, or 0 if there is none.
            const int32_t sequence = state[n].events.empty() ? 0 : state[n].events.back().sequence;
            items.push_back(makeVoiceItem(state[n], voices, uint16_t(d), n, sequence));
        }
        runEnds.push_back(items.size());
    }
    // Inserting each item after all that do not sort after it is a stable sort. Each track's items
    // come in the order of its events, which is nearly sorted already (a voice row takes the time of
    // its program change): each track is put in order on its own, then the tracks are merged pairwise,
    // moving the items in long runs.
    runEnds.push_back(items.size());
    // runEnds ends with items.size() twice. Only growing bounds are kept, so empty tracks and the
    // duplicate add no run.
    std::vector<size_t> bounds{0};
    for (size_t end : runEnds) {
        if (end > bounds.back()) bounds.push_back(end);
    }
    const auto at = [&items](size_t i) { return items.begin() + ptrdiff_t(i); };
    for (size_t r = 0; r + 1 < bounds.size(); ++r) {
        // The is_sorted check skips the sort for runs that are already in order.
        if (!std::is_sorted(at(bounds[r]), at(bounds[r + 1]), itemSortsBefore)) {
            std::stable_sort(at(bounds[r]), at(bounds[r + 1]), itemSortsBefore);
        }
    }
    const size_t runs = bounds.size() - 1;
    // Merges adjacent runs bottom-up: with three runs, width 1 merges runs 0 and 1, and width 2
    // merges that result with run 2.
    for (size_t width = 1; width < runs; width *= 2) {
        for (size_t r = 0; r + width < runs; r += 2 * width) {
            std::inplace_merge(at(bounds[r]), at(bounds[r + width]), at(bounds[std::min(r + 2 * width, runs)]),
                               itemSortsBefore);
        }
    }
    return items;
}

// Several selected rows play just those rows, in the order given, dropping indexes out of range.
// One row plays from that row to the end, and no row or a negative row plays everything: with 10
// items and selection {5}, rows 5 to 9 play.
std::vector<size_t> itemsToPlay(size_t itemCount, const std::vector<int>& selectedRows) {
    std::vector<size_t> which;
    if (selectedRows.size() > 1) {
        for (int row : selectedRows) {
            if (row >= 0 && size_t(row) < itemCount) which.push_back(size_t(row));
        }
        return which;
    }
    size_t first = 0;
    if (selectedRows.size() == 1 && selectedRows[0] >= 0) first = size_t(selectedRows[0]);
    for (size_t i = first; i < itemCount; ++i) which.push_back(i);
    return which;
}

namespace {

void insertEvent(MidiData& target, const MidiEvent& e) { target.insertEventAt(e, target.findInsertPosition(e)); }

MidiEvent baseEvent(const EditItem& item, const MidiData& target) {
    MidiEvent e;
    e.time = item.time;
    e.track = item.track;
    // An item with a negative sequence takes the target's current event count as its sequence.
    e.sequence = item.sequence < 0 ? int32_t(target.eventCount()) : item.sequence;
    return e;
}

void voiceToEvents(const EditItem& item, MidiData& target) {
    const EditItem::Origin* origin = item.origin.get();
    // A voice row that still holds its built program and banks replays its source events, shifted
    // by how far the row moved: built at 480 and now at 960, each event moves by 480. Times are
    // clamped to 0..UINT32_MAX, and the channel nibble is replaced by the row's channel.
    const bool asBuilt = origin && !origin->voiceEvents.empty() && item.data1 == origin->builtData[0] &&
                         item.data2 == origin->builtData[1] && item.data3 == origin->builtData[2];
    if (asBuilt) {
        const int64_t shift = int64_t(item.time) - int64_t(origin->builtTime);
        for (MidiEvent e : origin->voiceEvents) {
            const int64_t time = int64_t(e.time) + shift;
            e.time = time < 0 ? 0 : uint32_t(std::min<int64_t>(time, UINT32_MAX));
            e.track = item.track;
            e.message = (e.message & ~uint32_t(0x0F)) | (item.channel & 0x0F);
            insertEvent(target, e);
        }
        return;
    }
    // Otherwise the events are rebuilt from the row's values: a program change, then bank selects
    // only for bank values up to 127.
    MidiEvent e = baseEvent(item, target);
    const uint8_t channel = item.channel & 0x0F;
    e.message = midi::packMessage(uint8_t(0xC0 | channel), item.data1);
    insertEvent(target, e);
    if (item.data2 <= 127) {
        e.message = midi::packMessage(uint8_t(0xB0 | channel), 0, item.data2);
        insertEvent(target, e);
    }
    if (item.data3 <= 127) {
        e.message = midi::packMessage(uint8_t(0xB0 | channel), 32, item.data3);
        insertEvent(target, e);
    }
}

}  // namespace

void itemsToEvents(const std::vector<EditItem>& items, const std::vector<size_t>& which, MidiData& target,
                   const std::vector<midi::TrackInfo>& tracks) {
    // The target is cleared first, so afterwards it holds only the chosen rows; indexes past the
    // list are skipped.
    target.clear();
    for (size_t index : which) {
        if (index >= items.size()) continue;
        const EditItem& item = items[index];
        switch (item.kind) {
            case kindVoice: voiceToEvents(item, target); break;
            case kindNote: {
                MidiEvent on = baseEvent(item, target);
                const uint8_t channel = item.channel & 0x0F;
                on.message = midi::packMessage(uint8_t(0x90 | channel), item.data1, item.data2);
                insertEvent(target, on);
                MidiEvent off = on;
                // An end at the start would sort before it (same sequence) and the note would hang.
                const uint32_t duration = std::max<uint32_t>(item.duration, 1);
                // The end time is clamped, so a note near UINT32_MAX cannot wrap to an early time.
                off.time = uint32_t(std::min<uint64_t>(uint64_t(item.time) + duration, UINT32_MAX));
                // A note built from a zero-velocity note-on with release velocity 0 ends the same
                // way; any other note ends with a note-off carrying its release velocity.
                off.message = item.zeroVelocityEnd && item.releaseVelocity == 0
                                  ? midi::packMessage(uint8_t(0x90 | channel), item.data1, 0)
                                  : midi::packMessage(uint8_t(0x80 | channel), item.data1, item.releaseVelocity);
                insertEvent(target, off);
                break;
            }
            case kindSystemExclusive:
            case kindMetaEvent: {
                // The carried event keeps its message but takes the row's time, track and
                // sequence.
                MidiEvent e = item.carriedEvent();
                const MidiEvent base = baseEvent(item, target);
                e.time = base.time;
                e.track = base.track;
                e.sequence = base.sequence;
                insertEvent(target, e);
                break;
            }
            case kindUnpairedNote: {
                MidiEvent e = baseEvent(item, target);
                // The status is built from the nibble stored at build time and the row's channel.
                const uint8_t status = uint8_t((item.unpairedStatus & 0xF0) | (item.channel & 0x0F));
                e.message = midi::packMessage(status, item.data1, item.data2);
                insertEvent(target, e);
                break;
            }
            default: {
                MidiEvent e = baseEvent(item, target);
                // Rebuilds the status from kind and channel: kind 14 and channel 3 give 14*16+3 =
                // 227, which is 0xE3.
                e.message = midi::packMessage(uint8_t((item.kind * 16 + item.channel) % 256), item.data1, item.data2);
                insertEvent(target, e);
                break;
            }
        }
    }
    // Port and names are copied for each index of tracks after all events are in place.
    for (size_t t = 0; t < tracks.size(); ++t) {
        const midi::TrackInfo& info = tracks[t];
        target.setTrackPort(t, info.port);
        target.setTrackName(t, info.trackName);
        target.setInstrumentName(t, info.instrumentName);
        target.setDeviceName(t, info.deviceName);
    }
}

}  // namespace editor

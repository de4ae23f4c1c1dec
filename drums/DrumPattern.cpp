/*
 * Edits a drum pattern kept as MIDI events, with track 0 for channel set-ups and track n for row n
 * - 1, alongside a row table holding each row's voice, channel and pan. Each edit changes the
 * events and then calls changed(). That call sets modified on request, publishes a fresh snapshot
 * through the shared PatternFeed for the player, and repaints. Edits that move times in place call
 * sortEvents first, because the player walks the list in order. Grid positions derive from the
 * tempo and meter. Loading rebuilds the rows from note-ons and the kit, and saving prunes unused
 * channels and names the tracks.
 */
#include "drums/DrumPattern.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/Convert.h"
#include "foundation/Exceptions.h"
#include "midi/CsvExport.h"
#include "midi/MidiFile.h"
#include "ports/OutputDevice.h"

namespace drums {

namespace {

bool isNoteOn(const midi::MidiEvent& e) { return (e.message & 0xF0) == 0x90; }
bool isNoteOff(const midi::MidiEvent& e) { return (e.message & 0xF0) == 0x80; }
// Statuses 0x80 to 0xEF are channel messages; system messages from 0xF0 up carry no channel.
bool isChannelEvent(const midi::MidiEvent& e) {
    const uint8_t s = e.status();
    return s >= 0x80 && s <= 0xEF;
}

midi::ChannelAllocation setupOf(const DrumRow& row) {
    midi::ChannelAllocation a;
    a.program = row.program;
    a.bankMsb = row.bankMsb;
    a.bankLsb = row.bankLsb;
    a.volume = row.volume;
    a.pan = row.pan;
    return a;
}

}  // namespace

// --- PatternFeed ---

void PatternFeed::publish(std::shared_ptr<const PatternSnapshot> snapshot) {
    std::lock_guard<std::mutex> guard(lock_);
    current_.swap(snapshot);
    // The replaced snapshot is released here, after the lock: it may be the last reference.
    // (snapshot now holds it and goes at the end of the function.)
}

std::shared_ptr<const PatternSnapshot> PatternFeed::current() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a shared reference taken under the lock, so a snapshot the player holds stays alive
    // when publish replaces it.
    return current_;
}

// --- DrumPattern ---

bool DrumPattern::isDivisor(int value) {
    return std::find(std::begin(divisors), std::end(divisors), value) != std::end(divisors);
}

DrumPattern::DrumPattern(midi::MidiData* events)
    : events_(events ? events : &ownEvents_), feed_(std::make_shared<PatternFeed>()) {
    // Clears the list even when it came from the caller, then publishes the empty pattern so the
    // feed holds a snapshot from the start.
    events_->clear();
    publish();
}

uint32_t DrumPattern::wholeNote() const {
    // A whole note's length is 240000 / tempo, which gives 2000 at tempo 120; a tempo of 0 or less
    // gives 0 instead of dividing.
    return events_->tempo > 0 ? 240000u / uint32_t(events_->tempo) : 0;
}

uint32_t DrumPattern::columnsPerBar() const {
    // In 3/4 with a grid divisor of 16 there are 3 * 16 / 4 = 12 columns; a zero denominator gives
    // 0.
    return events_->denominator ? events_->numerator * uint32_t(gridDivisor) / events_->denominator : 0;
}

uint32_t DrumPattern::columnStart(uint32_t column) const {
    // With a whole note of 2000 and grid divisor 16, column 5 starts 625 after the shown bar's
    // start.
    return barLength() * shownBar + (column * wholeNote()) / uint32_t(gridDivisor);
}

// With a whole note of 2000 and note divisor 8, a hit lasts 250.
uint32_t DrumPattern::hitLength() const { return wholeNote() / uint32_t(noteDivisor); }

void DrumPattern::setKit(const midi::DrumTable& table, const std::string& file) {
    kit_ = table;
    kitFile_ = file;
    // Marked as loaded with its file, so selectPort reloads only when a port names another file.
    kitLoaded_ = true;
}

std::vector<tix::STRING> DrumPattern::voiceNames() const {
    std::vector<tix::STRING> names;
    for (const midi::DrumTableEntry& e : kit_.entries) names.push_back(e.name);
    // Sorted, with repeated names dropped, so several kit entries that share a name appear once.
    std::sort(names.begin(), names.end(), [](const tix::STRING& a, const tix::STRING& b) { return a.compare(b) < 0; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const tix::STRING& a, const tix::STRING& b) { return a.compare(b) == 0; }),
                names.end());
    return names;
}

bool DrumPattern::selectPort(size_t index) {
    // port is set even for an index outside the table; the method then returns false without
    // touching the kit.
    port = index;
    if (index >= ports::outputDeviceCount()) return false;
    bool reloaded = false;
    const std::string file = ports::outputDeviceDrumsFile(index).str();
    if (!kitLoaded_ || file != kitFile_) {
        // Remembered first: a table that throws half-way is not read again and again.
        kitFile_ = file;
        kitLoaded_ = true;
        midi::loadDrumTable(kit_, file);
        reloaded = true;
    }
    // The device's drum mode follows the kit on every call, whether or not the kit was reloaded.
    ports::setDrumChannelMode(index, kit_.channelTenMode);
    return reloaded;
}

void DrumPattern::publish() {
    auto snapshot = std::make_shared<PatternSnapshot>();
    snapshot->events = player::makeSongSnapshot(*events_);
    // pans is indexed by track: slot 0, for the set-up track, stays 0, and slot r + 1 holds row
    // r's pan.
    snapshot->pans.assign(rows_.count() + 1, 0);
    for (size_t r = 0; r < rows_.count(); ++r) snapshot->pans[r + 1] = rows_[r].pan;
    feed_->publish(std::move(snapshot));
}

void DrumPattern::changed(bool modify) {
    if (modify) modified = true;
    publish();
    doRepaint();
}

void DrumPattern::sortEvents() {
    // Operations that move times in place leave the list out of order; the player walks it in
    // order, so it is put back into list order (equal events keep their relative order).
    if (events_->isSorted()) return;
    // Sorted in a copy with stable_sort and handed back whole, rather than moved event by event.
    std::vector<midi::MidiEvent> all(events_->events().begin(), events_->events().end());
    std::stable_sort(all.begin(), all.end(), midi::eventSortsBefore);
    tix::Array<midi::MidiEvent> sorted;
    for (midi::MidiEvent& e : all) sorted.append(std::move(e));
    events_->assignSortedEvents(std::move(sorted));
}

void DrumPattern::removeEventsWhere(const std::function<bool(const midi::MidiEvent&)>& remove) {
    // Walks from the back so that removing an event does not shift the ones still to be checked.
    for (size_t i = events_->eventCount(); i-- > 0;)
        if (remove(events_->eventAt(i))) events_->removeEvent(i);
}

// exceptRow -1 checks every row; deleteRow passes the row being removed.
bool DrumPattern::channelUsed(uint8_t channel, int exceptRow) const {
    for (size_t r = 0; r < rows_.count(); ++r)
        if (int(r) != exceptRow && rows_[r].channel == channel) return true;
    return false;
}

void DrumPattern::clearPattern() {
    events_->clear();
    rebuildRows();
    // A new pattern is untouched until the user changes it: nothing in it to save.
    modified = false;
    // changed(false) publishes and repaints without setting modified.
    changed(false);
}

void DrumPattern::rebuildRows() {
    const midi::MidiData& ev = *events_;
    // Tracks run to the higher of the track info count minus one and the highest event track. With
    // three track infos and events up to track 4, rows are built for tracks 1 to 4.
    size_t tracks = ev.trackInfoCount() > 0 ? ev.trackInfoCount() - 1 : 0;
    for (const midi::MidiEvent& e : ev.events()) tracks = std::max<size_t>(tracks, e.track);
    tracks += 1;
    rows_.clear();
    for (size_t t = 1; t < tracks; ++t) {
        const midi::DrumTableEntry* voice = nullptr;
        uint8_t channel = 9;
        int firstNote = -1;
        // Stops at the first note-on of the track that matches a kit voice; firstNote keeps the
        // track's first note-on whether or not it matched.
        for (size_t i = 0; i < ev.eventCount() && !voice; ++i) {
            const midi::MidiEvent& on = ev.eventAt(i);
            if (on.track != t || !isNoteOn(on)) continue;
            if (firstNote < 0) firstNote = on.data1();
            // A channel-ten kit matches by note alone. Any other kit also needs the program and
            // bank select in effect on the note's channel at its time.
            if (kit_.channelTenMode) {
                for (const midi::DrumTableEntry& k : kit_.entries)
                    if (k.note == on.data1()) {
                        voice = &k;
                        break;
                    }
            } else {
                // 255 stays when no program change or bank select precedes the note, and then only
                // an entry with 255 matches.
                int program = 255, msb = 255, lsb = 255;
                for (size_t j = 0; j < ev.eventCount(); ++j) {
                    const midi::MidiEvent& e = ev.eventAt(j);
                    // Stops at the first event after the note-on, relying on the list being in
                    // time order.
                    if (e.time > on.time) break;
                    if (e.channel() != on.channel()) continue;
                    if ((e.message & 0xF0) == 0xC0) program = e.data1();
                    if ((e.message & 0xF0) == 0xB0 && e.data1() == 0) msb = e.data2();
                    if ((e.message & 0xF0) == 0xB0 && e.data1() == 32) lsb = e.data2();
                }
                for (const midi::DrumTableEntry& k : kit_.entries)
                    if (k.note == on.data1() && k.program == program && k.bankMsb == msb && k.bankLsb == lsb) {
                        voice = &k;
                        break;
                    }
            }
            if (voice) channel = on.channel();
        }
        DrumRow row;
        if (voice) {
            row.name = voice->name;
            row.program = voice->program;
            row.bankMsb = voice->bankMsb;
            row.bankLsb = voice->bankLsb;
            row.note = voice->note;
            row.channel = channel;
        } else {
            // Not in the kit: the row keeps the note its hits play, so new hits sound the same.
            row.name = tix::STRING(("Track#" + std::to_string(t)).c_str());
            row.channel = 9;
            row.note = firstNote >= 0 ? uint8_t(firstNote) : 0;
        }
        for (const midi::MidiEvent& e : ev.events()) {
            // The row's pan is the first controller 10 or 8 in the list on the row's channel, so
            // rows sharing a channel read the same one.
            if ((e.message & 0xF0) == 0xB0 && e.channel() == row.channel && (e.data1() == 10 || e.data1() == 8)) {
                row.pan = int8_t(int(e.data2()) - 64);
                break;
            }
        }
        row.volume = 127;
        rows_.append(row);
    }
    firstVisibleRow = 0;
    selectedRow = -1;
    // The stereo controllers are read into the rows above before they are removed from the events.
    events_->removeStereoControllers();
    publish();
}

bool DrumPattern::addRow(const tix::STRING& name) {
    for (size_t r = 0; r < rows_.count(); ++r) {
        // An existing row of that name is only selected and scrolled to; no second row is added.
        if (rows_[r].name.compare(name) == 0) {
            selectedRow = int(r);
            if (scrollIntoView) scrollIntoView(selectedRow);
            doRepaint();
            return false;
        }
    }
    const midi::DrumTableEntry* entry = nullptr;
    for (const midi::DrumTableEntry& k : kit_.entries)
        if (k.name.compare(name) == 0) entry = &k;
    // A name not in the kit throws tix::IndexError.
    if (!entry) throw tix::IndexError();
    DrumRow row;
    row.name = entry->name;
    row.program = entry->program;
    row.bankMsb = entry->bankMsb;
    row.bankLsb = entry->bankLsb;
    row.note = entry->note;
    row.pan = 0;
    row.volume = 127;
    const uint8_t channel = events_->allocateChannel(setupOf(row));
    // A channel number above 15 means no channel could be allocated; the row is then not added and
    // nothing is marked changed.
    if (channel > 15) return false;
    row.channel = channel;
    rows_.append(row);
    selectedRow = int(rows_.count()) - 1;
    if (scrollIntoView) scrollIntoView(selectedRow);
    changed();
    return true;
}

void DrumPattern::deleteRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    const uint8_t channel = rows_[size_t(row)].channel;
    if (!channelUsed(channel, row)) events_->removeChannel(channel);
    rows_.remove(size_t(row));
    events_->removeTrack(uint16_t(row + 1));
    if (selectedRow >= rowCount()) selectedRow = rowCount() - 1;
    if (firstVisibleRow > 0 && firstVisibleRow >= rowCount()) firstVisibleRow = std::max(0, rowCount() - 1);
    changed();
}

void DrumPattern::moveRow(int from, int to) {
    const int count = rowCount();
    // to is an insertion point from 0 to count: the row ends up before the row now at to, and to
    // == count moves it to the end.
    if (from < 0 || from >= count || to < 0 || to > count || from == to) return;
    midi::MidiData& ev = *events_;
    int source = from;
    // Three passes renumber the tracks: open a slot at to + 1, move the source's events there,
    // then close the gap at the source. Moving row 0 to 3 among four rows, track 4 becomes 5 and
    // track 1 becomes 4. Tracks 2 to 5 then drop by one, leaving old tracks 2, 3, 1, 4 in that
    // order.
    for (size_t i = 0; i < ev.eventCount(); ++i)
        if (ev.eventAt(i).track > to) ++ev.eventAt(i).track;
    // Opening the slot shifted the source's own track when it lay after the insertion point.
    if (source > to) ++source;
    for (size_t i = 0; i < ev.eventCount(); ++i)
        if (ev.eventAt(i).track == source + 1) ev.eventAt(i).track = uint16_t(to + 1);
    for (size_t i = 0; i < ev.eventCount(); ++i)
        if (ev.eventAt(i).track > source) --ev.eventAt(i).track;
    sortEvents();
    // The row table follows the tracks directly: rebuilding it from the events would rename rows
    // that have no hits yet ("Track#"), since only a note-on tells their voice.
    DrumRow moved = rows_[size_t(from)];
    rows_.remove(size_t(from));
    // Removing first shifts a later insertion point down by one, matching the track renumbering
    // above.
    rows_.insert(size_t(to > from ? to - 1 : to), moved);
    firstVisibleRow = 0;
    selectedRow = -1;
    changed();
}

// Finds a note-on of track that sounds at some time in [a, b]. A note-on starting in the range is
// returned at once. One starting earlier is returned if its note-off comes after a, and dropped if
// the note-off comes at or before a. The result is -1 when none is found, and the early break
// relies on time order.
int64_t DrumPattern::findSoundingHit(uint16_t track, uint32_t a, uint32_t b) const {
    int64_t candidate = -1;
    const midi::MidiData& ev = *events_;
    for (size_t i = 0; i < ev.eventCount(); ++i) {
        const midi::MidiEvent& e = ev.eventAt(i);
        if (e.time > b) break;
        if (e.track != track) continue;
        if (isNoteOn(e)) {
            candidate = int64_t(i);
            if (e.time >= a) return candidate;
        } else if (isNoteOff(e)) {
            if (e.time > a) return candidate;
            candidate = -1;
        }
    }
    return candidate;
}

void DrumPattern::toggleHit(int row, int column, bool shift) {
    if (row < 0 || row >= rowCount() || column < 0) return;
    const uint16_t track = uint16_t(row + 1);
    const uint32_t start = columnStart(uint32_t(column));
    const uint32_t length = hitLength();
    // The note-off falls 2 short of a full hit length: with a length of 250 it lies at start +
    // 248, and a length under 2 puts it at start.
    const uint32_t end = length >= 2 ? start + length - 2 : start;
    const int64_t hit = findSoundingHit(track, start, end);
    midi::MidiData& ev = *events_;
    if (hit >= 0) {
        if (!shift) {
            // Its note-off: the next event of the same track after it.
            for (size_t j = size_t(hit) + 1; j < ev.eventCount(); ++j)
                if (ev.eventAt(j).track == track) {
                    ev.removeEvent(j);
                    break;
                }
            // The note-on is removed after its note-off, whose index is higher, so hit still
            // points at it.
            ev.removeEvent(size_t(hit));
            changed();
        } else {
            selectedRow = -1;
            // Shift toggles the mark of both the note-on and its note-off instead of deleting
            // them, and leaves the pattern unmodified.
            const uint8_t mark = ev.eventAt(size_t(hit)).marked ? 0 : 1;
            ev.eventAt(size_t(hit)).marked = mark;
            for (size_t j = size_t(hit) + 1; j < ev.eventCount(); ++j)
                if (ev.eventAt(j).track == track) {
                    ev.eventAt(j).marked = mark;
                    break;
                }
            changed(false);
        }
        return;
    }
    // Shift on an empty cell does nothing, and no hit is added whose note-off would reach the
    // pattern end.
    if (shift || length == 0 || end >= patternLength()) return;
    const DrumRow& r = rows_[size_t(row)];
    midi::MidiEvent on;
    on.track = track;
    on.time = start;
    on.message = midi::packMessage(uint8_t(0x90 | r.channel), r.note, onVelocity);
    midi::MidiEvent off;
    off.track = track;
    off.time = end;
    off.message = midi::packMessage(uint8_t(0x80 | r.channel), r.note, offVelocity);
    ev.addEvent(on);
    ev.addEvent(off);
    changed();
}

void DrumPattern::setHitVelocities(int row, uint32_t time) {
    if (row < 0 || row >= rowCount()) return;
    const int64_t on = findSoundingHit(uint16_t(row + 1), time, time);
    if (on < 0) return;
    const int64_t off = events_->findPartnerNote(size_t(on));
    if (off < 0) return;
    midi::MidiEvent& a = events_->eventAt(size_t(on));
    midi::MidiEvent& b = events_->eventAt(size_t(off));
    // The velocity sits in bits 16 to 22 of the packed message; the low 16 bits keep the status
    // and note.
    a.message = (a.message & 0x00FFFF) | uint32_t(onVelocity & 0x7F) << 16;
    b.message = (b.message & 0x00FFFF) | uint32_t(offVelocity & 0x7F) << 16;
    changed();
}

void DrumPattern::pickHitVelocities(int row, uint32_t time) {
    if (row < 0 || row >= rowCount()) return;
    const int64_t on = findSoundingHit(uint16_t(row + 1), time, time);
    if (on < 0) return;
    const int64_t off = events_->findPartnerNote(size_t(on));
    if (off < 0) return;
    // Copies the hit's velocities into the ones new hits get, and shows them when showVelocities
    // is set.
    onVelocity = events_->eventAt(size_t(on)).data2();
    offVelocity = events_->eventAt(size_t(off)).data2();
    if (showVelocities) showVelocities(onVelocity, offVelocity);
}

void DrumPattern::copySelection(bool keep) {
    midi::MidiData& ev = *events_;
    std::vector<midi::MidiEvent> copied;
    // Collects marked events in list order and clears their mark; without keep they are also
    // removed, which turns the copy into a move.
    for (size_t i = 0; i < ev.eventCount();) {
        midi::MidiEvent& e = ev.eventAt(i);
        if (!e.marked) {
            ++i;
            continue;
        }
        e.marked = 0;
        copied.push_back(e);
        if (!keep)
            ev.removeEvent(i);
        else
            ++i;
    }
    if (copied.empty()) return;
    // A move counts as a change even when no pair can be placed, since the originals are already
    // gone.
    bool anything = !keep;
    // The first copied event lands on the marker: with the marker at 1000 and the first event at
    // 250, every pair moves by 750.
    const int64_t offset = int64_t(marker) - int64_t(copied.front().time);
    for (size_t i = 0; i < copied.size(); ++i) {
        const midi::MidiEvent& on = copied[i];
        if (!isNoteOn(on)) continue;
        size_t j = i + 1;
        while (j < copied.size() && copied[j].track != on.track) ++j;
        if (j >= copied.size()) continue;
        const int64_t a = int64_t(on.time) + offset, b = int64_t(copied[j].time) + offset;
        if (a < 0 || b < 0) continue;
        // Pairs that would start before 0 or overlap a hit of their row are not placed; placed
        // pairs stay marked for the next copy.
        if (findSoundingHit(on.track, uint32_t(a), uint32_t(b)) >= 0) continue;
        midi::MidiEvent newOn = on, newOff = copied[j];
        newOn.time = uint32_t(a);
        newOff.time = uint32_t(b);
        newOn.sequence = newOff.sequence = -1;
        newOn.marked = newOff.marked = 1;
        ev.addEvent(newOn);
        ev.addEvent(newOff);
        anything = true;
    }
    if (anything) changed();
}

void DrumPattern::insertGap() {
    // Each hit at or after the marker moves later by one hit length, together with its note-off;
    // other events stay where they are.
    const uint32_t gap = hitLength();
    if (gap == 0) return;
    midi::MidiData& ev = *events_;
    bool moved = false;
    for (size_t i = 0; i < ev.eventCount(); ++i) {
        midi::MidiEvent& on = ev.eventAt(i);
        if (!isNoteOn(on) || on.time < marker) continue;
        const int64_t off = ev.findPartnerNote(i);
        if (off < 0) continue;
        // The whole hit must fit: the pattern grows until its moved note-off lies inside.
        while (bars < maxBars && uint32_t(bars) * barLength() <= ev.eventAt(size_t(off)).time + gap) setBars(uint16_t(bars + 1));
        ev.eventAt(i).time += gap;
        ev.eventAt(size_t(off)).time += gap;
        moved = true;
    }
    if (!moved) return;
    // Moving only the hits after the marker breaks the time order of the list.
    sortEvents();
    selectedRow = -1;
    changed();
}

void DrumPattern::deleteAtMarker() {
    midi::MidiData& ev = *events_;
    const size_t before = ev.eventCount();
    // Marked events are deleted first; only when none are marked does the method close a gap at
    // the marker.
    removeEventsWhere([](const midi::MidiEvent& e) { return e.marked != 0; });
    if (ev.eventCount() != before) {
        changed();
        return;
    }
    const uint32_t gap = hitLength();
    if (gap == 0) return;
    // Computed in 64 bits so that a marker near the top of the range does not wrap.
    const uint64_t gapEnd = uint64_t(marker) + gap;
    bool anything = false;
    std::vector<bool> remove(ev.eventCount(), false);
    for (size_t i = 0; i < ev.eventCount(); ++i) {
        const midi::MidiEvent& e = ev.eventAt(i);
        // Removes events starting in [marker, gapEnd), together with the note-offs of removed
        // note-ons. A note-off of a hit that began earlier stays, so that hit keeps its end.
        if (e.time < marker || e.time >= gapEnd || isNoteOff(e)) continue;
        remove[i] = true;
        if (isNoteOn(e)) {
            const int64_t off = ev.findPartnerNote(i);
            if (off > int64_t(i)) remove[size_t(off)] = true;
        }
    }
    for (size_t i = ev.eventCount(); i-- > 0;)
        if (remove[i]) {
            ev.removeEvent(i);
            anything = true;
        }
    for (size_t i = 0; i < ev.eventCount(); ++i) {
        midi::MidiEvent& e = ev.eventAt(i);
        // Then pulls everything from gapEnd onward back by one hit length: with the marker at 1000
        // and a gap of 250, an event at 1400 moves to 1150.
        if (e.time >= gapEnd) {
            e.time -= gap;
            anything = true;
        }
    }
    if (!anything) return;
    sortEvents();
    changed();
}

void DrumPattern::setBars(uint16_t n) {
    // Keeps at least one bar, and keeps the shown bar inside the new range.
    bars = std::max<uint16_t>(n, 1);
    if (shownBar >= bars) shownBar = uint16_t(bars - 1);
    const uint32_t end = patternLength();
    midi::MidiData& ev = *events_;
    // A hit that starts before the end but ends at or after it goes whole: deleting only its
    // note-off would leave a note that never ends.
    std::vector<bool> remove(ev.eventCount(), false);
    for (size_t i = 0; i < ev.eventCount(); ++i) {
        const midi::MidiEvent& e = ev.eventAt(i);
        // Any event at or after the new end goes, and a note-off there also takes its note-on with
        // it.
        if (e.time >= end) {
            remove[i] = true;
            if (isNoteOff(e)) {
                const int64_t on = ev.findPartnerNote(i);
                if (on >= 0) remove[size_t(on)] = true;
            }
        }
    }
    for (size_t i = ev.eventCount(); i-- > 0;)
        if (remove[i]) ev.removeEvent(i);
    changed();
}

bool DrumPattern::applyMeter(uint32_t numerator, uint32_t denominator, uint32_t tempo) {
    // Zero values are rejected, as is a tempo too large for the int32_t field.
    if (numerator == 0 || denominator == 0 || tempo == 0 || tempo > 0x7FFFFFFF) return false;
    if (stopPlayer) stopPlayer();
    midi::MidiData& ev = *events_;
    ev.numerator = numerator;
    ev.denominator = denominator;
    const int32_t old = ev.tempo;
    if (old > 0 && uint32_t(old) != tempo) {
        // Times scale by old / new tempo so the hits keep their place in the bar: going from tempo
        // 120 to 60 doubles them, so 500 becomes 1000.
        const double factor = double(old) / double(tempo);
        for (size_t i = 0; i < ev.eventCount(); ++i) ev.eventAt(i).time = uint32_t(double(ev.eventAt(i).time) * factor);
    }
    ev.tempo = int32_t(tempo);
    ev.quantize(64);
    // Snapping moves note-offs 2 ms before their grid point, which can put them before a note-on.
    sortEvents();
    const uint32_t counted = ev.countBars();
    setBars(uint16_t(std::clamp<uint32_t>(counted, 1, 0xFFFF)));
    changed();
    return true;
}

uint8_t DrumPattern::maxVelocity(int track) const {
    uint8_t highest = 0;
    for (const midi::MidiEvent& e : events_->events())
        if (isNoteOn(e) && (track == 0 || e.track == track)) highest = std::max(highest, e.data2());
    return highest;
}

void DrumPattern::scaleVelocities(int track, uint8_t newMaximum) {
    const uint8_t old = maxVelocity(track);
    if (newMaximum == old) return;
    // When no velocity is above 0, every note-on gets newMaximum outright. Otherwise velocities
    // scale by new / old and round: 90 with an old maximum of 100 and a new one of 80 becomes 72.
    const double factor = old ? double(newMaximum) / double(old) : 0.0;
    for (size_t i = 0; i < events_->eventCount(); ++i) {
        midi::MidiEvent& e = events_->eventAt(i);
        if (!isNoteOn(e) || (track != 0 && e.track != track)) continue;
        const unsigned velocity = old ? unsigned(e.data2() * factor + 0.5) : newMaximum;
        e.message = (e.message & 0x00FFFF) | uint32_t(std::min(velocity, 127u)) << 16;
    }
    changed();
}

void DrumPattern::setRowPans(const std::vector<int8_t>& pans) {
    bool any = false;
    for (size_t r = 0; r < rows_.count() && r < pans.size(); ++r) {
        DrumRow& row = rows_[r];
        if (row.pan == pans[r]) continue;
        any = true;
        row.pan = pans[r];
        // A changed pan needs a channel carrying that set-up, and the row's channel events move to
        // it. When allocation fails, the row keeps its channel and only the new pan is recorded.
        const uint8_t channel = events_->allocateChannel(setupOf(row));
        if (channel > 15 || channel == row.channel) continue;
        const uint8_t old = row.channel;
        for (size_t i = 0; i < events_->eventCount(); ++i) {
            midi::MidiEvent& e = events_->eventAt(i);
            if (e.track == r + 1 && isChannelEvent(e)) e.message = (e.message & ~0x0Fu) | channel;
        }
        row.channel = channel;
        // The old channel's set-up goes once no row names it.
        if (!channelUsed(old, -1)) events_->removeChannel(old);
    }
    if (any) changed();
}

// --- files ---

void DrumPattern::prepareTracksForSave() {
    midi::MidiData& ev = *events_;
    // A channel is in use while a row names it or a row's events still play on it (rows of foreign
    // files are shown on channel 9 whatever channel their hits use).
    bool used[16] = {};
    for (const DrumRow& r : rows_) used[r.channel & 0x0F] = true;
    for (const midi::MidiEvent& e : ev.events())
        if (e.track >= 1 && size_t(e.track) <= rows_.count() && isChannelEvent(e)) used[e.channel()] = true;
    // Removes channel events on channels nothing uses, including set-ups in track 0 left behind by
    // deleted rows.
    removeEventsWhere([&](const midi::MidiEvent& e) { return isChannelEvent(e) && !used[e.channel()]; });
    size_t tracks = ev.trackInfoCount() > 0 ? ev.trackInfoCount() - 1 : 0;
    for (const midi::MidiEvent& e : ev.events()) tracks = std::max<size_t>(tracks, e.track);
    // A row without hits keeps its (empty, named) track.
    tracks = std::max(tracks, rows_.count()) + 1;
    const int64_t portIndex = int64_t(port);
    // Track 0 and every row track carry the current port, which finishLoad reads back from track
    // 0.
    ev.setTrackName(0, "VoiceChange");
    ev.setInstrumentName(0, "VoiceChange");
    ev.setTrackPort(0, portIndex);
    for (size_t t = 1; t < tracks; ++t) {
        // Tracks beyond the row table get an empty name.
        const tix::STRING name = t - 1 < rows_.count() ? rows_[t - 1].name : tix::STRING();
        ev.setTrackName(t, name);
        ev.setInstrumentName(t, name);
        ev.setTrackPort(t, portIndex);
    }
}

midi::MidiData DrumPattern::channelTenCopy() const {
    midi::MidiData copy = *events_;
    midi::MidiData out;
    out.tempo = copy.tempo;
    out.numerator = copy.numerator;
    out.denominator = copy.denominator;
    for (size_t t = 0; t < copy.trackInfoCount(); ++t) {
        const midi::TrackInfo* info = copy.findTrackInfo(t);
        out.setTrackName(t, info->trackName);
        out.setInstrumentName(t, info->instrumentName);
        out.setDeviceName(t, info->deviceName);
        out.setTrackPort(t, info->port);
    }
    // Keeps one pan for the whole output, since every channel event moves to channel 9. Starting
    // at 0 means a first hit with pan 0 gets no controller, and only controller 10 is sent here.
    int lastPan = 0;
    for (const midi::MidiEvent& original : copy.events()) {
        midi::MidiEvent e = original;
        e.sequence = -1;
        if (isChannelEvent(e)) e.message = (e.message & ~0x0Fu) | 9;
        if (isNoteOn(e) && e.track >= 1 && size_t(e.track) <= rows_.count()) {
            const int pan = rows_[size_t(e.track) - 1].pan;
            if (pan != lastPan) {
                midi::MidiEvent p;
                p.track = e.track;
                p.time = e.time;
                p.message = midi::packMessage(0xB9, 10, uint8_t(pan + 64));
                out.addEvent(p);
                lastPan = pan;
            }
        }
        out.addEvent(e);
    }
    return out;
}

bool DrumPattern::savePattern(const std::string& path, PatternFileKind kind) {
    // The player is stopped before the tracks are pruned, and the pruned events are published so
    // that the player and the file agree.
    if (stopPlayer) stopPlayer();
    prepareTracksForSave();
    publish();
    bool written = false;
    switch (kind) {
        case PatternFileKind::drum:
            written = midi::writeMidiFile(*events_, path, false);
            break;
        case PatternFileKind::csv:
            written = midi::exportCsv(*events_, path);
            break;
        case PatternFileKind::mid:
            written = kit_.channelTenMode ? midi::writeMidiFile(channelTenCopy(), path, true)
                                          : midi::writeMidiFile(*events_, path, true);
            break;
    }
    // fileName takes the path even when writing fails, and modified then stays set.
    fileName = path;
    if (!written) return false;
    modified = false;
    return true;
}

int DrumPattern::loadPattern(const std::string& path) {
    if (stopPlayer) stopPlayer();
    midi::MidiData read;
    const int result = midi::readMidiFile(read, path);
    // A file that cannot be read whole leaves the pattern as it was.
    if (result != midi::midiFileOk) return result;
    *events_ = read;
    finishLoad(path);
    return result;
}

void DrumPattern::finishLoad(const std::string& path, bool usePortOfFile) {
    if (usePortOfFile && events_->trackInfoCount() > 0) {
        // The port comes from track 0's info, where prepareTracksForSave put it; a negative port
        // is ignored.
        const int64_t filePort = events_->findTrackInfo(0)->port;
        if (filePort >= 0) {
            try {
                selectPort(size_t(filePort));
            } catch (const tix::LibraryException&) {
                // A broken drum table of that port leaves the kit as it was loaded.
            }
        }
    }
    // Rows are rebuilt after the port's kit is chosen, since their voices are looked up in the
    // kit.
    rebuildRows();
    marker = 0;
    shownBar = 0;
    const uint32_t counted = events_->countBars();
    // setBars calls changed(), which sets modified; the flag is cleared again below.
    setBars(uint16_t(std::clamp<uint32_t>(counted, 1, 0xFFFF)));
    fileName = path;
    modified = false;
    publish();
    doRepaint();
}

}  // namespace drums

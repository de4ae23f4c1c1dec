// Building one event list from a loop list: each entry's file read, brought to the loop's tempo
// (times scaled by file tempo / loop tempo, then snapped to the 1/64 grid of the loop tempo) and
// appended counter times, each repetition after the previous one's whole bars. The list built is
// what the loop player plays, what the loop editor saves as .csv or .mid, and what the command line
// plays, renders and exports.
//
// Threads: any thread that owns the list and the MidiData it is given (the window thread builds
// before a player starts; the player gets a snapshot of the result).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loops/LoopList.h"
#include "midi/MidiData.h"

namespace loops {

// The tempo field's text as beats per minute: optional blanks, decimal digits (a fractional part is
// cut off), optional blanks. False for anything else, for 0 and above maxLoopTempo; the build and
// the player divide by it.
constexpr int32_t maxLoopTempo = 1000;
bool parseLoopTempo(const tix::STRING& text, int32_t& tempo);

// The `marked` value of the built list's events that came from a drum pattern (.drum): the player
// moves those, and only those, to the drum channel when the port's drum channel mode is set, so a
// song in the loop keeps its channels while a pattern's hits reach channel 10.
constexpr uint8_t drumEntryMark = 1;

// The bounds of a built list, far above any real loop: a counter such as 2147483647 would otherwise
// build for ever and take all memory.
constexpr uint64_t maxLoopEvents = 20000000;
constexpr double maxLoopLengthMs = 24.0 * 3600.0 * 1000.0;

// The bounds a build keeps to (the fuzz tests use smaller ones to reach them fast).
struct LoopLimits {
    uint64_t events = maxLoopEvents;
    double lengthMs = maxLoopLengthMs;
};

// Which bound a build would break.
enum class LoopLimit { none, events, length };

struct LoopBuild {
    int32_t tempo = 120;                // the loop tempo used
    uint32_t startTime = 0;             // ms where playback repeats from (the start entry's first repetition)
    std::vector<std::string> skipped;   // entries the MIDI file reader rejected (full paths)
    std::vector<std::string> missing;   // entries whose file could not be opened (full paths)
    // Entries that are not regular files (a device, pipe, socket, folder) or are too large: they are
    // not read, and play nothing. Full paths, with the reason beside each.
    std::vector<std::string> refused;
    std::vector<std::string> refusedReasons;
    // A bound the list would break: the built list is then empty, and limitEntry is the index and
    // limitPath the full path of the entry that would break it.
    LoopLimit limit = LoopLimit::none;
    size_t limitEntry = 0;
    std::string limitPath;
};

// "the loop would have more than 20000000 events from entry 2 (a.mid)" and the like; "" for none.
std::string loopLimitText(const LoopBuild& build);

// Rebuilds `built` from list (tempo and 4/4 of the loop, track table empty) and writes every entry's
// start time into list.entries. list.startEntry is the start index. The tempo must have passed
// parseLoopTempo (tempo is the parsed value). Returns what the build used and met. Each entry's
// repetitions are checked against the bounds before any of them is added: an entry that would take
// the list past maxLoopEvents or maxLoopLengthMs stops the build with the list empty (limit set).
LoopBuild buildLoopEvents(LoopList& list, int32_t tempo, midi::MidiData& built, const LoopLimits& limits = {});

// The length of one whole pass of a built list in ms: its whole bars, rounded to the nearest ms.
// 0 for an empty list or a list without a usable bar.
uint32_t loopPassLength(const midi::MidiData& built);

// The index of the first event due at or after startTime; 0 when startTime is 0 or no event is.
size_t loopIndexFor(const midi::MidiData& built, uint32_t startTime);

// The events of `passes` passes laid out in time, as the player plays them without count-in: the
// whole list, then the events from loopIndexFor(startTime) on, each later pass one
// (loopPassLength - startTime) after the previous one. For rendering.
// The same bounds hold for the result: passes that would break them are left out, and limited (when
// given) tells whether any were.
midi::MidiData unrollLoopPasses(const midi::MidiData& built, uint32_t startTime, unsigned passes,
                                bool* limited = nullptr, const LoopLimits& limits = {});

}  // namespace loops

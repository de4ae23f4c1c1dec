// What the player windows show of where a player is: the texts of their position labels and the
// placement of a second window of a kind beside the first. Window thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/String.h"
#include "midi/MidiData.h"

namespace paneo {
class CallbackWindow;
}

namespace player::gui {

// "mm:ss.t / mm:ss.t   bar:beat": the position and the length (minutes, seconds, tenths; minutes
// not wrapped), then the bar and beat of the position (from 1) in the song's tempo and time
// signature. A song without a bar length shows only the times.
tix::STRING formatSongPosition(uint32_t positionMs, uint32_t lengthMs, const midi::MidiData& meter);

// "hh:mm:ss  <barWord> n": the time since the pattern began to play and the bar of the pattern
// that plays now (from 1; the pattern repeats every patternLength ms).
tix::STRING formatPatternPosition(uint64_t elapsedMs, uint32_t barLength, uint32_t patternLength,
                                  const tix::STRING& barWord);

// The time of the song's last event in ms (0 when it has none).
uint32_t songLength(const midi::MidiData& song);

// A window that opens where another window of its kind already stands (a second recorder opened
// from the command line) moves down and right by a caption's height until it covers none of them.
// sameKind tells the windows of its kind. True when it moved.
bool placeBesideOthers(paneo::CallbackWindow& window, const std::function<bool(paneo::CallbackWindow&)>& sameKind);

}  // namespace player::gui

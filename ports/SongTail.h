// How long a port can still sound after the last event of a song, for players that end as soon as
// nothing sounds any more (the command line's --play; the player windows keep their fixed tail).
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ports {

// The longest the built-in synthesizer is waited for after the last event, as when rendering.
constexpr uint32_t maxSynthesizerTailMs = 6000;

// Whether a port may still sound elapsedMs after the last event was sent to it: the synthesizer
// while any voice sounds (activeVoices, one bit per voice), for less than maxSynthesizerTailMs; a
// MIDI port never, since its note-offs have already left and what the instrument behind it does
// with them is heard without us waiting.
bool maySoundAfterSong(bool isSynthesizer, uint32_t activeVoices, uint32_t elapsedMs);

// The same for an entry of the output table (an index out of range never sounds), asking the
// synthesizer for its voices.
bool outputDeviceMaySound(size_t index, uint32_t elapsedMs);

}  // namespace ports

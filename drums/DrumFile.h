// Pattern files without a window: what the command line and the loop player need of a .drum file.
//
// A .drum file is a Standard MIDI File whose track 0 ("VoiceChange") holds the channel set-ups and
// whose every other track is one row. The kit (drum table) decides the rows' names and whether the
// hits go out on channel 10; the default kit file is "gm_drums.csv", a General MIDI kit.
//
// Threads: any thread, on patterns it alone uses.
#pragma once

#include <cstdint>
#include <string>

#include "drums/DrumPattern.h"
#include "midi/MidiData.h"

namespace drums {

constexpr const char* defaultKitFile = "gm_drums.csv";

// Loads path into pattern with the kit of kitFile (resolved like every data file). False with a
// one-line reason in error ("FILE: reason") when it cannot be opened or read; the pattern is then
// unchanged.
bool loadDrumFile(DrumPattern& pattern, const std::string& path, std::string& error,
                  const std::string& kitFile = defaultKitFile);

// Writes the channel-10 MIDI export (format 0) of the .drum file drumPath to midPath, as the drum
// window's "save as .mid" does with that kit: with a channel-10 kit every event on channel 10 and a
// pan controller before each note-on whose row's pan differs from the last. midPath is replaced
// atomically; nothing is written when reading fails. False with a one-line reason in error.
bool exportDrumFileAsMidi(const std::string& drumPath, const std::string& midPath, std::string& error,
                          const std::string& kitFile = defaultKitFile);

// The events a drum player sends for passes passes of the pattern, as one list (for offline
// rendering): track 0's set-ups and the hits of every pass at pass * pattern length + time, each
// note-on preceded by its row's pan (controllers 10 and 8) when it differs from the last pan sent on
// that channel; with channelTen every channel event moved to channel 10 (index 9).
midi::MidiData expandPasses(const DrumPattern& pattern, uint32_t passes, bool channelTen);

}  // namespace drums

// The drum pattern side of `sonolux --play` and `sonolux --render`: the modes hand a .drum file to
// these (app/CliDrums.cpp) and keep every other file for themselves.
#pragma once

#include <cstddef>
#include <string>

namespace drums {
class DrumPattern;
}  // namespace drums
namespace midi {
class MidiData;
}  // namespace midi
namespace synth {
struct RenderSpan;
}  // namespace synth

namespace app {

// Reads a .drum file for playing to port: the kit is the port's drum table, and the port's
// channel-10 mode follows it. False with problem naming the file and the reason.
bool loadDrumPatternForPort(const std::string& path, size_t port, drums::DrumPattern& pattern, std::string& problem);

// For sonolux --render FILE.drum OUT.wav [--passes N] [--tail]: the passes of the pattern as one
// song, and a span of exactly passes x the pattern length, so that the file loops; tail adds the
// sound that rings on past the end. False with problem naming the file and the reason.
bool drumSongForRender(const std::string& in, unsigned passes, bool tail, midi::MidiData& song, synth::RenderSpan& span,
                       std::string& problem);

}  // namespace app

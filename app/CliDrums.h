// The drum pattern side of `sonolux --play` and `sonolux --render`: the modes hand a .drum file to
// these (app/CliDrums.cpp) and keep every other file for themselves.
#pragma once

#include <cstddef>
#include <string>

namespace drums {
class DrumPattern;
}  // namespace drums

namespace app {

// Reads a .drum file for playing to port: the kit is the port's drum table, and the port's
// channel-10 mode follows it. False with problem naming the file and the reason.
bool loadDrumPatternForPort(const std::string& path, size_t port, drums::DrumPattern& pattern, std::string& problem);

// sonolux --render FILE.drum OUT.wav [--passes N] [--tail] [--synth-settings FILE]: passes
// (default 4) through the built-in synthesizer, offline, into a WAV file of exactly passes x the
// pattern length, so that it loops; tail adds the sound that rings on past the end.
int renderDrumFile(const std::string& in, const std::string& out, unsigned passes, bool tail,
                   const std::string& settingsPath);

}  // namespace app

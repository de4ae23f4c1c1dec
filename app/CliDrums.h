// The drum pattern side of `sonolux --play` and `sonolux --render`: the modes hand a .drum file to
// these (app/CliDrums.cpp) and keep every other file for themselves.
#pragma once

#include <string>
#include <vector>

namespace app {

// True when the first argument that is no option (and no option's value) names a .drum file.
bool namesDrumFile(const std::vector<std::string>& args);

// sonolux --play FILE.drum [--port N|NAME] [--passes N]: passes of the pattern in real time (by
// default until Ctrl+C or SIGTERM, which stop at once with every note off).
int playDrumFile(const std::vector<std::string>& args);

// sonolux --render FILE.drum OUT.wav [--passes N] [--tail] [--synth-settings FILE]: passes
// (default 4) through the built-in synthesizer, offline, into a WAV file of exactly passes x the
// pattern length, so that it loops; --tail adds the sound that rings on past the end.
int renderDrumFile(const std::vector<std::string>& args);

}  // namespace app

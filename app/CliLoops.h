// The command-line modes for loop lists (.loop): play, render, CSV and MIDI export of the list as
// the loop editor builds it. The general modes (--play, --render, --export-csv, --export-mid) hand a
// call over to these when its input file is a loop list.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace app {

// The first argument that is neither an option nor the value of one of valueOptions ("" if none).
std::string firstFileArgument(const std::vector<std::string>& args, std::initializer_list<const char*> valueOptions);
// True when path ends with extension (".loop", ".drum", ...), compared without regard to case.
bool hasExtension(const std::string& path, const char* extension);

// sonolux --play FILE.loop [--port N|NAME] [--passes N]; args as after "--play".
int playLoopFile(const std::vector<std::string>& args);
// sonolux --render FILE.loop OUT.wav [--passes N] [--synth-settings FILE].
int renderLoopFile(const std::vector<std::string>& args);
// sonolux --export-csv FILE.loop OUT.csv.
int exportLoopCsv(const std::vector<std::string>& args);
// sonolux --export-mid FILE.loop OUT.mid: the built list as a format 0 file.
int exportLoopMid(const std::string& in, const std::string& out);

}  // namespace app

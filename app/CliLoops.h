// The command-line modes for loop lists (.loop): play, render, CSV and MIDI export of the list as
// the loop editor builds it. The general modes (--play, --render, --export-csv, --export-mid) hand a
// call over to these when its input file is a loop list.
#pragma once

#include <string>
#include <vector>

namespace loops {
struct LoopBuild;
}  // namespace loops
namespace midi {
class MidiData;
}  // namespace midi

namespace app {

// Reads and builds a loop list as the loop editor does, reporting skipped and missing entries on
// stderr; false with problem naming the file and the reason.
bool buildLoop(const std::string& path, midi::MidiData& built, loops::LoopBuild& build, std::string& problem);
// For sonolux --render FILE.loop OUT.wav [--passes N]: the list's passes (without count-in) as
// one song; false with problem naming the file and the reason.
bool loopSongForRender(const std::string& in, unsigned passes, midi::MidiData& song, std::string& problem);
// sonolux --export-csv FILE.loop OUT.csv.
int exportLoopCsv(const std::vector<std::string>& args);
// sonolux --export-mid FILE.loop OUT.mid: the built list as a format 0 file.
int exportLoopMid(const std::string& in, const std::string& out);

}  // namespace app

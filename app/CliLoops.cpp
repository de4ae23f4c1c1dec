// Loop lists on the command line: the list is read and built exactly as the loop editor builds it
// (same reader, same builder), then played (app/CliPlay.cpp), rendered offline or exported.
#include "app/CliLoops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "app/CliMode.h"
#include "foundation/Exceptions.h"
#include "foundation/Xml.h"
#include "loops/LoopBuilder.h"
#include "loops/LoopList.h"
#include "midi/CsvExport.h"
#include "midi/MidiFile.h"

namespace app {

// Loads the list, turns exceptions into problem, checks the tempo and builds the events. A build
// that hit a limit is refused. Skipped, missing and refused entries are only reported on stderr,
// and the list still counts as built.
bool buildLoop(const std::string& path, midi::MidiData& built, loops::LoopBuild& build, std::string& problem) {
    loops::LoopList list;
    try {
        list.loadLoopFile(path);
    } catch (const tix::xml::WrongDocumentError& e) {
        problem = e.what();  // names the file
        return false;
    } catch (const tix::OpenReadError& e) {
        problem = e.what();  // names the file
        return false;
    } catch (const std::exception& e) {
        problem = path + ": " + e.what();
        return false;
    }
    int32_t tempo = 0;
    // The tempo text must be a whole number from 1 to maxLoopTempo, or nothing is built.
    if (!loops::parseLoopTempo(list.tempo, tempo)) {
        problem = path + ": the tempo \"" + list.tempo.str() + "\" is not a whole number of beats per minute from 1 to " +
                  std::to_string(loops::maxLoopTempo);
        return false;
    }
    build = loops::buildLoopEvents(list, tempo, built);
    // Any limit other than none ends the build with the limit's own text after the path.
    if (build.limit != loops::LoopLimit::none) {
        problem = path + ": " + loops::loopLimitText(build);
        return false;
    }
    // As in the editor's status line: the user learns why a song is missing.
    for (const std::string& s : build.skipped)
        std::fprintf(stderr, "sonolux: %s: skipped, not a readable MIDI file\n", s.c_str());
    // These entries stay silent in the song, but the rest of the list still plays or exports.
    for (const std::string& s : build.missing) std::fprintf(stderr, "sonolux: %s: not found, plays nothing\n", s.c_str());
    for (const std::string& s : build.refusedReasons) std::fprintf(stderr, "sonolux: %s; plays nothing\n", s.c_str());
    return true;
}

// Builds the list, then unrolls passes copies starting at build.startTime into song. The limited
// flag turns an overlong result (over 24 hours or maxLoopEvents events) into a problem instead of
// a song.
bool loopSongForRender(const std::string& in, unsigned passes, midi::MidiData& song, std::string& problem) {
    midi::MidiData built;
    loops::LoopBuild build;
    if (!buildLoop(in, built, build, problem)) return false;
    bool limited = false;
    song = loops::unrollLoopPasses(built, build.startTime, passes, &limited);
    if (limited) {
        problem = in + ": " + std::to_string(passes) + " passes of the loop would last more than 24 hours or have more than " +
                  std::to_string(loops::maxLoopEvents) + " events";
        return false;
    }
    return true;
}

// args are the files left after option parsing, in the order loop list, then CSV path; errno names
// why the write failed.
int exportLoopCsv(const std::vector<std::string>& args) {
    if (args.size() != 2) return usageError("--export-csv", "--export-csv needs a loop list and a CSV file");
    midi::MidiData built;
    loops::LoopBuild build;
    std::string problem;
    if (!buildLoop(args[0], built, build, problem)) return failure(problem);
    if (!midi::exportCsv(built, args[1]))
        return failure(args[1] + ": cannot write the CSV file: " + std::strerror(errno));
    return exitOk;
}

// Writes the list as built, skipped and missing entries already left out, to a MIDI file; a failed
// write reports errno's text.
int exportLoopMid(const std::string& in, const std::string& out) {
    midi::MidiData built;
    loops::LoopBuild build;
    std::string problem;
    if (!buildLoop(in, built, build, problem)) return failure(problem);
    if (!midi::writeMidiFile(built, out, true)) return failure(out + ": cannot write the MIDI file: " + std::strerror(errno));
    return exitOk;
}

}  // namespace app

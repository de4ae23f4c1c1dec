// Drum patterns on the command line: reading a .drum file for --play and rendering it for --render,
// with the pattern model the drum window uses. The kit is the drum table of the port played to (for
// --render the synthesizer's default, gm_drums.csv): it decides the rows' voices and whether the
// hits go out on channel 10.
#include "app/CliDrums.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/CliMode.h"
#include "drums/DrumFile.h"
#include "drums/DrumPattern.h"
#include "foundation/Exceptions.h"
#include "ports/OutputDevice.h"
#include "synth/OfflineRenderer.h"

namespace app {

namespace {

std::string lengthProblem(const drums::DrumPattern& pattern) {
    return pattern.patternLength() == 0 ? "the pattern has no length (a tempo or time signature of 0)" : "";
}

}  // namespace

bool loadDrumPatternForPort(const std::string& path, size_t port, drums::DrumPattern& pattern, std::string& problem) {
    if (!drums::loadDrumFile(pattern, path, problem, ports::outputDeviceDrumsFile(port).str())) return false;
    try {
        pattern.selectPort(port);  // the port's channel-10 mode follows its kit
    } catch (const tix::LibraryException& e) {
        problem = ports::outputDeviceDrumsFile(port).str() + ": " + e.what();
        return false;
    }
    if (const std::string length = lengthProblem(pattern); !length.empty()) {
        problem = path + ": " + length;
        return false;
    }
    return true;
}

bool drumSongForRender(const std::string& in, unsigned passes, bool tail, midi::MidiData& song, synth::RenderSpan& span,
                       std::string& problem) {
    drums::DrumPattern pattern;
    if (!drums::loadDrumFile(pattern, in, problem)) return false;
    if (const std::string length = lengthProblem(pattern); !length.empty()) {
        problem = in + ": " + length;
        return false;
    }
    // What the drum player would send to the synthesizer, pass after pass, as one song.
    song = drums::expandPasses(pattern, passes, pattern.kit().channelTenMode);
    // Exactly the passes, so that the file loops seamlessly; the sound ringing past the last pass's
    // end only with --tail.
    span.lengthMs = uint32_t(std::min<uint64_t>(uint64_t(pattern.patternLength()) * passes, UINT32_MAX));
    span.ringOut = tail;
    return true;
}

}  // namespace app

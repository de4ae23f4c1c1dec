// sonolux --info IN.mid: reads a MIDI file with the same reader the windows use and prints facts
// about it, one key=value per line, including how long the reading took.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/CliArgs.h"
#include "app/CliMode.h"
#include "foundation/Clock.h"
#include "foundation/Exceptions.h"
#include "midi/MidiFile.h"

namespace {

// Takes no options and exactly one file, reads it while collecting facts, and prints key=value
// lines to stdout.
int run(const std::vector<std::string>& args) {
    app::CliArgs parsed;
    std::string problem;
    if (!app::parseCliArgs(args, {}, parsed, problem)) return app::usageError("--info", problem);
    if (parsed.files.size() != 1) return app::usageError("--info", "--info needs exactly one MIDI file");
    const std::string& path = parsed.files[0];
    midi::MidiData data;
    midi::MidiFileFacts facts;
    // The clock spans only readMidiFile; load_ms divides the microseconds by 1000, so 1234 µs
    // prints as 1.23.
    uint64_t start = tix::processMicroseconds();
    int result = 0;
    try {
        result = midi::readMidiFile(data, path, &facts);
    } catch (const tix::OpenReadError& e) {
        return app::failure(e.what());
    }
    uint64_t elapsed = tix::processMicroseconds() - start;

    std::printf("result=%d\n", result);
    // Every result but a bad header still prints the facts, so a partly read file reports what was
    // read. length_ms is the last event's time, or 0 with no events, which also keeps eventAt from
    // being called on an empty song.
    if (result != midi::midiFileBadHeader) {
        uint32_t length = data.eventCount() ? data.eventAt(data.eventCount() - 1).time : 0;
        std::printf("format=%d\n", facts.format);
        std::printf("tracks=%d\n", facts.trackChunks);
        std::printf("events=%zu\n", data.eventCount());
        std::printf("tempo=%d\n", int(data.tempo));
        std::printf("signature=%u/%u\n", data.numerator, data.denominator);
        std::printf("length_ms=%u\n", length);
        std::printf("load_ms=%.2f\n", double(elapsed) / 1000.0);
    }
    // result= is printed even for a damaged file; the exit code then is exitFailure, with the
    // reason on stderr.
    std::fflush(stdout);
    if (result != midi::midiFileOk) return app::failure(path + ": " + midi::midiFileResultText(result));
    return app::exitOk;
}

const app::CliRegistrar registrar("--info", "--info IN.mid", "print facts about a MIDI file", &run);

}  // namespace

// sonolux --measure-speed: the synthesizer's speed measurement (one second of the test chord).
#include <cstdio>
#include <string>
#include <vector>

#include "app/CliMode.h"
#include "synth/MidiSynthesizer.h"

namespace {

// Any argument is a usage error. The synthesizer is initialized before measuring, then the
// measured milliseconds (two decimals) and the voice count go to stdout, with exit code 0.
int run(const std::vector<std::string>& args) {
    if (!args.empty()) return app::usageError("--measure-speed", "unexpected argument " + args.front());
    synth::MidiSynth& synthesizer = synth::midiSynthesizer();
    synthesizer.initializeSynthesizer();
    const double ms = synthesizer.measureSpeed();
    std::printf("measure_ms=%.2f\nvoices=%u\n", ms, synthesizer.voiceCount());
    return app::exitOk;
}

app::CliRegistrar reg("--measure-speed", "--measure-speed",
                      "time one second of the synthesizer's test chord and print the voices it allows", &run);

}  // namespace

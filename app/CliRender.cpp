// sonolux --render IN.mid OUT.wav [--synth-settings FILE]: the song through the built-in synthesizer,
// offline, into a 16-bit stereo WAV file.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/CliLoops.h"
#include "app/CliDrums.h"
#include "app/CliMode.h"
#include "midi/MidiFile.h"
#include "synth/MidiSynthesizer.h"
#include "synth/OfflineRenderer.h"
#include "synth/SynthSettingsFile.h"

namespace {

constexpr const char* flag = "--render";

void drawProgress(double fraction) {
    const int width = 40;
    const int filled = int(fraction * width + 0.5);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
                 int(fraction * 100 + 0.5));
    if (fraction >= 1.0) std::fputc('\n', stderr);
    std::fflush(stderr);
}

int run(const std::vector<std::string>& args) {
    // Other kinds of file are rendered by their own modes, chosen by extension.
    if (app::hasExtension(app::firstFileArgument(args, {"--synth-settings", "--passes"}), ".loop"))
        return app::renderLoopFile(args);
    if (app::namesDrumFile(args)) return app::renderDrumFile(args);
    std::vector<std::string> files;
    std::string settingsPath;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--synth-settings") {
            if (i + 1 >= args.size()) return app::usageError(flag, "--synth-settings needs a file");
            settingsPath = args[++i];
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return app::usageError(flag, "unknown option " + args[i]);
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) return app::usageError(flag);
    const std::string& in = files[0];
    const std::string& out = files[1];

    midi::MidiData song;
    try {
        const int result = midi::readMidiFile(song, in);
        if (result != midi::midiFileOk) return app::failure(in + ": " + midi::midiFileResultText(result));
    } catch (const std::exception& e) {
        return app::failure(e.what());
    }

    synth::MidiSynth& synthesizer = synth::midiSynthesizer();
    synthesizer.initializeSynthesizer();
    if (!settingsPath.empty()) {
        synth::SynthPatch patch;
        std::string error;
        if (!synth::loadSynthSettings(settingsPath, patch, error)) return app::failure(error);
        synthesizer.applyPatch(patch);
    }

    std::string error;
    synth::RenderProgress progress;
    if (::isatty(STDERR_FILENO)) progress = drawProgress;
    if (!synth::renderSongToWav(song, synthesizer, out, error, progress)) return app::failure(error);
    return app::exitOk;
}

app::CliRegistrar reg(flag,
                      "--render IN.mid OUT.wav [--synth-settings FILE]\n"
                      "--render IN.drum OUT.wav [--passes N] [--tail] [--synth-settings FILE]\n"
                      "--render IN.loop OUT.wav [--passes N] [--synth-settings FILE]",
                      "play IN through the built-in synthesizer offline into a 16-bit stereo WAV file", &run);

}  // namespace

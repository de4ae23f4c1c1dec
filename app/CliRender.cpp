// sonolux --render IN.mid|IN.drum|IN.loop OUT.wav [--synth-settings FILE] [--passes N] [--tail]: the
// input as one song (a pattern's or loop list's passes) through the built-in synthesizer, offline,
// into a 16-bit stereo WAV file.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/CliArgs.h"
#include "app/CliDrums.h"
#include "app/CliLoops.h"
#include "app/CliMode.h"
#include "midi/MidiFile.h"
#include "synth/MidiSynthesizer.h"
#include "synth/OfflineRenderer.h"
#include "synth/SynthSettingsFile.h"

namespace {

constexpr const char* flag = "--render";

// Redraws one 40-cell bar in place by starting with a carriage return; for a fraction of 0.5 the
// bar gets int(20.5) = 20 '#' and 20 '.', labelled 50%. The newline comes only at 1.0, so whatever
// is printed next starts on its own line.
void drawProgress(double fraction) {
    const int width = 40;
    const int filled = int(fraction * width + 0.5);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
                 int(fraction * 100 + 0.5));
    if (fraction >= 1.0) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Checks the arguments in order before reading anything: the known options, exactly two files, the
// options allowed for the input's kind, then the pass count. After that it builds the song, sets
// up the synthesizer and renders.
int run(const std::vector<std::string>& args) {
    app::CliArgs parsed;
    std::string problem;
    if (!app::parseCliArgs(args, {{"synth-settings", "--synth-settings needs a file"}, {"passes", app::passesProblem}, {"tail"}},
                           parsed, problem))
        return app::usageError(flag, problem);
    if (parsed.files.size() < 2) return app::usageError(flag, "--render needs an input file and a WAV file");
    if (parsed.files.size() > 2) return app::usageError(flag, "unexpected argument " + parsed.files[2]);
    const std::string& in = parsed.files[0];
    const std::string& out = parsed.files[1];
    const std::string settingsPath = parsed.value("--synth-settings");
    // Each kind of input takes the options of its usage form.
    const app::InputKind kind = app::inputKind(in);
    // A drum pattern accepts all three options, a loop list everything but --tail, and any other
    // input only --synth-settings; the first option outside that set is the one reported.
    const std::string refused = kind == app::InputKind::drum   ? parsed.firstOptionBut({"--synth-settings", "--passes", "--tail"})
                                : kind == app::InputKind::loop ? parsed.firstOptionBut({"--synth-settings", "--passes"})
                                                               : parsed.firstOptionBut({"--synth-settings"});
    if (!refused.empty()) return app::usageError(flag, "unexpected argument " + refused);
    // Patterns loop four times by default, loop lists play once.
    unsigned passes = kind == app::InputKind::drum ? 4 : 1;
    // An explicit --passes replaces the default only when parsePasses accepts it; anything else is
    // a usage error.
    if (parsed.has("--passes") && !app::parsePasses(parsed.value("--passes"), passes))
        return app::usageError(flag, app::passesProblem);

    midi::MidiData song;
    // Only the drum branch fills the span; loop lists and MIDI files are rendered with it as
    // constructed.
    synth::RenderSpan span;
    if (kind == app::InputKind::drum) {
        if (!app::drumSongForRender(in, passes, parsed.has("--tail"), song, span, problem)) return app::failure(problem);
    } else if (kind == app::InputKind::loop) {
        if (!app::loopSongForRender(in, passes, song, problem)) return app::failure(problem);
    } else {
        // A failed read can come back either as a result code or as an exception; both end as a
        // failure with a message.
        try {
            const int result = midi::readMidiFile(song, in);
            if (result != midi::midiFileOk) return app::failure(in + ": " + midi::midiFileResultText(result));
        } catch (const std::exception& e) {
            return app::failure(e.what());
        }
    }

    synth::MidiSynth& synthesizer = synth::midiSynthesizer();
    synthesizer.initializeSynthesizer();
    // Without --synth-settings the synthesizer keeps the state that initializeSynthesizer gave it.
    if (!settingsPath.empty()) {
        synth::SynthPatch patch;
        std::string error;
        if (!synth::loadSynthSettings(settingsPath, patch, error)) return app::failure(error);
        synthesizer.applyPatch(patch);
    }

    std::string error;
    synth::RenderProgress progress;
    // The bar is drawn only when standard error is a terminal; otherwise progress stays empty, and
    // redirected output gets no carriage-return lines.
    if (::isatty(STDERR_FILENO)) progress = drawProgress;
    if (!synth::renderSongToWav(song, synthesizer, out, error, progress, nullptr, span)) return app::failure(error);
    return app::exitOk;
}

app::CliRegistrar reg(flag,
                      "--render IN.mid OUT.wav [--synth-settings FILE]\n"
                      "--render IN.drum OUT.wav [--passes N] [--tail] [--synth-settings FILE]\n"
                      "--render IN.loop OUT.wav [--passes N] [--synth-settings FILE]",
                      "play IN through the built-in synthesizer offline into a 16-bit stereo WAV file", &run);

}  // namespace

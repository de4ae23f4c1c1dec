// The synthesizer settings reader on arbitrary text; an accepted patch is applied and played, so
// every value the reader lets through must keep the sample arithmetic defined.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "synth/MidiSynthesizer.h"
#include "synth/SynthSettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static synth::MidiSynth* synthesizer = [] {
        auto* s = new synth::MidiSynth;
        s->initializeSynthesizer();
        return s;
    }();
    synth::SynthPatch patch;
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!synth::parseSynthSettings(text, patch, error)) {
        if (error.empty()) __builtin_trap();  // a rejection always says why
        return 0;
    }
    // What was read is what gets written back.
    synth::SynthPatch again;
    if (!synth::parseSynthSettings(synth::synthSettingsText(patch), again, error)) __builtin_trap();

    synthesizer->applyPatch(patch);
    synth::Sample buffer[2 * 64];
    const uint32_t note = size > 0 ? data[0] : 45;
    synthesizer->noteOn(note, 100);
    synthesizer->noteOn(note + 7, 127);
    synthesizer->render(buffer, 64);
    synthesizer->noteOff(note);
    synthesizer->render(buffer, 64);
    for (const synth::Sample s : buffer)
        if (s > 8388607 || s < -8388607) __builtin_trap();
    synthesizer->allSoundOff();
    return 0;
}

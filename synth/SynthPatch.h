// The whole sound of the MIDI synthesizer as plain values: what the synthesizer window shows and the
// settings file stores. Every voice holds the same patch; it is read from voice 0.
#pragma once

#include <cmath>
#include <cstdint>

#include "synth/Synthesizer.h"

namespace synth {

template <unsigned SubCount>
struct BasicModulePatch {
    bool off = false;
    double volume = 1.0;   // 0..1
    double pan = 0;        // -1 left .. 1 right
    int16_t tuning = 0;    // semitones, -36..36
    double mainPhase = 0;  // radians, 0..2 pi
    SubOscillatorSettings sub[SubCount];
    AmSettings am;
    FmSettings fm;
    EnvelopeSettings envelope;

    bool operator==(const BasicModulePatch&) const = default;
};

template <unsigned ModuleCount, unsigned SubCount>
struct BasicSynthPatch {
    double masterVolume = 1.0;  // 0..1
    double keyExponent = 0;     // c of the key factor (440 / f)^c of the heard oscillators
    BasicModulePatch<SubCount> modules[ModuleCount];

    bool operator==(const BasicSynthPatch&) const = default;
};

using ModulePatch = BasicModulePatch<2>;
using SynthPatch = BasicSynthPatch<4, 2>;

// The ranges the patch operations hold their values in. Together they keep every oscillator's peak
// (three oscillators, key factor below 64) inside the 32-bit sample arithmetic.
namespace patchLimits {
constexpr double maxKeyExponent = 10;  // -10..10
constexpr int16_t maxTuning = 36;      // -36..36 semitones
constexpr double maxPhase = 2 * M_PI + 1e-5;  // 0..2 pi, with room for 6-digit rounding
constexpr double maxSemitones = 48;    // sub-oscillator interval, -48..48
// Modulator Hz (or ratio), 0..1,000,000. A modulator above half the sample rate switches itself
// off, so values up there must stay as given (holding them at 22,050 Hz would make the modulator run
// at the highest rate instead); the bound only keeps the value finite for the settings file.
constexpr double maxFrequency = 1e6;
constexpr double maxFmDepth = 48;      // semitones, 0..48
constexpr double maxAmLevel = 1;       // AM minimum and maximum, -1..1
}  // namespace patchLimits

// v inside lo..hi; NaN becomes fallback.
inline double bounded(double v, double lo, double hi, double fallback = 0) {
    if (std::isnan(v)) return fallback;
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace synth

// The synthesizer's sample path against its floor: the test chord of the speed measurement (four
// notes, module 0 with both sub-oscillators, AM, FM and the envelope) costs 882,000 sine evaluations
// per second of sound (4 voices x 5 waves x 44,100). BM_SineFloor times exactly those calls with
// the C library's sin and arguments spread over 0..2 pi as the oscillators produce them;
// BM_TestChordSecond renders the second itself.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "synth/MidiSynthesizer.h"

namespace {

using synth::MidiSynth;

void installTestSound(MidiSynth& s) {
    for (unsigned k = 0; k < 2; ++k) s.setSubOscillator(0, k, synth::SubOscillatorSettings{0, 0.5, 1});
    s.setAm(0, synth::AmSettings{synth::sine, 1, 0, 1});
    s.setFm(0, synth::FmSettings{synth::sine, 1, false, 1});
    s.setEnvelope(0, synth::EnvelopeSettings{true, 0, 0, 100, 100, 0.5, 300, 500});
}

void BM_SineFloor(benchmark::State& state) {
    // The arguments of one second of the chord's five waves per voice (their exact periods), made
    // beforehand so that only the sin() calls are timed.
    std::vector<double> arguments;
    arguments.reserve(882000);
    for (double note : {36.0, 48.0, 52.0, 55.0}) {
        const double hz = 440 * std::pow(2.0, (note - 45) / 12);
        const double periods[5] = {44100.0, 44100.0, 44100.0 / hz, 44100.0 / (hz * 1.0595), 44100.0 / (hz * 1.0595)};
        for (uint32_t p = 0; p < 44100; ++p)
            for (double period : periods) arguments.push_back(2.0 * M_PI * std::fmod(double(p), std::floor(period)) / period);
    }
    for (auto _ : state) {
        double sum = 0;
        for (double x : arguments) sum += std::sin(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(std::to_string(arguments.size()) + " sin() calls");
}
BENCHMARK(BM_SineFloor)->Unit(benchmark::kMillisecond);

void BM_TestChordSecond(benchmark::State& state) {
    MidiSynth s;
    s.initializeSynthesizer();
    installTestSound(s);
    std::vector<synth::Sample> buffer(2 * MidiSynth::maxBlockFrames);
    for (auto _ : state) {
        state.PauseTiming();
        s.allSoundOff();
        for (uint32_t note : {36u, 48u, 52u, 55u}) s.noteOn(note, 127);
        state.ResumeTiming();
        for (uint32_t done = 0; done < 44100; done += MidiSynth::maxBlockFrames) {
            const uint32_t n = std::min<uint32_t>(MidiSynth::maxBlockFrames, 44100 - done);
            s.render(buffer.data(), n);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetLabel("one second, 4 voices");
}
BENCHMARK(BM_TestChordSecond)->Unit(benchmark::kMillisecond);

// The plain default sound (one sine per note) at full polyphony: the common case of playback.
void BM_SixteenPlainVoicesSecond(benchmark::State& state) {
    MidiSynth s;
    s.initializeSynthesizer();
    std::vector<synth::Sample> buffer(2 * MidiSynth::maxBlockFrames);
    for (auto _ : state) {
        state.PauseTiming();
        s.allSoundOff();
        for (uint32_t note = 30; note < 46; ++note) s.noteOn(note, 100);
        state.ResumeTiming();
        for (uint32_t done = 0; done < 44100; done += MidiSynth::maxBlockFrames) {
            const uint32_t n = std::min<uint32_t>(MidiSynth::maxBlockFrames, 44100 - done);
            s.render(buffer.data(), n);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetLabel("one second, 16 voices");
}
BENCHMARK(BM_SixteenPlainVoicesSecond)->Unit(benchmark::kMillisecond);

// One nextSample() call (taking the lock) with the test chord sounding.
void BM_NextSample(benchmark::State& state) {
    MidiSynth s;
    s.initializeSynthesizer();
    installTestSound(s);
    for (uint32_t note : {36u, 48u, 52u, 55u}) s.noteOn(note, 127);
    synth::Sample l, r;
    uint32_t n = 0;
    for (auto _ : state) {
        s.nextSample(l, r);
        benchmark::DoNotOptimize(l);
        if (++n == 30000) {  // stay within the envelope's sustain
            state.PauseTiming();
            s.allSoundOff();
            for (uint32_t note : {36u, 48u, 52u, 55u}) s.noteOn(note, 127);
            n = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_NextSample);

}  // namespace

BENCHMARK_MAIN();

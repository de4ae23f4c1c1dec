// Notes, patch changes and status reads from several threads while a render thread pulls blocks, as
// the synthesizer port, the synthesizer window and the audio thread do. Run under ThreadSanitizer
// (-DSONOLUX_SANITIZE=thread) this proves the locking; in every build it checks that no rendered
// sample leaves the scale and that every patch operation reached all voices.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "synth/MidiSynthesizer.h"

namespace synth {
namespace {

void expectVoicesShareThePatch(const MidiSynth& synth) {
    const auto& first = synth.voice(0);
    for (unsigned i = 1; i < MidiSynth::voices; ++i) {
        const auto& voice = synth.voice(i);
        for (unsigned m = 0; m < MidiSynth::modules; ++m) {
            const auto& a = first.module(m);
            const auto& b = voice.module(m);
            EXPECT_EQ(a.moduleOff(), b.moduleOff()) << i << "/" << m;
            EXPECT_EQ(a.volume(), b.volume()) << i << "/" << m;
            EXPECT_EQ(first.pan(m), voice.pan(m)) << i << "/" << m;
            EXPECT_EQ(first.frequencyFactor(m), voice.frequencyFactor(m)) << i << "/" << m;
            EXPECT_EQ(a.mainOscillator().phaseAngle(), b.mainOscillator().phaseAngle()) << i << "/" << m;
            EXPECT_EQ(a.mainOscillator().keyExponent(), b.mainOscillator().keyExponent()) << i << "/" << m;
            for (unsigned k = 0; k < MidiSynth::subOscillators; ++k)
                EXPECT_EQ(a.subOscillatorSettings(k), b.subOscillatorSettings(k)) << i << "/" << m;
            EXPECT_EQ(a.amSettings(), b.amSettings()) << i << "/" << m;
            EXPECT_EQ(a.fmSettings(), b.fmSettings()) << i << "/" << m;
            EXPECT_EQ(a.envelopeSettings(), b.envelopeSettings()) << i << "/" << m;
        }
    }
}

TEST(SynthConcurrency, NotesAndPatchChangesWhileRendering) {
    MidiSynth synth;
    synth.initializeSynthesizer();
    std::atomic<bool> done{false}, playersDone{false};
    std::atomic<int> notesTaken{0};
    std::atomic<Sample> peak{0};
    std::atomic<int> patchRounds{0};

    // The renderer runs until every other thread has done its fixed share of work, so the amount of
    // work does not depend on how the scheduler shares the cores.
    std::thread render([&] {
        std::vector<Sample> block(2 * MidiSynth::maxBlockFrames);
        for (int b = 0; b < 300 || !done; ++b) {
            synth.render(block.data(), MidiSynth::maxBlockFrames);
            for (Sample s : block) {
                const Sample a = s < 0 ? -s : s;
                if (a > peak.load()) peak.store(a);
            }
            std::this_thread::yield();  // the audio thread waits for the device between blocks
        }
    });
    auto player = [&](unsigned seed, uint32_t channel) {
        std::mt19937 random(seed);
        for (int i = 0; i < 2000; ++i) {
            const uint32_t note = 30 + random() % 40;
            const uint32_t velocity = 1 + random() % 127;
            if (synth.noteOn(note, velocity)) ++notesTaken;
            synth.sendToSynthesizer(0x90 | channel | (note + 2) << 8 | velocity << 16);
            std::this_thread::yield();
            synth.sendToSynthesizer(0x80 | channel | note << 8);
            synth.noteOff(note + 2);
            if (random() % 50 == 0) synth.sendToSynthesizer(0xB0 | channel | 123 << 8);
        }
    };
    std::thread playerA(player, 1, 0), playerB(player, 2, 9);
    std::thread window([&] {
        std::mt19937 random(3);
        SynthPatch patch = synth.patch();
        for (int i = 0; i < 200; ++i) {
            const unsigned m = random() % 4;
            synth.setModuleOff(m, random() % 3 == 0);
            synth.setModuleVolume(m, (random() % 100) / 100.0);
            synth.setModulePan(m, (int(random() % 200) - 100) / 100.0);
            synth.setModuleTuning(m, int16_t(int(random() % 25) - 12));
            synth.setMainPhase(m, (random() % 628) / 100.0);
            synth.setSubOscillator(m, random() % 2, SubOscillatorSettings{0, (random() % 10) / 10.0, 7});
            synth.setAm(m, AmSettings{int32_t(random() % 5), (random() % 80) / 10.0, 0.2, 1});
            synth.setFm(m, FmSettings{int32_t(random() % 5), (random() % 30) / 10.0, random() % 2 == 0, 1});
            synth.setEnvelope(m, EnvelopeSettings{random() % 2 == 0, 0, 0.2, 10, 50, 0.5, 400, uint16_t(random() % 300)});
            synth.setKeyExponent((random() % 10) / 10.0);
            synth.setMasterVolume((50 + random() % 51) / 100.0);
            patch = synth.patch();
            synth.applyPatch(patch);
            ++patchRounds;
        }
    });
    std::thread status([&] {
        uint32_t seen = 0;
        for (int i = 0; i < 1000 || !playersDone; ++i) {
            seen |= synth.activeVoiceMask();
            if (synth.limiterGain() > 1 || synth.voiceCount() != 16) ADD_FAILURE();
        }
        EXPECT_NE(seen, 0u);
    });
    for (std::thread* t : {&playerA, &playerB, &window}) t->join();
    playersDone = true;
    status.join();
    done = true;
    render.join();

    EXPECT_GT(notesTaken.load(), 0);
    EXPECT_EQ(patchRounds.load(), 200);
    EXPECT_LE(peak.load(), 8388607);
    expectVoicesShareThePatch(synth);
}

}  // namespace
}  // namespace synth

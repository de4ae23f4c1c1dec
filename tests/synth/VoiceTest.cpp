/*
 * Tests one voice of type StereoSynthesizer<Sample, 4, 2>: four modules, each with a main
 * oscillator, two sub-oscillators, AM, FM and an envelope, mixed to left and right through the pan
 * and normalised by the summed volumes of the modules that are on. Most checks build a second
 * voice with the same settings and derive the expected stereo sample from that voice's module
 * samples. Other checks use closed forms at full scale 8388607. Comparisons are exact, so any
 * change in rounding order fails them. The last test drives renderBlock and nextSample with the
 * same random patches and requires identical output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "synth/StereoSynthesizer.h"

namespace synth {
namespace {

using Voice = StereoSynthesizer<Sample, 4, 2>;
using Module = Voice::Module;

// The envelope is disabled with sustain level 1 and sustain time 65535, so a module's level is its
// volume alone.
const EnvelopeSettings noEnvelope{false, 0, 0, 0, 0, 1.0, 65535, 0};

// The state the MIDI synthesizer's initialisation gives every voice: one plain sine on module 0.
void initialise(Voice& voice) {
    // reset comes first, then module 0 is left on and modules 1 to 3 off. The sub-oscillators get
    // default settings, AM a minimum and maximum of 1 at frequency 0 so the level never moves, and
    // FM zero frequency and depth.
    voice.reset();
    for (unsigned m = 0; m < 4; ++m) {
        Module& module = voice.module(m);
        module.setVolume(1.0);
        voice.setModuleOff(m, m != 0);
        module.setSubOscillator(0, {});
        module.setSubOscillator(1, {});
        module.setAm(AmSettings{sine, 0, 1, 1});
        module.setFm(FmSettings{sine, 0, false, 0});
        module.setEnvelope(noEnvelope);
    }
}

// Each voice is checked at full velocity and at velocity 64/127. The expected sample is the sine
// at phase (p mod 100) over 44100/440 ≈ 100.23 samples per period, scaled by 8388607 and
// truncated, then scaled by the velocity and truncated again. Left must equal right because the
// pan is 0.
TEST(Voice, DefaultVoicePlaysOneSineAtTheVelocityLevel) {
    for (double velocity : {1.0, 64 / 127.0}) {
        Voice voice;
        initialise(voice);
        voice.setFrequency(440);
        voice.setVolume(velocity);
        voice.startVoice();
        const double exact = 44100.0 / 440;
        for (uint32_t p = 0; p < 250; ++p) {
            Sample l, r;
            voice.nextSample(l, r);
            const Sample s = Sample(std::sin(2.0 * M_PI * double(p % 100) / exact) * 8388607.0);
            EXPECT_EQ(l, Sample(s * velocity)) << p;
            EXPECT_EQ(r, l) << p;
        }
    }
}

// The reference voice's module 0 gives the raw sample s. The side away from the pan is scaled by 1
// − |pan| and truncated, the near side keeps s, and both are multiplied by velocity ÷ module
// volume. Example: volume 0.5, pan 0.5, velocity 1 gives left = Sample(Sample(0.5·s)·2) and right
// = Sample(s·2).
TEST(Voice, PanAttenuatesTheFarSideAndVolumesNormalise) {
    struct Case {
        double moduleVolume, pan, velocity;
    };
    for (const Case& c : {Case{0.5, 0.5, 1}, Case{1, 0, 1}, Case{1, -0.25, 0.5}, Case{0.25, 1, 1}, Case{0.8, -1, 0.7}}) {
        Voice voice, reference;
        for (Voice* v : {&voice, &reference}) {
            initialise(*v);
            v->module(0).setVolume(c.moduleVolume);
            v->setPan(0, c.pan);
            v->setFrequency(300);
            v->setVolume(c.velocity);
            v->startVoice();
        }
        for (int i = 0; i < 120; ++i) {
            const Sample s = reference.module(0).nextSample();
            Sample l, r;
            voice.nextSample(l, r);
            const double g = c.velocity / c.moduleVolume;
            const Sample rawL = c.pan > 0 ? Sample((1 - c.pan) * s) : s;
            const Sample rawR = c.pan < 0 ? Sample((c.pan + 1) * s) : s;
            EXPECT_EQ(l, Sample(rawL * g)) << c.pan << " " << i;
            EXPECT_EQ(r, Sample(rawR * g)) << c.pan << " " << i;
        }
    }
}

// Module volumes 1 and 0.5 sum to 1.5. The output is the summed raw module samples divided by 1.5,
// computed in 64-bit to avoid overflow before the division.
TEST(Voice, SeveralModulesAreNormalisedByTheirSummedVolumes) {
    Voice voice, reference;
    for (Voice* v : {&voice, &reference}) {
        initialise(*v);
        v->setModuleOff(1, false);
        v->module(1).setVolume(0.5);
        v->setTuning(1, 2.0);
        v->setFrequency(220);
        v->setVolume(1);
        v->startVoice();
    }
    for (int i = 0; i < 200; ++i) {
        const int64_t sum = int64_t(reference.module(0).nextSample()) + reference.module(1).nextSample();
        Sample l, r;
        voice.nextSample(l, r);
        EXPECT_EQ(l, Sample(double(sum) * (1.0 / 1.5))) << i;
    }
    // setTuning takes a frequency factor, not semitones: 220 × 2.0 = 440.
    EXPECT_EQ(voice.module(1).frequency(), 440);
}

// Without an envelope, releaseVoice ends the sound at once. With the envelope on, the voice keeps
// sounding after the release until the envelope runs out, which the test expects between 14 and 16
// × 441 samples later.
TEST(Voice, SoundingFollowsTriggerEnvelopeAndModuleOff) {
    Voice voice;
    initialise(voice);
    voice.setFrequency(440);
    EXPECT_FALSE(voice.isSounding());
    voice.startVoice();
    EXPECT_TRUE(voice.isSounding());
    voice.releaseVoice();
    EXPECT_FALSE(voice.isSounding()) << "without an envelope a module stops at the release";

    voice.module(0).setEnvelope(EnvelopeSettings{true, 0, 0, 0, 0, 1.0, 65535, 10});
    voice.startVoice();
    Sample l, r;
    for (int i = 0; i < 100; ++i) voice.nextSample(l, r);
    voice.releaseVoice();
    EXPECT_TRUE(voice.isSounding()) << "the release sounds on";
    int samples = 0;
    while (voice.isSounding() && samples < 100000) {
        voice.nextSample(l, r);
        ++samples;
    }
    EXPECT_GT(samples, 441 * 14);  // 15 half-lives of 441 samples
    EXPECT_LT(samples, 441 * 16);

    // A voice whose only module is switched off never counts as sounding and renders zero on both
    // sides.
    Voice off;
    initialise(off);
    off.setModuleOff(0, true);
    off.setFrequency(440);
    off.startVoice();
    EXPECT_FALSE(off.isSounding());
    off.nextSample(l, r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
}

// A sub-oscillator runs at the module frequency × 2^(semitones/12): 12 gives 440 from 220, and 7
// gives about 329.6. Its amplitude is its own volume × the module volume × 8388607, and it follows
// a later module volume change: 0.5 × 0.5 gives a quarter of full scale.
TEST(Voice, SubOscillatorsFollowTheModuleAtTheirInterval) {
    Voice voice;
    initialise(voice);
    voice.module(0).setSubOscillator(0, SubOscillatorSettings{0, 0.5, 12});
    voice.module(0).setSubOscillator(1, SubOscillatorSettings{0, 0, 7});
    voice.setFrequency(220);
    const Module& module = voice.module(0);
    EXPECT_DOUBLE_EQ(module.subOscillator(0).frequency(), 440);
    EXPECT_DOUBLE_EQ(module.subOscillator(0).amplitude(), 0.5 * 8388607.0);
    EXPECT_DOUBLE_EQ(module.subOscillator(1).frequency(), 220 * std::pow(2.0, 7 / 12.0));
    voice.module(0).setVolume(0.5);
    EXPECT_DOUBLE_EQ(module.subOscillator(0).amplitude(), 0.25 * 8388607.0);
    // A silent sub-oscillator is not evaluated: its phase stands still.
    voice.startVoice();
    Sample l, r;
    for (int i = 0; i < 30; ++i) voice.nextSample(l, r);
    EXPECT_EQ(module.subOscillator(1).phase(), 0u);
    // The audible sub-oscillator's phase counts one per sample, so 30 samples leave it at 30.
    EXPECT_EQ(module.subOscillator(0).phase(), 30u);
}

// A depth of 12 semitones swings 440 Hz by a factor of 2^±1, so between 220 and 880. At 10 Hz one
// FM period is 4410 samples, so the loop passes both extremes once.
TEST(Voice, FmOfTwelveSemitonesSwingsBetweenHalfAndDoubleFrequency) {
    Voice voice;
    initialise(voice);
    voice.module(0).setFm(FmSettings{sine, 10, false, 12});
    voice.setFrequency(440);
    voice.startVoice();
    double lowest = 1e9, highest = 0;
    Sample l, r;
    for (int i = 0; i < 4410; ++i) {
        voice.nextSample(l, r);
        const double f = voice.module(0).mainOscillator().frequency();
        lowest = std::min(lowest, f);
        highest = std::max(highest, f);
    }
    EXPECT_NEAR(lowest, 220, 0.01);
    EXPECT_NEAR(highest, 880, 0.01);
    EXPECT_GE(lowest, 220 - 1e-9);
    EXPECT_LE(highest, 880 + 1e-9);
}

// The main oscillator's amplitude must range from minimum × full scale (0.25 × 8388607) to maximum
// × full scale within one AM period.
TEST(Voice, AmMovesTheLevelBetweenItsMinimumAndMaximum) {
    Voice voice;
    initialise(voice);
    voice.module(0).setAm(AmSettings{square, 100, 0.25, 1});  // 441-sample period, edged square
    voice.setFrequency(440);
    voice.startVoice();
    double lowest = 1e18, highest = 0;
    Sample l, r;
    for (int i = 0; i < 441; ++i) {
        voice.nextSample(l, r);
        const double a = voice.module(0).mainOscillator().amplitude();
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
    }
    EXPECT_DOUBLE_EQ(lowest, 0.25 * 8388607.0);
    EXPECT_DOUBLE_EQ(highest, 8388607.0);
}

}  // namespace
}  // namespace synth

namespace synth {
namespace {

// The block path must give exactly the samples of the sample-by-sample path, for any patch,
// including modules whose envelope dies away inside a block.
TEST(Voice, BlockRenderingEqualsSampleBySample) {
    // A fixed seed makes every trial, with its block lengths and release times, the same on each
    // run.
    std::mt19937 random(7);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    for (int trial = 0; trial < 60; ++trial) {
        Voice block, reference;
        // Every third trial uses a random key exponent; the others use 0.
        const double keyExponent = trial % 3 == 0 ? uniform(-1, 1) : 0;
        const double note = uniform(30, 2000);
        const double velocity = uniform(0.05, 1);
        std::vector<std::function<void(Voice&)>> steps;
        for (unsigned m = 0; m < 4; ++m) {
            const bool off = random() % 3 == 0;
            const double volume = uniform(0.1, 1), pan = uniform(-1, 1), tuning = std::pow(2.0, int(random() % 25 - 12) / 12.0);
            const SubOscillatorSettings s0{uniform(0, 6), random() % 2 ? uniform(0, 1) : 0, uniform(-24, 24)};
            const SubOscillatorSettings s1{uniform(0, 6), random() % 2 ? uniform(0, 1) : 0, uniform(-24, 24)};
            const AmSettings am{int32_t(random() % 5), random() % 2 ? uniform(0.5, 30) : 0, uniform(-1, 1), uniform(-1, 1)};
            const FmSettings fm{int32_t(random() % 5), random() % 2 ? uniform(0.5, 20) : 0, random() % 2 == 0, uniform(0, 12)};
            const EnvelopeSettings env{random() % 3 != 0, uint16_t(random() % 5), uniform(0, 1), uint16_t(random() % 8),
                                       uint16_t(random() % 8), uniform(0, 1), uint16_t(random() % 40), uint16_t(random() % 20)};
            const double phase = uniform(0, 6);
            // The settings are captured by value and applied in the same order to both voices, so
            // the voices start identical.
            steps.push_back([=](Voice& v) {
                Module& module = v.module(m);
                module.setVolume(volume);
                v.setModuleOff(m, off);
                v.setPan(m, pan);
                v.setTuning(m, tuning);
                module.setMainPhase(phase);
                module.setSubOscillator(0, s0);
                module.setSubOscillator(1, s1);
                module.setAm(am);
                module.setFm(fm);
                module.setEnvelope(env);
                module.setKeyExponent(keyExponent);
            });
        }
        for (Voice* v : {&block, &reference}) {
            v->reset();
            for (auto& step : steps) step(*v);
            v->setFrequency(note);
            v->setVolume(velocity);
            v->startVoice();
        }
        // The release falls within the first 600 samples, and the retune within the first 400.
        const unsigned releaseAt = random() % 600;
        const unsigned retuneAt = random() % 400;
        const double retuned = uniform(30, 2000);
        bool retunedYet = false;
        unsigned done = 0;
        bool sounding = reference.isSounding();
        while (sounding && done < 4000) {
            // Block lengths from 1 to maxBlock put block boundaries at every point of the
            // envelopes and modulators.
            const unsigned n = 1 + random() % Module::maxBlock;
            Sample bl[Module::maxBlock], br[Module::maxBlock];
            // renderBlock returns how many samples it produced, which may be fewer than n once the
            // voice stops sounding. The inner loop steps the reference one sample at a time and
            // stops after the sample at which nextSample reports silence, so count must equal the
            // samples compared.
            const unsigned count = block.renderBlock(bl, br, n);
            unsigned expected = 0;
            for (; expected < n && sounding; ++expected) {
                Sample l, r;
                sounding = reference.nextSample(l, r);
                ASSERT_LT(expected, count) << "trial " << trial << " sample " << done + expected;
                ASSERT_EQ(bl[expected], l) << "trial " << trial << " sample " << done + expected;
                ASSERT_EQ(br[expected], r) << "trial " << trial << " sample " << done + expected;
            }
            ASSERT_EQ(count, expected) << "trial " << trial;
            done += count;
            if (done >= retuneAt && !retunedYet) {  // a new frequency, then back: stale cache entries must not be used
                for (Voice* v : {&block, &reference}) {
                    v->setFrequency(retuned);
                    v->startVoice();
                }
                retunedYet = true;
            } else if (retunedYet && done >= retuneAt + 300 && block.frequency() != note) {
                block.setFrequency(note);
                reference.setFrequency(note);
            }
            // The release happens at a block boundary once done reaches releaseAt, and only while
            // module 0 reports triggered. Both voices are released together, and sounding is
            // re-read because a release without an envelope ends the sound at once.
            if (done >= releaseAt && block.module(0).triggered()) {
                block.releaseVoice();
                reference.releaseVoice();
                sounding = reference.isSounding();
            }
            // Both paths must agree on sounding after every block, not only on the samples.
            ASSERT_EQ(block.isSounding(), sounding);
        }
    }
}

}  // namespace
}  // namespace synth

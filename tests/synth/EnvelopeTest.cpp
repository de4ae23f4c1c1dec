/*
 * Tests the per-sample envelope at 16 bits and 44100 Hz. setup turns millisecond times into phase
 * end sample counts and per-sample half-life factors. nextLevel then steps through the delay, a
 * linear attack from the start level, a linear decay, an exponential sustain and an exponential
 * release, and the gate clears once the level is done. The helpers started and levels build a
 * started envelope and collect its successive levels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/Envelope.h"

namespace synth {
namespace {

Envelope<Sample> started(const EnvelopeSettings& s) {
    Envelope<Sample> e;
    e.setup(16, 44100, s);
    e.start();
    return e;
}

std::vector<double> levels(Envelope<Sample>& e, size_t n) {
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i) v.push_back(e.nextLevel());
    return v;
}

TEST(Envelope, SetupDerivesPhaseEndsAndFactors) {
    Envelope<Sample> e;
    // Each time in ms becomes ms × 44.1 samples: delay 10 → 441, attack 20 → 882, decay 30 → 1323.
    // The sustain half-life of 100 ms is 4410 samples and the release of 200 ms is 8820. With 16
    // bits the threshold is 2^-15.
    e.setup(16, 44100, EnvelopeSettings{true, 10, 0.25, 20, 30, 0.5, 100, 200});
    EXPECT_EQ(e.delayEnd(), 441u);
    EXPECT_EQ(e.attackEnd(), 441u + 882u);
    EXPECT_EQ(e.decayEnd(), 441u + 882u + 1323u);
    EXPECT_DOUBLE_EQ(e.threshold(), 1.0 / 32768);
    EXPECT_NEAR(std::pow(e.sustainFactor(), 4410), 0.5, 1e-12);
    EXPECT_NEAR(std::pow(e.releaseFactor(), 8820), 0.5, 1e-12);
    EXPECT_TRUE(e.isActive());
    EXPECT_EQ(e.volume(), 1.0);
    // Default settings leave the envelope inactive at volume 0.
    e.setup(16, 44100, EnvelopeSettings{});
    EXPECT_FALSE(e.isActive());
    EXPECT_EQ(e.volume(), 0.0);
}

TEST(Envelope, EmptyEnvelopeJumpsToFullThenDropsAtOnce) {
    Envelope<Sample> e = started(EnvelopeSettings{true, 0, 0, 0, 0, 1.0, 0, 0});
    EXPECT_EQ(e.nextLevel(), 1.0);
    EXPECT_TRUE(e.gate());
    EXPECT_EQ(e.nextLevel(), 0.0);
    EXPECT_FALSE(e.gate());
}

TEST(Envelope, DelayThenAttackFromTheStartLevel) {
    // A delay of 1 ms is 44 samples, since 44.1 is cut to a whole sample. The sustain time of
    // 65535 keeps the level near 1 for the length of the test.
    Envelope<Sample> e = started(EnvelopeSettings{true, 1, 0.5, 10, 0, 1.0, 65535, 0});  // delay 44 samples
    const std::vector<double> v = levels(e, 44 + 442);
    for (size_t n = 0; n < 44; ++n) EXPECT_EQ(v[n], 0.0) << n;
    EXPECT_EQ(v[44], 0.5);
    double expected = 0.5;
    // The attack adds 0.5/441 per sample from the start level, and the expected value is summed
    // the same way, so exact equality holds and the last step lands on exactly 1.0.
    for (size_t n = 45; n < 44 + 441; ++n) {
        expected += 0.5 / 441;
        EXPECT_EQ(v[n], expected) << n;
    }
    EXPECT_EQ(v[44 + 441], 1.0);
}

TEST(Envelope, DecayEndsAtTheSustainLevelThenHalvesPerSustainTime) {
    Envelope<Sample> e = started(EnvelopeSettings{true, 0, 0, 0, 10, 0.5, 100, 0});
    const std::vector<double> v = levels(e, 1 + 441 + 4410);
    EXPECT_EQ(v[0], 1.0);
    // The decay of 10 ms falls by 0.5/442 per sample, so after 440 samples the level is 1 − 0.4977
    // ≈ 0.5023. The next 4410 samples are one 100 ms sustain half-life.
    EXPECT_NEAR(v[440], 1 - 440 * 0.5 / 442, 1e-12);  // the decay ends just above 0.5
    EXPECT_NEAR(v[440 + 4410], v[440] / 2, 1e-9);
    EXPECT_TRUE(e.gate());
}

TEST(Envelope, ReleaseHalvesPerReleaseTimeAndZeroIsSilentAtOnce) {
    Envelope<Sample> slow = started(EnvelopeSettings{true, 0, 0, 0, 0, 1.0, 65535, 50});
    levels(slow, 10);
    const double held = slow.level();
    slow.release();
    // A 50 ms release is 2205 samples, one half-life.
    const std::vector<double> v = levels(slow, 2205);
    EXPECT_NEAR(v.back(), held / 2, 1e-9);
    EXPECT_FALSE(slow.gate());

    Envelope<Sample> cut = started(EnvelopeSettings{true, 0, 0, 0, 0, 1.0, 65535, 0});
    levels(cut, 10);
    cut.release();
    // A release time of 0 gives silence on the very next sample.
    EXPECT_EQ(cut.nextLevel(), 0.0);
}

TEST(Envelope, SustainBelowTheThresholdClearsTheGate) {
    Envelope<Sample> e = started(EnvelopeSettings{true, 0, 0, 0, 0, 1.0, 1, 0});  // 44-sample half-life
    size_t n = 0;
    while (e.gate() && n < 100000) {
        e.nextLevel();
        ++n;
    }
    EXPECT_LT(e.level(), 1.0 / 32768);
    // A half-life of 1 ms is 44 samples. Falling from 1 below 2^-15 takes 15 halvings, at least
    // 660 samples; the upper bound allows one more half-life and two samples.
    EXPECT_GE(n, 44u * 15);  // 15 half-lives to fall below 2^-15
    EXPECT_LE(n, 44u * 16 + 2);
}

}  // namespace
}  // namespace synth

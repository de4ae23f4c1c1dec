/*
 * Tests the peak limiter set up with threshold 8388607 at 44100 Hz, and the master-volume scaling.
 * An overloading sample drops the gain at once, so that the louder side lands exactly on the
 * threshold. The gain then climbs back linearly to 1 within a second of samples, and samples
 * exactly at the threshold neither cut nor recover it. applyMasterVolume passes values close to 1
 * unchanged, truncates scaled values, and silences at 0.
 */
#include <gtest/gtest.h>

#include "synth/Limiter.h"

namespace synth {
namespace {

Limiter standardLimiter() {
    Limiter limiter;
    limiter.setup(8388607, 44100);
    return limiter;
}

TEST(Limiter, OverloadDropsTheGainAtOnceForThatSample) {
    Limiter limiter = standardLimiter();
    int64_t l = 10000000, r = -5000000;
    limiter.process(l, r);
    EXPECT_EQ(l, 8388607);
    // The gain is 8388607 / 10000000 = 0.8388607, so the right side, −5000000 × 0.8388607 =
    // −4194303.5, is cut to −4194303.
    EXPECT_EQ(r, int64_t(-5000000 * (8388607 / 10000000.0)));
    EXPECT_NEAR(limiter.gain(), 0.838861, 5e-7);
    // The right side overloading harder takes over.
    int64_t l2 = 0, r2 = -20000000;
    limiter.process(l2, r2);
    EXPECT_EQ(r2, -8388607);
    EXPECT_NEAR(limiter.gain(), 8388607 / 20000000.0, 1e-15);
}

TEST(Limiter, GainRecoversLinearlyWithinOneSecond) {
    Limiter limiter = standardLimiter();
    int64_t l = 10000000, r = 0;
    limiter.process(l, r);
    const double x = limiter.gain();
    // 22050 samples is half of 44100 and brings back half of the gap to 1, so the gain rises by (1
    // − x)/44100 per sample.
    for (int n = 1; n <= 22050; ++n) {
        int64_t a = 1000, b = 1000;
        limiter.process(a, b);
    }
    EXPECT_NEAR(limiter.gain(), x + (1 - x) / 2, 1e-9);
    for (int n = 22051; n < 44099; ++n) {
        int64_t a = 1000, b = 1000;
        limiter.process(a, b);
    }
    EXPECT_LT(limiter.gain(), 1.0);
    // 44098 samples in, the gain is still below 1. Three more reach 1, and the gain is held there.
    for (int n = 0; n < 3; ++n) {
        int64_t a = 1000, b = 1000;
        limiter.process(a, b);
    }
    EXPECT_EQ(limiter.gain(), 1.0);
    int64_t a = 8388607, b = -8388607;
    limiter.process(a, b);
    EXPECT_EQ(a, 8388607) << "a full-scale sample passes at gain 1";
    EXPECT_EQ(b, -8388607);
}

TEST(Limiter, SamplesAtTheThresholdNeitherReduceNorRecover) {
    Limiter limiter = standardLimiter();
    // 16777214 is twice the threshold, so the gain becomes 0.5.
    int64_t l = 16777214, r = 0;  // gain 0.5
    limiter.process(l, r);
    const double gain = limiter.gain();
    int64_t a = 8388607, b = 0;
    limiter.process(a, b);
    EXPECT_EQ(limiter.gain(), gain);
    EXPECT_EQ(a, int64_t(8388607 * gain));
}

TEST(MasterVolume, UnityBandPassesScalingTruncatesZeroSilences) {
    struct Case {
        double volume;
        int64_t in, out;
    };
    // 1.00005 and 0.99995 count as unity. Scaling truncates toward zero: 8388607 × 0.5 = 4194303.5
    // → 4194303, −7 × 0.5 = −3.5 → −3, and 1000001 × 0.9 = 900000.9 → 900000.
    for (const Case& c : {Case{1.00005, 8388607, 8388607}, Case{0.99995, -8388607, -8388607}, Case{1.0, 12345, 12345},
                          Case{0.5, 8388607, 4194303}, Case{0.5, -7, -3}, Case{0.9, 1000001, 900000},
                          Case{0, 8388607, 0}}) {
        EXPECT_EQ(applyMasterVolume(c.in, c.volume), c.out) << c.volume << " " << c.in;
    }
}

}  // namespace
}  // namespace synth

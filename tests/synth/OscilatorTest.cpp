/*
 * Tests Oscilator<Sample> at 44,100 Hz, the rate its expected periods are computed from (44,100 /
 * 440 = 100.227, which truncates to 100). The helpers sineAt and shapeAt build an oscillator after
 * reset(); values then pulls successive samples. The tests cover silencing of frequencies that
 * cannot sound, the wave shapes with their 22-sample edges, output-range mapping, key-scaled
 * amplitude and phase offsets. They end with OscManipulator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/Oscilator.h"

namespace synth {
namespace {

using Osc = Oscilator<Sample>;

Osc sineAt(double hz, double volume = 1.0) {
    Osc osc;
    osc.reset();
    osc.applyVolume(volume);
    osc.setFrequency(hz);
    return osc;
}

// Each waveValue call returns one sample and advances the phase by one, so after n values phase()
// is n mod period. The reference parameter lets callers keep advancing the same oscillator.
std::vector<double> values(Osc& osc, size_t n) {
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i) v.push_back(osc.waveValue());
    return v;
}

// The whole-sample period is the exact period truncated: 44,100 / 880 = 50.11 gives 50, and 22,050
// Hz gives exactly 2. halfPeriod is the integer half of that.
TEST(Oscilator, PeriodIsWholeSamplesOfTheExactPeriod) {
    struct Case {
        double hz;
        uint32_t period;
        double exact;
    };
    for (const Case& c : {Case{440, 100, 100.227272727}, Case{880, 50, 50.113636364}, Case{220, 200, 200.454545455},
                          Case{1000, 44, 44.1}, Case{22050, 2, 2.0}}) {
        Osc osc = sineAt(c.hz);
        EXPECT_EQ(osc.period(), c.period) << c.hz;
        EXPECT_EQ(osc.halfPeriod(), c.period / 2) << c.hz;
        EXPECT_NEAR(osc.exactPeriod(), c.exact, 1e-8) << c.hz;
        EXPECT_EQ(osc.frequency(), c.hz);
    }
}

TEST(Oscilator, SineRepeatsEveryPeriodAndUsesTheExactPeriod) {
    Osc osc = sineAt(440);
    const std::vector<double> v = values(osc, 300);
    for (size_t i = 0; i < 200; ++i) EXPECT_EQ(v[i], v[i + 100]) << i;
    // The sine is evaluated against the exact period 100.227 rather than 100, yet the samples
    // repeat every 100 because the phase wraps at the whole period.
    for (size_t p = 0; p < 100; ++p) EXPECT_EQ(v[p], std::sin(2.0 * M_PI * double(p) / (44100.0 / 440))) << p;
}

TEST(Oscilator, FrequencyChangeKeepsTheRelativePhase) {
    Osc osc = sineAt(440);
    values(osc, 50);
    ASSERT_EQ(osc.phase(), 50u);
    osc.setFrequency(880);
    // Phase 50 of a 100-sample period becomes 25 of 50: the same fraction of the cycle.
    EXPECT_EQ(osc.phase(), 25u);
    EXPECT_EQ(osc.period(), 50u);
    // From frequency 0 the phase restarts at 0.
    Osc fromZero = sineAt(0);
    fromZero.setFrequency(440);
    EXPECT_EQ(fromZero.phase(), 0u);
}

// Anything above 22,050 Hz, zero, negative or NaN leaves frequency and period at 0, makes the
// oscillator inactive and outputs 0, even when it was already running.
TEST(Oscilator, FrequenciesAboveHalfTheSampleRateOrNotPositiveSilence) {
    for (double hz : {30000.0, 44100.0, 0.0, -5.0, double(NAN)}) {
        Osc osc = sineAt(440);
        values(osc, 10);
        osc.setFrequency(hz);
        EXPECT_EQ(osc.frequency(), 0) << hz;
        EXPECT_EQ(osc.period(), 0u) << hz;
        EXPECT_EQ(osc.exactPeriod(), 0) << hz;
        EXPECT_FALSE(osc.isActive()) << hz;
        for (double v : values(osc, 5)) EXPECT_EQ(v, 0) << hz;
    }
}

// Frequencies giving exact periods: 44,100 / period.
Osc shapeAt(int32_t waveform, uint32_t period) {
    Osc osc;
    osc.reset();
    osc.applyVolume(1);
    osc.setWaveform(waveform);
    // Maps the raw wave onto 0..1 so the shape tests can compare plain fractions.
    osc.setOutputRange(0, 1);
    osc.setFrequency(44100.0 / period);
    EXPECT_EQ(osc.period(), period);
    return osc;
}

TEST(Oscilator, SquareWithEdges) {
    Osc osc = shapeAt(square, 1000);
    const std::vector<double> v = values(osc, 1000);
    // The rising edge lasts 22 samples, so v[11] = 11 / 22 = 0.5. The level holds at 1 up to the
    // half period 500 and falls over the next 22 samples.
    for (uint32_t p = 0; p < 22; ++p) EXPECT_DOUBLE_EQ(v[p], p / 22.0) << p;
    for (uint32_t p = 22; p < 500; ++p) EXPECT_EQ(v[p], 1.0) << p;
    for (uint32_t p = 500; p < 522; ++p) EXPECT_DOUBLE_EQ(v[p], (522 - p) / 22.0) << p;
    EXPECT_DOUBLE_EQ(v[521], 1 / 22.0);
    for (uint32_t p = 522; p < 1000; ++p) EXPECT_EQ(v[p], 0.0) << p;
}

TEST(Oscilator, SquareWithoutEdgesWhenThePeriodIsShort) {
    // Below 352 samples there are no edges, so the square switches straight from 1 to 0 at the
    // half period 150.
    Osc osc = shapeAt(square, 300);  // 16 x 22 > 300
    const std::vector<double> v = values(osc, 300);
    for (uint32_t p = 0; p < 300; ++p) EXPECT_EQ(v[p], p < 150 ? 1.0 : 0.0) << p;
}

// With edges, rampUp rises as p / 978 (period 1,000 minus the 22-sample edge) and then falls over
// 22 samples. rampDown mirrors this: its 22-sample rise is followed by 1 - (p - 22) / 978, which
// is 500 / 978 at p = 500. The triangle peaks at the half period.
TEST(Oscilator, RampsAndTriangle) {
    struct Case {
        int32_t waveform;
        uint32_t period;
        uint32_t phase;
        double expected;
    };
    const double exact300 = 300, exact1000 = 1000;
    const Case cases[] = {
        // rising saw: with edges up to P - r, then the short fall
        {rampUp, 1000, 0, 0.0},
        {rampUp, 1000, 489, 489.0 / 978},
        {rampUp, 1000, 978, 1.0},
        {rampUp, 1000, 979, 21.0 / 22},
        {rampUp, 1000, 999, 1.0 / 22},
        {rampUp, 300, 150, 150 / exact300},  // no edges: p / Pd
        // falling saw: short rise, then down from P - r
        {rampDown, 1000, 0, 0.0},
        {rampDown, 1000, 11, 0.5},
        {rampDown, 1000, 22, 1.0},
        {rampDown, 1000, 500, 500.0 / 978},
        {rampDown, 300, 100, 200 / exact300},
        // triangle: never edged
        {triangle, 1000, 0, 0.0},
        {triangle, 1000, 250, 0.5},
        {triangle, 1000, 500, 1.0},
        {triangle, 1000, 750, 250 / (exact1000 / 2)},
    };
    for (const Case& c : cases) {
        Osc osc = shapeAt(c.waveform, c.period);
        const std::vector<double> v = values(osc, c.phase + 1);
        EXPECT_DOUBLE_EQ(v[c.phase], c.expected) << "waveform " << c.waveform << " phase " << c.phase;
    }
}

// A square with a 300-sample period starts at raw 1, which maps to the range maximum 0.25.
TEST(Oscilator, OutputRangeMapsTheRawWave) {
    Osc osc = shapeAt(square, 300);
    osc.setOutputRange(-0.5, 0.25);
    EXPECT_EQ(osc.waveValue(), 0.25);
    Osc s = sineAt(440);
    s.setOutputRange(0, 1);  // sine: -1..1 onto 0..1
    EXPECT_EQ(s.waveValue(), 0.5);
    // An unknown waveform keeps the wave function but takes wave minimum 0.
    Osc u = sineAt(440);
    u.setWaveform(9);
    EXPECT_EQ(u.waveform(), 9);
    EXPECT_EQ(u.waveValue(), -1.0);  // sin(0) = 0 mapped with scale 2, offset -1
}

// The amplitude is volume × 8,388,607 (2^23 - 1) × (440 / hz)^exponent. At 110 Hz with exponent 1
// the factor is 4; at 880 Hz it is 0.5.
TEST(Oscilator, KeyScaledAmplitude) {
    struct Case {
        double volume, hz, exponent, amplitude;
    };
    const Case cases[] = {
        {1, 110, 1, 4 * 8388607.0},
        {1, 6, 1, 0},  // factor 73.3 >= 64 silences
        {0.5, 880, 1, 0.5 * 8388607.0 * 0.5},
        {1, 110, -1, 8388607.0 / 4},
        {1, 880, 0, 8388607.0},
        {0.25, 0, 1, 0.25 * 8388607.0},  // no frequency: no key factor
    };
    for (const Case& c : cases) {
        Osc osc;
        osc.reset();
        osc.setAmplitude(c.volume, c.hz, c.exponent);
        EXPECT_DOUBLE_EQ(osc.amplitude(), c.amplitude) << c.hz << " " << c.exponent;
    }
    // A frequency change re-derives the key-scaled amplitude.
    Osc osc = sineAt(440);
    osc.setKeyExponent(1);
    EXPECT_DOUBLE_EQ(osc.amplitude(), 8388607.0);
    osc.setFrequency(220);
    EXPECT_DOUBLE_EQ(osc.amplitude(), 2 * 8388607.0);
}

TEST(Oscilator, PhaseAngleShiftsTheRunningPhaseAndSetsTheNoteStart) {
    // 44,100 / 441 = 100 exactly, so an angle of pi is exactly 50 samples.
    Osc osc = sineAt(441);  // period 100, exact
    values(osc, 10);
    osc.setPhase(M_PI);  // half a period: 50 samples
    EXPECT_EQ(osc.phaseOffset(), 50u);
    EXPECT_EQ(osc.phase(), 60u);
    values(osc, 45);
    osc.setPhase(M_PI * 1.5);
    EXPECT_EQ(osc.phase(), 80u);  // 5 + 75, wrapped
    // restartPhase puts the phase at the offset, the point where a note starts.
    osc.restartPhase();
    EXPECT_EQ(osc.phase(), 75u);
    // The offset follows later frequency changes.
    osc.setFrequency(882);
    EXPECT_EQ(osc.phaseOffset(), 38u);  // 1.5 pi x 50 / 2 pi + 0.5
    // Far-out angles stay defined and reduced.
    osc.setPhase(-1e12);
    EXPECT_LT(osc.phaseOffset(), osc.period());
    EXPECT_LT(osc.phase(), osc.period());
}

// An OscManipulator counts as active only once it has a frequency. After reset its oscillator's
// output range is 0..1, and at 1 Hz its period is the whole rate.
TEST(OscManipulator, ActiveOnlyWithAFrequency) {
    OscManipulator<Sample> am;
    am.reset();
    EXPECT_FALSE(am.isActive());
    am.setFrequency(1);
    EXPECT_TRUE(am.isActive());
    EXPECT_EQ(am.oscillator.period(), 44100u);
    EXPECT_EQ(am.oscillator.outputMinimum(), 0);
    EXPECT_EQ(am.oscillator.outputMaximum(), 1);
}

}  // namespace
}  // namespace synth

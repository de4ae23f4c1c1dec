// One periodic wave. The heard oscillators always use the sine; the other shapes serve the
// modulators. The period is a whole number of samples, so the pitch is quantised to
// sampleRate / period (440 Hz repeats every 100 samples at 44,100 Hz, i.e. sounds at 441 Hz), while
// the sine itself is evaluated with the exact period.
#pragma once

#include <cmath>
#include <cstdint>

#include "synth/BaseProducer.h"

namespace synth {

enum Waveform : int32_t {
    sine = 0,      // raw range -1..1
    rampUp = 1,    // 0..1, rising saw with a short fall
    rampDown = 2,  // 0..1, falling saw with a short rise
    triangle = 3,  // 0..1
    square = 4,    // 0..1, 50 % duty with short sloped edges
};

template <typename SampleT>
class Oscilator : public BaseProducer<SampleT> {
public:
    Oscilator() = default;

    // Back to a silent sine at 44,100 Hz with output range -1..1; frequency and periods stay.
    void reset() {
        fullScale_ = fullScale;
        this->setSampleRate(standardSampleRate);
        phase_ = 0;
        this->volume_ = 0;
        setAmplitude(0, frequency_, keyExponent_);
        setWaveform(sine);
        outputMinimum_ = -1;
        outputMaximum_ = 1;
        scale_ = 1;
        offset_ = 0;
        keyExponent_ = 0;
    }

    bool isActive() const override { return frequency_ != 0 && this->sampleRate_ != 0 && this->volume_ != 0; }

    // Keeps the wave's relative position within its cycle. Zero, negative, too low (longer period
    // than 32 bits of samples) or above half the sample rate silences the oscillator.
    void setFrequency(double hz) override {
        frequency_ = hz;
        if (!(hz > 0)) {
            frequency_ = 0;
            exactPeriod_ = 0;
            period_ = 0;
        } else {
            if (keyExponent_ != 0) setAmplitude(this->volume_, hz, keyExponent_);
            const double position = exactPeriod_ != 0 ? phase_ / exactPeriod_ : 0.0;
            exactPeriod_ = this->sampleRate_ / hz;
            if (!(exactPeriod_ < maxPeriod)) exactPeriod_ = 0;
            period_ = static_cast<uint32_t>(exactPeriod_);
            halfPeriod_ = period_ / 2;
            exactHalfPeriod_ = exactPeriod_ * 0.5;
            if (period_ > 1) {
                phase_ = static_cast<uint32_t>(exactPeriod_ * position + 0.5);
                // Rounding can land exactly on (or one past) the period for one sample; wrap it now.
                if (phase_ >= period_) phase_ -= period_;
            } else {
                exactPeriod_ = 0;
                period_ = 0;
                frequency_ = 0;
            }
        }
        phaseOffset_ = phaseAngle_ == 0 ? 0 : angleToSamples(phaseAngle_);
    }

    // amplitude = volume x full scale, scaled by the key factor (440 / f)^c; a factor of 64 or more
    // silences the oscillator.
    void setAmplitude(double volume, double frequency, double keyExponent) {
        amplitude_ = volume * fullScale_;
        if (frequency != 0 && keyExponent != 0) {
            if (frequency != keyFactorFrequency_ || keyExponent != keyFactorExponent_) {
                keyFactorFrequency_ = frequency;
                keyFactorExponent_ = keyExponent;
                keyFactor_ = std::pow(440.0, keyExponent) / std::pow(frequency, keyExponent);
            }
            if (keyFactor_ < 64)
                amplitude_ *= keyFactor_;
            else
                amplitude_ = 0;
        }
    }

    // Stores the volume and re-derives the amplitude from the oscillator's own frequency and exponent.
    void applyVolume(double volume) {
        this->volume_ = volume;
        setAmplitude(volume, frequency_, keyExponent_);
    }

    void setKeyExponent(double c) {
        keyExponent_ = c;
        setAmplitude(this->volume_, frequency_, c);
    }

    // A value outside 0..4 keeps the previous wave function and takes wave minimum 0.
    void setWaveform(int32_t waveform) {
        waveform_ = waveform;
        if (waveform >= sine && waveform <= square) {
            shape_ = static_cast<Waveform>(waveform);
            waveMinimum_ = waveform == sine ? -1 : 0;
        } else {
            waveMinimum_ = 0;
        }
        waveMaximum_ = 1;
        deriveMapping();
    }

    void setOutputRange(double minimum, double maximum) {
        outputMinimum_ = minimum;
        outputMaximum_ = maximum;
        deriveMapping();
    }

    // Shifts the running phase by the new offset; a note start later sets the phase to the offset.
    void setPhase(double angle) {
        phaseAngle_ = angle;
        phaseOffset_ = angleToSamples(angle);
        uint64_t shifted = uint64_t(phase_) + phaseOffset_;
        if (period_ != 0 && shifted >= period_) shifted %= period_;
        phase_ = static_cast<uint32_t>(shifted);
    }

    // Note start: the phase jumps to the offset of the phase angle.
    void restartPhase() { phase_ = phaseOffset_; }

    // The raw wave mapped onto the output range; then the phase advances one sample.
    double waveValue() {
        if (period_ == 0) return 0;
        const double value = rawValue() * scale_ + offset_;
        if (++phase_ >= period_) phase_ -= period_;
        return value;
    }

    // The block path splits waveValue() of a sine oscillator in two: the argument of this sample's
    // sine (false when the oscillator yields 0), with the phase advanced as waveValue() does; and
    // the mapping of the evaluated sine.
    bool isSine() const { return shape_ == sine; }
    bool nextSineArgument(double& x) {
        if (period_ == 0) return false;
        x = sineArgument(phase_);
        if (++phase_ >= period_) phase_ -= period_;
        return true;
    }
    double mapped(double raw) const { return raw * scale_ + offset_; }
    // The phase advance of one sample, as waveValue() does it.
    void advancePhase() {
        if (period_ != 0 && ++phase_ >= period_) phase_ -= period_;
    }
    // The sine's argument at phase p of the current exact period.
    double sineArgument(uint32_t p) const { return twoPi * p / exactPeriod_; }
    // The phase after a block rendered from a table (below the period).
    void setRunningPhase(uint32_t p) { phase_ = p; }
    double scale() const { return scale_; }
    double offset() const { return offset_; }

    uint32_t period() const { return period_; }
    uint32_t halfPeriod() const { return halfPeriod_; }
    double exactPeriod() const { return exactPeriod_; }
    double frequency() const { return frequency_; }
    double amplitude() const { return amplitude_; }
    double keyExponent() const { return keyExponent_; }
    uint32_t phase() const { return phase_; }
    double phaseAngle() const { return phaseAngle_; }
    uint32_t phaseOffset() const { return phaseOffset_; }
    int32_t waveform() const { return waveform_; }
    double outputMinimum() const { return outputMinimum_; }
    double outputMaximum() const { return outputMaximum_; }

private:
    static constexpr double twoPi = 2.0 * M_PI;
    static constexpr double maxPeriod = 4294967296.0;  // periods must fit 32 bits

    void deriveMapping() {
        scale_ = (outputMaximum_ - outputMinimum_) / (waveMaximum_ - waveMinimum_);
        offset_ = outputMinimum_ - scale_ * waveMinimum_;
    }

    // (angle x exact period / 2 pi + 0.5) truncated, reduced modulo the period. Angles far outside
    // 0..2 pi are reduced in floating point first so the conversion stays defined.
    uint32_t angleToSamples(double angle) const {
        const double x = angle * exactPeriod_ / twoPi + 0.5;
        if (x >= 0 && x < maxPeriod) {
            const uint32_t samples = static_cast<uint32_t>(x);
            return period_ != 0 && samples >= period_ ? samples % period_ : samples;
        }
        if (period_ == 0 || !std::isfinite(x)) return 0;
        double m = std::fmod(std::trunc(x), double(period_));
        if (m < 0) m += period_;
        return static_cast<uint32_t>(m) % period_;
    }

    double rawValue() const {
        const uint32_t p = phase_, P = period_, H = halfPeriod_, r = this->rampLength_;
        const bool edges = r > 0 && 16 * uint64_t(r) <= P;
        switch (shape_) {
            case sine:
                return std::sin(twoPi * p / exactPeriod_);
            case rampUp:
                if (!edges) return p / exactPeriod_;
                return p <= P - r ? double(p) / double(P - r) : double(P - p) / r;
            case rampDown:
                if (!edges) return double(P - p) / exactPeriod_;
                return p < r ? double(p) / r : double(P - p) / double(P - r);
            case triangle:
                return p < H ? p / exactHalfPeriod_ : double(P - p) / exactHalfPeriod_;
            case square:
                if (!edges) return p < H ? 1.0 : 0.0;
                if (p < r) return double(p) / r;
                if (p < H) return 1.0;
                if (p < H + r) return double(H + r - p) / r;
                return 0.0;
        }
        return 0.0;
    }

    uint32_t period_ = 0;      // whole samples per cycle
    uint32_t halfPeriod_ = 0;  // period / 2
    double exactPeriod_ = 0;   // sampleRate / frequency
    double exactHalfPeriod_ = 0;
    double frequency_ = 0;  // Hz
    double fullScale_ = fullScale;
    double amplitude_ = 0;    // peak sample value for the current volume
    double keyExponent_ = 0;  // c of the key factor (440 / f)^c; 0 = none
    uint32_t phase_ = 0;      // samples into the current cycle
    double phaseAngle_ = 0;   // radians
    uint32_t phaseOffset_ = 0;  // the phase angle in samples of the current period
    int32_t waveform_ = sine;
    Waveform shape_ = sine;  // the wave function in use
    double waveMinimum_ = -1, waveMaximum_ = 1;
    double outputMinimum_ = -1, outputMaximum_ = 1;
    double scale_ = 1, offset_ = 0;
    // The key factor of the last frequency and exponent, so that volume changes need no pow().
    double keyFactorFrequency_ = 0, keyFactorExponent_ = 0, keyFactor_ = 1;
};

// An oscillator whose output is a modulation factor (AM) or a frequency deviation (FM).
template <typename SampleT>
class OscManipulator : public BaseProducer<SampleT> {
public:
    void reset() {
        this->setSampleRate(standardSampleRate);
        this->volume_ = 1.0;
        oscillator.reset();
        oscillator.applyVolume(1.0);
        oscillator.setOutputRange(0, 1);
    }
    bool isActive() const override {
        return this->sampleRate_ != 0 && this->volume_ != 0 && oscillator.isActive();
    }
    void setFrequency(double hz) override { oscillator.setFrequency(hz); }

    Oscilator<SampleT> oscillator;
};

}  // namespace synth

// The level that shapes a note: delay, attack, decay, then an exponential sustain decay while the
// note is held and an exponential release after it. Levels are 0..1; times are milliseconds.
#pragma once

#include <cmath>
#include <cstdint>

#include "synth/BaseProducer.h"

namespace synth {

struct EnvelopeSettings {
    bool enabled = false;
    uint16_t delay = 0;        // ms before the attack
    double startLevel = 0;     // 0..1, level at the start of the attack
    uint16_t attack = 0;       // ms from start level to 1.0
    uint16_t decay = 0;        // ms from 1.0 down to the sustain level
    double sustainLevel = 0;   // 0..1
    uint16_t sustainTime = 0;  // ms, half-life while held; 0 = drops to 0 at once
    uint16_t releaseTime = 0;  // ms, half-life after release; 0 = silent at once

    bool operator==(const EnvelopeSettings&) const = default;
};

template <typename SampleT>
class Envelope : public BaseProducer<SampleT> {
public:
    // Derives the phase ends (in samples) and the per-sample steps. Counter and level are kept.
    void setup(uint32_t bits, uint32_t rate, const EnvelopeSettings& s) {
        settings_ = s;
        this->volume_ = s.enabled ? 1.0 : 0.0;
        threshold_ = 1.0 / std::pow(2.0, double(bits) - 1);
        this->setSampleRate(rate);
        const uint32_t delaySamples = rate * s.delay / 1000;
        const uint32_t attackSamples = rate * s.attack / 1000;
        const uint32_t decaySamples = rate * s.decay / 1000;
        delayEnd_ = delaySamples;
        attackEnd_ = delaySamples + attackSamples;
        decayEnd_ = delaySamples + attackSamples + decaySamples;
        // Unused when the attack is empty: the level then jumps to 1.0 at the end of the delay.
        attackIncrement_ = attackSamples != 0 ? (1 - s.startLevel) / attackSamples : 0;
        decayDecrement_ = (1 - s.sustainLevel) / (decaySamples + 1.0);
        sustainFactor_ = halfLifeFactor(rate, s.sustainTime);
        releaseFactor_ = halfLifeFactor(rate, s.releaseTime);
        gate_ = false;
    }

    void start() {
        counter_ = 0;
        level_ = 0;
        gate_ = true;
    }
    void release() { gate_ = false; }
    // Silences at once, ignoring the release.
    void silence() {
        gate_ = false;
        level_ = 0;
    }

    double nextLevel() {
        const uint32_t n = counter_;
        if (!gate_) {
            level_ *= releaseFactor_;
        } else if (n < delayEnd_) {
            level_ = 0;
        } else if (n == delayEnd_ && n < attackEnd_) {
            level_ = settings_.startLevel;
        } else if (n < attackEnd_) {
            level_ += attackIncrement_;
        } else if (n == attackEnd_) {
            level_ = 1.0;
        } else if (n < decayEnd_) {
            level_ -= decayDecrement_;
        } else {
            level_ *= sustainFactor_;
            if (level_ < threshold_) gate_ = false;
        }
        ++counter_;
        return level_;
    }

    bool isActive() const override { return settings_.enabled; }
    bool enabled() const { return settings_.enabled; }
    const EnvelopeSettings& settings() const { return settings_; }
    bool gate() const { return gate_; }
    double level() const { return level_; }
    double threshold() const { return threshold_; }
    uint32_t delayEnd() const { return delayEnd_; }
    uint32_t attackEnd() const { return attackEnd_; }
    uint32_t decayEnd() const { return decayEnd_; }
    double sustainFactor() const { return sustainFactor_; }
    double releaseFactor() const { return releaseFactor_; }

private:
    // 0.5^(1 / samples of the half-life); 0 (silent at once) for a zero time.
    static double halfLifeFactor(uint32_t rate, uint16_t ms) {
        const uint32_t samples = rate * ms / 1000;
        return samples != 0 ? std::pow(0.5, 1.0 / samples) : 0.0;
    }

    EnvelopeSettings settings_;
    uint32_t delayEnd_ = 0, attackEnd_ = 0;  // sample counts from the note start
    double attackIncrement_ = 0;
    uint32_t decayEnd_ = 0;
    double decayDecrement_ = 0;
    double sustainFactor_ = 0, releaseFactor_ = 0;
    uint32_t counter_ = 0;  // samples since the note start
    double level_ = 0;
    bool gate_ = false;      // set while the note is held (and the sustain has not died away)
    double threshold_ = 0;   // below this level the envelope counts as silent
};

}  // namespace synth

// The common base of the synthesizer's sample producers: sample rate, edge ramp length and volume.
// Producers are parameterised by the sample type; the one instance uses signed 32-bit samples on a
// 24-bit scale (full scale 8,388,607) at 44,100 Hz.
// Producers take no locks; MidiSynthesizer serialises every access to them.
#pragma once

#include <cstdint>

namespace synth {

// The process's only sample type: signed 32-bit on the 24-bit scale.
using Sample = int32_t;

constexpr uint32_t standardSampleRate = 44100;
constexpr double fullScale = 8388607.0;  // 2^23 - 1

template <typename SampleT>
class BaseProducer {
public:
    virtual ~BaseProducer() = default;

    // Stores the rate (Hz) and derives the edge ramp length: rate / 2000 samples (22 at 44,100 Hz).
    virtual void setSampleRate(uint32_t rate) {
        sampleRate_ = rate;
        rampLength_ = rate / 2000;
    }
    virtual bool isActive() const { return sampleRate_ != 0 && volume_ != 0; }
    virtual void setFrequency(double /*hz*/) {}

    uint32_t sampleRate() const { return sampleRate_; }
    uint32_t rampLength() const { return rampLength_; }
    double volume() const { return volume_; }

protected:
    uint32_t sampleRate_ = 0;
    uint32_t rampLength_ = 0;  // samples
    double volume_ = 0;
};

}  // namespace synth

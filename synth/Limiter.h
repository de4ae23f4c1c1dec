// The mix stage of the MIDI synthesizer: an automatic gain that drops at once to what brings the
// loudest sample down to the threshold (applying already to the sample that caused it) and returns
// linearly to 1 within one second after the last overload; then the master volume.
#pragma once

#include <cstdint>

namespace synth {

class Limiter {
public:
    void setup(int32_t threshold, uint32_t sampleRate) {
        threshold_ = threshold;
        sampleRate_ = sampleRate;
    }

    // Updates the gain from the pair's magnitudes and applies it (truncating) when below 1.
    void process(int64_t& left, int64_t& right) {
        if (sampleRate_ == 0) return;  // not set up: the synthesizer is not initialised
        const int64_t a = left < 0 ? -left : left;
        const int64_t b = right < 0 ? -right : right;
        reduceFor(a);
        reduceFor(b);
        if (a < threshold_ && b < threshold_ && gain_ < 1) {
            gain_ += recoveryStep_;
            if (gain_ > 1) gain_ = 1;
        }
        if (gain_ < 1) {
            left = static_cast<int64_t>(double(left) * gain_);
            right = static_cast<int64_t>(double(right) * gain_);
        }
    }

    double gain() const { return gain_; }
    int32_t threshold() const { return threshold_; }

private:
    void reduceFor(int64_t magnitude) {
        if (magnitude <= threshold_) return;
        const double x = double(threshold_) / double(magnitude);
        if (gain_ > x) {
            gain_ = x;
            recoveryStep_ = (1 - x) / sampleRate_;
        }
    }

    int32_t threshold_ = 0;
    uint32_t sampleRate_ = 0;
    double gain_ = 1.0;
    double recoveryStep_ = 0;
};

// Master volume 0 silences; within 0.9999..1.0001 the sample passes unchanged (no rounding of a
// unity gain); otherwise it is scaled and truncated.
inline int64_t applyMasterVolume(int64_t sample, double volume) {
    if (volume == 0) return 0;
    if (volume < 0.9999 || volume > 1.0001) return static_cast<int64_t>(double(sample) * volume);
    return sample;
}

}  // namespace synth

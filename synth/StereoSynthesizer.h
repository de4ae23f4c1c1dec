// One voice: several synthesis modules, each with its own stereo position and tuning, mixed to one
// stereo sample. The voice's volume is the note's velocity factor (velocity / 127).
#pragma once

#include <cstdint>
#include <limits>

#include "synth/SampleKernels.h"
#include "synth/Synthesizer.h"

namespace synth {

template <typename SampleT, unsigned ModuleCount, unsigned SubCount>
class StereoSynthesizer : public BaseProducer<SampleT> {
public:
    using Module = Synthesizer<SampleT, SubCount>;
    static constexpr unsigned moduleCount = ModuleCount;

    StereoSynthesizer() {
        for (unsigned m = 0; m < ModuleCount; ++m) {
            pan_[m] = 0;
            frequencyFactor_[m] = 1.0;
        }
    }

    void reset() {
        for (Module& module : modules_) module.reset();
    }

    // The note's frequency (Hz); each module plays it times its tuning factor.
    void setFrequency(double hz) override {
        frequency_ = hz;
        for (unsigned m = 0; m < ModuleCount; ++m) modules_[m].setFrequency(hz * frequencyFactor_[m]);
    }

    // factor = 2^(semitones / 12) of module m.
    void setTuning(unsigned m, double factor) {
        frequencyFactor_[m] = factor;
        modules_[m].setFrequency(frequency_ * factor);
    }

    void setPan(unsigned m, double pan) { pan_[m] = pan; }  // -1 left .. 0 centre .. 1 right
    void setVolume(double velocityFactor) { this->volume_ = velocityFactor; }

    // Every module, switched off or not, starts the note. Frequency and volume are set before.
    void startVoice() {
        for (Module& module : modules_) module.start();
    }
    void releaseVoice() {
        for (Module& module : modules_) module.release();
    }
    void silenceVoice() {
        for (Module& module : modules_) module.silence();
    }

    bool isSounding() const {
        for (unsigned m = 0; m < ModuleCount; ++m)
            if ((switchedOn_ >> m & 1) && modules_[m].isSounding()) return true;
        return false;
    }

    // Switches module m off (silent in every state) or on again.
    void setModuleOff(unsigned m, bool off) {
        modules_[m].setOff(off);
        if (off)
            switchedOn_ &= ~(1u << m);
        else
            switchedOn_ |= 1u << m;
    }

    // Pans attenuate only the far side; dividing by the summed volumes of the sounding modules
    // keeps a voice of several modules at the level of one. Returns whether the voice still sounds
    // afterwards.
    bool nextSample(SampleT& left, SampleT& right) {
        int64_t l = 0, r = 0;
        double w = 0;
        bool sounding = false;
        for (unsigned m = 0; m < ModuleCount; ++m) {
            if (!(switchedOn_ >> m & 1)) continue;
            Module& module = modules_[m];
            if (!module.isSounding()) continue;
            const SampleT s = module.nextSample();
            sounding = sounding || module.isSounding();
            w += module.volume();
            const double q = pan_[m];
            if (q > 0) {
                l += static_cast<SampleT>((1 - q) * s);
                r += s;
            } else {
                l += s;
                r += q == 0 ? s : static_cast<SampleT>((q + 1) * s);
            }
        }
        mix(l, r, w, left, right);
        return sounding;
    }

    // The same samples as up to n nextSample() calls (n at most Module::maxBlock), stopping after
    // the sample at which the voice stops sounding; returns how many were written.
    unsigned renderBlock(SampleT* left, SampleT* right, unsigned n) {
        double l[Module::maxBlock], r[Module::maxBlock];
        for (unsigned i = 0; i < n; ++i) l[i] = r[i] = 0;
        const unsigned count = mixBlock(l, r, n);
        for (unsigned i = 0; i < count; ++i) {
            left[i] = static_cast<SampleT>(l[i]);
            right[i] = static_cast<SampleT>(r[i]);
        }
        return count;
    }

    // renderBlock's samples added to a mix instead of written: mixLeft[i] += left sample, the same
    // for the right. The mix holds integers in doubles (exact while below 2^53), so voices may be
    // added in any order. Returns how many frames the voice sounded.
    unsigned mixBlock(double* mixLeft, double* mixRight, unsigned n) {
        SampleT samples[ModuleCount][Module::maxBlock];
        unsigned length[ModuleCount];
        unsigned count = 0, heard = 0, last = 0;
        bool centred = true;  // every sounding module in the middle: left and right are the same
        for (unsigned m = 0; m < ModuleCount; ++m) {
            length[m] = 0;
            if (!(switchedOn_ >> m & 1) || !modules_[m].isSounding()) continue;
            length[m] = modules_[m].renderBlock(samples[m], n);
            if (length[m] > count) count = length[m];
            centred = centred && pan_[m] == 0;
            ++heard;
            last = m;
        }
        if (count == 0) return 0;
        if (heard == 1 && centred) {
            // One module in the middle: its samples are the sums.
            const double g = gainFor(modules_[last].volume());
            if (g != 0) {
                kernels::addScaledSamples(samples[last], g, mixLeft, count);
                kernels::addScaledSamples(samples[last], g, mixRight, count);
            }
            return count;
        }
        // The modules' sums module by module (integer values: the order does not matter), each
        // loop free of branches on the pan.
        double l[Module::maxBlock], r[Module::maxBlock];
        for (unsigned i = 0; i < count; ++i) l[i] = 0;
        if (!centred)
            for (unsigned i = 0; i < count; ++i) r[i] = 0;
        for (unsigned m = 0; m < ModuleCount; ++m) {
            const SampleT* s = samples[m];
            const unsigned len = length[m];
            if (len == 0) continue;
            const double q = pan_[m];
            if (centred) {
                kernels::addSamples(s, l, len);
            } else if (q > 0) {
                kernels::addPanned(s, 1 - q, l, len);
                kernels::addSamples(s, r, len);
            } else if (q == 0) {
                kernels::addSamples(s, l, len);
                kernels::addSamples(s, r, len);
            } else {
                kernels::addSamples(s, l, len);
                kernels::addPanned(s, q + 1, r, len);
            }
        }
        const double* rightSums = centred ? l : r;
        // The summed volumes change only where a module stops: one gain per stretch between stops,
        // summed in module order as sample by sample.
        for (unsigned i = 0; i < count;) {
            double w = 0;
            unsigned end = count;
            for (unsigned m = 0; m < ModuleCount; ++m) {
                if (i >= length[m]) continue;
                w += modules_[m].volume();
                if (length[m] < end) end = length[m];
            }
            const double g = gainFor(w);
            if (g != 0) {  // a gain of 0 adds nothing
                kernels::addScaled(l + i, g, mixLeft + i, end - i);
                kernels::addScaled(rightSums + i, g, mixRight + i, end - i);
            }
            i = end;
        }
        return count;
    }

    Module& module(unsigned m) { return modules_[m]; }
    const Module& module(unsigned m) const { return modules_[m]; }
    double pan(unsigned m) const { return pan_[m]; }
    double frequencyFactor(unsigned m) const { return frequencyFactor_[m]; }
    double frequency() const { return frequency_; }

private:
    // Normalises the modules' sums by their summed volumes w and applies the velocity.
    void mix(int64_t l, int64_t r, double w, SampleT& left, SampleT& right) {
        const double g = gainFor(w);
        if (g == 0) {
            left = right = 0;
        } else {
            left = saturate(double(l) * g);
            right = saturate(double(r) * g);
        }
    }

    double gainFor(double w) {
        if (w != gainSum_ || this->volume_ != gainVolume_) {
            gainSum_ = w;
            gainVolume_ = this->volume_;
            gain_ = w == 0 ? 0 : this->volume_ / w;
        }
        return gain_;
    }

    // Truncation toward zero, held inside the sample type for extreme patches.
    static SampleT saturate(double x) {
        constexpr double lo = double(std::numeric_limits<SampleT>::min());
        constexpr double hi = double(std::numeric_limits<SampleT>::max());
        if (x <= lo) return std::numeric_limits<SampleT>::min();
        if (x >= hi) return std::numeric_limits<SampleT>::max();
        return static_cast<SampleT>(x);
    }

    Module modules_[ModuleCount];
    double pan_[ModuleCount];
    double frequencyFactor_[ModuleCount];
    double frequency_ = 0;  // Hz, the note's frequency
    // Bit m: module m is not switched off. Lets the sample loop pass over switched-off modules
    // without touching them.
    uint32_t switchedOn_ = (1u << ModuleCount) - 1;
    // volume / summed module volumes, kept while neither changes (a division per sample saved)
    double gainSum_ = 0, gainVolume_ = 0, gain_ = 0;
};

}  // namespace synth

// One synthesis module: a sine main oscillator, sub-oscillators tuned in semitones relative to it,
// an amplitude modulator (tremolo), a frequency modulator (vibrato) and an envelope.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "synth/Envelope.h"
#include "synth/Oscilator.h"

namespace synth {

struct SubOscillatorSettings {
    double phase = 0;      // radians
    double volume = 0;     // relative to the module volume; 0 = off
    double semitones = 0;  // offset from the main oscillator

    bool operator==(const SubOscillatorSettings&) const = default;
};

// The AM factor moves between minimum and maximum at the given rate.
struct AmSettings {
    int32_t waveform = sine;
    double frequency = 0;  // Hz; 0 = off
    double minimum = 1.0;
    double maximum = 1.0;

    bool operator==(const AmSettings&) const = default;
};

struct FmSettings {
    int32_t waveform = sine;
    double frequency = 0;   // Hz, or a ratio to the module frequency when relative; 0 = off
    bool relative = false;
    double depth = 0;       // semitones of deviation at the modulator's extremes

    bool operator==(const FmSettings&) const = default;
};

template <typename SampleT, unsigned SubCount>
class Synthesizer : public BaseProducer<SampleT> {
public:
    static constexpr unsigned subOscillatorCount = SubCount;
    static constexpr unsigned maxBlock = 256;  // samples of one renderBlock() call

    Synthesizer() {
        for (double& f : subFactor_) f = 1.0;
        for (auto& cache : sineCache_)
            for (SineCacheEntry& entry : cache) entry = SineCacheEntry{0, 0};
    }

    // Module frequency (Hz): the main oscillator, the sub-oscillators at their intervals, and a
    // relative FM modulator follow it.
    void setFrequency(double hz) override {
        frequency_ = hz;
        main_.setFrequency(hz);
        for (unsigned i = 0; i < SubCount; ++i) sub_[i].setFrequency(hz * subFactor_[i]);
        if (fmSettings_.relative) fm_.setFrequency(hz * fmSettings_.frequency);
    }

    // One sample of a sounding module. May exceed the 24-bit scale (main plus sub-oscillators);
    // the voice normalises and the MIDI synthesizer limits.
    SampleT nextSample() {
        double v = this->volume_;
        const bool amActive = am_.isActive();
        const bool envelopeOn = envelope_.enabled();
        if (amActive) v *= am_.oscillator.waveValue();
        if (envelopeOn) v *= envelope_.nextLevel();
        if (amActive || envelopeOn) {
            main_.applyVolume(v);
            for (unsigned i = 0; i < SubCount; ++i)
                if (subSettings_[i].volume != 0) sub_[i].applyVolume(subSettings_[i].volume * v);
        }
        if (fm_.isActive()) {
            const double m = fm_.oscillator.waveValue();
            const double factor = m >= 0 ? 1 + m : 1 / (1 - m);
            const double f = factor * frequency_;
            main_.setFrequency(f);
            for (unsigned i = 0; i < SubCount; ++i)
                if (subSettings_[i].volume != 0) sub_[i].setFrequency(f * subFactor_[i]);
        }
        SampleT result = static_cast<SampleT>(main_.waveValue() * main_.amplitude());
        for (unsigned i = 0; i < SubCount; ++i)
            if (subSettings_[i].volume != 0)
                result += static_cast<SampleT>(sub_[i].waveValue() * sub_[i].amplitude());
        return result;
    }

    // The same samples as up to n nextSample() calls, stopping after the sample at which the module
    // stops sounding; returns how many were written. The modulators, the envelope and the
    // oscillators' phase and frequency steps run sample by sample as in nextSample(), but the
    // heard sines are evaluated together at the end, so the processor can overlap them.
    unsigned renderBlock(SampleT* out, unsigned n) {
        bool allSine = main_.isSine();
        for (const Oscilator<SampleT>& sub : sub_) allSine = allSine && sub.isSine();
        if (n > maxBlock || !allSine) {
            for (unsigned i = 0; i < n; ++i) {
                out[i] = nextSample();
                if (!isSounding()) return i + 1;
            }
            return n;
        }
        const bool amActive = am_.isActive();
        const bool envelopeOn = envelope_.enabled();
        const bool fmActive = fm_.isActive();
        if (!amActive && !envelopeOn && !fmActive && renderSteady(out, n)) return n;
        double level[maxBlock], frequency[maxBlock];
        unsigned count = n;
        for (unsigned i = 0; i < count; ++i) {
            double v = this->volume_;
            if (amActive) v *= am_.oscillator.waveValue();
            if (envelopeOn) {
                v *= envelope_.nextLevel();
                if (!isSounding()) count = i + 1;
            }
            level[i] = v;
        }
        if (fmActive) {
            for (unsigned i = 0; i < count; ++i) {
                const double m = fm_.oscillator.waveValue();
                const double factor = m >= 0 ? 1 + m : 1 / (1 - m);
                frequency[i] = factor * frequency_;
            }
        }
        constexpr unsigned oscillators = SubCount + 1;
        Oscilator<SampleT>* heard[oscillators];
        double relative[oscillators];  // sub-oscillator volume, or 1 for the main oscillator
        double factors[oscillators];
        unsigned cacheOf[oscillators];
        unsigned active = 0;
        heard[active] = &main_;
        relative[active] = 1;
        cacheOf[active] = 0;
        factors[active++] = 1;
        for (unsigned k = 0; k < SubCount; ++k) {
            if (subSettings_[k].volume == 0) continue;
            heard[active] = &sub_[k];
            relative[active] = subSettings_[k].volume;
            cacheOf[active] = k + 1;
            factors[active++] = subFactor_[k];
        }
        // Without FM the exact period stays put for the whole block, and a sine's value depends
        // only on the phase and the exact period: values already computed for this period are
        // taken from the oscillator's cache.
        constexpr int32_t computeOnly = -1, cached = -2;
        double argument[oscillators][maxBlock], amplitude[oscillators][maxBlock], raw[oscillators][maxBlock];
        int32_t slot[oscillators][maxBlock];
        // The phase and frequency steps, specialised on whether the volume and the frequency move.
        auto steps = [&](auto volumeMoves, auto frequencyMoves) {
            for (unsigned i = 0; i < count; ++i) {
                for (unsigned o = 0; o < active; ++o) {
                    Oscilator<SampleT>& osc = *heard[o];
                    if constexpr (volumeMoves()) osc.applyVolume(o == 0 ? level[i] : relative[o] * level[i]);
                    // Not through the virtual slot: the call is inlined into the sample loop.
                    if constexpr (frequencyMoves())
                        osc.Oscilator<SampleT>::setFrequency(o == 0 ? frequency[i] : frequency[i] * factors[o]);
                    amplitude[o][i] = osc.amplitude();
                    const uint32_t phase = osc.phase();
                    if (!osc.nextSineArgument(argument[o][i])) {
                        amplitude[o][i] = std::numeric_limits<double>::quiet_NaN();
                        continue;
                    }
                    slot[o][i] = computeOnly;
                    if constexpr (!frequencyMoves()) {
                        if (phase >= sineCacheSize) continue;
                        const SineCacheEntry& entry = sineCache_[cacheOf[o]][phase];
                        if (entry.exactPeriod == osc.exactPeriod()) {
                            raw[o][i] = entry.value;
                            slot[o][i] = cached;
                        } else {
                            slot[o][i] = int32_t(phase);
                        }
                    }
                }
            }
        };
        using yes = std::true_type;
        using no = std::false_type;
        const bool volumeMoves = amActive || envelopeOn;
        if (fmActive)
            volumeMoves ? steps(yes{}, yes{}) : steps(no{}, yes{});
        else
            volumeMoves ? steps(yes{}, no{}) : steps(no{}, no{});
        for (unsigned i = 0; i < count; ++i) {
            SampleT result = 0;
            for (unsigned o = 0; o < active; ++o) {
                // An oscillator without a period yields 0 (its amplitude is marked NaN above).
                const double a = amplitude[o][i];
                if (a != a) continue;
                double value = raw[o][i];
                if (slot[o][i] != cached) {
                    value = std::sin(argument[o][i]);
                    if (slot[o][i] >= 0) sineCache_[cacheOf[o]][slot[o][i]] = SineCacheEntry{value, heard[o]->exactPeriod()};
                }
                result += static_cast<SampleT>(heard[o]->mapped(value) * a);
            }
            out[i] = result;
        }
        return count;
    }

    // Without modulators and envelope every heard oscillator keeps its amplitude, exact period and
    // mapping, so its sample at a phase is always the same integer: the oscillator's table holds
    // one period of them, filled (with the very arithmetic of the sample-by-sample path) when one
    // of those four changes, and the block becomes a sum of table runs. False, with nothing
    // rendered, when an oscillator does not fit the table; the general path then renders.
    bool renderSteady(SampleT* out, unsigned n) {
        Oscilator<SampleT>* heard[SubCount + 1];
        unsigned tableOf[SubCount + 1];
        unsigned active = 0;
        for (unsigned k = 0; k <= SubCount; ++k) {
            if (k > 0 && subSettings_[k - 1].volume == 0) continue;  // silent and standing still
            Oscilator<SampleT>& osc = k == 0 ? main_ : sub_[k - 1];
            if (osc.period() == 0) continue;  // yields 0, phase standing still
            if (osc.period() > steadyTableSize || osc.phase() >= osc.period()) return false;
            heard[active] = &osc;
            tableOf[active++] = k;
        }
        for (unsigned i = 0; i < n; ++i) out[i] = 0;
        for (unsigned o = 0; o < active; ++o) {
            Oscilator<SampleT>& osc = *heard[o];
            SteadyTable& table = steady_[tableOf[o]];
            SampleT* values = steadyValues_.data() + tableOf[o] * steadyTableSize;
            const uint32_t period = osc.period();
            if (!table.fits(osc)) table.fill(osc, values);
            uint32_t p = osc.phase();
            for (unsigned i = 0; i < n;) {
                const unsigned run = n - i < period - p ? n - i : period - p;
                SampleT* to = out + i;
                const SampleT* from = values + p;
                for (unsigned j = 0; j < run; ++j) to[j] += from[j];
                i += run;
                p += run;
                if (p == period) p = 0;
            }
            osc.setRunningPhase(p);
        }
        return true;
    }

    // Not switched off, and either held or (with an envelope) still above the threshold.
    bool isSounding() const {
        return !moduleOff_ &&
               (triggered_ || (envelope_.enabled() && (envelope_.gate() || envelope_.level() >= envelope_.threshold())));
    }

    // Voice reset: every oscillator back to its reset state at 44,100 Hz, module volume 1.
    void reset() {
        main_.reset();
        for (unsigned i = 0; i < SubCount; ++i) sub_[i].reset();
        am_.reset();
        fm_.reset();
        bitDepth_ = 16;
        this->setSampleRate(standardSampleRate);
        this->volume_ = 1.0;
        main_.applyVolume(1.0);
        for (unsigned i = 0; i < SubCount; ++i) sub_[i].applyVolume(subSettings_[i].volume);
    }

    // Renders at rate from now on: every oscillator and the envelope take the rate, and what
    // depends on it (whole-sample periods, edge ramps, envelope lengths) is derived again from the
    // settings. For a silent module: the envelope's gate is cleared.
    void changeSampleRate(uint32_t rate) {
        this->setSampleRate(rate);
        main_.setSampleRate(rate);
        for (unsigned i = 0; i < SubCount; ++i) sub_[i].setSampleRate(rate);
        for (OscManipulator<SampleT>* modulator : {&am_, &fm_}) {
            modulator->setSampleRate(rate);
            modulator->oscillator.setSampleRate(rate);
        }
        setFrequency(frequency_);
        setAm(amSettings_);
        setFm(fmSettings_);
        setEnvelope(envelope_.settings());
    }

    void setVolume(double v) {
        this->volume_ = v;
        propagateVolume();
    }

    void setSubOscillator(unsigned i, const SubOscillatorSettings& s) {
        if (i >= SubCount) return;
        subSettings_[i] = s;
        subFactor_[i] = std::pow(2.0, s.semitones / 12);
        sub_[i].setPhase(s.phase);
        sub_[i].applyVolume(s.volume * this->volume_);
        sub_[i].setFrequency(frequency_ * subFactor_[i]);
    }

    void setAm(const AmSettings& s) {
        amSettings_ = s;
        am_.oscillator.setWaveform(s.waveform);
        am_.setFrequency(s.frequency);
        am_.oscillator.setOutputRange(s.minimum, s.maximum);
        propagateVolume();
    }

    void setFm(const FmSettings& s) {
        fmSettings_ = s;
        fm_.setFrequency(s.relative ? frequency_ * s.frequency : s.frequency);
        const double b = std::pow(2.0, s.depth / 12) - 1;
        fm_.oscillator.setOutputRange(-b, b);
        fm_.oscillator.setWaveform(s.waveform);
    }

    void setEnvelope(const EnvelopeSettings& s) {
        envelope_.setup(bitDepth_, this->sampleRate_, s);
        propagateVolume();
    }

    void setMainPhase(double angle) { main_.setPhase(angle); }

    // Key scaling of the heard oscillators; the modulators keep exponent 0.
    void setKeyExponent(double c) {
        main_.setKeyExponent(c);
        for (unsigned i = 0; i < SubCount; ++i) sub_[i].setKeyExponent(c);
    }

    void setOff(bool off) { moduleOff_ = off; }

    // Note start: phases jump to their offsets and the envelope restarts.
    void start() {
        triggered_ = true;
        main_.restartPhase();
        for (unsigned i = 0; i < SubCount; ++i)
            if (subSettings_[i].volume != 0) sub_[i].restartPhase();
        if (envelope_.enabled()) envelope_.start();
        if (am_.isActive()) am_.oscillator.restartPhase();
        if (fm_.isActive()) fm_.oscillator.restartPhase();
    }
    // Note release: the envelope, if any, goes into its release.
    void release() {
        triggered_ = false;
        envelope_.release();
    }
    // Silent at once, whatever the envelope.
    void silence() {
        triggered_ = false;
        envelope_.silence();
    }

    bool moduleOff() const { return moduleOff_; }
    bool triggered() const { return triggered_; }
    double frequency() const { return frequency_; }
    const SubOscillatorSettings& subOscillatorSettings(unsigned i) const { return subSettings_[i]; }
    const AmSettings& amSettings() const { return amSettings_; }
    const FmSettings& fmSettings() const { return fmSettings_; }
    const EnvelopeSettings& envelopeSettings() const { return envelope_.settings(); }
    const Oscilator<SampleT>& mainOscillator() const { return main_; }
    const Oscilator<SampleT>& subOscillator(unsigned i) const { return sub_[i]; }
    const OscManipulator<SampleT>& amModulator() const { return am_; }
    const OscManipulator<SampleT>& fmModulator() const { return fm_; }
    const Envelope<SampleT>& envelope() const { return envelope_; }

private:
    void propagateVolume() {
        main_.applyVolume(this->volume_);
        for (unsigned i = 0; i < SubCount; ++i) sub_[i].applyVolume(this->volume_ * subSettings_[i].volume);
    }

    Oscilator<SampleT> main_;
    Oscilator<SampleT> sub_[SubCount];
    OscManipulator<SampleT> am_;
    OscManipulator<SampleT> fm_;
    Envelope<SampleT> envelope_;
    double frequency_ = 0;  // Hz, the module's base frequency
    bool triggered_ = false;
    bool moduleOff_ = false;
    SubOscillatorSettings subSettings_[SubCount];
    double subFactor_[SubCount];  // 2^(semitones / 12), derived once per setting
    FmSettings fmSettings_;
    AmSettings amSettings_;
    uint32_t bitDepth_ = 0;  // only derives the envelope threshold

    // Sine values of the heard oscillators (main, then the sub-oscillators) by phase, each with
    // the exact period it was computed for; exact period 0 marks an empty entry.
    struct SineCacheEntry {
        double value;
        double exactPeriod;
    };
    static constexpr uint32_t sineCacheSize = 512;  // periods up to 512 samples (about 86 Hz and up)
    SineCacheEntry sineCache_[SubCount + 1][sineCacheSize];

    // The samples of one period of a heard oscillator (main, then the sub-oscillators) for the
    // amplitude, exact period and mapping they were filled for; the values lie in steadyValues_.
    static constexpr uint32_t steadyTableSize = 2048;  // periods up to 2,048 samples (about 22 Hz and up)
    struct SteadyTable {
        double amplitude = 0, exactPeriod = 0, scale = 0, offset = 0;  // exact period 0: empty
        bool fits(const Oscilator<SampleT>& osc) const {
            return exactPeriod == osc.exactPeriod() && amplitude == osc.amplitude() && scale == osc.scale() &&
                   offset == osc.offset();
        }
        void fill(const Oscilator<SampleT>& osc, SampleT* values) {
            amplitude = osc.amplitude();
            exactPeriod = osc.exactPeriod();
            scale = osc.scale();
            offset = osc.offset();
            for (uint32_t p = 0; p < osc.period(); ++p)
                values[p] = static_cast<SampleT>(osc.mapped(std::sin(osc.sineArgument(p))) * amplitude);
        }
    };
    SteadyTable steady_[SubCount + 1];
    // On the heap, allocated once with the module: a voice stays small enough for the stack.
    std::vector<SampleT> steadyValues_ = std::vector<SampleT>((SubCount + 1) * steadyTableSize);
};

}  // namespace synth

// The MIDI synthesizer: sixteen voices that all carry one patch (a single timbre, polyphonic),
// played by MIDI note messages whatever their channel, mixed with an automatic limiter and a master
// volume. There is one per process (midiSynthesizer()).
//
// Threads: the audio thread calls nextSample()/render(); player, metronome and through threads call
// sendToSynthesizer() (through the synthesizer port); the window thread calls the patch operations,
// the master volume and measureSpeed(). Every public operation takes the synthesizer's lock for its
// whole length, and render() takes it once per block of at most maxBlockFrames frames, so each
// operation is atomic to the rendering and no operation waits longer than one short block. The
// render path allocates nothing and does no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "synth/Limiter.h"
#include "synth/StereoSynthesizer.h"
#include "synth/SynthPatch.h"

namespace synth {

template <typename SampleT, unsigned ModuleCount, unsigned SubCount, unsigned VoiceCount>
class MidiSynthesizer : public BaseProducer<SampleT> {
public:
    using Voice = StereoSynthesizer<SampleT, ModuleCount, SubCount>;
    using Patch = BasicSynthPatch<ModuleCount, SubCount>;
    using ModuleSettings = BasicModulePatch<SubCount>;
    // Microseconds on the process clock (CLOCK_MONOTONIC); replaceable for tests.
    using ClockFunction = uint64_t (*)();

    static constexpr unsigned voices = VoiceCount;
    static constexpr unsigned modules = ModuleCount;
    static constexpr unsigned subOscillators = SubCount;
    static constexpr size_t maxBlockFrames = Voice::Module::maxBlock;  // frames per taking of the lock

    MidiSynthesizer();
    MidiSynthesizer(const MidiSynthesizer&) = delete;
    MidiSynthesizer& operator=(const MidiSynthesizer&) = delete;

    // --- any thread ---

    // A packed short message (status in bits 0-7, data bytes in 8-14 and 16-22). Note-off, note-on
    // (velocity 0 = note-off) and control change 120/123 (all sound/notes off) are played; every
    // other message is ignored. The channel is ignored. A release is stamped with the clock: the
    // right time for notes played as they happen.
    void sendToSynthesizer(uint32_t message);
    // The same for a message at songMs milliseconds into a song played offline: a release is
    // stamped with the song time and the clock is never read, so which released voice a later note
    // steals depends on the song alone, not on how fast it is rendered.
    void sendToSynthesizer(uint32_t message, uint32_t songMs);
    // Note number modulo 128 (note 45 = 440 Hz), velocity 1..127. False when the note was dropped:
    // no free voice, none playing the same frequency and none in its release. A steal takes the
    // voice with the earliest release stamp.
    bool noteOn(uint32_t note, uint32_t velocity);
    // Releases every voice playing the note's frequency, stamped with the clock; true when any
    // matched.
    bool noteOff(uint32_t note);
    // The same, stamped with the song time songMs (releaseStampForSong) instead of the clock.
    bool noteOffAt(uint32_t note, uint32_t songMs);
    // The release stamp of song time songMs: one more than the time, because a stamp of 0 marks a
    // held note and a note released at the very start must still be stealable. Songs of up to
    // 2^31 - 2 ms (24 days) keep their order.
    static int32_t releaseStampForSong(uint32_t songMs) { return static_cast<int32_t>(songMs + 1u); }
    // Silences every voice at once, ignoring envelopes.
    void allSoundOff();
    // Bit i set while voice i (< voiceCount) sounds. Status display.
    uint32_t activeVoiceMask() const;
    // What the status display shows of every voice, copied at one moment.
    struct OscillatorStatus {
        double frequency = 0;  // Hz
        double volume = 0;     // the oscillator's current volume, 0..1
    };
    struct VoiceStatus {
        bool sounding = false;
        // Per module: the main oscillator, then the sub-oscillators.
        OscillatorStatus oscillators[ModuleCount][1 + SubCount];
    };
    void voiceStatus(VoiceStatus (&status)[VoiceCount]) const;

    // --- audio thread (and measureSpeed) ---

    // One stereo sample on the 24-bit scale.
    void nextSample(SampleT& left, SampleT& right);
    // frames stereo samples, left first, into interleaved[2 * frames].
    void render(SampleT* interleaved, size_t frames);
    // The same as nextSample() frame by frame while any voice sounds, at most frames (up to
    // maxBlockFrames) of them: stops after the frame at which the last voice fell silent, and
    // returns how many frames were written (0 when none sounded).
    size_t renderWhileSounding(SampleT* interleaved, size_t frames);

    // --- window thread ---

    // Sample rate 44,100, default patch (one plain sine on module 0), master volume 1. Only the first
    // call does anything, so the patch survives restarts of the audio output.
    void initializeSynthesizer();
    bool initialized() const;
    // Renders at rate (Hz) from now on, the patch kept: the audio output plays at the rate of its
    // device, so every period, ramp and envelope length is derived for that rate, and the pitch is
    // the synthesizer's own at that rate. Silences every voice when the rate changes; nothing
    // happens when it stays. After initializeSynthesizer (which sets 44,100).
    void changeSampleRate(uint32_t rate);
    // Renders one second of a four-note test chord with every modulator and the envelope active on
    // module 0, fits voiceCount to the time taken (all 16 voices at 31 ms or less) and restores the
    // patch. Returns the milliseconds. The audio output must be stopped while it runs.
    double measureSpeed();
    // Voices fitted to a test chord that took ms: 1000 / ms x 0.5, limited to 1..16.
    static uint32_t voiceCountFor(double ms);

    // Patch operations: each writes all voices, whatever voiceCount is. m = module 0..3. Values
    // outside their documented ranges (SynthPatch.h) are brought into them.
    void setModuleOff(unsigned m, bool off);
    void setModuleVolume(unsigned m, double volume);  // 0..1
    void setModulePan(unsigned m, double pan);        // -1..1
    void setModuleTuning(unsigned m, int16_t semitones);
    void setMainPhase(unsigned m, double angle);  // radians
    void setSubOscillator(unsigned m, unsigned i, const SubOscillatorSettings& settings);
    void setAm(unsigned m, const AmSettings& settings);
    void setFm(unsigned m, const FmSettings& settings);
    void setEnvelope(unsigned m, const EnvelopeSettings& settings);
    void setKeyExponent(double c);
    void setMasterVolume(double volume);  // 0..1
    double masterVolume() const;

    // The patch as voice 0 holds it, with the module tunings in semitones.
    Patch patch() const;
    // Applies a whole patch through the patch operations, in the settings file's order.
    void applyPatch(const Patch& patch);

    uint32_t voiceCount() const;
    double limiterGain() const;
    double noteFrequency(uint32_t note) const { return frequencyTable_[note % 128]; }

    // The clock of real-time releases and of measureSpeed(); the process clock unless replaced.
    void setClock(ClockFunction microseconds);

    // Single-threaded inspection (tests, benchmarks): no lock is taken.
    const Voice& voice(unsigned i) const { return voices_[i]; }
    int32_t releaseTime(unsigned i) const { return releaseTime_[i]; }  // the release stamp
    void setVoiceCountForTesting(uint32_t count) { voiceCount_ = count; }

private:
    bool noteOnLocked(uint32_t note, uint32_t velocity);
    // songMs null: stamp releases with the clock.
    void dispatch(uint32_t message, const uint32_t* songMs);
    bool noteOffLocked(uint32_t note, int32_t stamp);
    void allSoundOffLocked();
    // untilSilent: stop after the frame at which the last voice fell silent. Returns the frames written.
    size_t renderLocked(SampleT* interleaved, size_t frames, bool untilSilent = false);
    int32_t clockMilliseconds() const;
    // The sounding flags change only with note operations, patch operations and rendering; keeping
    // them as a mask spares the render loop a look at every idle voice.
    void updateSounding(unsigned voice);
    void updateAllSounding();
    uint32_t usedVoices() const { return voiceCount_ >= 32 ? ~0u : (1u << voiceCount_) - 1; }

    mutable std::mutex mutex_;
    Voice voices_[VoiceCount];
    int32_t releaseTime_[VoiceCount];  // ms stamp of the release (clock or song); 0 while held or never used
    int16_t moduleTuning_[ModuleCount];
    Limiter limiter_;  // threshold 8,388,607 once initialised
    uint32_t voiceCount_ = VoiceCount;
    int64_t mixLeft_[maxBlockFrames], mixRight_[maxBlockFrames];  // the voices' sums of one block
    uint32_t sounding_ = 0;  // bit i: voice i is sounding, kept current with the voices' state
    double frequencyTable_[128];
    ClockFunction clock_;
};

using MidiSynth = MidiSynthesizer<Sample, 4, 2, 16>;

// The process-wide synthesizer, constructed on first use and living until exit.
MidiSynth& midiSynthesizer();
// The synthesizer port's entry: midiSynthesizer().sendToSynthesizer(message). Any thread.
void sendToSynthesizer(uint32_t message);

extern template class MidiSynthesizer<Sample, 4, 2, 16>;

}  // namespace synth

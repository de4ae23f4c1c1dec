/*
 * Implements the polyphonic MIDI synthesizer: MIDI words become note-on and note-off calls that
 * pick, restrike or release voices, while patch setters limit their input and push the same
 * settings into every voice. render() mixes the sounding voices block by block, then passes each
 * frame through the limiter and the master volume. One mutex guards all voice state; the public
 * methods lock it and call the Locked variants, which expect it held. sounding_ keeps one bit per
 * voice that sounds, refreshed after each change to a voice, so rendering visits only those
 * voices.
 */
#include "synth/MidiSynthesizer.h"

#include <bit>
#include <cmath>

#include "foundation/Clock.h"

namespace synth {

namespace {
// The equal-tempered semitone ratio 2^(1/12), about 1.05946.
const double semitoneFactor = std::pow(2.0, 1.0 / 12);
// The four notes measureSpeed() strikes together.
constexpr uint32_t testChord[] = {36, 48, 52, 55};
}  // namespace

// Shorten the out-of-class definitions of the class template's members.
#define SYNTH_TEMPLATE template <typename SampleT, unsigned ModuleCount, unsigned SubCount, unsigned VoiceCount>
#define SYNTH MidiSynthesizer<SampleT, ModuleCount, SubCount, VoiceCount>

SYNTH_TEMPLATE
SYNTH::MidiSynthesizer() : clock_(&tix::processMicroseconds) {
    for (int32_t& t : releaseTime_) t = 0;
    for (int16_t& t : moduleTuning_) t = 0;
    // Repeated multiplication and division from note 45 = 440 Hz.
    frequencyTable_[45] = 440.0;
    // Built step by step from note 45: note 57, twelve steps up, comes out at about 880 Hz, with
    // the rounding of each step carried along.
    for (int n = 46; n < 128; ++n) frequencyTable_[n] = frequencyTable_[n - 1] * semitoneFactor;
    for (int n = 44; n >= 0; --n) frequencyTable_[n] = frequencyTable_[n + 1] / semitoneFactor;
}

SYNTH_TEMPLATE
void SYNTH::setClock(ClockFunction microseconds) {
    std::lock_guard lock(mutex_);
    clock_ = microseconds;
}

SYNTH_TEMPLATE
int32_t SYNTH::clockMilliseconds() const {
    // Keeps the low 32 bits of the millisecond count, read as signed, so the stamp wraps modulo
    // 2^32 ms.
    return static_cast<int32_t>(static_cast<uint32_t>(clock_() / 1000));
}

SYNTH_TEMPLATE
void SYNTH::updateSounding(unsigned i) {
    // Bit i mirrors voice i, so the rendering loop can skip silent voices without asking them.
    if (voices_[i].isSounding())
        sounding_ |= 1u << i;
    else
        sounding_ &= ~(1u << i);
}

SYNTH_TEMPLATE
void SYNTH::updateAllSounding() {
    for (unsigned i = 0; i < VoiceCount; ++i) updateSounding(i);
}

// ---------------------------------------------------------------- notes

SYNTH_TEMPLATE
void SYNTH::sendToSynthesizer(uint32_t message) {
    // Without a song time a release is stamped with the current clock.
    dispatch(message, nullptr);
}

SYNTH_TEMPLATE
void SYNTH::sendToSynthesizer(uint32_t message, uint32_t songMs) {
    // With a song time the release stamp comes from releaseStampForSong().
    dispatch(message, &songMs);
}

SYNTH_TEMPLATE
void SYNTH::dispatch(uint32_t message, const uint32_t* songMs) {
    auto release = [&](uint32_t note) {
        if (songMs)
            noteOffAt(note, *songMs);
        else
            noteOff(note);
    };
    // Status in the low byte, first data byte in bits 8..14, second in bits 16..22; the channel
    // nibble is ignored. 0x7F3C90 is a note-on of note 60 at velocity 127.
    const uint32_t data1 = (message >> 8) & 0x7F;
    const uint32_t data2 = (message >> 16) & 0x7F;
    switch ((message >> 4) & 0x0F) {
        case 0x8:
            release(data1);
            break;
        case 0x9:
            // A note-on with velocity 0 counts as a note-off, as in MIDI running status.
            if (data2 == 0)
                release(data1);
            else
                noteOn(data1, data2);
            break;
        case 0xB:
            // Controllers 120 (all sound off) and 123 (all notes off) both silence at once,
            // skipping the release.
            if (data1 == 120 || data1 == 123) allSoundOff();
            break;
        default:
            break;
    }
}

SYNTH_TEMPLATE
bool SYNTH::noteOn(uint32_t note, uint32_t velocity) {
    std::lock_guard lock(mutex_);
    return noteOnLocked(note, velocity);
}

SYNTH_TEMPLATE
bool SYNTH::noteOnLocked(uint32_t note, uint32_t velocity) {
    // Velocity scales the voice volume linearly: 127 gives 1.0, 64 about 0.504.
    const double f = frequencyTable_[note % 128];
    const double g = velocity / 127.0;
    int free = -1, candidate = -1;
    // Only the first voiceCount_ voices are used. The first silent voice wins; until then the
    // released voice with the oldest release stamp is noted as a candidate.
    for (unsigned i = 0; i < voiceCount_; ++i) {
        if (!voices_[i].isSounding()) {
            free = int(i);
            break;
        }
        // A stamp of 0 marks a held voice, which is never a candidate.
        if (releaseTime_[i] != 0 && (candidate < 0 || releaseTime_[i] < releaseTime_[candidate])) candidate = int(i);
    }
    if (free < 0) {
        // Every voice sounds: a voice on the same frequency is struck again.
        for (unsigned j = 0; j < voiceCount_; ++j) {
            if (voices_[j].frequency() == f) {
                releaseTime_[j] = 0;
                voices_[j].setVolume(g);
                voices_[j].startVoice();
                updateSounding(j);
                return true;
            }
        }
        // The note is dropped and false returned when every used voice is held.
        if (candidate < 0) return false;  // held notes are never stolen
        free = candidate;
    }
    Voice& voice = voices_[free];
    // Marks the voice as held so it cannot be stolen until released.
    releaseTime_[free] = 0;
    voice.setFrequency(f);
    voice.setVolume(g);
    voice.startVoice();
    updateSounding(unsigned(free));
    return true;
}

SYNTH_TEMPLATE
bool SYNTH::noteOff(uint32_t note) {
    std::lock_guard lock(mutex_);
    return noteOffLocked(note, clockMilliseconds());
}

SYNTH_TEMPLATE
bool SYNTH::noteOffAt(uint32_t note, uint32_t songMs) {
    std::lock_guard lock(mutex_);
    return noteOffLocked(note, releaseStampForSong(songMs));
}

SYNTH_TEMPLATE
bool SYNTH::noteOffLocked(uint32_t note, int32_t stamp) {
    const double f = frequencyTable_[note % 128];
    bool matched = false;
    for (unsigned i = 0; i < voiceCount_; ++i) {
        // Every used voice on that frequency is released, including one already releasing, whose
        // stamp is then renewed.
        if (voices_[i].frequency() != f) continue;
        releaseTime_[i] = stamp;
        voices_[i].releaseVoice();
        updateSounding(i);
        matched = true;
    }
    return matched;
}

SYNTH_TEMPLATE
void SYNTH::allSoundOff() {
    std::lock_guard lock(mutex_);
    allSoundOffLocked();
}

SYNTH_TEMPLATE
void SYNTH::allSoundOffLocked() {
    // All VoiceCount voices are silenced, not only the used ones, and the whole mask is cleared.
    for (Voice& voice : voices_) voice.silenceVoice();
    sounding_ = 0;
}

SYNTH_TEMPLATE
uint32_t SYNTH::activeVoiceMask() const {
    std::lock_guard lock(mutex_);
    // Voices beyond voiceCount_ are masked out.
    return sounding_ & usedVoices();
}

SYNTH_TEMPLATE
void SYNTH::voiceStatus(VoiceStatus (&status)[VoiceCount]) const {
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < VoiceCount; ++i) {
        const Voice& voice = voices_[i];
        status[i].sounding = i < voiceCount_ && (sounding_ >> i & 1u) != 0;
        for (unsigned m = 0; m < ModuleCount; ++m) {
            const typename Voice::Module& module = voice.module(m);
            status[i].oscillators[m][0] = {module.mainOscillator().frequency(), module.mainOscillator().volume()};
            for (unsigned k = 0; k < SubCount; ++k)
                status[i].oscillators[m][1 + k] = {module.subOscillator(k).frequency(),
                                                   module.subOscillator(k).volume()};
        }
    }
}

// ---------------------------------------------------------------- rendering

SYNTH_TEMPLATE
void SYNTH::nextSample(SampleT& left, SampleT& right) {
    SampleT pair[2];
    // One frame per lock: the render path is the same as render()'s.
    std::lock_guard lock(mutex_);
    renderLocked(pair, 1);
    left = pair[0];
    right = pair[1];
}

SYNTH_TEMPLATE
void SYNTH::render(SampleT* interleaved, size_t frames) {
    while (frames > 0) {
        // The lock is taken per block, so note and patch calls from other threads get in between
        // blocks.
        const size_t block = frames < maxBlockFrames ? frames : maxBlockFrames;
        {
            std::lock_guard lock(mutex_);
            renderLocked(interleaved, block);
        }
        interleaved += 2 * block;
        frames -= block;
    }
}

// Voice by voice over the block, then the mix stage sample by sample: the voices are independent,
// so this gives exactly the samples of a sample-by-sample loop while the processor overlaps the
// work of consecutive samples of one voice.
SYNTH_TEMPLATE
size_t SYNTH::renderWhileSounding(SampleT* interleaved, size_t frames) {
    // Returns fewer frames than asked once every voice has stopped within the block.
    if (frames > maxBlockFrames) frames = maxBlockFrames;
    std::lock_guard lock(mutex_);
    return renderLocked(interleaved, frames, true);
}

SYNTH_TEMPLATE
size_t SYNTH::renderLocked(SampleT* interleaved, size_t frames, bool untilSilent) {
    // The mix buffers are cleared only as far as this block reaches.
    for (size_t n = 0; n < frames; ++n) mixLeft_[n] = mixRight_[n] = 0;
    size_t lastStop = 0;  // the frames up to the last voice's stop
    // pending &= pending - 1 drops the lowest set bit, countr_zero names it: 0b1010 visits voice
    // 1, then voice 3.
    for (uint32_t pending = sounding_ & usedVoices(); pending != 0; pending &= pending - 1) {
        const unsigned i = unsigned(std::countr_zero(pending));
        SampleT left[maxBlockFrames], right[maxBlockFrames];
        // Only the count frames the voice produced are added; later frames keep the other voices'
        // sum.
        const unsigned count = voices_[i].renderBlock(left, right, unsigned(frames));
        for (unsigned n = 0; n < count; ++n) {
            mixLeft_[n] += left[n];
            mixRight_[n] += right[n];
        }
        // The longest voice decides where the rendering stops when all fall silent.
        if (count > lastStop) lastStop = count;
        updateSounding(i);
    }
    // Frame by frame the rendering would have ended there: the limiter must not see the frames after.
    if (untilSilent && (sounding_ & usedVoices()) == 0) frames = lastStop;
    // The clamp uses the full range of the sample type.
    constexpr int64_t lo = std::numeric_limits<SampleT>::min(), hi = std::numeric_limits<SampleT>::max();
    for (size_t n = 0; n < frames; ++n) {
        int64_t l = mixLeft_[n], r = mixRight_[n];
        // The limiter sees the mix before the master volume, so a low master volume does not hide
        // an overload.
        limiter_.process(l, r);
        l = applyMasterVolume(l, this->volume_);
        r = applyMasterVolume(r, this->volume_);
        // After the limiter every value lies within the threshold; the clamp only guards extremes.
        interleaved[2 * n] = static_cast<SampleT>(l < lo ? lo : l > hi ? hi : l);
        interleaved[2 * n + 1] = static_cast<SampleT>(r < lo ? lo : r > hi ? hi : r);
    }
    return frames;
}

// ---------------------------------------------------------------- life cycle

SYNTH_TEMPLATE
bool SYNTH::initialized() const {
    std::lock_guard lock(mutex_);
    return this->sampleRate_ != 0;
}

SYNTH_TEMPLATE
void SYNTH::initializeSynthesizer() {
    {
        std::lock_guard lock(mutex_);
        // Already initialised: a second call leaves patch and voices untouched.
        if (this->sampleRate_ != 0) return;
        this->setSampleRate(standardSampleRate);
        // The threshold is the largest 24-bit sample, 2^23 - 1.
        limiter_.setup(8388607, standardSampleRate);
        this->volume_ = 1.0;
        for (unsigned i = 0; i < VoiceCount; ++i) {
            voices_[i].reset();
            releaseTime_[i] = 0;
            for (unsigned m = 0; m < ModuleCount; ++m) {
                voices_[i].module(m).setVolume(1.0);
                // Only module 0 starts on.
                voices_[i].setModuleOff(m, m != 0);
            }
        }
        updateAllSounding();
    }
    // The setters below take the mutex themselves, so they run after the locked block has ended.
    // The default envelope holds at level 1 with the longest sustain half-life, 65535 ms.
    EnvelopeSettings envelope;
    envelope.sustainLevel = 1.0;
    envelope.sustainTime = 65535;
    for (unsigned m = 0; m < ModuleCount; ++m) {
        for (unsigned k = 0; k < SubCount; ++k) setSubOscillator(m, k, SubOscillatorSettings{});
        setAm(m, AmSettings{sine, 0, 1.0, 1.0});
        setFm(m, FmSettings{sine, 0, false, 0});
        setEnvelope(m, envelope);
    }
}

SYNTH_TEMPLATE
void SYNTH::changeSampleRate(uint32_t rate) {
    std::lock_guard lock(mutex_);
    // A zero rate, an uninitialised synthesizer or an unchanged rate leave everything as it is.
    if (rate == 0 || this->sampleRate_ == 0 || rate == this->sampleRate_) return;
    // Voices are silenced first, since envelope phases and steps are derived from the rate in
    // samples.
    allSoundOffLocked();
    this->setSampleRate(rate);
    limiter_.setup(limiter_.threshold(), rate);
    for (Voice& voice : voices_) {
        voice.setSampleRate(rate);
        for (unsigned m = 0; m < ModuleCount; ++m) voice.module(m).changeSampleRate(rate);
    }
    updateAllSounding();
}

SYNTH_TEMPLATE
uint32_t SYNTH::voiceCountFor(double ms) {
    // !(ms > 0) also catches a NaN time.
    if (!(ms > 0)) return VoiceCount;  // too fast to measure
    // One second of audio taking 100 ms gives 1000 / 100 * 0.5 = 5 voices; 20 ms gives 25, capped
    // at VoiceCount; 800 ms gives 0.625, raised to 1.
    const double count = 1000 / ms * 0.5;
    if (count >= VoiceCount) return VoiceCount;
    return count < 1 ? 1 : static_cast<uint32_t>(count);
}

SYNTH_TEMPLATE
double SYNTH::measureSpeed() {
    allSoundOff();
    // Only the master volume and module 0's sub-oscillators, AM, FM and envelope are put back
    // afterwards; voiceCount_ takes the measured value.
    Patch saved = patch();

    SubOscillatorSettings testSub{0, 0.5, 1};
    // Enabled, no delay, start level 0, 100 ms attack and decay, sustain level 0.5, half-lives of
    // 300 ms held and 500 ms released.
    EnvelopeSettings testEnvelope{true, 0, 0, 100, 100, 0.5, 300, 500};
    for (unsigned k = 0; k < SubCount; ++k) setSubOscillator(0, k, testSub);
    setAm(0, AmSettings{sine, 1, 0, 1});
    setFm(0, FmSettings{sine, 1, false, 1});
    setEnvelope(0, testEnvelope);

    uint32_t rate;
    ClockFunction clock;
    {
        std::lock_guard lock(mutex_);
        // The chord needs its four voices whatever an earlier measurement left.
        voiceCount_ = VoiceCount;
        // Rate and clock are copied under the lock, so the timed loop itself holds no lock but
        // render()'s.
        rate = this->sampleRate_;
        clock = clock_;
    }
    for (uint32_t note : testChord) noteOn(note, 127);

    SampleT buffer[2 * maxBlockFrames];
    const uint64_t start = clock();
    // Renders exactly one second of audio, rate frames, in blocks of at most maxBlockFrames.
    for (uint32_t done = 0; done < rate;) {
        const uint32_t frames = rate - done < maxBlockFrames ? rate - done : uint32_t(maxBlockFrames);
        render(buffer, frames);
        done += frames;
    }
    const double ms = double(clock() - start) / 1000.0;

    allSoundOff();
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, since noteOn reads voiceCount_ on other threads.
        voiceCount_ = voiceCountFor(ms);
    }
    setMasterVolume(saved.masterVolume);
    const ModuleSettings& module0 = saved.modules[0];
    for (unsigned k = 0; k < SubCount; ++k) setSubOscillator(0, k, module0.sub[k]);
    setAm(0, module0.am);
    setFm(0, module0.fm);
    setEnvelope(0, module0.envelope);
    return ms;
}

// ---------------------------------------------------------------- patch

SYNTH_TEMPLATE
void SYNTH::setModuleOff(unsigned m, bool off) {
    // An out-of-range module index is ignored, as in every module setter.
    if (m >= ModuleCount) return;
    std::lock_guard lock(mutex_);
    for (Voice& voice : voices_) voice.setModuleOff(m, off);
    updateAllSounding();
}

SYNTH_TEMPLATE
void SYNTH::setModuleVolume(unsigned m, double volume) {
    if (m >= ModuleCount) return;
    volume = bounded(volume, 0, 1);
    std::lock_guard lock(mutex_);
    for (Voice& voice : voices_) voice.module(m).setVolume(volume);
}

SYNTH_TEMPLATE
void SYNTH::setModulePan(unsigned m, double pan) {
    if (m >= ModuleCount) return;
    pan = bounded(pan, -1, 1);
    std::lock_guard lock(mutex_);
    for (Voice& voice : voices_) voice.setPan(m, pan);
}

SYNTH_TEMPLATE
void SYNTH::setModuleTuning(unsigned m, int16_t semitones) {
    if (m >= ModuleCount) return;
    if (semitones > patchLimits::maxTuning) semitones = patchLimits::maxTuning;
    if (semitones < -patchLimits::maxTuning) semitones = -patchLimits::maxTuning;
    // The integer power of the semitone, inverted for downward tunings.
    double factor = 1.0;
    // Twelve steps give a factor of about 2; -12 gives about 0.5.
    for (int i = 0; i < (semitones < 0 ? -semitones : semitones); ++i) factor *= semitoneFactor;
    if (semitones < 0) factor = 1 / factor;
    std::lock_guard lock(mutex_);
    moduleTuning_[m] = semitones;
    for (Voice& voice : voices_) voice.setTuning(m, factor);
}

SYNTH_TEMPLATE
void SYNTH::setMainPhase(unsigned m, double angle) {
    if (m >= ModuleCount) return;
    angle = bounded(angle, 0, patchLimits::maxPhase);
    std::lock_guard lock(mutex_);
    // Voice 0 stands for all voices: when it already has the angle, no voice is updated.
    if (angle == voices_[0].module(m).mainOscillator().phaseAngle()) return;
    for (Voice& voice : voices_) voice.module(m).setMainPhase(angle);
}

SYNTH_TEMPLATE
void SYNTH::setSubOscillator(unsigned m, unsigned i, const SubOscillatorSettings& settings) {
    if (m >= ModuleCount) return;
    using namespace patchLimits;
    const SubOscillatorSettings s{bounded(settings.phase, 0, maxPhase), bounded(settings.volume, 0, 1),
                                  bounded(settings.semitones, -maxSemitones, maxSemitones)};
    std::lock_guard lock(mutex_);
    for (Voice& voice : voices_) voice.module(m).setSubOscillator(i, s);
}

SYNTH_TEMPLATE
void SYNTH::setAm(unsigned m, const AmSettings& settings) {
    if (m >= ModuleCount) return;
    using namespace patchLimits;
    const AmSettings s{settings.waveform, bounded(settings.frequency, 0, maxFrequency),
                       bounded(settings.minimum, -maxAmLevel, maxAmLevel, 1.0),
                       bounded(settings.maximum, -maxAmLevel, maxAmLevel, 1.0)};
    std::lock_guard lock(mutex_);
    for (Voice& voice : voices_) voice.module(m).setAm(s);
}

SYNTH_TEMPLATE
void SYNTH::setFm(unsigned m, const FmSettings& settings) {
    if (m >= ModuleCount) return;
    using namespace patchLimits;
    const FmSettings s{settings.waveform, bounded(settings.frequency, 0, maxFrequency), settings.relative,
                       bounded(settings.depth, 0, maxFmDepth)};
    std::lock_guard lock(mutex_);
    for (Voice& voice : voices_) voice.module(m).setFm(s);
}

SYNTH_TEMPLATE
void SYNTH::setEnvelope(unsigned m, const EnvelopeSettings& settings) {
    if (m >= ModuleCount) return;
    EnvelopeSettings s = settings;
    s.startLevel = bounded(s.startLevel, 0, 1);
    s.sustainLevel = bounded(s.sustainLevel, 0, 1);
    std::lock_guard lock(mutex_);
    for (Voice& voice : voices_) voice.module(m).setEnvelope(s);
    // Changing the envelope can change which voices sound, so the mask is refreshed.
    updateAllSounding();
}

SYNTH_TEMPLATE
void SYNTH::setKeyExponent(double c) {
    c = bounded(c, -patchLimits::maxKeyExponent, patchLimits::maxKeyExponent);
    std::lock_guard lock(mutex_);
    for (Voice& voice : voices_)
        for (unsigned m = 0; m < ModuleCount; ++m) voice.module(m).setKeyExponent(c);
}

SYNTH_TEMPLATE
void SYNTH::setMasterVolume(double volume) {
    volume = bounded(volume, 0, 1);
    std::lock_guard lock(mutex_);
    this->volume_ = volume;
}

SYNTH_TEMPLATE
double SYNTH::masterVolume() const {
    std::lock_guard lock(mutex_);
    return this->volume_;
}

SYNTH_TEMPLATE
uint32_t SYNTH::voiceCount() const {
    std::lock_guard lock(mutex_);
    return voiceCount_;
}

SYNTH_TEMPLATE
double SYNTH::limiterGain() const {
    std::lock_guard lock(mutex_);
    return limiter_.gain();
}

SYNTH_TEMPLATE
typename SYNTH::Patch SYNTH::patch() const {
    std::lock_guard lock(mutex_);
    Patch p;
    // Voice 0 stands for all voices, since every setter applies the same settings to each of them.
    const Voice& voice = voices_[0];
    p.masterVolume = this->volume_;
    // The key exponent is read from module 0's main oscillator, as setKeyExponent() sets it alike
    // in all modules.
    p.keyExponent = voice.module(0).mainOscillator().keyExponent();
    for (unsigned m = 0; m < ModuleCount; ++m) {
        const typename Voice::Module& module = voice.module(m);
        ModuleSettings& out = p.modules[m];
        out.off = module.moduleOff();
        out.volume = module.volume();
        out.pan = voice.pan(m);
        out.tuning = moduleTuning_[m];
        out.mainPhase = module.mainOscillator().phaseAngle();
        for (unsigned k = 0; k < SubCount; ++k) out.sub[k] = module.subOscillatorSettings(k);
        out.am = module.amSettings();
        out.fm = module.fmSettings();
        out.envelope = module.envelopeSettings();
    }
    return p;
}

SYNTH_TEMPLATE
void SYNTH::applyPatch(const Patch& p) {
    // Each setter takes the lock separately, so a block may be rendered between two of them.
    setMasterVolume(p.masterVolume);
    setKeyExponent(p.keyExponent);
    for (unsigned m = 0; m < ModuleCount; ++m) {
        const ModuleSettings& module = p.modules[m];
        setModuleOff(m, module.off);
        setModuleVolume(m, module.volume);
        setModulePan(m, module.pan);
        setModuleTuning(m, module.tuning);
        setMainPhase(m, module.mainPhase);
        for (unsigned k = 0; k < SubCount; ++k) setSubOscillator(m, k, module.sub[k]);
        setAm(m, module.am);
        setFm(m, module.fm);
        setEnvelope(m, module.envelope);
    }
}

#undef SYNTH
#undef SYNTH_TEMPLATE

// The only instantiation, with 4 modules, 2 sub-oscillators and 16 voices, which the member
// definitions in this file need.
template class MidiSynthesizer<Sample, 4, 2, 16>;

MidiSynth& midiSynthesizer() {
    // Made on the first call; C++ makes that first construction thread-safe.
    static MidiSynth instance;
    return instance;
}

// Forwards a MIDI word to the process-wide synthesizer.
void sendToSynthesizer(uint32_t message) { midiSynthesizer().sendToSynthesizer(message); }

}  // namespace synth

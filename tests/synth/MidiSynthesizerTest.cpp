/*
 * Tests MidiSynth: the note frequency table, initialisation and the default patch, rendering,
 * voice allocation with retriggering and with stealing by release stamp, dispatch of MIDI
 * messages, limiting, the voice count from a measured render time, and the patch setters.
 * makeSynth returns an initialised synthesizer reading the hand-stepped fakeClock, reset to 0, so
 * each clock release stamp is fakeMicroseconds / 1000. slowClock is switched in only for
 * measureSpeed, so each of its reads moves time on by 100 ms.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include "synth/MidiSynthesizer.h"

namespace synth {
namespace {

// A clock the tests step by hand (microseconds).
uint64_t fakeMicroseconds = 0;
// A free function so it can be handed to setClock. Every makeSynth resets the shared counter it
// reads.
uint64_t fakeClock() { return fakeMicroseconds; }
// A clock that advances 100 ms every time it is read.
uint64_t slowClock() { return fakeMicroseconds += 100000; }

std::unique_ptr<MidiSynth> makeSynth() {
    auto synth = std::make_unique<MidiSynth>();
    synth->initializeSynthesizer();
    fakeMicroseconds = 0;
    synth->setClock(&fakeClock);
    return synth;
}

// The status byte and channel go in bits 0–7, the note in 8–15 and the velocity in 16–23. For
// example, (0, 60, 100) = 0x90 | 0x3C00 | 0x640000 = 0x643C90.
constexpr uint32_t noteOnMessage(uint32_t channel, uint32_t note, uint32_t velocity) {
    return 0x90 | channel | note << 8 | velocity << 16;
}

TEST(MidiSynthesizer, FrequencyTableCentresNote45On440) {
    MidiSynth synth;
    EXPECT_EQ(synth.noteFrequency(45), 440.0);
    EXPECT_NEAR(synth.noteFrequency(57), 880, 1e-9);
    EXPECT_NEAR(synth.noteFrequency(33), 220, 1e-9);
    // Note 0 is 45 semitones below 440 Hz: 440 × 2^(−45/12) ≈ 32.7032.
    EXPECT_NEAR(synth.noteFrequency(0), 32.7032, 1e-4);
    EXPECT_NEAR(synth.noteFrequency(127), 50175.4, 0.1);
    // An index past 127 gives the frequency of the index minus 128.
    EXPECT_EQ(synth.noteFrequency(45 + 128), 440.0);
    for (uint32_t n = 1; n < 128; ++n) EXPECT_GT(synth.noteFrequency(n), synth.noteFrequency(n - 1));
}

TEST(MidiSynthesizer, ConstructionAndInitialisation) {
    MidiSynth synth;
    EXPECT_FALSE(synth.initialized());
    // Before initialisation the master volume is 0, so nextSample overwrites the 1s with silence.
    EXPECT_EQ(synth.masterVolume(), 0);
    EXPECT_EQ(synth.voiceCount(), 16u);
    Sample l = 1, r = 1;
    synth.nextSample(l, r);
    EXPECT_EQ(l, 0);
    synth.initializeSynthesizer();
    EXPECT_TRUE(synth.initialized());
    EXPECT_EQ(synth.sampleRate(), 44100u);

    SynthPatch expected;
    // The default patch has only module 0 switched on, its envelope disabled, and AM set to a
    // neutral sine.
    for (unsigned m = 0; m < 4; ++m) {
        ModulePatch& module = expected.modules[m];
        module.off = m != 0;
        module.envelope = EnvelopeSettings{false, 0, 0, 0, 0, 1.0, 65535, 0};
        module.am = AmSettings{sine, 0, 1, 1};
    }
    EXPECT_EQ(synth.patch(), expected);
    // A second initialisation keeps the patch.
    synth.setModuleVolume(0, 0.5);
    synth.setMasterVolume(0.25);
    synth.initializeSynthesizer();
    EXPECT_EQ(synth.patch().modules[0].volume, 0.5);
    EXPECT_EQ(synth.masterVolume(), 0.25);
}

// Note 45 renders as a sine with a period of exactly 100 samples at the level of velocity and
// master volume; note 57 has period 50.
TEST(MidiSynthesizer, RendersNotesWithWholeSamplePeriods) {
    struct Case {
        uint32_t note, velocity;
        double master;
        uint32_t period;
    };
    for (const Case& c : {Case{45, 127, 1.0, 100}, Case{45, 64, 1.0, 100}, Case{45, 127, 0.5, 100}, Case{57, 100, 1.0, 50}}) {
        auto synth = makeSynth();
        synth->setMasterVolume(c.master);
        ASSERT_TRUE(synth->noteOn(c.note, c.velocity));
        std::vector<Sample> out(2 * 400);
        synth->render(out.data(), 400);
        // The true period at 440 Hz is 44100/440 ≈ 100.227 samples. The expected wave still wraps
        // its sample index at the whole period, so the oscillator restarts every 100 samples (50
        // for note 57 at 880 Hz).
        const double exact = 44100.0 / synth->noteFrequency(c.note);
        for (uint32_t i = 0; i < 400; ++i) {
            const Sample s = Sample(std::sin(2.0 * M_PI * double(i % c.period) / exact) * 8388607.0);
            const Sample voice = Sample(s * (c.velocity / 127.0));
            // At master volume 1.0 the voice value is compared without a second multiply, so it is
            // truncated only once; at 0.5 it is truncated again.
            const Sample expected = c.master == 1.0 ? voice : Sample(voice * c.master);
            ASSERT_EQ(out[2 * i], expected) << "note " << c.note << " sample " << i;
            ASSERT_EQ(out[2 * i + 1], expected);
        }
    }
}

TEST(MidiSynthesizer, NextSampleAndRenderAgree) {
    auto a = makeSynth();
    auto b = makeSynth();
    for (auto* s : {a.get(), b.get()}) {
        // Both synthesizers get the same FM patch and the same two notes, so the block render and
        // the per-sample calls must match bit for bit.
        s->setFm(0, FmSettings{triangle, 3, false, 2});
        s->noteOn(40, 90);
        s->noteOn(47, 60);
    }
    std::vector<Sample> block(2 * 1000);
    b->render(block.data(), 1000);
    for (size_t i = 0; i < 1000; ++i) {
        Sample l, r;
        a->nextSample(l, r);
        ASSERT_EQ(l, block[2 * i]) << i;
        ASSERT_EQ(r, block[2 * i + 1]) << i;
    }
}

TEST(MidiSynthesizer, SameNoteTwiceTakesTwoVoicesAndOneNoteOffReleasesBoth) {
    auto synth = makeSynth();
    EXPECT_TRUE(synth->noteOn(60, 100));
    EXPECT_TRUE(synth->noteOn(60, 100));
    // One bit per voice: the second note-on for note 60 took voice 1.
    EXPECT_EQ(synth->activeVoiceMask(), 0b11u);
    fakeMicroseconds = 5000000;
    EXPECT_TRUE(synth->noteOff(60));
    EXPECT_EQ(synth->activeVoiceMask(), 0u);
    // The release stamp is the clock in ms: 5000000 µs / 1000 = 5000.
    EXPECT_EQ(synth->releaseTime(0), 5000);
    EXPECT_EQ(synth->releaseTime(1), 5000);
    // A note-off for a note no voice holds returns false.
    EXPECT_FALSE(synth->noteOff(61));
}

TEST(MidiSynthesizer, FullVoicesDropRetriggerOrStealTheEarliestRelease) {
    auto synth = makeSynth();
    synth->setVoiceCountForTesting(2);
    EXPECT_TRUE(synth->noteOn(60, 100));
    EXPECT_TRUE(synth->noteOn(62, 100));
    EXPECT_FALSE(synth->noteOn(64, 100)) << "held notes are never stolen";
    EXPECT_TRUE(synth->noteOn(60, 50)) << "the voice playing 60 is struck again";
    // Striking the held note again reuses its voice at the new velocity over 127.
    EXPECT_DOUBLE_EQ(synth->voice(0).volume(), 50 / 127.0);
    EXPECT_EQ(synth->voice(1).frequency(), synth->noteFrequency(62));

    // Released but still sounding (a long release): the earliest release is taken.
    auto released = makeSynth();
    released->setVoiceCountForTesting(2);
    // A 5000 ms release keeps both voices sounding, and counted as active, after their note-offs.
    released->setEnvelope(0, EnvelopeSettings{true, 0, 0, 0, 0, 1.0, 65535, 5000});
    released->noteOn(60, 100);
    released->noteOn(62, 100);
    Sample l, r;
    released->nextSample(l, r);  // the envelopes leave 0
    fakeMicroseconds = 2000000;
    released->noteOff(62);
    fakeMicroseconds = 1000000;  // signed comparison of the times, not the order of the calls
    released->noteOff(60);
    EXPECT_EQ(released->activeVoiceMask(), 0b11u);
    // Voice 0's stamp of 1000 is earlier than voice 1's 2000, so voice 0 is taken; its stamp goes
    // back to 0, which marks a held note.
    EXPECT_TRUE(released->noteOn(64, 100));
    EXPECT_EQ(released->voice(0).frequency(), released->noteFrequency(64));
    EXPECT_EQ(released->releaseTime(0), 0);
    EXPECT_EQ(released->releaseTime(1), 2000);
    // Voices at or above the voice count are neither used nor mixed.
    EXPECT_EQ(released->voice(2).frequency(), 0);
}

// Releases at a song time are stamped with it (one more, since 0 marks a held note) and never with
// the clock: a note released at song time 0 is stolen before one released later.
TEST(MidiSynthesizer, SongTimeReleasesIgnoreTheClock) {
    auto synth = makeSynth();
    synth->setVoiceCountForTesting(2);
    synth->setEnvelope(0, EnvelopeSettings{true, 0, 0, 0, 0, 1.0, 65535, 5000});
    synth->sendToSynthesizer(noteOnMessage(0, 60, 100), 0);
    synth->sendToSynthesizer(noteOnMessage(3, 62, 100), 0);
    Sample l, r;
    synth->nextSample(l, r);  // the envelopes leave 0
    fakeMicroseconds = 9000000;
    // A note-off at song time 5 gets stamp 6, not the 9000 the clock would give. The note-on came
    // on channel 3, and the note-off on channel 0 still releases it.
    synth->sendToSynthesizer(0x80 | 60 << 8, 5);
    EXPECT_TRUE(synth->noteOffAt(62, 0));
    // Note 64 is held nowhere, so this returns false.
    EXPECT_FALSE(synth->noteOffAt(64, 0));
    EXPECT_EQ(synth->releaseTime(0), 6);
    EXPECT_EQ(synth->releaseTime(1), 1);
    EXPECT_EQ(synth->activeVoiceMask(), 0b11u);
    // Voice 1's stamp of 1 is earlier than voice 0's 6, so voice 1 takes note 64.
    synth->sendToSynthesizer(noteOnMessage(0, 64, 100), 10);
    EXPECT_EQ(synth->voice(1).frequency(), synth->noteFrequency(64));
    EXPECT_EQ(synth->voice(0).frequency(), synth->noteFrequency(60));
    // Velocity 0 at a song time is a release at that time too.
    synth->sendToSynthesizer(noteOnMessage(0, 64, 0), 20);
    EXPECT_EQ(synth->releaseTime(1), 21);
    EXPECT_EQ(MidiSynth::releaseStampForSong(0), 1);
    // The largest song time gives 2147483647, the greatest signed 32-bit value.
    EXPECT_EQ(MidiSynth::releaseStampForSong(2147483646u), 2147483647);
}

TEST(MidiSynthesizer, MessagesAreDispatchedWhateverTheChannel) {
    struct Case {
        uint32_t message;
        uint32_t maskAfter;
    };
    // Each case starts with note 48 held on voice 0.
    const Case cases[] = {
        {noteOnMessage(5, 50, 90), 0b11},
        {noteOnMessage(15, 48, 0), 0b00},            // velocity 0 = note-off
        {0x83 | 48 << 8 | 64 << 16, 0b00},           // note-off
        {0x8F | 50 << 8, 0b01},                      // note-off of another note
        {0xB2 | 120 << 8, 0b00},                     // all sound off
        {0xB9 | 123 << 8, 0b00},                     // all notes off
        {0xB0 | 7 << 8 | 10 << 16, 0b01},            // volume: ignored
        {0xC0 | 5 << 8, 0b01},                       // program change: ignored
        {0xE0 | 0x40 << 16, 0b01},                   // pitch bend: ignored
        {0xFF, 0b01},                                // reset: ignored
    };
    // Each case gets a fresh synthesizer with one held note, so the cases cannot affect one
    // another.
    for (const Case& c : cases) {
        auto synth = makeSynth();
        synth->sendToSynthesizer(noteOnMessage(0, 48, 100));
        synth->sendToSynthesizer(c.message);
        EXPECT_EQ(synth->activeVoiceMask(), c.maskAfter) << std::hex << c.message;
    }
}

TEST(MidiSynthesizer, AllSoundOffIgnoresEnvelopes) {
    auto synth = makeSynth();
    synth->setEnvelope(0, EnvelopeSettings{true, 0, 0, 0, 0, 1.0, 65535, 5000});
    synth->noteOn(40, 100);
    Sample l, r;
    synth->nextSample(l, r);
    synth->noteOff(40);
    EXPECT_EQ(synth->activeVoiceMask(), 1u);
    // Even the voice still fading through its 5000 ms release is cut, and the next sample is
    // silent.
    synth->allSoundOff();
    EXPECT_EQ(synth->activeVoiceMask(), 0u);
    synth->nextSample(l, r);
    EXPECT_EQ(l, 0);
}

TEST(MidiSynthesizer, LoudChordsAreLimitedToTheScale) {
    auto synth = makeSynth();
    // Sixteen notes at full velocity sum well past full scale. The limiter holds the peak to
    // 8388607, and a peak above 8000000 shows the sound is held at the limit rather than scaled
    // far down.
    for (uint32_t n = 40; n < 56; ++n) synth->noteOn(n, 127);
    std::vector<Sample> out(2 * 4410);
    synth->render(out.data(), 4410);
    Sample peak = 0;
    for (Sample s : out) peak = std::max(peak, s < 0 ? Sample(-s) : s);
    EXPECT_LE(peak, 8388607);
    EXPECT_GT(peak, 8000000);
    EXPECT_LT(synth->limiterGain(), 1.0);
}

TEST(MidiSynthesizer, VoiceCountFromTheMeasuredTime) {
    struct Case {
        double ms;
        uint32_t voices;
    };
    // Every pair here equals 500 / ms rounded down and held to 1..16. For example, 500 / 31.5 =
    // 15.87 gives 15, 500 / 251 gives 1, and 0 ms or 10 ms give the top value of 16.
    for (const Case& c : {Case{100, 5}, Case{31, 16}, Case{31.5, 15}, Case{62.5, 8}, Case{250, 2}, Case{251, 1},
                          Case{5000, 1}, Case{0, 16}, Case{10, 16}}) {
        EXPECT_EQ(MidiSynth::voiceCountFor(c.ms), c.voices) << c.ms;
    }
}

TEST(MidiSynthesizer, MeasureSpeedFitsTheVoicesAndRestoresThePatch) {
    auto synth = makeSynth();
    synth->setSubOscillator(0, 1, SubOscillatorSettings{0.5, 0.25, -5});
    synth->setEnvelope(0, EnvelopeSettings{true, 5, 0.1, 20, 30, 0.7, 800, 90});
    synth->setAm(0, AmSettings{triangle, 4, 0.5, 1});
    synth->setMasterVolume(0.75);
    synth->setVoiceCountForTesting(1);  // an earlier slow measurement
    const SynthPatch before = synth->patch();
    synth->setClock(&slowClock);
    // Each read of slowClock adds 100 ms, so the measured time is 100.0 ms, which gives 5 voices
    // as in the table above.
    EXPECT_EQ(synth->measureSpeed(), 100.0);
    EXPECT_EQ(synth->voiceCount(), 5u);
    // The voice count changes, but the patch set before the measurement and the silence of the
    // voices are both restored.
    EXPECT_EQ(synth->patch(), before);
    EXPECT_EQ(synth->activeVoiceMask(), 0u);
}

TEST(MidiSynthesizer, MeasureSpeedRendersTheFourNoteTestChord) {
    auto synth = makeSynth();
    synth->setClock(&slowClock);
    synth->measureSpeed();
    // The chord's voices played their notes with the test sound.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(synth->voice(i).frequency(), synth->noteFrequency(std::array{36, 48, 52, 55}[i])) << i;
    EXPECT_EQ(synth->voice(4).frequency(), 0);
}

TEST(MidiSynthesizer, PatchOperationsWriteEveryVoice) {
    auto synth = makeSynth();
    synth->setVoiceCountForTesting(3);
    synth->setModuleOff(2, false);
    synth->setModuleVolume(2, 0.6);
    synth->setModulePan(2, -0.4);
    synth->setModuleTuning(2, -12);
    synth->setMainPhase(2, 1.0);
    synth->setKeyExponent(0.5);
    // All 16 voices are written, not only the 3 below the voice count. A tuning of −12 gives the
    // factor 2^(−12/12) = 0.5. The key exponent reaches module 3's sub oscillator but not its AM
    // oscillator.
    for (unsigned i = 0; i < 16; ++i) {
        const MidiSynth::Voice& voice = synth->voice(i);
        EXPECT_FALSE(voice.module(2).moduleOff()) << i;
        EXPECT_EQ(voice.module(2).volume(), 0.6) << i;
        EXPECT_EQ(voice.pan(2), -0.4) << i;
        EXPECT_NEAR(voice.frequencyFactor(2), 0.5, 1e-12) << i;
        EXPECT_EQ(voice.module(2).mainOscillator().phaseAngle(), 1.0) << i;
        EXPECT_EQ(voice.module(3).subOscillator(1).keyExponent(), 0.5) << i;
        EXPECT_EQ(voice.module(3).amModulator().oscillator.keyExponent(), 0) << i;
    }
    EXPECT_EQ(synth->patch().modules[2].tuning, -12);
    // A tuning of 7 gives 2^(7/12) ≈ 1.4983, read from voice 15.
    EXPECT_NEAR(std::pow(2.0, 7 / 12.0), [&] {
        synth->setModuleTuning(1, 7);
        return synth->voice(15).frequencyFactor(1);
    }(), 1e-12);
}

TEST(MidiSynthesizer, PatchValuesAreHeldInTheirRanges) {
    auto synth = makeSynth();
    synth->setModuleVolume(0, 3);
    synth->setModulePan(0, -7);
    synth->setModuleTuning(0, 1000);
    synth->setMasterVolume(NAN);
    synth->setSubOscillator(0, 0, SubOscillatorSettings{-1, 9, 500});
    synth->setAm(0, AmSettings{sine, -4, -9, NAN});
    synth->setFm(0, FmSettings{sine, 1e9, false, 1e9});
    const SynthPatch p = synth->patch();
    // The clamped values: volume 3 → 1, pan −7 → −1, tuning 1000 → 36, NaN master → 0, sub {−1, 9,
    // 500} → {0, 1, 48}, AM {−4, −9, NaN} → {0, −1, 1}, and FM {1e9, 1e9} → {1e6, 48}.
    EXPECT_EQ(p.modules[0].volume, 1);
    EXPECT_EQ(p.modules[0].pan, -1);
    EXPECT_EQ(p.modules[0].tuning, 36);
    EXPECT_EQ(p.masterVolume, 0);
    EXPECT_EQ(p.modules[0].sub[0], (SubOscillatorSettings{0, 1, 48}));
    EXPECT_EQ(p.modules[0].am, (AmSettings{sine, 0, -1, 1}));
    EXPECT_EQ(p.modules[0].fm, (FmSettings{sine, 1e6, false, 48}));
}

// A modulator above half the sample rate switches itself off, so the note sounds exactly as without
// it; just below, it still acts. The frequency is kept as given, for the window and the file.
TEST(MidiSynthesizer, ModulatorsAboveHalfTheSampleRateSwitchOff) {
    const AmSettings noAm{sine, 0, 1, 1};
    const FmSettings noFm{sine, 0, false, 0};
    struct Case {
        const char* what;
        AmSettings am;
        FmSettings fm;
        bool acts;
    };
    // Note 45 plays at 440 Hz, so the relative FM ratios 50 and 100 are 22,000 and 44,000 Hz.
    const Case cases[] = {
        {"AM 30 kHz", AmSettings{square, 30000, 0, 1}, noFm, false},
        {"AM 22.06 kHz", AmSettings{square, 22060, 0, 1}, noFm, false},
        {"AM 22 kHz", AmSettings{square, 22000, 0, 1}, noFm, true},
        {"FM 30 kHz", noAm, FmSettings{square, 30000, false, 12}, false},
        {"FM 22 kHz", noAm, FmSettings{square, 22000, false, 12}, true},
        {"FM 100 x note", noAm, FmSettings{square, 100, true, 12}, false},
        {"FM 50 x note", noAm, FmSettings{square, 50, true, 12}, true},
    };
    constexpr size_t frames = 2000;
    auto play = [&](const AmSettings& am, const FmSettings& fm) {
        auto synth = makeSynth();
        synth->setAm(0, am);
        synth->setFm(0, fm);
        // The patch keeps the requested frequency even when the modulator switches itself off.
        EXPECT_EQ(synth->patch().modules[0].am, am);
        EXPECT_EQ(synth->patch().modules[0].fm, fm);
        synth->noteOn(45, 100);
        std::vector<Sample> out(2 * frames);
        synth->render(out.data(), frames);
        const MidiSynth::Voice::Module& module = synth->voice(0).module(0);
        return std::make_tuple(out, module.amModulator().isActive(), module.fmModulator().isActive());
    };
    // The reference render uses neutral modulators, which must both be inactive.
    const auto [plain, amOff, fmOff] = play(noAm, noFm);
    ASSERT_FALSE(amOff || fmOff);
    for (const Case& c : cases) {
        const auto [out, amActive, fmActive] = play(c.am, c.fm);
        EXPECT_EQ(amActive || fmActive, c.acts) << c.what;
        // A modulator that acts must change the output; one switched off must leave it
        // bit-identical to the reference.
        if (c.acts)
            EXPECT_NE(out, plain) << c.what;
        else
            EXPECT_EQ(out, plain) << c.what;
    }
}

TEST(MidiSynthesizer, MainPhaseChangesOnlyWhenTheAngleDiffers) {
    auto synth = makeSynth();
    synth->noteOn(45, 100);
    Sample l, r;
    for (int i = 0; i < 10; ++i) synth->nextSample(l, r);
    synth->setMainPhase(0, M_PI);
    const uint32_t phase = synth->voice(0).module(0).mainOscillator().phase();
    // After 10 samples the phase is 10. An angle of π is half of the 100-sample period, so it adds
    // 50, giving 60.
    EXPECT_EQ(phase, 10u + 50u);
    synth->setMainPhase(0, M_PI);  // the same angle: the running phase is not shifted again
    EXPECT_EQ(synth->voice(0).module(0).mainOscillator().phase(), phase);
}

}  // namespace
}  // namespace synth

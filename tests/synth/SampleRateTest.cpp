// The synthesizer rendering at another rate than 44,100 Hz (a JACK server's), and the ring that
// carries its frames to the JACK callback.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "synth/MidiSynthesizer.h"
#include "synth/StereoFrameRing.h"

namespace synth {
namespace {

std::unique_ptr<MidiSynth> makeSynth(uint32_t rate) {
    auto synth = std::make_unique<MidiSynth>();
    synth->initializeSynthesizer();
    synth->changeSampleRate(rate);
    return synth;
}

// A patch with every rate-dependent part in use: sub-oscillators, AM and FM (square edges, whose
// ramp length follows the rate), an envelope, and a second module.
void installRichPatch(MidiSynth& s) {
    s.setSubOscillator(0, 0, SubOscillatorSettings{0.5, 0.5, 7});
    s.setAm(0, AmSettings{square, 5, 0.25, 1});
    s.setFm(0, FmSettings{triangle, 0.5, true, 1});
    s.setEnvelope(0, EnvelopeSettings{true, 10, 0.2, 30, 40, 0.6, 500, 200});
    s.setModuleOff(1, false);
    s.setModuleTuning(1, 12);
    s.setModulePan(1, -0.5);
}

std::vector<Sample> renderNotes(MidiSynth& s, size_t frames) {
    // Soft enough that the limiter never acts: its gain would carry over from earlier renders.
    s.noteOn(45, 50);
    s.noteOn(52, 40);
    std::vector<Sample> out(2 * frames);
    s.render(out.data(), frames / 2);
    s.noteOff(45);
    s.render(out.data() + frames, frames - frames / 2);
    return out;
}

// Rising zero crossings of the left channel over a stretch: the frequency of a plain sine.
double measuredFrequency(const std::vector<Sample>& interleaved, double rate) {
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = 1; i < interleaved.size() / 2; ++i) {
        if (interleaved[2 * (i - 1)] < 0 && interleaved[2 * i] >= 0) {
            if (crossings++ == 0) first = i;
            last = i;
        }
    }
    return crossings < 2 ? 0 : rate * double(crossings - 1) / double(last - first);
}

// At each rate the whole-sample period is the rate's own (sample rate / frequency, truncated),
// and the sound has the pitch of that period: what a device at that rate plays.
TEST(SynthesizerSampleRate, NotesTakeTheWholeSamplePeriodOfTheRate) {
    struct Case {
        uint32_t rate, note, period;
    };
    for (const Case& c : {Case{44100, 45, 100}, Case{48000, 45, 109}, Case{48000, 57, 54}, Case{48000, 69, 27},
                          Case{96000, 45, 218}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, note " << c.note);
        auto synth = makeSynth(c.rate);
        EXPECT_EQ(synth->sampleRate(), c.rate);
        ASSERT_TRUE(synth->noteOn(c.note, 127));
        EXPECT_EQ(synth->voice(0).module(0).mainOscillator().period(), c.period);
        std::vector<Sample> out(2 * c.rate);  // one second
        synth->render(out.data(), c.rate);
        EXPECT_NEAR(measuredFrequency(out, c.rate), double(c.rate) / c.period, 0.01);
    }
}

// Envelope lengths are milliseconds at every rate: an attack of 10 ms reaches 1.0 after 480
// samples at 48,000 Hz (441 at 44,100).
TEST(SynthesizerSampleRate, EnvelopeTimesStayMilliseconds) {
    for (uint32_t rate : {44100u, 48000u}) {
        auto synth = makeSynth(rate);
        synth->setEnvelope(0, EnvelopeSettings{true, 0, 0.5, 10, 0, 1.0, 65535, 0});
        ASSERT_TRUE(synth->noteOn(45, 127));
        const uint32_t attack = rate / 100;
        std::vector<Sample> out(2 * (attack + 1));
        synth->render(out.data(), attack);
        EXPECT_LT(synth->voice(0).module(0).envelope().level(), 1.0) << rate;
        synth->render(out.data(), 1);
        EXPECT_EQ(synth->voice(0).module(0).envelope().level(), 1.0) << rate;
    }
}

// A note above half of 44,100 Hz but below half of 48,000 Hz is silent at the one rate and
// sounds at the other; back at 44,100 it is silent again.
TEST(SynthesizerSampleRate, TheNyquistLimitFollowsTheRate) {
    auto synth = makeSynth(44100);
    const uint32_t note = 113;  // about 22,350 Hz
    ASSERT_GT(synth->noteFrequency(note), 22050.0);
    ASSERT_LT(synth->noteFrequency(note), 24000.0);
    synth->noteOn(note, 127);
    EXPECT_EQ(synth->voice(0).module(0).mainOscillator().period(), 0u);
    synth->changeSampleRate(48000);
    synth->noteOn(note, 127);
    EXPECT_EQ(synth->voice(0).module(0).mainOscillator().period(), 2u);
    synth->changeSampleRate(44100);
    synth->noteOn(note, 127);
    EXPECT_EQ(synth->voice(0).module(0).mainOscillator().period(), 0u);
}

// A rate change keeps the patch and silences the voices; going back to 44,100 Hz renders exactly
// the samples of a synthesizer that never left it.
TEST(SynthesizerSampleRate, ARoundTripKeepsThePatchAndTheSamples) {
    MidiSynth fresh;
    fresh.initializeSynthesizer();
    installRichPatch(fresh);
    const std::vector<Sample> expected = renderNotes(fresh, 20000);

    auto travelled = makeSynth(44100);
    installRichPatch(*travelled);
    const SynthPatch before = travelled->patch();
    travelled->noteOn(60, 100);
    travelled->changeSampleRate(48000);
    EXPECT_EQ(travelled->activeVoiceMask(), 0u) << "a rate change silences the voices";
    EXPECT_EQ(travelled->patch(), before);
    const std::vector<Sample> at48k = renderNotes(*travelled, 20000);
    EXPECT_NE(at48k, expected);
    travelled->allSoundOff();
    travelled->changeSampleRate(44100);
    EXPECT_EQ(travelled->patch(), before);
    travelled->allSoundOff();
    // The voices' phases and envelope counters restart with each note; what render() depends on
    // besides them is derived from the rate and the patch.
    EXPECT_EQ(renderNotes(*travelled, 20000), expected);
}

TEST(SynthesizerSampleRate, TheSameRateChangesNothing) {
    auto synth = makeSynth(44100);
    synth->noteOn(45, 127);
    synth->changeSampleRate(44100);
    EXPECT_EQ(synth->activeVoiceMask(), 1u) << "no rate change, no silence";
    // Before initialisation the rate is left to initializeSynthesizer.
    MidiSynth blank;
    blank.changeSampleRate(48000);
    EXPECT_EQ(blank.sampleRate(), 0u);
    blank.initializeSynthesizer();
    EXPECT_EQ(blank.sampleRate(), 44100u);
}

TEST(StereoFrameRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
    StereoFrameRing ring(5);
    const float in[] = {1, -1, 2, -2, 3, -3, 4, -4};
    EXPECT_EQ(ring.write(in, 4), 4u);
    float l[8], r[8];
    EXPECT_EQ(ring.read(l, r, 3), 3u);
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(r[2], -3);
    // Four more fit (one is left unread): the slots wrap.
    EXPECT_EQ(ring.write(in, 4), 4u);
    EXPECT_EQ(ring.write(in, 4), 0u) << "full";
    EXPECT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring.read(l, r, 8), 5u);
    const float left[] = {4, 1, 2, 3, 4}, right[] = {-4, -1, -2, -3, -4};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(l[i], left[i]) << i;
        EXPECT_EQ(r[i], right[i]) << i;
    }
    EXPECT_EQ(ring.read(l, r, 1), 0u) << "empty";
}

TEST(StereoFrameRing, OneWriterAndOneReaderLoseNothing) {
    StereoFrameRing ring(100);
    constexpr size_t total = 300000;
    std::thread writer([&] {
        float chunk[2 * 37];
        for (size_t next = 0; next < total;) {
            const size_t n = std::min<size_t>(37, total - next);
            for (size_t i = 0; i < n; ++i) {
                chunk[2 * i] = float(next + i);
                chunk[2 * i + 1] = -float(next + i);
            }
            next += ring.write(chunk, n);
            std::this_thread::yield();
        }
    });
    float l[64], r[64];
    for (size_t expected = 0; expected < total;) {
        const size_t n = ring.read(l, r, 64);
        for (size_t i = 0; i < n; ++i, ++expected) {
            ASSERT_EQ(l[i], float(expected));
            ASSERT_EQ(r[i], -float(expected));
        }
        if (n == 0) std::this_thread::yield();
    }
    writer.join();
}

}  // namespace
}  // namespace synth

/*
 * Tests the synthesizer's audio side. It checks how samples in the 24-bit range become 16-bit
 * output while left-right level pairs go into a LevelRing, and that the ring keeps order between
 * one producer and one consumer. It checks that a missing audio device fails cleanly. Against a
 * JACK server it checks counted starts and a played note measured at its pitch. The JACK fixture
 * routes ALSA's default device into the server through a test asoundrc, listens on one audio
 * input, and its TearDown stops the synthesizer until the use count is zero.
 */
#include "synth/AudioThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "midi/MidiData.h"
#include "ports/JackTestClient.h"
#include "support/ToneFrequency.h"
#include "synth/MidiSynthesizer.h"

using synth::AudioThread;
using synth::LevelPair;
using synth::LevelRing;
using testing_jack::JackTestClient;
using testsupport::toneFrequency;

namespace {

// Each output is the input shifted right by 8 with its sign kept: 256 gives 1, 255 gives 0, -1
// gives -1 and -257 gives -2, so negatives round toward minus infinity; 8388607 and -8388608, the
// ends of the 24-bit range, give 32767 and -32768.
TEST(AudioThreadConversion, SamplesBecomeTheHigh16BitsAndPairsReachTheRing) {
    struct Case {
        int32_t in;
        int16_t out;
    };
    const Case cases[] = {{8388607, 32767}, {-8388608, -32768}, {0, 0},    {255, 0},
                          {256, 1},         {-1, -1},           {-256, -1}, {-257, -2}};
    std::vector<int32_t> samples;
    for (const auto& c : cases) samples.push_back(c.in);
    std::vector<int16_t> out(samples.size());
    LevelRing ring(3);
    // The frame count is half the sample count: the eight samples are four left-right pairs.
    AudioThread::convertFrames(samples.data(), out.data(), samples.size() / 2, ring);
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(out[i], cases[i].out) << samples[i];
    // A ring of three pairs keeps the first three and drops the fourth.
    EXPECT_TRUE(ring.full());
    LevelPair p;
    // The ring holds the original 24-bit-range samples, left then right, not the 16-bit results.
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(ring.pop(p));
        EXPECT_EQ(p.left, samples[2 * i]);
        EXPECT_EQ(p.right, samples[2 * i + 1]);
    }
    EXPECT_FALSE(ring.pop(p));
}

// Capacity 64 against 200,000 pairs makes the producer find the ring full many times; push then
// returns false and the same value is retried, so no value is skipped.
TEST(LevelRingTest, OneProducerAndOneConsumerLoseNothingAndKeepOrder) {
    LevelRing ring(64);
    constexpr int32_t total = 200000;
    std::thread producer([&] {
        for (int32_t i = 0; i < total;) {
            if (ring.push(i, -i)) ++i;
            else std::this_thread::yield();
        }
    });
    int32_t expected = 0;
    LevelPair p;
    while (expected < total) {
        if (!ring.pop(p)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(p.left, expected);
        ASSERT_EQ(p.right, -expected);
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(ring.empty());
    // After draining, a push still succeeds and clear drops it, leaving pop with nothing.
    ASSERT_TRUE(ring.push(1, 1));
    ring.clear();
    EXPECT_TRUE(ring.empty());
    EXPECT_FALSE(ring.pop(p));
}

TEST(SynthesizerStart, AMissingDeviceFailsCleanly) {
    ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
    // The failed start leaves latency at -1, the use count at zero and a failure text that names
    // the device.
    EXPECT_FALSE(synth::startSynthesizer());
    EXPECT_EQ(synth::synthesizerLatency(), -1.0);
    EXPECT_EQ(synth::synthesizerUseCount(), 0);
    EXPECT_FALSE(synth::synthesizerRunning());
    EXPECT_NE(synth::synthesizerFailure().find("sonolux_no_such_device"), std::string::npos)
        << synth::synthesizerFailure();
    synth::stopSynthesizer();  // with nothing started: harmless
    EXPECT_EQ(synth::synthesizerUseCount(), 0);
}

// The synthesizer heard through ALSA's default device, which the test configuration routes into
// the JACK server.
class SynthesizerAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = JackTestClient::open("sonolux-audio-test");
        if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
        ::setenv("ALSA_CONFIG_PATH", SONOLUX_TEST_DATA "/asoundrc", 1);
        ::setenv("SONOLUX_AUDIO_DEVICE", "default", 1);
        // The environment variables set above must be in place before any test starts the
        // synthesizer; the client listens on one audio input, index 0.
        client->addAudioInput("left");
        ASSERT_TRUE(client->activate());
    }
    // Stops once per unmatched start, so a test that fails between its starts and stops leaves
    // nothing running for the next one.
    void TearDown() override {
        while (synth::synthesizerUseCount() > 0) synth::stopSynthesizer();
    }
    // The ALSA plugin's JACK client is named after the program and its process id.
    std::string pluginPrefix() const {
        char exe[4096] = {};
        // readlink adds no terminator, so the name is built from the returned length; on failure
        // the prefix falls back to test_ports.
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        std::string name = n > 0 ? std::string(exe, size_t(n)) : std::string("test_ports");
        // With no slash, rfind gives npos and npos + 1 wraps to 0, keeping the whole string; the
        // prefix ends in a dot, as in name.P.pid. here.
        name = name.substr(name.rfind('/') + 1);
        return name + ".P." + std::to_string(::getpid()) + ".";
    }
    std::unique_ptr<JackTestClient> client;
};

TEST_F(SynthesizerAudioTest, CountedStartsKeepTheAudioRunningUntilTheLastStop) {
    ASSERT_TRUE(synth::startSynthesizer()) << synth::synthesizerFailure();
    ASSERT_TRUE(synth::startSynthesizer());
    EXPECT_EQ(synth::synthesizerUseCount(), 2);
    // Two starts share one running synthesizer, whose latency must lie strictly between 0 and 100.
    EXPECT_GT(synth::synthesizerLatency(), 0.0);
    EXPECT_LT(synth::synthesizerLatency(), 100.0);
    synth::stopSynthesizer();
    EXPECT_TRUE(synth::synthesizerRunning()) << "one start is still unmatched";
    EXPECT_EQ(synth::synthesizerUseCount(), 1);
    // Clearing first means more than 1000 pairs can only come from audio produced after the first
    // stop.
    synth::levelRing().clear();
    EXPECT_TRUE(JackTestClient::waitFor([] { return synth::levelRing().size() > 1000; }, 3000))
        << "the audio thread goes on playing and feeding the level ring";
    synth::stopSynthesizer();
    EXPECT_FALSE(synth::synthesizerRunning());
    EXPECT_EQ(synth::synthesizerUseCount(), 0);
}

TEST_F(SynthesizerAudioTest, ANoteIsHeardInTheJackServerAtItsPitch) {
    ASSERT_TRUE(synth::startSynthesizer()) << synth::synthesizerFailure();
    ASSERT_TRUE(JackTestClient::waitFor(
        [&] {
            // Connecting is retried inside the wait until the test input shows a connection, since
            // the plugin's JACK ports may not exist yet right after the start.
            client->connectAudioSources(pluginPrefix(), 0);
            return jack_port_connected(jack_port_by_name(client->client(), client->audioInputName(0).c_str())) > 0;
        },
        3000));
    synth::sendToSynthesizer(midi::packMessage(0x90, 57, 127));  // 882 Hz: a period of 50 samples
    // The pause lets the note sound before measuring starts from the audio already captured.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t from = client->audio(0).size();
    // 22050 frames: half a second at the 44.1 kHz that the 50-sample period of 882 Hz implies.
    ASSERT_TRUE(JackTestClient::waitFor([&] { return client->audio(0).size() > from + 22050; }, 5000));
    const std::vector<float> audio = client->audio(0);
    synth::sendToSynthesizer(midi::packMessage(0x80, 57, 0));
    float peak = 0;
    for (size_t i = from; i < from + 22050; ++i) peak = std::max(peak, std::fabs(audio[i]));
    EXPECT_GT(peak, 0.05f) << "the note is audible";
    // toneFrequency estimates the pitch over that window; 5 Hz either way is allowed.
    EXPECT_NEAR(toneFrequency(audio, from, 22050, client->sampleRate()), 882.0, 5.0);
    synth::stopSynthesizer();
}

}  // namespace

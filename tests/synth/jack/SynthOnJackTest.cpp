// The synthesizer heard through JACK: two audio ports of the program's one JACK client, rendered at
// the server's rate, connected where the settings say, metered as on ALSA. Each test runs in a
// process of its own (ctest), so each one meets a fresh client.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "midi/MidiData.h"
#include "platform/JackClient.h"
#include "platform/SettingsStore.h"
#include "ports/JackTestClient.h"
#include "support/ToneFrequency.h"
#include "synth/AudioThread.h"
#include "synth/JackSynthOutput.h"
#include "synth/MidiSynthesizer.h"

namespace {

using testing_jack::JackTestClient;

std::vector<std::string> connectionsOf(jack_client_t* client, const std::string& port) {
    std::vector<std::string> names;
    jack_port_t* p = jack_port_by_name(client, port.c_str());
    if (!p) return names;
    const char** all = jack_port_get_all_connections(client, p);
    for (size_t i = 0; all && all[i]; ++i) names.push_back(all[i]);
    if (all) jack_free(all);
    return names;
}

class SynthesizerOnJack : public ::testing::Test {
protected:
    void SetUp() override {
        capture = JackTestClient::open("synth-capture");
        if (!capture) SKIP_OR_FAIL_WITHOUT_JACK();
        capture->addAudioInput("in_left");
        capture->addAudioInput("in_right");
        ASSERT_TRUE(capture->activate());
        ::setenv("SONOLUX_AUDIO_API", "jack", 1);
        ::unsetenv("SONOLUX_AUDIO_DEVICE");
        clientName = "SonoluxSynthTest" + std::to_string(::getpid());
        platform::setJackClientName(clientName);
        settingsPath = (std::filesystem::temp_directory_path() /
                        ("sonolux-synth-jack-" + std::to_string(::getpid()) + ".ini")).string();
        useSettings("");  // not the user's settings
    }
    // The settings the program reads, written before anything reads them.
    void useSettings(const std::string& text) {
        std::ofstream(settingsPath) << text;
        platform::SettingsStore::setInstancePaths(settingsPath, "");
    }
    void TearDown() override {
        while (synth::synthesizerUseCount() > 0) synth::stopSynthesizer();
        std::filesystem::remove(settingsPath);
    }
    std::string synthPort(const char* role) const { return clientName + ":" + role; }
    void listenTo(const char* role, size_t input) {
        ASSERT_EQ(jack_connect(capture->client(), synthPort(role).c_str(), capture->audioInputName(input).c_str()), 0)
            << synthPort(role);
    }
    // Plays note for a second and returns the pitch captured on input 0 (from the spacing of its
    // periods, so that cycles a busy server missed do not count).
    double capturedPitch(uint32_t note) {
        const uint32_t rate = capture->sampleRate();
        synth::sendToSynthesizer(midi::packMessage(0x90, note, 127));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the render lead
        const size_t from = capture->audio(0).size();
        EXPECT_TRUE(JackTestClient::waitFor([&] { return capture->audio(0).size() > from + rate; }, 5000));
        synth::sendToSynthesizer(midi::packMessage(0x80, note, 0));
        const std::vector<float> audio = capture->audio(0);
        float peak = 0;
        for (size_t i = from; i < from + rate && i < audio.size(); ++i) peak = std::max(peak, std::fabs(audio[i]));
        EXPECT_GT(peak, 0.5f) << "note " << note << " is heard at full velocity";
        return testsupport::toneFrequencyFromSpacing(audio, from, rate, rate);
    }

    std::unique_ptr<JackTestClient> capture;
    std::string clientName;
    std::string settingsPath;
};

// Rendered at the server's rate, a note has the synthesizer's own pitch at that rate: its whole-
// sample period is rate / frequency, truncated (note 45, the synthesizer's 440 Hz, repeats every
// 100 samples at 44,100 Hz, i.e. at 441 Hz, and every 109 at 48,000 Hz, 440.37 Hz). Samples made
// for 44,100 Hz and played at 48,000 would sound 8.8 % higher (480 Hz).
TEST_F(SynthesizerOnJack, ANoteHasTheSynthesizersPitchAtTheServersRate) {
    const uint32_t rate = capture->sampleRate();
    if (const char* expected = std::getenv("SONOLUX_EXPECT_JACK_RATE")) {
        ASSERT_EQ(rate, uint32_t(std::atoi(expected))) << "the test script's server runs at its rate";
    }
    ASSERT_TRUE(synth::startSynthesizer()) << synth::synthesizerFailure();
    EXPECT_EQ(synth::midiSynthesizer().sampleRate(), rate);
    listenTo("synth_left", 0);
    for (uint32_t note : {45u, 69u}) {
        const double nominal = synth::midiSynthesizer().noteFrequency(note);
        const double expected = rate / std::floor(rate / nominal);
        const double measured = capturedPitch(note);
        EXPECT_NEAR(measured, expected, 0.5) << "note " << note << " (" << nominal << " Hz) at " << rate << " Hz";
        std::cout << "note " << note << " at " << rate << " Hz: " << measured << " Hz (whole-sample period "
                  << std::floor(rate / nominal) << ", nominal " << nominal << " Hz)\n";
    }
}

// Two audio ports of the one client carry the sound, connected at start to the physical playback
// ports. They stay registered when the synthesizer stops, so a patchbay's wiring survives; a
// restart neither duplicates nor redoes the connections. The level meter's ring and the voice
// mask follow the sound as on ALSA, and the latency is the render lead plus a period.
TEST_F(SynthesizerOnJack, CountedStartsPlayThroughTwoPortsThatStayForThePatchbay) {
    ASSERT_TRUE(synth::startSynthesizer()) << synth::synthesizerFailure();
    ASSERT_TRUE(synth::startSynthesizer());
    EXPECT_EQ(synth::synthesizerUseCount(), 2);
    const double rate = capture->sampleRate();
    const double period = jack_get_buffer_size(capture->client());
    EXPECT_DOUBLE_EQ(synth::synthesizerLatency(), 1000.0 * (synth::AudioThread::jackLeadPeriods + 1) * period / rate);

    jack_client_t* c = capture->client();
    EXPECT_EQ(connectionsOf(c, synthPort("synth_left")), std::vector<std::string>{"system:playback_1"});
    EXPECT_EQ(connectionsOf(c, synthPort("synth_right")), std::vector<std::string>{"system:playback_2"});
    const char** ours = jack_get_ports(c, (clientName + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, 0);
    size_t count = 0;
    while (ours && ours[count]) ++count;
    if (ours) jack_free(ours);
    EXPECT_EQ(count, 2u) << "two audio ports in the program's client";

    synth::levelRing().clear();
    synth::sendToSynthesizer(midi::packMessage(0x90, 57, 100));
    EXPECT_TRUE(JackTestClient::waitFor([] { return synth::midiSynthesizer().activeVoiceMask() == 1u; }, 1000));
    int32_t loudest = 0;
    EXPECT_TRUE(JackTestClient::waitFor(
        [&] {
            synth::LevelPair p;
            while (synth::levelRing().pop(p)) loudest = std::max(loudest, std::abs(p.left));
            return loudest > 4000000;
        },
        3000))
        << "the rendered note reaches the level meter's ring: " << loudest;
    synth::sendToSynthesizer(midi::packMessage(0x80, 57, 0));

    synth::stopSynthesizer();
    EXPECT_TRUE(synth::synthesizerRunning()) << "one start is still unmatched";
    synth::stopSynthesizer();
    EXPECT_FALSE(synth::synthesizerRunning());
    EXPECT_EQ(synth::synthesizerUseCount(), 0);
    ASSERT_NE(jack_port_by_name(c, synthPort("synth_left").c_str()), nullptr) << "the ports outlive the run";

    // Rewired by hand while stopped: the next start keeps the user's wiring.
    jack_disconnect(c, synthPort("synth_right").c_str(), "system:playback_2");
    ASSERT_TRUE(synth::startSynthesizer()) << synth::synthesizerFailure();
    EXPECT_EQ(connectionsOf(c, synthPort("synth_left")), std::vector<std::string>{"system:playback_1"});
    EXPECT_EQ(connectionsOf(c, synthPort("synth_right")), std::vector<std::string>{});
}

// The setting audioConnect names the ports to connect to, the left channel's first.
TEST_F(SynthesizerOnJack, TheSettingNamesThePortsToConnectTo) {
    const std::string left = capture->audioInputName(0), right = capture->audioInputName(1);
    // Crossed on purpose: the order of the setting decides, not the names.
    useSettings("[Audio]\naudioConnect=" + right + " , " + left + "\n");
    ASSERT_TRUE(synth::startSynthesizer()) << synth::synthesizerFailure();
    EXPECT_EQ(connectionsOf(capture->client(), synthPort("synth_left")), std::vector<std::string>{right});
    EXPECT_EQ(connectionsOf(capture->client(), synthPort("synth_right")), std::vector<std::string>{left});
    // The sound arrives there.
    synth::sendToSynthesizer(midi::packMessage(0x90, 57, 127));
    EXPECT_TRUE(JackTestClient::waitFor(
        [&] {
            const std::vector<float> a = capture->audio(1);
            for (size_t i = a.size() > 4096 ? a.size() - 4096 : 0; i < a.size(); ++i)
                if (std::fabs(a[i]) > 0.5f) return true;
            return false;
        },
        3000));
}

TEST_F(SynthesizerOnJack, NoneLeavesThePortsToThePatchbay) {
    useSettings("[Audio]\naudioConnect=none\n");
    ASSERT_TRUE(synth::startSynthesizer()) << synth::synthesizerFailure();
    ASSERT_NE(jack_port_by_name(capture->client(), synthPort("synth_left").c_str()), nullptr);
    EXPECT_EQ(connectionsOf(capture->client(), synthPort("synth_left")), std::vector<std::string>{});
    EXPECT_EQ(connectionsOf(capture->client(), synthPort("synth_right")), std::vector<std::string>{});
}

// Asked for JACK with no server: the start fails, says why, and nothing runs.
TEST(SynthesizerOnJackWithoutServer, TheStartFailsAndSaysWhy) {
    ::setenv("JACK_DEFAULT_SERVER", ("sonolux-no-server-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("SONOLUX_AUDIO_API", "jack", 1);
    EXPECT_FALSE(synth::startSynthesizer());
    EXPECT_EQ(synth::synthesizerLatency(), -1.0);
    EXPECT_FALSE(synth::synthesizerRunning());
    EXPECT_EQ(synth::synthesizerUseCount(), 0);
    EXPECT_NE(synth::synthesizerFailure().find("no JACK server answers"), std::string::npos)
        << synth::synthesizerFailure();
}

}  // namespace

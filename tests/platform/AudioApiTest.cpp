// Which audio system the synthesizer takes, and how the audioConnect setting is read.
#include <gtest/gtest.h>

#include "platform/AudioApi.h"

namespace {

TEST(AudioApi, JackWhenSaidOrWhenJackIsTheMidiSystemAndNoAlsaDeviceIsNamed) {
    struct Case {
        std::string setting;
        bool deviceNamed;
        std::string midiApi, expected;
    };
    const Case cases[] = {
        {"", false, "jack", "jack"},         // JACK as the MIDI system brings its audio along
        {"", false, "alsa", "alsa"},         // the default without JACK
        {"", false, "none", "alsa"},
        {"", false, "loopback", "alsa"},
        {"", false, "jack-rtmidi", "alsa"},  // RtMidi's JACK path is kept for comparison only
        {"", true, "jack", "alsa"},          // a named ALSA device is meant to be used
        {"jack", false, "alsa", "jack"},     // the setting wins
        {"jack", true, "alsa", "jack"},
        {"alsa", false, "jack", "alsa"},
        {"pulse", false, "jack", "jack"},    // an unknown value is ignored
        {"pulse", false, "alsa", "alsa"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::chooseAudioApi(c.setting, c.deviceNamed, c.midiApi), c.expected)
            << "'" << c.setting << "' " << c.deviceNamed << " " << c.midiApi;
    }
}

TEST(AudioApi, AudioConnectNamesLeftThenRightOrOneForBothOrNone) {
    struct Case {
        std::string setting;
        std::vector<std::string> ports;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"system:playback_1,system:playback_2", {"system:playback_1", "system:playback_2"}},
        {" a:in 1 , b:in 2 ", {"a:in 1", "b:in 2"}},  // blanks inside names stay
        {"mono:in", {"mono:in", "mono:in"}},
        {"a:1,,b:2", {"a:1", "b:2"}},
        {"a:1,b:2,c:3", {"a:1", "b:2"}},
        {"none", {}},
        {" none ", {}},
    };
    for (const Case& c : cases) {
        const platform::AudioConnections got = platform::parseAudioConnections(c.setting);
        const bool none = c.setting.find("none") != std::string::npos;
        EXPECT_EQ(got.none, none) << c.setting;
        EXPECT_EQ(got.ports, c.ports) << c.setting;
    }
}

}  // namespace

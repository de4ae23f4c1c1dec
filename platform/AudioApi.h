// Which audio system the built-in synthesizer plays through, and where its JACK ports go.
//
// JACK: two audio ports "synth_left" and "synth_right" of the program's JACK client, at the
// server's rate. ALSA: a PCM device (audioDeviceName(), AlsaPlayback.h) at 44,100 Hz.
#pragma once

#include <string>
#include <vector>

namespace platform {

// "jack" or "alsa". The environment variable SONOLUX_AUDIO_API, else the setting "audioApi"
// (section "Audio"); other values than these two are ignored. Without either: ALSA when an ALSA
// device is named (SONOLUX_AUDIO_DEVICE or the setting "audioDevice"), else JACK when JACK is the
// MIDI system (midiBackend()), else ALSA. Any thread; creates the MIDI backend if nobody has yet.
std::string audioApiName();
// The same choice from given values (apiSetting: the environment's value, else the setting's).
std::string chooseAudioApi(const std::string& apiSetting, bool alsaDeviceNamed, const std::string& midiApi);

// Where the synthesizer's JACK ports are connected when they are created.
struct AudioConnections {
    bool none = false;               // connect nothing: the user wires the ports in a patchbay
    std::vector<std::string> ports;  // "client:port" for the left, then the right channel; empty:
                                     // the physical playback ports (the first two)
};
// The setting "audioConnect" (section "Audio"): full port names separated by commas, the left
// channel's first ("system:playback_1,system:playback_2"); one name takes both channels; "none"
// connects nothing; empty or missing: the physical playback ports. Blanks around names are dropped.
AudioConnections audioConnections();
AudioConnections parseAudioConnections(const std::string& setting);

}  // namespace platform

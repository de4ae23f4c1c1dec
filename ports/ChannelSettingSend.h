// What a port's channel setting sends to prepare its channel: voice (bank and program) and the
// mixing controllers. The recorder window sends these through its event path when MIDI through is
// applied, when playback starts and when a settings file is loaded; the port table sends them again
// to a port that returns after it was absent.
// Any thread (plain values).
#pragma once

#include <cstdint>
#include <vector>

#include "ports/OutputDevice.h"

namespace ports {

// True when the setting is sent at all: active, with a voice group and a voice.
bool channelSettingApplies(const ChannelSetting& setting);

// The packed short messages for setting on channel (0..15), in sending order; none unless
// channelSettingApplies:
//   1. unless keepVoice (the metronome plays on this channel): controller 0 with bankMsb, controller
//      32 with bankLsb, program change with program, each only when below 128;
//   2. controller 7 with volume;
//   3. controller 10, then controller 8, each with stereoPos + 64;
//   4. controllers 91..95 with effects[0..4];
//   5. controllers 70..74 with sounds[0..4];
//   6. controller 11 with expression.
std::vector<uint32_t> channelSettingMessages(const ChannelSetting& setting, uint8_t channel, bool keepVoice);

// Controller value of a stereo position (-64..63): position + 64, taken modulo 256 and kept to 7 bits.
uint8_t stereoControllerValue(int8_t position);

}  // namespace ports

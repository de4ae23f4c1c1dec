/*
 * Builds the short messages that prepare a MIDI channel from a port's channel setting, leaving out
 * settings that are inactive or have no voice.
 */
#include "ports/ChannelSettingSend.h"

#include "midi/MidiData.h"

namespace ports {

bool channelSettingApplies(const ChannelSetting& setting) {
    return setting.active && !setting.group.empty() && !setting.voice.empty();
}

// The addition is wrapped to a byte and then masked: -64 gives 0, 0 gives 64 and 63 gives 127.
uint8_t stereoControllerValue(int8_t position) { return uint8_t(uint8_t(position + 64) & 0x7F); }

std::vector<uint32_t> channelSettingMessages(const ChannelSetting& s, uint8_t channel, bool keepVoice) {
    std::vector<uint32_t> out;
    // A channel above 15 would spill into the status nibble, so it yields an empty list.
    if (!channelSettingApplies(s) || channel > 15) return out;
    const uint8_t control = uint8_t(0xB0 | channel);
    auto controller = [&](uint8_t number, uint8_t value) {
        out.push_back(midi::packMessage(control, number, uint8_t(value & 0x7F)));
    };
    if (!keepVoice) {
        // Bank and program values of 128 or more are left out, not masked.
        if (s.bankMsb < 128) controller(0, s.bankMsb);
        if (s.bankLsb < 128) controller(32, s.bankLsb);
        if (s.program < 128) out.push_back(midi::packMessage(uint8_t(0xC0 | channel), s.program));
    }
    controller(7, s.volume);
    controller(10, stereoControllerValue(s.stereoPos));
    controller(8, stereoControllerValue(s.stereoPos));
    // Two loops send controllers 91 to 95, then 70 to 74, each value cut to 7 bits by controller.
    for (uint8_t k = 0; k < 5; ++k) controller(uint8_t(91 + k), s.effects[k]);
    for (uint8_t k = 0; k < 5; ++k) controller(uint8_t(70 + k), s.sounds[k]);
    controller(11, s.expression);
    return out;
}

}  // namespace ports

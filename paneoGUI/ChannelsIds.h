// Control ids of the form "MIDIchannelsWindow" (the channel settings of one output port).
#pragma once

#include <array>

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::channels {

inline constexpr int kClose = common::kCancel;  // hides the window
inline constexpr int kResetButton = 187;        // resets the chosen channel(s)
inline constexpr int kActiveCheck = 188;
inline constexpr int kValueLabel = 189;         // the last slider value
using common::kChannelCombo;                    // "1" to "16", then all channels
inline constexpr int kInstrumentLabel = 190;    // the port's instrument
using common::kVoiceGroupCombo;
using common::kVoiceCombo;
inline constexpr int kStereoSlider = 167;       // -64 to 63, controllers 8 and 10
inline constexpr int kVolumeSlider = 164;       // 0 to 127, controller 7
inline constexpr int kEffect1Slider = 193;      // effects 1 to 5: controllers 91 to 95
inline constexpr int kEffect2Slider = 194;
inline constexpr int kEffect3Slider = 195;
inline constexpr int kEffect4Slider = 196;
inline constexpr int kEffect5Slider = 197;
inline constexpr int kSound1Slider = 198;       // sounds 1 to 5: controllers 70 to 74
inline constexpr int kSound2Slider = 199;
inline constexpr int kSound3Slider = 200;
inline constexpr int kSound4Slider = 201;
inline constexpr int kSound5Slider = 202;
inline constexpr int kExpressionSlider = 203;   // controller 11

inline constexpr std::array<int, 5> kEffectSliders{kEffect1Slider, kEffect2Slider, kEffect3Slider, kEffect4Slider,
                                                   kEffect5Slider};
inline constexpr std::array<int, 5> kSoundSliders{kSound1Slider, kSound2Slider, kSound3Slider, kSound4Slider,
                                                  kSound5Slider};

}  // namespace paneoGUI::channels

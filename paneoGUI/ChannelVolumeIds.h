// Control ids of the form "ChannelVolume" (the event editor's channel volume dialog).
#pragma once

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::channelVolume {

inline constexpr int kValueLabel = 162;    // the chosen entry's value, decimal
using common::kChannelCombo;               // "1" to "16", then all channels
inline constexpr int kVolumeSlider = 164;  // 0 to 127
using common::kOk;
using common::kCancel;

}  // namespace paneoGUI::channelVolume

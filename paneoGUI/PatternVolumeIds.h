// Control ids of the form "PatternVolume" (the drum pattern's per-voice velocity dialog).
#pragma once

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::patternVolume {

inline constexpr int kValueLabel = 162;    // the chosen voice's value
inline constexpr int kVoiceCombo = 163;    // the voice list
inline constexpr int kVolumeSlider = 164;  // 0 to 127
using common::kOk;
using common::kCancel;

}  // namespace paneoGUI::patternVolume

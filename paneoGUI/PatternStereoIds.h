// Control ids of the form "PatternStereo" (the drum pattern's per-row stereo dialog).
#pragma once

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::patternStereo {

inline constexpr int kValueLabel = 166;    // the chosen row's value
inline constexpr int kRowCombo = 163;      // the row list
inline constexpr int kStereoSlider = 167;  // -64 to 63
using common::kOk;
using common::kCancel;

}  // namespace paneoGUI::patternStereo

// Control ids of the form "SwapChannel" (the event editor's swap channel dialog).
#pragma once

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::swapChannel {

inline constexpr int kFirstChannelCombo = 168;   // "1" to "16"
inline constexpr int kSecondChannelCombo = 169;  // "1" to "16"
using common::kOk;
using common::kCancel;

}  // namespace paneoGUI::swapChannel

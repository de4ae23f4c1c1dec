// Control ids of the form "MIDIfilterWindow" (the recorder's filter rules).
#pragma once

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::filter {

inline constexpr int kRuleList = 173;
inline constexpr int kAddButton = 174;            // appends a rule built from the controls
inline constexpr int kDeleteButton = 175;         // removes the selected rule
inline constexpr int kMoveUpButton = 158;         // swaps the selected rule with the one before
inline constexpr int kClose = common::kCancel;    // hides the window
inline constexpr int kDefaultsButton = 176;       // adds the default rules
inline constexpr int kNameEdit = 177;
using common::kInputCombo;                        // the last entry: all inputs
inline constexpr int kChannelCombo = 179;         // "1" to "16", then any channel
inline constexpr int kConditionCombo = 180;
inline constexpr int kNoteSpin = 181;             // 0 to 127
inline constexpr int kOutputCombo = 182;          // ports, then "Controller", then the standard output
inline constexpr int kActionChannelCombo = 183;   // "1" to "16", then "Controller" (keep)
inline constexpr int kNoteOffsetEdit = 184;       // -128 to 127
inline constexpr int kStopCheck = 185;
inline constexpr int kVelocityEdit = 186;

}  // namespace paneoGUI::filter

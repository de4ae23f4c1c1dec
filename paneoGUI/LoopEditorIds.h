// Control ids of the form "MIDIloopEditor".
#pragma once

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::loopEditor {

using common::kPlayButton;
using common::kSendClockCheck;
inline constexpr int kClockCountInCheck = 1521;  // the clock starts with the count-in
using common::kPositionLabel;  // position text while playing
using common::kTempoEdit;
using common::kCancel;         // closes the window through the framework's default
inline constexpr int kPortCombo = 151;         // output port (this form's own id)
inline constexpr int kReserved152 = 152;       // looked up, no behaviour
inline constexpr int kOpenButton = 153;        // open loop file
inline constexpr int kSaveAsButton = 154;
inline constexpr int kReserved155 = 155;       // looked up, no behaviour
inline constexpr int kCounterUpButton = 156;   // counter + 1
inline constexpr int kCounterDownButton = 157; // counter - 1
inline constexpr int kMoveUpButton = 158;      // move entry up
inline constexpr int kMoveDownButton = 159;    // move entry down
inline constexpr int kReserved160 = 160;       // looked up, no behaviour
inline constexpr int kEntryList = 161;         // the loop entries

}  // namespace paneoGUI::loopEditor

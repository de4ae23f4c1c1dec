// Control ids of the form "ToolBarWindow" (the main tool window).
#pragma once

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::toolBar {

inline constexpr int kRecorderButton = 142;     // opens a new recorder window
inline constexpr int kDrumButton = 143;         // opens a new drum window
inline constexpr int kLoopEditorButton = 144;   // opens a new loop editor
inline constexpr int kSynthesizerButton = 145;  // opens a synthesizer window
inline constexpr int kDevicesButton = 146;      // runs the MIDI device dialog
inline constexpr int kGermanCheck = 147;        // interface language German (checked) or English
inline constexpr int kClose = common::kCancel;  // closes the tool window, ending the program

}  // namespace paneoGUI::toolBar

// Control ids of the form "MIDIdrumWindow" (the pattern sequencer), and of the pattern grid the
// window creates itself.
#pragma once

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::drum {

using common::kPortCombo;
using common::kPlayButton;
using common::kSendClockCheck;
using common::kTempoEdit;
using common::kNumeratorEdit;
using common::kDenominatorCombo;
inline constexpr int kReserved254 = 254;          // looked up, no behaviour
inline constexpr int kBarCounter = 255;           // up-down button, 1 to 99
using common::kApplyTempoButton;
inline constexpr int kGridDivisorCombo = 256;     // "1" to "64"
inline constexpr int kNoteDivisorCombo = 257;     // hit length, the same entries
using common::kPositionLabel;
using common::kVoiceCombo;                        // the kit's voice to add
inline constexpr int kAddRowButton = 258;
inline constexpr int kPlayModeCombo = 259;        // all rows, all but the selected, only the selected
inline constexpr int kPatternVolumeButton = 229;  // enabled only while rows exist
inline constexpr int kPatternStereoButton = 260;  // enabled only while rows exist
inline constexpr int kDeleteButton = 261;         // row, selected hits or gap
inline constexpr int kCopyButton = 262;           // copy selected hits to the marker
inline constexpr int kMoveButton = 263;           // move selected hits to the marker
inline constexpr int kInsertGapButton = 264;      // insert a gap at the marker
inline constexpr int kNewButton = 265;            // new empty pattern
inline constexpr int kGridHost = 266;             // container of the pattern grid
inline constexpr int kOnVelocitySlider = 164;     // 0 to 127
inline constexpr int kOffVelocitySlider = 267;    // 0 to 127
inline constexpr int kClose = common::kCancel;
inline constexpr int kOpenButton = 268;           // open pattern
inline constexpr int kSaveAsButton = 269;         // save pattern as
// The pattern grid created inside kGridHost (not part of the form); it also posts this id as a
// command when a row is selected.
inline constexpr int kPatternArea = 666;

}  // namespace paneoGUI::drum

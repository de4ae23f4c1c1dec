// Control ids of the form "MIDIeditorWindow" (the event list editor).
#pragma once

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::editor {

inline constexpr int kEventList = 204;            // one row per item
using common::kChannelCombo;                      // "1" to "16"
inline constexpr int kTrackCombo = 205;
inline constexpr int kTimeEdit = 206;             // position bar.beat.ms
inline constexpr int kVoiceRadio = 207;           // voice group
using common::kVoiceGroupCombo;
using common::kVoiceCombo;
inline constexpr int kNoteRadio = 208;            // note group
inline constexpr int kNoteCombo = 209;            // 128 note names
inline constexpr int kVelocityEdit = 210;
inline constexpr int kDurationEdit = 211;         // ms
inline constexpr int kReleaseVelocityEdit = 212;
inline constexpr int kWholeNoteButton = 213;      // duration buttons
inline constexpr int kHalfNoteButton = 214;
inline constexpr int kQuarterNoteButton = 215;
inline constexpr int kEighthNoteButton = 216;
inline constexpr int kControllerRadio = 217;      // controller group
inline constexpr int kControllerCombo = 218;      // 128 controller names
inline constexpr int kControllerValueEdit = 219;
inline constexpr int kOtherMessageRadio = 220;    // other-message group
inline constexpr int kMessageKindCombo = 221;     // polyphonic after touch, channel after touch, pitch wheel
inline constexpr int kValue1Edit = 222;
inline constexpr int kValue2Edit = 223;
inline constexpr int kSystemMessageRadio = 224;   // display only
inline constexpr int kChangeButton = 225;         // replace the selected rows by the input
inline constexpr int kInsertButton = 226;         // insert the input as a new row
inline constexpr int kDeleteButton = 227;         // delete the selected rows
using common::kInstrumentButton;
inline constexpr int kChannelVolumeButton = 229;
inline constexpr int kSwapChannelButton = 230;
inline constexpr int kRepeatButton = 231;         // repeat the selection after the end
inline constexpr int kTransposeEdit = 232;        // also used by move and copy
inline constexpr int kTransposeButton = 233;
inline constexpr int kTimeOffsetEdit = 234;       // position, optionally with a leading "-"
inline constexpr int kMoveButton = 235;
inline constexpr int kCopyButton = 236;
using common::kOk;                                // confirm: the items become the edited list
using common::kCancel;
using common::kPlayButton;

}  // namespace paneoGUI::editor

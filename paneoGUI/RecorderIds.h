// Control ids of the form "MIDIrecorderWindow" (the player and recorder).
#pragma once

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::recorder {

inline constexpr int kPianoHost = 237;           // host area of the piano display
inline constexpr int kThroughCheck = 238;        // MIDI through
inline constexpr int kFilterCheck = 239;         // filter rules on
inline constexpr int kChannelsButton = 240;      // channel settings of the default port
inline constexpr int kFilterButton = 241;        // the filter window
inline constexpr int kLoadSettingsButton = 242;
inline constexpr int kSaveSettingsButton = 243;
inline constexpr int kNoteOffCheck = 244;        // drop note-offs
using common::kPortCombo;
using common::kPlayButton;                       // also a command
using common::kSendClockCheck;
using common::kInputCombo;                       // the last entry: all inputs
inline constexpr int kRecordButton = 245;
inline constexpr int kNoteRepeatCheck = 246;     // read when playback starts
using common::kTempoEdit;
using common::kNumeratorEdit;
using common::kDenominatorCombo;
using common::kApplyTempoButton;
inline constexpr int kMetronomeButton = 250;
inline constexpr int kClose = common::kCancel;
inline constexpr int kLoadSongButton = 251;
inline constexpr int kSaveSongButton = 252;
inline constexpr int kEditorButton = 253;        // edit the song in the event editor
using common::kInstrumentButton;

}  // namespace paneoGUI::recorder

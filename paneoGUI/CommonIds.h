// Control ids that several forms give to the same control: the popups' OK and cancel (or close)
// buttons, and the player windows' play button, port chooser, tempo and time-signature controls.
// The per-form headers take them over, so code names them through the form, e.g. recorder::kPlayButton.
#pragma once

namespace paneoGUI::common {

inline constexpr int kOk = 1;      // confirms a popup (handleOk)
inline constexpr int kCancel = 2;  // cancels or closes a popup (handleCancel)

inline constexpr int kPlayButton = 148;         // play / stop
inline constexpr int kPositionLabel = 149;      // play position while playing
inline constexpr int kTempoEdit = 150;          // beats per minute
inline constexpr int kPortCombo = 182;          // output port of a player window
inline constexpr int kNumeratorEdit = 247;      // time-signature numerator
inline constexpr int kDenominatorCombo = 248;   // time-signature denominator
inline constexpr int kApplyTempoButton = 249;   // apply tempo and time signature
inline constexpr int kSendClockCheck = 1520;    // a player window sends MIDI clock with its playing

inline constexpr int kChannelCombo = 165;       // MIDI channel "1" to "16" (some forms add "all")
inline constexpr int kInputCombo = 178;         // the inputs' instrument names, then "all inputs"
inline constexpr int kVoiceGroupCombo = 191;    // voice group of the voice table
inline constexpr int kVoiceCombo = 192;         // voice of the chosen group (the drum window: of the kit)
inline constexpr int kInstrumentButton = 228;   // opens an instrument window

}  // namespace paneoGUI::common

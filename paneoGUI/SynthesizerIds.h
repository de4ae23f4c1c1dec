// Control ids of the form "MIDIsynthesizerWindow".
#pragma once

#include <array>

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::synthesizer {

inline constexpr int kModule1Radio = 270;           // show module 1 to 4
inline constexpr int kModule2Radio = 271;
inline constexpr int kModule3Radio = 272;
inline constexpr int kModule4Radio = 273;
inline constexpr int kModule1OnCheck = 274;         // module 1 to 4 switched on
inline constexpr int kModule2OnCheck = 275;
inline constexpr int kModule3OnCheck = 276;
inline constexpr int kModule4OnCheck = 277;
inline constexpr int kMasterVolumeSlider = 278;     // 0..1000
inline constexpr int kKeyExponentSlider = 279;      // -2000..2000
inline constexpr int kModuleVolumeSlider = 280;     // 0..1000
inline constexpr int kPanSlider = 281;              // -1000..1000
inline constexpr int kTuningLabel = 282;            // the tuning in semitones
inline constexpr int kTuningSlider = 283;           // -36..36 semitones
inline constexpr int kMainPhaseSlider = 284;        // 0..6283 milliradians
inline constexpr int kSub1PhaseSlider = 285;
inline constexpr int kSub1VolumeSlider = 286;       // 0..333
inline constexpr int kSub1SemitonesSlider = 287;    // -3600..3600 cents
inline constexpr int kSub2PhaseSlider = 288;
inline constexpr int kSub2VolumeSlider = 289;       // 0..111
inline constexpr int kSub2SemitonesSlider = 290;
inline constexpr int kAmSineRadio = 291;            // amplitude modulation waveform
inline constexpr int kAmRampUpRadio = 292;
inline constexpr int kAmRampDownRadio = 293;
inline constexpr int kAmTriangleRadio = 294;
inline constexpr int kAmSquareRadio = 295;
inline constexpr int kAmFrequencyEdit = 296;        // Hz
inline constexpr int kAmDepthSlider = 297;          // 0..1000
inline constexpr int kFmSineRadio = 298;            // frequency modulation waveform
inline constexpr int kFmRampUpRadio = 299;
inline constexpr int kFmRampDownRadio = 300;
inline constexpr int kFmTriangleRadio = 301;
inline constexpr int kFmSquareRadio = 302;
inline constexpr int kFmFrequencyEdit = 303;        // Hz, or "*" and a ratio to the note's frequency
inline constexpr int kFmDepthSlider = 304;          // 0..3600 cents
inline constexpr int kEnvelopeCheck = 305;          // envelope enabled
inline constexpr int kEnvelopeDelayEdit = 306;      // ms
inline constexpr int kEnvelopeStartSlider = 307;    // start level 0..1000
inline constexpr int kEnvelopeSustainTimeEdit = 308;  // ms
inline constexpr int kEnvelopeAttackEdit = 309;     // ms
inline constexpr int kEnvelopeDecayEdit = 310;      // ms
inline constexpr int kEnvelopeSustainSlider = 311;  // sustain level 0..1000
inline constexpr int kEnvelopeReleaseEdit = 312;    // ms
inline constexpr int kSaveButton = 313;
inline constexpr int kLoadButton = 314;
inline constexpr int kClose = common::kCancel;
inline constexpr int kTestNote45Button = 315;       // stay pressed while the test note sounds
inline constexpr int kTestNote48Button = 316;
inline constexpr int kTestNote52Button = 317;
inline constexpr int kTestNote57Button = 318;
inline constexpr int kStatusLabel = 319;

// Indexed groups, in the order of modules, waveforms (sine, ramp up, ramp down, triangle, square)
// and test notes.
inline constexpr std::array<int, 4> kModuleRadios{kModule1Radio, kModule2Radio, kModule3Radio, kModule4Radio};
inline constexpr std::array<int, 4> kModuleOnChecks{kModule1OnCheck, kModule2OnCheck, kModule3OnCheck,
                                                    kModule4OnCheck};
inline constexpr std::array<int, 5> kAmWaveformRadios{kAmSineRadio, kAmRampUpRadio, kAmRampDownRadio,
                                                      kAmTriangleRadio, kAmSquareRadio};
inline constexpr std::array<int, 5> kFmWaveformRadios{kFmSineRadio, kFmRampUpRadio, kFmRampDownRadio,
                                                      kFmTriangleRadio, kFmSquareRadio};
inline constexpr std::array<int, 4> kTestNoteButtons{kTestNote45Button, kTestNote48Button, kTestNote52Button,
                                                     kTestNote57Button};

}  // namespace paneoGUI::synthesizer

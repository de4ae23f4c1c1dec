// Control ids of the form "InstrumentWindow" (chords and scales on a fretboard and a keyboard). The
// radio buttons form one group; they are listed in their order along the window's top row.
#pragma once

#include <array>

namespace paneoGUI::instrument {

inline constexpr int kChoiceRow = 1000;            // the row that holds the radio buttons
inline constexpr int kMajorRadio = 1001;           // caption: text 343
inline constexpr int kMinorRadio = 1002;           // caption: text 344
inline constexpr int kAugmentedRadio = 1003;       // "+"
inline constexpr int kDiminishedRadio = 1004;      // "dim"
inline constexpr int kDominantSeventhRadio = 1005; // "dom7"
inline constexpr int kMinorSeventhRadio = 1006;    // "m 7"
inline constexpr int kMajorSeventhRadio = 1007;    // "maj7"
inline constexpr int kMinorMajorSeventhRadio = 1008;  // "m maj7"
inline constexpr int kMajorScaleRadio = 1009;      // text 343 + " (7)"
inline constexpr int kMajorPentatonicRadio = 1010; // text 343 + " (5)"
inline constexpr int kMinorScaleRadio = 1011;      // text 344 + " (7)"
inline constexpr int kMinorPentatonicRadio = 1012; // text 344 + " (5)"
inline constexpr int kNoteOnlyRadio = 1013;        // text 342; checked when the window opens

// The radio buttons in row order.
inline constexpr std::array<int, 13> kChoiceRadios{
    kMajorRadio,          kMinorRadio,       kAugmentedRadio,         kDiminishedRadio,  kDominantSeventhRadio,
    kMinorSeventhRadio,   kMajorSeventhRadio, kMinorMajorSeventhRadio, kMajorScaleRadio, kMajorPentatonicRadio,
    kMinorScaleRadio,     kMinorPentatonicRadio, kNoteOnlyRadio};

}  // namespace paneoGUI::instrument

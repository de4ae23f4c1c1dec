// Control ids of the form "MetronomWindow".
#pragma once

namespace paneoGUI::metronom {

inline constexpr int kFirstBeatCombo = 170;   // sound of the first beat of a bar
inline constexpr int kOtherBeatsCombo = 171;  // sound of the other beats

}  // namespace paneoGUI::metronom

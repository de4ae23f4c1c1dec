// The scale factor for high-resolution screens. FLTK 1.3 does not scale by itself, so every form's
// positions, sizes, layout margins and font sizes are multiplied by uiScale(): the setting
// "uiScale" (top-level section of the settings store) when it holds a number of at least 1, else
// the X server's Xft.dpi / 96, at least 1. Window thread only.
#pragma once

namespace paneo {

double uiScale();
// Overrides the factor (tests; values below 1 count as 1). 0 returns to the setting/X server value.
void setUiScale(double factor);
// value × uiScale(), rounded to the nearest pixel.
int scaled(int value);

// The factor for a given setting text and Xft.dpi value (0: unknown); exposed for tests.
double scaleFrom(const char* setting, double xftDpi);

}  // namespace paneo

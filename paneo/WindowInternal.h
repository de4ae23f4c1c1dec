// Internal: state shared by the files of CallbackWindow. Window thread only.
#pragma once

#include <cstdint>

namespace paneo {

// The serial of the window holding the mouse capture; 0 when none does.
uint64_t& captureHolder();

// The width of a vertical (height of a horizontal) window scroll bar, in pixels.
int scrollBarThickness();

}  // namespace paneo

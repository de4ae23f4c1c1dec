// The English names of MIDI notes, controllers and messages, shared by every place that shows
// events to the user (CSV export, event editor, instrument and piano displays). Not translated.
#pragma once

#include <cstdint>

namespace midi {

// Note letter and octave ("C3" for 60, "C-2" for 0). The result lives in one static buffer:
// use or copy it before the next call. Window thread.
const char* noteName(uint8_t note);
// The controller's name, or "Controller <n>" for numbers without one. Static buffer as above.
const char* controllerName(uint8_t number);
// The name of a status byte's message; nullptr below 0x80.
const char* messageName(uint8_t status);

}  // namespace midi

// Text at the FLTK boundary: the system's 8-bit STRING (Windows-1252 unless tagged UTF-8) becomes
// UTF-8 for FLTK, and text coming from FLTK is tagged ASCII or UTF-8. Any thread (pure functions).
#pragma once

#include <string>

#include "foundation/String.h"

namespace paneo {

using tix::STRING;

// UTF-8 bytes of text for FLTK.
std::string toFltk(const STRING& text);
// Text read from FLTK: tagged ASCII when it has no byte of 0x80 or above, else UTF-8.
STRING fromFltk(const char* utf8);

}  // namespace paneo

// Port names as text. Port names come from the MIDI system as UTF-8, while the files and settings
// that store them may hold them in another character set (XML files are written as ISO-8859-1, a
// settings file may come from anywhere). Names are therefore compared as texts, not as bytes.
// Any thread (the arguments are only read).
#pragma once

#include <string_view>

#include "foundation/String.h"

namespace ports {

// Text from outside the program (a platform port name, a settings value, a command-line argument):
// bytes that form valid UTF-8 are tagged UTF-8 when any byte is 0x80 or above, other bytes with
// such a byte are taken as Windows-1252, and plain ASCII stays ASCII.
tix::STRING externalText(std::string_view bytes);

// Whether a and b hold the same characters, whatever character sets they are tagged with (an
// untagged text with bytes of 0x80 or above reads as Windows-1252).
bool sameText(const tix::STRING& a, const tix::STRING& b);

}  // namespace ports

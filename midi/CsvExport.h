// The comma-separated event list: one CR LF line per event with its raw numbers and names, for
// inspection in a spreadsheet. There is no import of this format.
#pragma once

#include <string>

#include "midi/MidiData.h"

namespace midi {

// The complete text: the header line, then one line per event in list order.
std::string formatCsv(const MidiData& data);
// Creates or replaces path (temporary file renamed over the target). Returns false with errno set
// when it could not be written; a previous file then stays as it was.
bool exportCsv(const MidiData& data, const std::string& path);

}  // namespace midi

// The drum table: drum sounds a port offers, with the note (and, for kits chosen by program, the
// program and bank) that plays each. Read from a user-editable CSV file with the columns VOICE,
// PROGRAM, BANK_MSB, BANK_LSB and NOTE. Window thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Array.h"
#include "foundation/String.h"

namespace midi {

struct DrumTableEntry {
    tix::STRING name;
    uint8_t program = 255;  // 255 when the record has no PROGRAM
    uint8_t bankMsb = 255;  // 255 without a PROGRAM; 0 for an empty BANK_MSB otherwise
    uint8_t bankLsb = 255;
    uint8_t note = 0;
};

struct DrumTable {
    tix::Array<DrumTableEntry> entries;
    // True when no record named a PROGRAM: a General MIDI kit played on channel 10.
    bool channelTenMode = true;
};

// Empties the table and reads the file (resolved with findDataFile). A file that cannot be opened
// leaves an empty table. A PROGRAM, BANK_MSB, BANK_LSB or NOTE that is not a plain unsigned decimal
// number below 256 throws the converter's exception (tix::BadNumericFormatError,
// tix::IntegerOverflowError); the entries read before it stay.
void loadDrumTable(DrumTable& table, const std::string& fileName);

}  // namespace midi

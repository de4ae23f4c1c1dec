// The voice table behind a voice chooser: the instruments a port offers, grouped for choosing.
// Read from a user-editable CSV file with the columns VOICE_GROUP, VOICE, PROGRAM, BANK_MSB and
// BANK_LSB. The chooser's groups, voices and selections are data here; a window binds them to its
// two combo boxes. Window thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Array.h"
#include "foundation/String.h"

namespace midi {

struct VoiceEntry {
    tix::STRING group;
    tix::STRING voice;
    uint8_t program = 255;  // 255 when empty
    uint8_t bankMsb = 255;
    uint8_t bankLsb = 255;
};

// What selectedVoice() gives for the chosen voice.
struct VoiceSelection {
    uint8_t program = 255;
    uint8_t bankMsb = 255;
    uint8_t bankLsb = 255;
};

struct VoiceTable {
    tix::Array<VoiceEntry> entries;    // in file order
    std::vector<tix::STRING> groups;   // distinct groups in order of first appearance
    std::vector<tix::STRING> voices;   // voices of the selected group, in file order
    int selectedGroup = -1;            // index into groups; -1 = none
    int selectedVoiceIndex = -1;       // index into voices; -1 = none
};

// Empties the chooser and reads the file (resolved with findDataFile). Records without a group or a
// voice are skipped; numbers are read leniently (leading digits, modulo 256) and never throw. A file
// that cannot be opened leaves the chooser empty.
void loadVoiceTable(VoiceTable& table, const std::string& fileName);
// Lists the voices of the selected group and selects the first of them.
void selectVoiceGroup(VoiceTable& table);
// Program and bank of the first entry whose group and voice are the selected ones; throws
// tix::IndexError when nothing is selected or no entry matches.
VoiceSelection selectedVoice(const VoiceTable& table);
// Selects the group and then the voice when both are given (each only if present); otherwise
// selects the first group. Either way the group's voices are listed.
void selectVoice(VoiceTable& table, const tix::STRING& group, const tix::STRING& voice);
// Index of the first entry with this program and bank, or -1.
int findVoice(const VoiceTable& table, uint8_t program, uint8_t bankMsb, uint8_t bankLsb);

}  // namespace midi

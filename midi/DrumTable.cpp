/*
 * Fills a DrumTable from a CSV file whose columns are found by header name. Each non-empty row
 * becomes one entry, and any row with a PROGRAM value switches the table out of channel-ten mode.
 */
#include "midi/DrumTable.h"

#include "foundation/Convert.h"
#include "foundation/CsvReader.h"
#include "platform/DataPath.h"

namespace midi {

void loadDrumTable(DrumTable& table, const std::string& fileName) {
    // Reset first, so an unreadable file leaves an empty table in channel-ten mode.
    table.entries.clear();
    table.channelTenMode = true;
    tix::CsvReader csv("");
    if (!csv.loadFile(platform::findDataFile(fileName)) || !csv.readHeader()) return;
    int voice = csv.column("VOICE"), program = csv.column("PROGRAM"), bankMsb = csv.column("BANK_MSB"),
        bankLsb = csv.column("BANK_LSB"), note = csv.column("NOTE");
    while (csv.nextRow()) {
        if (csv.row().empty()) continue;  // an empty line names no drum
        DrumTableEntry entry;
        entry.name = csv.value(voice);
        tix::STRING programText = csv.value(program);
        // Without a PROGRAM the program and both banks keep 255.
        if (!programText.empty()) {
            entry.program = tix::toUint8(programText.c_str());
            entry.bankMsb = tix::toUint8(csv.value(bankMsb).c_str());
            entry.bankLsb = tix::toUint8(csv.value(bankLsb).c_str());
            table.channelTenMode = false;
        }
        entry.note = tix::toUint8(csv.value(note).c_str());
        table.entries.append(entry);
    }
}

}  // namespace midi

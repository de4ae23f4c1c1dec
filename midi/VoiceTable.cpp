/*
 * Fills a VoiceTable from a CSV file and keeps its group and voice selection consistent.
 * loadVoiceTable rebuilds the entries and distinct groups. selectVoiceGroup derives the voices
 * list from selectedGroup. selectVoice and selectedVoice look groups and voices up by name. All
 * selection is index-based, so any code that sets selectedGroup must call selectVoiceGroup before
 * the voice lists are valid.
 */
#include "midi/VoiceTable.h"

#include <cstdlib>

#include "foundation/CsvReader.h"
#include "foundation/Exceptions.h"
#include "platform/DataPath.h"

namespace midi {

namespace {

// The C library's lenient reading (leading white space, sign, leading digits), modulo 256.
uint8_t lenientByte(const tix::STRING& text) {
    // An empty cell gives 255, the same as an unset entry. Otherwise "300" becomes 300 & 0xFF = 44
    // and "-1" becomes 255.
    if (text.empty()) return 255;
    return uint8_t(std::strtol(text.c_str(), nullptr, 10) & 0xFF);
}

// A linear search that returns the first exact match.
int indexOf(const std::vector<tix::STRING>& list, const tix::STRING& text) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == text) return int(i);
    return -1;
}

}  // namespace

void loadVoiceTable(VoiceTable& table, const std::string& fileName) {
    // Everything is reset first, so a file that cannot be loaded or has no header leaves the table
    // empty.
    table.entries.clear();
    table.groups.clear();
    table.voices.clear();
    table.selectedGroup = -1;
    table.selectedVoiceIndex = -1;
    tix::CsvReader csv("");
    if (!csv.loadFile(platform::findDataFile(fileName)) || !csv.readHeader()) return;
    int group = csv.column("VOICE_GROUP"), voice = csv.column("VOICE"), program = csv.column("PROGRAM"),
        bankMsb = csv.column("BANK_MSB"), bankLsb = csv.column("BANK_LSB");
    while (csv.nextRow()) {
        VoiceEntry entry;
        entry.group = csv.value(group);
        entry.voice = csv.value(voice);
        // Such rows add neither an entry nor a group.
        if (entry.group.empty() || entry.voice.empty()) continue;
        entry.program = lenientByte(csv.value(program));
        entry.bankMsb = lenientByte(csv.value(bankMsb));
        entry.bankLsb = lenientByte(csv.value(bankLsb));
        // Groups are deduplicated; entries are not, so repeated group and voice pairs are all
        // kept.
        if (indexOf(table.groups, entry.group) < 0) table.groups.push_back(entry.group);
        table.entries.append(entry);
    }
}

void selectVoiceGroup(VoiceTable& table) {
    table.voices.clear();
    table.selectedVoiceIndex = -1;
    // With no valid group, voices stays empty and no voice is selected.
    if (table.selectedGroup < 0 || size_t(table.selectedGroup) >= table.groups.size()) return;
    const tix::STRING& group = table.groups[size_t(table.selectedGroup)];
    for (const VoiceEntry& e : table.entries)
        if (e.group == group) table.voices.push_back(e.voice);
    if (!table.voices.empty()) table.selectedVoiceIndex = 0;
}

VoiceSelection selectedVoice(const VoiceTable& table) {
    if (table.selectedGroup < 0 || size_t(table.selectedGroup) >= table.groups.size() ||
        table.selectedVoiceIndex < 0 || size_t(table.selectedVoiceIndex) >= table.voices.size())
        throw tix::IndexError();
    const tix::STRING& group = table.groups[size_t(table.selectedGroup)];
    const tix::STRING& voice = table.voices[size_t(table.selectedVoiceIndex)];
    // Only the first entry with this group and voice name is ever returned.
    for (const VoiceEntry& e : table.entries)
        if (e.group == group && e.voice == voice) return VoiceSelection{e.program, e.bankMsb, e.bankLsb};
    throw tix::IndexError();
}

void selectVoice(VoiceTable& table, const tix::STRING& group, const tix::STRING& voice) {
    if (group.empty() || voice.empty()) {
        // If either name is missing, the first group and its first voice are selected.
        table.selectedGroup = table.groups.empty() ? -1 : 0;
        selectVoiceGroup(table);
        return;
    }
    int groupIndex = indexOf(table.groups, group);
    // An unknown group keeps the previous selectedGroup, which is then listed again with its first
    // voice selected. An unknown voice likewise leaves that first voice selected.
    if (groupIndex >= 0) table.selectedGroup = groupIndex;
    selectVoiceGroup(table);
    int voiceIndex = indexOf(table.voices, voice);
    if (voiceIndex >= 0) table.selectedVoiceIndex = voiceIndex;
}

int findVoice(const VoiceTable& table, uint8_t program, uint8_t bankMsb, uint8_t bankLsb) {
    // The result is an index into entries (file order), not into voices.
    for (size_t i = 0; i < table.entries.count(); ++i) {
        const VoiceEntry& e = table.entries.data()[i];
        if (e.program == program && e.bankMsb == bankMsb && e.bankLsb == bankLsb) return int(i);
    }
    return -1;
}

}  // namespace midi

// Fuzz target: the CSV reader on arbitrary text, header first, then every record by column name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/CsvReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tix::CsvReader reader(std::string(reinterpret_cast<const char*>(data), size));
    if (!reader.readHeader()) return 0;
    const char* columns[] = {"VOICE_GROUP", "VOICE", "PROGRAM", "BANK_MSB", "BANK_LSB", "NOTE"};
    while (reader.nextRow()) {
        // A field is a part of the text: never longer than it.
        for (const char* c : columns)
            if (reader.value(c).length() > size) __builtin_trap();
        for (int i = -1; i <= int(reader.header().size()); ++i)
            if (reader.value(i).length() > size) __builtin_trap();
    }
    return 0;
}

// What a port reset sends, in order: the system reset, then all notes off and all sound off on
// every channel. Opening and closing a port, and a song's end, send it.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<std::vector<uint8_t>> portResetBytes() {
    std::vector<std::vector<uint8_t>> reset{{0xFF}};
    for (uint8_t ch = 0; ch < 16; ++ch) {
        reset.push_back({uint8_t(0xB0 | ch), 123, 0});
        reset.push_back({uint8_t(0xB0 | ch), 120, 0});
    }
    return reset;
}

// How many messages a port reset is (the system reset is the first of them).
inline size_t portResetLength() { return portResetBytes().size(); }

}  // namespace testsupport

// MIDI messages as bytes, and their text in test failure messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// "90 3C 64"
inline std::string hex(const Bytes& bytes) {
    std::string text;
    char b[4];
    for (uint8_t byte : bytes) {
        std::snprintf(b, sizeof b, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(b);
    }
    return text;
}

// "[90 3C 64], [80 3C 00]", or "nothing".
inline std::string hex(const std::vector<Bytes>& messages) {
    std::string text;
    for (const Bytes& m : messages) text += (text.empty() ? "[" : ", [") + hex(m) + "]";
    return text.empty() ? "nothing" : text;
}

}  // namespace testsupport

// Ranges of window message numbers, and the range the window framework keeps for itself. Every number
// a window may receive belongs to exactly one range; the framework's lie below the first user
// message, and the layers above divide the rest (bridge/MessageRanges.h). Constants only; any thread.
#pragma once

#include <cstdint>

namespace paneo {

// An inclusive range of message numbers.
struct MessageRange {
    const char* owner;  // who takes its numbers from the range
    uint32_t first;
    uint32_t last;  // inclusive

    constexpr uint32_t size() const { return last - first + 1; }
    constexpr bool contains(uint32_t message) const { return message >= first && message <= last; }
    // The number at offset within the range; an offset outside the range does not compile.
    consteval uint32_t at(uint32_t offset) const {
        if (offset >= size()) throw "message offset outside its range";
        return first + offset;
    }
};

// The platform's first user message number: every number below it belongs to the window framework.
inline constexpr uint32_t kFirstUserMessage = 1024;
inline constexpr MessageRange kFrameworkMessages{"window framework", 0, kFirstUserMessage - 1};

}  // namespace paneo

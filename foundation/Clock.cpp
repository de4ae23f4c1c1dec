/*
 * Reads CLOCK_MONOTONIC as whole microseconds. The millisecond clock divides that same reading by
 * 1000, so both values come from one source.
 */
#include "foundation/Clock.h"

#include <ctime>

namespace tix {

uint64_t processMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t processMilliseconds() { return processMicroseconds() / 1000u; }

}  // namespace tix

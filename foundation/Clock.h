// The process millisecond clock (CLOCK_MONOTONIC). Any thread.
#pragma once

#include <cstdint>

namespace tix {

// Milliseconds since an arbitrary fixed point; never goes backwards.
uint64_t processMilliseconds();
// Microseconds on the same clock, for finer scheduling and measurement.
uint64_t processMicroseconds();

}  // namespace tix

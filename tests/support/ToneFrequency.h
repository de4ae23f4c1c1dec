// The pitch of a captured tone, for audio tests.
#pragma once

#include <cstddef>
#include <vector>

namespace testsupport {

// Frequency of a plain tone in samples[from, from + count), by counting rising zero crossings:
// (crossings - 1) whole periods lie between the first and the last one. 0 with fewer than two.
inline double toneFrequency(const std::vector<float>& samples, size_t from, size_t count, double rate) {
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < from + count && i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return rate * double(crossings - 1) / double(last - first);
}

}  // namespace testsupport

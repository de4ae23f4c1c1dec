// The pitch of a captured tone, for audio tests.
#pragma once

#include <algorithm>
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

// The same from the spacing of the rising zero crossings: the mean of the spacings within two
// samples of their median. A stretch cut out of the capture (a cycle a busy JACK server missed)
// makes one spacing far off the median, which is left out, where counting crossings over the
// whole stretch would take the cut for a higher pitch. 0 with fewer than three crossings.
inline double toneFrequencyFromSpacing(const std::vector<float>& samples, size_t from, size_t count, double rate) {
    std::vector<double> spacing;
    size_t last = 0;
    bool seen = false;
    for (size_t i = from + 1; i < from + count && i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (seen) spacing.push_back(double(i - last));
            last = i;
            seen = true;
        }
    }
    if (spacing.size() < 2) return 0;
    std::vector<double> sorted = spacing;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    size_t n = 0;
    for (double s : spacing) {
        if (s < median - 2 || s > median + 2) continue;
        sum += s;
        ++n;
    }
    return rate * double(n) / sum;
}

}  // namespace testsupport

/*
 * Keeps a piecewise-linear mapping from quarter-note positions to microseconds of file time.
 * addChange must be called in position order, and each new segment starts where the previous one's
 * tempo carries it. The two private lookups binary-search the segments by quarter or by time. The
 * public queries go through originQuarter_ and originMicroseconds_ to turn file time into song
 * time.
 */
#include "midi/TempoMap.h"

#include <algorithm>

namespace midi {

void TempoMap::addChange(double quarter, double microsecondsPerQuarter) {
    // Zero or negative tempos are ignored.
    if (microsecondsPerQuarter <= 0) return;
    // An implicit 120 bpm segment at the file's start is added before the first change.
    if (segments_.empty()) segments_.push_back(Segment{0, 0, 500000});
    Segment& last = segments_.back();
    // A change at or before the last segment's position overwrites that segment's tempo.
    if (quarter <= last.quarter) {
        last.microsecondsPerQuarter = microsecondsPerQuarter;
        return;
    }
    // For example, with the last segment at quarter 0, 0 us and 500000 us per quarter, a change at
    // quarter 4 starts at 4 * 500000 = 2,000,000 us.
    const double at = last.microseconds + (quarter - last.quarter) * last.microsecondsPerQuarter;
    segments_.push_back(Segment{quarter, at, microsecondsPerQuarter});
}

double TempoMap::fileMicrosecondsAt(double quarter) const {
    auto after = std::upper_bound(segments_.begin(), segments_.end(), quarter,
                                  [](double q, const Segment& s) { return q < s.quarter; });
    // Positions before the first segment are extrapolated backwards from it.
    const Segment& s = after == segments_.begin() ? segments_.front() : *(after - 1);
    return s.microseconds + (quarter - s.quarter) * s.microsecondsPerQuarter;
}

double TempoMap::fileQuarterAt(double microseconds) const {
    auto after = std::upper_bound(segments_.begin(), segments_.end(), microseconds,
                                  [](double us, const Segment& s) { return us < s.microseconds; });
    const Segment& s = after == segments_.begin() ? segments_.front() : *(after - 1);
    return s.quarter + (microseconds - s.microseconds) / s.microsecondsPerQuarter;
}

double TempoMap::microsecondsAt(double quarter, double fallbackPerQuarter) const {
    if (segments_.empty()) return quarter * fallbackPerQuarter;
    // Song quarter 0 is the file's originQuarter_, and its time is subtracted so the song starts
    // at 0.
    return fileMicrosecondsAt(originQuarter_ + quarter) - originMicroseconds_;
}

void TempoMap::shiftStart(uint32_t ms) {
    if (segments_.empty()) return;
    originMicroseconds_ += double(ms) * 1000.0;
    // The quarter position is recomputed for the new origin so that both origins stay the same
    // moment.
    originQuarter_ = fileQuarterAt(originMicroseconds_);
}

void TempoMap::scale(double factor) {
    if (factor <= 0) return;
    for (Segment& s : segments_) {
        s.microseconds *= factor;
        s.microsecondsPerQuarter *= factor;
    }
    // Quarter positions, including originQuarter_, are not scaled; only times and tempos stretch.
    originMicroseconds_ *= factor;
}

}  // namespace midi

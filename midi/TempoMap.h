// TempoMap: where the beats of a song lie in time, from the set-tempo events of its file.
//
// The event list holds milliseconds only; the map keeps what the file's ticks said about beats, so
// that a MIDI clock (24 ticks per quarter note) can follow every tempo change exactly instead of
// the list's one tempo. A segment starts at a quarter-note position and a time and runs at its
// tempo until the next segment. An empty map means one tempo for the whole song (the list's).
//
// Plain value type; no threads of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace midi {

class TempoMap {
public:
    struct Segment {
        double quarter = 0;          // quarter notes from the file's start
        double microseconds = 0;     // time of that quarter note from the file's start
        double microsecondsPerQuarter = 500000;
    };

    bool empty() const noexcept { return segments_.empty(); }
    const std::vector<Segment>& segments() const noexcept { return segments_; }
    // Appends a tempo change at a quarter-note position (not before the last one; one at the same
    // position replaces it). The first segment starts at quarter 0 with 500,000 us per quarter,
    // as a file without a tempo at its start plays.
    void addChange(double quarter, double microsecondsPerQuarter);
    void clear() { segments_.clear(), originMicroseconds_ = 0; }

    // Time in microseconds since the song's start (after shiftStart) of a quarter-note position
    // counted from the song's start. fallbackPerQuarter is used when the map is empty.
    double microsecondsAt(double quarter, double fallbackPerQuarter) const;
    // The song now starts ms later in the file's time (leading empty bars were removed): quarter 0
    // and time 0 are that moment.
    void shiftStart(uint32_t ms);
    // Every time and tempo multiplied by factor (the song was stretched, e.g. to a new tempo).
    void scale(double factor);

private:
    std::vector<Segment> segments_;
    double originMicroseconds_ = 0;  // file time of the song's start
    double originQuarter_ = 0;       // its quarter-note position in the file

    double fileMicrosecondsAt(double quarter) const;
    double fileQuarterAt(double microseconds) const;
};

}  // namespace midi

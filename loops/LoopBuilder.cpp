/*
 * Turns a loop list into one timed event list and derives from it what playback and rendering
 * need. buildLoopEvents reads each entry's MIDI file, rescales it to the loop tempo and appends it
 * counter times at a running millisecond position. It records each entry's start time, the start
 * entry's time and every file that was skipped, refused or missing. Each entry's repetitions are
 * checked against LoopLimits before they are appended, and a breach empties the list and returns
 * early with the limit set for loopLimitText. loopPassLength and loopIndexFor measure the built
 * list, and unrollLoopPasses uses both to lay passes end to end under the same limits.
 */
#include "loops/LoopBuilder.h"

#include <cctype>
#include <cmath>

#include "foundation/Exceptions.h"
#include "midi/MidiFile.h"

namespace loops {

// Example: "  120.5 " gives 120; "0", "120x" and "-5" give false. The bound is checked after every
// digit, so a very long digit string cannot overflow value.
bool parseLoopTempo(const tix::STRING& text, int32_t& tempo) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p++ - '0');
        if (value > maxLoopTempo) return false;
    }
    if (*p == '.' || *p == ',') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '\0' || value <= 0) return false;
    tempo = int32_t(value);
    return true;
}

namespace {

uint32_t lastEventTime(const midi::MidiData& data) {
    // After quantize the list may be out of order by a few ms: the latest time counts.
    uint32_t last = 0;
    for (size_t i = 0; i < data.eventCount(); ++i)
        if (data.eventAt(i).time > last) last = data.eventAt(i).time;
    return last;
}

bool hasDrumExtension(const std::string& path) {
    // Compares the last five characters ignoring case, so "A.DRUM" counts, and a path shorter than
    // five characters never does.
    return path.size() >= 5 && std::tolower(static_cast<unsigned char>(path[path.size() - 5])) == '.' &&
           std::tolower(static_cast<unsigned char>(path[path.size() - 4])) == 'd' &&
           std::tolower(static_cast<unsigned char>(path[path.size() - 3])) == 'r' &&
           std::tolower(static_cast<unsigned char>(path[path.size() - 2])) == 'u' &&
           std::tolower(static_cast<unsigned char>(path[path.size() - 1])) == 'm';
}

uint32_t addMs(uint32_t time, double offset) {
    const double t = double(time) + offset;
    // Clamps at the largest uint32_t instead of wrapping, so a time past that end stays at the
    // end.
    return t >= 4294967295.0 ? UINT32_MAX : uint32_t(t);
}

}  // namespace

LoopBuild buildLoopEvents(LoopList& list, int32_t tempo, midi::MidiData& built, const LoopLimits& limits) {
    LoopBuild result;
    built.clear();
    // A tempo of 0 or less falls back to 120 bpm; f is the running position in ms where the next
    // repetition begins.
    const int32_t h = tempo > 0 ? tempo : 120;
    built.tempo = h;
    result.tempo = h;
    double f = 0.0;
    for (size_t index = 0; index < list.entries.size(); ++index) {
        LoopEntry& entry = list.entries[index];
        // The start entry's time is taken from f before its file is read, so it holds even when
        // the file turns out empty or missing.
        if (int32_t(index) == list.startEntry) result.startTime = uint32_t(f);
        midi::MidiData file;
        const std::string path = entry.fileName.str();
        try {
            const int status = midi::readMidiFile(file, path);
            // A file the reader rejects is skipped entirely: continue also skips setting
            // entry.startTime.
            if (status != midi::midiFileOk) {
                result.skipped.push_back(path);
                continue;
            }
        } catch (const tix::NotRegularFileError& e) {
            // Never read: a device or pipe would never end or block the build.
            result.refused.push_back(path);
            result.refusedReasons.push_back(e.what());
            continue;
        } catch (const tix::FileTooLargeError& e) {
            result.refused.push_back(path);
            result.refusedReasons.push_back(e.what());
            continue;
        } catch (const tix::OpenReadError&) {
            // A missing file plays nothing and takes no time.
            file.clear();
            result.missing.push_back(path);
        }
        // Times are scaled by file tempo over loop tempo: a file at 60 bpm in a 120 bpm loop has
        // an event at 1000 ms moved to 500 ms. A file tempo of 0 keeps its times but is still set
        // to the loop tempo and quantized.
        const int32_t w = file.tempo;
        if (w != h) {
            if (w != 0) {
                const double factor = double(w) / double(h);
                for (size_t e = 0; e < file.eventCount(); ++e)
                    file.eventAt(e).time = addMs(0, factor * double(file.eventAt(e).time));
            }
            file.tempo = h;
            file.quantize(64);
        }
        entry.startTime = int32_t(f);
        // A file without a usable time signature is counted in 4/4.
        const uint32_t numerator = file.numerator && file.denominator ? file.numerator : 4;
        const uint32_t denominator = file.numerator && file.denominator ? file.denominator : 4;
        // Integer bar length, used only to count bars: 4/4 at 120 bpm gives 4 * 240000 / 4 / 120 =
        // 2000 ms.
        const uint32_t bar = numerator * 240000u / denominator / uint32_t(h);
        double length = 0.0;
        if (file.eventCount() > 0 && bar > 0) {
            // Bars are rounded up: a last event at 2500 ms takes 2 bars (4000 ms), while one at
            // exactly 2000 ms takes 1. length is recomputed in double so that fractional ms are
            // not lost over many repetitions.
            const uint32_t bars = (lastEventTime(file) + bar - 1) / bar;
            length = (numerator * 240000.0 / denominator / h) * bars;
        }
        // Checked before anything of the entry is added, so that no huge list is ever built.
        const uint64_t repeats = entry.counter > 0 ? uint64_t(entry.counter) : 0;
        if (repeats > 0 && file.eventCount() > 0) {
            LoopLimit broken = LoopLimit::none;
            // The event count is checked first, then the length, both as the end of the last
            // repetition and as the time of its last event.
            if (built.eventCount() + repeats * file.eventCount() > limits.events)
                broken = LoopLimit::events;
            else if (f + double(repeats) * length > limits.lengthMs ||
                     f + double(repeats - 1) * length + lastEventTime(file) > limits.lengthMs)
                broken = LoopLimit::length;
            if (broken != LoopLimit::none) {
                // On a breach everything built so far is dropped, keeping only the loop tempo, and
                // startTime is reset to 0.
                built.clear();
                built.tempo = h;
                result.limit = broken;
                result.limitEntry = index;
                result.limitPath = path;
                result.startTime = 0;
                return result;
            }
        }
        // An empty file takes no time, however often it is repeated.
        if (file.eventCount() == 0) continue;
        // Only a drum pattern's events may be moved to the drum channel when played.
        const uint8_t mark = hasDrumExtension(path) ? drumEntryMark : 0;
        for (uint64_t repeat = 0; repeat < repeats; ++repeat) {
            for (size_t e = 0; e < file.eventCount(); ++e) {
                midi::MidiEvent event = file.eventAt(e);
                event.marked = mark;
                // Each repetition is shifted by f, and f grows by the whole-bar length, so
                // repetitions follow bar lines rather than the last event.
                if (f != 0.0) event.time = addMs(event.time, f);
                built.addEvent(event);
            }
            f += length;
        }
    }
    built.mergeChannels();
    return result;
}

std::string loopLimitText(const LoopBuild& build) {
    // limitEntry is shown counted from 1.
    const std::string entry = "entry " + std::to_string(build.limitEntry + 1) + " (" + build.limitPath + ")";
    switch (build.limit) {
        case LoopLimit::events:
            return "the loop is too large to build: it would have more than " + std::to_string(maxLoopEvents) +
                   " events from " + entry + " on";
        case LoopLimit::length:
            return "the loop is too long to build: it would last more than 24 hours from " + entry + " on";
        case LoopLimit::none: break;
    }
    return {};
}

uint32_t loopPassLength(const midi::MidiData& built) {
    // Same whole-bar arithmetic as in buildLoopEvents, but with the list's own time signature and
    // rounded to the nearest ms.
    if (built.eventCount() == 0 || built.tempo <= 0 || built.denominator == 0) return 0;
    const uint32_t bar = built.barLength();
    if (bar == 0) return 0;
    const uint32_t bars = (lastEventTime(built) + bar - 1) / bar;
    return uint32_t((built.numerator * 240000.0 / built.denominator / built.tempo) * bars + 0.5);
}

size_t loopIndexFor(const midi::MidiData& built, uint32_t startTime) {
    if (startTime == 0) return 0;
    // Linear scan in list order; a startTime after every event gives 0, which makes
    // unrollLoopPasses repeat the whole list.
    for (size_t i = 0; i < built.eventCount(); ++i)
        if (built.eventAt(i).time >= startTime) return i;
    return 0;
}

midi::MidiData unrollLoopPasses(const midi::MidiData& built, uint32_t startTime, unsigned passes, bool* limited,
                                const LoopLimits& limits) {
    if (limited) *limited = false;
    midi::MidiData out;
    out.tempo = built.tempo;
    out.numerator = built.numerator;
    out.denominator = built.denominator;
    const uint32_t total = loopPassLength(built);
    const size_t loopIndex = loopIndexFor(built, startTime);
    // A start behind every event repeats the whole list.
    const uint32_t repeatFrom = loopIndex == 0 ? 0 : startTime;
    // Each later pass is shifted by the pass length minus the repeat point. Example: pass length
    // 8000 and start 2000 give step 6000, so the event at 2000 in the second pass lands at 8000,
    // where the first pass ends.
    const uint64_t step = total > repeatFrom ? total - repeatFrom : total;
    uint64_t base = 0;
    int32_t sequence = 0;
    for (unsigned pass = 0; pass < passes; ++pass) {
        const size_t first = pass == 0 ? 0 : loopIndex;
        // Checked before each pass is copied, so a pass is added whole or not at all, and no later
        // pass follows.
        if (out.eventCount() + (built.eventCount() - first) > limits.events ||
            double(base) + double(lastEventTime(built)) > limits.lengthMs) {
            if (limited) *limited = true;
            break;
        }
        for (size_t i = first; i < built.eventCount(); ++i) {
            midi::MidiEvent event = built.eventAt(i);
            const uint64_t t = base + event.time;
            event.time = t > UINT32_MAX ? UINT32_MAX : uint32_t(t);
            // Every copy keeps its place in play order.
            event.sequence = sequence++;
            out.addEvent(event);
        }
        base += step;
    }
    return out;
}

}  // namespace loops

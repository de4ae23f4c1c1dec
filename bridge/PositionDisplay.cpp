/*
 * Builds the texts of the song and pattern position labels, finds a song's length and moves a
 * newly opened window off others of its kind. Times are split into fields by integer division and
 * modulo, and each text is built in a fixed char buffer before it becomes a tix::STRING.
 */
#include "bridge/PositionDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "paneo/Scale.h"
#include "paneo/Window.h"

namespace player::gui {

namespace {

void appendTime(std::string& text, uint32_t ms) {
    char part[32];
    // Minutes are not wrapped and may exceed two digits; 125340 ms gives 02:05.3.
    std::snprintf(part, sizeof part, "%02u:%02u.%u", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
    text += part;
}

}  // namespace

tix::STRING formatSongPosition(uint32_t positionMs, uint32_t lengthMs, const midi::MidiData& meter) {
    std::string text;
    appendTime(text, positionMs);
    text += " / ";
    appendTime(text, lengthMs);
    const uint32_t bar = meter.barLength();
    // A zero numerator, a zero bar length or a zero beat leaves out the bar and beat instead of
    // dividing by zero.
    const uint32_t beat = meter.numerator > 0 ? bar / meter.numerator : 0;
    if (bar > 0 && beat > 0) {
        char part[40];
        // With a 2000 ms bar and numerator 4, the beat is 500 ms, so 4700 ms reads bar 3, beat 2.
        std::snprintf(part, sizeof part, "   %u:%u", positionMs / bar + 1, positionMs % bar / beat + 1);
        text += part;
    }
    return tix::STRING(text.c_str());
}

tix::STRING formatPatternPosition(uint64_t elapsedMs, uint32_t barLength, uint32_t patternLength,
                                  const tix::STRING& barWord) {
    char text[96];
    // Without a pattern length the whole elapsed time counts. With an 8000 ms pattern and 2000 ms
    // bars, 13000 ms falls 5000 ms into the pattern, which is bar 3.
    const uint64_t inPattern = patternLength > 0 ? elapsedMs % patternLength : elapsedMs;
    const unsigned long long bar = barLength > 0 ? inPattern / barLength + 1 : 1;
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu  %s %llu", (unsigned long long)(elapsedMs / 3600000),
                  (unsigned long long)(elapsedMs / 60000 % 60), (unsigned long long)(elapsedMs / 1000 % 60),
                  barWord.c_str(), bar);
    // The result takes the bar word's character set, so a translated word keeps its encoding.
    return tix::STRING(std::string_view(text), barWord.charSet());
}

uint32_t songLength(const midi::MidiData& song) {
    uint32_t length = 0;
    // Not necessarily the last event: a quantized list may be out of order.
    for (size_t e = 0; e < song.eventCount(); ++e) {
        if (song.eventAt(e).time > length) length = song.eventAt(e).time;
    }
    return length;
}

bool placeBesideOthers(paneo::CallbackWindow& window, const std::function<bool(paneo::CallbackWindow&)>& sameKind) {
    const int step = paneo::scaled(32);
    bool moved = false;
    // A bounded number of steps: windows left open in a cascade are stepped past, never looped over.
    for (int attempt = 0; attempt < 32; ++attempt) {
        const paneo::Rect mine = window.placedRect();
        bool covered = false;
        for (paneo::CallbackWindow* other = paneo::CallbackWindow::firstWindow(); other;
             other = paneo::CallbackWindow::nextWindow(other)) {
            if (other == &window || other->isDestroyed() || !other->isVisible() || !sameKind(*other)) continue;
            const paneo::Rect r = other->placedRect();
            // Another window counts as covering this one only when its left and top edges both lie
            // within half a step; when step is 32, an offset of 10 pixels counts and one of 16
            // does not.
            if (std::abs(r.left - mine.left) < step / 2 && std::abs(r.top - mine.top) < step / 2) covered = true;
        }
        if (!covered) break;
        window.moveTo(mine.left + step, mine.top + step);
        moved = true;
    }
    return moved;
}

}  // namespace player::gui

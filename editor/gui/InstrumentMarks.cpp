#include "editor/gui/InstrumentMarks.h"

#include <algorithm>

#include "paneoGUI/InstrumentIds.h"
#include "bridge/KeyboardView.h"

namespace editor::gui {

namespace ids = paneoGUI::instrument;

namespace {

constexpr int kMajorText = 343, kMinorText = 344, kNoteOnlyText = 342;

// Fretted tones of one hand stay within four frets: lowest and highest at most 3 apart.
constexpr int kSpan = 3;

bool onNeck(int fret) { return fret >= 0 && fret <= kFretCount; }

// The fingering's hand position: the lowest and highest fretted (non-open) frets so far, 0 = none.
struct Hand {
    int lo = 0, hi = 0;
    bool fits(int fret) const {
        if (!onNeck(fret)) return false;
        if (fret == 0) return true;
        return (lo == 0 || fret - lo <= kSpan) && (hi == 0 || hi - fret <= kSpan);
    }
    void take(int fret) {
        if (fret == 0) return;
        hi = std::max(hi, fret);
        lo = lo == 0 ? fret : std::min(lo, fret);
    }
};

}  // namespace

const std::vector<ChordType>& chordTypes() {
    static const std::vector<ChordType> types = {
        {ids::kMajorRadio, kMajorText, "", ChoiceKind::chord, {0, 4, 7}},
        {ids::kMajorScaleRadio, kMajorText, " (7)", ChoiceKind::scale, {0, 2, 4, 5, 7, 9, 11}},
        {ids::kMajorPentatonicRadio, kMajorText, " (5)", ChoiceKind::scale, {0, 2, 4, 7, 9}},
        {ids::kMajorSeventhRadio, 0, "maj7", ChoiceKind::chord, {0, 4, 7, 11}},
        {ids::kMinorMajorSeventhRadio, 0, "m maj7", ChoiceKind::chord, {0, 3, 7, 11}},
        {ids::kMinorRadio, kMinorText, "", ChoiceKind::chord, {0, 3, 7}},
        {ids::kDominantSeventhRadio, 0, "dom7", ChoiceKind::chord, {0, 4, 7, 10}},
        {ids::kMinorSeventhRadio, 0, "m 7", ChoiceKind::chord, {0, 3, 7, 10}},
        {ids::kMinorScaleRadio, kMinorText, " (7)", ChoiceKind::scale, {0, 2, 3, 5, 7, 8, 10}},
        {ids::kMinorPentatonicRadio, kMinorText, " (5)", ChoiceKind::scale, {0, 3, 5, 7, 10}},
        {ids::kDiminishedRadio, 0, "dim", ChoiceKind::chord, {0, 3, 6}},
        {ids::kAugmentedRadio, 0, "+", ChoiceKind::chord, {0, 4, 8}},
        {ids::kNoteOnlyRadio, kNoteOnlyText, "", ChoiceKind::noteOnly, {}},
    };
    return types;
}

const ChordType* chordTypeOfControl(int controlId) {
    for (const ChordType& type : chordTypes())
        if (type.controlId == controlId) return &type;
    return nullptr;
}

InstrumentGeometry InstrumentGeometry::forClient(int width, int height) {
    InstrumentGeometry g;
    g.width = std::max(0, width);
    g.height = std::max(0, height);
    g.row = g.height / 12;
    g.nut = g.height / 60;
    g.fret = std::max(0, (g.width - g.nut) / kFretCount);
    g.dotRadius = g.height / 60;
    g.markerRadius = g.height / 120;
    g.keyboardHeight = std::max(0, g.height / 2 - 20);
    return g;
}

PointNote noteAtPoint(const InstrumentGeometry& g, int x, int y) {
    PointNote result;
    if (g.row <= 0 || g.fret <= 0) return result;
    result.string = (y + g.row / 2) / g.row;
    // The first fret's space begins a little right of the nut, so that the open string is easy to hit.
    const int fret = x > 20 ? (x - 20) / g.fret + 1 : 0;
    const player::gui::KeyboardView keyboard(g.width, g.height, g.keyboardHeight);
    // In a window taller than 480 pixels the lowest string's half row reaches into the keyboard
    // (its top lies at height / 2 + 20, the row ends at 13/24 of the height): the keys win there.
    if (result.string >= 1 && result.string <= kStringCount && y < keyboard.top()) {
        result.note = static_cast<uint8_t>(fret + kOpenStrings[result.string]);
    } else {
        if (result.string >= 1 && result.string <= kStringCount) result.string = kStringCount + 1;
        result.note = keyboard.keyAt(x, y);
    }
    return result;
}

InstrumentMarks computeMarks(uint8_t root, int hoverString, const ChordType& type) {
    InstrumentMarks marks;
    if (root == kNoNote) return marks;
    marks.root = root;
    const int q = root;
    const bool onString = hoverString >= 1 && hoverString <= kStringCount;
    std::vector<int> tones;
    for (int interval : type.intervals) tones.push_back(q + interval);

    Hand hand;
    if (type.kind != ChoiceKind::chord || !onString) {
        // Every place the root can be played; red on the string it was found on.
        for (int s = 1; s <= kStringCount; ++s) {
            const int fret = q - kOpenStrings[s];
            if (onNeck(fret)) marks.frets.push_back({s, fret, s == hoverString});
        }
    } else {
        const int fret = q - kOpenStrings[hoverString];
        if (onNeck(fret)) marks.frets.push_back({hoverString, fret, true});
        if (fret >= 1 && fret <= kFretCount) hand.take(fret);
    }
    if (tones.empty()) return marks;
    for (size_t i = 1; i < tones.size(); ++i)
        if (tones[i] <= 127) marks.otherKeys.push_back(static_cast<uint8_t>(tones[i]));

    if (type.kind == ChoiceKind::scale) {
        // The scale over the whole neck: its tones in every octave from the lowest string's range up.
        int octave = 0;
        while (q + octave > 40) octave -= 12;
        for (; q + octave < 88; octave += 12) {
            for (int tone : tones) {
                const int note = tone + octave;
                if (note == q) continue;
                for (int s = 1; s <= kStringCount; ++s) {
                    const int fret = note - kOpenStrings[s];
                    if (onNeck(fret)) marks.frets.push_back({s, fret, false});
                }
            }
        }
        return marks;
    }
    if (!onString) return marks;

    // The fingering: the chord's tones in order (then again an octave up) on the strings above the
    // root's, one tone per string; a tone out of the hand's reach moves on to the next string or is
    // skipped.
    const int count = static_cast<int>(tones.size());
    int n = hoverString - 1;
    int i = 1, octave = 0;
    // Each round either moves to a higher string or to a higher tone, so a few hundred rounds are
    // plenty; the bound only guards against a table without any reachable tone.
    for (int guard = 0; n >= 1 && guard < 1000; ++guard) {
        if (i >= count) {
            octave += 12;
            i = 0;
        }
        const int t = (tones[i] + octave) % 256;
        const int f = t - kOpenStrings[n];
        if (hand.fits(f)) {
            hand.take(f);
            marks.frets.push_back({n, f, i == 0});
            --n;
            ++i;
        } else if (f > kFretCount || (f >= 1 && hand.lo != 0 && f - hand.lo > kSpan)) {
            --n;  // too high here: the same tone on the next higher string
        } else {
            // Too low for the hand: it may still fit on the string below, else the tone is left out.
            if (i != 1) {
                const int below = t - kOpenStrings[n + 1];
                if (hand.fits(below)) {
                    hand.take(below);
                    marks.frets.push_back({n + 1, below, i == 0});
                }
            }
            ++i;
        }
    }
    return marks;
}

}  // namespace editor::gui

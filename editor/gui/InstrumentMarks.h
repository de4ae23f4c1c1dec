// What the instrument window shows for a root note: the chord and scale choices, the geometry of its
// guitar fretboard (six strings in standard tuning, 22 frets) above its five-octave keyboard, the
// note under a point, and the marks for a root, the string it was found on and a choice. Plain
// computations on values, so that the drawing and the tests share one source of truth.
//
// Coordinates are client pixels of the window; strings are numbered 1 (top row, high E) to 6 (low E);
// fret 0 is the open string. Any thread (no state).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace editor::gui {

inline constexpr uint8_t kNoNote = 255;
inline constexpr int kStringCount = 6;
inline constexpr int kFretCount = 22;

// Open notes of strings 1..6 (index 0 unused): E4 B3 G3 D3 A2 E2 in the program's octave numbering
// (note 60 is C3).
inline constexpr std::array<uint8_t, 7> kOpenStrings{0, 64, 59, 55, 50, 45, 40};

enum class ChoiceKind { chord, scale, noteOnly };

// One radio button of the window. caption: the text id of the name (343 major, 344 minor, 342 note
// only) with suffix after it, or 0 and the literal name in suffix.
struct ChordType {
    int controlId;
    int captionText;
    const char* suffix;
    ChoiceKind kind;
    std::vector<int> intervals;  // semitones above the root, the root (0) first; empty for note only
};

// The thirteen choices in the order in which they are tested (the first checked one counts); the
// last is the note alone.
const std::vector<ChordType>& chordTypes();
// The choice of a radio button id, or null.
const ChordType* chordTypeOfControl(int controlId);

// The picture's geometry for a client size (integer pixels as the window draws them).
struct InstrumentGeometry {
    int width = 0, height = 0;
    int row = 0;           // R = height / 12: string s lies at y = s × R
    int fret = 0;          // F = (width − nut) / 22: fret line i at x = i × F + nut
    int nut = 0;           // N = height / 60
    int dotRadius = 0;     // D = height / 60: a tone on the fretboard
    int markerRadius = 0;  // r = height / 120: the position markers
    int keyboardHeight = 0;  // a = height / 2 − 20, along the bottom

    static InstrumentGeometry forClient(int width, int height);
    // Centre of a tone on string s at fret f (fret 0 on the nut).
    int toneX(int fret) const { return fret * this->fret + nut; }
    int stringY(int string) const { return string * row; }
};

// What lies under a client point: the string row (the nearest string number, possibly outside
// 1..6) and the note: on a string the fretted note, elsewhere the keyboard's key or kNoNote. The
// keyboard takes every point at or below its top edge, even where string 6's row would reach (the
// string row is then 7).
struct PointNote {
    int string = 0;
    uint8_t note = kNoNote;
    bool operator==(const PointNote&) const = default;
};
PointNote noteAtPoint(const InstrumentGeometry& geometry, int x, int y);

// A tone drawn on the fretboard: red for the root (or its octave in a fingering), green otherwise.
struct FretMark {
    int string = 0;  // 1..6
    int fret = 0;    // 0..22
    bool red = false;
    bool operator==(const FretMark&) const = default;
};

struct InstrumentMarks {
    uint8_t root = kNoNote;          // kNoNote: nothing is marked
    std::vector<FretMark> frets;     // in drawing order
    std::vector<uint8_t> otherKeys;  // the choice's tones above the root, marked on the keyboard
};

// The marks for root (kNoNote: none) found on hoverString (1..6 on the fretboard, any other value
// elsewhere) with a choice. Scales and the note alone show the root wherever it can be played and,
// for scales, every other scale tone on the whole neck; chords played from a string show a
// fingering on the strings above it within a span of four frets.
InstrumentMarks computeMarks(uint8_t root, int hoverString, const ChordType& type);

}  // namespace editor::gui

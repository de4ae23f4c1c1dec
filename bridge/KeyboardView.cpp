/*
 * Maps MIDI notes to pixel spans of a keyboard drawn across the client width, and maps client
 * points back to notes. keyLeft places each key from its pitch class's kShapes entry plus seven
 * white widths per octave. keyRight, the painting and the dot marks all build on keyLeft. keyAt
 * reverses it: it finds the white column under x, then checks the black neighbours that overhang
 * that column. Painting must draw the white keys before the black ones.
 */
#include "bridge/KeyboardView.h"

#include <cmath>

#include "paneo/Palette.h"

namespace player::gui {

namespace {

// Per pitch class: white-key column inside the octave, shift in half white keys and in pixels
// (black keys sit off-centre over the gap like on a real keyboard), black or white.
struct KeyShape {
    int column;
    double blackShift;
    int pixelShift;
    bool black;
};
constexpr KeyShape kShapes[12] = {
    {0, 0, 0, false}, {1, -1, 2, true}, {1, 0, 0, false},  {2, 0, -2, true},
    {2, 0, 0, false}, {3, 0, 0, false}, {4, -1, 2, true},  {4, 0, 0, false},
    {5, -0.5, 0, true}, {5, 0, 0, false}, {6, 0, -2, true}, {6, 0, 0, false},
};
constexpr int kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};

// Rounds towards minus infinity so offsets below firstNote keep the octave pattern: floorDiv(-1,
// 12) is -1 and floorMod(-1, 12) is 11, the B of the octave below.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int floorMod(int a, int b) { return a - floorDiv(a, b) * b; }


}  // namespace

KeyboardView::KeyboardView(int clientWidth, int clientHeight, int keyboardHeight)
    : whiteWidth_(clientWidth / 36.0), height_(keyboardHeight), bottom_(clientHeight) {}

bool KeyboardView::isBlack(int note) { return kShapes[floorMod(note, 12)].black; }

int KeyboardView::keyLeft(int note) const {
    const int offset = note - firstNote;
    const KeyShape& shape = kShapes[floorMod(offset, 12)];
    // With W = 20 (client width 720), C#2 (offset 1) gives 20 - 10 + 2 = 12, and F#2 (offset 6)
    // gives 80 - 10 + 2 = 72.
    const double x = shape.column * whiteWidth_ + 7 * whiteWidth_ * floorDiv(offset, 12) +
                     whiteWidth_ / 2 * shape.blackShift + shape.pixelShift;
    return static_cast<int>(std::floor(x));
}

int KeyboardView::keyRight(int note) const {
    // A black key is int(W/2) wide plus one pixel, so C#2 at W = 20 spans 12 to 23.
    if (isBlack(note)) return keyLeft(note) + static_cast<int>(whiteWidth_ / 2) + 1;
    // A white key ends where the next white key begins, plus one pixel so neighbouring outlines
    // overlap; at W = 20, C2 ends at keyLeft(D2) + 1 = 21.
    const int nextWhite = isBlack(note + 1) ? note + 2 : note + 1;
    return keyLeft(nextWhite) + 1;
}

void KeyboardView::drawKeyboard(paneo::Painter& painter) const {
    const paneo::Palette& colours = paneo::palette();
    painter.setPen(colours.keyOutline);
    painter.setBrush(colours.whiteKey);
    for (int note = firstNote; note <= lastNote; ++note) {
        if (!isBlack(note)) painter.rectangle(keyLeft(note), top(), keyRight(note), bottom_);
    }
    // The second pass paints the black keys over the white keys' upper parts; with the passes
    // swapped the white rectangles would cover them.
    for (int note = firstNote; note <= lastNote; ++note) {
        if (isBlack(note))
            painter.fillRect(keyLeft(note), top(), keyRight(note), top() + blackKeyHeight(), colours.blackKey);
    }
}

int KeyboardView::dotDiameter() const { return static_cast<int>(whiteWidth_ / 2); }

int KeyboardView::dotLeft(int note) const { return keyLeft(note) + (isBlack(note) ? 1 : 3); }

int KeyboardView::markKey(paneo::Painter& painter, int note, bool on, bool plain) const {
    const int left = dotLeft(note);
    // The dot's x is computed before the range check, so notes off the keyboard still return a
    // position.
    if (!onKeyboard(note)) return left;
    const bool black = isBlack(note);
    const paneo::Palette& colours = paneo::palette();
    paneo::Color color;
    if (!on) color = black ? colours.blackKey : colours.whiteKey;
    else if (plain) color = black ? colours.markOnBlack : colours.markOnWhite;
    else color = black ? colours.inputOnBlack : colours.inputOnWhite;
    const int d = dotDiameter();
    // Near the lower end of the key: the black key's end is 3a/4 below the keyboard's top.
    const int dotTop = black ? top() + blackKeyHeight() - d - 1 : bottom_ - d - 1;
    painter.setPen(color);
    painter.setBrush(color);
    painter.ellipse(left, dotTop, left + d, dotTop + d);
    return left;
}

uint8_t KeyboardView::keyAt(int x, int y) const {
    if (y > bottom_ || y < top() || x < 0 || whiteWidth_ <= 0) return noKey;
    // At W = 20, x = 30 gives column 1 (D2); x = 15 gives column 0 (C2), and if y is in the upper
    // part the check below returns C#2 instead, since 15 is at or right of keyLeft(37) = 12.
    const int k = static_cast<int>(std::floor(x / whiteWidth_));
    const int i = k % 7;
    const int note = kWhiteSemitones[i] + 12 * (k / 7) + firstNote;
    // Column 36 and beyond map past the top C (column 36 gives 98), so points right of the last
    // white key hit nothing.
    if (note > lastNote) return noKey;
    if (y >= top() + blackKeyHeight()) return static_cast<uint8_t>(note);
    // In the upper part a black key may cover this white key's column on either side.
    if (note + 1 <= lastNote && isBlack(note + 1) && x >= keyLeft(note + 1)) return static_cast<uint8_t>(note + 1);
    if (note - 1 >= firstNote && isBlack(note - 1) && x < keyRight(note - 1)) return static_cast<uint8_t>(note - 1);
    return static_cast<uint8_t>(note);
}

}  // namespace player::gui

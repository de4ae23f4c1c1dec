// A five-octave piano keyboard (61 keys, notes 36 to 96) drawn along the bottom of a window's
// client area, with marks on single keys and the key under a point. Shared by the recorder's piano
// display and the instrument window; it keeps no notes, only the geometry of one paint.
//
// Geometry, in client pixels: white-key width W = client width / 36 (fractional), black keys W/2
// wide; the keyboard is `keyboardHeight` (a) pixels high with its bottom at the client height (B);
// black keys are 3a/4 high and hang from the keyboard's top edge.
//
// A value type, cheap to build for each paint. Drawing needs a Painter, so it runs on the window
// thread inside the window's handleRepaint (or into an Offscreen).
#pragma once

#include <cstdint>

#include "paneo/Painter.h"

namespace player::gui {

class KeyboardView {
public:
    static constexpr uint8_t firstNote = 36;  // C2, the leftmost key
    static constexpr uint8_t lastNote = 96;   // C7, the rightmost key
    static constexpr uint8_t noKey = 255;     // keyAt: the point is on no key

    KeyboardView(int clientWidth, int clientHeight, int keyboardHeight);

    double whiteKeyWidth() const { return whiteWidth_; }
    int keyboardHeight() const { return height_; }
    int blackKeyHeight() const { return height_ * 3 / 4; }
    int top() const { return bottom_ - height_; }
    int bottom() const { return bottom_; }

    static bool onKeyboard(int note) { return note >= firstNote && note <= lastNote; }
    static bool isBlack(int note);
    // Left edge of the key in pixels; notes outside 36..96 follow the same formula (off the
    // keyboard, possibly off the window).
    int keyLeft(int note) const;
    // Right edge (exclusive) of the key as it is drawn.
    int keyRight(int note) const;

    // White keys outlined in black, then the black keys filled black.
    void drawKeyboard(paneo::Painter& painter) const;
    // Marks (on) or erases (off) the dot near the lower end of a key. on and plain: white on a black
    // key, black on a white key; on and not plain: light blue (127, 127, 255) on a black key, blue
    // on a white key; off: the key's own colour. Returns the left x of the dot. Notes off the
    // keyboard are not drawn; their left x is still returned.
    int markKey(paneo::Painter& painter, int note, bool on, bool plain) const;
    // Left x and diameter of the dot markKey draws.
    int dotLeft(int note) const;
    int dotDiameter() const;
    // The note of the key under client point (x, y), or noKey when the point is not on the keyboard.
    uint8_t keyAt(int x, int y) const;

private:
    double whiteWidth_;
    int height_;
    int bottom_;
};

}  // namespace player::gui

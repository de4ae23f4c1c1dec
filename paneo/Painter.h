// Drawing for the windows that paint themselves (pattern grid, piano, meters): a pen for lines
// and outlines, a brush for fills, a font and a text colour, in the client coordinates of the
// window. A Painter on a window is valid only inside its handleRepaint; a Painter on an Offscreen
// draws into that off-screen image, which is then copied into a window in one step.
// Window thread only.
#pragma once

#include <cstdint>

#include "paneo/Window.h"

namespace paneo {

struct Color {
    uint8_t red = 0, green = 0, blue = 0;
};
constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) { return Color{r, g, b}; }

enum PenStyle : int {
    penSolid,
    penDash,  // dashes of 6 pixels with gaps of 3 (both times the pen width)
    penDot,   // dots of 1 pixel with gaps of 2 (both times the pen width)
};

// An off-screen image of a fixed size. Create it while a window of the program is shown.
class Offscreen {
public:
    Offscreen(int width, int height);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;
    int width() const { return width_; }
    int height() const { return height_; }
    bool isValid() const { return handle_ != 0; }

private:
    friend class Painter;
    unsigned long handle_ = 0;
    int width_, height_;
};

class Painter {
public:
    // Paints on window's client area (inside its handleRepaint).
    explicit Painter(const BasicWindow& window);
    // Paints into the off-screen image until the painter goes.
    explicit Painter(Offscreen& target);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Solid, dashed or dotted lines and outlines of the given width in pixels.
    void setPen(Color color, int width = 1, PenStyle style = penSolid);
    void setNullPen() { pen_ = false; }
    void setBrush(Color color);
    void setNullBrush() { brush_ = false; }
    void setFont(const WindowFont& font);
    void setTextColor(Color color) { textColor_ = color; }

    void moveTo(int x, int y);
    void lineTo(int x, int y);
    void line(int x1, int y1, int x2, int y2);
    // Right and bottom edges are exclusive; filled with the brush, outlined with the pen.
    void rectangle(int left, int top, int right, int bottom);
    void fillRect(int left, int top, int right, int bottom, Color color);
    void ellipse(int left, int top, int right, int bottom);
    // Text with its top-left corner at x, y.
    void text(int x, int y, const STRING& text);
    // Text aligned inside a rectangle (FLTK alignment bits; 0 centres).
    void textInRect(Rect rect, const STRING& text, int align);
    Size textExtent(const STRING& text);
    // Copies an off-screen image to x, y of this painter's surface.
    void copy(const Offscreen& source, int x, int y);

private:
    int ox_ = 0, oy_ = 0;
    int penX_ = 0, penY_ = 0;
    bool pen_ = true, brush_ = false;
    Color penColor_{}, brushColor_{}, textColor_{};
    int penWidth_ = 1;
    PenStyle penStyle_ = penSolid;
    WindowFont font_{};
    bool offscreen_ = false;
    bool clipped_ = false;
    // The drawing target saved while painting off-screen (FLTK's own macros need one scope).
    unsigned long savedWindow_ = 0;
    void* savedGc_ = nullptr;
    void* savedSurface_ = nullptr;
    bool ownGc_ = false;

    void usePen();
};

}  // namespace paneo

/*
 * Wraps FLTK's drawing calls in a small pen, brush and font model. A Painter on a window shifts
 * client coordinates by the widget's position and clips to the widget. A Painter on an Offscreen
 * points FLTK's current window, graphics context and surface at the image for its lifetime, and
 * its destructor restores them. The pen is applied to FLTK lazily, just before each line or
 * outline, so setPen itself never touches FLTK state.
 */
#include "paneo/Painter.h"

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>

#include "paneo/Scale.h"
#include "paneo/Text.h"

namespace paneo {
namespace {

Fl_Color flColor(Color c) { return fl_rgb_color(c.red, c.green, c.blue); }

}  // namespace

Offscreen::Offscreen(int width, int height) : width_(width), height_(height) {
    fl_open_display();
    // A zero or negative size leaves handle_ at 0, so isValid is false, and copy and offscreen
    // painters do nothing with it.
    if (width <= 0 || height <= 0) return;
    // Inside a repaint the current drawable serves; outside one, any shown window does.
    if (!fl_window) {
        if (!Fl::first_window()) return;
        Fl::first_window()->make_current();
    }
    handle_ = static_cast<unsigned long>(fl_create_offscreen(width, height));
}

Offscreen::~Offscreen() {
    if (handle_) fl_delete_offscreen(static_cast<Fl_Offscreen>(handle_));
}

Painter::Painter(const BasicWindow& window) {
    if (const Fl_Widget* w = window.handle()) {
        // FLTK draws child widgets in their window's coordinates, so only a widget that is not a
        // window needs its x and y as the origin.
        if (!const_cast<Fl_Widget*>(w)->as_window()) {
            ox_ = w->x();
            oy_ = w->y();
        }
        // The clip keeps drawing inside the widget; the destructor pops it.
        fl_push_clip(ox_, oy_, w->w(), w->h());
        clipped_ = true;
    }
    font_ = window.effectiveFont();
}

Painter::Painter(Offscreen& target) : offscreen_(target.isValid()) {
    if (!offscreen_) return;
    // What fl_begin_offscreen does, spread over the painter's lifetime.
    savedWindow_ = fl_window;
    // While painting off-screen, FLTK's drawing calls go to the image's drawable.
    fl_window = static_cast<Window>(target.handle_);
    savedGc_ = fl_gc;
    // A graphics context is made only when none exists, and only then is it freed in the
    // destructor.
    if (!fl_gc) {
        fl_gc = XCreateGC(fl_display, static_cast<Window>(target.handle_), 0, nullptr);
        ownGc_ = true;
    }
    savedSurface_ = Fl_Surface_Device::surface();
    Fl_Display_Device::display_device()->set_current();
    // A no-clip entry stops a window's clip region from cutting into the image; the destructor
    // pops it.
    fl_push_no_clip();
}

Painter::~Painter() {
    // Resets the line style so that later FLTK drawing is not left dashed or wide.
    fl_line_style(0);
    if (clipped_) fl_pop_clip();
    if (offscreen_) {
        fl_pop_clip();
        fl_window = static_cast<Window>(savedWindow_);
        static_cast<Fl_Surface_Device*>(savedSurface_)->set_current();
        if (ownGc_) {
            XFreeGC(fl_display, fl_gc);
            fl_gc = static_cast<GC>(savedGc_);
        }
    }
}

void Painter::setPen(Color color, int width, PenStyle style) {
    pen_ = true;
    penColor_ = color;
    // Widths below 1 become 1.
    penWidth_ = width < 1 ? 1 : width;
    penStyle_ = style;
}

void Painter::setBrush(Color color) {
    brush_ = true;
    brushColor_ = color;
}

void Painter::setFont(const WindowFont& font) { font_ = font; }

void Painter::usePen() {
    fl_color(flColor(penColor_));
    // Width 1 is passed as 0, which is FLTK's default thin line.
    const int width = penWidth_ > 1 ? penWidth_ : 0;
    if (penStyle_ == penSolid) {
        fl_line_style(FL_SOLID, width);
        return;
    }
    // The pattern: on and off lengths in pixels, 0-terminated; flat caps keep dots one pixel long.
    const int w = penWidth_ > 1 ? penWidth_ : 1;
    char pattern[3] = {0, 0, 0};
    pattern[0] = static_cast<char>(std::min(127, (penStyle_ == penDash ? 6 : 1) * w));
    pattern[1] = static_cast<char>(std::min(127, (penStyle_ == penDash ? 3 : 2) * w));
    fl_line_style((penStyle_ == penDash ? FL_DASH : FL_DOT) | FL_CAP_FLAT, width, pattern);
}

void Painter::moveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void Painter::lineTo(int x, int y) {
    // The pen position moves even when there is no pen and nothing is drawn.
    line(penX_, penY_, x, y);
    moveTo(x, y);
}

void Painter::line(int x1, int y1, int x2, int y2) {
    if (!pen_) return;
    usePen();
    fl_line(ox_ + x1, oy_ + y1, ox_ + x2, oy_ + y2);
}

void Painter::rectangle(int left, int top, int right, int bottom) {
    // Empty or inverted rectangles draw nothing; for example, 10,10,10,20 has a width of 0.
    if (right <= left || bottom <= top) return;
    // The fill comes first and the outline second, so the outline stays visible on top.
    if (brush_) fl_rectf(ox_ + left, oy_ + top, right - left, bottom - top, flColor(brushColor_));
    if (pen_) {
        usePen();
        fl_rect(ox_ + left, oy_ + top, right - left, bottom - top);
    }
}

void Painter::fillRect(int left, int top, int right, int bottom, Color color) {
    if (right > left && bottom > top) fl_rectf(ox_ + left, oy_ + top, right - left, bottom - top, flColor(color));
}

void Painter::ellipse(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    if (brush_) {
        fl_color(flColor(brushColor_));
        // The fill colour is set directly; the pen is applied afterwards for the outline.
        fl_pie(ox_ + left, oy_ + top, right - left, bottom - top, 0, 360);
    }
    if (pen_) {
        usePen();
        fl_arc(ox_ + left, oy_ + top, right - left, bottom - top, 0, 360);
    }
}

void Painter::text(int x, int y, const STRING& text) {
    // Without a font set, the face is Helvetica at the scaled normal size.
    fl_font(font_.isSet() ? font_.face : FL_HELVETICA, font_.isSet() ? font_.size : scaled(FL_NORMAL_SIZE));
    fl_color(flColor(textColor_));
    // FLTK draws text from its baseline. Adding the font height less the descent turns the given
    // top into that baseline.
    fl_draw(toFltk(text).c_str(), ox_ + x, oy_ + y + fl_height() - fl_descent());
}

void Painter::textInRect(Rect rect, const STRING& text, int align) {
    fl_font(font_.isSet() ? font_.face : FL_HELVETICA, font_.isSet() ? font_.size : scaled(FL_NORMAL_SIZE));
    fl_color(flColor(textColor_));
    fl_draw(toFltk(text).c_str(), ox_ + rect.left, oy_ + rect.top, rect.width, rect.height,
            static_cast<Fl_Align>(align) | FL_ALIGN_CLIP);
}

Size Painter::textExtent(const STRING& text) {
    fl_font(font_.isSet() ? font_.face : FL_HELVETICA, font_.isSet() ? font_.size : scaled(FL_NORMAL_SIZE));
    int w = 0, h = 0;
    // Starting w at 0 keeps fl_measure from wrapping, so it gives the extent of the text's lines
    // as they stand.
    fl_measure(toFltk(text).c_str(), w, h, 0);
    return Size{w, h};
}

void Painter::copy(const Offscreen& source, int x, int y) {
    if (!source.isValid()) return;
    // Copies the whole image from its own 0,0; an invalid source draws nothing.
    fl_copy_offscreen(ox_ + x, oy_ + y, source.width(), source.height(), static_cast<Fl_Offscreen>(source.handle_), 0, 0);
}

}  // namespace paneo

/*
 * Two FLTK widgets that report every user action through their `report` function rather than FLTK
 * callbacks. CodedScrollbar maps presses, wheel turns and keys onto its range as line, page, top
 * and bottom steps. Held arrows and troughs repeat through an FLTK timeout, and thumb drags go to
 * Fl_Slider's own handler. TickSlider shrinks its slider area to leave a strip for tick lines,
 * draws them at the knob-centre pixel of each tick value, and turns groove clicks into page moves.
 * Both widgets work out knob length and offset with the same helpers, so their hit tests line up
 * with the knob on screen.
 */
#include "paneo/ScrollWidgets.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>

#include "paneo/Message.h"
#include "paneo/Scale.h"

namespace paneo {
namespace {

// The knob's length along the axis in an area ww pixels long and across pixels wide, as
// Fl_Slider draws it.
int knobLength(float sliderSize, int ww, int across, bool nice) {
    // The knob's share of the length, rounded: slider size 0.2 in 100 pixels gives 20.
    int s = static_cast<int>(sliderSize * ww + .5);
    // A minimum length from the thickness. Across 16 gives 9, or 13 for nice sliders; the larger
    // of the two values wins.
    int t = across / 2 + 1;
    if (nice) t += 4;
    return std::max(s, t);
}

// Where the knob starts, as Fl_Slider draws it.
int knobOffset(double value, double minimum, double maximum, int ww, int knob) {
    // An empty range would divide by zero, so the knob sits in the middle.
    double fraction = minimum == maximum ? 0.5 : (value - minimum) / (maximum - minimum);
    // Clamping keeps values outside the range at the ends. A reversed range (minimum above
    // maximum) still gives 0..1 for values between the ends.
    fraction = std::clamp(fraction, 0.0, 1.0);
    // For example, fraction 0.5, length 100 and knob 20 start the knob at 40.
    return static_cast<int>(fraction * (ww - knob) + .5);
}

// A held button steps once at once, again after half a second, and then every 50 ms.
constexpr double kInitialRepeat = 0.5;
constexpr double kRepeat = 0.05;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Scroll bar

CodedScrollbar::CodedScrollbar(int x, int y, int w, int h) : Fl_Scrollbar(x, y, w, h) {
    // A line step moves the position by one unit.
    linesize(1);
    // With FL_WHEN_NEVER, FLTK's own callback never fires.
    when(FL_WHEN_NEVER);  // every action is reported through `report`
}

CodedScrollbar::~CodedScrollbar() { Fl::remove_timeout(repeat, this); }

// A maximum below the minimum collapses the range to one position, and the page is at least 1.
// Re-applying the current value clips it into the new range.
void CodedScrollbar::setRange(int minimum, int maximum, int page) {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    page_ = std::max(1, page);
    apply(value());
}

void CodedScrollbar::setPosition(int position) { apply(position); }

void CodedScrollbar::apply(int position) {
    // Fl_Scrollbar takes a window size and a total, so the total is the range plus one page. For
    // example, minimum 0, maximum 90 and page 10 give total 100: the thumb is a tenth long and the
    // position can reach 90.
    Fl_Scrollbar::value(std::clamp(position, minimum_, maximum_), page_, minimum_, maximum_ - minimum_ + page_);
}

void CodedScrollbar::send(int code) {
    if (report) report(code, value());
}

// The move is clipped by apply. The code is reported even when the position did not change, for
// example scTop when already at the top.
void CodedScrollbar::step(int code) {
    int position = value();
    switch (code) {
        case scLineUp: position -= linesize(); break;
        case scLineDown: position += linesize(); break;
        case scPageUp: position -= page_; break;
        case scPageDown: position += page_; break;
        case scTop: position = minimum_; break;
        case scBottom: position = maximum_; break;
        default: break;
    }
    apply(position);
    send(code);
}

int CodedScrollbar::partAtPointer() const {
    // This inner area must be worked out the same way as in handle, or hit tests and drags would
    // disagree.
    int X = x() + Fl::box_dx(box()), Y = y() + Fl::box_dy(box());
    int W = w() - Fl::box_dw(box()), H = h() - Fl::box_dh(box());
    const bool across = horizontal();
    // The arrows are squares at both ends when the bar is long enough.
    if (across ? W >= 3 * H : H >= 3 * W) {
        // For example, W 100 and H 16 leave two 16-pixel arrows and a 68-pixel track. A bar
        // shorter than three thicknesses has no arrows, and its whole length is track.
        if (across) {
            X += H;
            W -= 2 * H;
        } else {
            Y += W;
            H -= 2 * W;
        }
    }
    const int rel = across ? Fl::event_x() - X : Fl::event_y() - Y;
    const int ww = across ? W : H;
    // Before the track start means the up or left arrow; past its end means the other arrow.
    if (rel < 0) return scLineUp;
    if (rel >= ww) return scLineDown;
    const int knob = knobLength(slider_size(), ww, across ? H : W, false);
    // The knob is placed as drawn, so a press just before it counts as a page step and a press on
    // it as the thumb.
    const int start = knobOffset(Fl_Slider::value(), minimum(), maximum(), ww, knob);
    if (rel < start) return scPageUp;
    if (rel >= start + knob) return scPageDown;
    return scThumbTrack;
}

void CodedScrollbar::repeat(void* data) {
    auto* self = static_cast<CodedScrollbar*>(data);
    if (self->pressedCode_ < 0) return;
    // A page step stops once the thumb has reached the pointer.
    if (self->partAtPointer() != self->pressedCode_) return;
    // The timeout is not re-armed when the pointer has left the part or the button is up, so
    // repeating stops until the next press.
    self->step(self->pressedCode_);
    // repeat_timeout counts from when this timeout was due, which keeps the 50 ms rhythm steady.
    Fl::repeat_timeout(kRepeat, repeat, data);
}

int CodedScrollbar::handle(int event) {
    const bool across = horizontal();
    int X = x() + Fl::box_dx(box()), Y = y() + Fl::box_dy(box());
    int W = w() - Fl::box_dw(box()), H = h() - Fl::box_dh(box());
    // Fl_Slider gets the same track area that partAtPointer uses, so drags map the pointer across
    // the track between the arrows.
    if (across ? W >= 3 * H : H >= 3 * W) {
        if (across) {
            X += H;
            W -= 2 * H;
        } else {
            Y += W;
            H -= 2 * W;
        }
    }
    switch (event) {
        case FL_PUSH: {
            // Returning 0 for presses outside lets FLTK offer them to other widgets.
            if (!Fl::event_inside(this)) return 0;
            const int part = partAtPointer();
            if (part == scThumbTrack) {
                dragging_ = true;
                const int before = value();
                Fl_Slider::handle(event, X, Y, W, H);
                // A press on the thumb reports only when Fl_Slider actually moved the value.
                if (value() != before) send(scThumbTrack);
                return 1;
            }
            // The code is kept for repeat and release; the first step happens at once.
            pressedCode_ = part;
            step(part);
            Fl::add_timeout(kInitialRepeat, repeat, this);
            return 1;
        }
        case FL_DRAG:
            if (dragging_) {
                const int before = value();
                Fl_Slider::handle(event, X, Y, W, H);
                if (value() != before) send(scThumbTrack);
            }
            return 1;
        case FL_RELEASE:
            // A release always cancels a pending repeat, whatever was pressed.
            Fl::remove_timeout(repeat, this);
            if (dragging_) {
                Fl_Slider::handle(event, X, Y, W, H);
                dragging_ = false;
                // A drag ends with the final position and then end scroll. A held button ends with
                // end scroll only.
                send(scThumbPosition);
                send(scEndScroll);
            } else if (pressedCode_ >= 0) {
                pressedCode_ = -1;
                send(scEndScroll);
            }
            return 1;
        case FL_MOUSEWHEEL: {
            // Horizontal bars prefer a sideways wheel delta. Vertical bars use only dy, so -1 is a
            // line up.
            const int delta = across && Fl::event_dx() != 0 ? Fl::event_dx() : Fl::event_dy();
            if (delta == 0 || !Fl::event_inside(this)) return 0;
            step(delta < 0 ? scLineUp : scLineDown);
            send(scEndScroll);
            return 1;
        }
        case FL_KEYBOARD: {
            int code = -1;
            switch (Fl::event_key()) {
                // Arrow keys across the bar's axis give -1 and return 0, so FLTK can use them for
                // focus navigation.
                case FL_Left: code = across ? scLineUp : -1; break;
                case FL_Right: code = across ? scLineDown : -1; break;
                case FL_Up: code = across ? -1 : scLineUp; break;
                case FL_Down: code = across ? -1 : scLineDown; break;
                case FL_Page_Up: code = scPageUp; break;
                case FL_Page_Down: code = scPageDown; break;
                case FL_Home: code = scTop; break;
                case FL_End: code = scBottom; break;
                default: break;
            }
            if (code < 0) return 0;
            step(code);
            send(scEndScroll);
            return 1;
        }
        default:
            // Other events, such as focus, go to Fl_Slider with the area between the arrows.
            return Fl_Slider::handle(event, X, Y, W, H);
    }
}

// ---------------------------------------------------------------------------------------------
// Track bar

TickSlider::TickSlider(int x, int y, int w, int h) : Fl_Slider(x, y, w, h) {
    when(FL_WHEN_NEVER);  // every action is reported through `report`
    // A flat box lets draw_box fill the tick strip as well as the groove.
    box(FL_FLAT_BOX);
}

void TickSlider::setTick(int position) {
    // A tick already present is ignored; ticks keep the order in which they were added.
    if (std::find(ticks_.begin(), ticks_.end(), position) != ticks_.end()) return;
    ticks_.push_back(position);
    redraw();
}

void TickSlider::clearTicks() {
    ticks_.clear();
    redraw();
}

int TickSlider::pageSize() const {
    // Range 0..100 gives 20. Range 0..1 gives lround(0.2) = 0, raised to 1. fabs makes reversed
    // ranges behave the same way.
    return std::max(1, static_cast<int>(std::lround(std::fabs(maximum() - minimum()) / 5)));
}

TickSlider::Area TickSlider::sliderArea() const {
    Area a{x() + Fl::box_dx(box()), y() + Fl::box_dy(box()), w() - Fl::box_dw(box()), h() - Fl::box_dh(box())};
    if (!ticks_.empty()) {
        // The strip comes off the right edge of vertical sliders and the bottom of horizontal
        // ones; the slider keeps at least 1 pixel.
        const int strip = scaled(6);
        if (vertical()) a.w = std::max(1, a.w - strip);
        else a.h = std::max(1, a.h - strip);
    }
    return a;
}

int TickSlider::knobSize(const Area& a) const {
    // Nice slider types get a 4-pixel longer minimum knob, just as in drawing.
    const bool nice = type() == FL_VERT_NICE_SLIDER || type() == FL_HOR_NICE_SLIDER;
    return vertical() ? knobLength(slider_size(), a.h, a.w, nice) : knobLength(slider_size(), a.w, a.h, nice);
}

int TickSlider::pixelOf(double v) const {
    const Area a = sliderArea();
    const int ww = vertical() ? a.h : a.w;
    const int knob = knobSize(a);
    // Half the knob length is added to get its centre: area start 2, offset 40 and knob 20 give
    // pixel 52.
    return (vertical() ? a.y : a.x) + knobOffset(v, minimum(), maximum(), ww, knob) + knob / 2;
}

void TickSlider::draw() {
    // The box is redrawn only on full damage; the slider then draws into its reduced area only.
    if (damage() & FL_DAMAGE_ALL) draw_box();
    const Area a = sliderArea();
    Fl_Slider::draw(a.x, a.y, a.w, a.h);
    if (ticks_.empty()) return;
    const int inner = x() + Fl::box_dx(box()), innerY = y() + Fl::box_dy(box());
    const int innerW = w() - Fl::box_dw(box()), innerH = h() - Fl::box_dh(box());
    fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
    for (int tick : ticks_) {
        const int p = pixelOf(tick);
        // Each tick runs from one pixel past the slider area to two pixels short of the inner
        // edge, across the strip.
        if (vertical()) fl_line(a.x + a.w + 1, p, inner + innerW - 2, p);
        else fl_line(p, a.y + a.h + 1, p, innerY + innerH - 2);
    }
}

void TickSlider::send(int code) {
    // The report carries the value rounded to the nearest whole unit.
    if (report) report(code, static_cast<int>(std::lround(value())));
}

void TickSlider::moveTo(double v, int code) {
    // std::clamp needs low <= high, so the ends are ordered first for reversed sliders.
    const double low = std::min(minimum(), maximum()), high = std::max(minimum(), maximum());
    value(std::clamp(v, low, high));
    redraw();
    send(code);
}

int TickSlider::handle(int event) {
    const Area a = sliderArea();
    switch (event) {
        case FL_PUSH: {
            if (!Fl::event_inside(this)) return 0;
            // The slider takes the focus on a click only when visible focus is on both globally
            // and for this widget.
            if (Fl::visible_focus() && visible_focus()) take_focus();
            const int p = vertical() ? Fl::event_y() : Fl::event_x();
            const int knob = knobSize(a);
            const int start = (vertical() ? a.y : a.x) +
                              knobOffset(value(), minimum(), maximum(), vertical() ? a.h : a.w, knob);
            // A knob hit also needs the pointer inside the slider area, so clicks in the tick
            // strip page instead.
            if (p >= start && p < start + knob && Fl::event_inside(a.x, a.y, a.w, a.h)) {
                dragging_ = true;
                const double before = value();
                Fl_Slider::handle(event, a.x, a.y, a.w, a.h);
                if (value() != before) send(scThumbTrack);
                return 1;
            }
            pressed_ = true;
            // The page move goes towards the pointer's side of the knob. On a normal 0..100 slider
            // at 50, a click before the knob gives 30. On a reversed 100..0 slider the same click
            // gives 70. The code follows the pixel side: scPageUp before the knob.
            const bool towardsMinimum = (p < start) == (minimum() <= maximum());
            moveTo(value() + (towardsMinimum ? -pageSize() : pageSize()), p < start ? scPageUp : scPageDown);
            return 1;
        }
        case FL_DRAG:
            if (dragging_) {
                const double before = value();
                Fl_Slider::handle(event, a.x, a.y, a.w, a.h);
                if (value() != before) send(scThumbTrack);
            }
            return 1;
        case FL_RELEASE:
            if (dragging_) {
                Fl_Slider::handle(event, a.x, a.y, a.w, a.h);
                dragging_ = false;
                send(scThumbPosition);
                send(scEndScroll);
            } else if (pressed_) {
                send(scEndScroll);
            }
            // Cleared on every release, even one with no press seen.
            pressed_ = false;
            return 1;
        case FL_KEYBOARD: {
            // The sign flips the keys on reversed sliders, so Left and Up always move the knob
            // towards the start pixel.
            const double sign = minimum() <= maximum() ? 1 : -1;
            switch (Fl::event_key()) {
                case FL_Left:
                case FL_Up: moveTo(value() - sign, scLineUp); break;
                case FL_Right:
                case FL_Down: moveTo(value() + sign, scLineDown); break;
                case FL_Page_Up: moveTo(value() - sign * pageSize(), scPageUp); break;
                case FL_Page_Down: moveTo(value() + sign * pageSize(), scPageDown); break;
                // Home and End go to minimum() and maximum() whichever way the slider runs.
                case FL_Home: moveTo(minimum(), scTop); break;
                case FL_End: moveTo(maximum(), scBottom); break;
                // Keys not handled here reach Fl_Slider without any report.
                default: return Fl_Slider::handle(event, a.x, a.y, a.w, a.h);
            }
            // Every handled key reports its own step code first and then end scroll.
            send(scEndScroll);
            return 1;
        }
        default:
            return Fl_Slider::handle(event, a.x, a.y, a.w, a.h);
    }
}

}  // namespace paneo

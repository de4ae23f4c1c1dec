// Internal: the FLTK scroll bar and slider behind ScrollBar, TrackBar and the windows' own scroll
// bars. Both tell which user action moved them as a scroll code (Message.h: line and page steps,
// top, bottom, thumb track while dragging, thumb position when the drag ends, end scroll after
// every action), which FLTK's own widgets cannot. Window thread only.
#pragma once

#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Slider.H>

#include <functional>
#include <vector>

namespace paneo {

// Receives every scroll action: the code and the position after it.
using ScrollReport = std::function<void(int code, int position)>;

class CodedScrollbar : public Fl_Scrollbar {
public:
    CodedScrollbar(int x, int y, int w, int h);
    ~CodedScrollbar() override;
    ScrollReport report;
    // Range minimum..maximum (inclusive) with page units visible; the position is clipped.
    void setRange(int minimum, int maximum, int page);
    void setPosition(int position);
    int position() const { return value(); }
    int page() const { return page_; }
    int handle(int event) override;

private:
    int minimum_ = 0, maximum_ = 100, page_ = 1;
    int pressedCode_ = -1;  // the action of the button being held, -1 when none
    bool dragging_ = false;
    void apply(int position);
    void step(int code);
    void send(int code);
    // The scroll code of the part of the bar under the pointer (thumb: scThumbTrack).
    int partAtPointer() const;
    static void repeat(void* data);
};

// A slider with tick marks beside its groove. Clicking the groove moves the knob by a page
// (a fifth of the range, at least 1) towards the pointer; dragging the knob tracks it.
class TickSlider : public Fl_Slider {
public:
    TickSlider(int x, int y, int w, int h);
    ScrollReport report;
    void setTick(int position);
    void clearTicks();
    const std::vector<int>& ticks() const { return ticks_; }
    int pageSize() const;
    bool vertical() const { return type() == FL_VERT_NICE_SLIDER || type() == FL_VERT_SLIDER; }
    // The pixel (x for horizontal, y for vertical sliders) where the knob's centre is at value.
    int pixelOf(double value) const;
    int handle(int event) override;

protected:
    void draw() override;

private:
    std::vector<int> ticks_;
    bool dragging_ = false;
    bool pressed_ = false;
    struct Area {
        int x, y, w, h;
    };
    // The part of the widget the slider itself uses (ticks take a strip beside it).
    Area sliderArea() const;
    int knobSize(const Area& a) const;
    void moveTo(double value, int code);
    void send(int code);
};

}  // namespace paneo

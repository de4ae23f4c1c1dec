// The own scroll bars of a CallbackWindow (the pattern grid scrolls its rows and bars with them).
#include "paneo/Window.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>

#include <algorithm>

#include "paneo/Scale.h"
#include "paneo/ScrollWidgets.h"
#include "paneo/WindowInternal.h"

namespace paneo {

// Follows FLTK's global scroll bar size, so changing that changes both clientSize and where
// placeScrollBars puts the bars.
int scrollBarThickness() { return Fl::scrollbar_size(); }

void CallbackWindow::showScrollBar(ScrollBarKind bar, bool show) {
    if (bar != sbHorz && bar != sbVert) return;
    ScrollSetting& setting = scrollSettings_[bar];
    // Returning when nothing changes avoids a needless msgSize and repaint.
    if (setting.shown == show) return;
    setting.shown = show;
    Fl_Group* group = handle_ ? handle_->as_group() : nullptr;
    // The widget is made lazily on the first show and only when the handle is a group; the setting
    // is still kept without one.
    if (show && group && !scrollBars_[bar]) {
        auto* widget = new CodedScrollbar(0, 0, 10, 10);
        widget->type(bar == sbVert ? FL_VERTICAL : FL_HORIZONTAL);
        // The callback captures this, which is why dropScrollBars clears it before the widgets may
        // outlive the window.
        widget->report = [this, bar](int code, int position) {
            scrollSettings_[bar].position = position;
            windowProcedure(Message{bar == sbVert ? msgVertScroll : msgHorizScroll, makeScrollParam(code, position), 0});
        };
        widget->setRange(setting.minimum, setting.maximum, setting.page);
        widget->setPosition(setting.position);
        group->add(widget);  // last: drawn over the window's own painting
        scrollBars_[bar] = widget;
    }
    if (scrollBars_[bar]) {
        if (show) scrollBars_[bar]->show();
        else scrollBars_[bar]->hide();
    }
    // The client area changed: tell the window as a resize does.
    if (handle_) {
        placeScrollBars();
        // The full widget size is sent; the window reads its usable area through clientSize, which
        // subtracts the shown bars.
        sendMessage(msgSize, static_cast<uintptr_t>(handle_->w()), handle_->h());
        invalidate(true);
    }
}

bool CallbackWindow::isScrollBarShown(ScrollBarKind bar) const {
    return (bar == sbHorz || bar == sbVert) && scrollSettings_[bar].shown;
}

void CallbackWindow::setScrollRange(ScrollBarKind bar, int minimum, int maximum, int page) {
    if (bar != sbHorz && bar != sbVert) return;
    ScrollSetting& setting = scrollSettings_[bar];
    setting.minimum = minimum;
    // maximum is raised to minimum, page to at least 1, and the position clamped: (10, 5, 0) gives
    // range 10..10, page 1, position 10.
    setting.maximum = std::max(minimum, maximum);
    setting.page = std::max(1, page);
    setting.position = std::clamp(setting.position, setting.minimum, setting.maximum);
    if (CodedScrollbar* widget = scrollBars_[bar]) {
        widget->setRange(setting.minimum, setting.maximum, setting.page);
        widget->setPosition(setting.position);
    }
}

void CallbackWindow::setScrollPos(ScrollBarKind bar, int position) {
    if (bar != sbHorz && bar != sbVert) return;
    ScrollSetting& setting = scrollSettings_[bar];
    setting.position = std::clamp(position, setting.minimum, setting.maximum);
    if (CodedScrollbar* widget = scrollBars_[bar]) widget->setPosition(setting.position);
}

int CallbackWindow::getScrollPos(ScrollBarKind bar) const {
    if (bar != sbHorz && bar != sbVert) return 0;
    // When a widget exists its own position is returned rather than the stored setting.
    if (const CodedScrollbar* widget = scrollBars_[bar]) return widget->position();
    return scrollSettings_[bar].position;
}

Size CallbackWindow::clientSize() const {
    Size size = BasicWindow::clientSize();
    // Each shown bar takes its thickness off, floored at 0: width 100 with a 16-pixel vertical bar
    // gives 84.
    if (scrollSettings_[sbVert].shown) size.width = std::max(0, size.width - scrollBarThickness());
    if (scrollSettings_[sbHorz].shown) size.height = std::max(0, size.height - scrollBarThickness());
    return size;
}

void CallbackWindow::placeScrollBars() {
    Fl_Group* group = handle_ ? handle_->as_group() : nullptr;
    if (!group) return;
    // A window's children use its own coordinates; other groups' children their window's.
    const int x = group->as_window() ? 0 : group->x(), y = group->as_window() ? 0 : group->y();
    const int w = group->w(), h = group->h(), t = scrollBarThickness();
    const bool vertical = scrollSettings_[sbVert].shown, horizontal = scrollSettings_[sbHorz].shown;
    // With both bars shown each stops short by the other's thickness, leaving the corner square
    // free; lengths are at least 1 pixel.
    if (CodedScrollbar* bar = scrollBars_[sbVert]) bar->resize(x + w - t, y, t, std::max(1, h - (horizontal ? t : 0)));
    if (CodedScrollbar* bar = scrollBars_[sbHorz]) bar->resize(x, y + h - t, std::max(1, w - (vertical ? t : 0)), t);
}

void CallbackWindow::dropScrollBars() {
    // Only the callbacks and pointers are dropped; the widgets themselves are not deleted here.
    for (CodedScrollbar*& bar : scrollBars_) {
        if (bar) bar->report = nullptr;
        bar = nullptr;
    }
}

}  // namespace paneo

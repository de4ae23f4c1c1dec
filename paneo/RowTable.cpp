/*
 * Implements a list widget that stores no row texts: it keeps a row count, asks source_ for a
 * row's text only while drawing or in rowText, and keeps one 0/1 flag per row in selected_, with
 * selectedCount_ as their running sum. focus_, top_ and hpos_ hold the focus mark, the first row
 * in view and the horizontal pixel offset. draw calls layoutBars first, so bar visibility and
 * ranges follow the row count and the widest row drawn so far. handle turns keys and mouse actions
 * into setFlag / selectOnly calls, and any of those that change a flag set changed_, so the
 * callback fires at most once per selection-changing event.
 */
#include "paneo/RowTable.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace paneo {

RowTable::RowTable(int x, int y, int w, int h, bool multiple)
    : Fl_Group(x, y, w, h), multiple_(multiple), vbar_(0, 0, 0, 0), hbar_(0, 0, 0, 0) {
    // The two scrollbars, built while the new group was current, became its children; end() stops
    // later widgets from being added to it.
    end();
    box(FL_DOWN_BOX);
    color(FL_BACKGROUND2_COLOR, FL_SELECTION_COLOR);
    vbar_.callback(vbarCallback, this);
    vbar_.linesize(1);
    // Both bars stay hidden until layoutBars finds the rows taller or wider than the area.
    vbar_.clear_visible();
    hbar_.type(FL_HORIZONTAL);
    hbar_.callback(hbarCallback, this);
    hbar_.clear_visible();
    when(FL_WHEN_CHANGED);
}

void RowTable::vbarCallback(Fl_Widget* w, void* data) {
    auto* self = static_cast<RowTable*>(data);
    // The vertical bar's value is a row index; clampTop keeps it between 0 and the last full page.
    self->top_ = int(static_cast<Fl_Scrollbar*>(w)->value());
    self->clampTop();
    self->redraw();
}

void RowTable::hbarCallback(Fl_Widget* w, void* data) {
    auto* self = static_cast<RowTable*>(data);
    // The horizontal bar's value is a pixel offset, which drawing subtracts from the row's left
    // edge.
    self->hpos_ = std::max(0, int(static_cast<Fl_Scrollbar*>(w)->value()));
    self->redraw();
}

// ---------------------------------------------------------------- rows

void RowTable::setRows(int count, TextSource source) {
    source_ = std::move(source);
    rowsChanged(count);
}

void RowTable::rowsChanged(int count) {
    // A negative count is treated as an empty list.
    count_ = std::max(0, count);
    if (selected_.size() > size_t(count_)) {
        // Flags of rows beyond the new count are subtracted before the resize, so selectedCount_
        // keeps matching the flags.
        for (size_t i = size_t(count_); i < selected_.size(); ++i) selectedCount_ -= selected_[i];
    }
    selected_.resize(size_t(count_), 0);
    // The focus moves up to the last row; with no rows it becomes -1.
    if (focus_ >= count_) focus_ = count_ - 1;
    // Reset because the texts may have changed; draw measures the widest row again as rows come
    // into view.
    maxWidth_ = 0;
    clampTop();
    redraw();
}

void RowTable::rowInserted(int row) {
    row = std::clamp(row, 0, count_);
    ++count_;
    selected_.insert(selected_.begin() + row, 0);
    // A focus row at or after the insertion point moves down with its row.
    if (focus_ >= row) ++focus_;
    redraw();
}

void RowTable::rowRemoved(int row) {
    if (row < 0 || row >= count_) return;
    selectedCount_ -= selected_[size_t(row)];
    selected_.erase(selected_.begin() + row);
    --count_;
    // Example: with 5 rows and the focus on row 4, removing row 4 leaves the focus on row 3; with
    // the focus on row 2, removing row 2 leaves it on 2, the row that moved up into that place.
    if (focus_ > row || focus_ >= count_) --focus_;
    clampTop();
    redraw();
}

std::string RowTable::rowText(int row) const {
    if (row < 0 || row >= count_ || !source_) return std::string();
    return source_(row);
}

// ---------------------------------------------------------------- selection

void RowTable::setFlag(int row, bool on) {
    if (row < 0 || row >= count_) return;
    uint8_t& flag = selected_[size_t(row)];
    // An unchanged flag leaves changed_ false, so no callback is reported and selectedCount_ is
    // not counted twice.
    if (flag == uint8_t(on)) return;
    flag = uint8_t(on);
    selectedCount_ += on ? 1 : -1;
    changed_ = true;
    redraw();
}

void RowTable::select(int row, bool on) {
    if (row < 0 || row >= count_) return;
    // In single mode the selected row is the focus row, so clearing the focus row's flag clears
    // the previous selection.
    if (!multiple_ && on && focus_ >= 0 && focus_ != row) setFlag(focus_, false);
    // In single mode clearing a row other than the focus row does nothing.
    if (!multiple_ && !on && focus_ != row) return;
    moveFocus(row);
    setFlag(row, on);
}

void RowTable::deselectAll() {
    if (selectedCount_ == 0) return;
    std::fill(selected_.begin(), selected_.end(), uint8_t(0));
    selectedCount_ = 0;
    changed_ = true;
    redraw();
}

std::vector<int> RowTable::selectedRows() const {
    std::vector<int> rows;
    rows.reserve(size_t(selectedCount_));
    // The scan ends as soon as selectedCount_ rows have been found.
    for (int row = 0; row < count_ && int(rows.size()) < selectedCount_; ++row) {
        if (selected_[size_t(row)]) rows.push_back(row);
    }
    return rows;
}

int RowTable::firstSelected() const {
    if (selectedCount_ == 0) return -1;
    // Flags are only ever 0 or 1, so searching for 1 finds the first selected row.
    const auto it = std::find(selected_.begin(), selected_.end(), uint8_t(1));
    return it == selected_.end() ? -1 : int(it - selected_.begin());
}

void RowTable::setRange(int from, int to, bool on) {
    if (from > to) std::swap(from, to);
    from = std::max(from, 0);
    // With no rows, to becomes -1 and the loop does nothing.
    to = std::min(to, count_ - 1);
    for (int row = from; row <= to; ++row) setFlag(row, on);
}

void RowTable::moveFocus(int row) {
    if (focus_ == row) return;
    focus_ = row;
    redraw();
}

void RowTable::selectOnly(int row) {
    if (row < 0) {
        deselectAll();
        return;
    }
    // Clicking the only selected row again clears nothing, so changed_ stays false and no callback
    // is reported.
    if (selectedCount_ > 1 || (selectedCount_ == 1 && !selected(row))) {
        std::fill(selected_.begin(), selected_.end(), uint8_t(0));
        selectedCount_ = 0;
        changed_ = true;
        redraw();
    }
    moveFocus(row);
    setFlag(row, true);
    showRow(row);
}

void RowTable::reportNow(Report what) {
    // The callback reads report_ through report(); it is set back to selection afterwards, so any
    // later read sees the default.
    report_ = what;
    do_callback();
    report_ = Report::selection;
}

// ---------------------------------------------------------------- geometry and scrolling

void RowTable::bbox(int& x, int& y, int& w, int& h) const {
    const int bar = Fl::scrollbar_size();
    x = this->x() + Fl::box_dx(box());
    y = this->y() + Fl::box_dy(box());
    // The inner area excludes the box borders and any visible scrollbar.
    w = std::max(0, this->w() - Fl::box_dw(box()) - (vbar_.visible() ? bar : 0));
    h = std::max(0, this->h() - Fl::box_dh(box()) - (hbar_.visible() ? bar : 0));
}

int RowTable::rowHeight() const {
    // Sets the current font as a side effect; drawRow sets it again before measuring.
    fl_font(textFont_, textSize_);
    return std::max(2, fl_height());
}

int RowTable::visibleRows() const {
    int x, y, w, h;
    bbox(x, y, w, h);
    // At least 1, even when the area is shorter than a row.
    return std::max(1, h / rowHeight());
}

int RowTable::textLeft() const { return Fl::box_dx(box()) + 2; }

void RowTable::clampTop() {
    // Example: 100 rows with 10 in view allow tops 0 to 90; with fewer rows than fit, the top is
    // 0.
    const int last = std::max(0, count_ - visibleRows());
    top_ = std::clamp(top_, 0, last);
}

void RowTable::setTopRow(int row) {
    const int before = top_;
    top_ = row;
    clampTop();
    if (top_ != before) redraw();
}

void RowTable::showRow(int row) {
    if (row < 0 || row >= count_) return;
    const int rows = visibleRows();
    if (row >= top_ && row < top_ + rows) return;
    // A row just above or just below the view scrolls by one row; a row further away is centred,
    // e.g. 10 rows in view and row 50 give top 46.
    if (row == top_ - 1) setTopRow(row);
    else if (row == top_ + rows) setTopRow(row - rows + 1);
    else setTopRow(row - (rows - 1) / 2);  // far away: centred
}

int RowTable::rowAt(int y) const {
    if (count_ == 0) return -1;
    int bx, by, bw, bh;
    bbox(bx, by, bw, bh);
    const int rh = rowHeight();
    // The row whose bottom edge is at or below y; one cut by the bottom edge for points below it.
    int k = y <= by ? 0 : (y - by + rh - 1) / rh - 1;
    // Clamped to the last row in view, including one cut by the bottom edge: bh 50 with rh 20
    // allows k 0 to 2, so a drag below the area maps to that row.
    k = std::clamp(k, 0, std::max(0, (bh + rh - 1) / rh - 1));
    const int row = top_ + k;
    return row < count_ ? row : -1;
}

void RowTable::columnWidths(const std::vector<int>& widths) {
    columns_ = widths;
    // Column widths change every row's extent, so it is measured again.
    maxWidth_ = 0;
    redraw();
}

void RowTable::resize(int x, int y, int w, int h) {
    // Fl_Widget::resize leaves the children where they are instead of scaling them as
    // Fl_Group::resize would; layoutBars places them.
    Fl_Widget::resize(x, y, w, h);
    layoutBars();
    clampTop();
}

void RowTable::layoutBars() {
    const int bar = Fl::scrollbar_size();
    const int innerW = w() - Fl::box_dw(box());
    const int innerH = h() - Fl::box_dh(box());
    const int rh = rowHeight();
    bool needV = false, needH = false;
    for (int pass = 0; pass < 2; ++pass) {
        // Two passes because each bar's need depends on the space the other bar takes. A bar also
        // stays visible while the view is scrolled in its direction.
        needV = int64_t(count_) * rh > innerH - (needH ? bar : 0) || top_ > 0;
        needH = maxWidth_ > innerW - (needV ? bar : 0) || hpos_ > 0;
    }
    if (needV) vbar_.set_visible();
    else vbar_.clear_visible();
    if (needH) hbar_.set_visible();
    else {
        hbar_.clear_visible();
        // Without a horizontal bar the text cannot stay shifted.
        hpos_ = 0;
    }
    int X, Y, W, H;
    bbox(X, Y, W, H);
    vbar_.resize(X + W, Y, bar, H);
    hbar_.resize(X, Y + H, W, bar);
    const int rows = std::max(1, H / rh);
    // The slider spans a page of rows out of all rows; max(count_, 1) keeps the range valid for an
    // empty list.
    vbar_.value(top_, std::min(rows, std::max(count_, 1)), 0, std::max(count_, 1));
    vbar_.linesize(1);
    hbar_.value(hpos_, W, 0, std::max(maxWidth_, W));
    hbar_.linesize(rh);
}

// ---------------------------------------------------------------- drawing

int RowTable::drawRow(int row, int x, int y, int w, int h, const std::string& text) {
    const bool on = selected_[size_t(row)] != 0;
    Fl_Color colour = FL_FOREGROUND_COLOR;
    // Text on a selected row takes a colour that contrasts with the selection fill.
    if (on) colour = fl_contrast(colour, selection_color());
    if (!active_r()) colour = fl_inactive(colour);
    fl_font(textFont_, textSize_);
    fl_color(colour);
    size_t start = 0;
    size_t column = 0;
    int left = x;
    int width = w;
    int extent = 0;
    while (true) {
        int fieldWidth = width;
        size_t end = std::string::npos;
        // Fields are cut at tabs only while positive widths remain in columns_; after a 0 or the
        // end of the list, the rest of the text, tabs included, is drawn as the last field.
        if (column < columns_.size() && columns_[column] > 0) {
            end = text.find('\t', start);
            // The last field, with no tab after it, keeps the whole remaining width.
            if (end != std::string::npos) fieldWidth = columns_[column++];
        }
        const std::string field = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Less than 6 pixels leaves no room inside the 3-pixel padding on each side.
        if (width > 6) {
            fl_draw(field.c_str(), left + 3, y, fieldWidth - 6, h,
                    end != std::string::npos ? Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_CLIP) : FL_ALIGN_LEFT, nullptr, 0);
        }
        if (end == std::string::npos) {
            // Example: widths {100, 80} and "a\tb\tc" put the fields at 0, 100 and 180, so the
            // extent is 180 plus the width of "c" plus 6.
            extent += int(fl_width(field.c_str())) + 6;
            break;
        }
        extent += fieldWidth;
        left += fieldWidth;
        width -= fieldWidth;
        start = end + 1;
    }
    return extent;
}

void RowTable::draw() {
    // Bars are laid out before every paint because the count and the widest row can change between
    // paints.
    layoutBars();
    draw_box(box(), x(), y(), w(), h(), color());
    int X, Y, W, H;
    bbox(X, Y, W, H);
    const int rh = rowHeight();
    // Kept so that a wider row found in this paint can be detected afterwards.
    const int widest = maxWidth_;
    fl_push_clip(X, Y, W, H);
    int yy = Y;
    for (int row = top_; row < count_ && yy < Y + H; ++row, yy += rh) {
        if (selected_[size_t(row)]) {
            fl_color(active_r() ? selection_color() : fl_inactive(selection_color()));
            fl_rectf(X, yy, W, rh);
        }
        // The row starts hpos_ pixels to the left and is that much wider, so the clip shows the
        // scrolled part. The source is asked only for rows in view.
        maxWidth_ = std::max(maxWidth_, drawRow(row, X - hpos_, yy, W + hpos_, rh, source_ ? source_(row) : std::string()));
        // The focus frame is drawn only while this widget has the keyboard focus.
        if (row == focus_ && Fl::focus() == this) {
            draw_box(FL_BORDER_FRAME, X, yy, W, rh, color());
            draw_focus(FL_NO_BOX, X, yy, W + 1, rh + 1);
        }
    }
    fl_pop_clip();
    if (vbar_.visible()) draw_child(vbar_);
    if (hbar_.visible()) draw_child(hbar_);
    // The square where the two bars meet is filled with the parent's colour.
    if (vbar_.visible() && hbar_.visible()) {
        fl_color(parent() ? parent()->color() : color());
        fl_rectf(vbar_.x(), hbar_.y(), vbar_.w(), hbar_.h());
    }
    // A wider row came into view: the horizontal bar may have to appear.
    if (maxWidth_ != widest) redraw();
}

// ---------------------------------------------------------------- events

int RowTable::handle(int event) {
    // The callback may delete the widget; alive tells whether it still exists afterwards.
    Fl_Widget_Tracker alive(this);
    // Cleared at every event, so reportChange reports only flags changed by this event.
    changed_ = false;
    auto reportChange = [&] {
        if (changed_) {
            set_changed();
            reportNow(Report::selection);
        }
        return 1;
    };
    switch (event) {
        case FL_ENTER:
        case FL_LEAVE: return 1;
        case FL_FOCUS:
        case FL_UNFOCUS:
            // The widget takes the focus only when keyboard focus is enabled, and repaints to show
            // or hide the focus frame.
            if (Fl::visible_focus()) {
                redraw();
                return 1;
            }
            return 0;
        case FL_MOUSEWHEEL:
            if (Fl::event_dy() == 0) break;
            setTopRow(top_ + Fl::event_dy());
            return 1;
        case FL_KEYBOARD: {
            const int key = Fl::event_key();
            // A page is one row less than the view, so one row stays in view across the page.
            const int page = std::max(1, visibleRows() - 1);
            switch (key) {
                case FL_Page_Down: setTopRow(top_ + page); return 1;
                case FL_Page_Up: setTopRow(top_ - page); return 1;
                case FL_Home: setTopRow(0); return 1;
                // Clamped to the last full page. These scroll keys move the view but not the focus
                // or selection.
                case FL_End: setTopRow(count_); return 1;
                default: break;
            }
            if (count_ == 0) break;
            const int from = focus_;
            // Without a focus row, keyboard moves start at the top row in view.
            const int at = focus_ >= 0 ? focus_ : top_;
            if (!multiple_) {
                if (key == FL_Down || key == FL_Up) {
                    const int next = at + (key == FL_Down ? 1 : -1);
                    // At either end of the list nothing changes and no callback is reported.
                    if (next >= 0 && next < count_) selectOnly(next);
                    return reportChange();
                }
                break;
            }
            switch (key) {
                case FL_Enter:
                case FL_KP_Enter: selectOnly(at); return reportChange();
                case ' ':
                    moveFocus(at);
                    setFlag(at, !selected(at));
                    return reportChange();
                case FL_Down:
                case FL_Up: {
                    const int next = at + (key == FL_Down ? 1 : -1);
                    if (next < 0 || next >= count_) return 1;
                    // With Shift or Ctrl the next row takes the state of the row the focus leaves
                    // (selected when there was no focus), so repeated presses extend a selection.
                    if (Fl::event_state(FL_SHIFT | FL_CTRL)) setFlag(next, from >= 0 ? selected(from) : true);
                    moveFocus(next);
                    showRow(next);
                    return reportChange();
                }
                default: break;
            }
            break;
        }
        default: break;
    }
    // Anything not handled above goes to the group, which hands clicks on the scrollbars to them.
    if (Fl_Group::handle(event)) return 1;
    if (!alive.exists()) return 1;

    int X, Y, W, H;
    bbox(X, Y, W, H);
    // Static, so one value is shared by every table; each press sets it again.
    static int pressY = 0;
    switch (event) {
        case FL_PUSH: {
            // Presses on the scrollbars or the border are not handled here.
            if (!Fl::event_inside(X, Y, W, H)) return 0;
            if (Fl::visible_focus()) {
                Fl::focus(this);
                redraw();
            }
            pressY = Fl::event_y();
            // -1 for a press below the last row.
            const int row = rowAt(pressY);
            if (!multiple_) {
                selectOnly(row);
            } else if (Fl::event_state(FL_COMMAND) || (Fl::event_state(FL_SHIFT) && row == focus_)) {
                if (row >= 0) {
                    dragValue_ = !selected(row);
                    moveFocus(row);
                    setFlag(row, dragValue_);
                }
            } else if (Fl::event_state(FL_SHIFT)) {
                // From the focus row to the clicked one, which takes the opposite of its state.
                dragValue_ = row >= 0 ? !selected(row) : true;
                if (focus_ < 0) {
                    setRange(row + 1, count_ - 1, dragValue_);
                } else if (row < 0 || row > focus_) {
                    // Example: focus on 2 and Shift+click on unselected row 5 sets rows 2 to 4,
                    // then 5, and moves the focus to 5; a click below the last row extends the
                    // range to the end.
                    setRange(focus_, row < 0 ? count_ - 1 : row - 1, dragValue_);
                } else {
                    setRange(row + 1, focus_, dragValue_);
                }
                if (row >= 0) {
                    setFlag(row, dragValue_);
                    moveFocus(row);
                } else {
                    moveFocus(count_ - 1);
                }
            } else {
                // A plain click selects only the row, and a drag from it adds rows.
                dragValue_ = true;
                selectOnly(row);
            }
            reportChange();
            if (!alive.exists()) return 1;
            // The double click is reported after the selection it made has been reported.
            if (Fl::event_clicks() > 0 && row >= 0) reportNow(Report::doubleClick);
            return 1;
        }
        case FL_DRAG: {
            const int my = Fl::event_y();
            const int rh = rowHeight();
            // Dragging above the area scrolls up by the distance in rows, at least one, and only
            // while the mouse moves further up; the next branch does the same downward.
            if (my < Y && my < pressY) setTopRow(top_ - std::max(1, (Y - my) / rh));
            else if (my > Y + H && my > pressY) setTopRow(top_ + std::max(1, (my - Y - H) / rh));
            if (!multiple_) {
                const bool outside = Fl::event_x() < x() || Fl::event_x() > x() + w();
                // Single mode: a mouse to the left or right of the widget keeps the focus row
                // selected.
                const int row = outside ? focus_ : rowAt(my);
                // A row that is already the only selection is skipped, so no change is reported.
                if (row >= 0 && !(selected(row) && selectedCount_ == 1)) selectOnly(row);
            } else {
                const int row = rowAt(my);
                if (my > pressY) {
                    // Moving down sets the rows after the focus through the row reached, or
                    // through the last row when below the list, to dragValue_.
                    if (focus_ >= 0) setRange(focus_ + 1, row < 0 ? count_ - 1 : row, dragValue_);
                } else if (row >= 0 && focus_ > row) {
                    setRange(row, focus_ - 1, dragValue_);
                }
                if (row >= 0) moveFocus(row);
            }
            // The next drag event compares its y with this one to tell the direction.
            pressY = my;
            return reportChange();
        }
        case FL_RELEASE: return 1;
        default: return 0;
    }
}

}  // namespace paneo

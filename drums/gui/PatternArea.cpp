/*
 * Draws one bar of a drum pattern as a grid and turns mouse and scroll input into edits of that
 * pattern. Row names sit in a left column, with a header above and a label strip below. The
 * pattern's fields shownBar, firstVisibleRow, selectedRow and marker are the view state shared
 * with the owning window. A left drag on the names reorders rows, and a left click toggles a hit,
 * sets the marker or selects a row. A right click picks or sets hit velocities. Row selection and
 * picked velocities are posted to notify_, and setPlayhead lets the grid follow a running player
 * from bar to bar.
 */
#include "drums/gui/PatternArea.h"

#include <FL/Enumerations.H>

#include <algorithm>
#include <string>

#include "drums/DrumPattern.h"
#include "paneo/MessageQueue.h"
#include "paneo/Painter.h"
#include "paneo/Palette.h"
#include "paneo/Scale.h"

namespace drums::gui {

namespace {


// Scales a layout size by the display scale; every size below is given at scale 1.
int sc(int value) { return paneo::scaled(value); }

}  // namespace

PatternArea::PatternArea(DrumPattern& pattern, paneo::CallbackWindow* notify) : pattern_(pattern), notify_(notify) {
    setId(rowSelectedCommand);
}

// At scale 1 the names column is 200 pixels wide, the header 22 pixels high, each row 18 and the
// bottom label strip 18.
int PatternArea::namesWidth() const { return sc(200); }
int PatternArea::headerHeight() const { return sc(22); }
int PatternArea::rowHeight() const { return sc(18); }
int PatternArea::labelHeight() const { return sc(18); }

int PatternArea::visibleRows() const {
    const int h = clientSize().height;
    // Counts the rows that fit, less one: at scale 1 a height of 200 gives 196/18 - 1 = 9.
    return std::max(0, (h - sc(4)) / rowHeight() - 1);
}

int PatternArea::columnAt(int x) const {
    const int w = clientSize().width;
    if (x <= namesWidth() || w <= namesWidth()) return -1;
    // The width right of the names column is split evenly into columns: with width 1000 and 16
    // columns per bar, x 600 gives 400*16/800 = 8. The product is taken in 64 bits.
    return int(int64_t(x - namesWidth()) * int64_t(pattern_.columnsPerBar()) / (w - namesWidth()));
}

int PatternArea::rowAt(int y) const {
    if (y < headerHeight()) return -1;
    // Rows count from firstVisibleRow. The header gives -1, and a y below the last row gives a
    // number at or above rowCount, which callers check.
    return (y - headerHeight()) / rowHeight() + pattern_.firstVisibleRow;
}

paneo::Point PatternArea::cellCentre(int row, int column) const {
    const int w = clientSize().width;
    const int n = std::max<int>(1, int(pattern_.columnsPerBar()));
    const int left = namesWidth() + int(int64_t(column) * (w - namesWidth()) / n);
    const int right = namesWidth() + int(int64_t(column + 1) * (w - namesWidth()) / n);
    // x is the midpoint of the column's edges plus one, found with the same split as the grid
    // lines; y is the middle of the row counted from firstVisibleRow.
    return paneo::Point{(left + right) / 2 + 1, headerHeight() + (row - pattern_.firstVisibleRow) * rowHeight() + rowHeight() / 2};
}

void PatternArea::refresh() {
    if (!isCreated()) return;
    // updatingBars_ stays set while the scroll bars are changed here, so the scroll handlers
    // ignore any messages this raises.
    updatingBars_ = true;
    // Horizontal: one position per bar, from two bars on.
    const bool horizontal = pattern_.bars >= 2;
    showScrollBar(paneo::sbHorz, horizontal);
    if (horizontal) {
        // The horizontal range runs from 0 to bars - 1, one step per bar.
        setScrollRange(paneo::sbHorz, 0, pattern_.bars - 1, 1);
        setScrollPos(paneo::sbHorz, pattern_.shownBar);
    }
    const int visible = visibleRows();
    const bool vertical = pattern_.rowCount() > visible;
    showScrollBar(paneo::sbVert, vertical);
    if (vertical) {
        // The range ends where the last row reaches the bottom: 20 rows with 9 visible give 0 to
        // 11.
        setScrollRange(paneo::sbVert, 0, pattern_.rowCount() - visibleRows(), 1);
        setScrollPos(paneo::sbVert, pattern_.firstVisibleRow);
    } else {
        // When every row fits, scrolling goes back to the first row.
        pattern_.firstVisibleRow = 0;
    }
    updatingBars_ = false;
    invalidate(false);
}

paneo::ProcessStatus PatternArea::handleResize(paneo::Size) {
    refresh();
    return paneo::psProcessed;
}

// Background erasing is skipped because the repaint fills the whole client area itself.
paneo::ProcessStatus PatternArea::handleEraseBackground() { return paneo::psProcessed; }

paneo::ProcessStatus PatternArea::handleRepaint() {
    const paneo::Size size = clientSize();
    const int w = size.width, h = size.height;
    paneo::Painter painter(*this);
    painter.setFont(paneo::WindowFont{FL_HELVETICA, sc(12)});
    const paneo::Palette& colours = paneo::palette();
    painter.setPen(colours.ink);
    painter.setBrush(colours.canvas);
    painter.rectangle(0, 0, w, h);
    const uint32_t barLength = pattern_.barLength();
    // With a zero bar length or no room for the grid only the frame is drawn, which also keeps the
    // divisions below from dividing by zero.
    if (barLength == 0 || w <= namesWidth()) return paneo::psProcessed;
    const uint64_t start = uint64_t(barLength) * pattern_.shownBar;
    // The marker, while its bar is shown.
    if (pattern_.marker >= start && pattern_.marker < start + barLength) {
        // For example, bar length 2000, shownBar 1, marker 2500 and a span of 800 put the marker
        // at 500*800/2000 + 200 = 400.
        const int x = int((pattern_.marker - start) * uint64_t(w - namesWidth()) / barLength) + namesWidth();
        painter.setPen(colours.ink);
        painter.line(x, 1, x, sc(18));
    }
    // Rows first, grid lines over them, then the playhead on top of both.
    paintRows(painter, w);
    paintGrid(painter, w, h);
    // The playhead over the grid, while the player is in the shown bar.
    const int x = playheadX();
    if (x >= 0) {
        painter.setPen(colours.playhead, std::max(2, sc(2)));
        painter.line(x, 0, x, h - labelHeight());
        painter.setNullPen();
        painter.setBrush(colours.playhead);
        const int tip = sc(6);
        painter.fillRect(x - tip, 0, x + tip + 1, sc(4), colours.playhead);
    }
    return paneo::psProcessed;
}

void PatternArea::paintRows(paneo::Painter& painter, int w) const {
    const midi::MidiData& events = pattern_.events();
    const uint32_t barLength = pattern_.barLength();
    const uint64_t start = uint64_t(barLength) * pattern_.shownBar;
    const uint64_t end = start + barLength;
    const int visible = visibleRows();
    auto xOf = [&](uint64_t t) { return int((t - start) * uint64_t(w - namesWidth()) / barLength) + namesWidth(); };
    // Rows are drawn from firstVisibleRow, at most as many as are visible.
    for (int r = pattern_.firstVisibleRow, k = 0; r < pattern_.rowCount() && k < visible; ++r, ++k) {
        const int top = headerHeight() + rowHeight() * k;
        const int bottom = top + sc(16);  // the row's bottom line: 38 + 18k at scale 1
        const paneo::Palette& colours = paneo::palette();
        paneo::Color colour = colours.ink;
        // The colour goes first to the dragged row, then to the drop target during a drag, then to
        // the selected row.
        if (r == dragged_)
            colour = colours.good;
        else if (r == under_ && dragged_ >= 0)
            colour = colours.accent;
        else if (r == pattern_.selectedRow)
            colour = colours.warning;
        painter.setTextColor(colour);
        painter.textInRect(paneo::Rect{sc(4), top, namesWidth() - sc(4), bottom - top}, pattern_.rows()[size_t(r)].name,
                           FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        painter.setPen(colours.rowLine, 1, paneo::penDash);
        painter.line(namesWidth(), bottom, w, bottom);
        // The hits of the row's track in the shown bar.
        painter.setPen(colours.warning);
        // Row r holds the events of track r + 1.
        const uint16_t track = uint16_t(r + 1);
        int startX = -1;
        for (const midi::MidiEvent& e : events.events()) {
            if (e.time < start || e.time >= end || e.track != track) continue;
            const uint8_t kind = e.status() & 0xF0;
            // The high nibble of the status selects MIDI note-on (0x90) or note-off (0x80) on any
            // channel. A note-on records its start x and picks the fill: the warning colour when
            // marked, otherwise the hit colour for its velocity.
            if (kind == 0x90) {
                startX = xOf(e.time);
                painter.setBrush(e.marked ? colours.warning : colours.hit(e.data2()));
            } else if (kind == 0x80) {
                if (startX < 0) {
                    // The note began in an earlier bar: drawn from the start of this one.
                    startX = namesWidth();
                    painter.setBrush(colours.faint);
                    const int64_t on = events.findPartnerNote(size_t(&e - events.events().begin()));
                    if (on >= 0) {
                        const midi::MidiEvent& o = events.eventAt(size_t(on));
                        painter.setBrush(o.marked ? colours.warning : colours.hit(o.data2()));
                    }
                }
                // The note-off closes the rectangle from the recorded start to its own x.
                painter.rectangle(startX, top, xOf(e.time), bottom - 1);
                startX = -1;
            }
        }
        // A note still sounding at the end of the bar runs to the right edge.
        if (startX >= 0) painter.rectangle(startX, top, w, bottom - 1);
    }
}

std::vector<GridLine> gridLines(int gridDivisor, uint32_t numerator, uint32_t denominator, int shownBar) {
    std::vector<GridLine> lines;
    if (denominator == 0 || gridDivisor <= 0) return lines;
    // n is the number of columns in a bar, v the columns per beat and u the spacing of labelled
    // off-beat lines. With 16 in 4/4, n is 16, v 4 and u 1. Columns 0, 4, 8 and 12 are beats
    // labelled bar.1 to bar.4, and the rest carry their column number plus one.
    const int n = int(uint32_t(gridDivisor) * numerator / denominator);
    const int v = int(uint32_t(gridDivisor) / denominator);
    const int u = gridDivisor / 16;
    int beat = 1;
    for (int j = 0; j < n; ++j) {
        GridLine line;
        line.column = j;
        if (v != 0 && j % v != 0) {
            // With 64 in 4/4, u is 4, so only every fourth off-beat line is labelled; below 16, u
            // is 0 and every line is.
            if (u == 0 || j % u == 0) line.label = std::to_string(j + 1);
        } else {
            line.beat = true;
            line.label = std::to_string(shownBar + 1) + "." + std::to_string(beat);
            // When v is 0 the grid is coarser than a beat: 4 in 6/8 gives n 3 and v 0, so every
            // column is a beat and the numbers run 1, 3, 5.
            beat += v == 0 ? 2 : 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void PatternArea::paintGrid(paneo::Painter& painter, int w, int h) const {
    const midi::MidiData& events = pattern_.events();
    // The time signature comes from the event data.
    const std::vector<GridLine> lines = gridLines(pattern_.gridDivisor, events.numerator, events.denominator, pattern_.shownBar);
    const int n = int(lines.size());
    const int span = w - namesWidth();
    for (const GridLine& line : lines) {
        // An empty list draws nothing, so n is never zero in this division.
        const int x = int(int64_t(line.column) * span / n) + namesWidth();
        const paneo::Palette& colours = paneo::palette();
        if (line.beat) {
            painter.setPen(colours.ink);
            painter.setTextColor(colours.accent);
        } else {
            painter.setPen(colours.faint, 1, paneo::penDot);
            painter.setTextColor(colours.warning);
        }
        painter.line(x, headerHeight(), x, h - labelHeight());
        // Each label gets a sixteenth of the span as its width, at least 1.
        if (!line.label.empty())
            painter.textInRect(paneo::Rect{x, h - labelHeight(), std::max(1, span / 16), labelHeight()},
                               tix::STRING(line.label.c_str()), FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    }
}

// --- playhead ---

void PatternArea::setPlayhead(int64_t ms) {
    if (ms == playhead_) return;
    const int before = playheadX();
    playhead_ = ms;
    if (ms < 0) {
        followBar_ = true;  // the next play is followed again
    } else if (followBar_) {
        const uint32_t barLength = pattern_.barLength();
        // With bar length 2000, ms 4500 is bar 2. If that bar exists and is not shown, it is
        // shown, and the method returns because showBar already repaints.
        const uint64_t bar = barLength > 0 ? uint64_t(ms) / barLength : 0;
        if (bar < pattern_.bars && bar != pattern_.shownBar) {
            showBar(int(bar));
            return;
        }
    }
    // Otherwise a repaint happens only when the playhead's pixel column changes.
    if (playheadX() != before) invalidate(false);
}

void PatternArea::showBar(int bar) {
    pattern_.shownBar = uint16_t(bar);
    // Keeps the horizontal thumb on the bar that is shown.
    setScrollPos(paneo::sbHorz, bar);
    invalidate(false);
}

int PatternArea::playheadX() const {
    const uint32_t barLength = pattern_.barLength();
    const paneo::Size client = clientSize();
    // -1 means no playhead: stopped, no room, or outside the shown bar.
    if (playhead_ < 0 || barLength == 0 || client.width <= namesWidth()) return -1;
    const uint64_t start = uint64_t(barLength) * pattern_.shownBar;
    const uint64_t t = uint64_t(playhead_);
    if (t < start || t >= start + barLength) return -1;
    return int((t - start) * uint64_t(client.width - namesWidth()) / barLength) + namesWidth();
}

// --- mouse ---

void PatternArea::endDrag() {
    dragged_ = -1;
    under_ = -1;
}

paneo::ProcessStatus PatternArea::handleLeftButton(uint32_t message, uint32_t keys, paneo::Point p) {
    const int r = rowAt(p.y);
    const int c = columnAt(p.x);
    // visibleRow covers the rows on screen, including empty space below the last row.
    const bool visibleRow = r >= pattern_.firstVisibleRow && r < pattern_.firstVisibleRow + visibleRows();
    if (message == paneo::msgLeftButtonDown) {
        // A press in the names column on an existing row starts a drag, and the capture makes the
        // release arrive here even outside the area.
        if (c < 0 && visibleRow && r < pattern_.rowCount()) {
            dragged_ = under_ = r;
            setCapture();
            invalidate(false);
        }
        return paneo::psProcessed;
    }
    if (message != paneo::msgLeftButtonUp) return paneo::psProcessed;
    // A release over another row moves the dragged row there, and the drag state is cleared before
    // moveRow.
    if (dragged_ >= 0 && under_ >= 0 && under_ != dragged_) {
        const int from = dragged_, to = under_;
        endDrag();
        pattern_.moveRow(from, to);
        refresh();
    } else {
        endDrag();
        // A click in a cell toggles its hit, and the Shift state is passed on.
        if (c >= 0 && visibleRow && r < pattern_.rowCount()) {
            pattern_.toggleHit(r, c, (keys & paneo::mkShift) != 0);
        } else if (c >= 0 && r < 0) {
            // A click in the header over a column sets the marker to that column's start time.
            pattern_.marker = pattern_.columnStart(uint32_t(c));
            invalidate(false);
        } else if (visibleRow) {
            // A click in the names column clears the marks on all events, selects the row (or none
            // below the last row) and posts rowSelectedCommand to the owner.
            for (size_t i = 0; i < pattern_.events().eventCount(); ++i) pattern_.events().eventAt(i).marked = 0;
            pattern_.selectedRow = r < pattern_.rowCount() ? r : -1;
            invalidate(false);
            if (notify_) paneo::postMessage(notify_, paneo::msgCommand, paneo::makeCommandParam(rowSelectedCommand, 0), 0);
        } else {
            invalidate(false);
        }
    }
    // The capture is released on every release path.
    if (hasCapture()) releaseCapture();
    return paneo::psProcessed;
}

paneo::ProcessStatus PatternArea::handleMouseMove(uint32_t, paneo::Point p) {
    if (dragged_ < 0) return paneo::psProcessed;
    // The target is found as in rowAt but may reach rowCount, one past the last row, as a move
    // target.
    const int r = (p.y - headerHeight()) / rowHeight() + pattern_.firstVisibleRow;
    if (p.y >= headerHeight() && r >= pattern_.firstVisibleRow && r <= pattern_.rowCount() && r != under_) {
        under_ = r;
        invalidate(false);
    }
    return paneo::psProcessed;
}

paneo::ProcessStatus PatternArea::handleCaptureChanged() {
    // A drag whose capture was taken away ends without moving anything.
    if (dragged_ >= 0) {
        endDrag();
        invalidate(false);
    }
    return paneo::psProcessed;
}

paneo::ProcessStatus PatternArea::handleRightButton(uint32_t message, uint32_t keys, paneo::Point p) {
    if (message != paneo::msgRightButtonUp) return paneo::psProcessed;
    const int c = columnAt(p.x);
    // Right clicks in the names column or in the top sc(18) pixels are ignored.
    if (c < 0 || p.y < sc(18)) return paneo::psProcessed;
    // The row comes from y less sc(4), minus one: at scale 1, y 40 with firstVisibleRow 0 gives
    // 36/18 = 2, so track 2 and row 1, the same row rowAt gives.
    const int track = (p.y - sc(4)) / rowHeight() + pattern_.firstVisibleRow;
    const int r = track - 1;
    if (r < pattern_.firstVisibleRow || r >= pattern_.rowCount() || r >= pattern_.firstVisibleRow + visibleRows())
        return paneo::psProcessed;
    const uint32_t time = pattern_.columnStart(uint32_t(c));
    // With Control held, the hit at the column's start gets its velocities set. Otherwise its
    // velocities are picked into the pattern and posted so the owner's sliders show them.
    if (keys & paneo::mkControl) {
        pattern_.setHitVelocities(r, time);
    } else {
        pattern_.pickHitVelocities(r, time);
        if (notify_)
            paneo::postMessage(notify_, velocityPickedMessage, pattern_.onVelocity, pattern_.offVelocity);
    }
    return paneo::psProcessed;
}

// --- scroll bars ---

paneo::ProcessStatus PatternArea::handleHorizScroll(int code, int position, paneo::BasicWindow* control) {
    // Messages from a scroll-bar control, or those raised while refresh updates the bars, fall to
    // default handling.
    if (control || updatingBars_) return paneo::psDefault;
    int bar = pattern_.shownBar;
    const int last = std::max(0, int(pattern_.bars) - 1);
    switch (code) {
        // Line and page steps both move one bar.
        case paneo::scLineUp:
        case paneo::scPageUp:
            bar = std::max(0, bar - 1);
            break;
        case paneo::scLineDown:
        case paneo::scPageDown:
            bar = std::min(last, bar + 1);
            break;
        case paneo::scTop:
            bar = 0;
            break;
        case paneo::scBottom:
            bar = last;
            break;
        case paneo::scThumbTrack:
        case paneo::scThumbPosition:
            bar = std::clamp(position, 0, last);
            break;
        default:
            return paneo::psDefault;
    }
    // A bar chosen while the pattern plays is the one the user wants to see.
    if (playhead_ >= 0) followBar_ = false;
    showBar(bar);
    return paneo::psProcessed;
}

paneo::ProcessStatus PatternArea::handleVertScroll(int code, int position, paneo::BasicWindow* control) {
    if (control || updatingBars_) return paneo::psDefault;
    int first = pattern_.firstVisibleRow;
    const int last = std::max(0, pattern_.rowCount() - visibleRows());
    switch (code) {
        case paneo::scLineUp:
        case paneo::scPageUp:
            first = std::max(0, first - 1);
            break;
        case paneo::scLineDown:
        case paneo::scPageDown:
            // Stepping down stops at the last first row that still fills the area.
            if (first < last) ++first;
            break;
        case paneo::scTop:
            first = 0;
            break;
        case paneo::scBottom:
            first = last;
            break;
        case paneo::scThumbTrack:
        case paneo::scThumbPosition:
            first = std::clamp(position, 0, last);
            break;
        default:
            return paneo::psDefault;
    }
    // firstVisibleRow lives in the pattern, so the owner's scrollIntoView sees the same value.
    pattern_.firstVisibleRow = first;
    setScrollPos(paneo::sbVert, first);
    invalidate(false);
    return paneo::psProcessed;
}

}  // namespace drums::gui

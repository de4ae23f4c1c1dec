// PatternArea: the drum window's grid. One bar of the pattern at a time: the row names in a column
// on the left, one line per row with its hits as rectangles (grey by velocity, red when selected),
// grid lines with their labels at the bottom and the marker in the header.
//
// Geometry (pixels at uiScale 1, multiplied by it otherwise; W and H the client size): names
// x 0..200, grid x 200..W; header y 0..22; row k of the view y 22+18k..40+18k with its name in
// (4, 22+18k)..(200, 38+18k); visible rows (H-4)/18 - 1; labels y H-18..H.
//
// Mouse: a press in the names column starts a row drag (with the mouse captured) that moves the row
// where it is released; a click in the grid on a row places or removes a hit (shift: selects it),
// on the header sets the marker, in the names column or below the rows selects a row (posting
// command 666 to the window). Right-click on a hit picks its velocities (posting
// velocityPickedMessage with on and off velocity); control+right-click writes them into it.
//
// Threads: window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/MessageRanges.h"
#include "paneo/ChildWindow.h"

namespace paneo {
class Painter;
}

namespace drums {
class DrumPattern;
}

namespace drums::gui {

// Posted to the drum window after a right-click picked a hit's velocities: wParam on, lParam off.
inline constexpr uint32_t velocityPickedMessage = bridge::kDrumWindowMessages.at(0);
// Posted as a command to the drum window when a row was selected.
inline constexpr int rowSelectedCommand = 666;

// One grid line of the shown bar and its label ("" when it has none).
struct GridLine {
    int column = 0;
    bool beat = false;  // a beat starts here: a black line and a blue "bar.beat" label; else dotted grey, red
    std::string label;
};
// The grid lines of a bar: numerator * grid / denominator columns; a beat every grid / denominator
// columns (when that is 0, every column counts as a beat and the beats count by 2); between beats
// every (grid / 16)-th column is labelled with its number from 1.
std::vector<GridLine> gridLines(int gridDivisor, uint32_t numerator, uint32_t denominator, int shownBar);

class PatternArea : public paneo::ChildWindow {
public:
    // The pattern outlives the area; notify receives the posted command and message.
    PatternArea(DrumPattern& pattern, paneo::CallbackWindow* notify);
    const char* getClassName() const override { return "PatternArea"; }

    // --- geometry (already scaled) ---
    int namesWidth() const;
    int headerHeight() const;
    int rowHeight() const;
    int labelHeight() const;
    int visibleRows() const;
    // Column under x (-1 in the names column) and row under y for the left button (-1 in the
    // header), as the mouse handlers map them.
    int columnAt(int x) const;
    int rowAt(int y) const;
    // The centre of the cell of a visible row and a column of the shown bar (tests click there).
    paneo::Point cellCentre(int row, int column) const;

    // Rows during a drag (-1 when none runs).
    int draggedRow() const { return dragged_; }
    int rowUnderMouse() const { return under_; }

    // Shows or hides the scroll bars as the pattern needs them and moves their boxes; repaints.
    void refresh();

    // The playhead: where the player is in the pattern, in ms from its start (-1: none). It is
    // drawn over the grid while that moment lies in the shown bar; a change that moves it repaints.
    // The grid turns to the bar that plays, until the user scrolls to a bar while it plays: then
    // that bar stays until the next play.
    void setPlayhead(int64_t ms);
    bool followsPlayhead() const { return followBar_; }
    int64_t playhead() const { return playhead_; }
    // Its x in the area, or -1 when it is not drawn.
    int playheadX() const;

    paneo::ProcessStatus handleEraseBackground() override;
    paneo::ProcessStatus handleRepaint() override;
    paneo::ProcessStatus handleLeftButton(uint32_t message, uint32_t keys, paneo::Point point) override;
    paneo::ProcessStatus handleMouseMove(uint32_t keys, paneo::Point point) override;
    paneo::ProcessStatus handleCaptureChanged() override;
    paneo::ProcessStatus handleRightButton(uint32_t message, uint32_t keys, paneo::Point point) override;
    paneo::ProcessStatus handleHorizScroll(int code, int position, paneo::BasicWindow* control) override;
    paneo::ProcessStatus handleVertScroll(int code, int position, paneo::BasicWindow* control) override;
    paneo::ProcessStatus handleResize(paneo::Size size) override;

private:
    void showBar(int bar);

    DrumPattern& pattern_;
    paneo::CallbackWindow* notify_;
    int dragged_ = -1;
    int64_t playhead_ = -1;
    bool followBar_ = true;
    int under_ = -1;
    bool updatingBars_ = false;

    void paintRows(paneo::Painter& painter, int width) const;
    void paintGrid(paneo::Painter& painter, int width, int height) const;
    void endDrag();
};

}  // namespace drums::gui

// RowTable: the FLTK widget under ListBox. A list of text rows that asks its source for the text of
// a row only when the row comes into view, so a list of a million rows opens, scrolls and selects as
// quickly as one of ten: drawing, scrolling and finding the row under the mouse cost the rows in
// view, selection is one flag per row.
//
// It behaves as FLTK's hold browser (one selected row) or multi browser (several), the widgets it
// replaces: a click selects only the clicked row, Ctrl+click toggles one, Shift+click and dragging
// extend from the focus row, Up and Down move the selection (hold) or the focus mark (multi; with
// Shift or Ctrl they extend the selection), Space toggles the focus row, Enter selects only it; Page
// Up and Down, Home and End and the mouse wheel scroll. Rows are split at tabs into columns of the
// given widths, each clipped to its column; the last column takes the rest. One callback reports
// each user action that changed the selection, a second one a double click on a row (report()
// tells which).
//
// Threads: window thread.
#pragma once

#include <FL/Fl_Group.H>
#include <FL/Fl_Scrollbar.H>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace paneo {

class RowTable : public Fl_Group {
public:
    // The text of a row, in FLTK's encoding (UTF-8).
    using TextSource = std::function<std::string(int row)>;
    enum class Report { selection, doubleClick };

    RowTable(int x, int y, int w, int h, bool multiple);

    bool multiple() const { return multiple_; }
    // The number of rows and where their texts come from. The selection flags of rows that still
    // exist are kept; the view stays where it is as far as the rows reach.
    void setRows(int count, TextSource source);
    // The source's rows changed in number or text (count is the new number of rows).
    void rowsChanged(int count);
    // A row was inserted before row (or removed at row): the flags below it move with their rows.
    void rowInserted(int row);
    void rowRemoved(int row);
    int rows() const { return count_; }
    std::string rowText(int row) const;

    bool selected(int row) const { return row >= 0 && row < count_ && selected_[size_t(row)] != 0; }
    // Sets one row's flag; in the single-selection mode selecting a row deselects the other. The
    // focus mark moves to the row (as FLTK's browsers do).
    void select(int row, bool on);
    void deselectAll();
    int selectedCount() const { return selectedCount_; }
    // The rows selected, ascending.
    std::vector<int> selectedRows() const;
    int firstSelected() const;
    // The row with the focus mark (the one keyboard moves start from), -1 for none.
    int focusRow() const { return focus_; }

    int topRow() const { return top_; }
    void setTopRow(int row);
    // Scrolls as little as needed so that row is in view.
    void showRow(int row);
    int visibleRows() const;
    int rowHeight() const;
    // The row under a window y coordinate, -1 below the last row.
    int rowAt(int y) const;

    // Column widths in pixels; 0 ends the list (the last column takes the rest).
    void columnWidths(const std::vector<int>& widths);
    const std::vector<int>& columnWidths() const { return columns_; }
    // Where the text of a row starts, in pixels from the widget's left edge.
    int textLeft() const;

    Fl_Font textfont() const { return textFont_; }
    void textfont(Fl_Font font) { textFont_ = font; redraw(); }
    Fl_Fontsize textsize() const { return textSize_; }
    void textsize(Fl_Fontsize size) { textSize_ = size; redraw(); }

    Report report() const { return report_; }

    int handle(int event) override;
    void draw() override;
    void resize(int x, int y, int w, int h) override;

private:
    bool multiple_;
    int count_ = 0;
    TextSource source_;
    std::vector<uint8_t> selected_;
    int selectedCount_ = 0;
    int focus_ = -1;
    int top_ = 0;
    int hpos_ = 0;
    int maxWidth_ = 0;  // the widest row drawn so far (the horizontal extent)
    std::vector<int> columns_;
    Fl_Font textFont_ = FL_HELVETICA;
    Fl_Fontsize textSize_ = FL_NORMAL_SIZE;
    Fl_Scrollbar vbar_;
    Fl_Scrollbar hbar_;
    Report report_ = Report::selection;
    // Mouse state of one press: the way a drag sets rows, the last row the drag reached.
    bool dragValue_ = true;
    bool changed_ = false;

    void bbox(int& x, int& y, int& w, int& h) const;
    void layoutBars();
    void clampTop();
    void setFlag(int row, bool on);
    void setRange(int from, int to, bool on);  // inclusive, any order
    void moveFocus(int row);
    void selectOnly(int row);
    void reportNow(Report what);
    int drawRow(int row, int x, int y, int w, int h, const std::string& text);
    static void vbarCallback(Fl_Widget* w, void* data);
    static void hbarCallback(Fl_Widget* w, void* data);
};

}  // namespace paneo

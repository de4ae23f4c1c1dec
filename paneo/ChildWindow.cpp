/*
 * Builds the FLTK widgets behind the scrolling frame and the XML editor child, and draws the text
 * grid itself. ScrollFrame and XMLeditorChild create their widget in createWidget and later reach
 * it again through handle_, casting it back to the FLTK type. Until that widget exists, each
 * accessor returns the origin, does nothing, or returns the stored caption. GridViewer keeps its
 * cells in one row-major vector, which handleRepaint reads through cell().
 */
#include "paneo/ChildWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "paneo/Bridge.h"
#include "paneo/Scale.h"
#include "paneo/Text.h"

namespace paneo {

Fl_Widget* ScrollFrame::createWidget(Fl_Group*) {
    // Sizes are clamped to at least one pixel, so a frame whose rectangle is still empty still
    // gets a usable widget.
    auto* scroll = new BridgedScroll(this, 0, 0, std::max(1, rect_.width), std::max(1, rect_.height));
    scroll->type(Fl_Scroll::BOTH);
    scroll->box(style & wsBorder ? FL_DOWN_BOX : FL_NO_BOX);
    return scroll;
}

Point ScrollFrame::scrollPosition() const {
    const auto* scroll = dynamic_cast<const Fl_Scroll*>(handle_);
    // Before createWidget has run, or when the handle is another widget type, the cast fails and
    // the origin is returned.
    return scroll ? Point{scroll->xposition(), scroll->yposition()} : Point{};
}

void ScrollFrame::scrollTo(int x, int y) {
    if (auto* scroll = dynamic_cast<Fl_Scroll*>(handle_)) scroll->scroll_to(x, y);
}

void GridViewer::setSize(int columns, int rows) {
    columns_ = std::max(0, columns);
    rows_ = std::max(0, rows);
    // Resizing discards every cell and refills the vector with empty strings, because the
    // row-major index row * columns + column no longer matches the old contents. For example, 3
    // columns by 2 rows give 6 cells, with cell (2,1) at index 5.
    cells_.assign(static_cast<size_t>(columns_) * rows_, STRING());
    invalidate();
}

void GridViewer::setCell(int column, int row, const STRING& text) {
    // Writes outside the grid are ignored.
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return;
    cells_[static_cast<size_t>(row) * columns_ + column] = text;
    invalidate();
}

STRING GridViewer::cell(int column, int row) const {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return STRING();
    return cells_[static_cast<size_t>(row) * columns_ + column];
}

ProcessStatus GridViewer::handleRepaint() {
    Fl_Widget* w = handle();
    if (!w || columns_ == 0 || rows_ == 0) return psDefault;
    const int cellWidth = std::max(1, w->w() / columns_);
    // Rows are at most scaled(20) tall, so a tall widget leaves blank space below the last row.
    // Integer division sets the column width: 100 px over 3 columns gives 33 px each, leaving a 1
    // px strip on the right.
    const int cellHeight = std::max(1, std::min(w->h() / rows_, scaled(20)));
    fl_rectf(w->x(), w->y(), w->w(), w->h(), FL_BACKGROUND2_COLOR);
    fl_font(FL_HELVETICA, scaled(FL_NORMAL_SIZE));
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            const int x = w->x() + c * cellWidth, y = w->y() + r * cellHeight;
            fl_color(FL_DARK3);
            fl_rect(x, y, cellWidth, cellHeight);
            fl_color(FL_FOREGROUND_COLOR);
            // Text is inset by scaled(2) on each side and clipped to its cell.
            fl_draw(toFltk(cell(c, r)).c_str(), x + scaled(2), y, cellWidth - scaled(4), cellHeight,
                    FL_ALIGN_LEFT | FL_ALIGN_CLIP);
        }
    }
    return psProcessed;
}

namespace {

// Deletes its buffer with itself: the widget may outlive the window object (deferred deletion).
class OwningTextEditor : public Fl_Text_Editor {
public:
    OwningTextEditor(int x, int y, int w, int h) : Fl_Text_Editor(x, y, w, h) { buffer(new Fl_Text_Buffer()); }
    ~OwningTextEditor() override {
        Fl_Text_Buffer* text = buffer();
        buffer(nullptr);
        delete text;
    }
};

}  // namespace

Fl_Widget* XMLeditorChild::createWidget(Fl_Group*) {
    const int w = std::max(1, rect_.width), h = std::max(1, rect_.height);
    auto* group = new BridgedGroup(this, 0, 0, w, h);
    group->begin();
    auto* editor = new OwningTextEditor(0, 0, w, h);
    group->end();
    group->resizable(editor);
    editor->textfont(FL_COURIER);
    editor->textsize(scaled(FL_NORMAL_SIZE));
    // The caption seeds the buffer, so text set before the widget existed appears when it is
    // created.
    editor->buffer()->text(toFltk(caption_).c_str());
    return group;
}

Fl_Text_Buffer* XMLeditorChild::buffer() const {
    auto* group = handle_ ? handle_->as_group() : nullptr;
    // The editor is found as the group's first child, the position createWidget gave it.
    auto* editor = group && group->children() > 0 ? dynamic_cast<Fl_Text_Editor*>(group->child(0)) : nullptr;
    return editor ? editor->buffer() : nullptr;
}

STRING XMLeditorChild::getText() const {
    Fl_Text_Buffer* text = buffer();
    if (!text) return caption_;
    char* bytes = text->text();
    STRING result = fromFltk(bytes);
    // Fl_Text_Buffer::text returns a malloc'd copy that the caller must free.
    free(bytes);
    return result;
}

void XMLeditorChild::setText(const STRING& text) {
    // The caption is updated too, so getText returns this text even while no widget exists.
    caption_ = text;
    if (Fl_Text_Buffer* b = buffer()) b->text(toFltk(text).c_str());
}

}  // namespace paneo

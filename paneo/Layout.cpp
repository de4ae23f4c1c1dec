/*
 * Implements the layout managers, which take children as LayoutItem pointers and call place with
 * positions computed from the client size, the manager's margins and each child's LayoutData.
 * layoutWindows wraps BasicWindow pointers in WindowItem adapters, so the same algorithms serve
 * real windows and plain test items. create picks a manager by its case-insensitive type name.
 * TableManager works in three steps that share its columns_, rows_ and cells_: measure fixes line
 * sizes and weights, distribute turns them into positions, and placeAll moves children and records
 * the cell map. preferredSize runs the same steps without moving anything.
 */
#include "paneo/Layout.h"

#include <algorithm>
#include <strings.h>

#include "paneo/Window.h"

namespace paneo {
namespace {

// Lengths are compared first, so "Row" does not match "RowManager"; strncasecmp then reads only
// a.size() bytes and needs no terminator in the string_view.
bool sameName(std::string_view a, const char* b) {
    return a.size() == std::char_traits<char>::length(b) && ::strncasecmp(a.data(), b, a.size()) == 0;
}

std::vector<LayoutItem*> visibleOnly(const std::vector<LayoutItem*>& children) {
    std::vector<LayoutItem*> result;
    for (LayoutItem* c : children) {
        if (c->visible()) result.push_back(c);
    }
    return result;
}

// The data used for a child without its own: spans of 1 and zero padding, so only the margins
// shape its place.
LayoutData noData() { return LayoutData{0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}; }

// Spans below 2, including 0 and negative values, count as one line, so loops from d.x to d.x +
// span always cover the child's own cell.
int span(int n) { return n < 2 ? 1 : n; }

// A child window seen by a layout manager.
class WindowItem : public LayoutItem {
public:
    // Holds the window without owning it; the window must outlive the item.
    explicit WindowItem(BasicWindow* window) : window_(window) {}
    bool visible() const override { return window_->isVisible(); }
    const LayoutData* data() const override { return window_->layoutData(); }
    Size size() const override {
        const Rect r = window_->rect();
        return Size{r.width, r.height};
    }
    void place(int x, int y, int width, int height) override { window_->move(x, y, width, height); }

private:
    BasicWindow* window_;
};

}  // namespace

// The WindowItems live in this frame only for the layout call, and pointers to them are taken only
// after every item is emplaced.
void LayoutManager::layoutWindows(const std::vector<BasicWindow*>& children, Size client) {
    std::vector<WindowItem> items;
    items.reserve(children.size());
    for (BasicWindow* w : children) items.emplace_back(w);
    std::vector<LayoutItem*> pointers;
    for (WindowItem& item : items) pointers.push_back(&item);
    layout(pointers, client);
}

// An unknown name yields null, which the caller must check; insideScroller matters only to
// TableManager.
std::unique_ptr<LayoutManager> LayoutManager::create(std::string_view type, Margins margins, bool insideScroller) {
    if (sameName(type, "SingleChildManager")) return std::make_unique<SingleChildManager>(margins);
    if (sameName(type, "TableManager")) return std::make_unique<TableManager>(margins, insideScroller);
    if (sameName(type, "RowManager")) return std::make_unique<RowManager>(margins);
    if (sameName(type, "ColManager")) return std::make_unique<ColManager>(margins);
    if (sameName(type, "AttachmentManager")) return std::make_unique<AttachmentManager>(margins);
    return nullptr;
}

// Acts only when exactly one child is visible; with none or several, nothing moves. For example, a
// client of 200x100 with margins of 5 and a left padding of 2 gives x 7 and width 200-10-2 = 188.
void SingleChildManager::layout(const std::vector<LayoutItem*>& children, Size client) {
    const std::vector<LayoutItem*> visible = visibleOnly(children);
    if (visible.size() != 1) return;
    const LayoutData d = visible[0]->data() ? *visible[0]->data() : noData();
    const Margins& m = margins_;
    visible[0]->place(m.left + d.paddingLeft, m.top + d.paddingTop,
                      client.width - m.left - m.right - d.paddingLeft - d.paddingRight,
                      client.height - m.top - m.bottom - d.paddingTop - d.paddingBottom);
}

void RowManager::layout(const std::vector<LayoutItem*>& children, Size client) {
    const std::vector<LayoutItem*> visible = visibleOnly(children);
    if (visible.empty()) return;
    const Margins& m = margins_;
    // Equal cells by integer division, with the remainder left unused at the right: a width of 100
    // with no margins and 3 children gives cells of 33 at x 0, 33 and 66.
    const int cell = (client.width - m.right - m.left) / static_cast<int>(visible.size());
    for (size_t k = 0; k < visible.size(); ++k) {
        const LayoutData d = visible[k]->data() ? *visible[k]->data() : noData();
        visible[k]->place(m.left + static_cast<int>(k) * cell + d.paddingLeft, m.top + d.paddingTop,
                          cell - d.paddingLeft - d.paddingRight,
                          client.height - m.top - m.bottom - d.paddingTop - d.paddingBottom);
    }
}

void ColManager::layout(const std::vector<LayoutItem*>& children, Size client) {
    const std::vector<LayoutItem*> visible = visibleOnly(children);
    if (visible.empty()) return;
    const Margins& m = margins_;
    // Same as RowManager, but along the height: each cell is a horizontal band spanning the full
    // width.
    const int cell = (client.height - m.bottom - m.top) / static_cast<int>(visible.size());
    for (size_t k = 0; k < visible.size(); ++k) {
        const LayoutData d = visible[k]->data() ? *visible[k]->data() : noData();
        visible[k]->place(m.left + d.paddingLeft, m.top + static_cast<int>(k) * cell + d.paddingTop,
                          client.width - m.left - m.right - d.paddingLeft - d.paddingRight,
                          cell - d.paddingTop - d.paddingBottom);
    }
}

// Docks children in list order into a shrinking rectangle: 0 takes a strip at the left and moves
// the left edge, 1 takes one at the top, 2 at the right (width only), 3 at the bottom (height
// only). Any other value fills what remains without shrinking it. Children without data are
// skipped.
void AttachmentManager::layout(const std::vector<LayoutItem*>& children, Size client) {
    const Margins& m = margins_;
    int left = m.left, top = m.top;
    int width = client.width - m.right - m.left;
    int height = client.height - m.bottom - m.top;
    for (LayoutItem* child : children) {
        // Once the remaining width or height reaches zero, no later child is placed at all.
        if (width <= 0 || height <= 0) break;
        if (!child->visible() || !child->data()) continue;
        const LayoutData& d = *child->data();
        Size s = child->size();
        switch (d.attachment) {
            case 0:
                // A nonzero growHeight takes the whole remaining height less padding; otherwise
                // the child keeps its own height.
                if (d.growHeight) s.height = height - d.paddingBottom - d.paddingTop;
                child->place(left + d.paddingLeft, top + d.paddingTop, s.width, s.height);
                left += d.paddingLeft + s.width + d.paddingRight;
                width -= d.paddingLeft + s.width + d.paddingRight;
                break;
            case 1:
                if (d.growWidth) s.width = width - d.paddingRight - d.paddingLeft;
                child->place(left + d.paddingLeft, top + d.paddingTop, s.width, s.height);
                top += d.paddingTop + s.height + d.paddingBottom;
                height -= d.paddingTop + s.height + d.paddingBottom;
                break;
            case 2:
                if (d.growHeight) s.height = height - d.paddingBottom - d.paddingTop;
                // Aligned to the right edge: with left 10, width 100, no padding and a child width
                // of 30, x is 80 and the remaining width becomes 70.
                child->place(left + width - d.paddingRight - s.width, top + d.paddingTop, s.width, s.height);
                width -= d.paddingRight + d.paddingLeft + s.width;
                break;
            case 3:
                if (d.growWidth) s.width = width - d.paddingRight - d.paddingLeft;
                child->place(left + d.paddingLeft, top + height - d.paddingBottom - s.height, s.width, s.height);
                height -= d.paddingBottom + d.paddingTop + s.height;
                break;
            default:
                if (d.growWidth) s.width = width - d.paddingRight - d.paddingLeft;
                if (d.growHeight) s.height = height - d.paddingBottom - d.paddingTop;
                child->place(left + d.paddingLeft, top + d.paddingTop, s.width, s.height);
                break;
        }
    }
}

// Only visible children with data and non-negative x and y count, and the grid grows to the
// largest x + span. A growing child raises the line's weight to its own. A fixed child spreads its
// padded size evenly over the lines it spans: a width of 90 with padding 5 and 5 over 2 columns
// makes each column at least 50.
void TableManager::measure(const std::vector<LayoutItem*>& children) {
    columns_.clear();
    rows_.clear();
    for (LayoutItem* child : children) {
        if (!child->visible() || !child->data()) continue;
        const LayoutData& d = *child->data();
        const Size s = child->size();
        const int spanX = span(d.width), spanY = span(d.height);
        if (d.x < 0 || d.y < 0) continue;
        if (columns_.size() < static_cast<size_t>(d.x + spanX)) columns_.resize(d.x + spanX);
        if (rows_.size() < static_cast<size_t>(d.y + spanY)) rows_.resize(d.y + spanY);
        for (int c = d.x; c < d.x + spanX; ++c) {
            Line& line = columns_[c];
            if (d.growWidth) line.weight = std::max(line.weight, d.growWidth);
            else line.size = std::max(line.size, (d.paddingLeft + d.paddingRight + s.width) / spanX);
        }
        for (int r = d.y; r < d.y + spanY; ++r) {
            Line& line = rows_[r];
            if (d.growHeight) line.weight = std::max(line.weight, d.growHeight);
            else line.size = std::max(line.size, (d.paddingTop + d.paddingBottom + s.height) / spanY);
        }
    }
}

// Fixed lines subtract their size from space, and what remains is shared among weighted lines in
// proportion to weight, truncated. For example, space 300 with lines {size 100}, {weight 1},
// {weight 3} leaves 200 and a unit of 50, giving sizes 100, 50, 150 at positions start, start+100,
// start+150.
void TableManager::distribute(std::vector<Line>& lines, int start, int space, bool widenEmpty) {
    int weights = 0;
    for (Line& line : lines) {
        if (line.weight) {
            weights += line.weight;
        } else {
            // Inside a scroller an empty column would vanish; it keeps a usable minimum.
            if (widenEmpty && line.size == 0) line.size = 20;
            space -= line.size;
        }
    }
    // Without weights the unit stays 0, avoiding a division by zero; leftover space then stays
    // unused.
    const double unit = weights ? static_cast<double>(space) / weights : 0.0;
    int position = start;
    for (Line& line : lines) {
        if (line.weight) line.size = static_cast<int>(line.weight * unit);
        line.position = position;
        position += line.size;
    }
}

Size TableManager::placeAll(const std::vector<LayoutItem*>& children, bool move) {
    Size extent{0, 0};
    // Cells start at -1 and hold indices into children, including invisible ones; where spans
    // overlap, the later child's index wins.
    cells_.assign(rows_.size() * columns_.size(), -1);
    for (size_t index = 0; index < children.size(); ++index) {
        LayoutItem* child = children[index];
        if (!child->visible() || !child->data()) continue;
        const LayoutData& d = *child->data();
        if (d.x < 0 || d.y < 0) continue;
        const int spanX = span(d.width), spanY = span(d.height);
        for (int r = d.y; r < d.y + spanY; ++r) {
            for (int c = d.x; c < d.x + spanX; ++c) cells_[r * columns_.size() + c] = static_cast<int>(index);
        }
        const Size own = child->size();
        int width = own.width, height = own.height;
        // A growing child takes the summed sizes of its spanned lines less padding; otherwise it
        // keeps its own size.
        if (d.growWidth) {
            width = -d.paddingLeft - d.paddingRight;
            for (int c = d.x; c < d.x + spanX; ++c) width += columns_[c].size;
        }
        if (d.growHeight) {
            height = -d.paddingTop - d.paddingBottom;
            for (int r = d.y; r < d.y + spanY; ++r) height += rows_[r].size;
        }
        const int x = columns_[d.x].position + d.paddingLeft;
        const int y = rows_[d.y].position + d.paddingTop;
        // The larger of the placed and own size counts, so preferredSize never reports less than a
        // child's natural size.
        extent.width = std::max(extent.width, x + std::max(width, own.width));
        extent.height = std::max(extent.height, y + std::max(height, own.height));
        // A child whose computed width or height is zero or less is not moved, but it still counts
        // in the extent and the cell map.
        if (move && width > 0 && height > 0) child->place(x, y, width, height);
    }
    return extent;
}

// measure must run before distribute and distribute before placeAll; everything is recomputed on
// each call.
void TableManager::layout(const std::vector<LayoutItem*>& children, Size client) {
    const Margins& m = margins_;
    measure(children);
    distribute(columns_, m.left, client.width - m.right - m.left, insideScroller_);
    distribute(rows_, m.top, client.height - m.bottom - m.top, insideScroller_);
    placeAll(children, true);
}

// Overwrites columns_, rows_ and cells_ just as layout does; the result is never smaller than
// start in either direction.
Size TableManager::preferredSize(const std::vector<LayoutItem*>& children, Size start) {
    const Margins& m = margins_;
    measure(children);
    distribute(columns_, m.left, start.width - m.right - m.left, insideScroller_);
    distribute(rows_, m.top, start.height - m.bottom - m.top, insideScroller_);
    const Size extent = placeAll(children, false);
    return Size{std::max(start.width, extent.width), std::max(start.height, extent.height)};
}

}  // namespace paneo

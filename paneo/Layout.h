// Layout managers: place the visible child windows of a form or container in its client area when
// the window is built and whenever it is resized. All values are pixels (already scaled).
// Window thread only.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "paneo/Message.h"

namespace paneo {

class BasicWindow;

// Per-child data of the GUI definition's `layout` element.
struct LayoutData {
    int x = 0, y = 0;                 // column and row
    int width = 1, height = 1;        // columns and rows spanned (below 2 counts as 1)
    int growWidth = 0, growHeight = 0;  // growth weights (0: does not grow)
    int paddingLeft = 0, paddingRight = 0, paddingTop = 0, paddingBottom = 0;
    int attachment = 0;               // 0 left, 1 top, 2 right, 3 bottom, other: fill
};

// What a manager needs of one child: whether it counts, its size, and where it goes.
class LayoutItem {
public:
    virtual ~LayoutItem() = default;
    virtual bool visible() const = 0;
    virtual const LayoutData* data() const = 0;
    virtual Size size() const = 0;
    // Sets position and size; a size of 0 is taken from the child's caption.
    virtual void place(int x, int y, int width, int height) = 0;
};

struct Margins {
    int left = 0, right = 0, top = 0, bottom = 0;
};

class LayoutManager {
public:
    explicit LayoutManager(Margins margins) : margins_(margins) {}
    virtual ~LayoutManager() = default;
    const Margins& margins() const { return margins_; }
    // Places the children in a client area of the given size.
    virtual void layout(const std::vector<LayoutItem*>& children, Size client) = 0;
    // Runs layout over the child windows of a window.
    void layoutWindows(const std::vector<BasicWindow*>& children, Size client);
    // The manager named by a GUI definition's `type` (case-insensitive), or null for another name.
    // insideScroller: created inside a scrolling container (the table manager then widens
    // columns of size 0).
    static std::unique_ptr<LayoutManager> create(std::string_view type, Margins margins, bool insideScroller);

protected:
    Margins margins_;
};

class SingleChildManager : public LayoutManager {
public:
    using LayoutManager::LayoutManager;
    void layout(const std::vector<LayoutItem*>& children, Size client) override;
};

class RowManager : public LayoutManager {
public:
    using LayoutManager::LayoutManager;
    void layout(const std::vector<LayoutItem*>& children, Size client) override;
};

class ColManager : public LayoutManager {
public:
    using LayoutManager::LayoutManager;
    void layout(const std::vector<LayoutItem*>& children, Size client) override;
};

class AttachmentManager : public LayoutManager {
public:
    using LayoutManager::LayoutManager;
    void layout(const std::vector<LayoutItem*>& children, Size client) override;
};

class TableManager : public LayoutManager {
public:
    TableManager(Margins margins, bool insideScroller) : LayoutManager(margins), insideScroller_(insideScroller) {}
    struct Line {
        int position = 0;
        int size = 0;
        int weight = 0;
    };
    void layout(const std::vector<LayoutItem*>& children, Size client) override;
    // The smallest size that holds every child at its natural size, starting from start.
    Size preferredSize(const std::vector<LayoutItem*>& children, Size start);
    const std::vector<Line>& columns() const { return columns_; }
    const std::vector<Line>& rows() const { return rows_; }
    // The child index in each cell (row-major, -1 for an empty cell), rebuilt by every layout.
    const std::vector<int>& cellMap() const { return cells_; }

private:
    bool insideScroller_;
    std::vector<Line> columns_;
    std::vector<Line> rows_;
    std::vector<int> cells_;

    void measure(const std::vector<LayoutItem*>& children);
    static void distribute(std::vector<Line>& lines, int start, int space, bool widenEmpty);
    Size placeAll(const std::vector<LayoutItem*>& children, bool move);
};

}  // namespace paneo

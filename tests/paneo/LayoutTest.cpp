// The layout managers' arithmetic, on plain items (no display needed).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "paneo/Layout.h"

using namespace paneo;

namespace {

// Records where a manager puts it. r starts with left and top -1 and the given width and height,
// so size() reports that natural size until place() overwrites it. placed counts calls, so a test
// can tell an item left alone from one moved back to its old spot.
struct Item : LayoutItem {
    Item(int w, int h, std::unique_ptr<LayoutData> d = nullptr, bool shown = true)
        : r{-1, -1, w, h}, layoutData(std::move(d)), isShown(shown) {}
    bool visible() const override { return isShown; }
    const LayoutData* data() const override { return layoutData.get(); }
    Size size() const override { return Size{r.width, r.height}; }
    void place(int x, int y, int w, int h) override {
        r = Rect{x, y, w, h};
        ++placed;
    }
    Rect r;
    std::unique_ptr<LayoutData> layoutData;
    bool isShown;
    int placed = 0;
};

// x and y pick the column and row. growW and growH are weights for sharing spare width and height,
// where 0 keeps the natural size. spanW is the number of columns the cell covers.
std::unique_ptr<LayoutData> cell(int x, int y, int growW = 0, int growH = 0, int spanW = 1) {
    auto d = std::make_unique<LayoutData>();
    d->x = x;
    d->y = y;
    d->growWidth = growW;
    d->growHeight = growH;
    d->width = spanW;
    return d;
}

// The grow flags stretch an attached item across the free rectangle instead of keeping its natural
// length on that side.
std::unique_ptr<LayoutData> attached(int attachment, int growW = 0, int growH = 0) {
    auto d = std::make_unique<LayoutData>();
    d->attachment = attachment;
    d->growWidth = growW;
    d->growHeight = growH;
    return d;
}

// Takes addresses of the elements, so it must be called only after the vector is filled: a later
// emplace_back may reallocate and leave these pointers dangling.
std::vector<LayoutItem*> pointers(std::vector<Item>& items) {
    std::vector<LayoutItem*> p;
    for (Item& i : items) p.push_back(&i);
    return p;
}

// Each field gets its own EXPECT, so a failure names the side that is off and the other fields are
// still checked.
void expectRect(const Item& item, Rect expected) {
    EXPECT_EQ(item.r.left, expected.left);
    EXPECT_EQ(item.r.top, expected.top);
    EXPECT_EQ(item.r.width, expected.width);
    EXPECT_EQ(item.r.height, expected.height);
}

}  // namespace

// Margins go left, right, top, bottom. Width 100 - 5 - 5 = 90 over three visible children gives
// cells 30 wide from x 5. Height 50 - 2 - 3 = 45 starts at y 2. The hidden item leaves no gap.
TEST(RowAndColManager, SplitTheClientIntoEqualCellsOfVisibleChildren) {
    std::vector<Item> items;
    items.emplace_back(1, 1);
    items.emplace_back(1, 1, nullptr, false);  // hidden: takes no cell and is not moved
    items.emplace_back(1, 1);
    items.emplace_back(1, 1);
    RowManager row(Margins{5, 5, 2, 3});
    row.layout(pointers(items), Size{100, 50});
    expectRect(items[0], {5, 2, 30, 45});
    EXPECT_EQ(items[1].placed, 0);
    expectRect(items[2], {35, 2, 30, 45});
    expectRect(items[3], {65, 2, 30, 45});

    auto padded = std::make_unique<LayoutData>();
    padded->paddingTop = 4;
    padded->paddingBottom = 1;
    padded->paddingLeft = 2;
    std::vector<Item> col;
    col.emplace_back(1, 1, std::move(padded));
    col.emplace_back(1, 1);
    // The width is 50 - 1 - 1 = 48. The padded child moves to x 1 + 2 = 3 and y 10 + 4 = 14, and
    // loses 2 of its width.
    ColManager(Margins{1, 1, 10, 0}).layout(pointers(col), Size{50, 90});
    expectRect(col[0], {3, 14, 46, 35});  // cell height (90 - 10) / 2 = 40, minus padding
    // The second cell starts at 10 + 40 = 50 with the full width of 48, unaffected by the first
    // child's padding.
    expectRect(col[1], {1, 50, 48, 40});
}

TEST(RowAndColManager, PlaceNothingWithoutVisibleChildren) {
    std::vector<Item> items;
    items.emplace_back(7, 7, nullptr, false);
    RowManager(Margins{}).layout(pointers(items), Size{100, 100});
    ColManager(Margins{}).layout(pointers(items), Size{100, 100});
    EXPECT_EQ(items[0].placed, 0);
}

TEST(SingleChildManager, FillsTheClientOnlyForExactlyOneChild) {
    auto d = std::make_unique<LayoutData>();
    d->paddingLeft = 1;
    d->paddingRight = 2;
    std::vector<Item> one;
    one.emplace_back(5, 5, std::move(d));
    SingleChildManager(Margins{4, 4, 4, 4}).layout(pointers(one), Size{100, 50});
    // Margins of 4 all round leave 92 x 42. The padding takes 1 on the left and 2 on the right,
    // giving x 5 and width 89.
    expectRect(one[0], {5, 4, 89, 42});

    std::vector<Item> two;
    two.emplace_back(5, 5);
    two.emplace_back(5, 5);
    SingleChildManager(Margins{}).layout(pointers(two), Size{100, 50});
    // With two children neither is placed, not even the first.
    EXPECT_EQ(two[0].placed + two[1].placed, 0);
}

TEST(AttachmentManager, TakesEdgesFromTheFreeRectangleAndStopsWhenItIsUsedUp) {
    std::vector<Item> items;
    items.emplace_back(50, 20, attached(1, 1));   // top, full width
    items.emplace_back(60, 20, attached(0, 0, 1)); // left, full remaining height
    items.emplace_back(30, 20, attached(2));      // right
    items.emplace_back(40, 20, attached(3, 1));   // bottom, grows to the free width
    items.emplace_back(10, 10, attached(7, 1, 1)); // fill: the free rectangle, unchanged
    items.emplace_back(10, 10);                   // no layout data: ignored
    // The free rectangle starts as x 2..202 and y 2..142, and each item takes its edge in order.
    // The top bar leaves y 22..142 and the left bar leaves x 62..202. The right item leaves x
    // 62..172 although it is only 20 high, and the bottom item leaves y 22..122. The fill item
    // gets the 110 x 100 that remains.
    AttachmentManager(Margins{2, 2, 2, 2}).layout(pointers(items), Size{204, 144});
    expectRect(items[0], {2, 2, 200, 20});
    expectRect(items[1], {2, 22, 60, 120});
    expectRect(items[2], {172, 22, 30, 20});
    expectRect(items[3], {62, 122, 110, 20});
    expectRect(items[4], {62, 22, 110, 100});
    EXPECT_EQ(items[5].placed, 0);

    std::vector<Item> full;
    full.emplace_back(100, 20, attached(0));  // uses the whole width
    full.emplace_back(10, 10, attached(1));
    // The left item's natural width of 100 leaves a free rectangle 0 wide, so the later top item
    // is never placed.
    AttachmentManager(Margins{}).layout(pointers(full), Size{100, 50});
    EXPECT_EQ(full[0].placed, 1);
    EXPECT_EQ(full[1].placed, 0);
}

TEST(TableManager, GrowingColumnTakesTheSpaceNaturalColumnsLeave) {
    std::vector<Item> items;
    items.emplace_back(40, 20, cell(0, 0));
    items.emplace_back(10, 20, cell(1, 0, 1));
    TableManager table(Margins{}, false);
    // The natural column keeps its child's 40 and the growing one gets 200 - 40 = 160. cellMap
    // lists, for each cell in row order, the index of the item there.
    table.layout(pointers(items), Size{200, 100});
    ASSERT_EQ(table.columns().size(), 2u);
    EXPECT_EQ(table.columns()[0].size, 40);
    EXPECT_EQ(table.columns()[1].size, 160);
    expectRect(items[0], {0, 0, 40, 20});
    expectRect(items[1], {40, 0, 160, 20});
    EXPECT_EQ(table.cellMap(), (std::vector<int>{0, 1}));
}

TEST(TableManager, WeightsSpansPaddingAndRows) {
    std::vector<Item> items;
    auto header = cell(0, 0, 0, 0, 3);  // spans all three columns, natural width
    header->paddingTop = 2;
    items.emplace_back(90, 16, std::move(header));
    items.emplace_back(30, 20, cell(0, 1));
    items.emplace_back(5, 20, cell(1, 1, 1));
    items.emplace_back(5, 20, cell(2, 1, 2, 1));  // weight 2, grows in height too
    TableManager table(Margins{10, 10, 5, 5}, false);
    table.layout(pointers(items), Size{320, 100});
    // Column 0 is 30 wide (header share 90 / 3 = 30); 300 - 30 = 270 for weights 1 and 2.
    EXPECT_EQ(table.columns()[0].size, 30);
    EXPECT_EQ(table.columns()[1].size, 90);
    EXPECT_EQ(table.columns()[2].size, 180);
    // Column 2 starts at 10 + 30 + 90 = 130.
    EXPECT_EQ(table.columns()[2].position, 130);
    // Row 0 is 18 high (16 + padding); row 1 has weight: 90 - 18 = 72.
    EXPECT_EQ(table.rows()[1].size, 72);
    // The header keeps its natural 90 x 16 rather than spanning all 300, and its top padding moves
    // it to 5 + 2 = 7.
    expectRect(items[0], {10, 7, 90, 16});
    // Row 1 starts at 5 + 18 = 23. This cell fills its 90-wide column but keeps its natural height
    // of 20, having no height weight.
    expectRect(items[2], {40, 23, 90, 20});
    expectRect(items[3], {130, 23, 180, 72});
    // There are six cells, three columns by two rows in row order, and the spanning header fills
    // the first three.
    EXPECT_EQ(table.cellMap(), (std::vector<int>{0, 0, 0, 1, 2, 3}));
}

TEST(TableManager, ScrollerWidensEmptyColumnsAndPreferredSizeCoversChildren) {
    std::vector<Item> items;
    items.emplace_back(0, 20, cell(0, 0));
    items.emplace_back(50, 20, cell(1, 0));
    TableManager inScroller(Margins{}, true);
    inScroller.layout(pointers(items), Size{300, 100});
    EXPECT_EQ(inScroller.columns()[0].size, 20);
    EXPECT_EQ(items[0].placed, 0);  // zero width: not moved
    // In a scroller the empty column is widened to 20, which moves the second column to x 20.
    EXPECT_EQ(items[1].r.left, 20);

    TableManager plain(Margins{}, false);
    const Size preferred = plain.preferredSize(pointers(items), Size{10, 10});
    // The width is 0 + 50 from the two natural columns and the height is the one row of 20,
    // neither taken from the 10 x 10 passed in.
    EXPECT_EQ(preferred.width, 50);
    EXPECT_EQ(preferred.height, 20);
}

TEST(LayoutManagerFactory, NamesCompareWithoutCaseAndUnknownNamesMakeNone) {
    // Names match in any letter case, and an unknown name gives a null pointer.
    EXPECT_NE(dynamic_cast<RowManager*>(LayoutManager::create("rowmanager", {}, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<TableManager*>(LayoutManager::create("TABLEMANAGER", {}, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<AttachmentManager*>(LayoutManager::create("AttachmentManager", {}, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<SingleChildManager*>(LayoutManager::create("SingleChildManager", {}, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<ColManager*>(LayoutManager::create("ColManager", {}, false).get()), nullptr);
    EXPECT_EQ(LayoutManager::create("GridManager", {}, false), nullptr);
}

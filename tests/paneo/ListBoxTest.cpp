// List boxes under a real X display, driven through their FLTK widget with mouse and key events as
// FLTK delivers them: what a click, Ctrl+click, Shift+click, a drag, the arrow keys, Space and Enter
// select in a list of several and of one selected row, and what the window is told.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <functional>
#include <string>
#include <vector>

#include "Support.h"
#include "paneo/Controls.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"

using namespace paneo;

namespace {

class ListHost : public PopupWindow {
public:
    std::vector<int> selections;   // ids of selection-change notifications
    std::vector<int> doubleClicks; // ids of double-click notifications
    ProcessStatus handleSelectionChange(int id) override {
        selections.push_back(id);
        return psProcessed;
    }
    ProcessStatus handleNotifyCommand(int code, int id) override {
        if (code == ncDoubleClick) doubleClicks.push_back(id);
        return PopupWindow::handleNotifyCommand(code, id);
    }
};

class ListBoxTest : public paneotest::ShownWindowTest<ListHost, 320, 260> {
protected:
    ListBox* makeList(int id, int rows, bool multiple) {
        auto* list = new ListBox();
        list->setStyle(kDefaultControlStyle | (multiple ? wsMultipleSelection : 0u));
        list->setId(id);
        list->move(10, 10, 240, 200);
        EXPECT_TRUE(list->create(&host));
        for (int i = 0; i < rows; ++i) list->addString(STRING("row " + std::to_string(i) + "\tsecond"));
        paneotest::pump(3);
        return list;
    }
    // The middle of a visible row (0 = the top one shown), in window coordinates.
    static int rowY(ListBox* list, int visibleRow) {
        Fl_Widget* w = list->handle();
        fl_font(w->labelfont(), w->labelsize());
        const int height = fl_height();
        return w->y() + Fl::box_dy(FL_DOWN_BOX) + height * visibleRow + height / 2;
    }
    static void mouse(ListBox* list, int event, int visibleRow, int state = 0, int clicks = 0) {
        Fl_Widget* w = list->handle();
        Fl::e_x = w->x() + 30;
        Fl::e_y = rowY(list, visibleRow);
        Fl::e_keysym = FL_Button + 1;
        Fl::e_state = state | (event == FL_RELEASE ? 0 : FL_BUTTON1);
        Fl::e_clicks = clicks;
        w->handle(event);
        paneotest::pump(1);
    }
    static void click(ListBox* list, int visibleRow, int state = 0, int clicks = 0) {
        mouse(list, FL_PUSH, visibleRow, state, clicks);
        mouse(list, FL_RELEASE, visibleRow, state, clicks);
    }
    // Presses the button on the first of rows, drags over the others in order and lets go on the last.
    static void drag(ListBox* list, const std::vector<int>& rows) {
        mouse(list, FL_PUSH, rows.front());
        for (size_t i = 1; i < rows.size(); ++i) mouse(list, FL_DRAG, rows[i]);
        mouse(list, FL_RELEASE, rows.back());
    }
    static void key(ListBox* list, int keysym, int state = 0) {
        Fl::e_keysym = keysym;
        Fl::e_state = state;
        static char text[2];
        text[0] = keysym < 128 ? char(keysym) : 0;
        Fl::e_text = text;
        Fl::e_length = text[0] ? 1 : 0;
        list->handle()->handle(FL_KEYBOARD);
        paneotest::pump(1);
    }
};

}  // namespace

// The user's ways of selecting in a list of several selected rows. The start is set with
// selectItem, which also puts the focus mark (where keys and Shift+click start) on the row it
// selects last.
TEST_F(ListBoxTest, MouseAndKeysSelectAsInEveryListOfSeveralRows) {
    struct Case {
        const char* what;
        std::vector<int> start;
        std::function<void(ListBox*)> act;
        std::vector<int> selected;
        bool told;  // the window hears of a changed selection
    };
    const std::vector<Case> cases{
        {"click selects only the row", {5, 6}, [](ListBox* l) { click(l, 2); }, {2}, true},
        {"click on the only selected row changes nothing", {2}, [](ListBox* l) { click(l, 2); }, {2}, false},
        {"Ctrl+click adds a row", {2}, [](ListBox* l) { click(l, 4, FL_CTRL); }, {2, 4}, true},
        {"Ctrl+click takes a row away", {2, 4}, [](ListBox* l) { click(l, 2, FL_CTRL); }, {4}, true},
        {"Shift+click extends down from the focus row", {2}, [](ListBox* l) { click(l, 5, FL_SHIFT); }, {2, 3, 4, 5}, true},
        {"Shift+click extends up from the focus row", {4}, [](ListBox* l) { click(l, 1, FL_SHIFT); }, {1, 2, 3, 4}, true},
        {"Shift+click on the focus row toggles it", {2, 3}, [](ListBox* l) { click(l, 3, FL_SHIFT); }, {2}, true},
        {"a drag selects the rows it passes", {}, [](ListBox* l) { drag(l, {1, 2, 4}); }, {1, 2, 3, 4}, true},
        {"a drag back up deselects no row it did not pass", {}, [](ListBox* l) { drag(l, {4, 3, 2}); }, {2, 3, 4}, true},
        {"Down moves the focus mark only", {2}, [](ListBox* l) { key(l, FL_Down); }, {2}, false},
        {"Down then Space toggles the next row", {2}, [](ListBox* l) { key(l, FL_Down); key(l, ' '); }, {2, 3}, true},
        {"Shift+Down extends the selection", {2}, [](ListBox* l) { key(l, FL_Down, FL_SHIFT); key(l, FL_Down, FL_SHIFT); }, {2, 3, 4}, true},
        {"Ctrl+Up extends upwards", {3}, [](ListBox* l) { key(l, FL_Up, FL_CTRL); }, {2, 3}, true},
        {"Up then Enter selects only the focus row", {2, 5}, [](ListBox* l) { key(l, FL_Up); key(l, FL_Enter); }, {4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListBox* list = makeList(200, 30, true);
        ASSERT_TRUE(list->isMultiple());
        for (int row : c.start) list->selectItem(row);
        host.selections.clear();
        c.act(list);
        EXPECT_EQ(list->getSelItems(), c.selected);
        EXPECT_EQ(list->getSelCount(), int(c.selected.size()));
        EXPECT_EQ(list->getCurSel(), c.selected.empty() ? -1 : c.selected.front());
        EXPECT_EQ(!host.selections.empty(), c.told) << host.selections.size();
        for (int id : host.selections) EXPECT_EQ(id, 200);
        list->destroyHandle();
        paneotest::pump(2);
    }
}

TEST_F(ListBoxTest, AListOfOneSelectedRowFollowsClicksAndArrowKeys) {
    ListBox* list = makeList(201, 30, false);
    ASSERT_FALSE(list->isMultiple());
    click(list, 3);
    EXPECT_EQ(list->getCurSel(), 3);
    EXPECT_EQ(host.selections.size(), 1u);
    click(list, 5, FL_CTRL);  // no adding to the selection here
    EXPECT_EQ(list->getSelItems(), std::vector<int>{5});
    key(list, FL_Down);
    EXPECT_EQ(list->getCurSel(), 6);
    key(list, FL_Up);
    key(list, FL_Up);
    EXPECT_EQ(list->getCurSel(), 4);
    EXPECT_EQ(host.selections.size(), 5u);
    // A drag moves the one selected row along.
    drag(list, {1, 2});
    EXPECT_EQ(list->getSelItems(), std::vector<int>{2});
    list->setCurSel(7);
    EXPECT_EQ(list->getCurSel(), 7);
    list->setCurSel(-1);
    EXPECT_EQ(list->getCurSel(), -1);
}

// Rows below the last one are no row: a click there deselects; the view scrolled with setTopIndex
// starts at that row.
TEST_F(ListBoxTest, ClicksFindTheirRowInAShortAndInAScrolledList) {
    for (const bool multiple : {true, false}) {
        SCOPED_TRACE(multiple ? "several" : "one");
        ListBox* shortList = makeList(202, 3, multiple);
        click(shortList, 1);
        EXPECT_EQ(shortList->getSelItems(), std::vector<int>{1});
        click(shortList, 8);
        EXPECT_TRUE(shortList->getSelItems().empty());
        shortList->destroyHandle();

        ListBox* list = makeList(203, 100, multiple);
        list->setTopIndex(40);
        paneotest::pump(2);
        click(list, 0);
        EXPECT_EQ(list->getSelItems(), std::vector<int>{40});
        click(list, 2);
        EXPECT_EQ(list->getSelItems(), std::vector<int>{42});
        // Rows inserted and deleted before a selected row carry its selection along.
        list->insertString(0, STRING("new first"));
        EXPECT_EQ(list->getSelItems(), std::vector<int>{43});
        list->deleteString(1);
        list->deleteString(1);
        EXPECT_EQ(list->getSelItems(), std::vector<int>{41});
        EXPECT_EQ(list->itemText(0).str(), "new first");
        EXPECT_EQ(list->itemText(1).str(), "row 2\tsecond");
        list->destroyHandle();
        paneotest::pump(2);
    }
}

namespace {

// A million rows that exist only as a number; counts what the list asks for.
class CountingRows : public RowSource {
public:
    int rows = 1000000;
    mutable int asked = 0;
    int rowCount() const override { return rows; }
    STRING rowText(int row) const override {
        ++asked;
        return STRING(std::to_string(row) + "\tx");
    }
};

}  // namespace

// A list over a document's rows asks only for the rows it shows, however many there are, and
// selects, scrolls and follows changes of the rows as a list of its own rows does.
TEST_F(ListBoxTest, ADocumentsMillionRowsAreAskedForOnlyWhileInView) {
    CountingRows rows;
    ListBox* list = makeList(204, 0, true);
    list->setRowSource(&rows);
    list->handle()->redraw();
    paneotest::pump(3);
    EXPECT_EQ(list->count(), 1000000);
    EXPECT_GT(rows.asked, 0);
    EXPECT_LT(rows.asked, 200) << "only the rows in view are drawn";
    EXPECT_EQ(list->itemText(765432).str(), "765432\tx");
    list->addString(STRING("ignored"));  // the document owns the rows
    EXPECT_EQ(list->count(), 1000000);

    list->setTopIndex(500000);
    rows.asked = 0;
    paneotest::pump(3);
    EXPECT_LT(rows.asked, 200);
    click(list, 0);
    click(list, 2, FL_SHIFT);
    EXPECT_EQ(list->getSelItems(), (std::vector<int>{500000, 500001, 500002}));
    // A Shift+click after scrolling back selects the whole half of the list in between.
    list->setTopIndex(0);
    paneotest::pump(2);
    click(list, 0, FL_SHIFT);
    EXPECT_EQ(list->getSelCount(), 500003);
    EXPECT_EQ(list->getCurSel(), 0);

    // The document lost rows: flags of rows that are gone go with them.
    rows.rows = 10;
    list->rowsChanged();
    EXPECT_EQ(list->count(), 10);
    EXPECT_EQ(list->getSelCount(), 10);
    list->clearSelection();
    EXPECT_EQ(list->getSelCount(), 0);
    list->setRowSource(nullptr);
    EXPECT_EQ(list->count(), 0);
}

// Page keys, Home, End and the wheel move the view, not the selection; a double click on a row
// tells the window after the selection change of its first click.
TEST_F(ListBoxTest, KeysAndWheelScrollAndADoubleClickIsReported) {
    ListBox* list = makeList(205, 100, true);
    key(list, FL_Page_Down);
    const int page = list->getTopIndex();
    EXPECT_GT(page, 3);
    key(list, FL_Page_Down);
    EXPECT_EQ(list->getTopIndex(), 2 * page);
    key(list, FL_End);
    const int last = list->getTopIndex();
    EXPECT_GT(last, 80);
    key(list, FL_Page_Down);
    EXPECT_EQ(list->getTopIndex(), last) << "the last row stays at the bottom";
    key(list, FL_Home);
    EXPECT_EQ(list->getTopIndex(), 0);
    Fl::e_dy = 3;
    list->handle()->handle(FL_MOUSEWHEEL);
    EXPECT_EQ(list->getTopIndex(), 3);
    EXPECT_TRUE(list->getSelItems().empty());
    EXPECT_TRUE(host.selections.empty());

    click(list, 1);
    click(list, 1, 0, 1);
    EXPECT_EQ(list->getSelItems(), std::vector<int>{4});
    EXPECT_EQ(host.selections, std::vector<int>{205});
    EXPECT_EQ(host.doubleClicks, std::vector<int>{205});
}

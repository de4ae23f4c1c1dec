// Standard controls under a real X display, driven through their FLTK widgets: combo and list box
// entries (equal texts, menu characters), the scroll codes of scroll bars, track bars and window
// scroll bars, track bar ticks, and the up-down button with its buddy.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Repeat_Button.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Support.h"
#include "paneo/ChildWindow.h"
#include "paneo/Controls.h"
#include "paneo/Palette.h"
#include "paneo/PopupWindow.h"
#include "paneo/RowTable.h"
#include "paneo/Scale.h"
#include "paneo/ScrollWidgets.h"

using namespace paneo;

namespace {

// One scroll notification as a handler records it: direction, scroll code, position after the step
// and the sender's id; operator== compares all four fields, so whole sequences can be checked with
// one EXPECT_EQ.
struct ScrollEvent {
    bool vertical;
    int code;
    int position;
    int control;  // control id, -2 for the window's own bar
    bool operator==(const ScrollEvent& o) const {
        return vertical == o.vertical && code == o.code && position == o.position && control == o.control;
    }
};

// Lets gtest print recorded events in failure messages, a vertical one as
// V(code,position,control).
std::ostream& operator<<(std::ostream& out, const ScrollEvent& e) {
    return out << (e.vertical ? "V" : "H") << "(" << e.code << "," << e.position << "," << e.control << ")";
}

// Records every scroll, selection and scroll command it receives. The scroll handlers still
// forward to PopupWindow, so the base handling runs too; the scroll bar test counts on that to see
// the bar's id arrive at handleScrollCommand.
class Host : public PopupWindow {
public:
    std::vector<ScrollEvent> scrolls;
    std::vector<int> selections;
    std::vector<int> scrollCommands;
    ProcessStatus handleVertScroll(int code, int position, BasicWindow* control) override {
        scrolls.push_back({true, code, position, control ? control->getId() : -2});
        return PopupWindow::handleVertScroll(code, position, control);
    }
    ProcessStatus handleHorizScroll(int code, int position, BasicWindow* control) override {
        scrolls.push_back({false, code, position, control ? control->getId() : -2});
        return PopupWindow::handleHorizScroll(code, position, control);
    }
    // Records the id and stops here, without the base handling.
    ProcessStatus handleScrollCommand(int id) override {
        scrollCommands.push_back(id);
        return psProcessed;
    }
    ProcessStatus handleSelectionChange(int id) override {
        selections.push_back(id);
        return psProcessed;
    }
};

// Creates a control with the default style plus extraStyle, the given id and geometry, as a child
// of parent. A failed create fails the test through EXPECT_TRUE but still returns the pointer.
template <class Control>
Control* makeControl(BasicWindow& parent, int id, int x, int y, int w, int h, uint32_t extraStyle = 0) {
    auto* control = new Control();
    control->setStyle(kDefaultControlStyle | extraStyle);
    control->setId(id);
    control->move(x, y, w, h);
    EXPECT_TRUE(control->create(&parent));
    return control;
}

// Mouse and key events as FLTK delivers them, in window coordinates.
void press(Fl_Widget* widget, int x, int y) {
    // Writes FLTK's global event state directly and calls handle(), so the event skips the event
    // queue. FL_Button + 1 and FL_BUTTON1 mark the left button, and e_clicks 0 marks a single
    // click.
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_keysym = FL_Button + 1;
    Fl::e_state = FL_BUTTON1;
    Fl::e_clicks = 0;
    widget->handle(FL_PUSH);
}
// Only the position changes; the button state set by press() stays, as it does during a real drag.
void drag(Fl_Widget* widget, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    widget->handle(FL_DRAG);
}
void release(Fl_Widget* widget) {
    // The button state is cleared before FL_RELEASE, as it is after a real release.
    Fl::e_state = 0;
    widget->handle(FL_RELEASE);
}
void key(Fl_Widget* widget, int keysym) {
    Fl::e_keysym = keysym;
    Fl::e_state = 0;
    // An empty text of length 0 gives the widget only the keysym and no character to insert.
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    widget->handle(FL_KEYBOARD);
}

// Each test gets a shown Host window of 420 by 320, reachable as host.
class ControlTest : public paneotest::ShownWindowTest<Host, 420, 320> {};

// The texts of the entries as FLTK draws them ('&' and '@' doubled; everything else verbatim).
std::vector<std::string> menuLabels(const Fl_Menu_* menu) {
    // size() counts FLTK's terminating empty item, hence the - 1. An entry without a label becomes
    // an empty string.
    std::vector<std::string> labels;
    for (int i = 0; i < menu->size() - 1; ++i) labels.push_back(menu->menu()[i].label() ? menu->menu()[i].label() : "");
    return labels;
}

}  // namespace

// Runs once for the drop-down list (id 30) and once for the editable combo (id 31, placed 30
// pixels lower so both fit). The drawn texts differ from the added texts only in the doubled '&'
// and '@'.
TEST_F(ControlTest, ComboBoxesKeepEveryEntryAndShowItsTextVerbatim) {
    const std::vector<std::string> texts{"In/Out", "In/Out", "A&B", "x_y", "back\\slash", "_lead", "@home", "Port 1"};
    const std::vector<std::string> drawn{"In/Out", "In/Out", "A&&B", "x_y", "back\\slash", "_lead", "@@home", "Port 1"};
    for (const bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "editable" : "drop-down list");
        auto* combo = makeControl<ComboBox>(host, editable ? 31 : 30, 10, editable ? 40 : 10, 200, 24,
                                            editable ? static_cast<uint32_t>(wsEditable) : 0u);
        for (const std::string& text : texts) combo->addString(STRING(text));
        ASSERT_EQ(combo->count(), static_cast<int>(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(combo->itemText(static_cast<int>(i)).str(), texts[i]);
        // The editable combo keeps its entries in the menu button of an Fl_Input_Choice; the
        // drop-down list's handle is itself an Fl_Choice.
        Fl_Menu_* menu = editable ? static_cast<Fl_Input_Choice*>(combo->handle())->menubutton()
                                  : static_cast<Fl_Menu_*>(static_cast<Fl_Choice*>(combo->handle()));
        // The whole list must match, so "In/Out" stays one entry, the two equal texts stay two
        // entries and a leading '_' adds nothing.
        EXPECT_EQ(menuLabels(menu), drawn);  // no submenus, dividers or merged entries

        // The user picks entries in the widget: indices match the order of adding.
        for (const int index : {1, 4, 0}) {
            // Setting the value and firing the callback stands in for a pick with the mouse.
            menu->value(index);
            menu->do_callback();
            EXPECT_EQ(combo->getCurSel(), index);
            EXPECT_EQ(combo->getText().str(), texts[static_cast<size_t>(index)]);
        }
        if (editable) {
            // The last pick was index 0, so the input field now shows that entry's text.
            EXPECT_STREQ(static_cast<Fl_Input_Choice*>(combo->handle())->value(), "In/Out");
        }
        // Three picks give three selection notifications, each with the combo's id.
        EXPECT_EQ(host.selections, std::vector<int>(3, combo->getId()));
        // Cleared so that the second pass starts with no notifications.
        host.selections.clear();

        combo->setCurSel(2);
        EXPECT_EQ(combo->getText().str(), "A&B");
        // "back" matches the start of "back\\slash", so the search returns its index, 4.
        EXPECT_EQ(combo->selectString(STRING("back")), 4);
        combo->clear();
        EXPECT_EQ(combo->count(), 0);
        combo->addString(STRING("In/Out"));
        combo->addString(STRING("In/Out"));
        EXPECT_EQ(combo->count(), 2);
        // After clear() and two new adds, the widget's menu holds exactly the two new entries
        // (size minus the terminator).
        EXPECT_EQ(menu->size() - 1, 2);
    }
}

TEST_F(ControlTest, ListBoxesKeepEqualEntriesAndShowTheirTextVerbatim) {
    auto* list = makeControl<ListBox>(host, 40, 10, 10, 200, 120);
    const std::vector<std::string> texts{"In/Out", "In/Out", "A&B", "@home", "x_y"};
    for (const std::string& text : texts) list->addString(STRING(text));
    ASSERT_EQ(list->count(), 5);
    // The list box is drawn by a RowTable. Its rowText must equal the added text unchanged, unlike
    // the doubled menu labels above.
    auto* table = static_cast<RowTable*>(list->handle());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(list->itemText(static_cast<int>(i)).str(), texts[i]);
        EXPECT_EQ(table->rowText(static_cast<int>(i)), texts[i]);  // drawn as it is: '@' starts no format
    }
    // Selecting row 1 and firing the callback stands in for a click and must give one notification
    // with the list's id, 40.
    table->select(1, true);
    table->do_callback();
    EXPECT_EQ(list->getCurSel(), 1);
    EXPECT_EQ(host.selections, std::vector<int>{40});
}

TEST_F(ControlTest, ScrollBarsReportEveryScrollCode) {
    // A vertical bar 16 x 200 at 10, 10: arrows of 16 pixels at both ends, a track of 168 pixels.
    auto* bar = makeControl<ScrollBar>(host, 50, 10, 10, 16, 200, wsVertical);
    // With a page of 10 the thumb takes 15 of the 168 track pixels, leaving 153 pixels of travel
    // for positions 0 to 100. thumbMiddle(0) is 26 + 0 + 7 = 33.
    bar->setRange(0, 100);
    bar->setPage(10);
    Fl_Widget* w = bar->handle();
    // The thumb at position p starts at 26 + p / 100 * (168 - 15) (15: the page's share of the track).
    auto thumbMiddle = [](int p) { return 26 + static_cast<int>(p / 100.0 * 153 + .5) + 7; };
    struct Case {
        const char* what;
        int start;
        std::function<void()> act;
        std::vector<ScrollEvent> expected;
    };
    // At position 50 the thumb spans about y 103 to 118, so y 190 lies below it and y 30 above it;
    // y 15 and y 205 fall into the arrows. A page step moves 10 and a line step 1. Dragging the
    // thumb by 153 / 2 = 76 pixels gives 76 / 153 * 100, about 50.
    const std::vector<Case> cases{
        {"up arrow", 0, [&] { press(w, 18, 15); release(w); }, {{true, scLineUp, 0, 50}, {true, scEndScroll, 0, 50}}},
        {"down arrow", 50, [&] { press(w, 18, 205); release(w); },
         {{true, scLineDown, 51, 50}, {true, scEndScroll, 51, 50}}},
        {"page below the thumb", 50, [&] { press(w, 18, 190); release(w); },
         {{true, scPageDown, 60, 50}, {true, scEndScroll, 60, 50}}},
        {"page above the thumb", 50, [&] { press(w, 18, 30); release(w); },
         {{true, scPageUp, 40, 50}, {true, scEndScroll, 40, 50}}},
        {"thumb dragged", 0, [&] { press(w, 18, thumbMiddle(0)); drag(w, 18, thumbMiddle(0) + 153 / 2); release(w); },
         {{true, scThumbTrack, 50, 50}, {true, scThumbPosition, 50, 50}, {true, scEndScroll, 50, 50}}},
        {"Home", 50, [&] { key(w, FL_Home); }, {{true, scTop, 0, 50}, {true, scEndScroll, 0, 50}}},
        {"End", 50, [&] { key(w, FL_End); }, {{true, scBottom, 100, 50}, {true, scEndScroll, 100, 50}}},
        {"Page Up", 50, [&] { key(w, FL_Page_Up); }, {{true, scPageUp, 40, 50}, {true, scEndScroll, 40, 50}}},
        {"Down key", 50, [&] { key(w, FL_Down); }, {{true, scLineDown, 51, 50}, {true, scEndScroll, 51, 50}}},
        {"wheel", 50, [&] {
             Fl::e_x = 18;
             Fl::e_y = 100;
             Fl::e_dx = 0;
             Fl::e_dy = -1;
             w->handle(FL_MOUSEWHEEL);
         },
         {{true, scLineUp, 49, 50}, {true, scEndScroll, 49, 50}}},
    };
    // Each case first sets its start position and clears the record, so the expected positions
    // follow from that start alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bar->setPosition(c.start);
        host.scrolls.clear();
        c.act();
        EXPECT_EQ(host.scrolls, c.expected);
        // The bar must end at the position reported by the last event, which is scEndScroll.
        EXPECT_EQ(bar->getPosition(), c.expected.back().position);
    }
    // Every action reaches the window's handleScrollCommand through the default slot.
    EXPECT_FALSE(host.scrollCommands.empty());
    // The most recent command carries the bar's id, 50.
    EXPECT_EQ(host.scrollCommands.back(), 50);
}

TEST_F(ControlTest, TrackBarsReportScrollCodesAndDrawTheirTicks) {
    // The range -36 to 36 spans 72, so a page is 72 / 5 = 14.4, cut to 14. The slider covers x 20
    // to 320.
    auto* track = makeControl<TrackBar>(host, 283, 20, 100, 300, 30);
    track->setRange(-36, 36);
    for (int tick : {-24, -12, 0, 12, 24}) track->setTick(tick);
    track->setPosition(0);
    // ASSERT_NE stops the test before a handle that is not a TickSlider is used.
    auto* slider = dynamic_cast<TickSlider*>(track->handle());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(track->ticks(), (std::vector<int>{-24, -12, 0, 12, 24}));
    const int page = 14;  // a fifth of the range 72
    // 8 pixels below the top of the 30-pixel track, inside the slider.
    const int y = 100 + 8;
    struct Case {
        const char* what;
        int start;
        std::function<void()> act;
        std::vector<ScrollEvent> expected;
    };
    // Horizontal codes: moving right is scLineDown or scPageDown. Page Down from 30 would reach 44
    // and is held at the maximum, 36. With the knob at 0 in the middle, x 25 and x 315 lie to its
    // left and right, so each click moves one page.
    const std::vector<Case> cases{
        {"Right key", 0, [&] { key(slider, FL_Right); }, {{false, scLineDown, 1, 283}, {false, scEndScroll, 1, 283}}},
        {"Left key", 0, [&] { key(slider, FL_Left); }, {{false, scLineUp, -1, 283}, {false, scEndScroll, -1, 283}}},
        {"Page Up", 0, [&] { key(slider, FL_Page_Up); },
         {{false, scPageUp, -page, 283}, {false, scEndScroll, -page, 283}}},
        {"Page Down", 30, [&] { key(slider, FL_Page_Down); },
         {{false, scPageDown, 36, 283}, {false, scEndScroll, 36, 283}}},
        {"Home", 5, [&] { key(slider, FL_Home); }, {{false, scTop, -36, 283}, {false, scEndScroll, -36, 283}}},
        {"End", 5, [&] { key(slider, FL_End); }, {{false, scBottom, 36, 283}, {false, scEndScroll, 36, 283}}},
        {"click left of the knob", 0, [&] { press(slider, 25, y); release(slider); },
         {{false, scPageUp, -page, 283}, {false, scEndScroll, -page, 283}}},
        {"click right of the knob", 0, [&] { press(slider, 315, y); release(slider); },
         {{false, scPageDown, page, 283}, {false, scEndScroll, page, 283}}},
        {"knob dragged", 0,
         [&] {
             // pixelOf maps a value to its x coordinate, so the press lands on the knob at 0 and
             // the drag ends over the value 12.
             press(slider, slider->pixelOf(0), y);
             drag(slider, slider->pixelOf(12), y);
             release(slider);
         },
         {{false, scThumbTrack, 12, 283}, {false, scThumbPosition, 12, 283}, {false, scEndScroll, 12, 283}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        track->setPosition(c.start);
        host.scrolls.clear();
        c.act();
        EXPECT_EQ(host.scrolls, c.expected);
        EXPECT_EQ(track->getPosition(), c.expected.back().position);
    }

    // The ticks are drawn in the strip below the groove, and only there.
    track->setPosition(-36);
    // pump() lets the window redraw before the snapshot is taken.
    paneotest::pump();
    const paneotest::Snapshot shot(host.handle());
    // 100 + 30 - 3 = 127, three pixels above the bottom of the track: the tick strip.
    const int stripY = 100 + 30 - 3;
    // A pixel counts as dark only if each colour channel is below 0x80.
    auto dark = [&](int x) { return (shot.pixel(x, stripY) & 0x808080) == 0; };
    for (int tick : {-24, -12, 0, 12, 24}) EXPECT_TRUE(dark(slider->pixelOf(tick))) << "tick " << tick;
    // The midpoints between the ticks, 6 units from each, must stay light, so a tick is drawn only
    // at its own value.
    for (int between : {-18, -6, 6, 18}) EXPECT_FALSE(dark(slider->pixelOf(between))) << "between " << between;
}

TEST_F(ControlTest, UpDownButtonsShowTheirValueAndChangeTheirBuddy) {
    auto* edit = makeControl<EditControl>(host, 254, 10, 10, 60, 24);
    // With wsAutoBuddy the counter takes the EditControl created just before it as its buddy,
    // which the ASSERT checks.
    auto* counter = makeControl<UpDownButton>(host, 255, 80, 10, 60, 24, wsAutoBuddy);
    ASSERT_EQ(counter->buddy(), edit);
    counter->setRange(1, 99);
    counter->setPosition(1);
    EXPECT_EQ(edit->getText().str(), "1");
    // The handle is a group of the value box, the up arrow and the down arrow, in that order. The
    // up arrow sits to the right of the value box.
    auto* group = static_cast<Fl_Group*>(counter->handle());
    Fl_Widget* valueBox = group->child(0);
    auto* up = static_cast<Fl_Repeat_Button*>(group->child(1));
    auto* down = static_cast<Fl_Repeat_Button*>(group->child(2));
    EXPECT_TRUE(valueBox->visible());
    EXPECT_GT(up->x(), valueBox->x());

    // One step up from 1: the position, the buddy's text and the value box's label all become 2.
    // One vertical scThumbPosition event and one scroll command arrive, both with the counter's
    // id, 255.
    up->do_callback();
    EXPECT_EQ(counter->getPosition(), 2);
    EXPECT_EQ(edit->getText().str(), "2");
    EXPECT_STREQ(valueBox->label(), "2");
    EXPECT_EQ(host.scrolls, (std::vector<ScrollEvent>{{true, scThumbPosition, 2, 255}}));
    EXPECT_EQ(host.scrollCommands, std::vector<int>{255});

    // A number typed into the buddy is where the next step starts.
    edit->setText(STRING("42"));
    up->do_callback();
    EXPECT_EQ(counter->getPosition(), 43);
    EXPECT_EQ(edit->getText().str(), "43");
    // 500 is first clipped to the maximum, 99, and the step down then gives 98.
    edit->setText(STRING("500"));
    down->do_callback();
    EXPECT_EQ(counter->getPosition(), 98);  // clipped to the range first

    // At the limit nothing moves and nothing is reported.
    counter->setPosition(1);
    host.scrolls.clear();
    down->do_callback();
    EXPECT_EQ(counter->getPosition(), 1);
    EXPECT_TRUE(host.scrolls.empty());

    // A narrow one has only its arrows; without a buddy it still counts.
    auto* narrow = makeControl<UpDownButton>(host, 256, 150, 10, 16, 24);
    EXPECT_EQ(narrow->buddy(), nullptr);
    EXPECT_FALSE(static_cast<Fl_Group*>(narrow->handle())->child(0)->visible());
    narrow->setRange(0, 5);
    static_cast<Fl_Group*>(narrow->handle())->child(1)->do_callback();
    EXPECT_EQ(narrow->getPosition(), 1);
}

TEST_F(ControlTest, ChildWindowsHaveTheirOwnScrollBars) {
    // Records the scroll events and resize sizes that the grid receives, then passes each one to
    // ChildWindow.
    struct Grid : ChildWindow {
        std::vector<ScrollEvent> scrolls;
        std::vector<Size> sizes;
        ProcessStatus handleVertScroll(int code, int position, BasicWindow* control) override {
            scrolls.push_back({true, code, position, control ? control->getId() : -2});
            return ChildWindow::handleVertScroll(code, position, control);
        }
        ProcessStatus handleHorizScroll(int code, int position, BasicWindow* control) override {
            scrolls.push_back({false, code, position, control ? control->getId() : -2});
            return ChildWindow::handleHorizScroll(code, position, control);
        }
        ProcessStatus handleResize(Size size) override {
            sizes.push_back(size);
            return ChildWindow::handleResize(size);
        }
    };
    auto* grid = new Grid();
    grid->setId(666);
    grid->move(10, 10, 300, 200);
    ASSERT_TRUE(grid->create(&host));
    // Each shown bar takes Fl::scrollbar_size() pixels from the client area, and the client size
    // change reaches handleResize.
    const int t = Fl::scrollbar_size();
    EXPECT_EQ(grid->clientSize().width, 300);
    grid->setScrollRange(sbVert, 0, 20, 5);
    grid->setScrollRange(sbHorz, 0, 3, 1);
    grid->showScrollBar(sbVert, true);
    grid->showScrollBar(sbHorz, true);
    EXPECT_TRUE(grid->isScrollBarShown(sbVert));
    EXPECT_EQ(grid->clientSize().width, 300 - t);
    EXPECT_EQ(grid->clientSize().height, 200 - t);
    ASSERT_FALSE(grid->sizes.empty());
    EXPECT_EQ(grid->sizes.back().width, 300 - t);

    // Pressing the bars' arrows: the grid's handlers get the codes without a control.
    auto* group = static_cast<Fl_Group*>(grid->handle());
    Fl_Widget* vertical = nullptr;
    Fl_Widget* horizontal = nullptr;
    for (int i = 0; i < group->children(); ++i) {
        // The two bars are told apart by their FLTK type; the ternary picks which pointer receives
        // each bar.
        if (auto* bar = dynamic_cast<CodedScrollbar*>(group->child(i))) (bar->type() == FL_HORIZONTAL ? horizontal : vertical) = bar;
    }
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(horizontal, nullptr);
    // FLTK child coordinates are window coordinates, so the vertical bar's x is the grid's left
    // edge, 10, plus the width minus the bar.
    EXPECT_EQ(vertical->x(), 10 + 300 - t);
    // The press goes through the grid's widget to the bar; FLTK sends the release to the bar.
    press(group, vertical->x() + t / 2, vertical->y() + vertical->h() - 3);  // down arrow
    release(vertical);
    press(group, horizontal->x() + horizontal->w() - 3, horizontal->y() + t / 2);  // right arrow
    release(horizontal);
    EXPECT_EQ(grid->scrolls, (std::vector<ScrollEvent>{{true, scLineDown, 1, -2},
                                                       {true, scEndScroll, 1, -2},
                                                       {false, scLineDown, 1, -2},
                                                       {false, scEndScroll, 1, -2}}));
    EXPECT_EQ(grid->getScrollPos(sbVert), 1);
    // 30 lies past the end of the range 0 to 20, so the position becomes 20.
    grid->setScrollPos(sbVert, 30);
    EXPECT_EQ(grid->getScrollPos(sbVert), 20);

    // Resizing keeps the bars at the edges; hiding gives the area back.
    grid->move(10, 10, 260, 150);
    EXPECT_EQ(vertical->x(), 10 + 260 - t);
    EXPECT_EQ(horizontal->y(), 10 + 150 - t);
    // With both bars hidden the client area and the last resize are the full 260 by 150 again.
    grid->showScrollBar(sbVert, false);
    grid->showScrollBar(sbHorz, false);
    EXPECT_EQ(grid->clientSize().width, 260);
    EXPECT_EQ(grid->sizes.back().height, 150);
}

namespace {

// Packs a colour as 0xRRGGBB, the form Snapshot::pixel returns; rgb(255, 0, 0) gives 0xFF0000.
int packedColor(Color c) { return int(c.red) << 16 | int(c.green) << 8 | int(c.blue); }

// How many pixels of a widget's area have exactly this colour.
int countColor(const paneotest::Snapshot& shot, const Fl_Widget* w, Color c) {
    // Scans the widget's area in window coordinates and counts exact matches only, so blended edge
    // pixels are not counted.
    int n = 0;
    for (int y = w->y(); y < w->y() + w->h(); ++y)
        for (int x = w->x(); x < w->x() + w->w(); ++x) n += shot.pixel(x, y) == packedColor(c);
    return n;
}

}  // namespace

// Transport symbols are drawn by the framework in the palette's colours, at a size that follows the
// caption's font (and so the scale); a state look fills the button in its colour in either scheme.
TEST_F(ControlTest, PushButtonsDrawTransportSymbolsAndStateColours) {
    // The whole check runs at scale 1 and at scale 2. Ids 80/81 and then 84/85 keep the two passes
    // apart, and the buttons of the first pass are hidden at its end.
    for (double scale : {1.0, 2.0}) {
        setUiScale(scale);
        const int id = scale > 1 ? 84 : 80;
        auto* play = makeControl<PushButton>(host, id, 10, 10, scaled(120), scaled(30));
        play->setText("Play");
        play->setSymbol(ButtonSymbol::play);
        auto* record = makeControl<PushButton>(host, id + 1, 10, 10 + scaled(40), scaled(120), scaled(30));
        record->setText("Record");
        record->setSymbol(ButtonSymbol::record);
        host.handle()->redraw();
        paneotest::pump(5);
        // Both colour schemes are drawn and counted from the palette that is current at the time.
        for (bool dark : {false, true}) {
            applyScheme(dark);
            paneotest::pump(5);
            const paneotest::Snapshot shot(host.handle());
            const Palette& p = palette();
            const int playPixels = countColor(shot, play->handle(), p.playSymbol);
            const int recordPixels = countColor(shot, record->handle(), p.recordSymbol);
            // The triangle covers about half of a square of three quarters of the font size.
            const int size = std::max(6, play->handle()->labelsize() * 3 / 4);
            EXPECT_GE(playPixels, size * size / 3) << "scale " << scale << (dark ? " dark" : " light");
            EXPECT_GE(recordPixels, size * size / 2) << "scale " << scale << (dark ? " dark" : " light");
            EXPECT_EQ(countColor(shot, record->handle(), p.playSymbol), 0) << "each symbol in its own colour";
        }
        // While it plays, the button is filled in the playing colour with a stop symbol in its text colour.
        play->setSymbol(ButtonSymbol::stop);
        play->setLook(ButtonLook::playing);
        paneotest::pump(5);
        const paneotest::Snapshot shot(host.handle());
        const Fl_Widget* w = play->handle();
        // The pixel 3 pixels inside the left edge, at half height, must be the playing fill
        // colour.
        EXPECT_EQ(shot.pixel(w->x() + 3, w->y() + w->h() / 2), packedColor(palette().playing));
        EXPECT_GE(countColor(shot, w, palette().playingText), 9);
        // The light scheme and, after the loop, scale 1.0 are put back so that later tests start
        // from the defaults.
        applyScheme(false);
        play->hide();
        record->hide();
    }
    setUiScale(1.0);
}

// A label in column mode draws each tab-separated part at the start of its column (a list header).
TEST_F(ControlTest, ColumnLabelsLineUpWithTheListColumns) {
    auto* list = makeControl<ListBox>(host, 82, 10, 40, 380, 200);
    // The header takes the list's column widths and its text offset plus one, so each part of the
    // header starts where the list's column starts.
    list->setTabStops({24, 80});
    auto* header = makeControl<Label>(host, 83, 10, 10, 380, 24);
    header->setText("Ch\tPosition\tEvent");
    header->setColumns(list->columnWidths(), list->textOffset() + 1);
    list->addString("Ch\tPosition\tEvent");
    paneotest::pump(5);
    const paneotest::Snapshot shot(host.handle());
    // The first ink of each column, in the header and in the list's first row.
    auto firstInk = [&](int top, int bottom, int from) {
        // Scans columns left to right from `from` and returns the first x with a pixel whose red
        // and blue bytes are both below 0x60, or -1 if the row band holds none.
        for (int x = from; x < 390; ++x)
            for (int y = top; y < bottom; ++y)
                if ((shot.pixel(x, y) & 0xFF) < 0x60 && (shot.pixel(x, y) >> 16) < 0x60) return x;
        return -1;
    };
    const std::vector<int>& widths = list->columnWidths();
    ASSERT_GE(widths.size(), 3u);
    // Only the first two columns are compared; start moves on by each column's width.
    int start = 10 + list->textOffset();
    for (int column = 0; column < 2; ++column) {
        const int inHeader = firstInk(12, 32, start);
        // The list's first row starts at y 44, and the band is the caption size plus 4 pixels
        // high.
        const int inList = firstInk(44, 44 + header->handle()->labelsize() + 4, start);
        EXPECT_NEAR(inHeader, inList, 2) << "column " << column;
        start += widths[size_t(column)];
    }
}

// Demo windows: the form with German umlauts (its captions reach FLTK as UTF-8 and are drawn) and a
// window with the newer controls. With SONOLUX_DEMO_HOLD_MS set a window stays up that long, so
// tests/support/demo_shot.sh can capture it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "Support.h"
#include "paneo/Controls.h"
#include "paneo/ChildWindow.h"
#include "paneo/Gui.h"
#include "paneo/MessageQueue.h"
#include "paneo/Painter.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"

using namespace paneo;

TEST(Demo, UmlautCaptionsAreShownAsUtf8) {
    // Checks that the umlaut captions from demo.gui reach FLTK as UTF-8 and are drawn.
    NEED_DISPLAY();
    ASSERT_TRUE(loadGuiDefinitionFile(std::string(SONOLUX_TEST_DATA) + "/paneo/demo.gui"));
    setUiScale(0);  // the screen's own factor
    PopupWindow window;
    ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Umlauts")));
    window.moveTo(20, 20);
    window.show();
    paneotest::pump(30);

    // The literals are split after each hex escape because \x would otherwise also read the hex
    // digits that follow, such as the 'b' of "bersicht".
    EXPECT_STREQ(window.handle()->label(), "\xC3\x9C" "bersicht f\xC3\xBC" "r Gr\xC3\xB6\xC3\x9F" "en");
    EXPECT_STREQ(window.findChild(2)->handle()->label(), "Schlie\xC3\x9F" "en");
    EXPECT_EQ(dynamic_cast<ComboBox*>(window.findChild(11))->itemText(0).toUtf8().str(), "\xC3\x84olisch");

    // The greeting label is really drawn: its area is not one flat colour.
    BasicWindow* label = window.findChild(15);
    const Rect r = label->rect();
    const paneotest::Snapshot shot(window.handle());
    // A pixel counts as dark when the top two bits of every channel are zero, i.e. each channel is
    // below 0x40; more than 50 such pixels mean the text was drawn.
    int dark = 0;
    for (int y = r.top; y < r.top + r.height; ++y) {
        for (int x = r.left; x < r.left + r.width; ++x) {
            if ((shot.pixel(x, y) & 0xC0C0C0) == 0) ++dark;
        }
    }
    EXPECT_GT(dark, 50);

    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        // dispatchPending keeps the window handling events until the deadline. A value that atoi
        // reads as 0 gives no wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        while (std::chrono::steady_clock::now() < end) dispatchPending(50);
    }
    window.destroyWindow();
}

namespace {

// A grid drawn with the pen styles, scrolled by its own bars.
struct DemoGrid : ChildWindow {
    // Fills the client area white, then draws four dashed blue rows 18 pixels apart, dotted grey
    // columns every 40 pixels from x 40, and a solid black line along the top.
    ProcessStatus handleRepaint() override {
        const Size size = clientSize();
        Painter painter(*this);
        painter.fillRect(0, 0, size.width, size.height, rgb(255, 255, 255));
        for (int row = 0; row < 4; ++row) {
            const int y = 18 * (row + 1);
            painter.setPen(rgb(0, 0, 255), 1, penDash);
            painter.line(0, y, size.width, y);
        }
        for (int x = 40; x < size.width; x += 40) {
            painter.setPen(rgb(127, 127, 127), 1, penDot);
            painter.line(x, 0, x, size.height);
        }
        painter.setPen(rgb(0, 0, 0));
        painter.line(0, 0, size.width, 0);
        return psProcessed;
    }
};

// Like the ControlTest helper, but the result of create() is not checked.
template <class Control>
Control* demoControl(BasicWindow& parent, int id, int x, int y, int w, int h, uint32_t extra = 0) {
    auto* control = new Control();
    control->setStyle(kDefaultControlStyle | extra);
    control->setId(id);
    control->move(x, y, w, h);
    control->create(&parent);
    return control;
}

}  // namespace

// Puts the newer controls into one window for a look or a screenshot. Only the buddy's text and
// the combo's entry count are checked.
TEST(Demo, NewControlsAreShown) {
    NEED_DISPLAY();
    setUiScale(1.0);
    PopupWindow window;
    window.setText(STRING("Controls"));
    window.move(20, 20, 380, 260);
    ASSERT_TRUE(window.create(nullptr));
    auto* combo = demoControl<ComboBox>(window, 1, 10, 10, 170, 24);
    for (const char* text : {"In/Out", "In/Out", "A&B_C"}) combo->addString(STRING(text));
    combo->setCurSel(1);
    auto* list = demoControl<ListBox>(window, 2, 190, 10, 180, 60);
    for (const char* text : {"In/Out", "In/Out", "@home & away"}) list->addString(STRING(text));
    auto* edit = demoControl<EditControl>(window, 254, 10, 44, 50, 24);
    // At 16 pixels wide this counter shows only its arrows; wsAutoBuddy ties it to the edit
    // created before it, so setPosition(4) writes "4" there.
    auto* counter = demoControl<UpDownButton>(window, 255, 62, 44, 16, 24, wsAutoBuddy);
    counter->setRange(1, 99);
    counter->setPosition(4);
    // This 70-pixel counter is wide enough to show its value box.
    auto* shown = demoControl<UpDownButton>(window, 256, 90, 44, 70, 24);
    shown->setRange(0, 10);
    shown->setPosition(7);
    auto* track = demoControl<TrackBar>(window, 283, 10, 80, 360, 32);
    track->setRange(-36, 36);
    for (int tick : {-24, -12, 0, 12, 24}) track->setTick(tick);
    track->setPosition(12);
    auto* bar = demoControl<ScrollBar>(window, 5, 10, 120, 360, 16);
    bar->setRange(0, 100);
    bar->setPage(20);
    bar->setPosition(30);
    auto* grid = new DemoGrid();
    grid->move(10, 145, 360, 105);
    ASSERT_TRUE(grid->create(&window));
    grid->setScrollRange(sbVert, 0, 10, 4);
    grid->setScrollRange(sbHorz, 0, 3, 1);
    grid->showScrollBar(sbVert, true);
    grid->showScrollBar(sbHorz, true);
    window.show();
    window.flashWindow(true);
    paneotest::pump(30);
    EXPECT_EQ(edit->getText().str(), "4");
    // The two equal "In/Out" entries are kept, so there are three.
    EXPECT_EQ(combo->count(), 3);

    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        while (std::chrono::steady_clock::now() < end) dispatchPending(50);
    }
    window.destroyWindow();
}

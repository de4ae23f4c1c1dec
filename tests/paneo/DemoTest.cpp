// The demo form with German umlauts: its captions reach FLTK as UTF-8 and are drawn. With
// SONOLUX_DEMO_HOLD_MS set the window stays up that long, so screenshot.sh can capture it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "Support.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageQueue.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"

using namespace paneo;

TEST(Demo, UmlautCaptionsAreShownAsUtf8) {
    NEED_DISPLAY();
    ASSERT_TRUE(loadGuiDefinitionFile(std::string(SONOLUX_TEST_DATA) + "/paneo/demo.gui"));
    setUiScale(0);  // the screen's own factor
    PopupWindow window;
    ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Umlauts")));
    window.moveTo(20, 20);
    window.show();
    paneotest::pump(30);

    EXPECT_STREQ(window.handle()->label(), "\xC3\x9C" "bersicht f\xC3\xBC" "r Gr\xC3\xB6\xC3\x9F" "en");
    EXPECT_STREQ(window.findChild(2)->handle()->label(), "Schlie\xC3\x9F" "en");
    EXPECT_EQ(dynamic_cast<ComboBox*>(window.findChild(11))->itemText(0).toUtf8().str(), "\xC3\x84olisch");

    // The greeting label is really drawn: its area is not one flat colour.
    BasicWindow* label = window.findChild(15);
    const Rect r = label->rect();
    const paneotest::Snapshot shot(window.handle());
    int dark = 0;
    for (int y = r.top; y < r.top + r.height; ++y) {
        for (int x = r.left; x < r.left + r.width; ++x) {
            if ((shot.pixel(x, y) & 0xC0C0C0) == 0) ++dark;
        }
    }
    EXPECT_GT(dark, 50);

    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        while (std::chrono::steady_clock::now() < end) dispatchPending(50);
    }
    window.destroyWindow();
}

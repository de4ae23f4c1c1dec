// Shared helpers of the window-layer tests: a private settings folder per test process, the display
// check, and pumping the window thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

class Fl_Widget;

#include "paneo/Gui.h"
#include "paneo/Scale.h"

namespace paneotest {

// The GUI definition fixture of these tests.
inline std::string fixtureGui() { return std::string(SONOLUX_TEST_DATA) + "/paneo/test.gui"; }

// An X display is named and the connection to it is open (made before any test runs).
bool haveDisplay();
// The test script started the display for these tests (scripts/services.sh exports
// SONOLUX_REQUIRE_DISPLAY=1): then a display that does not answer fails the tests instead of
// skipping them.
bool displayRequired();
// "X display ':99' does not answer, but the test script started it", or the like.
std::string missingDisplayMessage();

// The pixels of a window drawn into an image (unaffected by other windows over it).
class Snapshot {
public:
    explicit Snapshot(Fl_Widget* window);
    // 0xRRGGBB of a pixel in window coordinates.
    int pixel(int x, int y) const;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::vector<unsigned char> rgb_;
    int width_ = 0, height_ = 0;
};

// Dispatches FLTK events and posted messages until done() or rounds x 10 ms have passed. The
// limit is time, not a count of dispatches: a window's timers and redraws return each dispatch
// early, more so on a busy machine.
bool pumpUntil(const std::function<bool()>& done, int rounds = 400);
// Dispatches what is pending for a short while.
void pump(int rounds = 20);

}  // namespace paneotest

#define NEED_DISPLAY()                                                            \
    do {                                                                          \
        if (!paneotest::haveDisplay()) {                                          \
            if (paneotest::displayRequired()) FAIL() << paneotest::missingDisplayMessage(); \
            GTEST_SKIP() << "needs an X display";                                 \
        }                                                                         \
    } while (0)

namespace paneotest {

// A fixture with one window of type HostT shown at (40, 40) in width x height, at scale 1, and
// destroyed at the end.
template <class HostT, int width, int height>
class ShownWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEED_DISPLAY();
        paneo::setUiScale(1.0);
        host.move(40, 40, width, height);
        ASSERT_TRUE(host.create(nullptr));
        host.show();
        pump();
    }
    void TearDown() override {
        if (host.isCreated()) host.destroyWindow();
        pump();
    }
    HostT host;
};

}  // namespace paneotest

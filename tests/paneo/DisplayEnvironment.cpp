// Connects to the X display before any test runs. On a busy virtual display a connection can be
// refused for a moment, and FLTK ends the process at its first refusal, so connect with retries and
// hand the connection to FLTK. Without a connection the window tests skip, or fail when the test
// script started the display (NEED_DISPLAY in Support.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Xlib's macros clash with gtest's names: its headers come last.
#include <FL/Fl.H>
#include <FL/x.H>

namespace {

class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) return;
        for (int attempt = 0; attempt < 50 && !fl_display; ++attempt) {
            if (Display* display = XOpenDisplay(nullptr)) {
                fl_open_display(display);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!fl_display) std::fprintf(stderr, "X display '%s' does not answer\n", std::getenv("DISPLAY"));
    }
};

const ::testing::Environment* const displayEnvironment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

}  // namespace

/*
 * Sets up and serves the window-layer tests. A static object, constructed before any test runs,
 * points XDG_CONFIG_HOME at a new temporary folder. The display checks read environment variables
 * and whether FLTK's X connection is open. Snapshot draws a widget into an offscreen FLTK image
 * surface and keeps a packed RGB copy of it. pump and pumpUntil hand control to
 * paneo::dispatchPending so queued events and messages run.
 */
#include "Support.h"

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Widget.H>

#include <chrono>
#include <cstring>
#include <memory>

#include <stdlib.h>

#include "paneo/MessageQueue.h"

// Xlib's macros clash with gtest's names: its headers come last.
#include <FL/x.H>

namespace paneotest {
namespace {

// Every test process gets its own settings folder before anything reads the store.
struct PrivateSettings {
    // mkdtemp replaces the XXXXXX in place, so folder must be a writable array; if it fails the
    // environment is left as it was.
    PrivateSettings() {
        char folder[] = "/tmp/paneo-test-XXXXXX";
        if (::mkdtemp(folder)) ::setenv("XDG_CONFIG_HOME", folder, 1);
    }
} privateSettings;

}  // namespace

bool haveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display && fl_display != nullptr;
}

// Any non-empty value other than "0" counts as required.
bool displayRequired() {
    const char* required = std::getenv("SONOLUX_REQUIRE_DISPLAY");
    return required && *required && std::strcmp(required, "0") != 0;
}

std::string missingDisplayMessage() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "DISPLAY is not set, but the test script started an X display (SONOLUX_REQUIRE_DISPLAY is set)";
    return std::string("X display '") + display +
           "' does not answer, but the test script started it (SONOLUX_REQUIRE_DISPLAY is set)";
}

// The image surface is made current only to draw; the display device is set current again
// afterwards so later drawing reaches the screen. If no image comes back or it has fewer than 3
// channels, width and height stay 0 and every pixel() call returns -1.
Snapshot::Snapshot(Fl_Widget* window) {
    Fl_Image_Surface surface(window->w(), window->h());
    surface.set_current();
    surface.draw(window);
    std::unique_ptr<Fl_RGB_Image> image(surface.image());
    Fl_Display_Device::display_device()->set_current();
    if (!image || image->d() < 3) return;
    width_ = image->w();
    height_ = image->h();
    // An ld() of 0 means rows are packed, so the stride is width times bytes per pixel.
    const int stride = image->ld() ? image->ld() : image->w() * image->d();
    const auto* data = reinterpret_cast<const unsigned char*>(image->data()[0]);
    rgb_.resize(static_cast<size_t>(width_) * height_ * 3);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            // Copies only the first three channels of each pixel, so any alpha is dropped.
            for (int c = 0; c < 3; ++c) rgb_[(y * width_ + x) * 3 + c] = data[y * stride + x * image->d() + c];
        }
    }
}

int Snapshot::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
    const unsigned char* p = &rgb_[(y * width_ + x) * 3];
    // Packs red, green and blue into one int; for example (255, 128, 0) gives 0xFF8000.
    return (p[0] << 16) | (p[1] << 8) | p[2];
}

bool pumpUntil(const std::function<bool()>& done, int rounds) {
    // The default of 400 rounds gives a deadline 4 s from now.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10) * rounds;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        paneo::dispatchPending(10);
    }
    // done() is checked once more after the deadline, so a condition met by the last dispatch
    // still counts.
    return done();
}

void pump(int rounds) {
    // Zero or negative rounds dispatch nothing.
    for (int i = 0; i < rounds; ++i) paneo::dispatchPending(1);
}

}  // namespace paneotest

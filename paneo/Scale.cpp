/*
 * Works out the UI scale factor once and keeps it. A factor set through setUiScale wins; otherwise
 * the first uiScale() call reads the "uiScale" setting and, only when that setting is empty, the X
 * server's Xft.dpi, then caches the result until setUiScale clears the cache. scaled() multiplies
 * pixel values by whichever factor is current.
 */
#include "paneo/Scale.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "paneo/Application.h"

namespace paneo {
namespace {

// Greater than 0 only while setUiScale holds an override.
double overrideFactor = 0.0;
// 0 means not worked out yet, so the next uiScale() reads the setting again.
double cachedFactor = 0.0;

// Xft.dpi from the X server's resource database, 0 when there is none.
double xftDpi() {
    // The display must be open before the resource string can be read.
    fl_open_display();
    if (!fl_display) return 0.0;
    const char* resources = XResourceManagerString(fl_display);
    if (!resources) return 0.0;
    const char* p = std::strstr(resources, "Xft.dpi:");
    if (!p) return 0.0;
    // strtod skips the blanks after the colon and gives 0 when no number follows.
    return std::strtod(p + std::strlen("Xft.dpi:"), nullptr);
}

}  // namespace

double scaleFrom(const char* setting, double dpi) {
    if (setting && *setting) {
        char* end = nullptr;
        const double value = std::strtod(setting, &end);
        // "1.5" gives 1.5 and "0.5" gives 1. Text that does not start with a number, or "0", falls
        // through to the dpi.
        if (end != setting && std::isfinite(value) && value > 0) return value < 1.0 ? 1.0 : value;
    }
    if (dpi > 0) {
        // For example, 144 dpi gives 144 / 96 = 1.5.
        const double fromDpi = dpi / 96.0;
        return fromDpi < 1.0 ? 1.0 : fromDpi;
    }
    return 1.0;
}

double uiScale() {
    if (overrideFactor > 0) return overrideFactor;
    if (cachedFactor <= 0) {
        const STRING setting = Application::instance()->getProfileString("", "uiScale");
        // A setting that is not empty but not a number passes dpi 0, so the factor becomes 1
        // without asking X.
        cachedFactor = scaleFrom(setting.c_str(), setting.empty() ? xftDpi() : 0.0);
    }
    return cachedFactor;
}

void setUiScale(double factor) {
    // For example, -2 or 0 clears the override and 0.5 becomes 1.
    overrideFactor = factor <= 0 ? 0.0 : (factor < 1.0 ? 1.0 : factor);
    cachedFactor = 0.0;
}

// At factor 1.5, scaled(13) is lround(19.5) = 20, because halves round away from zero.
int scaled(int value) { return static_cast<int>(std::lround(value * uiScale())); }

}  // namespace paneo

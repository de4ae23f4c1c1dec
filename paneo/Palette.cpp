/*
 * Keeps a light and a dark colour palette and switches the program between them. Each palette is
 * built once on first use, and darkInEffect picks which one palette() returns. The choice comes
 * from the profile entry colorScheme, where "desktop" asks GTK_THEME and then gsettings for a dark
 * preference. applyScheme records the choice, pushes the palette's face, field, text and selection
 * colours into FLTK's colour table and tooltips, and redraws every shown window.
 */
#include "paneo/Palette.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Window.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "paneo/Application.h"

namespace paneo {
namespace {

Palette makeLight() {
    Palette p;
    p.dark = false;
    p.face = rgb(236, 236, 238);
    p.field = rgb(255, 255, 255);
    p.text = rgb(24, 24, 28);
    p.selection = rgb(53, 132, 228);
    p.canvas = rgb(255, 255, 255);
    p.ink = rgb(0, 0, 0);
    p.faint = rgb(127, 127, 127);
    p.accent = rgb(0, 0, 255);
    p.warning = rgb(255, 0, 0);
    p.good = rgb(0, 255, 0);
    p.rowLine = rgb(0, 0, 255);
    p.whiteKey = rgb(255, 255, 255);
    p.blackKey = rgb(0, 0, 0);
    p.keyOutline = rgb(0, 0, 0);
    p.markOnWhite = rgb(0, 0, 0);
    p.markOnBlack = rgb(255, 255, 255);
    p.inputOnWhite = rgb(0, 0, 255);
    p.inputOnBlack = rgb(127, 127, 255);
    p.playhead = rgb(255, 128, 0);
    p.playing = rgb(38, 162, 105);
    p.playingText = rgb(255, 255, 255);
    p.recording = rgb(206, 32, 41);
    p.recordingText = rgb(255, 255, 255);
    p.playSymbol = rgb(30, 140, 60);
    p.stopSymbol = rgb(60, 60, 66);
    p.recordSymbol = rgb(210, 30, 40);
    p.meterBack = rgb(250, 250, 250);
    p.meterLow = rgb(38, 162, 105);
    p.meterHigh = rgb(230, 165, 0);
    p.meterClip = rgb(220, 30, 40);
    p.meterPeak = rgb(0, 0, 0);
    p.meterScale = rgb(60, 60, 66);
    p.nut = rgb(100, 50, 50);
    p.fretWire = rgb(20, 20, 20);
    p.fretMarker = rgb(200, 75, 75);
    p.hoverString = rgb(0, 200, 0);
    p.woundString = rgb(200, 200, 0);
    p.plainString = rgb(127, 127, 127);
    return p;
}

Palette makeDark() {
    Palette p;
    p.dark = true;
    p.face = rgb(42, 42, 46);
    // Fields a little lighter than the face, so that check and radio boxes stand out from it.
    p.field = rgb(60, 60, 66);
    p.text = rgb(232, 232, 236);
    p.selection = rgb(53, 132, 228);
    p.canvas = rgb(30, 30, 33);
    p.ink = rgb(225, 225, 230);
    p.faint = rgb(105, 105, 112);
    p.accent = rgb(110, 165, 255);
    p.warning = rgb(255, 95, 85);
    p.good = rgb(90, 220, 110);
    p.rowLine = rgb(70, 95, 150);
    p.whiteKey = rgb(214, 214, 218);
    p.blackKey = rgb(16, 16, 18);
    p.keyOutline = rgb(16, 16, 18);
    p.markOnWhite = rgb(16, 16, 18);
    p.markOnBlack = rgb(240, 240, 240);
    p.inputOnWhite = rgb(20, 80, 235);
    p.inputOnBlack = rgb(130, 160, 255);
    p.playhead = rgb(255, 160, 40);
    p.playing = rgb(38, 162, 105);
    p.playingText = rgb(255, 255, 255);
    p.recording = rgb(206, 32, 41);
    p.recordingText = rgb(255, 255, 255);
    p.playSymbol = rgb(90, 210, 120);
    p.stopSymbol = rgb(220, 220, 226);
    p.recordSymbol = rgb(255, 85, 85);
    p.meterBack = rgb(22, 22, 25);
    p.meterLow = rgb(60, 190, 110);
    p.meterHigh = rgb(240, 190, 40);
    p.meterClip = rgb(255, 70, 70);
    p.meterPeak = rgb(240, 240, 240);
    p.meterScale = rgb(200, 200, 206);
    p.nut = rgb(190, 150, 120);
    p.fretWire = rgb(170, 170, 176);
    p.fretMarker = rgb(200, 90, 90);
    p.hoverString = rgb(90, 220, 110);
    p.woundString = rgb(210, 190, 90);
    p.plainString = rgb(160, 160, 166);
    return p;
}

// Set only by applyScheme. It is false until then, so palette() gives the light palette before any
// scheme is applied.
bool darkInEffect = false;

void setFltkColor(Fl_Color index, Color c) { Fl::set_color(index, c.red, c.green, c.blue); }

}  // namespace

Color Palette::hit(uint8_t velocity) const {
    // In the light palette, the grey darkens with velocity: velocity 100 gives 255-200 = 55, and
    // velocity 0 gives white.
    if (!dark) {
        const auto g = static_cast<uint8_t>((255 - 2 * int(velocity)) % 256);
        return rgb(g, g, g);
    }
    // In the dark palette, the colour blends from canvas to ink in proportion to velocity, clamped
    // to 127. For example, a red channel with canvas 30 and ink 225 at velocity 64 gives 30 +
    // 195*64/127 = 30 + 98 = 128.
    const int v = velocity > 127 ? 127 : velocity;
    auto mix = [v](uint8_t from, uint8_t to) { return static_cast<uint8_t>(from + (int(to) - int(from)) * v / 127); };
    return rgb(mix(canvas.red, ink.red), mix(canvas.green, ink.green), mix(canvas.blue, ink.blue));
}

const Palette& lightPalette() {
    // A function-local static is built on the first call and shared afterwards.
    static const Palette p = makeLight();
    return p;
}

const Palette& darkPalette() {
    static const Palette p = makeDark();
    return p;
}

const Palette& palette() { return darkInEffect ? darkPalette() : lightPalette(); }

bool isDarkScheme() { return darkInEffect; }

const char* schemeChoiceName(SchemeChoice choice) {
    switch (choice) {
        case SchemeChoice::light: return "light";
        case SchemeChoice::dark: return "dark";
        // desktop breaks out of the switch, so values outside the enum also return "desktop".
        case SchemeChoice::desktop: break;
    }
    return "desktop";
}

SchemeChoice schemeChoice() {
    // The value is compared without regard to case; a missing entry or any other value means
    // desktop.
    const STRING value = Application::instance()->getProfileString("", "colorScheme", "desktop");
    if (value.equalsIgnoreCase(STRING("light"))) return SchemeChoice::light;
    if (value.equalsIgnoreCase(STRING("dark"))) return SchemeChoice::dark;
    return SchemeChoice::desktop;
}

bool prefersDarkFrom(const char* gtkTheme, const std::string& gsettingsOutput) {
    if (gtkTheme && *gtkTheme) {
        const size_t n = std::strlen(gtkTheme);
        // Only a theme name ending in ":dark" counts, such as "Theme:dark". The length check keeps
        // the comparison inside the string.
        if (n >= 5 && std::strcmp(gtkTheme + n - 5, ":dark") == 0) return true;
    }
    // Any output containing "prefer-dark", quoted or not, counts as dark.
    return gsettingsOutput.find("prefer-dark") != std::string::npos;
}

bool desktopPrefersDark() {
    const char* theme = std::getenv("GTK_THEME");
    // The environment variable is checked first, so gsettings runs only when it gives no dark
    // preference.
    if (prefersDarkFrom(theme, {})) return true;
    std::string output;
    // Without gsettings (or a desktop schema) the command prints nothing useful: no preference.
    if (std::FILE* pipe = popen("gsettings get org.gnome.desktop.interface color-scheme 2>/dev/null", "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return prefersDarkFrom(nullptr, output);
}

void applyScheme(bool dark) {
    // This is set before palette() is read, so the lines below use the new palette.
    darkInEffect = dark;
    const Palette& p = palette();
    // The grey ramp follows the face colour (bevels, inactive text); the face itself exactly.
    Fl::background(p.face.red, p.face.green, p.face.blue);
    setFltkColor(FL_BACKGROUND_COLOR, p.face);
    Fl::background2(p.field.red, p.field.green, p.field.blue);
    Fl::foreground(p.text.red, p.text.green, p.text.blue);
    setFltkColor(FL_SELECTION_COLOR, p.selection);
    // Tooltip colours are fixed for each scheme rather than taken from the palette.
    Fl_Tooltip::color(dark ? fl_rgb_color(60, 60, 66) : fl_rgb_color(255, 255, 225));
    Fl_Tooltip::textcolor(dark ? fl_rgb_color(235, 235, 240) : FL_BLACK);
    // Redraws each shown window, so widgets already on screen repaint in the new colours.
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) w->redraw();
}

void applyColorScheme() {
    const SchemeChoice choice = schemeChoice();
    // The scheme is dark when dark is chosen outright, or when desktop is chosen and the desktop
    // prefers dark; otherwise it is light.
    applyScheme(choice == SchemeChoice::dark || (choice == SchemeChoice::desktop && desktopPrefersDark()));
}

void setSchemeChoice(SchemeChoice choice) {
    // The choice is stored first, because applyColorScheme reads the value back from the profile.
    Application::instance()->writeProfileString("", "colorScheme", STRING(schemeChoiceName(choice)));
    applyColorScheme();
}

}  // namespace paneo

// The program's colours: one palette for the light scheme and one for the dark scheme. The
// standard controls take the window, field, text and selection colours through FLTK's system
// colours; the windows that draw themselves (piano display, pattern grid, keyboards, meters,
// instrument window) take every colour from palette() when they paint, so a change of scheme
// reaches them at the next repaint.
//
// The light palette keeps the classic colours of those drawings (black notes, blue input, red
// selection, grey hits on white); the dark one turns them for a dark canvas.
//
// The choice (light, dark, follow the desktop) lives in the settings store, top-level value
// "colorScheme" ("light", "dark", "desktop"; default "desktop"). Window thread only.
#pragma once

#include <cstdint>
#include <string>

#include "paneo/Painter.h"

namespace paneo {

enum class SchemeChoice : int { light = 0, dark = 1, desktop = 2 };

struct Palette {
    bool dark = false;
    // --- standard controls (FLTK's system colours) ---
    Color face;        // window and button background
    Color field;       // edit, list and drawing areas
    Color text;        // text on both
    Color selection;   // selected list rows, focus
    // --- self-drawn areas ---
    Color canvas;      // background of a drawing (the field colour)
    Color ink;         // lines, outlines and text drawn on the canvas
    Color faint;       // weak grid lines
    Color accent;      // beat labels, the input side of the piano display
    Color warning;     // selected rows and hits, step labels, root tones
    Color good;        // dragged row, chord tones, sounding voices
    Color rowLine;     // the line under each pattern row
    Color whiteKey, blackKey, keyOutline;
    // Marks on the keys: output (played) and input (received) notes on white and black keys.
    Color markOnWhite, markOnBlack, inputOnWhite, inputOnBlack;
    Color playhead;
    // --- transport and state ---
    Color playing, playingText;      // a play button while its player runs
    Color recording, recordingText;  // a record button while recording
    Color playSymbol, stopSymbol, recordSymbol;
    // --- meters ---
    Color meterBack, meterLow, meterHigh, meterClip, meterPeak, meterScale;
    // --- instrument window ---
    Color nut, fretWire, fretMarker, hoverString, woundString, plainString;

    // A drum hit of this velocity: louder hits stand out more from the canvas (on the light
    // canvas the grey (255 - 2 x velocity) mod 256).
    Color hit(uint8_t velocity) const;
};

const Palette& lightPalette();
const Palette& darkPalette();
// The palette in effect.
const Palette& palette();
bool isDarkScheme();

// The stored choice ("colorScheme"; default: follow the desktop).
SchemeChoice schemeChoice();
// Stores the choice and applies it at once: FLTK's system colours change and every window is
// redrawn.
void setSchemeChoice(SchemeChoice choice);
// Applies the stored choice (at start-up, after the settings store is available).
void applyColorScheme();
// Applies a scheme without storing anything.
void applyScheme(bool dark);

// The desktop's preference: GTK_THEME ending in ":dark", else the freedesktop colour-scheme
// setting as `gsettings get org.gnome.desktop.interface color-scheme` reports it ('prefer-dark').
// False when neither says dark.
bool desktopPrefersDark();
// The same decision from the two texts (exposed for tests).
bool prefersDarkFrom(const char* gtkTheme, const std::string& gsettingsOutput);

const char* schemeChoiceName(SchemeChoice choice);

}  // namespace paneo

#include "editor/gui/InstrumentWindow.h"

#include <FL/Fl_Window.H>

#include <algorithm>
#include <string>

#include "editor/gui/NoteTarget.h"
#include "midi/MidiNames.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/Painter.h"
#include "paneo/Palette.h"
#include "paneo/Scale.h"
#include "bridge/KeyboardView.h"

namespace editor::gui {

namespace ids = paneoGUI::instrument;
using paneo::Color;
using paneo::Painter;
using paneo::ProcessStatus;
using paneo::rgb;
using tix::STRING;

namespace {

constexpr int kTitleText = 345;


void disc(Painter& painter, int cx, int cy, int radius, Color color) {
    painter.setPen(color);
    painter.setBrush(color);
    painter.ellipse(cx - radius, cy - radius, cx + radius, cy + radius);
}

void drawFretboard(Painter& painter, const InstrumentGeometry& g, int hoverString) {
    const int R = g.row, F = g.fret, N = g.nut;
    const paneo::Palette& colours = paneo::palette();
    painter.fillRect(0, 0, g.width, g.height, colours.canvas);
    painter.setPen(colours.nut, std::max(1, g.height / 120));
    painter.line(N, R, N, 6 * R);
    painter.setPen(colours.fretWire);
    for (int i = 1; i < kFretCount; ++i) painter.line(i * F + N, R, i * F + N, 6 * R);
    // Inlays between the fret wires of frets 3, 5, 7, 9, 15, 17, 19 and a pair at the twelfth.
    const int centreY = 7 * R / 2;
    for (int k : {2, 4, 6, 8, 14, 16, 18}) disc(painter, F / 2 + k * F + N, centreY, g.markerRadius, colours.fretMarker);
    for (int dy : {-2 * g.markerRadius, 2 * g.markerRadius})
        disc(painter, F / 2 + 11 * F + N, centreY + dy, g.markerRadius, colours.fretMarker);
    for (int s = 1; s <= kStringCount; ++s) {
        // Strings 4 to 6 are wound.
        const Color color = s == hoverString ? colours.hoverString : s >= 4 ? colours.woundString : colours.plainString;
        painter.setPen(color, s);
        painter.line(0, s * R, g.width, s * R);
    }
}

}  // namespace

InstrumentWindow* InstrumentWindow::open(paneo::CallbackWindow* owner) {
    auto* window = new InstrumentWindow;
    if (!window->build(owner)) {
        if (window->isCreated() && !window->isDestroyed()) window->destroyWindow();
        delete window;
        return nullptr;
    }
    if (owner) owner->adopt(window);
    else window->setDeleteWhenDestroyed(true);
    // A modal owner takes every event of the program's other windows; the instrument window opened
    // from it must take that role while it is shown, as a window opened from a modal dialog does.
    Fl_Widget* ownerTop = owner && owner->handle() ? owner->handle()->top_window() : nullptr;
    if (Fl_Window* top = ownerTop ? ownerTop->as_window() : nullptr; top && top->modal()) {
        if (Fl_Window* self = window->handle()->as_window()) self->set_modal();
    }
    window->show();
    window->focus();
    return window;
}

const ChordType& InstrumentWindow::chosenType() const {
    for (const ChordType& type : chordTypes()) {
        if (auto* radio = control<paneo::RadioButton>(type.controlId); radio && radio->isChecked()) return type;
    }
    return chordTypes().back();
}

NoteTarget* InstrumentWindow::noteTarget() const { return dynamic_cast<NoteTarget*>(owner()); }

InstrumentGeometry InstrumentWindow::geometry() const {
    const paneo::Size size = clientSize();
    return InstrumentGeometry::forClient(size.width, size.height);
}

ProcessStatus InstrumentWindow::handleCreate() {
    setCaptions();
    if (auto* radio = control<paneo::RadioButton>(ids::kNoteOnlyRadio)) radio->setCheck(1);
    return paneo::psProcessed;
}

// The captions come from the interface texts: the names of major, minor and the note alone are
// translated, the chord symbols are not.
void InstrumentWindow::setCaptions() {
    if (const STRING title = paneo::findString(kTitleText); !title.empty()) setText(title);
    for (const ChordType& type : chordTypes()) {
        auto* radio = control<paneo::RadioButton>(type.controlId);
        if (!radio) continue;
        std::string caption;
        if (type.captionText != 0) {
            const STRING name = paneo::findString(type.captionText);
            if (name.empty()) continue;  // keep the form's caption
            caption = name.str();
        }
        caption += type.suffix;
        radio->setText(STRING(caption.c_str()));
        // Ten pixels a character and twenty for the button, or more where the font needs it: the
        // round button beside the text and a gap before the next one.
        const int width = std::max(paneo::scaled(10 * static_cast<int>(caption.size()) + 20),
                                   radio->captionSize().width + radio->handle()->labelsize());
        const paneo::Rect r = radio->rect();
        radio->move(r.left, r.top, width, r.height);
    }
    if (paneo::BasicWindow* row = control(ids::kChoiceRow)) row->layoutChildren();
}

ProcessStatus InstrumentWindow::handleCommand(int id) {
    if (chordTypeOfControl(id)) {
        invalidate(false);
        return paneo::psProcessed;
    }
    return InstrumentWindow_form::handleCommand(id);
}

void InstrumentWindow::follow(paneo::Point point) {
    lastPoint_ = point;
    const PointNote under = noteAtPoint(geometry(), point.x, point.y);
    if (under.string == hoverString_ && under.note == hoverNote_) return;
    hoverString_ = under.string;
    hoverNote_ = under.note;
    invalidate(false);
}

ProcessStatus InstrumentWindow::handleMouseMove(uint32_t, paneo::Point point) {
    if (!frozen_) follow(point);
    return paneo::psProcessed;
}

ProcessStatus InstrumentWindow::handleLeftButton(uint32_t message, uint32_t, paneo::Point) {
    if (message != paneo::msgLeftButtonUp) return paneo::psDefault;
    NoteTarget* target = noteTarget();
    if (!target || hoverNote_ == kNoNote) return paneo::psDefault;
    target->pickNote(hoverNote_);
    close();
    return paneo::psProcessed;
}

ProcessStatus InstrumentWindow::handleRightButton(uint32_t message, uint32_t, paneo::Point point) {
    if (message != paneo::msgRightButtonUp || hoverNote_ == kNoNote) return paneo::psDefault;
    frozen_ = !frozen_;
    if (!frozen_) follow(point);
    return paneo::psProcessed;
}

ProcessStatus InstrumentWindow::handleResize(paneo::Size) {
    invalidate(false);
    return paneo::psProcessed;
}

ProcessStatus InstrumentWindow::handleEraseBackground() {
    return paneo::psProcessed;  // the paint covers the whole client area
}

ProcessStatus InstrumentWindow::handleRepaint() {
    ++paints_;
    const InstrumentGeometry g = geometry();
    if (g.width <= 0 || g.height <= 0) return paneo::psProcessed;
    const player::gui::KeyboardView keyboard(g.width, g.height, g.keyboardHeight);
    const InstrumentMarks shown = marks();
    // The whole picture goes into an image first and onto the screen in one copy: no flicker while
    // the mouse moves.
    paneo::Offscreen image(g.width, g.height);
    {
        Painter painter = image.isValid() ? Painter(image) : Painter(*this);
        drawFretboard(painter, g, hoverString_);
        keyboard.drawKeyboard(painter);
        if (shown.root != kNoNote) {
            keyboard.markKey(painter, shown.root, true, true);
            for (const FretMark& mark : shown.frets)
                disc(painter, g.toneX(mark.fret), g.stringY(mark.string), g.dotRadius, mark.red ? paneo::palette().warning : paneo::palette().good);
            painter.setFont(effectiveFont());
            painter.setTextColor(paneo::palette().ink);
            painter.text(2, 2, STRING(midi::noteName(shown.root)));
            for (uint8_t tone : shown.otherKeys) keyboard.markKey(painter, tone, true, false);
        }
    }
    if (image.isValid()) {
        Painter screen(*this);
        screen.copy(image, 0, 0);
    }
    return paneo::psProcessed;
}

}  // namespace editor::gui

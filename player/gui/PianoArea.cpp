#include "player/gui/PianoArea.h"

#include <algorithm>
#include <cstdio>

#include "midi/MidiNames.h"
#include "paneo/Painter.h"
#include "paneo/Palette.h"
#include "bridge/KeyboardView.h"

namespace player::gui {

namespace {


// Height above note 36 in half staff units (diatonic steps) per pitch class; sharps share their
// natural's step.
constexpr int kHalfSteps[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
// The ten staff lines in units above note 36: G2 B2 D3 F3 A3 and E4 G4 B4 D5 F5.
constexpr int kStaffLines[10] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12};
constexpr int kLowestLine = 2, kHighestLine = 12, kMiddleC = 7;
// One frame at 60 frames per second: reports arriving meanwhile share one paint.
constexpr unsigned kFrameMs = 16;
constexpr int kRedrawTimer = 1;

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

size_t sideIndex(NoteSide side) { return side == NoteSide::input ? 1 : 0; }

}  // namespace

PianoArea::PianoArea() = default;

PianoArea::~PianoArea() = default;

void PianoArea::showNote(uint32_t message, size_t port, NoteSide side) {
    const uint32_t status = message & 0xF0;
    if (status != 0x80 && status != 0x90) return;
    const uint8_t channel = message & 0x0F;
    const uint32_t note = (message >> 8) & 0xFF;
    const uint32_t velocity = (message >> 16) & 0xFF;
    if (note > 127 || velocity > 127) return;  // not a valid MIDI message
    auto& list = held_[sideIndex(side)];
    const auto same = [&](const HeldNote& held) {
        return held.port == port && held.channel == channel && held.note == note;
    };
    const size_t before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), same), list.end());
    if (status == 0x90 && velocity > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%zu/%02u: %s(%03u) %03u   ", port, channel + 1u,
                      midi::noteName(static_cast<uint8_t>(note)), note, velocity);
        list.push_back(HeldNote{port, channel, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity),
                                tix::STRING(text)});
    } else if (list.size() == before) {
        return;  // the released note was not shown: nothing changes
    }
    scheduleRedraw();
}

std::vector<PortMessage> PianoArea::clear() {
    std::vector<PortMessage> offs;
    for (const HeldNote& held : held_[sideIndex(NoteSide::output)]) {
        const uint32_t key = held.channel | (uint32_t(held.note) << 8);
        offs.push_back(PortMessage{held.port, 0x90 | key});
        offs.push_back(PortMessage{held.port, 0x80 | key});
    }
    held_[0].clear();
    held_[1].clear();
    scheduleRedraw();
    return offs;
}

void PianoArea::redraw() { scheduleRedraw(); }

const std::vector<PianoArea::HeldNote>& PianoArea::heldNotes(NoteSide side) const {
    return held_[sideIndex(side)];
}

int PianoArea::staffUnit() const { return std::max(0, (clientSize().height - keyboardHeight) / 20); }

int PianoArea::noteY(int note) const {
    const int u = staffUnit();
    const int offset = note - KeyboardView::firstNote;
    const int halfSteps = 7 * floorDiv(offset, 12) + kHalfSteps[offset - 12 * floorDiv(offset, 12)];
    return 18 * u - halfSteps * u / 2;
}

void PianoArea::scheduleRedraw() {
    if (redrawPending_) return;
    redrawPending_ = true;
    setTimer(kRedrawTimer, kFrameMs);
}

void PianoArea::handleTimer() {
    killTimer(kRedrawTimer);
    redrawPending_ = false;
    invalidate(false);
}

paneo::ProcessStatus PianoArea::handleEraseBackground() {
    return paneo::psProcessed;  // the paint covers the whole area
}

paneo::ProcessStatus PianoArea::handleRepaint() {
    const paneo::Size size = clientSize();
    paneo::Painter painter(*this);
    const paneo::Palette& colours = paneo::palette();
    painter.fillRect(0, 0, size.width, size.height, colours.canvas);
    painter.setPen(colours.ink);
    painter.setNullBrush();
    painter.rectangle(0, 0, size.width, size.height);

    const int u = staffUnit();
    for (int line : kStaffLines) {
        const int y = (18 - line) * u;
        painter.line(1, y, size.width - 2, y);
    }
    KeyboardView keyboard(size.width, size.height, keyboardHeight);
    keyboard.drawKeyboard(painter);

    // Played notes first, so that a note both received and passed through shows its input colour.
    for (const HeldNote& held : held_[sideIndex(NoteSide::output)]) drawNote(painter, held, NoteSide::output);
    for (const HeldNote& held : held_[sideIndex(NoteSide::input)]) drawNote(painter, held, NoteSide::input);

    if (const auto& output = held_[sideIndex(NoteSide::output)]; !output.empty()) {
        painter.setTextColor(colours.ink);
        painter.text(2, 2, output.back().text);
    }
    if (const auto& input = held_[sideIndex(NoteSide::input)]; !input.empty()) {
        painter.setTextColor(colours.accent);
        painter.text(size.width / 2 + 2, 2, input.back().text);
    }
    return paneo::psProcessed;
}

void PianoArea::drawNote(paneo::Painter& painter, const HeldNote& held, NoteSide side) const {
    const int note = held.note;
    if (!KeyboardView::onKeyboard(note)) return;  // no key and no room on the staff
    const paneo::Size size = clientSize();
    const KeyboardView keyboard(size.width, size.height, keyboardHeight);
    const int x = keyboard.markKey(painter, note, true, side == NoteSide::output);
    const int u = staffUnit();
    const int y = noteY(note);
    const paneo::Palette& colours = paneo::palette();
    const paneo::Color color = side == NoteSide::output ? colours.ink : colours.accent;

    // Ledger lines stick out a third of the head on each side; a line only a pixel wider than the
    // head vanishes under it and the note seems to float.
    painter.setPen(colours.ink);
    const int overhang = std::max(1, u / 3);
    const auto ledger = [&](int lineY) { painter.line(x - overhang, lineY, x + u - 1 + overhang, lineY); };
    for (int lineY = (18 - kHighestLine - 1) * u; lineY >= y; lineY -= u) ledger(lineY);
    for (int lineY = (18 - kLowestLine + 1) * u; lineY <= y; lineY += u) ledger(lineY);
    if (note == 60 || note == 61) ledger((18 - kMiddleC) * u);

    painter.setPen(color);
    painter.setBrush(color);
    painter.ellipse(x, y - u / 2, x + u, y - u / 2 + u);

    if (KeyboardView::isBlack(note)) {
        painter.line(x - 9, y - u, x - 9, y + u);
        painter.line(x - 5, y - u, x - 5, y + u);
        // The two bars rise to the right and are heavier than the stems, as engraved sharps are;
        // thin bars with a one-pixel rise break into loose dashes.
        const int bar = std::max(2, u / 3);
        const int rise = std::max(2, u / 4);
        painter.setPen(color, 2);
        painter.line(x - 11, y - bar + rise / 2, x - 2, y - bar - rise / 2);
        painter.line(x - 11, y + bar + rise / 2, x - 2, y + bar - rise / 2);
    }
}

}  // namespace player::gui

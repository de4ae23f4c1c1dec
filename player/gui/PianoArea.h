// The recorder's piano display: a grand staff on which every held note is a note head, a 61-key
// keyboard (notes 36 to 96) along the bottom with the held keys marked, and a text line at the top
// naming the latest held note of each side (output left in black, input right in blue). Notes
// received from an input are drawn in blue, notes sent to an output in black.
//
// Threads: window thread only. Notes a player thread reports reach it already posted to the window
// thread (PlayerView::showNote). Reports only change the held-note lists; the whole area is then
// drawn once by the next frame (about 1/60 s later, the window's timer 1), however many notes
// arrived meanwhile, so a burst of notes costs one paint, not one per note.
//
// Notes outside the keyboard (below 36, above 96) are listed and named in the text line but get no
// head and no key mark; note numbers above 127 cannot be reported (the message holds 7 bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/String.h"
#include "paneo/ChildWindow.h"
#include "player/PlayerEvents.h"

namespace paneo {
class Painter;
}

namespace player::gui {

// A short message (packed as in MidiEvent: status in bits 0-7, data bytes in 8-15 and 16-23) for
// an output port, by table index.
struct PortMessage {
    size_t port = 0;
    uint32_t message = 0;
    bool operator==(const PortMessage&) const = default;
};

class PianoArea : public paneo::ChildWindow {
public:
    // One held note of a side.
    struct HeldNote {
        size_t port = 0;
        uint8_t channel = 0;   // 0..15
        uint8_t note = 0;      // 0..127
        uint8_t velocity = 0;  // of the note-on
        tix::STRING text;      // "port/channel: name(note) velocity", as the text line shows it
    };

    // Height of the keyboard at the bottom and of the text line at the top, in pixels.
    static constexpr int keyboardHeight = 40;
    static constexpr int textLineHeight = 20;

    PianoArea();
    ~PianoArea() override;
    const char* getClassName() const override { return "PianoArea"; }

    // A note-on (0x9n, velocity > 0) or note-off (0x8n, or 0x9n with velocity 0) seen on side:
    // from an input (NoteSide::input) or sent to an output (NoteSide::output), with the port's
    // table index. Every other message is ignored. A note-on is added to the side's list (a note
    // already held on the same port, channel and side becomes the latest with its new velocity);
    // a note-off removes that port, channel and note from the side's list.
    void showNote(uint32_t message, size_t port, NoteSide side);
    // Forgets every held note of both sides and redraws. Returns what must be sent so that nothing
    // keeps sounding: for each note held on the output side, a note-on with velocity 0 and a
    // note-off with velocity 0 for its channel and note, to its port, in the order the notes were
    // struck. The caller sends them (input notes need nothing: they were never sent by us).
    std::vector<PortMessage> clear();
    // Draws the whole area again by the next frame.
    void redraw();

    // The held notes of a side, oldest first.
    const std::vector<HeldNote>& heldNotes(NoteSide side) const;

    // Staff unit u = (client height - 40) / 20 pixels: the distance of two staff lines.
    int staffUnit() const;
    // Vertical centre of the note's head in client pixels; each diatonic step is u/2, note 36 lies
    // at 18u.
    int noteY(int note) const;

    paneo::ProcessStatus handleEraseBackground() override;
    paneo::ProcessStatus handleRepaint() override;
    void handleTimer() override;

private:
    std::vector<HeldNote> held_[2];
    bool redrawPending_ = false;

    void scheduleRedraw();
    void drawNote(paneo::Painter& painter, const HeldNote& note, NoteSide side) const;
};

}  // namespace player::gui

// The instrument window (form "InstrumentWindow"): a chord and scale reference. A guitar fretboard
// lies above a five-octave keyboard; the note under the mouse pointer is the root, and a row of
// radio buttons chooses a chord, a scale or the note alone. The window marks the root and the
// chosen tones on the keyboard, marks where the root can be played on the fretboard and, for
// chords, a fingering from the fret under the pointer; it names the root in its top left corner.
// Nothing is recognised from played notes: the mouse drives it.
//
// The right button freezes the picture (moving the mouse then changes nothing) and releases it.
// When the window's owner is a NoteTarget (the event editor), a left click hands it the note under
// the pointer and closes the window; opened from the recorder a click does nothing.
//
// Lifetime: built over its owner, which adopts it, so it goes with the owner or when it is closed.
// Over a modal owner it is modal itself, since the owner would otherwise take every event.
// Window thread only.
#pragma once

#include <cstdint>

#include "editor/gui/InstrumentMarks.h"
#include "paneoGUI/Forms.h"

namespace editor::gui {

class NoteTarget;

class InstrumentWindow : public paneoGUI::InstrumentWindow_form {
public:
    InstrumentWindow() = default;

    // Builds the window from its form over owner (may be null), has the owner adopt it and shows it.
    // Returns the window, or null when the form is missing (the object is then deleted).
    static InstrumentWindow* open(paneo::CallbackWindow* owner);

    uint8_t hoverNote() const { return hoverNote_; }  // kNoNote: none
    int hoverString() const { return hoverString_; }  // 1..6 on the fretboard, else elsewhere
    bool frozen() const { return frozen_; }
    // The checked choice (the note alone when, oddly, none is checked).
    const ChordType& chosenType() const;
    // The owner as a note target, or null (opened from the recorder).
    NoteTarget* noteTarget() const;
    // The picture's geometry at the current client size, and what a paint shows now.
    InstrumentGeometry geometry() const;
    InstrumentMarks marks() const { return computeMarks(hoverNote_, hoverString_, chosenType()); }
    // Paints since creation (tests: a repaint is asked for only when the picture changes).
    int paintCount() const { return paints_; }

    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleCommand(int id) override;
    paneo::ProcessStatus handleMouseMove(uint32_t keys, paneo::Point point) override;
    paneo::ProcessStatus handleLeftButton(uint32_t message, uint32_t keys, paneo::Point point) override;
    paneo::ProcessStatus handleRightButton(uint32_t message, uint32_t keys, paneo::Point point) override;
    paneo::ProcessStatus handleResize(paneo::Size size) override;
    paneo::ProcessStatus handleEraseBackground() override;
    paneo::ProcessStatus handleRepaint() override;

private:
    uint8_t hoverNote_ = kNoNote;
    int hoverString_ = 0;
    bool frozen_ = false;
    paneo::Point lastPoint_{0, 0};
    int paints_ = 0;

    void setCaptions();
    void follow(paneo::Point point);
};

}  // namespace editor::gui

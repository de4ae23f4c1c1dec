// What the instrument window hands a picked note to when the event editor opened it: the editor
// checks its note input, enables that group and selects the note. The instrument window finds its
// target by asking its owner window for this interface; a window opened from the recorder has none.
#pragma once

#include <cstdint>

namespace editor::gui {

class NoteTarget {
public:
    virtual ~NoteTarget() = default;
    // note 0..127. Window thread.
    virtual void pickNote(uint8_t note) = 0;
};

}  // namespace editor::gui

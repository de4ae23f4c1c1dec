// What a player tells its window: the upward interface of every player (song, drum, loop, editor).
//
// Threads: called on the player thread (note reports also on the window thread, for input). Every
// call but showPosition must return at once, without waiting for the window thread: the window
// layer's implementation posts a message. showPosition is the one synchronous control-text update
// and returns once the window has taken the text. No caller holds a port lock or the synthesizer's
// start/stop lock while calling any of them, so the window thread may use ports meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace player {

// Which side of the piano display a note belongs to.
enum class NoteSide : uint8_t {
    output = 0,  // sent to an output port (drawn in black)
    input = 1,   // received from an input port (drawn in blue)
};

// What a player does to its window's captions.
enum class CaptionChange : uint8_t {
    playCaption = 0,  // the play button shows the play caption
    stopCaption = 1,  // the play button shows the stop caption
    flashOn = 2,      // the window's caption flashes (the loop player's count-in)
    flashOff = 3,     // the window's caption is back to normal
};

class PlayerEvents {
public:
    virtual ~PlayerEvents() = default;

    // The song ran to its end and the player has reset every open port. The window goes idle,
    // shows the play caption, applies MIDI through again and redraws the piano display.
    // player: the ending player's serial, so that a window can ignore the end of a player it has
    // already replaced.
    virtual void songEnded(uint64_t player) = 0;
    virtual void captionChanged(CaptionChange change) = 0;
    // A note-on or note-off (packed short message) for the piano display, with its port index.
    virtual void noteReported(uint32_t message, size_t port, NoteSide side) = 0;
    // The position label's text (Windows-1252) and the time in ms of the event being played.
    // Synchronous: returns when the window shows it.
    virtual void showPosition(const std::string& text, uint32_t eventTime) = 0;
};

}  // namespace player

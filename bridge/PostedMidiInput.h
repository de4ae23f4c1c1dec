// The input ports as a window sees them: the platform's input thread hands each short message and
// each ready dump to PostedMidiInput, which only posts it to its window; the window's handleMessage
// tells those messages apart with decodeMidiInputMessage. An input port has two numbers of
// kMidiInputMessages: its short messages (word: the packed message, long: its time in
// milliseconds) and its dump notice (word 0xF0; read the dump with ports::readCapturedMessage).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/InputDevice.h"

namespace paneo {
class CallbackWindow;
}

namespace bridge {

// The message numbers of input index: kMidiInputMessages.first + index and kMidiInputMessages.first
// + number of inputs + index. An index outside the table throws tix::IndexError.
uint32_t midiShortMessageId(size_t index);
uint32_t midiLongMessageId(size_t index);

// Mix-in of a window that owns input ports: pass the window itself as their owner.
class PostedMidiInput : public ports::MidiInputListener {
public:
    explicit PostedMidiInput(paneo::CallbackWindow& receiver) : receiver_(receiver) {}
    void shortMessage(size_t input, uint32_t message, uint32_t ms) override;
    void dumpReady(size_t input) override;

private:
    paneo::CallbackWindow& receiver_;
};

// Window thread: what a message number means for the input ports.
struct MidiInputMessage {
    enum Kind { notInput, shortMessage, dumpReady };
    Kind kind = notInput;
    size_t input = 0;
};
MidiInputMessage decodeMidiInputMessage(uint32_t message);

}  // namespace bridge

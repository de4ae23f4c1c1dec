/*
 * Gives each input port two window message numbers, one for its short messages and one for its
 * dump notices, and maps a posted number back to kind and port. Both directions read
 * ports::inputDeviceCount() when they run, so a count that changed between posting and decoding
 * would shift the mapping.
 */
#include "bridge/PostedMidiInput.h"

#include "bridge/MessageRanges.h"
#include "foundation/Exceptions.h"
#include "paneo/MessageQueue.h"

namespace bridge {

static_assert(kMidiInputMessages.size() >= 2 * ports::maxInputDevices, "two message numbers per input port");

uint32_t midiShortMessageId(size_t index) {
    if (index >= ports::inputDeviceCount()) throw tix::IndexError();
    return kMidiInputMessages.first + static_cast<uint32_t>(index);
}

uint32_t midiLongMessageId(size_t index) {
    if (index >= ports::inputDeviceCount()) throw tix::IndexError();
    // Dump numbers follow all the short numbers: with 3 inputs, input 1 gets first + 1 for short
    // messages and first + 4 for dumps.
    return kMidiInputMessages.first + static_cast<uint32_t>(ports::inputDeviceCount() + index);
}

void PostedMidiInput::shortMessage(size_t input, uint32_t message, uint32_t ms) {
    paneo::postMessage(&receiver_, midiShortMessageId(input), message, static_cast<intptr_t>(ms));
}

void PostedMidiInput::dumpReady(size_t input) { paneo::postMessage(&receiver_, midiLongMessageId(input), 0xF0, 0); }

MidiInputMessage decodeMidiInputMessage(uint32_t message) {
    if (!kMidiInputMessages.contains(message)) return {};
    const size_t inputs = ports::inputDeviceCount();
    const size_t offset = message - kMidiInputMessages.first;
    if (offset < inputs) return {MidiInputMessage::shortMessage, offset};
    if (offset < 2 * inputs) return {MidiInputMessage::dumpReady, offset - inputs};
    return {};
}

}  // namespace bridge

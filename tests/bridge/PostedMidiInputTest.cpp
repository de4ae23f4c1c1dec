/*
 * Checks how message numbers follow from the input table that ports::buildInputDevices builds from
 * a loopback backend and a settings file. For a table of n inputs, input i's short message is
 * kMidiInputMessages.first + i and its dump-ready message is first + n + i. decodeMidiInputMessage
 * maps a number back to a kind and an input, and returns notInput outside the table. The settings
 * file is named after the process id and is removed at the end.
 */
#include "bridge/PostedMidiInput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bridge/MessageRanges.h"
#include "foundation/Exceptions.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"

namespace {

using bridge::MidiInputMessage;

// A full input table uses the whole MIDI input range, each number tells its input and kind back, and
// numbers outside the table are no input's.
TEST(PostedMidiInput, MessageNumbersOfAFullTableFillTheRangeAndDecodeBack) {
    std::vector<std::string> names;
    // Three more ports than the table can hold, so the table is full, the long id of its last
    // input is the range's last number, and ids past it throw IndexError.
    for (size_t i = 0; i < ports::maxInputDevices + 3; ++i) names.push_back("In " + std::to_string(i));
    platform::LoopbackMidiBackend backend({}, names);
    const std::string path = "/tmp/sonolux-posted-input-" + std::to_string(::getpid()) + ".ini";
    platform::SettingsStore settings(path, "");
    ports::buildInputDevices(backend, settings);
    const size_t last = ports::maxInputDevices - 1;
    EXPECT_EQ(bridge::midiShortMessageId(0), bridge::kMidiInputMessages.first);
    EXPECT_EQ(bridge::midiLongMessageId(last), bridge::kMidiInputMessages.last);
    EXPECT_THROW(bridge::midiShortMessageId(last + 1), tix::IndexError);
    EXPECT_THROW(bridge::midiLongMessageId(last + 1), tix::IndexError);

    // Rebuilding with three inputs moves the dump numbers to right after the three short ones.
    // Input 2's dump is first + 3 + 2 = first + 5, and first + 6 is still in the range but belongs
    // to no input.
    platform::LoopbackMidiBackend few({}, {"A", "B", "C"});
    ports::buildInputDevices(few, settings);
    struct Case {
        uint32_t message;
        MidiInputMessage::Kind kind;
        size_t input;
    };
    const uint32_t first = bridge::kMidiInputMessages.first;
    const Case cases[] = {
        {first, MidiInputMessage::shortMessage, 0},
        {first + 2, MidiInputMessage::shortMessage, 2},
        {first + 3, MidiInputMessage::dumpReady, 0},
        {first + 5, MidiInputMessage::dumpReady, 2},
        {first + 6, MidiInputMessage::notInput, 0},  // in the range, beyond this table
        {first - 1, MidiInputMessage::notInput, 0},
        {bridge::kSongEndedMessage, MidiInputMessage::notInput, 0},
    };
    for (const Case& c : cases) {
        const MidiInputMessage m = bridge::decodeMidiInputMessage(c.message);
        EXPECT_EQ(m.kind, c.kind) << c.message;
        // The input is compared only for real inputs, since m.input of a notInput result is not
        // checked.
        if (c.kind != MidiInputMessage::notInput) EXPECT_EQ(m.input, c.input) << c.message;
    }
    EXPECT_EQ(bridge::midiLongMessageId(1), first + 4);
    std::filesystem::remove(path);
}

}  // namespace

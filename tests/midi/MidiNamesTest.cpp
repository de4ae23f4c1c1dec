/*
 * Checks the three MIDI name lookups against fixed cases. Notes get a letter and an octave,
 * controllers get a table name or "Controller N", and status bytes get message names, with nullptr
 * for the data bytes 0x45 and 0x00.
 */
#include "midi/MidiNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MidiNames, NoteNamesCarryLetterAndOctave) {
    const struct {
        int note;
        const char* name;
    } cases[] = {{0, "C-2"}, {11, "B-2"}, {60, "C3"}, {61, "C#3"}, {69, "A3"}, {127, "G8"}, {22, "A#-1"}};
    for (const auto& c : cases) EXPECT_STREQ(midi::noteName(uint8_t(c.note)), c.name) << c.note;
}

TEST(MidiNames, ControllerNamesUseTheTableOrTheNumber) {
    const struct {
        int number;
        const char* name;
    } cases[] = {
        {0, "Bank Select MSB"},
        {3, "Controller 3"},
        {7, "Channel Volume MSB"},
        {39, "Cannel Volume LSB"},
        {71, "Sound Controller 2 (Timbre/Harmonic Intens.)"},
        {88, "High Resolution Velocity Prefix"},
        {101, "Registered Parameter Number MSB"},
        {119, "Controller 119"},
        {120, "Sound OFF"},
        {127, "Poly Mode ON"},
    };
    for (const auto& c : cases) EXPECT_STREQ(midi::controllerName(uint8_t(c.number)), c.name) << c.number;

    // None of these numbers has a table entry, so the name is built from the number itself.
    const int unnamed[] = {3, 9, 14, 15, 20, 31, 35, 41, 46, 47, 52, 63, 85, 86, 87, 89, 90, 102, 119};
    for (int n : unnamed) EXPECT_EQ(std::string(midi::controllerName(uint8_t(n))), "Controller " + std::to_string(n));
}

TEST(MidiNames, MessageNamesByStatus) {
    const struct {
        int status;
        const char* name;
    } cases[] = {
        {0x80, "Note Off"}, {0x9A, "Note On"}, {0xA0, "Polyphonic After Touch"}, {0xB5, "Control Change"},
        {0xC0, "Program Change"}, {0xDF, "Channel After Touch"}, {0xEF, "Pitch Wheel"},
        {0xF0, "System Exclusive"}, {0xF7, "System Exclusive End"}, {0xF8, "Timing"}, {0xFE, "Active Sense"},
        {0xFF, "Reset"},
    };
    for (const auto& c : cases) EXPECT_STREQ(midi::messageName(uint8_t(c.status)), c.name) << c.status;
    EXPECT_EQ(midi::messageName(0x45), nullptr);
    EXPECT_EQ(midi::messageName(0x00), nullptr);
}

}  // namespace

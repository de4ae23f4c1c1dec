/*
 * Maps MIDI note numbers, controller numbers and status bytes to the English text shown for them,
 * using fixed tables indexed straight from the byte values. noteName and controllerName format
 * into their own function-local static buffers, so each result is overwritten by the next call of
 * the same function. messageName returns table strings directly and shares no state with the
 * others.
 */
#include "midi/MidiNames.h"

#include <cstdio>

namespace midi {

namespace {

// Indexed by a channel status's high nibble minus 8, so 0x80 to 0xE0 give 0 to 6.
const char* const channelMessageNames[7] = {
    "Note Off", "Note On", "Polyphonic After Touch",
    "Control Change", "Program Change", "Channel After Touch", "Pitch Wheel",
};

// Indexed by the low nibble of 0xF0 to 0xFF; the undefined statuses are named by their hex value.
const char* const systemMessageNames[16] = {
    "System Exclusive", "Time Code", "Song Position", "Song Select",
    "F4", "F5", "Tune Request", "System Exclusive End",
    "Timing", "F9", "Start", "Continue",
    "Stop", "FD", "Active Sense", "Reset",
};

// The twelve semitones of an octave, starting at C, indexed by note % 12.
const char* const noteLetters[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The names are the system's own, spelling included.
const char* const controllerNames[128] = {
    "Bank Select MSB", "Modulation Wheel MSB", "Breath Controller MSB", "",                 // 0-3
    "Foot Controller MSB", "Portamento Time MSB", "Data Entry MSB", "Channel Volume MSB",  // 4-7
    "Balance MSB", "", "Pan Position MSB", "Expression MSB",                               // 8-11
    "Effect Control 1 MSB", "Effect Control 2 MSB", "", "",                                // 12-15
    "General Purpose Controller 1 MSB", "General Purpose Controller 2 MSB",                // 16-17
    "General Purpose Controller 3 MSB", "General Purpose Controller 4 MSB",                // 18-19
    "", "", "", "", "", "", "", "", "", "", "", "",                                         // 20-31
    "Bank Select LSB", "Modulation Wheel LSB", "Breath Controller LSB", "",                 // 32-35
    "Foot Controller LSB", "Portamento Time LSB", "Data Entry LSB", "Cannel Volume LSB",   // 36-39
    "Balance LSB", "", "Pan Position LSB", "Expression LSB",                               // 40-43
    "Effect Control 1 LSB", "Effect Control 2 LSB", "", "",                                // 44-47
    "General Purpose Controller 1 LSB", "General Purpose Controller 2 LSB",                // 48-49
    "General Purpose Controller 3 LSB", "General Purpose Controller 4 LSB",                // 50-51
    "", "", "", "", "", "", "", "", "", "", "", "",                                         // 52-63
    "Sustain", "Portamento", "Sostenuto", "Soft Pedal",                                    // 64-67
    "Legato Footswitch", "Hold 2",                                                         // 68-69
    "Sound Controller 1 (Sound Variation)",                                                // 70
    "Sound Controller 2 (Timbre/Harmonic Intens.)",                                        // 71
    "Sound Controller 3 (Release Time)",                                                   // 72
    "Sound Controller 4 (Attack Time)",                                                    // 73
    "Sound Controller 5 (Brightness)",                                                     // 74
    "Sound Controller 6 (Decay Time)",                                                     // 75
    "Sound Controller 7 (Vibrato Rate)",                                                   // 76
    "Sound Controller 8 (Vibrato Depth)",                                                  // 77
    "Sound Controller 9 (Vibrato Delay)",                                                  // 78
    "Sound Controller 10",                                                                 // 79
    "General Purpose Controller 5", "General Purpose Controller 6",                        // 80-81
    "General Purpose Controller 7", "General Purpose Controller 8",                        // 82-83
    "Portamento Control", "", "", "",                                                      // 84-87
    "High Resolution Velocity Prefix", "", "",                                             // 88-90
    "Effect 1 (Reverb Send)", "Effect 2 (Tremolo)", "Effect 3 (Chorus)",                   // 91-93
    "Effect 4 (Celeste/Detune)", "Effect 5 (Phaser)",                                      // 94-95
    "Data Increment", "Data Decrement",                                                    // 96-97
    "Non-Registered Parameter Number LSB", "Non-Registered Parameter Number MSB",          // 98-99
    "Registered Parameter Number LSB", "Registered Parameter Number MSB",                  // 100-101
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",                 // 102-119
    "Sound OFF", "Reset Controllers", "Local ON/OFF", "All Notes OFF",                     // 120-123
    "Omni Mode OFF", "Omni Mode ON", "Mono Mode ON", "Poly Mode ON",                       // 124-127
};

}  // namespace

// The octave is note / 12 - 2. For 60 that is 5 - 2 = 3, giving "C3". For 127 it is 127 % 12 = 7
// ("G") and 10 - 2 = 8, giving "G8". The longest result, such as "C#-2", fits easily in the
// buffer.
const char* noteName(uint8_t note) {
    static char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s%d", noteLetters[note % 12], note / 12 - 2);
    return buffer;
}

const char* controllerName(uint8_t number) {
    static char buffer[32];
    // A uint8_t can reach 255, so numbers from 128 up are treated like the table's empty entries.
    const char* name = number < 128 ? controllerNames[number] : "";
    if (*name) return name;
    // Unnamed numbers get a generic label; "Controller 255" is the longest and fits in 32 bytes.
    std::snprintf(buffer, sizeof buffer, "Controller %u", unsigned(number));
    return buffer;
}

const char* messageName(uint8_t status) {
    // Every status from 0xF0 up has a table entry, so this never returns null; for example, 0xF8
    // has low nibble 8 and gives "Timing".
    if (status >= 0xF0) return systemMessageNames[status & 0x0F];
    // The channel bits are ignored. For example, 0xB3 has high nibble 11, and 11 - 8 = 3 gives
    // "Control Change".
    if (status >= 0x80) return channelMessageNames[(status >> 4) - 8];
    // Data bytes (below 0x80) are not messages and have no name.
    return nullptr;
}

}  // namespace midi

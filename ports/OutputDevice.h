// The output port table: every MIDI message the system sends leaves through it.
//
// Entries 0..N-1 are the platform's output ports in the platform's order, entry N is the built-in
// synthesizer "Dideduvoderuzuv". A port opens on its first user and closes with its last; opening and
// closing both reset it. Every send keeps the port's note bookkeeping: a note-off is sent once for
// every note-on still sounding on that channel and note (so never for a note not struck), and
// controllers 7, 8/10 and 11 are mirrored into the channel's settings.
//
// Threads: the table is built on the window thread before any worker starts and keeps its size.
// Every operation may then be called from any thread (window, players, metronome); each port has
// its own lock, so sends to one port from several threads keep its bookkeeping consistent.
// The `group` and `voice` texts of a ChannelSetting belong to the window thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "midi/MidiData.h"
#include "platform/MidiBackend.h"

namespace platform {
class SettingsStore;
}  // namespace platform

namespace ports {

// The synthesizer entry's name.
constexpr const char* synthesizerPortName = "Dideduvoderuzuv";
// "No port" for searches (all bits set).
constexpr size_t noPort = SIZE_MAX;

// What one port sends on one channel before playing (edited by the channel settings window).
struct ChannelSetting {
    uint8_t program = 128;  // 0..127; 128 or more = not set, never sent
    uint8_t bankMsb = 128;  // controller 0; 128 or more = not set
    uint8_t bankLsb = 128;  // controller 32; 128 or more = not set
    uint8_t volume = 127;     // controller 7
    uint8_t expression = 127; // controller 11
    int8_t stereoPos = 0;     // -64..63, sent as value + 64 on controllers 10 and 8
    std::array<uint8_t, 5> effects{0, 0, 0, 0, 0};       // controllers 91..95
    std::array<uint8_t, 5> sounds{64, 64, 64, 64, 64};   // controllers 70..74
    bool active = false;  // the setting is applied to the port
    tix::STRING group;    // voice group name from the voice table
    tix::STRING voice;    // voice name from the voice table
};

class OutputDevice {
public:
    tix::STRING name;        // stable platform name, or "Dideduvoderuzuv"
    tix::STRING instrument;  // the user's name for what is connected; defaults to name
    ChannelSetting channelSettings[16];
    std::unique_ptr<platform::MidiOutputConnection> handle;  // open platform port, or null
    bool synthesizerOpen = false;                            // the synthesizer marker
    tix::STRING voicesFile = "gm_voices.csv";
    tix::STRING drumsFile = "gm_drums.csv";
    bool drumChannelMode = true;  // redirect callers that ask for it to channel 10 (index 9)
    int64_t openCount = 0;
    int64_t activeNotes[16][128] = {};  // sounding note-ons per channel and note
    bool isSynthesizer = false;

    // False while the platform does not list the port (a device unplugged or a client gone). An
    // open port that goes absent stays open for its users, without a handle: what they send is
    // dropped, and when the port returns it is connected again and its channel set-up is sent.
    bool present = true;

    std::string platformName;  // the name the platform knows the port by (opening looks it up)
    // Guards every field above except name and isSynthesizer, which never change after the entry
    // is made. Held only for short work: sends and bookkeeping.
    mutable std::mutex lock;
    // Serialises opening and closing. What takes long there (starting the synthesizer's audio,
    // connecting a JACK port and waiting for it to settle, draining a closing port) runs under
    // this one only, so senders and readers of the port never wait for it.
    std::mutex transitionLock;

    // Users hold the port (a platform port may lack its handle while it is absent).
    bool isOpen() const { return openCount > 0; }
};

// --- the table (window thread, at start-up) ---
// Empties the table and builds it from the backend's output ports plus the synthesizer entry,
// reading "playInstrument", "voices" and "drums" from the section named after each port. Only while
// no port is open and no worker runs. Ports that appear later are added after the synthesizer
// entry, so indices never move (see refreshOutputDevices).
void buildOutputDevices(platform::MidiBackend& backend, platform::SettingsStore& settings);
// The same with the process-wide backend and settings store.
void buildOutputDevices();
size_t outputDeviceCount();
// The most entries the table takes (ports appearing beyond it are left out).
constexpr size_t maxOutputDevices = 512;
// The synthesizer entry's index.
size_t synthesizerPortIndex();

// Follows the platform: ports it lists that the table lacks are added at the end; entries it no
// longer lists become absent (an open one loses its handle); an absent entry that is listed again
// becomes present, and if it is open it is connected again and its channel set-up is sent (local
// control, then each channel's setting or its mirrored volume, stereo position and expression)
// before anything its users send later. Any thread but the platform's real-time one; the backend's
// port notices call it.
void refreshOutputDevices();
bool isOutputDevicePresent(size_t index);
// The instrument name as lists show it: "<instrument> (absent)" while the port is absent.
tix::STRING outputDeviceLabel(size_t index);
// The entry itself; take its lock for anything beyond the unchanging fields. Index must be valid.
OutputDevice& outputDevice(size_t index);

// --- opening and closing; an index out of range is ignored (open returns false) ---
bool openOutputDevice(size_t index);
void closeOutputDevice(size_t index);
// closeOutputDevice once for every open port, in index order. Only for the program's end: it takes
// an open from whoever holds it; windows let go of their own opens (PortHolds.h).
void releaseAllOutputDevices();
// System reset 0xFF, then all notes off (123) and all sound off (120) on every channel.
void resetOutputDevice(size_t index);
void resetAllOutputDevices();

// --- sending ---
// due: when the message is due, in microseconds on the process clock (tix::processMicroseconds);
// platform::dueNow (the default) for a live send. A player passes the moment it waited for, so a
// backend that places messages at their own sample frame (native JACK) plays them exactly that far
// apart; the other backends and the synthesizer send at once.
//
// A packed short message (status in bits 0-7, data in 8-15 and 16-23), sent as many times as the
// note bookkeeping says; on a closed port only the bookkeeping is done.
void sendShortMessage(size_t index, uint32_t message, platform::DueTime due = platform::dueNow);
// A complete system-exclusive message (0xF0 .. 0xF7) to an open platform port; ignored by a closed
// port and by the synthesizer. Larger than the platform carries in one piece, it leaves in pieces
// (the first from 0xF0, the last ending with 0xF7) that a receiver joins again.
void sendLongMessage(size_t index, const uint8_t* bytes, size_t length, platform::DueTime due = platform::dueNow);
// A system-exclusive event with data goes to sendLongMessage; otherwise the short message, moved to
// channel 9 when drumRedirect is set, the port's drumChannelMode is set and it is on another channel.
// A meta event (midi::isMetaEvent) is never sent.
void sendEvent(size_t index, const midi::MidiEvent& event, bool drumRedirect, platform::DueTime due = platform::dueNow);
// Pan (10) and balance (8) with position + 64 when position differs from the stored one; stores it.
void setStereoPosition(size_t index, uint8_t channel, int8_t position, platform::DueTime due = platform::dueNow);

// --- lookup and accessors (copies, safe on any thread) ---
// The last entry whose name or instrument is the same text as text; noPort when none. Characters are
// compared, not bytes: a name read back from an ISO-8859-1 file finds its UTF-8 port (PortText.h).
size_t findOutputDevice(const tix::STRING& text);
tix::STRING outputDeviceName(size_t index);
tix::STRING outputDeviceInstrument(size_t index);
tix::STRING outputDeviceVoicesFile(size_t index);
tix::STRING outputDeviceDrumsFile(size_t index);
bool isOutputDeviceOpen(size_t index);
bool isSynthesizerPort(size_t index);
// How far ahead of its due time a message to these open ports may be sent and still leave at its
// own time: the least of the ports' leads, 0 when any of them sends at once (the synthesizer, ALSA)
// or is not open.
uint64_t sendLeadMicroseconds(const std::vector<size_t>& indexes);
int64_t outputDeviceOpenCount(size_t index);
int64_t activeNoteCount(size_t index, uint8_t channel, uint8_t note);
ChannelSetting channelSetting(size_t index, uint8_t channel);  // window thread (copies the texts)
void setChannelSetting(size_t index, uint8_t channel, const ChannelSetting& setting);  // window thread
void setDrumChannelMode(size_t index, bool on);
bool drumChannelMode(size_t index);  // false for a port outside the table
// Change the names in memory; storeOutputDeviceSettings writes them to the settings store.
void setOutputDeviceInstrument(size_t index, const tix::STRING& instrument);
void setOutputDeviceTables(size_t index, const tix::STRING& voicesFile, const tix::STRING& drumsFile);
bool storeOutputDeviceSettings(size_t index, platform::SettingsStore& settings);

// Bytes of a packed short message on the wire (1..3), 0 for a status byte that cannot start one.
size_t shortMessageLength(uint8_t status);

}  // namespace ports

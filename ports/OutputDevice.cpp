/*
 * Keeps the table of MIDI output ports and sends to them. The table is filled from the backend's
 * port list with the built-in synthesizer as its last entry, and refreshOutputDevices later
 * appends new ports, marks gone ones absent and reconnects open ones that return. Each entry is
 * shared by a count of users: its transition lock keeps open and close in order, while every send,
 * reset and accessor holds the entry's own lock. Sending mirrors what went out: it counts started
 * notes per channel and key and keeps volume, stereo position and expression, so a port that is
 * connected again gets its channel state back.
 */
#include "ports/OutputDevice.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/MidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/ChannelSettingSend.h"
#include "ports/PortText.h"
#include "synth/AudioThread.h"
#include "synth/MidiSynthesizer.h"

namespace ports {

namespace {

// Fixed storage: entries added while other threads use the table never move the others.
std::unique_ptr<std::unique_ptr<OutputDevice>[]> outputDevices(new std::unique_ptr<OutputDevice>[maxOutputDevices]);
// Entries below this count are fully built: both build and refresh store the count only after the
// new entry is in its slot, so entry() never returns a half-made one.
std::atomic<size_t> outputCount{0};
// Set by buildOutputDevices to the last entry it makes, the synthesizer.
size_t synthesizerIndex = 0;
// Kept from the last build for refreshOutputDevices and reconnect; a refresh does nothing until a
// build has set both.
platform::MidiBackend* outputBackend = nullptr;
platform::SettingsStore* outputSettings = nullptr;
// buildOutputDevices takes it too.
std::mutex refreshLock;  // one refresh at a time

// A private copy: STRING blocks count their users without atomics, so text that crosses threads
// is copied byte for byte instead of shared.
tix::STRING copyText(const tix::STRING& s) { return tix::STRING(s.view(), s.charSet()); }

tix::STRING platformText(const std::string& s) { return externalText(s); }

// Null for any index at or past the current count, so the public calls below ignore an unknown
// index; only outputDevice throws.
OutputDevice* entry(size_t index) { return index < outputCount.load() ? outputDevices[index].get() : nullptr; }

// --- the operations with the port's lock held ---

void deliver(OutputDevice& d, uint32_t message, platform::DueTime due) {
    // A running synthesizer takes the packed message as it is; only a platform port needs the
    // bytes split out.
    if (d.synthesizerOpen) {
        synth::sendToSynthesizer(message);
        return;
    }
    if (!d.handle) return;
    // Data bytes are masked to 7 bits, so a stray high bit cannot turn into a status byte on the
    // wire.
    uint8_t bytes[3] = {uint8_t(message & 0xFF), uint8_t((message >> 8) & 0x7F), uint8_t((message >> 16) & 0x7F)};
    // Length 0 (a data byte as status, 0xF0 or 0xF7) sends nothing.
    size_t length = shortMessageLength(bytes[0]);
    if (length > 0) d.handle->send(bytes, length, due);
}

// Note-ons raise a count per channel and key, and a note-off is sent as many times as the note was
// started, after which the count is cleared. Example: two note-ons for key 60 on channel 0 leave a
// count of 2; the first note-off goes out twice and a second one goes out zero times.
void sendShortLocked(OutputDevice& d, uint32_t message, platform::DueTime due = platform::dueNow) {
    const uint8_t status = message & 0xFF;
    const uint8_t channel = status & 0x0F;
    const uint8_t data1 = (message >> 8) & 0x7F;
    const uint8_t data2 = (message >> 16) & 0x7F;
    int64_t times = 1;
    switch (status & 0xF0) {
        case 0x90:
            if (data2 > 0) {
                ++d.activeNotes[channel][data1];
                break;
            }
            // A note-on with velocity 0 is treated as a note-off.
            [[fallthrough]];
        case 0x80:
            times = d.activeNotes[channel][data1];
            d.activeNotes[channel][data1] = 0;
            break;
        case 0xB0:
            // Controller 7 is volume, 8 (balance) and 10 (pan) both set the stereo position, 11 is
            // expression; the stereo value is centred on 64, e.g. 96 is stored as +32.
            if (data1 == 7) d.channelSettings[channel].volume = data2;
            if (data1 == 8 || data1 == 10) d.channelSettings[channel].stereoPos = static_cast<int8_t>(int(data2) - 64);
            if (data1 == 11) d.channelSettings[channel].expression = data2;
            break;
        default:
            break;
    }
    for (int64_t i = 0; i < times; ++i) deliver(d, message, due);
}

// Sends a system reset, then all notes off (123) and all sound off (120) on every channel; none of
// these changes the mirrored note counts or channel settings.
void resetLocked(OutputDevice& d) {
    if (!d.handle && !d.synthesizerOpen) return;  // closed, or absent: nothing would arrive
    sendShortLocked(d, 0xFF);
    for (uint32_t ch = 0; ch < 16; ++ch) {
        sendShortLocked(d, midi::packMessage(uint8_t(0xB0 | ch), 123, 0));
        sendShortLocked(d, midi::packMessage(uint8_t(0xB0 | ch), 120, 0));
    }
}

void sendLongLocked(OutputDevice& d, const uint8_t* bytes, size_t length, platform::DueTime due = platform::dueNow) {
    // Long messages never go to the synthesizer entry, and a closed or absent port drops them.
    if (!d.handle || d.isSynthesizer || !bytes || length == 0) return;
    // Pieces of exactly the largest size the platform carries, the last one shorter: both the JACK
    // queue limit and the ALSA encoder's fixed buffer are met that way.
    const size_t piece = d.handle->maxMessageSize();
    // Example: 1000 bytes with a piece size of 256 go out as 256, 256, 256 and 232.
    for (size_t offset = 0; offset < length; offset += piece) {
        size_t n = length - offset < piece ? length - offset : piece;
        d.handle->send(bytes + offset, n, due);
    }
}

// One user lets go. The last one resets the port; what the port then needs to wind down (the
// synthesizer stopping, a JACK port draining) is done by the caller after the lock is gone, under
// the transition lock.
struct ClosingPort {
    std::unique_ptr<platform::MidiOutputConnection> handle;
    bool stopSynthesizer = false;
};
// Returns an empty ClosingPort unless this was the last user; with no users left the call is
// ignored, so an extra close cannot drive the count below zero.
ClosingPort releaseLocked(OutputDevice& d) {
    ClosingPort closing;
    if (d.openCount <= 0) return closing;
    if (--d.openCount > 0) return closing;
    d.openCount = 0;
    // The reset goes out while the handle is still in the entry; once it is moved out, later sends
    // find no handle and are dropped.
    resetLocked(d);
    closing.stopSynthesizer = d.synthesizerOpen;
    d.synthesizerOpen = false;
    closing.handle = std::move(d.handle);
    return closing;
}

void windDown(ClosingPort& closing) {
    if (closing.stopSynthesizer) synth::stopSynthesizer();
    closing.handle.reset();
}

// Local control on and off, as at opening, then what each channel had: its setting when it applies,
// else the mirrored volume, stereo position and expression where they left their defaults.
void sendSetUpLocked(OutputDevice& d) {
    for (uint8_t ch = 0; ch < 16; ++ch) {
        const uint8_t control = uint8_t(0xB0 | ch);
        sendShortLocked(d, midi::packMessage(control, 122, 127));
        sendShortLocked(d, midi::packMessage(control, 122, 0));
        const ChannelSetting setting = d.channelSettings[ch];
        // A setting that applies replaces the mirrored values entirely; otherwise only values away
        // from their defaults (127 for volume and expression, 0 for stereo) are sent, so an
        // untouched channel gets nothing beyond local control.
        if (channelSettingApplies(setting)) {
            for (uint32_t message : channelSettingMessages(setting, ch, false)) sendShortLocked(d, message);
            continue;
        }
        if (setting.volume != 127) sendShortLocked(d, midi::packMessage(control, 7, setting.volume));
        if (setting.stereoPos != 0) {
            // Pan (10) and balance (8) both get the stereo position, as setStereoPosition sends
            // them.
            sendShortLocked(d, midi::packMessage(control, 10, stereoControllerValue(setting.stereoPos)));
            sendShortLocked(d, midi::packMessage(control, 8, stereoControllerValue(setting.stereoPos)));
        }
        if (setting.expression != 127) sendShortLocked(d, midi::packMessage(control, 11, setting.expression));
    }
}

// The instrument, voice table and drum table come from the settings section named after the stable
// name; the instrument defaults to that name, the tables to the GM files.
std::unique_ptr<OutputDevice> makeEntry(const std::string& stableName, const std::string& platformName,
                                        platform::SettingsStore& settings) {
    auto d = std::make_unique<OutputDevice>();
    d->name = platformText(stableName);
    d->platformName = platformName;
    d->instrument = platformText(settings.getString(stableName, "playInstrument", stableName));
    d->voicesFile = platformText(settings.getString(stableName, "voices", "gm_voices.csv"));
    d->drumsFile = platformText(settings.getString(stableName, "drums", "gm_drums.csv"));
    return d;
}

// A port that was listed again: connected outside its lock (JACK takes a while), then handed over
// with the set-up sent first. A port whose client has registered it but is not running yet refuses
// the connection for a moment: tried again for about a second.
void reconnect(OutputDevice& d, const std::string& platformName) {
    std::unique_ptr<platform::MidiOutputConnection> handle;
    // Up to 50 tries 20 ms apart. Each try first checks under the lock that the entry still wants
    // a handle (open, none yet, present) and gives up when it does not, e.g. after its last user
    // closed it.
    for (int attempt = 0; attempt < 50 && !handle; ++attempt) {
        {
            std::lock_guard<std::mutex> g(d.lock);
            if (!d.isOpen() || d.handle || !d.present) return;
        }
        handle = outputBackend->openOutput(platformName);
        if (!handle) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!handle) return;
    std::lock_guard<std::mutex> g(d.lock);
    // Checked again once the connection is made: if the entry was closed or went absent meanwhile,
    // the new handle is destroyed on return.
    if (!d.isOpen() || d.handle || !d.present) return;
    d.handle = std::move(handle);
    // The set-up is sent under the same lock that installs the handle, so no other send reaches
    // the device before its channel state.
    sendSetUpLocked(d);
}

}  // namespace

// Bytes in a short message by its status: 0 for a data byte, 0xF0 and 0xF7; 2 for program change,
// channel pressure, time code quarter frame and song select; 3 for the other channel messages and
// song position; 1 for the rest.
size_t shortMessageLength(uint8_t status) {
    if (status < 0x80) return 0;
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0:
            return 2;
        case 0xF0:
            break;
        default:
            return 3;
    }
    switch (status) {
        case 0xF1:
        case 0xF3:
            return 2;
        case 0xF2:
            return 3;
        case 0xF0:  // only as a long message
        case 0xF7:
            return 0;
        default:
            return 1;  // tune request and the real-time messages, the system reset 0xFF among them
    }
}

// Starts the table over: every entry is dropped first, together with any connection it held.
void buildOutputDevices(platform::MidiBackend& backend, platform::SettingsStore& settings) {
    std::lock_guard<std::mutex> g(refreshLock);
    outputCount.store(0);
    for (size_t i = 0; i < maxOutputDevices; ++i) outputDevices[i].reset();
    outputBackend = &backend;
    outputSettings = &settings;
    std::vector<std::string> platformNames = backend.outputPortNames();
    std::vector<std::string> names = platform::stablePortNames(platformNames);
    size_t count = 0;
    // count + 1 keeps the last slot for the synthesizer, so with N slots at most N-1 platform
    // ports are taken.
    for (size_t i = 0; i < names.size() && count + 1 < maxOutputDevices; ++i)
        outputDevices[count++] = makeEntry(names[i], platformNames[i], settings);
    // The synthesizer has no platform name: openOutputDevice starts the synthesizer for it instead
    // of opening a port.
    auto synthesizer = makeEntry(synthesizerPortName, std::string(), settings);
    synthesizer->isSynthesizer = true;
    synthesizerIndex = count;
    outputDevices[count++] = std::move(synthesizer);
    outputCount.store(count);
}

// Ports are matched by stable name, never against the synthesizer. Unknown names are appended
// while there is room, so indices never move. Then each entry that existed before gets its
// presence and current platform name, loses its handle when it went away and is reconnected when
// it came back.
void refreshOutputDevices() {
    std::lock_guard<std::mutex> g(refreshLock);
    if (!outputBackend || !outputSettings) return;
    const std::vector<std::string> platformNames = outputBackend->outputPortNames();
    const std::vector<std::string> names = platform::stablePortNames(platformNames);
    size_t count = outputCount.load();
    std::vector<std::string> listedAs(count);  // platform name of each listed entry, "" when not listed
    for (size_t i = 0; i < names.size(); ++i) {
        size_t found = noPort;
        for (size_t j = 0; j < count && found == noPort; ++j)
            if (!outputDevices[j]->isSynthesizer && outputDevices[j]->name.str() == names[i]) found = j;
        if (found != noPort) {
            listedAs[found] = platformNames[i];
        } else if (count < maxOutputDevices) {
            outputDevices[count] = makeEntry(names[i], platformNames[i], *outputSettings);
            outputCount.store(++count);
        }
    }
    // Only entries that existed before this refresh are visited; those appended above were made
    // from the current list.
    for (size_t j = 0; j < listedAs.size(); ++j) {
        OutputDevice& d = *outputDevices[j];
        if (d.isSynthesizer) continue;
        std::unique_ptr<platform::MidiOutputConnection> gone;
        bool returned = false;
        {
            std::lock_guard<std::mutex> lock(d.lock);
            const bool listed = !listedAs[j].empty();
            if (listed) d.platformName = listedAs[j];
            // Only a port that was present loses its handle; its open count is kept, so it can be
            // reconnected for its users on return.
            if (!listed && d.present) gone = std::move(d.handle);
            returned = listed && !d.present;
            d.present = listed;
        }
        gone.reset();  // outside the lock: closing waits for the port's queue to drain
        // reconnect runs without the entry's lock and acts only while the entry is still open.
        if (returned) reconnect(d, listedAs[j]);
    }
}

void buildOutputDevices() { buildOutputDevices(platform::midiBackend(), platform::SettingsStore::instance()); }

size_t outputDeviceCount() { return outputCount.load(); }

size_t synthesizerPortIndex() { return synthesizerIndex; }

// Throws std::out_of_range for an index past the table, unlike the other calls, which ignore it.
OutputDevice& outputDevice(size_t index) {
    OutputDevice* d = entry(index);
    if (!d) throw std::out_of_range("no output port " + std::to_string(index));
    return *d;
}

// A further user only raises the count; the first one opens the port. The transition lock keeps
// opens and closes of this entry in order, while the entry's own lock stays free for senders
// during the slow opening. Returns false when neither a connection nor the synthesizer could be
// had, so a port that is absent cannot be opened.
bool openOutputDevice(size_t index) {
    OutputDevice* d = entry(index);
    if (!d) return false;
    std::lock_guard<std::mutex> transition(d->transitionLock);
    std::string platformName;
    bool present = false;
    {
        std::lock_guard<std::mutex> g(d->lock);
        if (d->isOpen()) {
            ++d->openCount;
            return true;
        }
        platformName = d->platformName;
        present = d->present;
    }
    // Opening may take seconds (the synthesizer's audio) or wait for JACK: not under the port's lock.
    std::unique_ptr<platform::MidiOutputConnection> handle;
    bool synthesizerOpen = false;
    if (d->isSynthesizer)
        synthesizerOpen = synth::startSynthesizer();
    else if (outputBackend && present)
        handle = outputBackend->openOutput(platformName);
    if (!handle && !synthesizerOpen) return false;
    // Declared before the guard, so it is destroyed after the guard has released the lock.
    std::unique_ptr<platform::MidiOutputConnection> stale;  // closed after the lock is gone
    std::lock_guard<std::mutex> g(d->lock);
    // A port that went away meanwhile is open for its users but absent, as if it had gone later.
    if (!d->isSynthesizer && !d->present) stale = std::move(handle);
    d->handle = std::move(handle);
    d->synthesizerOpen = synthesizerOpen;
    d->openCount = 1;
    // Reset, then local control on and off on every channel, so each opening starts from silence.
    resetLocked(*d);
    for (uint32_t ch = 0; ch < 16; ++ch) {
        sendShortLocked(*d, midi::packMessage(uint8_t(0xB0 | ch), 122, 127));
        sendShortLocked(*d, midi::packMessage(uint8_t(0xB0 | ch), 122, 0));
    }
    return true;
}

// Winds down only when releaseLocked took the last user; the transition lock keeps an open of this
// entry from starting before the old connection is gone.
void closeOutputDevice(size_t index) {
    if (OutputDevice* d = entry(index)) {
        std::lock_guard<std::mutex> transition(d->transitionLock);
        ClosingPort closing;
        {
            std::lock_guard<std::mutex> g(d->lock);
            closing = releaseLocked(*d);
        }
        windDown(closing);
    }
}

// Each entry loses one user, not all of its users.
void releaseAllOutputDevices() {
    for (size_t i = 0; i < outputDeviceCount(); ++i) closeOutputDevice(i);
}

// No transition lock: the reset goes to whatever the entry holds at that moment, and nothing goes
// to a closed or absent port.
void resetOutputDevice(size_t index) {
    if (OutputDevice* d = entry(index)) {
        std::lock_guard<std::mutex> g(d->lock);
        resetLocked(*d);
    }
}

void resetAllOutputDevices() {
    for (size_t i = 0; i < outputDeviceCount(); ++i) resetOutputDevice(i);
}

void sendShortMessage(size_t index, uint32_t message, platform::DueTime due) {
    if (OutputDevice* d = entry(index)) {
        std::lock_guard<std::mutex> g(d->lock);
        sendShortLocked(*d, message, due);
    }
}

void sendLongMessage(size_t index, const uint8_t* bytes, size_t length, platform::DueTime due) {
    if (OutputDevice* d = entry(index)) {
        std::lock_guard<std::mutex> g(d->lock);
        sendLongLocked(*d, bytes, length, due);
    }
}

void sendEvent(size_t index, const midi::MidiEvent& event, bool drumRedirect, platform::DueTime due) {
    OutputDevice* d = entry(index);
    // Meta events (lyrics, markers...) belong to the file; as a message 0xFF would be a reset.
    if (!d || midi::isMetaEvent(event)) return;
    std::lock_guard<std::mutex> g(d->lock);
    // A system-exclusive event with data goes out in pieces; one without data takes the short
    // path.
    if (event.status() == 0xF0) {
        if (event.sysexData && event.sysexData->size() > 0)
            sendLongLocked(*d, event.sysexData->bytes(), event.sysexData->size(), due);
        else
            sendShortLocked(*d, event.message, due);
        return;
    }
    uint32_t message = event.message;
    // With redirect asked for and the entry in drum channel mode, each channel message off channel
    // index 9 moves there, e.g. status 0x91 becomes 0x99.
    if (drumRedirect && d->drumChannelMode && event.status() < 0xF0 && event.channel() != 9)
        message = (message & ~0x0Fu) | 9u;
    sendShortLocked(*d, message, due);
}

// Pan (10) and balance (8) are sent with position + 64, e.g. -32 gives 32; both are skipped when
// the entry already has that position.
void setStereoPosition(size_t index, uint8_t channel, int8_t position, platform::DueTime due) {
    OutputDevice* d = entry(index);
    if (!d || channel > 15) return;
    std::lock_guard<std::mutex> g(d->lock);
    if (d->channelSettings[channel].stereoPos == position) return;
    const uint8_t value = static_cast<uint8_t>((int(position) + 64) & 0xFF);
    sendShortLocked(*d, midi::packMessage(uint8_t(0xB0 | channel), 10, value), due);
    sendShortLocked(*d, midi::packMessage(uint8_t(0xB0 | channel), 8, value), due);
    // Stores the position as passed, which the next call compares against, not the value the
    // mirror read back from the 7-bit byte.
    d->channelSettings[channel].stereoPos = position;
}

size_t findOutputDevice(const tix::STRING& text) {
    // Searches from the last entry down, so the last match wins.
    for (size_t i = outputDeviceCount(); i-- > 0;) {
        OutputDevice& d = *outputDevices[i];
        std::lock_guard<std::mutex> g(d.lock);
        if (sameText(d.name, text) || sameText(d.instrument, text)) return i;
    }
    return noPort;
}

tix::STRING outputDeviceName(size_t index) {
    OutputDevice* d = entry(index);
    // Read without the lock: in this file the name is only set when the entry is made.
    return d ? copyText(d->name) : tix::STRING();
}

tix::STRING outputDeviceInstrument(size_t index) {
    OutputDevice* d = entry(index);
    if (!d) return {};
    std::lock_guard<std::mutex> g(d->lock);
    return copyText(d->instrument);
}

tix::STRING outputDeviceVoicesFile(size_t index) {
    OutputDevice* d = entry(index);
    if (!d) return {};
    std::lock_guard<std::mutex> g(d->lock);
    return copyText(d->voicesFile);
}

tix::STRING outputDeviceDrumsFile(size_t index) {
    OutputDevice* d = entry(index);
    if (!d) return {};
    std::lock_guard<std::mutex> g(d->lock);
    return copyText(d->drumsFile);
}

bool isOutputDeviceOpen(size_t index) {
    OutputDevice* d = entry(index);
    if (!d) return false;
    std::lock_guard<std::mutex> g(d->lock);
    return d->isOpen();
}

bool isOutputDevicePresent(size_t index) {
    OutputDevice* d = entry(index);
    if (!d) return false;
    std::lock_guard<std::mutex> g(d->lock);
    return d->present;
}

tix::STRING outputDeviceLabel(size_t index) {
    OutputDevice* d = entry(index);
    if (!d) return {};
    std::lock_guard<std::mutex> g(d->lock);
    tix::STRING label = copyText(d->instrument);
    // The suffix marks an entry the platform no longer lists.
    if (!d->present) label += " (absent)";
    return label;
}

bool isSynthesizerPort(size_t index) {
    OutputDevice* d = entry(index);
    return d && d->isSynthesizer;
}

// The smallest lead among the given ports' connections. Gives 0 for an empty list, or when any
// index is unknown, is the running synthesizer or has no connection.
uint64_t sendLeadMicroseconds(const std::vector<size_t>& indexes) {
    uint64_t lead = UINT64_MAX;
    for (size_t index : indexes) {
        OutputDevice* d = entry(index);
        if (!d) return 0;
        std::lock_guard<std::mutex> g(d->lock);
        if (d->synthesizerOpen || !d->handle) return 0;
        lead = std::min(lead, d->handle->sendLeadMicroseconds());
    }
    return lead == UINT64_MAX ? 0 : lead;
}

int64_t outputDeviceOpenCount(size_t index) {
    OutputDevice* d = entry(index);
    if (!d) return 0;
    std::lock_guard<std::mutex> g(d->lock);
    return d->openCount;
}

// Note-ons for that key not yet matched by a note-off; 0 for an unknown index, channel or key.
int64_t activeNoteCount(size_t index, uint8_t channel, uint8_t note) {
    OutputDevice* d = entry(index);
    if (!d || channel > 15 || note > 127) return 0;
    std::lock_guard<std::mutex> g(d->lock);
    return d->activeNotes[channel][note];
}

ChannelSetting channelSetting(size_t index, uint8_t channel) {
    OutputDevice* d = entry(index);
    if (!d || channel > 15) return {};
    std::lock_guard<std::mutex> g(d->lock);
    return d->channelSettings[channel];
}

void setChannelSetting(size_t index, uint8_t channel, const ChannelSetting& setting) {
    OutputDevice* d = entry(index);
    if (!d || channel > 15) return;
    std::lock_guard<std::mutex> g(d->lock);
    d->channelSettings[channel] = setting;
}

bool drumChannelMode(size_t index) {
    OutputDevice* d = entry(index);
    if (!d) return false;
    std::lock_guard<std::mutex> g(d->lock);
    return d->drumChannelMode;
}

void setDrumChannelMode(size_t index, bool on) {
    if (OutputDevice* d = entry(index)) {
        std::lock_guard<std::mutex> g(d->lock);
        d->drumChannelMode = on;
    }
}

void setOutputDeviceInstrument(size_t index, const tix::STRING& instrument) {
    if (OutputDevice* d = entry(index)) {
        std::lock_guard<std::mutex> g(d->lock);
        d->instrument = copyText(instrument);
    }
}

void setOutputDeviceTables(size_t index, const tix::STRING& voicesFile, const tix::STRING& drumsFile) {
    if (OutputDevice* d = entry(index)) {
        std::lock_guard<std::mutex> g(d->lock);
        d->voicesFile = copyText(voicesFile);
        d->drumsFile = copyText(drumsFile);
    }
}

// The texts are copied under the lock and written to the store without it, in the section named
// after the stable name.
bool storeOutputDeviceSettings(size_t index, platform::SettingsStore& settings) {
    OutputDevice* d = entry(index);
    if (!d) return false;
    std::string instrument, voices, drums;
    {
        std::lock_guard<std::mutex> g(d->lock);
        // The store holds user texts as UTF-8, whatever character set they came in; file names
        // are the platform's bytes and stay as they are.
        instrument = d->instrument.toUtf8().str();
        voices = d->voicesFile.str();
        drums = d->drumsFile.str();
    }
    const std::string section = d->name.str();
    bool ok = settings.setString(section, "playInstrument", instrument);
    // Each setString runs before ok is tested, so one failed write does not skip the later ones;
    // the result is true only when all three succeed.
    ok = settings.setString(section, "voices", voices) && ok;
    ok = settings.setString(section, "drums", drums) && ok;
    return ok;
}

}  // namespace ports

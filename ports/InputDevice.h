// The input port table and MIDI capture.
//
// A port is opened for one owner, a MidiInputListener (a window, through the bridge's posting
// adapter). The platform's input thread only hands over: every short message with its time
// (milliseconds since the port was started), and a notice for every complete system-exclusive
// message once it lies whole in the port's capture buffer. Dumps that the platform delivers in
// pieces are joined before they are announced. The owner reads the captured bytes with
// readCapturedMessage, which always hands the buffer back to the port, so no later dump is lost;
// dumps that complete while the owner still holds the buffer wait in order for it.
//
// Threads: the table is built on the window thread at start-up and keeps its size; open, close,
// read and the accessors run on the owner's (window) thread; the sink runs on the platform's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "platform/MidiBackend.h"

namespace platform {
class SettingsStore;
}

namespace ports {

// Input ports that the table holds at most. Ports the platform lists beyond it are left out of the
// table (inputPortsLeftOut says how many).
constexpr size_t maxInputDevices = 256;

// Clock and transport bytes of an input (0xF8 clock, 0xFA start, 0xFB continue, 0xFC stop), for a
// follower of an external clock. Real-time bytes never reach the owner: they are neither recorded,
// filtered nor passed through; active sensing (0xFE) and system reset (0xFF) go nowhere.
class MidiClockListener {
public:
    virtual ~MidiClockListener() = default;
    // Called on the platform's input thread; return at once. time: milliseconds since the port
    // was opened, as the owner's time stamps.
    virtual void midiClock(size_t input, uint8_t status, uint32_t time) = 0;
};
// Installs the one listener of every input's clock and transport bytes (null: none). The listener
// must stay alive until it is replaced; any thread.
void setMidiClockListener(MidiClockListener* listener);

// The owner of open input ports (windows through bridge/PostedMidiInput.h; tests use a plain one).
// Both calls come on the platform's input thread: queue for the owner's thread and return at once;
// never drop one.
class MidiInputListener {
public:
    virtual ~MidiInputListener() = default;
    // A short message of input (status in the low byte, then the data bytes); ms: milliseconds since
    // the port was opened.
    virtual void shortMessage(size_t input, uint32_t message, uint32_t ms) = 0;
    // The same with the moment it arrived (microseconds on the process clock, from the frame it
    // arrived at when the platform knows it): an owner that passes input on (MIDI through) sends it
    // due then, so it leaves with a constant delay. By default the arrival is not used.
    virtual void shortMessageAt(size_t input, uint32_t message, uint32_t ms, uint64_t arrivalMicroseconds) {
        (void)arrivalMicroseconds;
        shortMessage(input, message, ms);
    }
    // A complete system-exclusive message of input waits in its capture buffer (readCapturedMessage).
    virtual void dumpReady(size_t input) = 0;
};

// The capture buffer's description, as the platform's buffer header had it.
struct CaptureHeader {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uint32_t flags = 0;  // captureDone | captureQueued
};
constexpr uint32_t captureDone = 1;    // holds a message the owner has not read yet
constexpr uint32_t captureQueued = 2;  // handed to the port, free to fill

class InputDevice : public platform::MidiInputSink {
public:
    static constexpr uint32_t captureBufferSize = 10241024;  // a whole bulk dump of about 10 MB

    tix::STRING name;        // stable platform name
    tix::STRING instrument;  // "recInstrument" of the settings section named after name
    std::unique_ptr<platform::MidiInputConnection> handle;
    CaptureHeader header;
    MidiInputListener* owner = nullptr;
    // False while the platform does not list the port; an owned port that goes absent keeps its
    // owner without a handle and is opened again for it when the port returns.
    bool present = true;

    std::string platformName;
    size_t index = 0;
    mutable std::mutex lock;  // handle, header, owner, present, platformName and the capture state below

    // Platform thread. Without an arrival time the message is stamped when the call runs.
    void midiInput(const uint8_t* bytes, size_t size) noexcept override;
    void midiInputAt(const uint8_t* bytes, size_t size, uint64_t arrivalMicroseconds) noexcept override;

private:
    friend void openInputDevice(size_t, MidiInputListener*);
    friend void closeInputDevice(size_t, MidiInputListener*);
    friend size_t readCapturedMessage(size_t, MidiInputListener*,
                                      const std::function<void(const uint8_t*, size_t, uint32_t)>&);
    struct Dump {
        std::vector<uint8_t> bytes;
        uint32_t time = 0;
    };
    std::unique_ptr<uint8_t[]> captureBuffer_;
    uint64_t startUs_ = 0;  // the process clock when the port was opened: time stamps count from here
    std::vector<uint8_t> assembly_;  // a dump still arriving in pieces
    bool assembling_ = false;
    std::deque<Dump> waiting_;       // complete dumps waiting for the buffer
    uint32_t capturedTime_ = 0;      // time stamp of the dump in the buffer

    // Milliseconds from the opening to the arrival, rounded to the nearest; 0 for an arrival
    // stamped before the opening.
    uint32_t elapsedMs(uint64_t arrivalMicroseconds) const;
    // With the lock held: moves the oldest waiting dump into a free buffer and posts it.
    void fillBufferLocked();
    void completeDumpLocked(std::vector<uint8_t>&& bytes, uint32_t time);
};

// Builds the table from the backend's input ports (window thread, at start-up, after the output
// table); "recInstrument" defaults to the port's name. At most maxInputDevices ports, the first in
// the platform's order; the number of ports left out is kept for inputPortsLeftOut.
void buildInputDevices(platform::MidiBackend& backend, platform::SettingsStore& settings);
void buildInputDevices();
size_t inputDeviceCount();
// Follows the platform: ports it lists that the table lacks are added at the end (indices never
// move); entries it no longer lists become absent (an owned one loses its handle, keeps its owner);
// an owned entry that is listed again is opened again for its owner. Any thread but the platform's
// real-time one; the backend's port notices call it.
void refreshInputDevices();
bool isInputDevicePresent(size_t index);
// The instrument name as lists show it: "<instrument> (absent)" while the port is absent.
tix::STRING inputDeviceLabel(size_t index);
// Input ports the platform listed beyond maxInputDevices at the last build (0 normally); start-up
// tells the user when it is not 0.
size_t inputPortsLeftOut();
InputDevice& inputDevice(size_t index);

// Opens the port for owner unless it has an owner already; a port that cannot be opened stays
// closed (the caller counts the ports it owns).
void openInputDevice(size_t index, MidiInputListener* owner);
// Closes the port when owner owns it; afterwards the sink posts nothing more.
void closeInputDevice(size_t index, MidiInputListener* owner);
void closeInputDevices(MidiInputListener* owner);
bool isInputDeviceOpen(size_t index);
MidiInputListener* inputDeviceOwner(size_t index);

// Owner's thread, after dumpReady: calls use(bytes, size, timeStamp) with the message the buffer
// holds (not called when it holds none, e.g. after the port was closed), then hands the buffer back
// to the port. Returns the number of bytes recorded. Only the owner may read.
size_t readCapturedMessage(size_t index, MidiInputListener* owner,
                           const std::function<void(const uint8_t* bytes, size_t size, uint32_t time)>& use);

// The last entry whose name or instrument is the same text as text; SIZE_MAX when none. Characters are
// compared, not bytes: a name read back from an ISO-8859-1 file finds its UTF-8 port (PortText.h).
size_t findInputDevice(const tix::STRING& text);
tix::STRING inputDeviceName(size_t index);
tix::STRING inputDeviceInstrument(size_t index);
void setInputDeviceInstrument(size_t index, const tix::STRING& instrument);
bool storeInputDeviceSettings(size_t index, platform::SettingsStore& settings);

}  // namespace ports

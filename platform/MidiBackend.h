// The platform's MIDI services: port lists, output connections and input connections.
//
// One backend serves the whole process (midiBackend()). It is chosen once: the setting "midiApi"
// (section "MIDI" of the settings store) or the environment variable SONOLUX_MIDI_API ("alsa",
// "jack", "jack-rtmidi", "none"; the environment wins) and otherwise ALSA when /dev/snd/seq exists, else JACK when
// a JACK server answers, else none (no platform ports: the synthesizer port alone). Tests install
// the in-process loopback backend with setMidiBackend().
//
// Port names are the platform's names in the platform's order; a backend opens ports by name, so an
// index that moved because ports came or went in the meantime does not open the wrong port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Receives what an open input port delivers. Runs on a thread of the backend, never on the caller
// of openInput; must not block.
class MidiInputSink {
public:
    virtual ~MidiInputSink() = default;
    // One message, or a piece of a system-exclusive message (a first piece starts with 0xF0 and has
    // no 0xF7, the last piece ends with 0xF7) exactly as the platform delivered it.
    virtual void midiInput(const uint8_t* bytes, size_t size) noexcept = 0;
    // The same, from a backend that knows when the message arrived: microseconds on the process
    // clock (tix::processMicroseconds), taken from the sample frame it arrived at rather than from
    // the moment this call runs. Sinks that keep time stamps override it.
    virtual void midiInputAt(const uint8_t* bytes, size_t size, uint64_t arrivalMicroseconds) noexcept {
        (void)arrivalMicroseconds;
        midiInput(bytes, size);
    }
};

// When a message is due: microseconds on the process clock (tix::processMicroseconds), or dueNow.
using DueTime = uint64_t;
inline constexpr DueTime dueNow = 0;

// An open output port. Not thread-safe: the owner serialises sends (the port table's lock).
class MidiOutputConnection {
public:
    virtual ~MidiOutputConnection() = default;
    // Sends one complete message, or one piece of a system-exclusive message no longer than
    // maxMessageSize(). False when the platform refused it. A backend that places messages at their
    // own sample frame plays the message at due plus its constant latency; the others send at once.
    // Messages leave in the order they were sent, whatever their due times.
    virtual bool send(const uint8_t* bytes, size_t size, DueTime due) = 0;
    bool send(const uint8_t* bytes, size_t size) { return send(bytes, size, dueNow); }
    // The largest message that leaves in one piece; larger system-exclusive messages must be sent
    // in pieces (a first piece from 0xF0, then continuation bytes, the last one ending with 0xF7).
    virtual size_t maxMessageSize() const = 0;
    // How long before its due time a message may be handed over and still leave at its own frame.
    // A player sends this much ahead, so a sender woken late by a busy machine is still on time.
    // 0 for the backends that send at once.
    virtual uint64_t sendLeadMicroseconds() const { return 0; }
};

// An open input port; destroying it closes the port, and no sink call runs after the destructor.
class MidiInputConnection {
public:
    virtual ~MidiInputConnection() = default;
};

class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    // "alsa", "jack", "jack-rtmidi", "loopback" or "none".
    virtual std::string apiName() const = 0;
    // Ports that can be sent to, and ports that can be read from, in the platform's order.
    virtual std::vector<std::string> outputPortNames() = 0;
    virtual std::vector<std::string> inputPortNames() = 0;
    // Null when the port does not exist (any more) or cannot be opened.
    virtual std::unique_ptr<MidiOutputConnection> openOutput(const std::string& portName) = 0;
    virtual std::unique_ptr<MidiInputConnection> openInput(const std::string& portName, MidiInputSink& sink) = 0;
    // Calls handler (on a thread of the backend, never the platform's real-time one) after ports
    // appeared or vanished; null stops the calls, and returns only when no call runs. A backend
    // that cannot tell never calls it. One handler per backend.
    virtual void setPortsChangedHandler(std::function<void()> handler) { (void)handler; }
};

// The name the program's clients of the MIDI system open under: "sonolux", or the client id a session
// manager gave (set before the first client opens). JACK appends "-01", "-02", ... when the name is
// taken already. Any thread.
std::string clientBaseName();
void setClientBaseName(const std::string& name);

// The process-wide backend, created on first use as described above. Window thread at start-up.
MidiBackend& midiBackend();
// Replaces the process-wide backend (tests; before any port table is built or after all ports are
// closed). Null restores the automatic choice on next use.
void setMidiBackend(std::unique_ptr<MidiBackend> backend);

// The API the automatic choice takes now: "alsa", "jack" or "none".
std::string chooseMidiApi();
// Creates a backend for an API name; "none" and unknown names give the backend without ports.
// "jack" is the native JACK backend (every message at its own frame, inputs stamped with their
// frame); "jack-rtmidi" lists and reads through RtMidi and writes every message at the first frame
// of the next cycle, as RtMidi's JACK output does (kept for comparison).
std::unique_ptr<MidiBackend> createMidiBackend(const std::string& api);
// True when a JACK server (JACK_DEFAULT_SERVER or the default one) accepts a client now.
bool jackServerAnswers();

// Names that stay the same from one run to the next: the ALSA client:port numbers at the end of a
// name ("Synth:Synth MIDI 1 24:0" -> "Synth:Synth MIDI 1") are dropped, because they change when
// devices are plugged in another order; names that then repeat get " #2", " #3" in list order.
std::vector<std::string> stablePortNames(const std::vector<std::string>& platformNames);

}  // namespace platform

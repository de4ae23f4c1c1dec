// The native JACK MIDI backend: libjack itself, with every message placed at its own sample frame.
//
// All ports live in the program's one JACK client (JackClient.h), under its one process callback:
// a port connected to a device is named after its role, "to <device>" or "from <device>" (cut to
// JACK's length limit and made unique), and two fixed ports, "midi_out" and "midi_in", stay
// registered while the backend lives. The port lists offer the fixed ones first, as "Sonolux out"
// and "Sonolux in", for wiring in a patchbay; the client's own other ports are not listed.
//
// Output: senders hand each message with the time it is due (DueTime, the process clock). The
// message goes into a lock-free ring of its port; the process callback maps the due time to the
// sample frame one period later and writes the message at that offset within the cycle. So the
// latency is one period, the same for every message. A message whose frame has passed (a late
// sender) goes to the first frame of the current cycle; messages keep the order they were sent in.
//
// Input: the process callback stamps each event with the time of its own frame and copies it into
// a lock-free ring; a delivery thread hands it to the sink with that stamp (midiInputAt).
//
// Real-time rule: the callback takes no lock, allocates nothing and makes no system call but a
// semaphore post. Ports sit in fixed slots handed over with atomics; a slot's port is unregistered
// and its ring freed only after the callback has stopped touching it.
//
// Ports that come and go: JACK's registration notices reach setPortsChangedHandler's handler on the
// client's notice thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/MidiBackend.h"

namespace platform {

class JackMidiPorts;

class JackMidiBackend : public MidiBackend {
public:
    // Null when no JACK server answers.
    static std::unique_ptr<JackMidiBackend> create();
    ~JackMidiBackend() override;

    std::string apiName() const override { return "jack"; }
    // The fixed ports' names in the lists (and in settings), then the JACK names of the other
    // clients' MIDI ports.
    std::vector<std::string> outputPortNames() override;
    std::vector<std::string> inputPortNames() override;
    std::unique_ptr<MidiOutputConnection> openOutput(const std::string& portName) override;
    std::unique_ptr<MidiInputConnection> openInput(const std::string& portName, MidiInputSink& sink) override;
    void setPortsChangedHandler(std::function<void()> handler) override;

    static constexpr const char* ownOutputName = "Sonolux out";  // the fixed port "midi_out"
    static constexpr const char* ownInputName = "Sonolux in";    // the fixed port "midi_in"
    static constexpr const char* ownOutputPort = "midi_out";
    static constexpr const char* ownInputPort = "midi_in";

    // The largest piece of a system-exclusive message sent as one JACK event (well inside a port's
    // buffer for one cycle).
    static constexpr size_t pieceSize = 16000;
    // A due time further ahead than this is taken as "now": a message can wait in the ring only as
    // long as the ones behind it can, and a reset must not wait behind a far future note.
    static constexpr uint64_t maxAheadMicroseconds = 1000000;
    // The most a player sends ahead of due (a period, up to this). Small: what is sent later with
    // an earlier due (live through on the same port) leaves in the order sent, so it can wait
    // behind a message handed over early by up to this much.
    static constexpr uint64_t maxSendLeadMicroseconds = 2000;
    // Ports the backend holds at most at once (the two fixed ones included).
    static constexpr size_t maxPorts = 96;

    // The port name for a role ("to " or "from ") and a device, cut to at most maxLength bytes
    // (whole UTF-8 characters) and made unique with " #2", " #3"... against taken(name).
    static std::string rolePortName(const std::string& role, const std::string& device, size_t maxLength,
                                    const std::function<bool(const std::string&)>& taken);

private:
    explicit JackMidiBackend(std::shared_ptr<class JackMidiPorts> ports) : ports_(std::move(ports)) {}
    // The slots and the process part; open connections keep them alive after the backend ends.
    std::shared_ptr<class JackMidiPorts> ports_;
    std::vector<std::string> listPorts(unsigned long flags, const char* ownName);
    std::mutex watchLock_;
    int portsWatch_ = 0;  // token of the ports-changed handler, 0 when none
};

}  // namespace platform

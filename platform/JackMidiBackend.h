// The native JACK MIDI backend: libjack itself, with every message placed at its own sample frame.
//
// Output: senders hand each message with the time it is due (DueTime, the process clock). The
// message goes into a lock-free ring of its port; the port's process callback maps the due time to
// the sample frame one period later and writes the message at that offset within the cycle. So the
// latency is one period, the same for every message, instead of anything from nothing to a period
// as when every message goes to the first frame of the next cycle. A message whose frame has passed
// (a late sender) goes to the first frame of the current cycle; messages keep the order they were
// sent in, so a message never overtakes an earlier one with a later due time.
//
// Input: the process callback stamps each event with the time of its own frame (the cycle's first
// frame plus the event's offset) and copies it into a lock-free ring; a delivery thread hands it to
// the sink with that stamp (MidiInputSink::midiInputAt), converted to the process clock.
//
// Real-time rule: the process callbacks take no lock, allocate nothing and make no system call but
// a semaphore post; they touch only the port buffer, the ring (jack_ringbuffer, single reader and
// single writer, wait-free) and libjack's time conversions, which read the client's own copy of
// the engine's timer.
//
// Every opened port is its own client named clientBaseName(), so ports open and close independently; ports
// are found by their full JACK name ("client:port") at the moment they are opened.
#pragma once

#include <memory>
#include <mutex>

#include "platform/MidiBackend.h"

typedef struct _jack_client jack_client_t;

namespace platform {

class JackMidiBackend : public MidiBackend {
public:
    // Null when no JACK server answers.
    static std::unique_ptr<JackMidiBackend> create();
    ~JackMidiBackend() override;

    std::string apiName() const override { return "jack"; }
    std::vector<std::string> outputPortNames() override;
    std::vector<std::string> inputPortNames() override;
    std::unique_ptr<MidiOutputConnection> openOutput(const std::string& portName) override;
    std::unique_ptr<MidiInputConnection> openInput(const std::string& portName, MidiInputSink& sink) override;

    // The largest piece of a system-exclusive message sent as one JACK event (well inside a port's
    // buffer for one cycle).
    static constexpr size_t pieceSize = 16000;
    // A due time further ahead than this is taken as "now": a message can wait in the ring only as
    // long as the ones behind it can, and a reset must not wait behind a far future note.
    static constexpr uint64_t maxAheadMicroseconds = 1000000;

private:
    JackMidiBackend() = default;
    std::vector<std::string> listPorts(unsigned long flags);

    std::mutex lock_;  // listClient_
    jack_client_t* listClient_ = nullptr;
    // JACK takes a new connection into its graph at the start of a later cycle: opening waits this
    // long (two periods and a little), and closing an output waits as long again after its ring has
    // emptied, so its last events arrive.
    unsigned settleMs_ = 50;
};

}  // namespace platform

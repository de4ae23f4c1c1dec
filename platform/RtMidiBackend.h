// The MIDI backend of the ALSA sequencer ("alsa"), and RtMidi's way of using JACK ("jack-rtmidi",
// kept to compare with the native JACK backend, JackMidiBackend.h): RtMidi lists the ports and
// carries ALSA output and all input; JACK output goes through libjack itself, whose client can be
// shut down in a safe order (RtMidi's JACK output frees its queue while its process callback may
// still read it), and writes every message at the first frame of the next cycle, as RtMidi does.
//
// Every opened port is its own client (ALSA or JACK, named clientBaseName()), so ports open and close
// independently. Ports are found by name at the moment they are opened.
#pragma once

#include <memory>
#include <mutex>

#include "platform/MidiBackend.h"

class RtMidiIn;
class RtMidiOut;

namespace platform {

class RtMidiBackend : public MidiBackend {
public:
    enum class Api { alsa, jack };

    // Null when the MIDI system cannot be reached (no sequencer device, no JACK server).
    static std::unique_ptr<RtMidiBackend> create(Api api);
    ~RtMidiBackend() override;

    std::string apiName() const override;
    std::vector<std::string> outputPortNames() override;
    std::vector<std::string> inputPortNames() override;
    std::unique_ptr<MidiOutputConnection> openOutput(const std::string& portName) override;
    std::unique_ptr<MidiInputConnection> openInput(const std::string& portName, MidiInputSink& sink) override;

    // The largest piece of a system-exclusive message each system carries: one JACK MIDI event
    // stays well inside a port's buffer for one cycle; RtMidi's ALSA encoder emits a piece whenever
    // its buffer is full, so pieces of one fixed size keep the stream intact.
    static constexpr size_t jackPieceSize = 16000;
    static constexpr size_t alsaPieceSize = 256;

private:
    explicit RtMidiBackend(Api api);
    Api api_;
    // JACK takes a new connection into its graph at the start of a later cycle; what a port sends
    // before that goes nowhere. Opening waits this long (two periods and a little), and closing
    // an output waits as long again after its queue has emptied, so its last events arrive.
    unsigned connectionSettleMs_ = 0;
    std::mutex lock_;  // the listing clients
    std::unique_ptr<RtMidiOut> listOut_;
    std::unique_ptr<RtMidiIn> listIn_;
};

}  // namespace platform

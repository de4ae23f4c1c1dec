// The MIDI backend over RtMidi: the ALSA sequencer or JACK.
//
// Every opened port is its own RtMidi object (its own ALSA or JACK client named "sonolux"), so
// ports open and close independently. Ports are found by name at the moment they are opened.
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

    // The largest piece of a system-exclusive message each system carries. RtMidi's JACK output
    // queue holds 16,384 bytes including a length word, and a larger message vanishes without an
    // error; its ALSA encoder emits a piece whenever its buffer is full, so pieces of one fixed
    // size keep the stream intact.
    static constexpr size_t jackPieceSize = 16000;
    static constexpr size_t alsaPieceSize = 256;

private:
    explicit RtMidiBackend(Api api);
    Api api_;
    // JACK takes a new connection into its graph at the start of a later cycle; what a port sends
    // before that goes nowhere. Opening waits this long (two periods and a little).
    unsigned connectionSettleMs_ = 0;
    std::mutex lock_;  // the listing clients
    std::unique_ptr<RtMidiOut> listOut_;
    std::unique_ptr<RtMidiIn> listIn_;
};

}  // namespace platform

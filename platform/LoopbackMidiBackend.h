// An in-process MIDI backend for tests: named output ports that record what is sent to them and
// named input ports that deliver what a test hands them, optionally wired output -> input so that
// a send arrives as input. No MIDI system is needed and everything is deterministic.
// Any thread; deliveries run on the thread that calls deliver() (or send(), through a wire), which
// plays the part of the platform's thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/MidiBackend.h"

namespace platform {

class LoopbackMidiBackend : public MidiBackend {
public:
    // One message as an output port received it.
    struct Sent {
        std::vector<uint8_t> bytes;
        uint64_t microseconds = 0;  // the process clock when it was sent
        DueTime due = dueNow;       // when the sender said it is due
    };

    LoopbackMidiBackend(std::vector<std::string> outputNames, std::vector<std::string> inputNames,
                        size_t maxMessageSize = 1u << 30);
    ~LoopbackMidiBackend() override;

    std::string apiName() const override { return "loopback"; }
    std::vector<std::string> outputPortNames() override { return outputNames_; }
    std::vector<std::string> inputPortNames() override { return inputNames_; }
    std::unique_ptr<MidiOutputConnection> openOutput(const std::string& portName) override;
    std::unique_ptr<MidiInputConnection> openInput(const std::string& portName, MidiInputSink& sink) override;

    // --- test controls ---
    // Every message sent to the output port since the start or the last clearSent, in order.
    std::vector<Sent> sent(const std::string& outputName) const;
    void clearSent();
    // Hands bytes to the open input port's sink; false when the port is not open.
    bool deliver(const std::string& inputName, const uint8_t* bytes, size_t size);
    bool deliver(const std::string& inputName, const std::vector<uint8_t>& bytes) {
        return deliver(inputName, bytes.data(), bytes.size());
    }
    // From now on, what the output port sends is also delivered to the input port.
    void wire(const std::string& outputName, const std::string& inputName);
    // Makes opening the port fail (a device that refuses), or succeed again.
    void setRefusing(const std::string& portName, bool refuse);
    size_t openOutputCount(const std::string& outputName) const;
    bool isInputOpen(const std::string& inputName) const;

private:
    class Output;
    class Input;
    friend class Output;
    friend class Input;

    std::vector<std::string> outputNames_, inputNames_;
    size_t maxMessageSize_;

    mutable std::mutex outputLock_;  // sent_, openOutputs_, wires_, refusing_
    std::map<std::string, std::vector<Sent>> sent_;
    std::map<std::string, size_t> openOutputs_;
    std::multimap<std::string, std::string> wires_;
    std::set<std::string> refusing_;

    // Held while a sink runs, so closing an input waits for a delivery in progress.
    mutable std::recursive_mutex inputLock_;
    std::map<std::string, MidiInputSink*> openInputs_;

    void recordSend(const std::string& outputName, const uint8_t* bytes, size_t size, DueTime due);
};

}  // namespace platform

/*
 * An in-process test backend where each open port is an Output or Input object holding a reference
 * to the backend and its port name. Opening registers the port in the backend's maps (a count per
 * output name, a sink pointer per input name), and destroying it unregisters the port. A send is
 * recorded in sent_ under outputLock_ and then passed to any wired inputs. Deliveries go through
 * deliver(), which holds inputLock_ while the sink runs. Connections reach the backend through
 * that reference in send and in their destructors.
 */
#include "platform/LoopbackMidiBackend.h"

#include <algorithm>

#include "foundation/Clock.h"

namespace platform {

class LoopbackMidiBackend::Output : public MidiOutputConnection {
public:
    Output(LoopbackMidiBackend& backend, std::string name) : backend_(backend), name_(std::move(name)) {}
    // The count lets several connections share one output name; the entry is erased when the last
    // one closes, so the map never holds a zero count and openOutputCount then answers 0.
    ~Output() override {
        std::lock_guard<std::mutex> g(backend_.outputLock_);
        if (--backend_.openOutputs_[name_] == 0) backend_.openOutputs_.erase(name_);
    }
    bool send(const uint8_t* bytes, size_t size, DueTime due) override {
        // Empty messages and messages over the limit are refused without being recorded, e.g. with
        // maxMessageSize 3 a 4-byte piece returns false and sent() stays unchanged.
        if (size == 0 || size > backend_.maxMessageSize_) return false;
        backend_.recordSend(name_, bytes, size, due);
        return true;
    }
    size_t maxMessageSize() const override { return backend_.maxMessageSize_; }

private:
    LoopbackMidiBackend& backend_;
    std::string name_;
};

class LoopbackMidiBackend::Input : public MidiInputConnection {
public:
    Input(LoopbackMidiBackend& backend, std::string name) : backend_(backend), name_(std::move(name)) {}
    ~Input() override {
        // Because deliver holds this lock while a sink runs, closing waits for a delivery in
        // progress. Being recursive, it lets a sink whose send goes through a wire back into
        // deliver on the same thread relock it.
        std::lock_guard<std::recursive_mutex> g(backend_.inputLock_);
        backend_.openInputs_.erase(name_);
    }

private:
    LoopbackMidiBackend& backend_;
    std::string name_;
};

LoopbackMidiBackend::LoopbackMidiBackend(std::vector<std::string> outputNames, std::vector<std::string> inputNames,
                                         size_t maxMessageSize)
    : outputNames_(std::move(outputNames)), inputNames_(std::move(inputNames)), maxMessageSize_(maxMessageSize) {}

LoopbackMidiBackend::~LoopbackMidiBackend() = default;

std::unique_ptr<MidiOutputConnection> LoopbackMidiBackend::openOutput(const std::string& portName) {
    // Unknown names are rejected before any lock; refusing_ shares outputLock_, so it is checked
    // under it.
    if (std::find(outputNames_.begin(), outputNames_.end(), portName) == outputNames_.end()) return nullptr;
    std::lock_guard<std::mutex> g(outputLock_);
    if (refusing_.count(portName)) return nullptr;
    ++openOutputs_[portName];
    return std::make_unique<Output>(*this, portName);
}

std::unique_ptr<MidiInputConnection> LoopbackMidiBackend::openInput(const std::string& portName, MidiInputSink& sink) {
    if (std::find(inputNames_.begin(), inputNames_.end(), portName) == inputNames_.end()) return nullptr;
    {
        std::lock_guard<std::mutex> g(outputLock_);
        if (refusing_.count(portName)) return nullptr;
    }
    std::lock_guard<std::recursive_mutex> g(inputLock_);
    // A second open of the same input returns null until the first Input is destroyed.
    if (openInputs_.count(portName)) return nullptr;  // one reader per port, like a device
    openInputs_[portName] = &sink;
    return std::make_unique<Input>(*this, portName);
}

void LoopbackMidiBackend::recordSend(const std::string& outputName, const uint8_t* bytes, size_t size, DueTime due) {
    std::vector<std::string> targets;
    {
        std::lock_guard<std::mutex> g(outputLock_);
        // Each entry keeps the send time on the process clock next to the sender's due time, so
        // tests can compare the two.
        sent_[outputName].push_back({std::vector<uint8_t>(bytes, bytes + size), tix::processMicroseconds(), due});
        auto range = wires_.equal_range(outputName);
        // The wire targets are copied under outputLock_ and delivered after it is released, so a
        // sink may send, wire or query again without relocking the non-recursive mutex.
        for (auto it = range.first; it != range.second; ++it) targets.push_back(it->second);
    }
    // A wired input that is not open is skipped without notice, because deliver's false is
    // ignored.
    for (const auto& input : targets) deliver(input, bytes, size);
}

std::vector<LoopbackMidiBackend::Sent> LoopbackMidiBackend::sent(const std::string& outputName) const {
    std::lock_guard<std::mutex> g(outputLock_);
    auto it = sent_.find(outputName);
    return it == sent_.end() ? std::vector<Sent>{} : it->second;
}

void LoopbackMidiBackend::clearSent() {
    std::lock_guard<std::mutex> g(outputLock_);
    sent_.clear();
}

bool LoopbackMidiBackend::deliver(const std::string& inputName, const uint8_t* bytes, size_t size) {
    std::lock_guard<std::recursive_mutex> g(inputLock_);
    auto it = openInputs_.find(inputName);
    if (it == openInputs_.end()) return false;
    it->second->midiInput(bytes, size);
    return true;
}

void LoopbackMidiBackend::wire(const std::string& outputName, const std::string& inputName) {
    std::lock_guard<std::mutex> g(outputLock_);
    // In the multimap one output may feed several inputs; wiring the same pair twice delivers each
    // message twice.
    wires_.emplace(outputName, inputName);
}

void LoopbackMidiBackend::setRefusing(const std::string& portName, bool refuse) {
    std::lock_guard<std::mutex> g(outputLock_);
    // This affects only later opens; connections already open stay open.
    if (refuse)
        refusing_.insert(portName);
    else
        refusing_.erase(portName);
}

size_t LoopbackMidiBackend::openOutputCount(const std::string& outputName) const {
    std::lock_guard<std::mutex> g(outputLock_);
    auto it = openOutputs_.find(outputName);
    return it == openOutputs_.end() ? 0 : it->second;
}

bool LoopbackMidiBackend::isInputOpen(const std::string& inputName) const {
    std::lock_guard<std::recursive_mutex> g(inputLock_);
    return openInputs_.count(inputName) != 0;
}

}  // namespace platform

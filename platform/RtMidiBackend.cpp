#include "platform/RtMidiBackend.h"

#include <RtMidi.h>
#include <chrono>
#include <jack/jack.h>
#include <thread>

namespace platform {

namespace {

const char* const clientName = "sonolux";

// RtMidi reports warnings on stderr and, without an error callback, throws for errors. Every
// failure that matters shows as a port that is not open; nothing is printed.
void ignoreRtMidiError(RtMidiError::Type, const std::string&, void*) {}

RtMidi::Api toRtMidi(RtMidiBackend::Api api) {
    return api == RtMidiBackend::Api::alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

template <typename Port>
std::vector<std::string> listPorts(Port& port) {
    std::vector<std::string> names;
    unsigned count = port.getPortCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(port.getPortName(i));
    return names;
}

template <typename Port>
bool openByName(Port& port, const std::string& portName, const char* ownPortName) {
    unsigned count = port.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (port.getPortName(i) == portName) {
            port.openPort(i, ownPortName);
            return port.isPortOpen();
        }
    }
    return false;
}

class RtMidiOutputConnection : public MidiOutputConnection {
public:
    RtMidiOutputConnection(std::unique_ptr<RtMidiOut> out, size_t pieceSize, unsigned drainMs)
        : out_(std::move(out)), pieceSize_(pieceSize), drainMs_(drainMs) {}
    // RtMidi's close returns after the next JACK cycle, which may already have passed the queue
    // before the last messages (the closing reset) were added; a full cycle more lets them out.
    ~RtMidiOutputConnection() override {
        if (drainMs_) std::this_thread::sleep_for(std::chrono::milliseconds(drainMs_));
    }

    bool send(const uint8_t* bytes, size_t size) override {
        if (size == 0 || size > pieceSize_) return false;
        try {
            out_->sendMessage(bytes, size);
        } catch (const RtMidiError&) {
            return false;
        }
        return true;
    }
    size_t maxMessageSize() const override { return pieceSize_; }

private:
    std::unique_ptr<RtMidiOut> out_;
    size_t pieceSize_;
    unsigned drainMs_;
};

class RtMidiInputConnection : public MidiInputConnection {
public:
    RtMidiInputConnection(std::unique_ptr<RtMidiIn> in) : in_(std::move(in)) {}
    // Destroying the RtMidiIn closes the port and ends its callback thread (ALSA) or JACK client.
    ~RtMidiInputConnection() override = default;

    static void deliver(double, std::vector<unsigned char>* message, void* sink) {
        if (message && !message->empty())
            static_cast<MidiInputSink*>(sink)->midiInput(message->data(), message->size());
    }

private:
    std::unique_ptr<RtMidiIn> in_;
};

}  // namespace

RtMidiBackend::RtMidiBackend(Api api) : api_(api) {}
RtMidiBackend::~RtMidiBackend() = default;

std::unique_ptr<RtMidiBackend> RtMidiBackend::create(Api api) {
    // RtMidi reports a missing JACK server on stderr before an error callback can be set.
    if (api == Api::jack && !jackServerAnswers()) return nullptr;
    std::unique_ptr<RtMidiBackend> backend(new RtMidiBackend(api));
    try {
        backend->listOut_ = std::make_unique<RtMidiOut>(toRtMidi(api), clientName);
        backend->listOut_->setErrorCallback(ignoreRtMidiError, nullptr);
        backend->listIn_ = std::make_unique<RtMidiIn>(toRtMidi(api), clientName);
        backend->listIn_->setErrorCallback(ignoreRtMidiError, nullptr);
    } catch (const RtMidiError&) {
        return nullptr;
    }
    if (api == Api::jack) {
        jack_status_t status;
        if (jack_client_t* probe = jack_client_open("sonolux-probe", JackNoStartServer, &status)) {
            const double periodMs = 1000.0 * jack_get_buffer_size(probe) / jack_get_sample_rate(probe);
            backend->connectionSettleMs_ = static_cast<unsigned>(2 * periodMs) + 2;
            jack_client_close(probe);
        } else {
            backend->connectionSettleMs_ = 50;
        }
    }
    return backend;
}

std::string RtMidiBackend::apiName() const { return api_ == Api::alsa ? "alsa" : "jack"; }

std::vector<std::string> RtMidiBackend::outputPortNames() {
    std::lock_guard<std::mutex> g(lock_);
    try {
        return listPorts(*listOut_);
    } catch (const RtMidiError&) {
        return {};
    }
}

std::vector<std::string> RtMidiBackend::inputPortNames() {
    std::lock_guard<std::mutex> g(lock_);
    try {
        return listPorts(*listIn_);
    } catch (const RtMidiError&) {
        return {};
    }
}

std::unique_ptr<MidiOutputConnection> RtMidiBackend::openOutput(const std::string& portName) {
    try {
        auto out = std::make_unique<RtMidiOut>(toRtMidi(api_), clientName);
        out->setErrorCallback(ignoreRtMidiError, nullptr);
        if (!openByName(*out, portName, "out")) return nullptr;
        if (connectionSettleMs_) std::this_thread::sleep_for(std::chrono::milliseconds(connectionSettleMs_));
        return std::make_unique<RtMidiOutputConnection>(
            std::move(out), api_ == Api::jack ? jackPieceSize : alsaPieceSize, connectionSettleMs_);
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

std::unique_ptr<MidiInputConnection> RtMidiBackend::openInput(const std::string& portName, MidiInputSink& sink) {
    try {
        // The queue is unused: every message goes to the callback.
        auto in = std::make_unique<RtMidiIn>(toRtMidi(api_), clientName, 1);
        in->setErrorCallback(ignoreRtMidiError, nullptr);
        in->ignoreTypes(false, false, false);
        in->setCallback(&RtMidiInputConnection::deliver, &sink);
        if (!openByName(*in, portName, "in")) return nullptr;
        if (connectionSettleMs_) std::this_thread::sleep_for(std::chrono::milliseconds(connectionSettleMs_));
        return std::make_unique<RtMidiInputConnection>(std::move(in));
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

}  // namespace platform

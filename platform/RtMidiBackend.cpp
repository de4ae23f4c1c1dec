#include "platform/RtMidiBackend.h"

#include <RtMidi.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <thread>

namespace platform {

namespace {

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

// An ALSA sequencer output port through RtMidi.
class RtMidiOutputConnection : public MidiOutputConnection {
public:
    RtMidiOutputConnection(std::unique_ptr<RtMidiOut> out, size_t pieceSize)
        : out_(std::move(out)), pieceSize_(pieceSize) {}

    bool send(const uint8_t* bytes, size_t size, DueTime) override {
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
};

// An output port on JACK, written with libjack itself. RtMidi's JACK output cannot be closed
// safely: its destructor frees the message ring while its client is still active, and a process
// cycle that began before the port was marked closed then reads the freed ring (glibc has by then
// overwritten the ring's buffer pointer and write position) and can crash the program after
// everything was sent. Here the client is deactivated, which waits for a running cycle, before
// anything the process callback uses goes away.
class JackOutputConnection : public MidiOutputConnection {
public:
    // Connects a new client's output port to the port named target; null when that fails.
    static std::unique_ptr<JackOutputConnection> open(const std::string& target, unsigned settleMs, unsigned drainMs) {
        std::unique_ptr<JackOutputConnection> c(new JackOutputConnection(drainMs));
        jack_status_t status;
        c->client_ = jack_client_open(clientBaseName().c_str(), JackNoStartServer, &status);
        if (!c->client_) return nullptr;
        c->port_ = jack_port_register(c->client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        c->ring_ = jack_ringbuffer_create(ringBytes);
        if (!c->port_ || !c->ring_) return nullptr;
        jack_on_shutdown(c->client_, &JackOutputConnection::serverShutDown, c.get());
        if (jack_set_process_callback(c->client_, &JackOutputConnection::process, c.get()) != 0) return nullptr;
        if (jack_activate(c->client_) != 0) return nullptr;
        c->active_ = true;
        if (jack_connect(c->client_, jack_port_name(c->port_), target.c_str()) != 0) return nullptr;
        // JACK takes a new connection into its graph at the start of a later cycle.
        if (settleMs) std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        return c;
    }

    ~JackOutputConnection() override {
        if (active_) {
            // What is queued (the closing reset) leaves in the next cycles; then the last events
            // written to the port need one more cycle to reach the connected client.
            for (int i = 0; i < drainLimitMs && !serverGone_.load() && jack_ringbuffer_read_space(ring_) > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (drainMs_) std::this_thread::sleep_for(std::chrono::milliseconds(drainMs_));
            // Returns when no process cycle of this client runs any more.
            jack_deactivate(client_);
        }
        if (client_) jack_client_close(client_);
        if (ring_) jack_ringbuffer_free(ring_);
    }

    bool send(const uint8_t* bytes, size_t size, DueTime) override {
        if (size == 0 || size > RtMidiBackend::jackPieceSize) return false;
        const uint32_t length = static_cast<uint32_t>(size);
        // Waits for room while the process cycles empty the ring; a server that went away or
        // stopped running cycles ends the wait with a refusal.
        for (int i = 0; jack_ringbuffer_write_space(ring_) < sizeof(length) + size; ++i) {
            if (serverGone_.load() || i >= drainLimitMs * 2) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&length), sizeof(length));
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(bytes), size);
        return true;
    }
    size_t maxMessageSize() const override { return RtMidiBackend::jackPieceSize; }

private:
    static constexpr size_t ringBytes = 1u << 16;
    static constexpr int drainLimitMs = 1000;

    explicit JackOutputConnection(unsigned drainMs) : drainMs_(drainMs) {}

    // The JACK process thread: moves every complete queued message into this cycle's port buffer,
    // at the cycle's first frame and in order; what does not fit leaves in the next cycle.
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackOutputConnection*>(arg);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        jack_midi_clear_buffer(buffer);
        uint32_t length = 0;
        while (jack_ringbuffer_peek(self->ring_, reinterpret_cast<char*>(&length), sizeof(length)) == sizeof(length) &&
               jack_ringbuffer_read_space(self->ring_) >= sizeof(length) + length) {
            jack_midi_data_t* data = jack_midi_event_reserve(buffer, 0, length);
            if (!data && jack_midi_get_event_count(buffer) > 0) break;
            jack_ringbuffer_read_advance(self->ring_, sizeof(length));
            if (data)
                jack_ringbuffer_read(self->ring_, reinterpret_cast<char*>(data), length);
            else
                jack_ringbuffer_read_advance(self->ring_, length);  // larger than an empty port buffer takes
        }
        return 0;
    }
    static void serverShutDown(void* arg) { static_cast<JackOutputConnection*>(arg)->serverGone_.store(true); }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    bool active_ = false;
    std::atomic<bool> serverGone_{false};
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
        backend->listOut_ = std::make_unique<RtMidiOut>(toRtMidi(api), clientBaseName());
        backend->listOut_->setErrorCallback(ignoreRtMidiError, nullptr);
        backend->listIn_ = std::make_unique<RtMidiIn>(toRtMidi(api), clientBaseName());
        backend->listIn_->setErrorCallback(ignoreRtMidiError, nullptr);
    } catch (const RtMidiError&) {
        return nullptr;
    }
    if (api == Api::jack) {
        jack_status_t status;
        if (jack_client_t* probe = jack_client_open((clientBaseName() + "-probe").c_str(), JackNoStartServer, &status)) {
            const double periodMs = 1000.0 * jack_get_buffer_size(probe) / jack_get_sample_rate(probe);
            backend->connectionSettleMs_ = static_cast<unsigned>(2 * periodMs) + 2;
            jack_client_close(probe);
        } else {
            backend->connectionSettleMs_ = 50;
        }
    }
    return backend;
}

std::string RtMidiBackend::apiName() const { return api_ == Api::alsa ? "alsa" : "jack-rtmidi"; }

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
    if (api_ == Api::jack) {
        bool listed = false;
        for (const std::string& name : outputPortNames()) listed = listed || name == portName;
        if (!listed) return nullptr;
        return JackOutputConnection::open(portName, connectionSettleMs_, connectionSettleMs_);
    }
    try {
        auto out = std::make_unique<RtMidiOut>(toRtMidi(api_), clientBaseName());
        out->setErrorCallback(ignoreRtMidiError, nullptr);
        if (!openByName(*out, portName, "out")) return nullptr;
        return std::make_unique<RtMidiOutputConnection>(std::move(out), alsaPieceSize);
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

std::unique_ptr<MidiInputConnection> RtMidiBackend::openInput(const std::string& portName, MidiInputSink& sink) {
    try {
        // The queue is unused: every message goes to the callback.
        auto in = std::make_unique<RtMidiIn>(toRtMidi(api_), clientBaseName(), 1);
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

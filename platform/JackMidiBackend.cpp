#include "platform/JackMidiBackend.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/Clock.h"

namespace platform {

namespace {

// JACK's microsecond clock minus the process clock. Both read the monotonic clock on Linux, so this
// is close to 0, but nothing here relies on that.
int64_t jackMinusProcessMicroseconds() {
    const uint64_t before = tix::processMicroseconds();
    const jack_time_t jackNow = jack_get_time();
    const uint64_t after = tix::processMicroseconds();
    return int64_t(jackNow) - int64_t(before + (after - before) / 2);
}

// Frames from a to b on the wrapping frame counter (negative when b lies before a).
int64_t frameDistance(jack_nframes_t a, jack_nframes_t b) { return int64_t(int32_t(b - a)); }

// Owns a client; closing deactivates it first, which returns only when no process cycle of it runs.
struct ClientCloser {
    void operator()(jack_client_t* client) const {
        if (!client) return;
        jack_deactivate(client);
        jack_client_close(client);
    }
};
using ClientHandle = std::unique_ptr<jack_client_t, ClientCloser>;

struct RingFree {
    void operator()(jack_ringbuffer_t* ring) const {
        if (ring) jack_ringbuffer_free(ring);
    }
};
using RingHandle = std::unique_ptr<jack_ringbuffer_t, RingFree>;

// --- output ---

class JackTimedOutput : public MidiOutputConnection {
public:
    // Connects a new client's output port to the port named target; null when that fails.
    static std::unique_ptr<JackTimedOutput> open(const std::string& target, unsigned settleMs) {
        std::unique_ptr<JackTimedOutput> c(new JackTimedOutput(settleMs));
        jack_status_t status;
        c->client_.reset(jack_client_open(clientBaseName().c_str(), JackNoStartServer, &status));
        if (!c->client_) return nullptr;
        c->port_ = jack_port_register(c->client_.get(), "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        c->ring_.reset(jack_ringbuffer_create(ringBytes));
        if (!c->port_ || !c->ring_) return nullptr;
        jack_on_shutdown(c->client_.get(), &JackTimedOutput::serverShutDown, c.get());
        if (jack_set_process_callback(c->client_.get(), &JackTimedOutput::process, c.get()) != 0) return nullptr;
        if (jack_activate(c->client_.get()) != 0) return nullptr;
        if (jack_connect(c->client_.get(), jack_port_name(c->port_), target.c_str()) != 0) return nullptr;
        if (settleMs) std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        return c;
    }

    ~JackTimedOutput() override {
        if (client_) {
            // What is queued (the closing reset) leaves in the next cycles; then the last events
            // written to the port need one more cycle to reach the connected client.
            for (int i = 0; i < drainLimitMs && !serverGone_.load() && jack_ringbuffer_read_space(ring_.get()) > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (settleMs_ && !serverGone_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(settleMs_));
        }
        client_.reset();  // deactivates first: the process callback has ended before the ring goes
    }

    bool send(const uint8_t* bytes, size_t size, DueTime due) override {
        if (size == 0 || size > JackMidiBackend::pieceSize) return false;
        Header header;
        header.length = static_cast<uint32_t>(size);
        const jack_time_t now = jack_get_time();
        header.due = now;
        if (due != dueNow) {
            const int64_t dueJack = int64_t(due) + jackMinusProcessMicroseconds();
            if (dueJack > 0 && uint64_t(dueJack) <= now + JackMidiBackend::maxAheadMicroseconds)
                header.due = jack_time_t(dueJack);
        }
        // Waits for room while the process cycles empty the ring; a server that went away or
        // stopped running cycles ends the wait with a refusal.
        for (int i = 0; jack_ringbuffer_write_space(ring_.get()) < sizeof(header) + size; ++i) {
            if (serverGone_.load() || i >= drainLimitMs * 2) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        jack_ringbuffer_write(ring_.get(), reinterpret_cast<const char*>(&header), sizeof(header));
        jack_ringbuffer_write(ring_.get(), reinterpret_cast<const char*>(bytes), size);
        return true;
    }
    size_t maxMessageSize() const override { return JackMidiBackend::pieceSize; }

private:
    struct Header {
        jack_time_t due = 0;  // JACK's microsecond clock
        uint32_t length = 0;
        uint32_t unused = 0;
    };
    static constexpr size_t ringBytes = 1u << 17;
    static constexpr int drainLimitMs = 1000;

    explicit JackTimedOutput(unsigned settleMs) : settleMs_(settleMs) {}

    // The JACK process thread. Moves every queued message whose frame falls before the end of this
    // cycle into the port buffer at its frame; later ones wait for their cycle.
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackTimedOutput*>(arg);
        jack_ringbuffer_t* ring = self->ring_.get();
        jack_client_t* client = self->client_.get();
        void* buffer = jack_port_get_buffer(self->port_, frames);
        jack_midi_clear_buffer(buffer);
        const jack_nframes_t cycleStart = jack_last_frame_time(client);
        jack_nframes_t lastOffset = 0;
        Header header;
        while (jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&header), sizeof(header)) == sizeof(header) &&
               jack_ringbuffer_read_space(ring) >= sizeof(header) + header.length) {
            // One period after the frame the message is due at: every message has the same latency.
            const jack_nframes_t frame = jack_time_to_frames(client, header.due) + frames;
            int64_t offset = frameDistance(cycleStart, frame);
            if (offset >= int64_t(frames)) break;  // due in a later cycle, and so is everything behind it
            if (offset < int64_t(lastOffset)) offset = lastOffset;  // late, or before an earlier message
            jack_midi_data_t* data = jack_midi_event_reserve(buffer, jack_nframes_t(offset), header.length);
            if (!data && jack_midi_get_event_count(buffer) > 0) break;  // the buffer is full: next cycle
            jack_ringbuffer_read_advance(ring, sizeof(header));
            if (data)
                jack_ringbuffer_read(ring, reinterpret_cast<char*>(data), header.length);
            else
                jack_ringbuffer_read_advance(ring, header.length);  // larger than an empty port buffer takes
            lastOffset = jack_nframes_t(offset);
        }
        return 0;
    }
    static void serverShutDown(void* arg) { static_cast<JackTimedOutput*>(arg)->serverGone_.store(true); }

    RingHandle ring_;        // declared before client_: destroyed after the client is closed
    ClientHandle client_;
    jack_port_t* port_ = nullptr;
    std::atomic<bool> serverGone_{false};
    unsigned settleMs_;
};

// --- input ---

class JackTimedInput : public MidiInputConnection {
public:
    static std::unique_ptr<JackTimedInput> open(const std::string& source, MidiInputSink& sink, unsigned settleMs) {
        std::unique_ptr<JackTimedInput> c(new JackTimedInput(sink));
        jack_status_t status;
        c->client_.reset(jack_client_open(clientBaseName().c_str(), JackNoStartServer, &status));
        if (!c->client_) return nullptr;
        c->port_ = jack_port_register(c->client_.get(), "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        c->ring_.reset(jack_ringbuffer_create(ringBytes));
        if (!c->port_ || !c->ring_) return nullptr;
        jack_on_shutdown(c->client_.get(), &JackTimedInput::serverShutDown, c.get());
        if (jack_set_process_callback(c->client_.get(), &JackTimedInput::process, c.get()) != 0) return nullptr;
        c->delivery_ = std::thread([raw = c.get()] { raw->deliver(); });
        if (jack_activate(c->client_.get()) != 0) return nullptr;
        if (jack_connect(c->client_.get(), source.c_str(), jack_port_name(c->port_)) != 0) return nullptr;
        if (settleMs) std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        return c;
    }

    // No sink call runs after this: the client is deactivated (no more process cycles), then the
    // delivery thread hands over what is left and ends.
    ~JackTimedInput() override {
        if (client_) jack_deactivate(client_.get());
        stopping_.store(true);
        sem_post(&ready_);
        if (delivery_.joinable()) delivery_.join();
        client_.reset();
        sem_destroy(&ready_);
    }

private:
    struct Header {
        jack_time_t arrival = 0;  // JACK's microsecond clock at the event's frame
        uint32_t length = 0;
        uint32_t unused = 0;
    };
    static constexpr size_t ringBytes = 1u << 18;

    explicit JackTimedInput(MidiInputSink& sink) : sink_(sink) { sem_init(&ready_, 0, 0); }

    // The JACK process thread: stamps and queues; the delivery thread does the rest.
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackTimedInput*>(arg);
        jack_client_t* client = self->client_.get();
        jack_ringbuffer_t* ring = self->ring_.get();
        void* buffer = jack_port_get_buffer(self->port_, frames);
        const jack_nframes_t cycleStart = jack_last_frame_time(client);
        const uint32_t count = jack_midi_get_event_count(buffer);
        bool queued = false;
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
            Header header;
            header.arrival = jack_frames_to_time(client, cycleStart + event.time);
            header.length = static_cast<uint32_t>(event.size);
            if (jack_ringbuffer_write_space(ring) < sizeof(header) + event.size) {
                self->dropped_.fetch_add(1, std::memory_order_relaxed);  // the reader is far behind
                continue;
            }
            jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&header), sizeof(header));
            jack_ringbuffer_write(ring, reinterpret_cast<const char*>(event.buffer), event.size);
            queued = true;
        }
        if (queued) sem_post(&self->ready_);
        return 0;
    }
    static void serverShutDown(void* arg) {
        auto* self = static_cast<JackTimedInput*>(arg);
        self->stopping_.store(true);
        sem_post(&self->ready_);
    }

    void deliver() {
        std::vector<uint8_t> bytes(4096);
        jack_ringbuffer_t* ring = ring_.get();
        for (;;) {
            while (sem_wait(&ready_) != 0 && errno == EINTR) {
            }
            Header header;
            while (jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&header), sizeof(header)) == sizeof(header) &&
                   jack_ringbuffer_read_space(ring) >= sizeof(header) + header.length) {
                jack_ringbuffer_read_advance(ring, sizeof(header));
                if (bytes.size() < header.length) bytes.resize(header.length);
                jack_ringbuffer_read(ring, reinterpret_cast<char*>(bytes.data()), header.length);
                const int64_t arrival = int64_t(header.arrival) - jackMinusProcessMicroseconds();
                sink_.midiInputAt(bytes.data(), header.length, arrival > 0 ? uint64_t(arrival) : 0);
            }
            if (stopping_.load()) return;
        }
    }

    MidiInputSink& sink_;
    RingHandle ring_;
    ClientHandle client_;
    jack_port_t* port_ = nullptr;
    sem_t ready_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> dropped_{0};
    std::thread delivery_;
};

}  // namespace

std::unique_ptr<JackMidiBackend> JackMidiBackend::create() {
    if (!jackServerAnswers()) return nullptr;
    std::unique_ptr<JackMidiBackend> backend(new JackMidiBackend);
    jack_status_t status;
    backend->listClient_ = jack_client_open(clientBaseName().c_str(), JackNoStartServer, &status);
    if (!backend->listClient_) return nullptr;
    const double periodMs =
        1000.0 * jack_get_buffer_size(backend->listClient_) / double(jack_get_sample_rate(backend->listClient_));
    backend->settleMs_ = static_cast<unsigned>(2 * periodMs) + 2;
    return backend;
}

JackMidiBackend::~JackMidiBackend() {
    if (listClient_) jack_client_close(listClient_);
}

std::vector<std::string> JackMidiBackend::listPorts(unsigned long flags) {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::string> names;
    if (!listClient_) return names;
    const char** ports = jack_get_ports(listClient_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (!ports) return names;
    for (size_t i = 0; ports[i]; ++i) names.emplace_back(ports[i]);
    jack_free(ports);
    return names;
}

// Ports that take MIDI are the ones a sender connects to, and the other way round.
std::vector<std::string> JackMidiBackend::outputPortNames() { return listPorts(JackPortIsInput); }
std::vector<std::string> JackMidiBackend::inputPortNames() { return listPorts(JackPortIsOutput); }

std::unique_ptr<MidiOutputConnection> JackMidiBackend::openOutput(const std::string& portName) {
    bool listed = false;
    for (const std::string& name : outputPortNames()) listed = listed || name == portName;
    if (!listed) return nullptr;
    return JackTimedOutput::open(portName, settleMs_);
}

std::unique_ptr<MidiInputConnection> JackMidiBackend::openInput(const std::string& portName, MidiInputSink& sink) {
    bool listed = false;
    for (const std::string& name : inputPortNames()) listed = listed || name == portName;
    if (!listed) return nullptr;
    return JackTimedInput::open(portName, sink, settleMs_);
}

}  // namespace platform

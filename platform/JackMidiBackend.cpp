#include "platform/JackMidiBackend.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "platform/JackClient.h"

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

struct RingFree {
    void operator()(jack_ringbuffer_t* ring) const {
        if (ring) jack_ringbuffer_free(ring);
    }
};
using RingHandle = std::unique_ptr<jack_ringbuffer_t, RingFree>;

// Message headers in the rings.
struct OutHeader {
    jack_time_t due = 0;  // JACK's microsecond clock
    uint32_t length = 0;
    uint32_t unused = 0;
};
struct InHeader {
    jack_time_t arrival = 0;  // JACK's microsecond clock at the event's frame
    uint32_t length = 0;
    uint32_t unused = 0;
};

constexpr size_t outRingBytes = 1u << 17;
constexpr size_t inRingBytes = 1u << 18;
constexpr int drainLimitMs = 1000;

// Length of the longest prefix of text within maxBytes that does not cut a UTF-8 character.
size_t utf8Prefix(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

// One port of the client. The callback reads a slot only while its state is `active`; the fields
// are written before the state is published and changed only after the callback has let go.
struct JackPortSlot {
    enum State : int { unused = 0, active = 1 };
    std::atomic<int> state{unused};
    bool output = false;
    bool fixed = false;  // midi_out or midi_in: registered for the backend's whole life
    jack_port_t* port = nullptr;
    RingHandle ring;
    std::atomic<bool> listening{false};  // input: a reader takes what the callback queues
    std::atomic<uint64_t> dropped{0};    // input: events the full ring could not take
    sem_t ready;                         // input: posted by the callback when it queued events
    std::mutex writeLock;                // output: senders sharing a fixed port take turns

    JackPortSlot() { sem_init(&ready, 0, 0); }
    ~JackPortSlot() { sem_destroy(&ready); }
};

// The slots and their processing: one part of the client's process callback.
class JackMidiPorts : public JackProcessPart {
public:
    explicit JackMidiPorts(JackClient& client) : client_(client), slots_(new JackPortSlot[JackMidiBackend::maxPorts]) {
        const double periodMs = 1000.0 * client.bufferSize() / double(client.sampleRate());
        settleMs_ = static_cast<unsigned>(2 * periodMs) + 2;
        registerFixed(slots_[0], true, JackMidiBackend::ownOutputPort);
        registerFixed(slots_[1], false, JackMidiBackend::ownInputPort);
        client_.addProcessPart(this);
    }
    ~JackMidiPorts() override {
        client_.removeProcessPart(this);
        for (size_t i = 0; i < JackMidiBackend::maxPorts; ++i)
            if (slots_[i].port && !client_.serverGone()) jack_port_unregister(client_.handle(), slots_[i].port);
    }

    JackClient& client() { return client_; }
    unsigned settleMs() const { return settleMs_; }
    JackPortSlot* fixedOutput() { return slots_[0].port ? &slots_[0] : nullptr; }
    JackPortSlot* fixedInput() { return slots_[1].port ? &slots_[1] : nullptr; }

    // A new port named for the role and device in a free slot; null when none is free or JACK refuses.
    JackPortSlot* take(bool output, const std::string& device) {
        std::lock_guard<std::mutex> g(lock_);
        JackPortSlot* slot = nullptr;
        for (size_t i = 2; i < JackMidiBackend::maxPorts && !slot; ++i)
            if (slots_[i].state.load() == JackPortSlot::unused && !slots_[i].port) slot = &slots_[i];
        if (!slot) return nullptr;
        jack_client_t* handle = client_.handle();
        const std::string prefix = client_.name() + ":";
        const int fullLimit = jack_port_name_size() - 1;  // without the terminating zero
        const size_t limit = std::min<size_t>(255, size_t(std::max<int>(1, fullLimit - int(prefix.size()))));
        const std::string name = JackMidiBackend::rolePortName(
            output ? "to " : "from ", device, limit,
            [&](const std::string& n) { return jack_port_by_name(handle, (prefix + n).c_str()) != nullptr; });
        slot->port = jack_port_register(handle, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                        output ? JackPortIsOutput : JackPortIsInput, 0);
        slot->ring.reset(jack_ringbuffer_create(output ? outRingBytes : inRingBytes));
        if (!slot->port || !slot->ring) {
            if (slot->port) jack_port_unregister(handle, slot->port);
            slot->port = nullptr;
            slot->ring.reset();
            return nullptr;
        }
        slot->output = output;
        slot->fixed = false;
        slot->listening.store(!output);
        slot->dropped.store(0);
        slot->state.store(JackPortSlot::active);
        return slot;
    }

    // Takes a port out of the callback's use; a fixed port stays, with its ring emptied.
    void release(JackPortSlot& slot) {
        std::lock_guard<std::mutex> g(lock_);
        if (slot.fixed) {
            slot.listening.store(false);
            client_.waitForRunningCycle();
            if (!slot.output) jack_ringbuffer_reset(slot.ring.get());
            return;
        }
        slot.state.store(JackPortSlot::unused);
        client_.waitForRunningCycle();
        if (!client_.serverGone()) jack_port_unregister(client_.handle(), slot.port);
        slot.port = nullptr;
        slot.ring.reset();
    }

    // Claims the fixed input for one reader; false when another one has it.
    bool claimFixedInput() {
        JackPortSlot* slot = fixedInput();
        bool expected = false;
        return slot && slot->listening.compare_exchange_strong(expected, true);
    }

    void jackProcess(uint32_t frames) noexcept override {
        jack_client_t* client = client_.handle();
        const jack_nframes_t cycleStart = jack_last_frame_time(client);
        for (size_t i = 0; i < JackMidiBackend::maxPorts; ++i) {
            JackPortSlot& slot = slots_[i];
            if (slot.state.load(std::memory_order_acquire) != JackPortSlot::active) continue;
            if (slot.output)
                processOutput(client, slot, frames, cycleStart);
            else
                processInput(client, slot, frames, cycleStart);
        }
    }

private:
    void registerFixed(JackPortSlot& slot, bool output, const char* name) {
        slot.port = jack_port_register(client_.handle(), name, JACK_DEFAULT_MIDI_TYPE,
                                       output ? JackPortIsOutput : JackPortIsInput, 0);
        if (!slot.port) return;  // another backend of this process holds it
        slot.ring.reset(jack_ringbuffer_create(output ? outRingBytes : inRingBytes));
        slot.output = output;
        slot.fixed = true;
        slot.state.store(JackPortSlot::active);
    }

    // Moves every queued message whose frame falls before the end of this cycle into the port buffer
    // at its frame; later ones wait for their cycle.
    static void processOutput(jack_client_t* client, JackPortSlot& slot, jack_nframes_t frames,
                              jack_nframes_t cycleStart) {
        jack_ringbuffer_t* ring = slot.ring.get();
        void* buffer = jack_port_get_buffer(slot.port, frames);
        jack_midi_clear_buffer(buffer);
        jack_nframes_t lastOffset = 0;
        OutHeader header;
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
    }

    // Stamps and queues; the reader's delivery thread does the rest.
    static void processInput(jack_client_t* client, JackPortSlot& slot, jack_nframes_t frames,
                             jack_nframes_t cycleStart) {
        if (!slot.listening.load(std::memory_order_acquire)) return;
        jack_ringbuffer_t* ring = slot.ring.get();
        void* buffer = jack_port_get_buffer(slot.port, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        bool queued = false;
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
            InHeader header;
            header.arrival = jack_frames_to_time(client, cycleStart + event.time);
            header.length = static_cast<uint32_t>(event.size);
            if (jack_ringbuffer_write_space(ring) < sizeof(header) + event.size) {
                slot.dropped.fetch_add(1, std::memory_order_relaxed);  // the reader is far behind
                continue;
            }
            jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&header), sizeof(header));
            jack_ringbuffer_write(ring, reinterpret_cast<const char*>(event.buffer), event.size);
            queued = true;
        }
        if (queued) sem_post(&slot.ready);
    }

    JackClient& client_;
    std::unique_ptr<JackPortSlot[]> slots_;
    std::mutex lock_;  // taking and releasing slots (never the callback)
    // JACK takes a new connection into its graph at the start of a later cycle: opening waits this
    // long (two periods and a little), and closing an output waits as long again after its ring has
    // emptied, so its last events arrive.
    unsigned settleMs_ = 50;
};

namespace {

// --- output ---

class JackSlotOutput : public MidiOutputConnection {
public:
    JackSlotOutput(std::shared_ptr<JackMidiPorts> ports, JackPortSlot& slot) : ports_(std::move(ports)), slot_(slot) {}

    ~JackSlotOutput() override {
        JackClient& client = ports_->client();
        // What is queued (the closing reset) leaves in the next cycles; then the last events
        // written to the port need one more cycle to reach the connected client.
        for (int i = 0; i < drainLimitMs && !client.serverGone() && jack_ringbuffer_read_space(slot_.ring.get()) > 0;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!client.serverGone()) std::this_thread::sleep_for(std::chrono::milliseconds(ports_->settleMs()));
        ports_->release(slot_);
    }

    bool send(const uint8_t* bytes, size_t size, DueTime due) override {
        if (size == 0 || size > JackMidiBackend::pieceSize) return false;
        OutHeader header;
        header.length = static_cast<uint32_t>(size);
        const jack_time_t now = jack_get_time();
        header.due = now;
        if (due != dueNow) {
            const int64_t dueJack = int64_t(due) + jackMinusProcessMicroseconds();
            if (dueJack > 0 && uint64_t(dueJack) <= now + JackMidiBackend::maxAheadMicroseconds)
                header.due = jack_time_t(dueJack);
        }
        std::lock_guard<std::mutex> g(slot_.writeLock);
        jack_ringbuffer_t* ring = slot_.ring.get();
        // Waits for room while the process cycles empty the ring; a server that went away or
        // stopped running cycles ends the wait with a refusal.
        for (int i = 0; jack_ringbuffer_write_space(ring) < sizeof(header) + size; ++i) {
            if (ports_->client().serverGone() || i >= drainLimitMs * 2) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&header), sizeof(header));
        jack_ringbuffer_write(ring, reinterpret_cast<const char*>(bytes), size);
        return true;
    }
    size_t maxMessageSize() const override { return JackMidiBackend::pieceSize; }
    // A message is placed at its due frame plus a period; a sender that hands it over a little
    // early (a period, at most maxSendLeadMicroseconds) leaves room for its own late wake-ups.
    uint64_t sendLeadMicroseconds() const override {
        JackClient& client = ports_->client();
        const uint32_t rate = client.sampleRate();
        if (rate == 0) return 0;
        const uint64_t period = uint64_t(client.bufferSize()) * 1000000 / rate;
        return std::min<uint64_t>(period, JackMidiBackend::maxSendLeadMicroseconds);
    }

private:
    std::shared_ptr<JackMidiPorts> ports_;
    JackPortSlot& slot_;
};

// --- input ---

class JackSlotInput : public MidiInputConnection {
public:
    JackSlotInput(std::shared_ptr<JackMidiPorts> ports, JackPortSlot& slot, MidiInputSink& sink)
        : ports_(std::move(ports)), slot_(slot), sink_(sink) {
        delivery_ = std::thread([this] { deliver(); });
    }

    // No sink call runs after this: the callback stops queueing, then the delivery thread hands
    // over what is left and ends.
    ~JackSlotInput() override {
        slot_.listening.store(false);
        ports_->client().waitForRunningCycle();
        stopping_.store(true);
        sem_post(&slot_.ready);
        if (delivery_.joinable()) delivery_.join();
        ports_->release(slot_);
    }

private:
    void deliver() {
        std::vector<uint8_t> bytes(4096);
        jack_ringbuffer_t* ring = slot_.ring.get();
        for (;;) {
            while (sem_wait(&slot_.ready) != 0 && errno == EINTR) {
            }
            InHeader header;
            while (jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&header), sizeof(header)) == sizeof(header) &&
                   jack_ringbuffer_read_space(ring) >= sizeof(header) + header.length) {
                jack_ringbuffer_read_advance(ring, sizeof(header));
                if (bytes.size() < header.length) bytes.resize(header.length);
                jack_ringbuffer_read(ring, reinterpret_cast<char*>(bytes.data()), header.length);
                const int64_t arrival = int64_t(header.arrival) - jackMinusProcessMicroseconds();
                sink_.midiInputAt(bytes.data(), header.length, arrival > 0 ? uint64_t(arrival) : 0);
            }
            if (stopping_.load() || ports_->client().serverGone()) return;
        }
    }

    std::shared_ptr<JackMidiPorts> ports_;
    JackPortSlot& slot_;
    MidiInputSink& sink_;
    std::atomic<bool> stopping_{false};
    std::thread delivery_;
};

}  // namespace

std::string JackMidiBackend::rolePortName(const std::string& role, const std::string& device, size_t maxLength,
                                          const std::function<bool(const std::string&)>& taken) {
    const std::string base = role + device;
    std::string name = base.substr(0, utf8Prefix(base, maxLength));
    for (int n = 2; taken(name) && n < 10000; ++n) {
        const std::string suffix = " #" + std::to_string(n);
        const size_t room = maxLength > suffix.size() ? maxLength - suffix.size() : 0;
        name = base.substr(0, utf8Prefix(base, room)) + suffix;
    }
    return name;
}

std::unique_ptr<JackMidiBackend> JackMidiBackend::create() {
    JackClient* client = JackClient::shared();
    if (!client) return nullptr;
    return std::unique_ptr<JackMidiBackend>(new JackMidiBackend(std::make_shared<JackMidiPorts>(*client)));
}

JackMidiBackend::~JackMidiBackend() { setPortsChangedHandler(nullptr); }

void JackMidiBackend::setPortsChangedHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(watchLock_);
    JackClient& client = ports_->client();
    if (portsWatch_) client.removePortsChangedHandler(portsWatch_);
    portsWatch_ = handler ? client.watchPorts(std::move(handler)) : 0;
}

std::vector<std::string> JackMidiBackend::listPorts(unsigned long flags, const char* ownName) {
    JackClient& client = ports_->client();
    std::vector<std::string> names;
    const bool fixed = (flags & JackPortIsInput) ? ports_->fixedOutput() != nullptr : ports_->fixedInput() != nullptr;
    if (fixed) names.emplace_back(ownName);
    if (client.serverGone()) return names;
    const std::string own = client.name() + ":";
    const char** ports = jack_get_ports(client.handle(), nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (!ports) return names;
    for (size_t i = 0; ports[i]; ++i)
        if (std::string(ports[i]).rfind(own, 0) != 0) names.emplace_back(ports[i]);
    jack_free(ports);
    return names;
}

// Ports that take MIDI are the ones a sender connects to, and the other way round.
std::vector<std::string> JackMidiBackend::outputPortNames() { return listPorts(JackPortIsInput, ownOutputName); }
std::vector<std::string> JackMidiBackend::inputPortNames() { return listPorts(JackPortIsOutput, ownInputName); }

std::unique_ptr<MidiOutputConnection> JackMidiBackend::openOutput(const std::string& portName) {
    if (portName == ownOutputName) {
        JackPortSlot* slot = ports_->fixedOutput();
        return slot ? std::make_unique<JackSlotOutput>(ports_, *slot) : nullptr;
    }
    const std::vector<std::string> names = outputPortNames();
    if (std::find(names.begin(), names.end(), portName) == names.end()) return nullptr;
    JackPortSlot* slot = ports_->take(true, portName);
    if (!slot) return nullptr;
    auto connection = std::make_unique<JackSlotOutput>(ports_, *slot);
    jack_client_t* handle = ports_->client().handle();
    if (jack_connect(handle, jack_port_name(slot->port), portName.c_str()) != 0) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(ports_->settleMs()));
    return connection;
}

std::unique_ptr<MidiInputConnection> JackMidiBackend::openInput(const std::string& portName, MidiInputSink& sink) {
    if (portName == ownInputName) {
        if (!ports_->claimFixedInput()) return nullptr;
        return std::make_unique<JackSlotInput>(ports_, *ports_->fixedInput(), sink);
    }
    const std::vector<std::string> names = inputPortNames();
    if (std::find(names.begin(), names.end(), portName) == names.end()) return nullptr;
    JackPortSlot* slot = ports_->take(false, portName);
    if (!slot) return nullptr;
    auto connection = std::make_unique<JackSlotInput>(ports_, *slot, sink);
    jack_client_t* handle = ports_->client().handle();
    if (jack_connect(handle, portName.c_str(), jack_port_name(slot->port)) != 0) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(ports_->settleMs()));
    return connection;
}

}  // namespace platform

// A JACK client for tests: MIDI ports that record what arrives (with the JACK time of arrival) and
// send what a test queues, and audio inputs that record samples. Uses the server named by
// JACK_DEFAULT_SERVER; open() gives null when no server answers. Tests then skip, unless the test
// script started the server (it exports SONOLUX_REQUIRE_JACK=1): then a server that does not answer
// is a failure, so a suite whose server never came up cannot pass without testing a port.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testing_jack {

// The server the test clients ask for.
inline std::string serverName() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

// Whoever runs the tests says that a JACK server was started for them (scripts/services.sh).
inline bool serverRequired() {
    const char* required = std::getenv("SONOLUX_REQUIRE_JACK");
    return required && *required && std::strcmp(required, "0") != 0;
}

// Ends the current test function (SetUp or the test body) when no server answers: a failure when
// the server was started for the tests, else a skip.
#define SKIP_OR_FAIL_WITHOUT_JACK()                                                                       \
    do {                                                                                                  \
        if (::testing_jack::serverRequired())                                                             \
            FAIL() << "JACK server '" << ::testing_jack::serverName()                                     \
                   << "' does not answer, but the test script started it (SONOLUX_REQUIRE_JACK is set)"; \
        GTEST_SKIP() << "no JACK server '" << ::testing_jack::serverName() << "' answers";                 \
    } while (0)

struct MidiArrival {
    std::vector<uint8_t> bytes;
    uint64_t microseconds = 0;  // JACK's clock (jack_get_time) at the event's frame
    jack_nframes_t frame = 0;   // the server's frame clock at the event
};

class JackTestClient {
public:
    static std::unique_ptr<JackTestClient> open(const std::string& baseName) {
        static std::atomic<int> serial{0};
        return openExactly(baseName + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    }
    // Under exactly this name (a client that leaves and comes back under the same name); null when
    // no server answers or the name is taken.
    static std::unique_ptr<JackTestClient> openExactly(const std::string& name) {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        jack_status_t status;
        jack_client_t* client = jack_client_open(name.c_str(), jack_options_t(JackNoStartServer | JackUseExactName), &status);
        if (!client) return nullptr;
        return std::unique_ptr<JackTestClient>(new JackTestClient(client));
    }
    ~JackTestClient() {
        jack_deactivate(client_);
        jack_client_close(client_);
    }

    // Ports are added before activate(); they are numbered per kind in the order added.
    size_t addMidiInput(const std::string& name) {
        midiIn_.push_back(jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
        received_.emplace_back();
        return midiIn_.size() - 1;
    }
    size_t addMidiOutput(const std::string& name) {
        midiOut_.push_back(jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
        outgoing_.emplace_back();
        sentFrameTimes_.emplace_back();
        return midiOut_.size() - 1;
    }
    size_t addAudioInput(const std::string& name) {
        audioIn_.push_back(jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        audio_.emplace_back();
        return audioIn_.size() - 1;
    }
    bool activate() {
        jack_set_process_callback(client_, &JackTestClient::process, this);
        jack_set_xrun_callback(
            client_, [](void* self) { return ++static_cast<JackTestClient*>(self)->xruns_, 0; }, this);
        return jack_activate(client_) == 0;
    }

    std::string clientName() const { return jack_get_client_name(client_); }
    std::string midiInputName(size_t i) const { return jack_port_name(midiIn_[i]); }
    std::string midiOutputName(size_t i) const { return jack_port_name(midiOut_[i]); }
    std::string audioInputName(size_t i) const { return jack_port_name(audioIn_[i]); }
    jack_client_t* client() const { return client_; }
    uint32_t sampleRate() const { return jack_get_sample_rate(client_); }
    uint64_t now() const { return jack_get_time(); }

    std::vector<MidiArrival> received(size_t input) {
        std::lock_guard<std::mutex> g(mutex_);
        return received_[input];
    }
    void clearReceived() {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& r : received_) r.clear();
    }
    // Queued messages leave in order, as many per cycle as the port buffer takes; one message is
    // one JACK event (so a test can send a dump in pieces).
    void send(size_t output, std::vector<uint8_t> bytes) {
        std::lock_guard<std::mutex> g(mutex_);
        outgoing_[output].push_back(Outgoing{std::move(bytes), 0});
    }
    // The same, written at an absolute frame of the server's frame clock (in the cycle that holds
    // it; at the first frame of the next cycle when that has passed). Frames queued on one port
    // must not decrease.
    void sendAtFrame(size_t output, std::vector<uint8_t> bytes, jack_nframes_t frame) {
        std::lock_guard<std::mutex> g(mutex_);
        outgoing_[output].push_back(Outgoing{std::move(bytes), frame});
    }
    jack_nframes_t frameNow() const { return jack_frame_time(client_); }
    // For each message sent with sendAtFrame, in order: JACK's clock (microseconds) at the frame it
    // was written at, converted in the cycle that wrote it.
    std::vector<uint64_t> sentFrameTimes(size_t output) {
        std::lock_guard<std::mutex> g(mutex_);
        return sentFrameTimes_[output];
    }
    bool allSent() {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& q : outgoing_)
            if (!q.empty()) return false;
        return true;
    }
    std::vector<float> audio(size_t input) {
        std::lock_guard<std::mutex> g(mutex_);
        return audio_[input];
    }
    void setRecordingAudio(bool on) { recordingAudio_ = on; }
    // Cycles the server missed. A JACK server without real-time scheduling misses cycles on a busy
    // machine, and MIDI written by a client that was not finished in time is lost; tests repeat a
    // scenario that lost data only when this count moved.
    unsigned xruns() const { return xruns_.load(); }

    // Connects every existing output port whose name starts with prefix to our audio input.
    void connectAudioSources(const std::string& prefix, size_t input) {
        const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        for (size_t i = 0; ports && ports[i]; ++i)
            if (std::string(ports[i]).rfind(prefix, 0) == 0) jack_connect(client_, ports[i], audioInputName(input).c_str());
        if (ports) jack_free(ports);
    }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    explicit JackTestClient(jack_client_t* client) : client_(client) {}

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackTestClient*>(arg);
        std::lock_guard<std::mutex> g(self->mutex_);
        const jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
        for (size_t p = 0; p < self->midiIn_.size(); ++p) {
            void* buffer = jack_port_get_buffer(self->midiIn_[p], frames);
            uint32_t count = jack_midi_get_event_count(buffer);
            for (uint32_t e = 0; e < count; ++e) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, buffer, e) != 0) continue;
                MidiArrival a;
                a.bytes.assign(event.buffer, event.buffer + event.size);
                a.microseconds = jack_frames_to_time(self->client_, cycleStart + event.time);
                a.frame = cycleStart + event.time;
                self->received_[p].push_back(std::move(a));
            }
        }
        for (size_t p = 0; p < self->midiOut_.size(); ++p) {
            void* buffer = jack_port_get_buffer(self->midiOut_[p], frames);
            jack_midi_clear_buffer(buffer);
            auto& queue = self->outgoing_[p];
            jack_nframes_t last = 0;
            while (!queue.empty()) {
                const auto& m = queue.front();
                jack_nframes_t offset = 0;
                if (m.frame != 0) {
                    const int32_t ahead = int32_t(m.frame - cycleStart);
                    if (ahead >= int32_t(frames)) break;  // a later cycle
                    if (ahead > 0) offset = jack_nframes_t(ahead);
                }
                if (offset < last) offset = last;
                if (jack_midi_max_event_size(buffer) < m.bytes.size()) break;
                if (jack_midi_event_write(buffer, offset, m.bytes.data(), m.bytes.size()) != 0) break;
                if (m.frame != 0) self->sentFrameTimes_[p].push_back(jack_frames_to_time(self->client_, cycleStart + offset));
                last = offset;
                queue.pop_front();
            }
        }
        for (size_t p = 0; p < self->audioIn_.size(); ++p) {
            auto* samples = static_cast<const float*>(jack_port_get_buffer(self->audioIn_[p], frames));
            if (self->recordingAudio_) self->audio_[p].insert(self->audio_[p].end(), samples, samples + frames);
        }
        return 0;
    }

    jack_client_t* client_;
    std::mutex mutex_;
    std::vector<jack_port_t*> midiIn_, midiOut_, audioIn_;
    std::vector<std::vector<MidiArrival>> received_;
    struct Outgoing {
        std::vector<uint8_t> bytes;
        jack_nframes_t frame = 0;  // 0: as soon as possible
    };
    std::vector<std::deque<Outgoing>> outgoing_;
    std::vector<std::vector<uint64_t>> sentFrameTimes_;
    std::vector<std::vector<float>> audio_;
    std::atomic<bool> recordingAudio_{true};
    std::atomic<unsigned> xruns_{0};
};

// Runs a scenario until it succeeds; a failed attempt is repeated (at most `attempts` times in all)
// only when the server reported missed cycles meanwhile, so a real fault still fails at once.
// The scenario returns "" on success or a description of what went wrong.
inline std::string retryOverXruns(JackTestClient& client, int attempts, const std::function<std::string()>& scenario) {
    std::string problem;
    for (int i = 0; i < attempts; ++i) {
        const unsigned before = client.xruns();
        problem = scenario();
        if (problem.empty()) return {};
        if (client.xruns() == before) return problem;
        problem += " (after missed JACK cycles)";
    }
    return problem;
}

// Joins what arrived into whole messages: system-exclusive pieces (a first piece from 0xF0
// without 0xF7, continuation pieces, the last ending with 0xF7) become one message.
inline std::vector<std::vector<uint8_t>> joinMessages(const std::vector<MidiArrival>& arrivals) {
    std::vector<std::vector<uint8_t>> messages;
    bool inSysex = false;
    for (const auto& a : arrivals) {
        if (a.bytes.empty()) continue;
        if (inSysex && a.bytes[0] < 0xF8) {
            messages.back().insert(messages.back().end(), a.bytes.begin(), a.bytes.end());
        } else {
            messages.push_back(a.bytes);
            inSysex = a.bytes[0] == 0xF0;
        }
        if (inSysex && messages.back().back() == 0xF7) inSysex = false;
    }
    return messages;
}

}  // namespace testing_jack

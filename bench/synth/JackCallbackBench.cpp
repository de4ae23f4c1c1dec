// The synthesizer on JACK, two ways, on a running server (bench/synth/jack_callback.sh starts a
// dummy one at 256 frames):
//
//  ring      the way the program plays: the synthesizer renders ahead on a thread of its own into a
//            lock-free ring (JackSynthOutput::play, 1 and 2 periods ahead); the callback only copies.
//  callback  the alternative: MIDI goes through a single-producer single-consumer queue to the
//            process callback, which hands it to the synthesizer and renders the period itself.
//
// For each: the process callback's own time per period (median, p99, max) with 16 voices sounding,
// beside the period length; the periods that lacked audio (ring) ; the xruns the server reported;
// and the latency from a note-on to its first sample at a capture client's input (both clients in
// one graph, so no device latency is included), over 40 notes sent at random moments.
//
// Not a test: figures only. Usage: bench_synth_jack [SECONDS per measurement, default 10], or
// bench_synth_jack --xruns SECONDS to count the server's xruns only, or --silent SECONDS for a
// client that plays silence (the control of bench/synth/demo_xruns.sh).
#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "midi/MidiData.h"
#include "platform/JackClient.h"
#include "synth/JackSynthOutput.h"
#include "synth/LevelRing.h"
#include "synth/MidiSynthesizer.h"

namespace {

using Clock = std::chrono::steady_clock;

uint64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// The rich sound of the speed measurement on module 0, held without decay, so that 16 voices keep
// sounding with every modulator, both sub-oscillators and the envelope at work.
void installRichSound(synth::MidiSynth& s) {
    for (unsigned k = 0; k < 2; ++k) s.setSubOscillator(0, k, synth::SubOscillatorSettings{0, 0.5, 1});
    s.setAm(0, synth::AmSettings{synth::sine, 1, 0, 1});
    s.setFm(0, synth::FmSettings{synth::sine, 1, false, 1});
    s.setEnvelope(0, synth::EnvelopeSettings{true, 0, 0, 100, 100, 0.5, 65535, 500});
}

// The other design: MIDI through a queue into the callback, rendering in the callback.
class RenderInCallback : public platform::JackProcessPart {
public:
    RenderInCallback(jack_client_t* client, synth::MidiSynth& synthesizer) : client_(client), synth_(synthesizer) {
        ports_[0] = jack_port_register(client, "bench_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        ports_[1] = jack_port_register(client, "bench_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        queue_ = jack_ringbuffer_create(4096 * sizeof(uint32_t));
        mix_.resize(2 * 8192);
        times_.resize(1 << 16);
    }
    ~RenderInCallback() override {
        jack_port_unregister(client_, ports_[0]);
        jack_port_unregister(client_, ports_[1]);
        jack_ringbuffer_free(queue_);
    }
    // The one sender.
    void send(uint32_t message) { jack_ringbuffer_write(queue_, reinterpret_cast<const char*>(&message), sizeof message); }
    void jackProcess(uint32_t n) noexcept override {
        const uint64_t start = nowNs();
        uint32_t message;
        while (jack_ringbuffer_read(queue_, reinterpret_cast<char*>(&message), sizeof message) == sizeof message)
            synth_.sendToSynthesizer(message);
        synth_.render(mix_.data(), n);
        auto* l = static_cast<float*>(jack_port_get_buffer(ports_[0], n));
        auto* r = static_cast<float*>(jack_port_get_buffer(ports_[1], n));
        for (uint32_t i = 0; i < n; ++i) {
            l[i] = float(mix_[2 * i]) / 8388608.0f;
            r[i] = float(mix_[2 * i + 1]) / 8388608.0f;
        }
        const size_t k = count_.load(std::memory_order_relaxed);
        if (k < times_.size()) {
            times_[k] = uint32_t(nowNs() - start);
            count_.store(k + 1, std::memory_order_release);
        }
    }
    std::string portName() const { return jack_port_name(ports_[0]); }
    void restartTiming() { count_.store(0); }
    std::vector<uint32_t> timings() const {
        return std::vector<uint32_t>(times_.begin(), times_.begin() + long(count_.load(std::memory_order_acquire)));
    }

private:
    jack_client_t* client_;
    synth::MidiSynth& synth_;
    jack_port_t* ports_[2];
    jack_ringbuffer_t* queue_;
    std::vector<synth::Sample> mix_;
    std::vector<uint32_t> times_;
    std::atomic<size_t> count_{0};
};

// A second client: counts xruns and finds the frame where sound starts on its input.
class Capture {
public:
    Capture() {
        jack_status_t status;
        client_ = jack_client_open("bench-capture", JackNoStartServer, &status);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Capture::process, this);
        jack_set_xrun_callback(client_, [](void* self) { return static_cast<Capture*>(self)->xruns_++, 0; }, this);
        jack_activate(client_);
    }
    ~Capture() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }
    unsigned xruns() const { return xruns_.load(); }
    void listenTo(const std::string& port) {
        const char** all = jack_port_get_all_connections(client_, in_);
        for (size_t i = 0; all && all[i]; ++i) jack_disconnect(client_, all[i], jack_port_name(in_));
        if (all) jack_free(all);
        jack_connect(client_, port.c_str(), jack_port_name(in_));
    }
    // Arms onset detection; onsetUs() then gives JACK's time of the first loud frame, or 0.
    void arm() {
        onset_.store(0);
        armed_.store(true);
    }
    uint64_t onsetUs() const { return onset_.load(); }
    // Whole periods in a row that were silent at the input.
    unsigned quietPeriods() const { return quiet_.load(); }

private:
    static int process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<Capture*>(arg);
        const auto* s = static_cast<const float*>(jack_port_get_buffer(self->in_, n));
        jack_nframes_t loud = n;
        for (jack_nframes_t i = 0; i < n && loud == n; ++i)
            if (std::fabs(s[i]) > 0.01f) loud = i;
        self->quiet_.store(loud == n ? self->quiet_.load() + 1 : 0);
        if (self->armed_.load() && loud < n) {
            self->onset_.store(jack_frames_to_time(self->client_, jack_last_frame_time(self->client_) + loud));
            self->armed_.store(false);
        }
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::atomic<unsigned> xruns_{0};
    std::atomic<bool> armed_{false};
    std::atomic<uint64_t> onset_{0};
    std::atomic<unsigned> quiet_{0};
};

struct Summary {
    double median = 0, p99 = 0, max = 0;  // microseconds
    size_t periods = 0;
};

Summary summarise(std::vector<uint32_t> ns) {
    Summary s;
    s.periods = ns.size();
    if (ns.empty()) return s;
    std::sort(ns.begin(), ns.end());
    s.median = ns[ns.size() / 2] / 1000.0;
    s.p99 = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    s.max = ns.back() / 1000.0;
    return s;
}

// note-on to first sound, over count notes at random moments; send(message) hands a message over.
template <class Send>
std::vector<double> measureLatency(Capture& capture, Send send, int count) {
    std::vector<double> ms;
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i) {
        // Silence at the input first (what was rendered before the last all-sound-off has played).
        const auto quietBy = Clock::now() + std::chrono::seconds(2);
        while (capture.quietPeriods() < 4 && Clock::now() < quietBy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
        capture.arm();
        const uint64_t sent = jack_get_time();
        send(midi::packMessage(0x90, 45, 127));
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (capture.onsetUs() == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (capture.onsetUs() != 0) ms.push_back(double(int64_t(capture.onsetUs() - sent)) / 1000.0);
        send(midi::packMessage(0xB0, 120, 0));  // all sound off: silence before the next note
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

void printLatency(const char* what, const std::vector<double>& ms) {
    if (ms.empty()) {
        std::printf("  %-34s no onset captured\n", what);
        return;
    }
    std::printf("  %-34s min %.2f  median %.2f  max %.2f ms (%zu notes)\n", what, ms.front(), ms[ms.size() / 2],
                ms.back(), ms.size());
}

void printCallback(const char* what, const Summary& s, double periodUs) {
    std::printf("  %-34s median %7.1f us  p99 %7.1f us  max %7.1f us  (%zu periods; period %.1f us: median %.2f%%, p99 %.2f%%)\n",
                what, s.median, s.p99, s.max, s.periods, periodUs, 100 * s.median / periodUs, 100 * s.p99 / periodUs);
}

void holdSixteen(synth::MidiSynth& s, const std::function<void(uint32_t)>& send) {
    for (uint32_t note = 40; note < 56; ++note) send(midi::packMessage(0x90, uint8_t(note), 100));
    (void)s;
}

}  // namespace

int main(int argc, char** argv) {
    // --xruns SECONDS: only counts the server's xruns for that long (bench/synth/demo_xruns.sh).
    if (argc > 2 && std::string(argv[1]) == "--xruns") {
        Capture monitor;
        if (!monitor.ok()) return 1;
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
        std::printf("%u\n", monitor.xruns());
        return 0;
    }
    // --silent SECONDS: a client of the same shape as the synthesizer's (two audio outputs on the
    // physical playback ports) that plays silence for that long: the control for the xrun count.
    if (argc > 2 && std::string(argv[1]) == "--silent") {
        jack_status_t status;
        jack_client_t* silent = jack_client_open("Control", JackNoStartServer, &status);
        if (!silent) return 1;
        static jack_port_t* outs[2];
        for (int c = 0; c < 2; ++c)
            outs[c] = jack_port_register(silent, c ? "out_right" : "out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(
            silent,
            [](jack_nframes_t n, void*) {
                for (jack_port_t* p : outs) std::fill_n(static_cast<float*>(jack_port_get_buffer(p, n)), n, 0.0f);
                return 0;
            },
            nullptr);
        jack_activate(silent);
        jack_connect(silent, jack_port_name(outs[0]), "system:playback_1");
        jack_connect(silent, jack_port_name(outs[1]), "system:playback_2");
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
        jack_client_close(silent);
        return 0;
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    platform::JackClient* client = platform::JackClient::shared();
    if (!client) {
        std::fprintf(stderr, "no JACK server answers (JACK_DEFAULT_SERVER=%s)\n",
                     std::getenv("JACK_DEFAULT_SERVER") ? std::getenv("JACK_DEFAULT_SERVER") : "");
        return 1;
    }
    Capture capture;
    if (!capture.ok()) return 1;
    const uint32_t rate = client->sampleRate(), period = client->bufferSize();
    const double periodUs = 1e6 * period / rate;
    std::printf("server: %u Hz, %u frames per period (%.2f ms)\n", rate, period, periodUs / 1000);

    synth::MidiSynth& s = synth::midiSynthesizer();
    s.initializeSynthesizer();
    s.changeSampleRate(rate);
    s.setVoiceCountForTesting(16);
    synth::LevelRing meter;

    for (const char* sound : {"plain sine", "rich (2 subs, AM, FM, envelope)"}) {
        if (std::string(sound) != "plain sine") installRichSound(s);
        std::printf("\n16 voices, %s:\n", sound);

        // The kept design: rendering ahead into the ring, 1 and 2 periods.
        synth::JackSynthOutput::Failure failure;
        synth::JackSynthOutput* output = synth::JackSynthOutput::shared(failure);
        if (!output) return 1;
        for (unsigned lead : {1u, 2u}) {
            std::atomic<bool> stop{false};
            std::thread renderer([&] { output->play(s, meter, stop, lead); });
            s.allSoundOff();
            holdSixteen(s, [&](uint32_t m) { s.sendToSynthesizer(m); });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const unsigned xrunsBefore = capture.xruns();
            output->startTiming();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            std::vector<uint32_t> times(synth::JackSynthOutput::timingCapacity);
            times.resize(output->timings(times.data(), times.size()));
            const uint64_t lacking = output->underruns();
            const unsigned xruns = capture.xruns() - xrunsBefore;
            std::printf(" ring, %u period%s ahead (voices sounding: %d):\n", lead, lead > 1 ? "s" : "",
                        std::popcount(s.activeVoiceMask()));
            printCallback("callback time", summarise(times), periodUs);
            std::printf("  %-34s %llu of %zu periods lacked audio; %u xruns\n", "dropouts",
                        (unsigned long long)lacking, times.size(), xruns);
            capture.listenTo(output->portName(0));
            s.allSoundOff();
            printLatency("note-on to sound", measureLatency(capture, [&](uint32_t m) { s.sendToSynthesizer(m); }, 40));
            stop = true;
            renderer.join();
            s.allSoundOff();
        }

        // The alternative: rendering in the callback.
        RenderInCallback inCallback(client->handle(), s);
        client->addProcessPart(&inCallback);
        holdSixteen(s, [&](uint32_t m) { inCallback.send(m); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const unsigned xrunsBefore = capture.xruns();
        inCallback.restartTiming();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const Summary rendered = summarise(inCallback.timings());
        const unsigned xruns = capture.xruns() - xrunsBefore;
        std::printf(" rendering in the callback (voices sounding: %d):\n", std::popcount(s.activeVoiceMask()));
        printCallback("callback time", rendered, periodUs);
        std::printf("  %-34s %u xruns\n", "dropouts", xruns);
        capture.listenTo(inCallback.portName());
        inCallback.send(midi::packMessage(0xB0, 120, 0));
        printLatency("note-on to sound", measureLatency(capture, [&](uint32_t m) { inCallback.send(m); }, 40));
        client->removeProcessPart(&inCallback);
        s.allSoundOff();
    }
    return 0;
}

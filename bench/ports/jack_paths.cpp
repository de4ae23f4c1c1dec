// How precisely MIDI reaches JACK through each backend, measured in the frame domain, on the JACK
// server named by JACK_DEFAULT_SERVER (bench/ports/jack_paths.sh starts one per period and prints
// the table).
//
// Output (BM_PlayLateness/0 = RtMidi's way, every message at the first frame of the next cycle;
// /1 = the native backend, every message at its own frame): the player plays a song of 400 notes
// at irregular gaps of 7 to 61 ms to a capture client in this process, while another thread keeps
// the second core busy. The capture client records each event's absolute frame (the cycle's first
// frame plus the event's offset). Lateness is the frame position against the song's time, relative
// to the least late note; the jitter is its 99th percentile minus its median. latency_ms is the
// median of the absolute delay from the moment each note was due to its frame.
//
// Input (BM_InputStamps/0 = RtMidi's JACK input, /1 = native): a sending client writes 400 notes at
// exact frames; the error is each note's time stamp against the time of its frame on JACK's clock,
// relative to the first note.
//
// Every figure comes with the server's xruns during the run: the dummy driver's frame clock follows
// real time only while there are none.
#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

#include "foundation/Clock.h"
#include "platform/MidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/EventPath.h"
#include "player/MidiPlayerThread.h"
#include "ports/OutputDevice.h"

namespace {

const char* backendName(int64_t path) { return path ? "jack" : "jack-rtmidi"; }

// A client with one MIDI input and one MIDI output. The process callback records arrivals into a
// preallocated table and writes queued notes at their frames; it allocates nothing.
class FrameClient {
public:
    struct Arrival {
        jack_nframes_t frame;
        uint8_t bytes[3];
    };

    FrameClient() {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        const std::string name = "frame-capture-" + std::to_string(::getpid());
        client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        arrivals_.resize(8192);
        jack_set_process_callback(client_, &FrameClient::process, this);
        jack_set_xrun_callback(client_, [](void* self) { return ++static_cast<FrameClient*>(self)->xruns_, 0; }, this);
        jack_activate(client_);
    }
    ~FrameClient() {
        if (!client_) return;
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    bool ok() const { return client_ && in_ && out_; }
    jack_client_t* client() const { return client_; }
    std::string inputName() const { return jack_port_name(in_); }
    std::string outputName() const { return jack_port_name(out_); }
    double sampleRate() const { return jack_get_sample_rate(client_); }
    jack_nframes_t period() const { return jack_get_buffer_size(client_); }
    unsigned xruns() const { return xruns_.load(); }

    void clear() { count_.store(0); }
    std::vector<Arrival> arrivals() const {
        return std::vector<Arrival>(arrivals_.begin(), arrivals_.begin() + count_.load());
    }
    // Notes to write at absolute frames (rising); set before start, read only by the process thread.
    void schedule(std::vector<std::pair<jack_nframes_t, uint8_t>> notes) {
        sendNext_.store(0);
        toSend_ = std::move(notes);
        sentTimes_.assign(toSend_.size(), 0);
        sendCount_.store(toSend_.size(), std::memory_order_release);
    }
    // JACK's clock at the frame each scheduled note was written at (converted in its cycle).
    std::vector<jack_time_t> sentTimes() const { return sentTimes_; }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<FrameClient*>(arg);
        const jack_nframes_t start = jack_last_frame_time(self->client_);
        void* in = jack_port_get_buffer(self->in_, frames);
        for (uint32_t i = 0, n = jack_midi_get_event_count(in); i < n; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, in, i) != 0) continue;
            const size_t k = self->count_.load(std::memory_order_relaxed);
            if (k >= self->arrivals_.size()) break;
            Arrival& a = self->arrivals_[k];
            a.frame = start + e.time;
            for (size_t b = 0; b < 3; ++b) a.bytes[b] = b < e.size ? e.buffer[b] : 0;
            self->count_.store(k + 1, std::memory_order_release);
        }
        void* out = jack_port_get_buffer(self->out_, frames);
        jack_midi_clear_buffer(out);
        size_t next = self->sendNext_.load(std::memory_order_relaxed);
        const size_t total = self->sendCount_.load(std::memory_order_acquire);
        while (next < total) {
            const auto [frame, note] = self->toSend_[next];
            const int32_t offset = int32_t(frame - start);
            if (offset >= int32_t(frames)) break;
            const jack_midi_data_t bytes[3] = {0x90, note, 100};
            const jack_nframes_t at = jack_nframes_t(std::max(offset, 0));
            jack_midi_event_write(out, at, bytes, 3);
            self->sentTimes_[next] = jack_frames_to_time(self->client_, start + at);
            ++next;
        }
        self->sendNext_.store(next, std::memory_order_relaxed);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::vector<Arrival> arrivals_;
    std::atomic<size_t> count_{0};
    std::vector<std::pair<jack_nframes_t, uint8_t>> toSend_;
    std::vector<jack_time_t> sentTimes_;
    std::atomic<size_t> sendNext_{0}, sendCount_{0};
    std::atomic<unsigned> xruns_{0};
};

struct Spinner {
    std::atomic<bool> on{true};
    std::thread thread{[this] {
        while (on.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(on);
    }};
    ~Spinner() {
        on = false;
        thread.join();
    }
};

double percentile(const std::vector<double>& sorted, double p) {
    return sorted[std::min(sorted.size() - 1, size_t(p / 100 * double(sorted.size() - 1) + 0.5))];
}

void report(benchmark::State& state, std::vector<double> late, unsigned xruns, double periodMs) {
    std::sort(late.begin(), late.end());
    state.counters["median_ms"] = percentile(late, 50);
    state.counters["p99_ms"] = percentile(late, 99);
    state.counters["max_ms"] = late.back();
    state.counters["jitter_ms"] = percentile(late, 99) - percentile(late, 50);
    state.counters["period_ms"] = periodMs;
    state.counters["xruns"] = xruns;
}

void BM_PlayLateness(benchmark::State& state) {
    FrameClient capture;
    if (!capture.ok()) return state.SkipWithError("no JACK server answers");
    auto backend = platform::createMidiBackend(backendName(state.range(0)));
    if (backend->apiName() != backendName(state.range(0))) return state.SkipWithError("backend not available");
    platform::SettingsStore settings("/tmp/sonolux-bench-jack-paths.ini", "");
    ports::buildOutputDevices(*backend, settings);
    const size_t port = ports::findOutputDevice(tix::STRING(capture.inputName().c_str()));
    if (port == ports::noPort || !ports::openOutputDevice(port)) return state.SkipWithError("capture port did not open");

    midi::MidiData song;
    song.tempo = 960;  // a bar of 250 ms keeps the tail short
    std::mt19937 random(7);
    std::vector<uint32_t> times;
    for (uint32_t i = 0, t = 100; i < 400; ++i, t += 7 + random() % 55) {
        midi::MidiEvent on;
        on.time = t;
        on.message = midi::packMessage(0x90, uint8_t(40 + i % 40), 100);
        song.addEvent(on);
        times.push_back(t);
    }

    std::vector<double> late, latency;
    unsigned xruns = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the opening reset is out
        capture.clear();
        const unsigned xrunsBefore = capture.xruns();
        player::DirectEventPath path;
        tix::Ref<player::MidiPlayerThread> player(
            new player::MidiPlayerThread(path, player::makeSongSnapshot(song), port, false));
        {
            Spinner busy;
            const uint64_t start = tix::processMicroseconds();
            player->StartThread();
            player->WaitForThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            xruns += capture.xruns() - xrunsBefore;
            // The start on the frame clock: process clock -> JACK's clock -> frame.
            const int64_t jackMinusProcess = int64_t(jack_get_time()) - int64_t(tix::processMicroseconds());
            const jack_nframes_t startFrame = jack_time_to_frames(capture.client(), jack_time_t(int64_t(start) + jackMinusProcess));
            std::vector<double> offsets;
            for (const auto& a : capture.arrivals())
                if ((a.bytes[0] & 0xF0) == 0x90 && a.bytes[2] > 0 && offsets.size() < times.size())
                    offsets.push_back(double(int32_t(a.frame - startFrame)) * 1000.0 / capture.sampleRate() -
                                      times[offsets.size()]);
            if (offsets.size() != times.size()) return state.SkipWithError("notes missing");
            const double base = *std::min_element(offsets.begin(), offsets.end());
            for (double o : offsets) {
                late.push_back(o - base);
                latency.push_back(o);
            }
        }
    }
    ports::closeOutputDevice(port);
    std::remove("/tmp/sonolux-bench-jack-paths.ini");
    report(state, late, xruns, 1000.0 * capture.period() / capture.sampleRate());
    std::sort(latency.begin(), latency.end());
    state.counters["latency_ms"] = percentile(latency, 50);
}
BENCHMARK(BM_PlayLateness)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

struct StampSink : platform::MidiInputSink {
    std::mutex lock;
    std::vector<uint64_t> stamps;
    void midiInput(const uint8_t* bytes, size_t size) noexcept override {
        midiInputAt(bytes, size, tix::processMicroseconds());
    }
    void midiInputAt(const uint8_t* bytes, size_t size, uint64_t at) noexcept override {
        std::lock_guard<std::mutex> g(lock);
        if (size == 3 && bytes[0] == 0x90) stamps.push_back(at);
    }
};

void BM_InputStamps(benchmark::State& state) {
    FrameClient sender;
    if (!sender.ok()) return state.SkipWithError("no JACK server answers");
    auto backend = platform::createMidiBackend(backendName(state.range(0)));
    if (backend->apiName() != backendName(state.range(0))) return state.SkipWithError("backend not available");
    std::vector<double> errors;
    unsigned xruns = 0;
    for (auto _ : state) {
        StampSink sink;
        auto input = backend->openInput(sender.outputName(), sink);
        if (!input) return state.SkipWithError("input did not open");
        std::mt19937 random(11);
        std::vector<std::pair<jack_nframes_t, uint8_t>> notes;
        jack_nframes_t frame = jack_frame_time(sender.client()) + 8 * sender.period();
        for (int i = 0; i < 400; ++i, frame += 101 + random() % 1500) notes.emplace_back(frame, uint8_t(40 + i % 40));
        const unsigned xrunsBefore = sender.xruns();
        {
            Spinner busy;
            sender.schedule(notes);
            const double seconds = double(int32_t(notes.back().first - notes.front().first)) / sender.sampleRate();
            std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000) + 500));
        }
        xruns += sender.xruns() - xrunsBefore;
        input.reset();
        if (sink.stamps.size() != notes.size()) return state.SkipWithError("notes missing");
        // Against the time of each note's frame on JACK's clock, relative to the first note.
        const std::vector<jack_time_t> sent = sender.sentTimes();
        for (size_t i = 1; i < notes.size(); ++i) {
            const double sentMs = double(int64_t(sent[i]) - int64_t(sent[0])) / 1000.0;
            const double stampedMs = double(int64_t(sink.stamps[i]) - int64_t(sink.stamps[0])) / 1000.0;
            errors.push_back(std::fabs(stampedMs - sentMs));
        }
    }
    report(state, errors, xruns, 1000.0 * sender.period() / sender.sampleRate());
}
BENCHMARK(BM_InputStamps)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

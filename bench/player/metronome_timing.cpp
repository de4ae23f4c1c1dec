// How evenly the metronome clicks on a JACK port, in JACK frames.
//
// Runs a MetronomThread on this program's "capture" port (through Sonolux's JACK MIDI output) and
// notes the frame at which every note-on arrives (jack_last_frame_time + offset in the cycle). The
// error of click k is its distance from the schedule: (frame k - frame 0) - k x interval, and the
// error of an interval is (frame k - frame k-1) - interval. Prints median, 99th percentile and
// maximum of both in frames and milliseconds, and the server's missed cycles (xruns) during the run;
// with xruns the figures include the cycles the server missed.
//
//   bench_metronome_timing [clicks [tempo [numerator [denominator]]]]
//   (default 241 clicks at 120 in 4/8: 250 ms apart, one minute; JACK_DEFAULT_SERVER names the server)
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "midi/DrumTable.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/MetronomThread.h"
#include "ports/OutputDevice.h"

namespace {

// Shared with the process thread: each slot written once there, read by main after `count`
// (release/acquire).
struct Capture {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<int64_t> frames;
    std::atomic<size_t> count{0};
    std::atomic<unsigned> xruns{0};
};

int process(jack_nframes_t nframes, void* arg) {
    auto* c = static_cast<Capture*>(arg);
    const jack_nframes_t start = jack_last_frame_time(c->client);
    void* in = jack_port_get_buffer(c->port, nframes);
    for (uint32_t e = 0, n = jack_midi_get_event_count(in); e < n; ++e) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, e) != 0 || event.size != 3) continue;
        if ((event.buffer[0] & 0xF0) != 0x90 || event.buffer[2] == 0) continue;
        const size_t k = c->count.load(std::memory_order_relaxed);
        if (k >= c->frames.size()) continue;
        c->frames[k] = int64_t(start) + event.time;
        c->count.store(k + 1, std::memory_order_release);
    }
    return 0;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

void print(const char* what, const std::vector<double>& frames, double rate) {
    std::vector<double> magnitude;
    for (double f : frames) magnitude.push_back(std::fabs(f));
    const double p50 = percentile(magnitude, 0.5), p99 = percentile(magnitude, 0.99), max = percentile(magnitude, 1.0);
    std::printf("%-16s |error| median %6.0f frames (%6.3f ms)  p99 %6.0f frames (%6.3f ms)  max %6.0f frames (%6.3f ms)\n",
                what, p50, 1000.0 * p50 / rate, p99, 1000.0 * p99 / rate, max, 1000.0 * max / rate);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t clicks = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 241;
    const uint32_t tempo = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 120;
    const uint32_t numerator = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 4;
    const uint32_t denominator = argc > 4 ? uint32_t(std::strtoul(argv[4], nullptr, 10)) : 8;
    const uint32_t intervalMs = player::MetronomThread::beatInterval(tempo, denominator);
    if (clicks < 2 || intervalMs == 0 || numerator == 0) {
        std::fprintf(stderr, "usage: %s [clicks>=2 [tempo [numerator [denominator]]]] (a beat of at least 1 ms)\n", argv[0]);
        return 2;
    }
    ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);

    Capture capture;
    capture.frames.assign(clicks, -1);
    jack_status_t status;
    capture.client = jack_client_open("sonolux-metronome-bench", JackNoStartServer, &status);
    if (!capture.client) {
        std::fprintf(stderr, "no JACK server answers\n");
        return 1;
    }
    capture.port = jack_port_register(capture.client, "capture", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(capture.client, process, &capture);
    jack_set_xrun_callback(capture.client, [](void* c) { return ++static_cast<Capture*>(c)->xruns, 0; }, &capture);
    if (jack_activate(capture.client) != 0) return 1;
    const double rate = jack_get_sample_rate(capture.client);
    const jack_nframes_t period = jack_get_buffer_size(capture.client);

    auto backend = platform::RtMidiBackend::create(platform::RtMidiBackend::Api::jack);
    const std::string settingsPath =
        (std::filesystem::temp_directory_path() / ("sonolux-metronome-bench-" + std::to_string(::getpid()) + ".ini"))
            .string();
    auto settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
    ports::buildOutputDevices(*backend, *settings);
    const std::string portName = std::string(jack_get_client_name(capture.client)) + ":capture";
    const size_t port = ports::findOutputDevice(tix::STRING(portName.c_str()));
    if (port == ports::noPort || !ports::openOutputDevice(port)) {
        std::fprintf(stderr, "the bench's port is not among Sonolux's ports or does not open\n");
        return 1;
    }

    midi::DrumTable table;
    midi::loadDrumTable(table, std::string(SONOLUX_SOURCE_DATA) + "/gm_drums.csv");
    auto sounds = player::MetronomSounds::fromDrumTable(table);
    sounds->choose(true, 0);
    sounds->choose(false, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the port's connection settles

    const unsigned xrunsBefore = capture.xruns.load();
    tix::Ref<player::MetronomThread> metronome(
        new player::MetronomThread(sounds, port, tempo, numerator, denominator, "", "", nullptr));
    metronome->StartThread();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(clicks) * intervalMs + 5000);
    while (capture.count.load(std::memory_order_acquire) < clicks && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    metronome->StopThread();
    metronome->WaitForThread();
    const unsigned xruns = capture.xruns.load() - xrunsBefore;

    const size_t arrived = std::min(capture.count.load(std::memory_order_acquire), clicks);
    const double intervalFrames = intervalMs * rate / 1000.0;
    std::vector<double> scheduleError, intervalError;
    for (size_t k = 1; k < arrived; ++k) {
        scheduleError.push_back(double(capture.frames[k] - capture.frames[0]) - double(k) * intervalFrames);
        intervalError.push_back(double(capture.frames[k] - capture.frames[k - 1]) - intervalFrames);
    }
    std::printf("%zu clicks at %u in %u/%u: %u ms = %.1f frames apart; period %u frames (%.2f ms) at %.0f Hz\n",
                clicks, tempo, numerator, denominator, intervalMs, intervalFrames, period, 1000.0 * period / rate, rate);
    std::printf("%zu clicks arrived, xruns %u\n", arrived, xruns);
    print("interval", intervalError, rate);
    print("from schedule", scheduleError, rate);

    ports::releaseAllOutputDevices();
    jack_deactivate(capture.client);
    jack_client_close(capture.client);
    std::filesystem::remove(settingsPath);
    return arrived == clicks ? 0 : 1;
}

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

#include "bench/support/JackBench.h"
#include "midi/DrumTable.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/MetronomThread.h"
#include "ports/OutputDevice.h"

namespace {

// Shared with the process thread: each slot written once there, read by main after `count`
// (release/acquire).
struct Capture {
    jack_port_t* port = nullptr;
    std::vector<int64_t> frames;
    std::atomic<size_t> count{0};
    bench::JackClient jack;  // last: closed first, before what its process callback uses
};

int process(jack_nframes_t nframes, void* arg) {
    auto* c = static_cast<Capture*>(arg);
    const jack_nframes_t start = jack_last_frame_time(c->jack.client);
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

void print(const char* what, const std::vector<double>& frames, double rate) {
    std::vector<double> magnitude;
    for (double f : frames) magnitude.push_back(std::fabs(f));
    const bench::Spread spread = bench::spreadOf(magnitude);
    const double p50 = spread.median, p99 = spread.p99, max = spread.max;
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
    capture.port = capture.jack.openCapture("sonolux-metronome-bench", "capture", process, &capture);
    if (!capture.port) return 1;
    const double rate = capture.jack.rate;
    const jack_nframes_t period = capture.jack.period;

    auto backend = platform::RtMidiBackend::create(platform::RtMidiBackend::Api::jack);
    const std::string settingsPath = bench::tempSettingsPath("sonolux-metronome-bench-");
    auto settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
    ports::buildOutputDevices(*backend, *settings);
    const size_t port = bench::openOutputTo(capture.jack, "capture");
    if (port == ports::noPort) return 1;

    midi::DrumTable table;
    midi::loadDrumTable(table, std::string(SONOLUX_SOURCE_DATA) + "/gm_drums.csv");
    auto sounds = player::MetronomSounds::fromDrumTable(table);
    sounds->choose(true, 0);
    sounds->choose(false, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the port's connection settles

    const unsigned xrunsBefore = capture.jack.xruns.load();
    tix::Ref<player::MetronomThread> metronome(
        new player::MetronomThread(sounds, port, tempo, numerator, denominator, "", "", nullptr));
    metronome->StartThread();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(clicks) * intervalMs + 5000);
    while (capture.count.load(std::memory_order_acquire) < clicks && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    metronome->StopThread();
    metronome->WaitForThread();
    const unsigned xruns = capture.jack.xruns.load() - xrunsBefore;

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
    capture.jack.close();
    std::filesystem::remove(settingsPath);
    return arrived == clicks ? 0 : 1;
}

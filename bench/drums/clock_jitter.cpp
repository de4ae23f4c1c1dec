// How evenly the drum player's MIDI clock reaches a JACK port: tick interval jitter in the frame
// domain, through the native JACK backend (every message at its own frame).
//
// Plays a one-bar pattern (a bass drum on every beat) at 120 beats per minute with "Send clock" to
// this program's "capture" port for a number of passes (default 15, 30 s). The capture side notes
// the frame of every clock tick (0xF8: jack_last_frame_time + the event's offset). The intervals
// between consecutive ticks should all be 60 / 120 / 24 s = 20.833 ms = 918.75 frames at 44.1 kHz;
// since a tick lands on a whole frame they alternate between 918 and 919. Prints the median, p99
// and maximum interval, the jitter p99 - median and max - median (the goal: p99 - median at most
// 0.05 ms), the ticks per beat (ticks between bass drum hits), hits off their tick's frame, and the
// server's missed cycles (xruns) during the run, which spoil the frame count of their cycles.
//
//   bench_clock_jitter [passes]      (default 15; JACK_DEFAULT_SERVER names the server)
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
#include "drums/DrumPattern.h"
#include "drums/DrumPlayerThread.h"
#include "midi/DrumTable.h"
#include "platform/JackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/OutputDevice.h"

namespace {

constexpr size_t kMaxArrivals = 1 << 17;

// Written by the process thread only, read by main after `count` (release/acquire).
struct Capture {
    jack_port_t* port = nullptr;
    std::vector<int64_t> frames = std::vector<int64_t>(kMaxArrivals);
    std::vector<uint8_t> kinds = std::vector<uint8_t>(kMaxArrivals);  // 0xF8 tick, 0x90 hit
    std::atomic<size_t> count{0};
    bench::JackClient jack;  // last: closed first, before what its process callback uses
};

int process(jack_nframes_t nframes, void* arg) {
    auto* c = static_cast<Capture*>(arg);
    const jack_nframes_t start = jack_last_frame_time(c->jack.client);
    void* in = jack_port_get_buffer(c->port, nframes);
    size_t n = c->count.load(std::memory_order_relaxed);
    for (uint32_t e = 0, events = jack_midi_get_event_count(in); e < events && n < kMaxArrivals; ++e) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, e) != 0 || event.size == 0) continue;
        const bool tick = event.buffer[0] == 0xF8;
        const bool hit = event.size == 3 && (event.buffer[0] & 0xF0) == 0x90 && event.buffer[2] > 0;
        if (!tick && !hit) continue;
        c->frames[n] = int64_t(start) + event.time;
        c->kinds[n] = tick ? 0xF8 : 0x90;
        ++n;
    }
    c->count.store(n, std::memory_order_release);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned passes = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 15;
    if (passes == 0 || passes > 1000) {
        std::fprintf(stderr, "usage: bench_clock_jitter [passes 1..1000]\n");
        return 2;
    }
    Capture capture;
    capture.port = capture.jack.openCapture("sonolux-clock-bench", "capture", process, &capture);
    if (!capture.port) return 1;
    const jack_nframes_t period = capture.jack.period;
    const double rate = capture.jack.rate;

    auto backend = platform::JackMidiBackend::create();
    if (!backend) return 1;
    const std::string settingsPath = bench::tempSettingsPath("sonolux-clockbench-");
    auto settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
    ports::buildOutputDevices(*backend, *settings);
    const size_t port = bench::openOutputTo(capture.jack, "capture");
    if (port == ports::noPort) return 1;

    drums::DrumPattern pattern;
    midi::DrumTable kit;
    midi::loadDrumTable(kit, "gm_drums.csv");
    pattern.setKit(kit, "gm_drums.csv");
    pattern.gridDivisor = 16;
    pattern.setBars(1);
    pattern.addRow("Bass Drum 1");
    for (int beat = 0; beat < 4; ++beat) pattern.toggleHit(0, beat * 4, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const unsigned xrunsBefore = capture.jack.xruns.load();
    tix::Ref<drums::DrumPlayerThread> player(new drums::DrumPlayerThread(pattern.feed(), pattern.patternLength(), port));
    player->setPasses(passes);
    player->setClockPorts({port});
    player->StartThread();
    player->WaitForThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const unsigned xruns = capture.jack.xruns.load() - xrunsBefore;

    const size_t arrived = capture.count.load(std::memory_order_acquire);
    std::vector<int64_t> ticks, hits;
    for (size_t i = 0; i < arrived; ++i) (capture.kinds[i] == 0xF8 ? ticks : hits).push_back(capture.frames[i]);
    std::vector<double> intervals;
    for (size_t i = 1; i < ticks.size(); ++i) intervals.push_back(double(ticks[i] - ticks[i - 1]));
    size_t offTick = 0;
    std::vector<double> ticksPerBeat;
    size_t lastIndex = SIZE_MAX;
    for (int64_t hit : hits) {
        const auto at = std::find(ticks.begin(), ticks.end(), hit);
        if (at == ticks.end()) {
            ++offTick;
            continue;
        }
        const size_t index = size_t(at - ticks.begin());
        if (lastIndex != SIZE_MAX) ticksPerBeat.push_back(double(index - lastIndex));
        lastIndex = index;
    }
    const double msPerFrame = 1000.0 / rate;
    const bench::Spread interval = bench::spreadOf(intervals);
    const double median = interval.median, p99 = interval.p99, max = interval.max;
    std::printf("period %u frames (%.2f ms) at %.0f Hz; %u passes of %u ms at 120 bpm: %zu ticks (%u expected), "
                "%zu hits; xruns %u\n",
                period, 1000.0 * period / rate, rate, passes, pattern.patternLength(), ticks.size(), passes * 4 * 24,
                hits.size(), xruns);
    std::printf("tick interval        median %.0f frames (%.3f ms)  p99 %.0f frames  max %.0f frames  (ideal %.2f)\n",
                median, median * msPerFrame, p99, max, rate * 60.0 / 120 / 24);
    std::printf("jitter p99 - median  %.0f frames = %.4f ms   max - median %.0f frames = %.4f ms   (goal: <= 0.05 ms)\n",
                p99 - median, (p99 - median) * msPerFrame, max - median, (max - median) * msPerFrame);
    std::printf("ticks per beat       min %.0f  max %.0f;  hits off their tick's frame: %zu of %zu\n",
                bench::percentile(ticksPerBeat, 0.0), bench::percentile(ticksPerBeat, 1.0), offTick, hits.size());
    bench::noteXruns(xruns, "intervals across them are not meaningful");

    ports::releaseAllOutputDevices();
    std::filesystem::remove(settingsPath);
    capture.jack.close();
    return ticks.size() == size_t(passes) * 4 * 24 && offTick == 0 ? 0 : 1;
}

// How late the loop player delivers its events to a JACK port, pass after pass.
//
// Plays the loop player's own example (a.mid three bars twice, b.mid one bar once, start entry b,
// at TEMPO) with its four bars of count-in for PASSES passes to this program's "capture" port,
// through the real JACK MIDI output. The capture notes the frame each message arrives at
// (jack_last_frame_time + its offset in the cycle). Every played event has a due time in the
// player's schedule (ms after the first pass began); its lateness is its arrival frame less the
// frame of that due time, counted from the least late event (the common offset of the start, which
// holds the output's period of latency). Prints median, 99th percentile and maximum lateness in
// frames and ms, the median of the first and of the last pass (equal when nothing drifts), the
// count-in measured from the set-up message to the first event, lost messages and the server's
// missed cycles (xruns) during the run. The same lateness is also given on JACK's microsecond clock:
// a server that misses cycles (xruns) stops counting frames meanwhile, so under load the two differ.
//
//   bench_loop_lateness [PASSES] [TEMPO]     (defaults 10 and 120; JACK_DEFAULT_SERVER names the server)
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/support/JackBench.h"
#include "loops/LoopBuilder.h"
#include "loops/LoopList.h"
#include "loops/MidiLoopPlayerThread.h"
#include "midi/MidiFile.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/OutputDevice.h"

namespace {

struct Capture {
    jack_port_t* port = nullptr;
    std::mutex lock;
    struct Arrival {
        int64_t frame;          // jack_last_frame_time + offset in the cycle
        uint64_t microseconds;  // JACK's clock at that frame
        std::vector<uint8_t> bytes;
    };
    std::vector<Arrival> arrivals;
    bench::JackClient jack;  // last: closed first, before what its process callback uses
};

int process(jack_nframes_t frames, void* arg) {
    auto* c = static_cast<Capture*>(arg);
    const jack_nframes_t start = jack_last_frame_time(c->jack.client);
    void* buffer = jack_port_get_buffer(c->port, frames);
    std::lock_guard<std::mutex> g(c->lock);
    for (uint32_t i = 0, n = jack_midi_get_event_count(buffer); i < n; ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, buffer, i) == 0)
            c->arrivals.push_back({int64_t(start) + e.time, jack_frames_to_time(c->jack.client, start + e.time),
                                   std::vector<uint8_t>(e.buffer, e.buffer + e.size)});
    }
    return 0;
}

std::string writeSong(const std::string& path, std::initializer_list<std::pair<uint32_t, uint32_t>> events) {
    midi::MidiData song;
    for (const auto& [time, message] : events) {
        midi::MidiEvent e;
        e.time = time;
        e.message = message;
        song.addEvent(e);
    }
    midi::writeMidiFile(song, path, false);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned passes = argc > 1 ? unsigned(std::atoi(argv[1])) : 10;
    const int32_t tempo = argc > 2 ? std::atoi(argv[2]) : 120;
    if (passes == 0 || tempo <= 0) {
        std::fprintf(stderr, "usage: bench_loop_lateness [PASSES] [TEMPO]\n");
        return 2;
    }
    ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
    const std::string dir = std::filesystem::temp_directory_path() / ("sonolux-loop-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    Capture capture;
    capture.port = capture.jack.openCapture("loop-lateness", "capture", process, &capture);
    if (!capture.port) return 1;
    const double rate = capture.jack.rate;
    const jack_nframes_t period = capture.jack.period;

    auto backend = platform::RtMidiBackend::create(platform::RtMidiBackend::Api::jack);
    platform::SettingsStore settings(dir + "/ports.ini", "");
    ports::buildOutputDevices(*backend, settings);
    const size_t port = bench::openOutputTo(capture.jack, "capture");
    if (port == ports::noPort) return 1;

    loops::LoopList list;
    list.addLoopEntry(writeSong(dir + "/a.mid", {{0, 0x0005C0}, {0, 0x643C90}, {500, 0x003C80}, {2000, 0x643D90},
                                                 {2500, 0x003D80}, {4000, 0x643E90}, {5500, 0x003E80}}));
    list.addLoopEntry(writeSong(dir + "/b.mid", {{0, 0x644890}, {750, 0x004880}, {1000, 0x644A90},
                                                 {1500, 0x004A80}}));
    list.changeCounter(0, +1);
    list.startEntry = 1;
    midi::MidiData built;
    const loops::LoopBuild build = loops::buildLoopEvents(list, tempo, built);

    // The reset messages of opening the port are gone before the measured run starts.
    usleep(200000);
    {
        std::lock_guard<std::mutex> g(capture.lock);
        capture.arrivals.clear();
    }
    const unsigned xrunsBefore = capture.jack.xruns.load();
    tix::Ref<loops::MidiLoopPlayerThread> player(
        new loops::MidiLoopPlayerThread(player::makeSongSnapshot(built), build.startTime, port));
    player->setPassLimit(passes);
    player->StartThread();
    player->WaitForThread();
    usleep(200000);
    const unsigned xruns = capture.jack.xruns.load() - xrunsBefore;

    // What the player sent, in order: the set-up, then every pass's events with their due times.
    size_t setup = 0;
    for (size_t i = 0; i < built.eventCount(); ++i) setup += built.eventAt(i).status() >= 0xA0;
    struct Due {
        unsigned pass;
        uint32_t ms;
    };
    std::vector<Due> due;
    const uint32_t total = player->passLength();
    const uint32_t step = total - (player->loopIndex() == 0 ? 0 : build.startTime);
    for (unsigned pass = 0; pass < passes; ++pass)
        for (size_t i = pass == 0 ? 0 : player->loopIndex(); i < built.eventCount(); ++i)
            due.push_back({pass, pass * step + built.eventAt(i).time});

    std::vector<Capture::Arrival> arrivals;
    {
        std::lock_guard<std::mutex> g(capture.lock);
        arrivals = capture.arrivals;
    }
    // The port's bookkeeping may hold back nothing here: every note ends before it starts again.
    if (arrivals.size() != setup + due.size()) {
        std::printf("expected %zu messages, %zu arrived; xruns %u\n", setup + due.size(), arrivals.size(), xruns);
        return 1;
    }
    std::vector<int64_t> offsets;  // arrival frame less the due frame, from the first pass's start
    std::vector<int64_t> usOffsets;  // the same on JACK's microsecond clock
    for (size_t k = 0; k < due.size(); ++k) {
        offsets.push_back(arrivals[setup + k].frame - int64_t(double(due[k].ms) * rate / 1000.0 + 0.5));
        usOffsets.push_back(int64_t(arrivals[setup + k].microseconds) - int64_t(due[k].ms) * 1000);
    }
    const int64_t leastUs = *std::min_element(usOffsets.begin(), usOffsets.end());
    for (int64_t& u : usOffsets) u -= leastUs;
    const int64_t least = *std::min_element(offsets.begin(), offsets.end());
    std::vector<int64_t> lateness, firstPass, lastPass;
    for (size_t k = 0; k < offsets.size(); ++k) {
        lateness.push_back(offsets[k] - least);
        if (due[k].pass == 0) firstPass.push_back(offsets[k] - least);
        if (due[k].pass == passes - 1) lastPass.push_back(offsets[k] - least);
    }
    const double toMs = 1000.0 / rate;
    const double countIn = double(arrivals[setup].frame - arrivals[0].frame) * toMs;
    const double countInUs = (double(arrivals[setup].microseconds) - double(arrivals[0].microseconds)) / 1000.0;
    std::printf("loop at %d bpm, %u passes of %u ms (later passes %u ms), %zu events; period %u frames (%.2f ms) at "
                "%.0f Hz\n",
                tempo, passes, total, step, due.size(), period, period * toMs, rate);
    std::printf("count-in: set-up to first event %.1f ms in frames, %.1f ms on JACK's clock (four bars: %u ms)\n",
                countIn, countInUs, 4 * player->bar());
    const bench::Spread late = bench::spreadOf(lateness), us = bench::spreadOf(usOffsets);
    std::printf("lateness frames: median %.0f, p99 %.0f, max %.0f  |  ms: median %.2f, p99 %.2f, max %.2f\n",
                late.median, late.p99, late.max, late.median * toMs, late.p99 * toMs, late.max * toMs);
    std::printf("lateness on JACK's microsecond clock: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                us.median / 1000.0, us.p99 / 1000.0, us.max / 1000.0);
    std::printf("drift: median of pass 1 %.0f frames, of pass %u %.0f frames\n", bench::percentile(firstPass, 0.5),
                passes, bench::percentile(lastPass, 0.5));
    std::printf("lost 0; xruns %u\n", xruns);

    ports::releaseAllOutputDevices();
    capture.jack.close();
    std::filesystem::remove_all(dir);
    return 0;
}

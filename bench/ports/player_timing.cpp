// How precisely the player thread sends: a song of irregular notes is played to an in-process
// loopback port, which stamps every message with the process clock when it is sent. Lateness is
// measured against the least late note (the common start offset) and reported as median, 99th
// percentile and maximum in milliseconds. Arg 1 keeps another thread busy meanwhile. This is the
// player's own share of the lateness; bench/ports/play_lateness.sh measures it through JACK.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/EventPath.h"
#include "player/MidiPlayerThread.h"
#include "ports/OutputDevice.h"

namespace {

void BM_PlayerSendLateness(benchmark::State& state) {
    const bool busy = state.range(0) != 0;
    platform::LoopbackMidiBackend backend({"Out"}, {});
    platform::SettingsStore settings("/tmp/sonolux-bench-player-timing.ini", "");
    ports::buildOutputDevices(backend, settings);

    midi::MidiData song;
    song.tempo = 960;  // a bar of 250 ms keeps the tail short
    std::mt19937 random(7);
    std::vector<uint32_t> times;
    uint32_t t = 50;
    for (int i = 0; i < 300; ++i) {
        midi::MidiEvent on, off;
        on.time = t;
        on.message = midi::packMessage(0x90, uint8_t(40 + i % 40), 100);
        off.time = t + 3;
        off.message = midi::packMessage(0x80, uint8_t(40 + i % 40), 0);
        song.addEvent(on);
        song.addEvent(off);
        times.push_back(t);
        times.push_back(t + 3);
        t += 7 + random() % 30;
    }

    std::vector<double> late;
    for (auto _ : state) {
        if (!ports::openOutputDevice(0)) {
            state.SkipWithError("loopback port did not open");
            return;
        }
        backend.clearSent();
        std::atomic<bool> spinning{busy};
        std::thread spinner([&] {
            while (spinning.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(spinning);
        });
        player::DirectEventPath path;
        tix::Ref<player::MidiPlayerThread> player(new player::MidiPlayerThread(path, player::makeSongSnapshot(song), 0, false));
        player->StartThread();
        player->WaitForThread();
        spinning = false;
        spinner.join();
        ports::closeOutputDevice(0);

        std::vector<uint64_t> sentAt;
        for (const auto& s : backend.sent("Out"))
            if (s.bytes.size() == 3 && (s.bytes[0] & 0xE0) == 0x80) sentAt.push_back(s.microseconds);
        if (sentAt.size() != times.size()) {
            state.SkipWithError("notes missing");
            return;
        }
        std::vector<double> offsets;
        for (size_t i = 0; i < times.size(); ++i) offsets.push_back(double(sentAt[i]) / 1000.0 - times[i]);
        const double base = *std::min_element(offsets.begin(), offsets.end());
        for (double o : offsets) late.push_back(o - base);
    }
    std::sort(late.begin(), late.end());
    auto pct = [&](double p) { return late[std::min(late.size() - 1, size_t(p / 100 * double(late.size() - 1) + 0.5))]; };
    state.counters["median_ms"] = pct(50);
    state.counters["p99_ms"] = pct(99);
    state.counters["max_ms"] = late.back();
    std::remove("/tmp/sonolux-bench-player-timing.ini");
}
BENCHMARK(BM_PlayerSendLateness)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

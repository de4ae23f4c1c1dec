// Loading and building event lists: readMidiBytes on dense interleaved files of growing size (the
// complexity fit shows n log n), the append path of addEvent, and libsmf on the same bytes.
#include <benchmark/benchmark.h>

#include <glib.h>  // before smf.h, which includes it inside extern "C"
#include <smf.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/MidiFile.h"

namespace {

using midi::putQuantity;

// The same layout as make_dense_midi.py: 16 tracks interleaved in time.
std::vector<uint8_t> denseFile(size_t events, int tracks = 16) {
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, uint8_t(tracks), 0x01, 0xE0};
    size_t perTrack = events / size_t(tracks);
    for (int t = 0; t < tracks; ++t) {
        std::vector<uint8_t> data;
        uint32_t last = 0;
        for (size_t k = 0; k < perTrack; ++k) {
            uint32_t tick = uint32_t(4 * k + size_t(t % 4));
            uint8_t note = uint8_t(36 + (k * 7 + size_t(t) * 5) % 60);
            putQuantity(data, tick - last);
            last = tick;
            if (k % 2 == 0) data.insert(data.end(), {uint8_t(0x90 | t), note, uint8_t(64 + k % 60)});
            else data.insert(data.end(), {uint8_t(0x80 | t), note, 0});
        }
        data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
        file.insert(file.end(), {'M', 'T', 'r', 'k', uint8_t(data.size() >> 24), uint8_t(data.size() >> 16),
                                 uint8_t(data.size() >> 8), uint8_t(data.size())});
        file.insert(file.end(), data.begin(), data.end());
    }
    return file;
}

void BM_ReadMidiBytes(benchmark::State& state) {
    std::vector<uint8_t> file = denseFile(size_t(state.range(0)));
    for (auto _ : state) {
        midi::MidiData data;
        benchmark::DoNotOptimize(midi::readMidiBytes(data, file.data(), file.size()));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadMidiBytes)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

void BM_SmfLoadBuffer(benchmark::State& state) {
    std::vector<uint8_t> file = denseFile(size_t(state.range(0)));
    for (auto _ : state) {
        smf_t* smf = smf_load_from_memory(file.data(), int(file.size()));
        benchmark::DoNotOptimize(smf);
        if (smf) smf_delete(smf);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SmfLoadBuffer)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Unit(benchmark::kMillisecond);

// Recording: events arrive in time order and take the one-comparison append path.
void BM_AddEventAppend(benchmark::State& state) {
    for (auto _ : state) {
        midi::MidiData data;
        for (int64_t i = 0; i < state.range(0); ++i) {
            midi::MidiEvent e;
            e.time = uint32_t(i);
            e.message = midi::packMessage(0x90, 60, 100);
            data.addEvent(e);
        }
        benchmark::DoNotOptimize(data.eventCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AddEventAppend)->Range(1 << 12, 1 << 20)->Unit(benchmark::kMillisecond);

// Track by track into the middle of the list: the shift per insertion makes this quadratic, which
// is why the file reader merges its tracks instead.
void BM_AddEventTrackByTrack(benchmark::State& state) {
    for (auto _ : state) {
        midi::MidiData data;
        int64_t perTrack = state.range(0) / 16;
        for (uint16_t t = 0; t < 16; ++t) {
            for (int64_t i = 0; i < perTrack; ++i) {
                midi::MidiEvent e;
                e.time = uint32_t(i);
                e.track = t;
                e.message = midi::packMessage(0x90, 60, 100);
                data.addEvent(e);
            }
        }
        benchmark::DoNotOptimize(data.eventCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddEventTrackByTrack)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);

}  // namespace

BENCHMARK_MAIN();

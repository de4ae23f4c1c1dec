// How late the drum player's hits reach a JACK port, and whether that lateness grows over passes.
//
// Builds the demonstration groove (2 bars of 4/4 at 120: bass drum on the beats, snare on 2 and 4,
// closed hi-hat on the eighths; 28 hits a pass) and plays it with the drum player to this program's
// "capture" port for a number of passes (default 20). The capture side notes the frame each note-on
// arrives at (jack_last_frame_time + the event's offset). The expected frame of a hit is the frame
// of the moment the player started (jack_time_to_frames of the JACK time read just before) plus the
// hit's time; lateness = arrival - expected, in frames and milliseconds. It holds the JACK period
// that the output path needs by its nature (a message written in one cycle is read in the next)
// and what Sonolux adds (the player's wake-up). Prints median, 99th percentile and maximum, the
// same less one period, the mean lateness of the first and the last pass (drift), lost hits and
// the server's missed cycles (xruns) during the run.
//
//   bench_drum_lateness [passes]      (default 20; JACK_DEFAULT_SERVER names the server)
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
#include "foundation/Clock.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/OutputDevice.h"

namespace {

constexpr size_t kMaxArrivals = 1 << 16;

// Written by the process thread only, read by main after `count` (release/acquire).
struct Capture {
    jack_port_t* port = nullptr;
    std::vector<int64_t> frames = std::vector<int64_t>(kMaxArrivals);
    std::vector<uint8_t> notes = std::vector<uint8_t>(kMaxArrivals);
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
        if (jack_midi_event_get(&event, in, e) != 0 || event.size != 3) continue;
        if ((event.buffer[0] & 0xF0) != 0x90 || event.buffer[2] == 0) continue;
        c->frames[n] = int64_t(start) + event.time;
        c->notes[n] = event.buffer[1];
        ++n;
    }
    c->count.store(n, std::memory_order_release);
    return 0;
}

void buildGroove(drums::DrumPattern& p) {
    midi::DrumTable kit;
    midi::loadDrumTable(kit, "gm_drums.csv");
    p.setKit(kit, "gm_drums.csv");
    p.gridDivisor = 16;
    p.noteDivisor = 16;
    p.setBars(2);
    for (const char* voice : {"Bass Drum 1", "Acoustic Snare", "Closed Hi-Hat"}) p.addRow(voice);
    for (uint16_t bar = 0; bar < 2; ++bar) {
        p.shownBar = bar;
        for (int beat = 0; beat < 4; ++beat) p.toggleHit(0, beat * 4, false);
        for (int beat : {1, 3}) p.toggleHit(1, beat * 4, false);
        for (int eighth = 0; eighth < 8; ++eighth) p.toggleHit(2, eighth * 2, false);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned passes = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 20;
    if (passes == 0 || passes > 1000) {
        std::fprintf(stderr, "usage: bench_drum_lateness [passes 1..1000]\n");
        return 2;
    }
    // The player's own share first: the same groove to an in-process loopback port, which stamps
    // every message with the process clock as it is sent (no JACK cycle in between).
    {
        platform::LoopbackMidiBackend loopback({"Loop"}, {});
        const std::string loopSettings = bench::tempSettingsPath("sonolux-drumbench-loop-");
        platform::SettingsStore settings(loopSettings, "");
        ports::buildOutputDevices(loopback, settings);
        ports::openOutputDevice(0);
        drums::DrumPattern pattern;
        buildGroove(pattern);
        const unsigned loopPasses = std::min(passes, 5u);
        tix::Ref<drums::DrumPlayerThread> player(
            new drums::DrumPlayerThread(pattern.feed(), pattern.patternLength(), 0));
        player->setPasses(loopPasses);
        loopback.clearSent();  // the reset that opening the port sent
        const uint64_t start = tix::processMicroseconds();
        player->StartThread();
        player->WaitForThread();
        std::vector<uint32_t> times;
        for (const midi::MidiEvent& e : pattern.events().events()) times.push_back(e.time);
        std::vector<double> late;
        const auto sent = loopback.sent("Loop");
        // Every event of every pass leaves once (pans only when they change: none here).
        size_t i = 0;
        for (unsigned pass = 0; pass < loopPasses; ++pass)
            for (uint32_t t : times) {
                if (i >= sent.size()) break;
                late.push_back((double(sent[i++].microseconds) - double(start) - (double(pass) * pattern.patternLength() + t) * 1000.0) / 1000.0);
            }
        const bench::Spread own = bench::spreadOf(late);
        std::printf("player's own lateness (loopback, process clock, %u passes, %zu messages): median %.3f ms  p99 %.3f ms  max %.3f ms\n",
                    loopPasses, late.size(), own.median, own.p99, own.max);
        ports::releaseAllOutputDevices();
        std::filesystem::remove(loopSettings);
    }

    Capture capture;
    capture.port = capture.jack.openCapture("sonolux-drum-bench", "capture", process, &capture);
    if (!capture.port) return 1;
    const jack_nframes_t period = capture.jack.period;
    const double rate = capture.jack.rate;

    auto backend = platform::RtMidiBackend::create(platform::RtMidiBackend::Api::jack);
    const std::string settingsPath = bench::tempSettingsPath("sonolux-drumbench-");
    auto settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
    ports::buildOutputDevices(*backend, *settings);
    const size_t port = bench::openOutputTo(capture.jack, "capture");
    if (port == ports::noPort) return 1;
    ports::setDrumChannelMode(port, true);

    drums::DrumPattern pattern;
    buildGroove(pattern);
    std::vector<std::pair<uint32_t, uint8_t>> hits;  // time, note of every note-on in list order
    for (const midi::MidiEvent& e : pattern.events().events())
        if ((e.status() & 0xF0) == 0x90) hits.emplace_back(e.time, e.data1());
    const uint32_t length = pattern.patternLength();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const unsigned xrunsBefore = capture.jack.xruns.load();
    tix::Ref<drums::DrumPlayerThread> player(new drums::DrumPlayerThread(pattern.feed(), length, port));
    player->setPasses(passes);
    const jack_time_t startTime = jack_get_time();
    player->StartThread();
    player->WaitForThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const unsigned xruns = capture.jack.xruns.load() - xrunsBefore;
    const int64_t startFrame = int64_t(jack_time_to_frames(capture.jack.client, startTime));

    const size_t arrived = capture.count.load(std::memory_order_acquire);
    const size_t expectedCount = hits.size() * passes;
    // Each arrival is matched to the expected hit of its voice nearest in time (a hit lost in a
    // missed cycle then does not shift the others).
    std::vector<bool> matched(expectedCount, false);
    std::vector<double> lateFrames;
    std::vector<size_t> passOf;
    size_t unmatched = 0;
    auto expectedFrame = [&](size_t k) {
        return double(startFrame) + (double(k / hits.size()) * length + hits[k % hits.size()].first) * rate / 1000.0;
    };
    for (size_t i = 0; i < arrived; ++i) {
        size_t best = expectedCount;
        double bestDistance = 1e18;
        for (size_t k = 0; k < expectedCount; ++k) {
            if (matched[k] || hits[k % hits.size()].second != capture.notes[i]) continue;
            const double d = std::abs(double(capture.frames[i]) - expectedFrame(k));
            if (d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        if (best == expectedCount) {
            ++unmatched;
            continue;
        }
        matched[best] = true;
        lateFrames.push_back(double(capture.frames[i]) - expectedFrame(best));
        passOf.push_back(best / hits.size());
    }
    const size_t lost = size_t(std::count(matched.begin(), matched.end(), false));
    std::vector<double> lateMs, beyondMs;
    double firstPass = 0, lastPass = 0;
    size_t firstCount = 0, lastCount = 0;
    for (size_t i = 0; i < lateFrames.size(); ++i) {
        lateMs.push_back(lateFrames[i] * 1000.0 / rate);
        beyondMs.push_back((lateFrames[i] - period) * 1000.0 / rate);
        if (passOf[i] == 0) firstPass += lateFrames[i], ++firstCount;
        if (passOf[i] + 1 == passes) lastPass += lateFrames[i], ++lastCount;
    }
    if (firstCount) firstPass /= double(firstCount);
    if (lastCount) lastPass /= double(lastCount);
    std::printf("period %u frames (%.2f ms) at %.0f Hz; %u passes of %u ms: %zu hits expected, %zu arrived, "
                "%zu lost, %zu unexpected; xruns %u\n",
                period, 1000.0 * period / rate, rate, passes, length, expectedCount, arrived, lost, unmatched, xruns);
    const bench::Spread frames = bench::spreadOf(lateFrames), ms = bench::spreadOf(lateMs),
                        beyond = bench::spreadOf(beyondMs);
    std::printf("lateness             median %.0f frames (%.3f ms)  p99 %.0f frames (%.3f ms)  max %.0f frames (%.3f ms)\n",
                frames.median, ms.median, frames.p99, ms.p99, frames.max, ms.max);
    std::printf("beyond one period    median %.3f ms  p99 %.3f ms  max %.3f ms\n", beyond.median, beyond.p99, beyond.max);
    std::printf("mean lateness        first pass %.1f frames (%.3f ms)  last pass %.1f frames (%.3f ms)\n", firstPass,
                firstPass * 1000.0 / rate, lastPass, lastPass * 1000.0 / rate);
    bench::noteXruns(xruns, "lateness in frames is only meaningful without xruns");

    ports::releaseAllOutputDevices();
    std::filesystem::remove(settingsPath);
    capture.jack.close();
    return lost == 0 && unmatched == 0 ? 0 : 1;
}

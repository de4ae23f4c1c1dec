// The delay MIDI through adds between a JACK input and a JACK output, with the piano display drawing.
//
// Opens a recorder window (needs an X display, e.g. Xvfb) with MIDI through on, its input on this
// program's "keys" port and its output on this program's "capture" port. The JACK process callback
// sends one note message every few cycles at a random frame of its cycle and notes the frame
// (jack_last_frame_time + offset); the capture side notes the frame each message arrives at. The
// delay of a message is the difference, in frames, shown in milliseconds: it holds the JACK period
// the path needs by its nature (input read in one cycle, output written in a later one) and what
// Sonolux adds (its window thread, the output's ring). Prints median, 99th percentile and maximum,
// those figures less one period, the jitter (99th percentile less median, and maximum less
// minimum) and the server's missed cycles (xruns) during the run.
//
//   bench_through_latency [notes] [api]   (default 1000 notes; api "jack", the native backend, or
//                                          "jack-rtmidi"; JACK_DEFAULT_SERVER names the server)
#include <jack/jack.h>
#include <jack/midiport.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/support/JackBench.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/MidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace ids = paneoGUI::recorder;

namespace {

// The message of send number i: note-on and its note-off in turn; (status, note, velocity) is
// unique over the first 16,256 pairs, so an arrival names its send.
void messageOf(size_t i, uint8_t out[3]) {
    const size_t pair = i / 2;
    out[0] = i % 2 ? 0x80 : 0x90;
    out[1] = uint8_t(pair % 128);
    out[2] = uint8_t(1 + (pair / 128) % 127);
}
size_t indexOf(const uint8_t* m) {
    return ((m[2] - 1) * 128 + m[1]) * 2 + (m[0] == 0x80 ? 1 : 0);
}

// Shared with the process thread: written there, read by main after `sentCount` / `arrivedCount`
// (release/acquire), each slot written once.
struct Probe {
    jack_port_t* keys = nullptr;
    jack_port_t* capture = nullptr;
    size_t total = 0;
    unsigned gapCycles = 3;
    std::atomic<bool> running{false};
    std::atomic<size_t> sentCount{0};
    std::atomic<size_t> arrivedCount{0};
    std::vector<int64_t> sentAt, arrivedAt;  // frames; -1 until known
    unsigned cycle = 0;
    std::minstd_rand random{12345};
    bench::JackClient jack;  // last: closed first, before what its process callback uses
};

int process(jack_nframes_t frames, void* arg) {
    auto* p = static_cast<Probe*>(arg);
    const jack_nframes_t start = jack_last_frame_time(p->jack.client);
    void* in = jack_port_get_buffer(p->capture, frames);
    for (uint32_t e = 0, n = jack_midi_get_event_count(in); e < n; ++e) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, e) != 0 || event.size != 3) continue;
        if ((event.buffer[0] & 0xF0) != 0x80 && (event.buffer[0] & 0xF0) != 0x90) continue;
        uint8_t m[3] = {uint8_t(event.buffer[0] & 0xF0), event.buffer[1], event.buffer[2]};
        if (m[0] == 0x90 && m[2] == 0) continue;  // not one of ours
        const size_t i = indexOf(m);
        if (i < p->total && p->arrivedAt[i] < 0) {
            p->arrivedAt[i] = int64_t(start) + event.time;
            p->arrivedCount.fetch_add(1, std::memory_order_release);
        }
    }
    void* out = jack_port_get_buffer(p->keys, frames);
    jack_midi_clear_buffer(out);
    const size_t sent = p->sentCount.load(std::memory_order_relaxed);
    if (p->running.load() && sent < p->total && ++p->cycle % p->gapCycles == 0) {
        const jack_nframes_t offset = jack_nframes_t(p->random() % frames);
        uint8_t m[3];
        messageOf(sent, m);
        if (jack_midi_event_write(out, offset, m, 3) == 0) {
            p->sentAt[sent] = int64_t(start) + offset;
            p->sentCount.store(sent + 1, std::memory_order_release);
        }
    }
    return 0;
}

void pumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) paneo::dispatchPending(2);
}

void choose(player::gui::MIDIrecorderWindow& window, int id, int entry) {
    auto* combo = window.control<paneo::ComboBox>(id);
    combo->setCurSel(entry);
    combo->handle()->do_callback();
}

}  // namespace

int main(int argc, char** argv) {
    const size_t notes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    const std::string api = argc > 2 ? argv[2] : "jack";
    if (api != "jack" && api != "jack-rtmidi") {
        std::fprintf(stderr, "api: jack or jack-rtmidi\n");
        return 2;
    }
    if (notes == 0 || notes > 2 * 128 * 127) {
        std::fprintf(stderr, "notes: 1..%d\n", 2 * 128 * 127);
        return 2;
    }
    ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
    Display* display = nullptr;
    for (int attempt = 0; attempt < 50 && !display; ++attempt) {
        display = XOpenDisplay(nullptr);
        if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!display) {
        std::fprintf(stderr, "no X display answers (DISPLAY=%s)\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    fl_open_display(display);

    Probe probe;
    probe.total = notes;
    probe.sentAt.assign(notes, -1);
    probe.arrivedAt.assign(notes, -1);
    if (!probe.jack.open("sonolux-through-bench")) return 1;
    probe.keys = probe.jack.midiOutput("keys");
    probe.capture = probe.jack.midiInput("capture");
    if (!probe.jack.start(process, &probe)) return 1;
    const jack_nframes_t period = probe.jack.period;
    const double rate = probe.jack.rate;

    auto backend = platform::createMidiBackend(api);
    const std::string settingsPath = bench::tempSettingsPath("sonolux-bench-");
    auto settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
    ports::buildOutputDevices(*backend, *settings);
    ports::buildInputDevices(*backend, *settings);
    const size_t capturePort = ports::findOutputDevice(tix::STRING(probe.jack.portName("capture").c_str()));
    const size_t keysInput = ports::findInputDevice(tix::STRING(probe.jack.portName("keys").c_str()));
    if (capturePort == ports::noPort || keysInput == SIZE_MAX) {
        std::fprintf(stderr, "the bench's ports are not among Sonolux's ports\n");
        return 1;
    }

    paneo::setUiScale(1.0);
    if (!paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux.en.gui")) return 1;
    auto* window = new player::gui::MIDIrecorderWindow;
    window->setDeleteWhenDestroyed(true);
    if (!window->open(nullptr)) return 1;
    pumpFor(200);
    choose(*window, ids::kPortCombo, int(capturePort));
    choose(*window, ids::kInputCombo, int(keysInput));
    auto* through = window->control<paneo::Button>(ids::kThroughCheck);
    through->setCheck(1);
    through->handle()->do_callback();
    pumpFor(500);

    const unsigned xrunsBefore = probe.jack.xruns.load();
    probe.running.store(true);
    // The window thread runs here, as it does in the workbench; a limit against a lost message.
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(int64_t(notes * probe.gapCycles * 1000.0 * period / rate) + 10000);
    while (probe.arrivedCount.load(std::memory_order_acquire) < notes && std::chrono::steady_clock::now() < limit)
        paneo::dispatchPending(2);
    probe.running.store(false);
    const unsigned xruns = probe.jack.xruns.load() - xrunsBefore;

    const size_t sent = probe.sentCount.load(std::memory_order_acquire);
    std::vector<double> delays, beyond;
    std::vector<size_t> cyclesLate(8, 0);  // arrival cycle minus send cycle; the last counts 7 and more
    size_t lost = 0;
    for (size_t i = 0; i < sent; ++i) {
        if (probe.arrivedAt[i] < 0) {
            ++lost;
            continue;
        }
        const double ms = 1000.0 * double(probe.arrivedAt[i] - probe.sentAt[i]) / rate;
        delays.push_back(ms);
        const int64_t sendCycle = probe.sentAt[i] / period, arrivalCycle = probe.arrivedAt[i] / period;
        ++cyclesLate[size_t(std::clamp<int64_t>(arrivalCycle - sendCycle, 0, 7))];
        beyond.push_back(ms - 1000.0 * period / rate);
    }
    std::printf("%s backend, period %u frames (%.2f ms) at %.0f Hz; %zu notes sent, %zu arrived, %zu lost; xruns %u\n",
                api.c_str(), period, 1000.0 * period / rate, rate, sent, delays.size(), lost, xruns);
    const bench::Spread delay = bench::spreadOf(delays), past = bench::spreadOf(beyond);
    std::printf("through delay        median %.3f ms  p99 %.3f ms  max %.3f ms\n", delay.median, delay.p99, delay.max);
    std::printf("beyond one period    median %.3f ms  p99 %.3f ms  max %.3f ms\n", past.median, past.p99, past.max);

    std::printf("jitter               p99 - median %.3f ms  max - min %.3f ms\n", delay.p99 - delay.median,
                delay.max - delay.min);
    std::printf("arrival cycle - send cycle:");
    for (size_t k = 0; k < cyclesLate.size(); ++k)
        if (cyclesLate[k]) std::printf("  %zu%s: %zu", k, k + 1 == cyclesLate.size() ? "+" : "", cyclesLate[k]);
    std::printf("\n");

    through->setCheck(0);
    through->handle()->do_callback();
    window->songModified = false;
    window->settingsModified = false;
    window->close();
    pumpFor(300);
    ports::releaseAllOutputDevices();
    probe.jack.close();
    std::filesystem::remove(settingsPath);
    return lost == 0 ? 0 : 1;
}

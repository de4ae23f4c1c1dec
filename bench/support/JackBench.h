// What the JACK timing benchmarks share: their own client on the server JACK_DEFAULT_SERVER names
// (never one started for them) with a count of the server's missed cycles, the settings file of a
// run, opening the client's capture port as a Sonolux output, and the spread of a set of figures.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ports/OutputDevice.h"

namespace bench {

// The value at quantile q (0..1) of the values, nearest rank; 0 for none.
template <typename T>
double percentile(std::vector<T> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return double(values[std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5))]);
}

struct Spread {
    double min = 0, median = 0, p99 = 0, max = 0;
};

template <typename T>
Spread spreadOf(const std::vector<T>& values) {
    return {percentile(values, 0.0), percentile(values, 0.5), percentile(values, 0.99), percentile(values, 1.0)};
}

// A settings file of this process's own in the temporary directory; the caller removes it.
inline std::string tempSettingsPath(const std::string& stem) {
    return (std::filesystem::temp_directory_path() / (stem + std::to_string(::getpid()) + ".ini")).string();
}

// The benchmark's JACK client. `xruns` counts the server's missed cycles; with any during a run,
// figures in frames leave out the frames of those cycles (the server's clock does not count them).
struct JackClient {
    jack_client_t* client = nullptr;
    std::atomic<unsigned> xruns{0};
    jack_nframes_t period = 0;
    double rate = 0;

    JackClient() = default;
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;
    ~JackClient() { close(); }

    // Says so on stderr when no server answers.
    bool open(const char* name) {
        jack_status_t status;
        client = jack_client_open(name, JackNoStartServer, &status);
        if (!client) {
            std::fprintf(stderr, "no JACK server answers (JACK_DEFAULT_SERVER names the server)\n");
            return false;
        }
        jack_set_xrun_callback(client, [](void* self) { return ++static_cast<JackClient*>(self)->xruns, 0; }, this);
        return true;
    }
    jack_port_t* midiInput(const char* port) {
        return jack_port_register(client, port, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    }
    jack_port_t* midiOutput(const char* port) {
        return jack_port_register(client, port, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    }
    // Runs `process` on every cycle from now on; period and rate are the server's.
    bool start(JackProcessCallback process, void* arg) {
        jack_set_process_callback(client, process, arg);
        if (jack_activate(client) != 0) return false;
        period = jack_get_buffer_size(client);
        rate = jack_get_sample_rate(client);
        return true;
    }
    // Opens the client `name` with one MIDI input `port` and starts `process`: the input, or nullptr.
    jack_port_t* openCapture(const char* name, const char* port, JackProcessCallback process, void* arg) {
        if (!open(name)) return nullptr;
        jack_port_t* input = midiInput(port);
        return input && start(process, arg) ? input : nullptr;
    }
    // "client:port", the name Sonolux lists the port under.
    std::string portName(const char* port) const { return std::string(jack_get_client_name(client)) + ":" + port; }
    void close() {
        if (!client) return;
        jack_deactivate(client);
        jack_client_close(client);
        client = nullptr;
    }
};

// Opens the client's port `port` as a Sonolux output (the outputs are built already); noPort when
// it is not among them or does not open, said on stderr.
inline size_t openOutputTo(const JackClient& jack, const char* port) {
    const size_t index = ports::findOutputDevice(tix::STRING(jack.portName(port).c_str()));
    if (index == ports::noPort || !ports::openOutputDevice(index)) {
        std::fprintf(stderr, "the bench's %s port is not among Sonolux's ports or does not open\n", port);
        return ports::noPort;
    }
    return index;
}

// The line that qualifies figures in frames after missed cycles; `so` ends it.
inline void noteXruns(unsigned xruns, const char* so) {
    if (xruns > 0)
        std::printf("note: the server missed cycles; frames of missed cycles are not counted by its clock, so %s\n", so);
}

}  // namespace bench

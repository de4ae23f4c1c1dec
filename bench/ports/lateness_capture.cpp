// Capture client for play_lateness.sh: records MIDI arriving at "lateness-capture:in" with
// jack_get_time() of the cycle that hands it over, and prints "microseconds hexbytes" lines when
// SIGINT or SIGTERM arrives. Built by the script (c++ ... -ljack), not by CMake.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

static jack_port_t* port;
static std::mutex lock;
static std::vector<std::pair<jack_time_t, std::string>> seen;
static volatile sig_atomic_t done = 0;

static int process(jack_nframes_t frames, void*) {
    const jack_time_t now = jack_get_time();
    void* buffer = jack_port_get_buffer(port, frames);
    std::lock_guard<std::mutex> g(lock);
    for (uint32_t i = 0, count = jack_midi_get_event_count(buffer); i < count; ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, buffer, i)) continue;
        std::string hex;
        char b[4];
        for (size_t k = 0; k < e.size && k < 3; ++k) {
            std::snprintf(b, sizeof b, "%02x", e.buffer[k]);
            hex += b;
        }
        seen.emplace_back(now, hex);
    }
    return 0;
}

int main() {
    std::signal(SIGINT, [](int) { done = 1; });
    std::signal(SIGTERM, [](int) { done = 1; });
    jack_client_t* client = jack_client_open("lateness-capture", JackNoStartServer, nullptr);
    if (!client) return 1;
    port = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, process, nullptr);
    jack_activate(client);
    while (!done) usleep(10000);
    jack_deactivate(client);
    for (auto& s : seen) std::printf("%llu %s\n", static_cast<unsigned long long>(s.first), s.second.c_str());
    jack_client_close(client);
}

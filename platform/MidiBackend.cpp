/*
 * Holds the process-wide backend, created lazily under backendLock from the environment variable,
 * then the setting, then an automatic probe, with the backend without ports as the fallback. Also
 * keeps the client base name, probes for a JACK server, and turns platform port names into names
 * that stay stable across runs.
 */
#include "platform/MidiBackend.h"

#include <cstdlib>
#include <jack/jack.h>
#include <mutex>
#include <sys/stat.h>

#include "platform/JackClient.h"
#include "platform/JackMidiBackend.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"

namespace platform {

namespace {

// The backend when there is no MIDI system: no ports at all.
class NoMidiBackend : public MidiBackend {
public:
    std::string apiName() const override { return "none"; }
    std::vector<std::string> outputPortNames() override { return {}; }
    std::vector<std::string> inputPortNames() override { return {}; }
    std::unique_ptr<MidiOutputConnection> openOutput(const std::string&) override { return nullptr; }
    std::unique_ptr<MidiInputConnection> openInput(const std::string&, MidiInputSink&) override { return nullptr; }
};

// backendLock guards currentBackend and nameLock guards baseName; they are separate locks.
std::mutex backendLock;
std::mutex nameLock;
std::string baseName = "sonolux";
std::unique_ptr<MidiBackend> currentBackend;

void silentJackMessage(const char*) {}

bool isDigits(const std::string& s, size_t begin, size_t end) {
    if (begin >= end) return false;
    for (size_t i = begin; i < end; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// "Client:Port 24:0" -> "Client:Port"; other names stay as they are.
std::string withoutClientPortNumbers(const std::string& name) {
    // "Synth:Synth MIDI 1 24:0": the last space comes before "24", a colon follows it, and both
    // "24" and "0" are digits, so the result is "Synth:Synth MIDI 1". "X 24:" stays as it is,
    // because isDigits rejects the empty range.
    size_t space = name.rfind(' ');
    if (space == std::string::npos || space == 0) return name;
    size_t colon = name.find(':', space);
    if (colon == std::string::npos) return name;
    if (!isDigits(name, space + 1, colon) || !isDigits(name, colon + 1, name.size())) return name;
    return name.substr(0, space);
}

}  // namespace

std::string clientBaseName() {
    std::lock_guard<std::mutex> g(nameLock);
    return baseName;
}

void setClientBaseName(const std::string& name) {
    std::lock_guard<std::mutex> g(nameLock);
    // setJackSessionName gets the argument as given, an empty one included, even though baseName
    // falls back.
    baseName = name.empty() ? std::string("sonolux") : name;
    // A session manager's id names the JACK client too.
    setJackSessionName(name);
}

bool jackServerAnswers() {
    // libjack reports a missing server on stderr; here that is an answer, not an error.
    jack_set_error_function(silentJackMessage);
    jack_set_info_function(silentJackMessage);
    jack_status_t status;
    // JackNoStartServer keeps the probe from launching a server; the client is closed at once.
    jack_client_t* client = jack_client_open((clientBaseName() + "-probe").c_str(), JackNoStartServer, &status);
    if (!client) return false;
    jack_client_close(client);
    return true;
}

std::string chooseMidiApi() {
    struct stat info;
    // ALSA wins whenever the sequencer device exists, even while a JACK server runs.
    if (::stat("/dev/snd/seq", &info) == 0) return "alsa";
    if (jackServerAnswers()) return "jack";
    return "none";
}

std::unique_ptr<MidiBackend> createMidiBackend(const std::string& api) {
    if (api == "jack") {
        // If JACK's create fails, "jack" matches neither later branch, so the result is the
        // backend without ports.
        if (auto backend = JackMidiBackend::create()) return backend;
    }
    if (api == "alsa" || api == "jack-rtmidi") {
        if (auto backend = RtMidiBackend::create(api == "alsa" ? RtMidiBackend::Api::alsa : RtMidiBackend::Api::jack))
            return backend;
    }
    return std::make_unique<NoMidiBackend>();
}

MidiBackend& midiBackend() {
    std::lock_guard<std::mutex> g(backendLock);
    if (!currentBackend) {
        std::string api;
        // An empty variable counts as unset.
        if (const char* env = std::getenv("SONOLUX_MIDI_API"); env && env[0]) api = env;
        if (api.empty()) api = SettingsStore::instance().getString("MIDI", "midiApi");
        if (api.empty()) api = chooseMidiApi();
        // Every path of createMidiBackend returns an object, so the dereference below never meets
        // null. Later calls return this same backend until setMidiBackend.
        currentBackend = createMidiBackend(api);
    }
    return *currentBackend;
}

void setMidiBackend(std::unique_ptr<MidiBackend> backend) {
    std::lock_guard<std::mutex> g(backendLock);
    // The previous backend is destroyed here under the lock; null makes the next midiBackend()
    // choose again.
    currentBackend = std::move(backend);
}

std::vector<std::string> stablePortNames(const std::vector<std::string>& platformNames) {
    std::vector<std::string> base, result;
    for (const auto& name : platformNames) base.push_back(withoutClientPortNumbers(name));
    // ["A 24:0", "A 28:0", "B"] gives the bases ["A", "A", "B"]. The second "A" has one earlier
    // match, so the result is ["A", "A #2", "B"].
    for (size_t i = 0; i < base.size(); ++i) {
        size_t earlier = 0;
        for (size_t j = 0; j < i; ++j)
            if (base[j] == base[i]) ++earlier;
        result.push_back(earlier == 0 ? base[i] : base[i] + " #" + std::to_string(earlier + 1));
    }
    return result;
}

}  // namespace platform

/*
 * Decides whether the synthesizer plays through JACK or ALSA, and reads where its JACK ports
 * connect. audioApiName gathers the environment and the settings and passes them to
 * chooseAudioApi, which holds the rule itself. audioConnections hands the raw setting to
 * parseAudioConnections.
 */
#include "platform/AudioApi.h"

#include <cstdlib>

#include "platform/MidiBackend.h"
#include "platform/SettingsStore.h"

namespace platform {

namespace {

// An unset variable and an empty one both give an empty string, so callers treat them alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string trimmed(const std::string& s) {
    const size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t") + 1 - begin);
}

}  // namespace

std::string chooseAudioApi(const std::string& apiSetting, bool alsaDeviceNamed, const std::string& midiApi) {
    if (apiSetting == "jack" || apiSetting == "alsa") return apiSetting;
    if (alsaDeviceNamed) return "alsa";
    return midiApi == "jack" ? "jack" : "alsa";
}

std::string audioApiName() {
    SettingsStore& settings = SettingsStore::instance();
    std::string api = environment("SONOLUX_AUDIO_API");
    if (api.empty()) api = settings.getString("Audio", "audioApi");
    // An unknown value falls through to the automatic choice, exactly as an empty one does.
    if (api == "jack" || api == "alsa") return api;
    const bool deviceNamed =
        !environment("SONOLUX_AUDIO_DEVICE").empty() || !settings.getString("Audio", "audioDevice").empty();
    // The MIDI backend is asked (and made, when nobody has yet) only when the choice depends on it.
    return chooseAudioApi(api, deviceNamed, deviceNamed ? std::string() : midiBackend().apiName());
}

AudioConnections parseAudioConnections(const std::string& setting) {
    AudioConnections c;
    // Only a value that is "none" as a whole, after trimming, turns connections off.
    if (trimmed(setting) == "none") {
        c.none = true;
        return c;
    }
    size_t from = 0;
    // The loop runs once more with from == size() so the text after the last comma is taken. For
    // example, "a, ,b" yields ["a","b"] because empty pieces are dropped.
    while (from <= setting.size()) {
        size_t comma = setting.find(',', from);
        if (comma == std::string::npos) comma = setting.size();
        const std::string name = trimmed(setting.substr(from, comma - from));
        if (!name.empty()) c.ports.push_back(name);
        from = comma + 1;
    }
    // One name such as "x:in" becomes ["x:in","x:in"]. Names past the second are dropped.
    if (c.ports.size() == 1) c.ports.push_back(c.ports[0]);
    if (c.ports.size() > 2) c.ports.resize(2);
    return c;
}

AudioConnections audioConnections() {
    return parseAudioConnections(SettingsStore::instance().getString("Audio", "audioConnect"));
}

}  // namespace platform

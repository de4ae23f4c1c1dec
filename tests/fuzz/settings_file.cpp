// The settings file (.mset) on arbitrary text, read into a recorder's settings over a port table of
// two outputs (and the synthesizer) and two inputs, as the recorder window reads it. A file is either
// refused with a reason, read whole, or stopped by a number error; whatever was read, written back
// as a settings document, reads back without any error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Exceptions.h"
#include "foundation/Xml.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/SettingsFile.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace {

// The recorder's side of loading: the choosers, switches, rules and metronome sounds.
class RecorderTarget : public player::SettingsTarget {
public:
    void selectInput(size_t entry) override {
        if (entry > ports::inputDeviceCount()) __builtin_trap();
        settings.allInputsSelected = entry == ports::inputDeviceCount();
        settings.recorderText = settings.allInputsSelected ? tix::STRING() : ports::inputDeviceInstrument(entry);
    }
    void selectOutputPort(size_t port) override {
        if (port >= ports::outputDeviceCount()) __builtin_trap();
        port_ = port;
        settings.playerText = ports::outputDeviceInstrument(port);
    }
    size_t defaultPort() const override { return port_; }
    void setFilterEnabled(bool on) override { settings.filterEnabled = on; }
    void setThrough(bool on) override { settings.throughEnabled = on; }
    void applyChannelSetting(size_t port, uint8_t channel) override {
        if (port >= ports::outputDeviceCount() || channel > 15) __builtin_trap();
    }
    void channelSettingsLoaded(size_t port) override {
        if (port >= ports::outputDeviceCount()) __builtin_trap();
    }
    player::FilterRuleList& filterRules() override { return rules; }
    void filterRulesLoaded() override {}
    void setMetronomeSounds(const tix::STRING& first, const tix::STRING& other) override {
        settings.firstMetronomSound = first;
        settings.otherMetronomSound = other;
    }

    player::RecorderSettings settings;
    player::FilterRuleList rules;

private:
    size_t port_ = 0;
};

const player::SettingsTexts texts{"All inputs", "Default output"};

void setUpPorts() {
    static bool done = false;
    if (done) return;
    done = true;
    ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
    char folder[] = "/tmp/sonolux-fuzz-settings-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    const std::string store = std::string(folder) + "/s.ini";
    std::ofstream(store) << "[Out A]\nplayInstrument=Grand\n[Keys]\nrecInstrument=Stage Keys\n";
    static platform::LoopbackMidiBackend backend({"Out A", "Out B"}, {"Keys", "Pads"});
    static platform::SettingsStore settingsStore(store, "");
    ports::buildOutputDevices(backend, settingsStore);
    ports::buildInputDevices(backend, settingsStore);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUpPorts();
    tix::Array<tix::STRING> errors;
    const std::unique_ptr<tix::xml::Document> document =
        tix::xml::parseXml(std::string_view(reinterpret_cast<const char*>(data), size), &errors);
    const tix::xml::Element* root = document->getElement(tix::STRING("MIDI_SETTINGS"));
    if (!root) {
        // Refused with one of the three reasons.
        if (tix::xml::findRootProblem(*document, errors, "MIDI_SETTINGS") == tix::xml::RootProblem::none)
            __builtin_trap();
        return 0;
    }
    RecorderTarget target;
    try {
        player::readSettingsDocument(*root, target, texts);
    } catch (const tix::MathError&) {
        // A number error stops the load; what was read stays, and is written below all the same.
    }

    // Whatever is in effect now is a settings document that reads back without an error.
    const std::unique_ptr<tix::xml::Any> written =
        player::buildSettingsDocument(target.settings, target.rules.rules(), texts);
    const tix::STRING text = written->generateDoc(tix::STRING(), tix::STRING());
    const std::unique_ptr<tix::xml::Document> again = tix::xml::parseXml(text.view());
    const tix::xml::Element* againRoot = again->getElement(tix::STRING("MIDI_SETTINGS"));
    if (!againRoot) __builtin_trap();
    RecorderTarget second;
    try {
        player::readSettingsDocument(*againRoot, second, texts);
    } catch (const tix::LibraryException&) {
        __builtin_trap();
    }
    if (second.rules.size() != target.rules.size()) __builtin_trap();
    return 0;
}

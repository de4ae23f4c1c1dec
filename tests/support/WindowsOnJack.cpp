/*
 * Builds the window-test fixtures declared in WindowsOnJack.h. setUpJack opens a JACK test client,
 * registers and activates the requested capture and keyboard ports, creates the program's MIDI
 * backend over JACK, and builds the output and input port tables from it with a settings file
 * private to this process. It then finds each client port in those tables. RecorderOnJack chains
 * that set-up, the GUI definition and a recorder window, and each step returns early once ready()
 * is false. RecorderOnLoopback does the same with a loopback backend in a temporary folder, so it
 * needs no JACK server.
 */
#include "support/WindowsOnJack.h"

#include <FL/Fl.H>

#include <jack/jack.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "paneo/Gui.h"
#include "platform/JackMidiBackend.h"
#include "paneo/MessageBox.h"
#include "paneo/Scale.h"
#include "paneoGUI/RecorderIds.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace testsupport {

void WindowsOnJack::setUpJack(const JackSetup& setup) {
    NEED_DISPLAY();
    ::setenv("SONOLUX_AUDIO_DEVICE", setup.audioDevice.c_str(), 1);
    client = testing_jack::JackTestClient::open(setup.client);
    // Without a client the set-up stops here with a skip or a failure, which is why callers ask
    // ready() before going on.
    if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
    // The ports are added before activate(), so they already exist on the server when the backend
    // lists its ports below.
    for (const std::string& name : setup.captures) client->addMidiInput(name);
    for (const std::string& name : setup.keyboards) client->addMidiOutput(name);
    ASSERT_TRUE(client->activate());
    if (setup.backend == Backend::native)
        backend = platform::JackMidiBackend::create();
    else
        backend = platform::RtMidiBackend::create(platform::RtMidiBackend::Api::jack);
    ASSERT_NE(backend, nullptr);
    // Per process: test programs of other folders may run at the same time.
    settingsPath = (std::filesystem::temp_directory_path() /
                    (setup.client + "-" + std::to_string(::getpid()) + "-ports.ini"))
                       .string();
    settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
    ports::buildOutputDevices(*backend, *settings);
    ports::buildInputDevices(*backend, *settings);
    // A capture port is a MIDI input of the client, so the program sees it as an output device. It
    // is looked up by the full name the client reports, and capture[i] belongs to
    // setup.captures[i].
    for (size_t i = 0; i < setup.captures.size(); ++i) {
        capture.push_back(ports::findOutputDevice(tix::STRING(client->midiInputName(i).c_str())));
        ASSERT_NE(capture.back(), ports::noPort) << setup.captures[i];
    }
    for (size_t i = 0; i < setup.keyboards.size(); ++i) {
        // A keyboard is a MIDI output of the client, so the program sees it as an input device.
        // For this table, SIZE_MAX means the name was not found.
        keys.push_back(ports::findInputDevice(tix::STRING(client->midiOutputName(i).c_str())));
        ASSERT_NE(keys.back(), SIZE_MAX) << setup.keyboards[i];
    }
    // With no keyboards asked for, keysInput keeps its SIZE_MAX.
    if (!keys.empty()) keysInput = keys[0];
    synthPort = ports::synthesizerPortIndex();
}

void loadGui(bool demoLook) {
    // The environment is read only for demoLook; otherwise the language is English and the scale
    // is 1.0.
    const char* language = demoLook ? std::getenv("SONOLUX_DEMO_LANGUAGE") : nullptr;
    const char* scale = demoLook ? std::getenv("SONOLUX_DEMO_SCALE") : nullptr;
    paneo::setUiScale(scale ? std::atof(scale) : 1.0);
    // The look the workbench itself sets at start-up (app/Workbench.cpp), for the screenshots.
    if (demoLook && std::getenv("SONOLUX_DEMO_HOLD_MS")) Fl::scheme("gtk+");
    // For example, language "de" loads SONOLUX_SOURCE_DATA + "/sonolux.de.gui", and no language
    // loads "/sonolux.en.gui".
    ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux." +
                                             (language ? language : "en") + ".gui"));
    // Cleared so that a test's checks on message boxes see only the boxes that test raised.
    paneo::clearMessageBoxHistory();
}

void WindowsOnJack::TearDown() {
    // With no client the set-up stopped before any port table or settings file was made, so there
    // is nothing to release.
    if (client) {
        ports::releaseAllOutputDevices();
        std::filesystem::remove(settingsPath);
    }
}

std::vector<std::vector<uint8_t>> WindowsOnJack::arrived(size_t i) const {
    return testing_jack::joinMessages(client->received(i));
}

std::vector<testing_jack::MidiArrival> WindowsOnJack::capturedNotes(size_t i) const {
    std::vector<testing_jack::MidiArrival> notes;
    for (const auto& a : client->received(i))
        if (!a.bytes.empty() && (a.bytes[0] & 0xE0) == 0x80) notes.push_back(a);
    return notes;
}

double WindowsOnJack::periodMs() const {
    // Frames per cycle over frames per second. For example, 256 frames at 48000 Hz gives 5.33 ms.
    return 1000.0 * jack_get_buffer_size(client->client()) / client->sampleRate();
}

player::gui::MIDIrecorderWindow* newRecorder() {
    auto* window = new player::gui::MIDIrecorderWindow;
    // The window frees itself when it is destroyed; the fixtures only ever forget the pointer.
    window->setDeleteWhenDestroyed(true);
    if (!window->open(nullptr)) return nullptr;
    // Lets the newly opened window run its first rounds before the test drives it.
    paneotest::pump();
    return window;
}

void closeRecorder(player::gui::MIDIrecorderWindow*& window) {
    if (window && paneo::CallbackWindow::isRegistered(window)) {
        // Both flags are cleared so that close() raises no question about unsaved changes, which
        // would keep the window registered and make the wait below run out.
        window->songModified = false;
        window->settingsModified = false;
        window->close();
        // Only the pointer value is passed to isRegistered, because the window may already have
        // deleted itself.
        paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(window); });
    }
    // Nulled in every case, so a second call (a test's own close, then TearDown) does nothing.
    window = nullptr;
}

void RecorderOnJack::setUpJack(size_t captures, const char* audioDevice) {
    JackSetup setup;
    // Drops the default "capture-0" so the list holds exactly `captures` names. For example, 2
    // gives "capture-0" and "capture-1".
    setup.captures.clear();
    for (size_t i = 0; i < captures; ++i) setup.captures.push_back("capture-" + std::to_string(i));
    setup.audioDevice = audioDevice;
    setUpJack(setup);
    // After a skip or a fatal failure in setUpJack, the GUI is not loaded.
    if (!ready()) return;
    loadGui();
}

void RecorderOnJack::openRecorder(size_t port, size_t input) {
    if (!ready()) return;  // the set-up before did not finish
    recorder = newRecorder();
    ASSERT_NE(recorder, nullptr);
    // The port index is passed as the combo box entry, and the combo's own callback then runs.
    choose(paneoGUI::recorder::kPortCombo, int(port));
    // With noInput, the input combo is left as the window set it.
    if (input != noInput) choose(paneoGUI::recorder::kInputCombo, int(input));
}

void RecorderOnJack::TearDown() {
    // The window is closed before the base class releases the output devices it plays to.
    closeRecorder();
    WindowsOnJack::TearDown();
}

void RecorderOnLoopback::SetUp() {
    NEED_DISPLAY();
    ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
    // mkdtemp replaces the XXXXXX in tmpl in place and returns null on failure, which the
    // assertion turns into a fatal failure.
    char tmpl[] = "/tmp/sonolux-recorder-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Creates an empty settings file before the store opens it.
    std::ofstream(dir + "/s.ini") << "";
    backend = std::make_unique<platform::LoopbackMidiBackend>(std::vector<std::string>{"Out A"},
                                                              std::vector<std::string>{"Keys"});
    settings = std::make_unique<platform::SettingsStore>(dir + "/s.ini", "");
    ports::buildOutputDevices(*backend, *settings);
    ports::buildInputDevices(*backend, *settings);
    // loadGui asserts inside a void helper, where a fatal failure only returns from the helper;
    // this macro carries it out of SetUp.
    ASSERT_NO_FATAL_FAILURE(loadGui());
    recorder = newRecorder();
    ASSERT_NE(recorder, nullptr);
}

void RecorderOnLoopback::TearDown() {
    // The order matters: the window is closed first, then the ports it used are released, then the
    // GUI definition is reset. dir is empty when mkdtemp failed, so no folder is removed then.
    closeRecorder(recorder);
    ports::releaseAllOutputDevices();
    paneo::resetGuiDefinition();
    if (!dir.empty()) std::filesystem::remove_all(dir);
}

}  // namespace testsupport

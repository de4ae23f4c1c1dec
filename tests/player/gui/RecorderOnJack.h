// A recorder window from the real GUI definition on the test script's JACK server, for tests that
// drive it as a person does (the widgets' own callbacks) against a JACK test client with MIDI
// capture ports (what the program sends) and a "keys" output (what a keyboard plays in).
#pragma once

#include <gtest/gtest.h>

#include <FL/Fl_Widget.H>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/Scale.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/InputDevice.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "../../paneo/Support.h"

namespace recordertest {

using Bytes = std::vector<uint8_t>;

inline midi::MidiEvent note(uint32_t time, uint8_t status, uint8_t key, uint8_t velocity, uint16_t track = 0) {
    midi::MidiEvent e;
    e.time = time;
    e.track = track;
    e.message = midi::packMessage(status, key, velocity);
    return e;
}

// The JACK client, the port tables built from it, and (openRecorder) one recorder window whose
// default port is capture port 0 and whose only input is the keys.
class RecorderOnJack : public ::testing::Test {
protected:
    // captures: the client's MIDI inputs, named "capture-0", "capture-1", ...; audioDevice: what
    // the synthesizer plays on.
    void setUpJack(size_t captures, const char* audioDevice = "sonolux_no_such_device") {
        NEED_DISPLAY();
        ::setenv("SONOLUX_AUDIO_DEVICE", audioDevice, 1);
        client = testing_jack::JackTestClient::open("sonolux-recjack-test");
        if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
        for (size_t i = 0; i < captures; ++i) client->addMidiInput("capture-" + std::to_string(i));
        client->addMidiOutput("keys");
        ASSERT_TRUE(client->activate());
        backend = platform::RtMidiBackend::create(platform::RtMidiBackend::Api::jack);
        ASSERT_NE(backend, nullptr);
        settingsPath = (std::filesystem::temp_directory_path() /
                        ("sonolux-recjack-" + std::to_string(::getpid()) + "-ports.ini"))
                           .string();
        settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
        ports::buildOutputDevices(*backend, *settings);
        ports::buildInputDevices(*backend, *settings);
        for (size_t i = 0; i < captures; ++i) {
            capture.push_back(ports::findOutputDevice(tix::STRING(client->midiInputName(i).c_str())));
            ASSERT_NE(capture.back(), ports::noPort);
        }
        keysInput = ports::findInputDevice(tix::STRING(client->midiOutputName(0).c_str()));
        ASSERT_NE(keysInput, SIZE_MAX);
        synthPort = ports::outputDeviceCount() - 1;
        paneo::setUiScale(1.0);
        ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux.en.gui"));
        paneo::clearMessageBoxHistory();
    }
    void openRecorder() {
        recorder = new player::gui::MIDIrecorderWindow;
        recorder->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(recorder->open(nullptr));
        paneotest::pump();
        choose(recorder, paneoGUI::recorder::kPortCombo, int(capture[0]));
        choose(recorder, paneoGUI::recorder::kInputCombo, int(keysInput));
    }
    void closeRecorder() {
        if (recorder && paneo::CallbackWindow::isRegistered(recorder)) {
            recorder->songModified = false;
            recorder->settingsModified = false;
            recorder->close();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(recorder); });
        }
        recorder = nullptr;
    }
    void TearDown() override {
        closeRecorder();
        if (client) {
            ports::releaseAllOutputDevices();
            std::filesystem::remove(settingsPath);
        }
    }

    // What a person does: the widget's own callback, as a click or a choice delivers it.
    template <class Window>
    static void click(Window* window, int id) {
        paneo::BasicWindow* control = window->control(id);
        ASSERT_NE(control, nullptr) << "control " << id;
        control->handle()->do_callback();
        paneotest::pump(3);
    }
    template <class Window>
    static void choose(Window* window, int id, int entry) {
        auto* combo = window->template control<paneo::ComboBox>(id);
        ASSERT_NE(combo, nullptr);
        combo->setCurSel(entry);
        combo->handle()->do_callback();
        paneotest::pump(2);
    }
    template <class Window>
    static void check(Window* window, int id, bool on) {
        auto* box = window->template control<paneo::Button>(id);
        ASSERT_NE(box, nullptr) << "control " << id;
        box->setCheck(on ? 1 : 0);
        box->handle()->do_callback();
        paneotest::pump(3);
    }
    // Every message that arrived at capture port i, system-exclusive pieces joined.
    std::vector<Bytes> arrived(size_t i) { return testing_jack::joinMessages(client->received(i)); }

    std::unique_ptr<testing_jack::JackTestClient> client;
    std::unique_ptr<platform::RtMidiBackend> backend;
    std::string settingsPath;
    std::unique_ptr<platform::SettingsStore> settings;
    std::vector<size_t> capture;
    size_t keysInput = 0;
    size_t synthPort = 0;
    player::gui::MIDIrecorderWindow* recorder = nullptr;
};

}  // namespace recordertest

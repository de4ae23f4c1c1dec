// Window tests on the test script's JACK server: a JACK test client with MIDI capture ports (what
// the program sends) and keyboard outputs (what a person plays in), the program's port tables built
// from it, the real GUI definition, and (RecorderOnJack) a recorder window that plays to a capture
// port. The windows are driven as a person does, through the widgets' own callbacks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/MidiData.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/MidiBackend.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "paneoGUI/RecorderIds.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/InputDevice.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "support/MidiBytes.h"
#include "support/WindowDriver.h"

namespace testsupport {

// A channel message of a song.
inline midi::MidiEvent note(uint32_t time, uint8_t status, uint8_t key, uint8_t velocity, uint16_t track = 0) {
    midi::MidiEvent e;
    e.time = time;
    e.track = track;
    e.message = midi::packMessage(status, key, velocity);
    return e;
}

// The real GUI definition in English at scale 1, or (demoLook) in the language, scale and scheme a
// screenshot script asks for (SONOLUX_DEMO_LANGUAGE, SONOLUX_DEMO_SCALE, SONOLUX_DEMO_HOLD_MS); the
// message box history cleared.
void loadGui(bool demoLook = false);
// A new recorder window, opened (null when it does not open).
player::gui::MIDIrecorderWindow* newRecorder();
// Closes a recorder without the questions about unsaved changes, waits until it is gone, and
// forgets it.
void closeRecorder(player::gui::MIDIrecorderWindow*& window);

// The program's MIDI backend over JACK: RtMidi's, or the native one that writes each message at
// the frame it is due.
enum class Backend { rtmidi, native };

// The ports a test asks for.
struct JackSetup {
    std::string client = "sonolux-recjack-test";
    std::vector<std::string> captures{"capture-0"};  // the client's MIDI inputs
    std::vector<std::string> keyboards{"keys"};      // the client's MIDI outputs
    // What the synthesizer plays on (no such device: it renders nothing).
    std::string audioDevice = "sonolux_no_such_device";
    Backend backend = Backend::rtmidi;
};

class WindowsOnJack : public ::testing::Test {
protected:
    // The client and the port tables. Ends with a skip (no JACK server and none required) or a
    // fatal failure when the set-up cannot finish: the caller asks ready() before going on.
    void setUpJack(const JackSetup& setup);
    static void loadGui(bool demoLook = false) { testsupport::loadGui(demoLook); }
    bool ready() const { return !IsSkipped() && !HasFatalFailure(); }
    // Lets go of every port and removes the settings file.
    void TearDown() override;

    // Every message that arrived at capture port i, system-exclusive pieces joined.
    std::vector<std::vector<uint8_t>> arrived(size_t i) const;
    // The note-ons and note-offs that arrived at capture port i, with their times.
    std::vector<testing_jack::MidiArrival> capturedNotes(size_t i = 0) const;
    // One JACK period in milliseconds: messages leave at the start of a cycle.
    double periodMs() const;

    std::unique_ptr<testing_jack::JackTestClient> client;
    std::unique_ptr<platform::MidiBackend> backend;
    std::string settingsPath;
    std::unique_ptr<platform::SettingsStore> settings;
    std::vector<size_t> capture;  // output port of each capture, in the order asked for
    std::vector<size_t> keys;     // input port of each keyboard
    size_t keysInput = SIZE_MAX;  // the first keyboard's
    size_t synthPort = 0;         // the synthesizer's output port (the last)
};

class RecorderOnJack : public WindowsOnJack {
protected:
    static constexpr size_t noInput = SIZE_MAX;

    using WindowsOnJack::setUpJack;
    // Capture ports "capture-0", "capture-1", ... and the keys, the GUI definition in English.
    void setUpJack(size_t captures, const char* audioDevice = "sonolux_no_such_device");

    // `recorder` (unless the set-up before failed), with port as its default port and input
    // (noInput: as it is) as its only input.
    void openRecorder(size_t port, size_t input);
    // The default port capture 0, the only input the first keyboard.
    void openRecorder() {
        if (ready()) openRecorder(capture.at(0), keysInput);
    }
    void closeRecorder() { testsupport::closeRecorder(recorder); }
    static void closeRecorder(player::gui::MIDIrecorderWindow*& window) { testsupport::closeRecorder(window); }
    void TearDown() override;

    // What a person does to the recorder (or to window).
    void click(int id) { testsupport::click(recorder, id); }
    void choose(int id, int entry) { testsupport::choose(recorder, id, entry); }
    void check(int id, bool on) { testsupport::check(recorder, id, on); }
    void type(int id, const char* text) { testsupport::type(recorder, id, text); }
    std::string caption(int id) { return testsupport::caption(recorder, id); }
    static void click(paneo::BasicWindow* window, int id) { testsupport::click(window, id); }
    static void choose(paneo::BasicWindow* window, int id, int entry) { testsupport::choose(window, id, entry); }
    static void check(paneo::BasicWindow* window, int id, bool on) { testsupport::check(window, id, on); }

    player::gui::MIDIrecorderWindow* recorder = nullptr;
};

// A recorder window over a loopback port table ("Out A" out, "Keys" in) with its settings in a
// private folder, for window tests that need no JACK server.
class RecorderOnLoopback : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string dir;
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::unique_ptr<platform::SettingsStore> settings;
    player::gui::MIDIrecorderWindow* recorder = nullptr;
};

}  // namespace testsupport

// The channel settings window and the settings file through the recorder window, built from the
// real GUI definition and driven through the widgets' callbacks, on real JACK ports (the test
// script's dummy server): what a voice choice, a slider and MIDI through send arrives at a JACK
// capture port; a recording records the channel settings applied meanwhile; the load and save
// buttons, the close question and the failures of the settings file. With SONOLUX_DEMO_HOLD_MS set
// the window stays up for a screenshot (SONOLUX_DEMO_LANGUAGE, SONOLUX_DEMO_SCALE).
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneoGUI/ChannelsIds.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIchannelsWindow.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/InputDevice.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "support/WindowsOnJack.h"
#include "../../paneo/Support.h"

namespace fs = std::filesystem;
namespace ids = paneoGUI::recorder;
namespace ch = paneoGUI::channels;
using player::gui::MIDIchannelsWindow;
using player::gui::MIDIrecorderWindow;
using testing_jack::JackTestClient;
using testsupport::Bytes;
using testsupport::hex;

namespace {

// Reads the whole file as raw bytes, so saved settings files can be searched and compared exactly
// as written; a file that cannot be opened gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Voices with and without banks; "Slow Strings" has a bank MSB of 128, which is never sent.
constexpr const char* voiceTable =
    "VOICE_GROUP,VOICE,PROGRAM,BANK_MSB,BANK_LSB\n"
    "Piano,Grand,0,0,0\n"
    "Piano,Stage,1,121,2\n"
    "Strings,Ensemble,48,,\n"
    "Strings,Slow Strings,49,128,5\n";

// Runs the recorder window against the JACK test client with two capture ports. Each test gets a
// fresh temporary folder holding the voice table, and the channel settings are wiped afterwards
// because they live in the ports module and would otherwise carry over into the next test.
class ChannelsWindowTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        // The client's two capture ports become capture[0] and capture[1]. When the server is not
        // usable, ready() is false and the rest of the set-up is skipped.
        setUpJack({"sonolux-channels-test", {"capture", "capture-b"}});
        if (!ready()) return;
        // port and portB are output device indices, the ones wired to the first and second capture
        // port.
        port = capture[0];
        portB = capture[1];
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array rather
        // than a string literal.
        char tmpl[] = "/tmp/sonolux-channels-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The table has to be on disk before it is attached to port on the next line. Only port
        // gets it; portB keeps the default table.
        std::ofstream(dir + "/voices.csv") << voiceTable;
        ports::setOutputDeviceTables(port, tix::STRING((dir + "/voices.csv").c_str()), "gm_drums.csv");
        // These instrument names are what the channels window shows in its instrument label for
        // each port.
        ports::setOutputDeviceInstrument(port, "Stage Rack");
        ports::setOutputDeviceInstrument(portB, "Strings Module");

        // The GUI definition is loaded before the recorder opens, since the recorder is built from
        // it.
        loadGui(true);
        openRecorder();
    }
    void TearDown() override {
        // The base teardown runs first, then the settings of all 16 channels on every output
        // device are reset, but only when a JACK client was made.
        RecorderOnJack::TearDown();
        if (client) {
            for (size_t p = 0; p < ports::outputDeviceCount(); ++p)
                for (uint8_t c = 0; c < 16; ++c) ports::setChannelSetting(p, c, ports::ChannelSetting{});
        }
        // The scale and the temporary folder are restored even if the test failed part way.
        paneo::setUiScale(1.0);
        if (!dir.empty()) fs::remove_all(dir);
    }

    void choose(paneo::BasicWindow* window, int id, int entry) { testsupport::choose(window, id, entry, 3); }
    void check(int id, bool on) { testsupport::check(recorder, id, on, 20); }
    // The channels button, as a person presses it; the window it shows.
    MIDIchannelsWindow* openChannels() {
        // Goes through the button callback, as a person would. The result is null if no channels
        // window exists, which each test asserts against.
        click(recorder, ids::kChannelsButton);
        return recorder->channelsWindow();
    }
    void slide(MIDIchannelsWindow* window, int id, int position) {
        auto* slider = window->control<paneo::TrackBar>(id);
        ASSERT_NE(slider, nullptr) << "slider " << id;
        // Setting the position from code does not run the widget's callback, so it is called by
        // hand. The pump then lets the window send what the slider changed.
        slider->setPosition(position);
        slider->handle()->do_callback();
        paneotest::pump(3);
    }
    // Channel and program messages at capture port i, without what opening a port sends (system
    // reset, all notes and all sound off, local control).
    std::vector<Bytes> settingMessages(size_t i = 0) {
        std::vector<Bytes> out;
        for (const auto& a : client->received(i)) {
            // Skips messages shorter than two bytes, such as a one-byte system reset.
            if (a.bytes.size() < 2) continue;
            const uint8_t kind = a.bytes[0] & 0xF0;
            // Keeps program changes and every controller except 120, 122 and 123, which opening a
            // port sends.
            if (kind == 0xC0 || (kind == 0xB0 && a.bytes[1] != 120 && a.bytes[1] != 122 && a.bytes[1] != 123))
                out.push_back(a.bytes);
        }
        return out;
    }
    // Dispatches until nothing more arrives for a while.
    void settle() {
        // seen starts at SIZE_MAX, so the first round never counts as quiet.
        size_t seen = SIZE_MAX;
        // Ends after 15 rounds in a row with no new message at either capture port. The cap of 600
        // rounds stops the loop if messages never stop coming.
        for (int quiet = 0, rounds = 0; quiet < 15 && rounds < 600; ++rounds) {
            paneo::dispatchPending(10);
            const size_t now = client->received(0).size() + client->received(1).size();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
    }
    // Runs act and returns what reached the capture port, repeated only when the server missed cycles.
    std::string expectAtCapture(const std::function<void()>& act, const std::vector<Bytes>& expected,
                                size_t capture = 0) {
        // The lambda returns an empty string on success and a description of the difference on
        // failure; retryOverXruns runs it again, at most 3 times, only as its comment above
        // describes.
        return testing_jack::retryOverXruns(*client, 3, [&]() -> std::string {
            // Settling and clearing before acting keeps earlier traffic, such as what opening the
            // port sends, out of the count.
            settle();
            client->clearReceived();
            act();
            // Waits for at least the expected number of messages, then settles again, so any
            // surplus message still arrives and fails the comparison.
            paneotest::pumpUntil([&] { return settingMessages(capture).size() >= expected.size(); });
            settle();
            const auto got = settingMessages(capture);
            return got == expected ? "" : "got " + hex(got) + ", expected " + hex(expected);
        });
    }
    ports::ChannelSetting voice(const char* group, const char* name, uint8_t program, uint8_t msb, uint8_t lsb,
                                bool active = true) {
        // Fields not set here keep the defaults of ChannelSetting.
        ports::ChannelSetting s;
        s.active = active;
        s.group = group;
        s.voice = name;
        s.program = program;
        s.bankMsb = msb;
        s.bankLsb = lsb;
        return s;
    }
    std::string file(const char* name) { return dir + "/" + name; }

    // The temporary folder; it is empty if SetUp stopped early, and TearDown then removes nothing.
    std::string dir;
    size_t port = 0, portB = 0;
};

TEST_F(ChannelsWindowTest, AVoiceChosenForAllChannelsSendsSixteenBankAndProgramSequences) {
    // Turning MIDI through on opens the output device, which the next line checks.
    check(ids::kThroughCheck, true);
    ASSERT_TRUE(ports::isOutputDeviceOpen(port));
    MIDIchannelsWindow* window = openChannels();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->control(ch::kInstrumentLabel)->getText().str(), "Stage Rack");
    auto* group = window->control<paneo::ComboBox>(ch::kVoiceGroupCombo);
    // The table has two groups, Piano and Strings, in the order they first appear.
    ASSERT_EQ(group->count(), 2);
    EXPECT_EQ(group->itemText(1).str(), "Strings");
    choose(window, ch::kChannelCombo, MIDIchannelsWindow::allChannelsEntry);
    // Cleared here so the check further down shows that the voice choice itself sets the mark.
    recorder->settingsModified = false;

    std::vector<Bytes> expected;
    // Voice entry 1 of Piano is Stage, with program 1, MSB 121 and LSB 2. That gives each channel
    // c the three messages B0|c 0 121, B0|c 32 2 and C0|c 1, which makes 48 in all.
    for (uint8_t c = 0; c < 16; ++c) {
        expected.push_back({uint8_t(0xB0 | c), 0, 121});
        expected.push_back({uint8_t(0xB0 | c), 32, 2});
        expected.push_back({uint8_t(0xC0 | c), 1});
    }
    EXPECT_EQ(expectAtCapture([&] { choose(window, ch::kVoiceCombo, 1); }, expected), "");
    for (uint8_t c = 0; c < 16; ++c) {
        const ports::ChannelSetting s = ports::channelSetting(port, c);
        EXPECT_EQ(s.group.str(), "Piano") << int(c);
        EXPECT_EQ(s.voice.str(), "Stage") << int(c);
        EXPECT_EQ(s.program, 1);
        EXPECT_EQ(s.bankMsb, 121);
        EXPECT_EQ(s.bankLsb, 2);
    }
    EXPECT_TRUE(recorder->settingsModified);

    // A group chosen for one channel applies the group's first voice there; its empty bank is not sent.
    choose(window, ch::kChannelCombo, 4);
    // Group 1 is Strings. Its first voice, Ensemble, has program 48 and empty bank fields, so only
    // C4 48 is sent.
    EXPECT_EQ(expectAtCapture([&] { choose(window, ch::kVoiceGroupCombo, 1); }, {{0xC4, 48}}), "");
    EXPECT_EQ(ports::channelSetting(port, 4).voice.str(), "Ensemble");
    // Channel 5 keeps the Stage voice from the all-channels choice, which shows the group change
    // reached only channel 4.
    EXPECT_EQ(ports::channelSetting(port, 5).voice.str(), "Stage");
}

TEST_F(ChannelsWindowTest, SlidersSendTheirControllersAtOnce) {
    check(ids::kThroughCheck, true);
    MIDIchannelsWindow* window = openChannels();
    ASSERT_NE(window, nullptr);
    choose(window, ch::kChannelCombo, 2);
    // A stereo position of -64 is sent as 0 on both controller 8 and controller 10, i.e. the
    // position plus 64. The reset below sends 64 for position 0.
    EXPECT_EQ(expectAtCapture([&] { slide(window, ch::kStereoSlider, -64); }, {{0xB2, 8, 0}, {0xB2, 10, 0}}), "");
    EXPECT_EQ(window->control(ch::kValueLabel)->getText().str(), "-64");
    EXPECT_EQ(ports::channelSetting(port, 2).stereoPos, -64);
    struct Case {
        int slider;
        int value;
        uint8_t controller;
    };
    // Effect sliders 1 to 5 map to controllers 91 to 95, and sound sliders 1 to 5 to controllers
    // 70 to 74. Only the first and last of each are tried here.
    const Case cases[] = {{ch::kVolumeSlider, 90, 7},     {ch::kExpressionSlider, 80, 11}, {ch::kEffect1Slider, 40, 91},
                          {ch::kEffect5Slider, 41, 95},   {ch::kSound1Slider, 42, 70},     {ch::kSound5Slider, 43, 74}};
    for (const Case& c : cases) {
        // Each slider sends exactly one controller message on channel 2, with the slider position
        // as its value.
        EXPECT_EQ(expectAtCapture([&] { slide(window, c.slider, c.value); }, {{0xB2, c.controller, uint8_t(c.value)}}),
                  "")
            << "slider " << c.slider;
    }
    const ports::ChannelSetting s = ports::channelSetting(port, 2);
    EXPECT_EQ(s.volume, 90);
    EXPECT_EQ(s.expression, 80);
    // effects[4] belongs to the fifth effect slider (41) and sounds[0] to the first sound slider
    // (42).
    EXPECT_EQ(s.effects[4], 41);
    EXPECT_EQ(s.sounds[0], 42);
    EXPECT_EQ(ports::channelSetting(port, 3).volume, 127);  // only the chosen channel

    // Showing another channel and coming back shows the stored values.
    choose(window, ch::kChannelCombo, 0);
    // Switching to channel 0 and back makes the sliders reload from the stored setting of channel
    // 2, not from what they showed before.
    choose(window, ch::kChannelCombo, 2);
    EXPECT_EQ(window->control<paneo::TrackBar>(ch::kVolumeSlider)->getPosition(), 90);
    EXPECT_EQ(window->control<paneo::TrackBar>(ch::kStereoSlider)->getPosition(), -64);

    // Reset: defaults stored, active, and the whole setting sent again.
    std::vector<Bytes> applied{{0xB2, 0, 0}, {0xB2, 32, 0}, {0xC2, 0}, {0xB2, 7, 127}, {0xB2, 10, 64}, {0xB2, 8, 64}};
    for (uint8_t k = 0; k < 5; ++k) applied.push_back({0xB2, uint8_t(91 + k), 0});
    for (uint8_t k = 0; k < 5; ++k) applied.push_back({0xB2, uint8_t(70 + k), 64});
    applied.push_back({0xB2, 11, 127});
    EXPECT_EQ(expectAtCapture([&] { click(window, ch::kResetButton); }, applied), "");
    EXPECT_EQ(window->control<paneo::TrackBar>(ch::kVolumeSlider)->getPosition(), 127);
    EXPECT_TRUE(window->control<paneo::Button>(ch::kActiveCheck)->isChecked());
}

TEST_F(ChannelsWindowTest, ThroughSendsOnlyActiveSettingsAndNeverABankOf128) {
    // MSB 128 does not fit in a data byte, so controller 0 is left out and only LSB 5 is sent.
    ports::setChannelSetting(port, 0, voice("Strings", "Slow Strings", 49, 128, 5));
    ports::setChannelSetting(port, 1, voice("Piano", "Grand", 0, 0, 0, false));  // inactive
    ports::ChannelSetting noVoice = voice("Piano", "", 0, 0, 0);
    ports::setChannelSetting(port, 2, noVoice);  // no voice
    // Only channel 0 sends anything. Inactive channel 1, channel 2 without a voice, and channels 3
    // to 15, which still hold the default setting, send nothing when through is switched on.
    std::vector<Bytes> expected{{0xB0, 32, 5}, {0xC0, 49}, {0xB0, 7, 127}, {0xB0, 10, 64}, {0xB0, 8, 64}};
    for (uint8_t k = 0; k < 5; ++k) expected.push_back({0xB0, uint8_t(91 + k), 0});
    for (uint8_t k = 0; k < 5; ++k) expected.push_back({0xB0, uint8_t(70 + k), 64});
    expected.push_back({0xB0, 11, 127});
    EXPECT_EQ(expectAtCapture([&] { check(ids::kThroughCheck, true); }, expected), "");
}

TEST_F(ChannelsWindowTest, ARecordingRecordsTheChannelSettingsAppliedMeanwhile) {
    ports::setChannelSetting(port, 3, voice("Piano", "Stage", 1, 121, 2));
    // The port is opened before recording, so applying the setting reaches the device while it is
    // recorded.
    ASSERT_TRUE(ports::openOutputDevice(port));
    click(recorder, ids::kRecordButton);
    ASSERT_EQ(recorder->state(), MIDIrecorderWindow::recording);
    // One applied setting is 17 events: bank MSB and LSB and the program, 3 controllers for volume
    // and position, 5 effects, 5 sounds and expression. Index 0 is the MSB, index 2 the program
    // and index 16 the expression.
    recorder->applyChannelSetting(port, 3);
    click(recorder, ids::kRecordButton);
    const midi::MidiData& song = recorder->song;
    ASSERT_EQ(song.eventCount(), 17u);
    EXPECT_EQ(song.eventAt(0).message, midi::packMessage(0xB3, 0, 121));
    EXPECT_EQ(song.eventAt(2).message, midi::packMessage(0xC3, 1));
    EXPECT_EQ(song.eventAt(16).message, midi::packMessage(0xB3, 11, 127));
    // Recorded channel setting events take the output device index as their track.
    for (size_t e = 0; e < song.eventCount(); ++e) EXPECT_EQ(song.eventAt(e).track, port);
    ports::closeOutputDevice(port);
}

TEST_F(ChannelsWindowTest, TheWindowFollowsTheDefaultPort) {
    MIDIchannelsWindow* window = openChannels();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->port(), port);
    // Choosing portB as the recorder's default port repoints the window that already exists rather
    // than making a new one.
    choose(recorder, ids::kPortCombo, int(portB));
    EXPECT_EQ(openChannels(), window);  // the same window, pointed at the new port
    EXPECT_EQ(window->port(), portB);
    EXPECT_EQ(window->control(ch::kInstrumentLabel)->getText().str(), "Strings Module");
    // portB reads the default table beside the program, which has no "Stage".
    EXPECT_NE(window->control<paneo::ComboBox>(ch::kVoiceGroupCombo)->itemText(0).str(), "");
    // setCurSel alone runs no callback, so this only changes what the combo shows.
    window->control<paneo::ComboBox>(ch::kChannelCombo)->setCurSel(0);
    // Control 2 closes the window. The window is hidden but stays registered, so the channels
    // button can show it again.
    click(window, 2);  // closing only hides
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(paneo::CallbackWindow::isRegistered(window));
}

TEST_F(ChannelsWindowTest, SettingsSaveAndLoadThroughTheButtons) {
    ports::setChannelSetting(port, 7, voice("Piano", "Stage", 1, 121, 2));
    check(ids::kFilterCheck, true);
    // The entry just past the last input device is the all-inputs choice.
    choose(recorder, ids::kInputCombo, int(ports::inputDeviceCount()));  // all inputs
    recorder->firstMetronomSound = "Claves";
    // The window gives channel 0, which has no voice yet, the voice chosen in it.
    MIDIchannelsWindow* window = openChannels();
    ASSERT_NE(window, nullptr);
    // Opening the window already marks the settings modified, because channel 0 was given the
    // chosen voice.
    ASSERT_TRUE(recorder->settingsModified);
    const std::string path = file("live.mset");
    // Queues the file dialog's answer, so the save button writes to this path without a dialog on
    // screen.
    paneo::FileDialog::answerNext(path, 1);
    click(recorder, ids::kSaveSettingsButton);
    EXPECT_FALSE(recorder->settingsModified);
    const std::string saved = readAll(path);
    // The saved file names the player instrument of the default port and the recorder input as
    // shown.
    EXPECT_NE(saved.find("MIDI_PLAYER=\"Stage Rack\" MIDI_RECORDER=\"Alle\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("FIRST_METRONOM=\"Claves\""), std::string::npos) << saved;

    // Everything changed, then loaded back.
    ports::setChannelSetting(port, 7, ports::ChannelSetting{});
    check(ids::kFilterCheck, false);
    choose(recorder, ids::kInputCombo, int(keysInput));
    choose(recorder, ids::kPortCombo, int(portB));
    recorder->firstMetronomSound = "";
    // Loading while the settings are modified first asks whether to save them; No skips saving.
    paneo::answerNextMessageBox(paneo::idNo);  // the settings changed: not saved
    paneo::FileDialog::answerNext(path, 1);
    click(recorder, ids::kLoadSettingsButton);
    EXPECT_FALSE(recorder->settingsModified);
    // Loading restores the default port and selects it in the port combo as well.
    EXPECT_EQ(recorder->defaultPort, port);
    EXPECT_EQ(recorder->control<paneo::ComboBox>(ids::kPortCombo)->getCurSel(), int(port));
    EXPECT_EQ(recorder->control<paneo::ComboBox>(ids::kInputCombo)->getCurSel(), int(ports::inputDeviceCount()));
    EXPECT_TRUE(recorder->control<paneo::Button>(ids::kFilterCheck)->isChecked());
    // The filter check and the event path's filter are both restored, not just the check box.
    EXPECT_TRUE(recorder->eventPath().filterEnabled());
    EXPECT_EQ(ports::channelSetting(port, 7).voice.str(), "Stage");
    EXPECT_EQ(recorder->firstMetronomSound.str(), "Claves");
    ASSERT_FALSE(paneo::messageBoxHistory().empty());
    EXPECT_EQ(paneo::messageBoxHistory().back().text.str(),
              paneo::findString(MIDIrecorderWindow::saveSettingsQuestionId).str());

    // The same settings saved again give the same file.
    const std::string again = file("again.mset");
    paneo::FileDialog::answerNext(again, 1);
    click(recorder, ids::kSaveSettingsButton);
    // Saving the same settings again must give a byte-identical file.
    EXPECT_EQ(readAll(again), saved);
}

TEST_F(ChannelsWindowTest, SettingsFailuresAreReportedAndKeepTheModifiedMark) {
    recorder->settingsModified = true;
    paneo::clearMessageBoxHistory();
    // A folder that does not exist makes the save fail. The error box is answered with OK and the
    // modified mark stays set.
    paneo::FileDialog::answerNext(file("no/such/folder/x.mset"), 1);
    paneo::answerNextMessageBox(paneo::idOk);
    click(recorder, ids::kSaveSettingsButton);
    EXPECT_TRUE(recorder->settingsModified);
    ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
    EXPECT_NE(paneo::messageBoxHistory()[0].text.str().find(
                  paneo::findString(MIDIrecorderWindow::settingsSaveFailedTextId).str()),
              std::string::npos);

    // A bad number: what came before it is in effect, the message names where it is.
    const std::string bad = file("bad.mset");
    // MIDI_PLAYER names portB's instrument and is read before the bad VOLUME value, so the default
    // port moves to portB even though the load fails.
    std::ofstream(bad) << "<MIDI_SETTINGS MIDI_PLAYER=\"Strings Module\">"
                          "<CHANNEL_SETTINGS instrument=\"Stage Rack\"><CHANNEL CHANNEL=\"0\" GROUP=\"Piano\" "
                          "VOICE=\"Grand\" PROGRAM=\"0\" BANK_MSB=\"0\" BANK_LSB=\"0\" STEREO_POS=\"0\" "
                          "VOLUME=\"much\"/></CHANNEL_SETTINGS></MIDI_SETTINGS>";
    paneo::clearMessageBoxHistory();
    // Two boxes are answered in order: No to the save question, which comes up because the mark is
    // set, then OK to the error.
    paneo::answerNextMessageBox(paneo::idNo);
    paneo::answerNextMessageBox(paneo::idOk);
    EXPECT_FALSE(recorder->loadSettings(tix::STRING(bad.c_str())));
    EXPECT_TRUE(recorder->settingsModified);
    EXPECT_EQ(recorder->defaultPort, portB);
    ASSERT_EQ(paneo::messageBoxHistory().size(), 2u);
    const std::string text = paneo::messageBoxHistory()[1].text.str();
    // The error names the element and attribute, and the text of the bad value.
    EXPECT_NE(text.find("in element CHANNEL, attribute VOLUME"), std::string::npos) << text;
    EXPECT_NE(text.find("much"), std::string::npos) << text;

    // A file whose root is not a settings root loads nothing, says so and keeps the mark.
    const std::string other = file("other.mset");
    // A well-formed file with a different root element; the default port stays portB from the
    // previous load.
    std::ofstream(other) << "<MIDI_LOOP/>";
    paneo::clearMessageBoxHistory();
    paneo::answerNextMessageBox(paneo::idNo);
    paneo::answerNextMessageBox(paneo::idOk);
    EXPECT_FALSE(recorder->loadSettings(tix::STRING(other.c_str())));
    EXPECT_TRUE(recorder->settingsModified);
    EXPECT_EQ(recorder->defaultPort, portB);
    ASSERT_EQ(paneo::messageBoxHistory().size(), 2u);
    EXPECT_NE(paneo::messageBoxHistory()[1].text.str().find(
                  paneo::findString(MIDIrecorderWindow::settingsWrongRootTextId).str()),
              std::string::npos)
        << paneo::messageBoxHistory()[1].text.str();
}

TEST_F(ChannelsWindowTest, ClosingWithChangedSettingsAsksAndYesSaves) {
    recorder->settingsModified = true;
    paneo::clearMessageBoxHistory();
    // Cancel stops the close, so the window stays registered.
    paneo::answerNextMessageBox(paneo::idCancel);
    recorder->close();
    paneotest::pump();
    ASSERT_TRUE(paneo::CallbackWindow::isRegistered(recorder));
    EXPECT_EQ(paneo::messageBoxHistory().back().text.str(),
              paneo::findString(MIDIrecorderWindow::saveSettingsQuestionId).str());

    const std::string path = file("closing.mset");
    // Yes saves through the queued file dialog answer, and then the close goes through.
    paneo::answerNextMessageBox(paneo::idYes);
    paneo::FileDialog::answerNext(path, 1);
    recorder->close();
    // The close finishes only after events are dispatched, so the loop pumps until the window is
    // unregistered.
    paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(recorder); });
    EXPECT_FALSE(paneo::CallbackWindow::isRegistered(recorder));
    // The file written on closing has the settings root element.
    EXPECT_NE(readAll(path).find("<MIDI_SETTINGS"), std::string::npos);
}

// --- the form in both languages and at two scales ---

struct FormParam {
    // Picks the GUI definition file sonolux.<language>.gui.
    const char* language;
    // The UI scale, 1.0 or 2.0; values above 1 add the _scale2 suffix to the test name.
    double scale;
};

// Loopback ports: the form needs no MIDI system.
class ChannelsFormTest : public ::testing::TestWithParam<FormParam> {
protected:
    // Builds output and input devices from loopback ports and a settings file, so the form can be
    // checked without JACK.
    void SetUp() override {
        NEED_DISPLAY();
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        char tmpl[] = "/tmp/sonolux-channelsform-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::ofstream(dir + "/voices.csv") << voiceTable;
        // The settings file gives Out A the Stage Rack instrument and the voice table, as SetUp
        // does for the JACK test.
        std::ofstream(dir + "/s.ini") << "[Out A]\nplayInstrument=Stage Rack\nvoices=" << dir << "/voices.csv\n";
        backend = std::make_unique<platform::LoopbackMidiBackend>(std::vector<std::string>{"Out A", "Out B"},
                                                                  std::vector<std::string>{"Keys"});
        settings = std::make_unique<platform::SettingsStore>(dir + "/s.ini", "");
        // Devices are built from the backend and the settings before the recorder opens, and the
        // recorder reads them on opening.
        ports::buildOutputDevices(*backend, *settings);
        ports::buildInputDevices(*backend, *settings);
        paneo::setUiScale(GetParam().scale);
        // The gtk+ scheme is used only when the window is held for a screenshot.
        if (std::getenv("SONOLUX_DEMO_HOLD_MS")) Fl::scheme("gtk+");
        ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux." +
                                                 GetParam().language + ".gui"));
        recorder = new MIDIrecorderWindow;
        // The recorder deletes itself when destroyed, so TearDown only closes it and never deletes
        // it.
        recorder->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(recorder->open(nullptr));
        paneotest::pump();
    }
    void TearDown() override {
        if (recorder && paneo::CallbackWindow::isRegistered(recorder)) {
            // Cleared so that closing does not stop to ask about saving.
            recorder->settingsModified = false;
            recorder->close();
            // Waits until the close has finished before devices and settings are released.
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(recorder); });
        }
        ports::releaseAllOutputDevices();
        for (size_t p = 0; p < ports::outputDeviceCount(); ++p)
            for (uint8_t c = 0; c < 16; ++c) ports::setChannelSetting(p, c, ports::ChannelSetting{});
        paneo::setUiScale(1.0);
        if (!dir.empty()) fs::remove_all(dir);
    }
    void choose(paneo::BasicWindow* window, int id, int entry) {
        // Fails the test if the id is missing or is not a combo box.
        auto* combo = dynamic_cast<paneo::ComboBox*>(window->findChild(id));
        ASSERT_NE(combo, nullptr) << "control " << id;
        combo->setCurSel(entry);
        combo->handle()->do_callback();
        paneotest::pump(3);
    }
    void slide(MIDIchannelsWindow* window, int id, int position) {
        auto* slider = window->control<paneo::TrackBar>(id);
        ASSERT_NE(slider, nullptr) << "slider " << id;
        slider->setPosition(position);
        slider->handle()->do_callback();
        paneotest::pump(3);
    }
    MIDIchannelsWindow* openChannels() {
        // Runs the button callback directly; pumping afterwards lets the window appear before it
        // is fetched.
        recorder->findChild(ids::kChannelsButton)->handle()->do_callback();
        paneotest::pump(3);
        return recorder->channelsWindow();
    }

    std::string dir;
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::unique_ptr<platform::SettingsStore> settings;
    MIDIrecorderWindow* recorder = nullptr;
};

TEST_P(ChannelsFormTest, EveryControlAndEveryCaptionFitsInsideTheWindow) {
    MIDIchannelsWindow* window = openChannels();
    ASSERT_NE(window, nullptr);
    paneotest::pump();
    const paneo::Size client = window->clientSize();
    // Checks every control id of the form, plus the label ids listed below: 1102 to 1105, 1111,
    // 1121 to 1123, and 1130 to 1142.
    std::vector<int> controls(paneoGUI::MIDIchannelsWindow_form::kControlIds.begin(),
                              paneoGUI::MIDIchannelsWindow_form::kControlIds.end());
    std::vector<int> labels{1102, 1103, 1104, 1105, 1111, 1121, 1122, 1123};
    for (int id = 1130; id <= 1142; ++id) labels.push_back(id);
    for (int id : labels) controls.push_back(id);
    for (int id : controls) {
        paneo::BasicWindow* c = window->findChild(id);
        ASSERT_NE(c, nullptr) << id;
        // Widgets inside the window's frames are placed in the window's coordinates.
        const int x = c->handle()->x(), y = c->handle()->y();
        EXPECT_GE(x, 0) << id;
        EXPECT_GE(y, 0) << id;
        // Each widget must lie wholly inside the client area and have a positive width.
        EXPECT_LE(x + c->handle()->w(), client.width) << id;
        EXPECT_LE(y + c->handle()->h(), client.height) << id;
        EXPECT_GT(c->handle()->w(), 0) << id;
    }
    // No caption is cut off.
    std::vector<int> captioned = labels;
    // Adds the active check, the reset button and the close control, which have captions but are
    // not in the label list.
    captioned.insert(captioned.end(), {ch::kActiveCheck, ch::kResetButton, 2});
    for (int id : captioned) {
        paneo::BasicWindow* c = window->findChild(id);
        // A caption wider than its widget would be cut off, which matters for the German texts and
        // at scale 2.
        EXPECT_LE(c->captionSize().width, c->handle()->w()) << id << " \"" << c->getText().str() << "\"";
    }
    // The all-channels entry in the window's language.
    auto* channel = window->control<paneo::ComboBox>(ch::kChannelCombo);
    // 16 channels plus the all-channels entry at index 16.
    ASSERT_EQ(channel->count(), 17);
    EXPECT_EQ(channel->itemText(16).str(), paneo::findString(MIDIchannelsWindow::allChannelsTextId).str());

    // Only with the hold variable set: fills in some values, hides the recorder and keeps
    // dispatching until the time is up. A value that is not a number gives 0 milliseconds.
    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        choose(window, ch::kChannelCombo, 2);
        choose(window, ch::kVoiceCombo, 1);
        slide(window, ch::kVolumeSlider, 100);
        slide(window, ch::kStereoSlider, -20);
        slide(window, ch::kEffect1Slider, 48);
        slide(window, ch::kEffect3Slider, 20);
        slide(window, ch::kSound5Slider, 80);
        recorder->hide();
        window->moveTo(0, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        while (std::chrono::steady_clock::now() < end) paneo::dispatchPending(50);
    }
}

// Four runs: English and German, each at scale 1 and 2.
INSTANTIATE_TEST_SUITE_P(Languages, ChannelsFormTest,
                         ::testing::Values(FormParam{"en", 1.0}, FormParam{"de", 1.0}, FormParam{"en", 2.0},
                                           FormParam{"de", 2.0}),
                         [](const auto& info) {
                             // The run names are en, de, en_scale2 and de_scale2.
                             return std::string(info.param.language) + (info.param.scale > 1 ? "_scale2" : "");
                         });

}  // namespace

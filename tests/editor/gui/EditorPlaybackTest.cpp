// Editor playback on a real JACK MIDI port captured by a test client: the selected row and the rows
// after it, shifted to their bar; a stop that resets the ports; the caption reset the player posts
// back; and closing the editor while it plays or after its player ended.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <FL/Fl_Widget.H>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/gui/MIDIeditorWindow.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "support/WindowsOnJack.h"
#include "tests/paneo/Support.h"

namespace ids = paneoGUI::editor;
using editor::gui::MIDIeditorWindow;
using testing_jack::JackTestClient;
using Bytes = std::vector<uint8_t>;

namespace {

midi::MidiEvent ev(uint32_t time, uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0) {
    midi::MidiEvent e;
    e.time = time;
    e.message = midi::packMessage(status, d1, d2);
    return e;
}

class EditorPlaybackTest : public testsupport::WindowsOnJack {
protected:
    void SetUp() override {
        setUpJack({"sonolux-editor-test", {"capture"}, {}});
        if (!ready()) return;
        capturePort = capture[0];
        ASSERT_NO_FATAL_FAILURE(loadGui());
    }
    void TearDown() override {
        if (window) window->destroyWindow();
        window.reset();
        paneotest::pump(3);
        WindowsOnJack::TearDown();
        paneo::resetGuiDefinition();
    }
    void openOver(midi::MidiData& song, size_t port) {
        window = std::make_unique<MIDIeditorWindow>(song, tix::STRING(SONOLUX_SOURCE_DATA "/gm_voices.csv"), port);
        ASSERT_TRUE(window->open(nullptr));
        window->show();
        paneotest::pump();
    }
    void click(int id) {
        window->findChild(id)->handle()->do_callback();
        paneo::dispatchPosted();
    }
    void selectRow(int row) {
        auto* list = window->control<paneo::ListBox>(ids::kEventList);
        list->clearSelection();
        list->selectItem(row);
        list->handle()->do_callback();
        paneo::dispatchPosted();
    }
    std::string caption() { return window->control(ids::kPlayButton)->getText().str(); }
    size_t capturePort = 0;
    std::unique_ptr<MIDIeditorWindow> window;
};

TEST_F(EditorPlaybackTest, OneSelectedRowPlaysFromItsBarAndAStopResetsThePorts) {
    midi::MidiData song;  // 4/4 at 120: a bar is 2,000 ms
    song.addEvent(ev(0, 0x90, 48, 100));
    song.addEvent(ev(400, 0x80, 48, 0));
    song.addEvent(ev(10500, 0x90, 60, 100));
    song.addEvent(ev(10700, 0x80, 60, 0));
    song.addEvent(ev(11000, 0x90, 62, 90));
    song.addEvent(ev(11200, 0x80, 62, 0));
    // The port is open already (as the recorder keeps it for MIDI through), so the player's start
    // is not delayed by connecting it.
    ASSERT_TRUE(ports::openOutputDevice(capturePort));
    openOver(song, capturePort);
    selectRow(1);  // the note at 10,500 ms
    const uint64_t pressed = jack_get_time();
    click(ids::kPlayButton);
    EXPECT_EQ(caption(), "Stop");
    ASSERT_TRUE(window->playing());
    ASSERT_TRUE(paneotest::pumpUntil([&] { return capturedNotes().size() >= 4; }, 4000));
    const auto notes = capturedNotes();
    // Five bars earlier: the selected note sounds 500 ms after the press, the one before it never.
    EXPECT_EQ(notes[0].bytes, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(notes[2].bytes, (Bytes{0x90, 62, 90}));
    const double tolerance = 2 * periodMs() + 30.0;
    EXPECT_NEAR((notes[0].microseconds - pressed) / 1000.0, 500.0, tolerance);
    EXPECT_NEAR((notes[2].microseconds - notes[0].microseconds) / 1000.0, 500.0, tolerance);

    // Still in its tail: the press stops at once, resets every open port and shows Play.
    ASSERT_TRUE(window->playing());
    const size_t before = client->received(0).size();
    click(ids::kPlayButton);
    EXPECT_FALSE(window->playing());
    EXPECT_EQ(caption(), "Play");
    JackTestClient::waitFor([&] { return client->received(0).size() >= before + 33; }, 2000);
    const auto after = client->received(0);
    ASSERT_GE(after.size(), before + 33);
    EXPECT_EQ(after[before].bytes, Bytes{0xFF});
    std::vector<bool> allOff(16, false), soundOff(16, false);
    for (size_t i = before; i < after.size(); ++i) {
        const Bytes& b = after[i].bytes;
        if (b.size() == 3 && (b[0] & 0xF0) == 0xB0 && b[1] == 123) allOff[b[0] & 0x0F] = true;
        if (b.size() == 3 && (b[0] & 0xF0) == 0xB0 && b[1] == 120) soundOff[b[0] & 0x0F] = true;
    }
    EXPECT_EQ(allOff, std::vector<bool>(16, true));
    EXPECT_EQ(soundOff, std::vector<bool>(16, true));
    for (size_t i = before; i < after.size(); ++i) EXPECT_NE(after[i].bytes[0] & 0xF0, 0x90) << "no note after the stop";
}

TEST_F(EditorPlaybackTest, ClosingWhilePlayingStopsThePlayerWithoutHanging) {
    midi::MidiData song;
    song.addEvent(ev(0, 0x90, 60, 100));
    song.addEvent(ev(30000, 0x80, 60, 0));  // a long wait the close has to end
    openOver(song, capturePort);
    click(ids::kPlayButton);
    ASSERT_TRUE(paneotest::pumpUntil([&] { return !capturedNotes().empty(); }, 4000));
    const auto start = std::chrono::steady_clock::now();
    window->destroyWindow();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 2000.0);
    window.reset();
    paneotest::pump(3);
    // The player has closed its port; as its last user it reset it.
    EXPECT_FALSE(ports::isOutputDeviceOpen(capturePort));
}

TEST_F(EditorPlaybackTest, APlayerThatEndedResetsTheCaptionAndClosingDoesNotWait) {
    midi::MidiData song;
    song.addEvent(ev(0, 0x90, 60, 100));
    song.addEvent(ev(100, 0x80, 60, 0));
    // A port outside the table never opens: the player ends at once and posts the play caption.
    openOver(song, ports::outputDeviceCount() + 5);
    // The player may end, and its report reset the caption, before the press returns: what counts
    // is that the caption comes back to Play (a long song shows Stop in the test above).
    click(ids::kPlayButton);
    ASSERT_TRUE(paneotest::pumpUntil([&] { return caption() == "Play"; }, 2000));
    EXPECT_FALSE(window->playing());
    const auto start = std::chrono::steady_clock::now();
    window->destroyWindow();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 1000.0);
    // A second start plays again (a new player each time).
    window.reset();
    openOver(song, capturePort);
    click(ids::kPlayButton);
    EXPECT_TRUE(paneotest::pumpUntil([&] { return capturedNotes().size() >= 2; }, 4000));
    click(ids::kPlayButton);
    EXPECT_EQ(caption(), "Play");
}

}  // namespace

// What the recorder shows at a glance, on a real window built from the real GUI definition and
// playing to a JACK test client: the caption names the song and marks a change, the position
// display follows the player, Play and Record show their state by colour and symbol, a second
// recorder opens beside the first, and the piano display draws from the palette of the scheme.
#include <gtest/gtest.h>

#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/Palette.h"
#include "paneo/Scale.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "player/gui/PianoArea.h"
#include "bridge/PositionDisplay.h"
#include "ports/InputDevice.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "support/WindowsOnJack.h"
#include "../../paneo/Support.h"

namespace ids = paneoGUI::recorder;
using player::gui::MIDIrecorderWindow;
using testing_jack::JackTestClient;

namespace {

const std::string demoSong = std::string(SONOLUX_SOURCE_DATA) + "/demo.mid";

int packed(paneo::Color c) { return int(c.red) << 16 | int(c.green) << 8 | int(c.blue); }

class RecorderLookTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        setUpJack({"sonolux-look-test", {"capture"}});
        if (!ready()) return;
        paneo::applyScheme(false);
        loadGui();
        openRecorder();
        capturePort = capture[0];
    }
    void TearDown() override {
        closeRecorder(second);
        closeRecorder();
        paneo::applyScheme(false);
        RecorderOnJack::TearDown();
    }

    std::string position() const {
        paneo::BasicWindow* label = window->findChild(MIDIrecorderWindow::positionLabelId);
        return label ? label->getText().str() : std::string("(no label)");
    }
    // The position part of the display in tenths of a second ("01:23.4" -> 834).
    static int tenths(const std::string& text) {
        unsigned minutes = 0, seconds = 0, tenth = 0;
        if (std::sscanf(text.c_str(), "%u:%u.%u", &minutes, &seconds, &tenth) != 3) return -1;
        return int((minutes * 60 + seconds) * 10 + tenth);
    }

    size_t capturePort = 0;
    MIDIrecorderWindow*& window = recorder;
    MIDIrecorderWindow* second = nullptr;
};

TEST_F(RecorderLookTest, CaptionNamesTheSongAndMarksAChange) {
    EXPECT_EQ(window->getText().str(), "MIDI Recorder") << "no song yet";
    ASSERT_TRUE(window->loadSong(tix::STRING(demoSong.c_str())));
    EXPECT_TRUE(paneotest::pumpUntil([&] { return window->getText().str() == "MIDI Recorder - demo.mid"; }))
        << window->getText().str();
    // A change through the window (the tempo applied) marks the caption at once.
    window->control(ids::kTempoEdit)->setText("100");
    click(ids::kApplyTempoButton);
    EXPECT_EQ(window->getText().str(), "MIDI Recorder - demo.mid *");
    // The place of the window is still kept under the form's caption.
    EXPECT_EQ(window->stateSection(), "MIDI Recorder");
    window->songModified = false;
    EXPECT_TRUE(paneotest::pumpUntil([&] { return window->getText().str() == "MIDI Recorder - demo.mid"; }));
}

TEST_F(RecorderLookTest, PositionDisplayFollowsThePlayer) {
    ASSERT_TRUE(window->loadSong(tix::STRING(demoSong.c_str())));
    const uint32_t length = player::gui::songLength(window->song);
    ASSERT_GT(length, 3000u) << "the demo song lasts a while";
    const std::string idle = player::gui::formatSongPosition(0, length, window->song).str();
    EXPECT_TRUE(paneotest::pumpUntil([&] { return position() == idle; })) << position() << " / " << idle;
    EXPECT_NE(idle.find(" / "), std::string::npos);
    EXPECT_EQ(idle.substr(idle.size() - 3), "1:1") << "bar 1, beat 1";

    auto* play = window->control<paneo::PushButton>(ids::kPlayButton);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->symbol(), paneo::ButtonSymbol::play);
    EXPECT_EQ(play->look(), paneo::ButtonLook::normal);
    click(ids::kPlayButton);
    ASSERT_EQ(window->state(), MIDIrecorderWindow::playing);
    EXPECT_EQ(play->symbol(), paneo::ButtonSymbol::stop);
    EXPECT_EQ(play->look(), paneo::ButtonLook::playing);
    // The position runs with the player: past a second and a half, and onwards; the length stays.
    ASSERT_TRUE(paneotest::pumpUntil([&] { return tenths(position()) >= 15; }, 4000)) << position();
    const int first = tenths(position());
    const std::string lengthPart = position().substr(position().find(" / "), 10);
    ASSERT_TRUE(paneotest::pumpUntil([&] { return tenths(position()) >= first + 5; }, 4000)) << position();
    EXPECT_EQ(position().substr(position().find(" / "), 10), lengthPart);
    // bar:beat follows too: at 120 BPM in 4/4 a bar lasts 2 s, so past 1.5 s the beat is 4 or later.
    const std::string now = position();
    unsigned bar = 0, beat = 0;
    ASSERT_EQ(std::sscanf(now.c_str() + now.rfind(' ') + 1, "%u:%u", &bar, &beat), 2) << now;
    const uint32_t at = uint32_t(tenths(now)) * 100;
    const uint32_t barLength = window->song.barLength();
    EXPECT_NEAR(double(bar), double(at / barLength + 1), 1.0) << now;

    click(ids::kPlayButton);
    EXPECT_EQ(window->state(), MIDIrecorderWindow::idle);
    EXPECT_EQ(play->look(), paneo::ButtonLook::normal);
    EXPECT_TRUE(paneotest::pumpUntil([&] { return position() == idle; })) << position();
}

TEST_F(RecorderLookTest, RecordButtonIsRedWhileRecording) {
    auto* record = window->control<paneo::PushButton>(ids::kRecordButton);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->symbol(), paneo::ButtonSymbol::record);
    click(ids::kRecordButton);
    ASSERT_EQ(window->state(), MIDIrecorderWindow::recording);
    EXPECT_EQ(record->look(), paneo::ButtonLook::recording);
    EXPECT_EQ(record->symbol(), paneo::ButtonSymbol::stop);
    // The button is drawn in the recording colour of the palette.
    paneotest::pump(5);
    const paneotest::Snapshot shot(window->handle());
    const Fl_Widget* w = record->handle();
    EXPECT_EQ(shot.pixel(w->x() + 4, w->y() + w->h() / 2), packed(paneo::palette().recording));
    // The display counts the recording time.
    EXPECT_TRUE(paneotest::pumpUntil([&] { return tenths(position()) >= 3; }, 4000)) << position();
    click(ids::kRecordButton);
    EXPECT_EQ(record->look(), paneo::ButtonLook::normal);
    EXPECT_EQ(record->symbol(), paneo::ButtonSymbol::record);
}

TEST_F(RecorderLookTest, ASecondRecorderOpensBesideTheFirst) {
    second = testsupport::newRecorder();
    ASSERT_NE(second, nullptr);
    // Where the X server has them: the toolkit learns a new place only from a later event.
    const paneo::Rect a = window->placedRect(), b = second->placedRect();
    EXPECT_EQ(b.left - a.left, paneo::scaled(32)) << a.left << "," << a.top << " / " << b.left << "," << b.top;
    EXPECT_EQ(b.top - a.top, paneo::scaled(32));
}

TEST_F(RecorderLookTest, PianoDisplayDrawsFromThePaletteOfTheScheme) {
    player::gui::PianoArea* piano = window->pianoArea();
    ASSERT_NE(piano, nullptr);
    for (bool dark : {true, false}) {
        paneo::applyScheme(dark);
        piano->invalidate(false);
        paneotest::pump(10);
        const paneo::Palette& colours = dark ? paneo::darkPalette() : paneo::lightPalette();
        const paneotest::Snapshot shot(static_cast<Fl_Widget*>(piano->handle()->top_window()));
        const Fl_Widget* area = piano->handle();
        // Inside the frame, between two staff lines.
        const int x = area->x() + area->w() / 2, y = area->y() + 3;
        EXPECT_EQ(shot.pixel(x, y), packed(colours.canvas)) << (dark ? "dark" : "light");
        // A white key of the keyboard along the bottom.
        const int keyY = area->y() + area->h() - 4;
        bool whiteKey = false;
        for (int kx = area->x() + 2; kx < area->x() + area->w() / 4 && !whiteKey; ++kx)
            whiteKey = shot.pixel(kx, keyY) == packed(colours.whiteKey);
        EXPECT_TRUE(whiteKey) << (dark ? "dark" : "light");
    }
}

}  // namespace

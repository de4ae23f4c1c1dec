// Note repeat through the recorder window: with its note-repeat box checked when play is pressed,
// a held note is struck again on the real JACK port in the rhythm step, half, step, half, half,
// half (step = a quarter of the bar), starting the rhythm over after its end, until the next event
// is due; each re-strike is a note-off with release velocity 2 shortly before the new note-on.
// With the box clear the song plays as written.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/InputDevice.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "support/WindowsOnJack.h"
#include "../../paneo/Support.h"

namespace ids = paneoGUI::recorder;
using player::gui::MIDIrecorderWindow;
using testing_jack::JackTestClient;
using Bytes = std::vector<uint8_t>;

using testsupport::note;

namespace {

std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("sonolux-repeat-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

class RecorderRepeatTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        setUpJack({"sonolux-repeat-test", {"capture"}, {}});
        if (!ready()) return;
        loadGui();
        openRecorder(capture[0], noInput);
        capturePort = capture[0];
    }
    void TearDown() override {
        closeRecorder();
        std::filesystem::remove(songPath);
        RecorderOnJack::TearDown();
    }
    std::string songPath = tempPath("repeat.mid");
    size_t capturePort = 0;
    MIDIrecorderWindow*& window = recorder;
};

struct Expected {
    double ms;  // after the first note-on
    Bytes bytes;
};

TEST_F(RecorderRepeatTest, TheCheckedBoxReStrikesHeldNotesInTheRhythmOnThePort) {
    // 120 BPM in 4/4: a bar of 2000 ms, step 500, half step 250. The note held for 2600 ms is struck
    // at 500, 750, 1250, 1500, 1750, 2000 (the whole rhythm), 2500 (the rhythm again); the next
    // strike, at 2750, is past the note-off. The last event, a note-on, is never repeated.
    midi::MidiData song;
    song.addEvent(note(0, 0x92, 60, 80));
    song.addEvent(note(2600, 0x82, 60, 0));
    song.addEvent(note(2700, 0x92, 62, 70));
    ASSERT_TRUE(midi::writeMidiFile(song, songPath, false));
    ASSERT_TRUE(window->loadSong(tix::STRING(songPath.c_str())));
    ASSERT_EQ(window->song.eventCount(), 3u);

    std::vector<Expected> repeated = {{0, {0x92, 60, 80}}};
    for (double strike : {500, 750, 1250, 1500, 1750, 2000, 2500}) {
        repeated.push_back({strike - 2, {0x82, 60, 2}});
        repeated.push_back({strike, {0x92, 60, 80}});
    }
    repeated.push_back({2600, {0x82, 60, 0}});
    repeated.push_back({2700, {0x92, 62, 70}});
    const std::vector<Expected> plain = {{0, {0x92, 60, 80}}, {2600, {0x82, 60, 0}}, {2700, {0x92, 62, 70}}};

    struct Case {
        bool repeat;
        const std::vector<Expected>& expected;
    } cases[] = {{true, repeated}, {false, plain}};
    auto* box = window->control<paneo::Button>(ids::kNoteRepeatCheck);
    ASSERT_NE(box, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeat ? "repeat on" : "repeat off");
        const std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
            if (window->state() == MIDIrecorderWindow::playing) click(ids::kPlayButton);  // a failed attempt's
            box->setCheck(c.repeat ? 1 : 0);
            box->handle()->do_callback();
            client->clearReceived();
            click(ids::kPlayButton);
            if (window->state() != MIDIrecorderWindow::playing) return "not playing after play";
            // The box is read when play is pressed: changing it now changes nothing.
            box->setCheck(c.repeat ? 0 : 1);
            if (!paneotest::pumpUntil([&] { return capturedNotes().size() >= c.expected.size(); }, 600))
                return "only " + std::to_string(capturedNotes().size()) + " notes arrived";
            // Long enough for a repeat of the last note-on (at 3200 ms) to show.
            paneotest::pumpUntil([] { return false; }, 60);
            const auto notes = capturedNotes();
            if (ports::activeNoteCount(capturePort, 2, 60) != 0) return "a re-strike of 60 was left sounding";
            click(ids::kPlayButton);
            if (window->state() != MIDIrecorderWindow::idle) return "still playing after the second press";
            if (notes.size() != c.expected.size())
                return std::to_string(notes.size()) + " notes arrived, not " + std::to_string(c.expected.size());
            // Both ends fall on a JACK cycle; the rest is the player thread's wake-up. A strike in the
            // wrong place of the rhythm is at least a half step (250 ms) off.
            const double tolerance = 2 * periodMs() + 10.0;
            for (size_t i = 0; i < notes.size(); ++i) {
                const double got = (notes[i].microseconds - notes[0].microseconds) / 1000.0;
                if (notes[i].bytes != c.expected[i].bytes) return "note " + std::to_string(i) + " differs";
                if (std::abs(got - c.expected[i].ms) > tolerance)
                    return "note " + std::to_string(i) + " at " + std::to_string(got) + " ms, not " +
                           std::to_string(c.expected[i].ms);
                // The release of a re-strike comes just before its note-on, never after it.
                if (i > 0 && notes[i].microseconds < notes[i - 1].microseconds)
                    return "note " + std::to_string(i) + " arrived before the one played ahead of it";
            }
            return "";
        });
        EXPECT_EQ(problem, "");
    }
}

}  // namespace

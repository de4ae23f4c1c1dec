// The loop editor built from the real GUI definition, driven through its widgets' callbacks, on
// real JACK ports (the test script's dummy server) against a JACK test client: files dropped from
// the desktop become entries, the example loop reaches the capture port with its count-in and
// seamless passes, the position and line selection follow the playback, refusals and the close
// question keep the list, and the command line exports what the editor saves.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "loops/gui/MIDIloopEditor.h"
#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneoGUI/LoopEditorIds.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "support/CommandRunner.h"
#include "support/WindowsOnJack.h"
#include "../../paneo/Support.h"
#include "../LoopFixtures.h"

namespace ids = paneoGUI::loopEditor;
using loops::gui::MIDIloopEditor;
using testing_jack::JackTestClient;
using looptest::TempFolder;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file:// URI with every byte outside the unreserved set percent-encoded (spaces become %20).
std::string fileUri(const std::string& path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
            uri += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

class LoopEditorTest : public testsupport::WindowsOnJack {
protected:
    void SetUp() override {
        setUpJack({"sonolux-loop-test", {"capture"}, {}});
        if (!ready()) return;
        capturePort = capture[0];
        // Screenshots (tests/support/demo_shot.sh loops) ask for another language or scale.
        ASSERT_NO_FATAL_FAILURE(loadGui(true));
        window = new MIDIloopEditor;
        window->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(window->open(nullptr));
        paneotest::pump();
        testsupport::choose(window, ids::kPortCombo, int(capturePort));
    }
    void TearDown() override {
        if (window && paneo::CallbackWindow::isRegistered(window)) {
            window->loopList().modified = false;
            window->close();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(window); });
        }
        WindowsOnJack::TearDown();
    }

    void click(int id) { testsupport::click(window, id); }
    paneo::ListBox* list() { return window->control<paneo::ListBox>(ids::kEntryList); }
    void selectLine(int line) {
        list()->setCurSel(line);
        list()->handle()->do_callback();
        paneotest::pump(3);
    }
    std::string caption(int id) { return testsupport::caption(window, id); }
    // What the desktop does: a drag ends over the window, then FLTK delivers the URI list as a paste.
    void drop(const std::vector<std::string>& paths) {
        static std::string text;
        text.clear();
        for (const auto& p : paths) text += fileUri(p) + "\r\n";
        // Dragged over the middle of the list and released there, as FLTK's X11 drop delivers it: the
        // drag events through the window, the paste to the widget that took the drag.
        paneo::BasicWindow* target = window->control(ids::kEntryList);
        auto* top = window->handle()->as_window();
        Fl::e_x = target->handle()->x() + target->handle()->w() / 2;
        Fl::e_y = target->handle()->y() + target->handle()->h() / 2;
        Fl::e_x_root = top->x() + Fl::e_x;
        Fl::e_y_root = top->y() + Fl::e_y;
        Fl::handle(FL_DND_ENTER, top);
        Fl::handle(FL_DND_DRAG, top);
        Fl_Widget* requestor = Fl::belowmouse();
        Fl::handle(FL_DND_RELEASE, top);
        Fl::e_text = text.data();
        Fl::e_length = int(text.size());
        ASSERT_NE(requestor, nullptr);
        requestor->handle(FL_PASTE);
        paneotest::pump(3);
    }
    std::vector<testing_jack::MidiArrival> arrivals(uint8_t statusKind) {
        std::vector<testing_jack::MidiArrival> out;
        for (const auto& a : client->received(0))
            if (!a.bytes.empty() && (a.bytes[0] & 0xF0) == statusKind && (statusKind != 0x90 || a.bytes[2] > 0))
                out.push_back(a);
        return out;
    }
    TempFolder dir{"loopeditor"};
    size_t capturePort = 0;
    MIDIloopEditor* window = nullptr;
};

}  // namespace

TEST_F(LoopEditorTest, DroppedFileUrisBecomeEntriesAndOtherFilesAreIgnored) {
    const std::string spaced = looptest::writeOneBar(dir / "my song.mid");
    const std::string drum = looptest::writeOneBar(dir / "Beat Ä.DRUM");
    drop({spaced, dir / "notes.txt", drum, dir / "cover.png"});
    ASSERT_EQ(list()->count(), 2);
    EXPECT_EQ(window->loopList().entries[0].fileName.str(), spaced);
    EXPECT_EQ(window->loopList().entries[1].fileName.str(), drum);
    EXPECT_EQ(list()->itemText(0).str(), spaced + "\t01");
    EXPECT_EQ(list()->getCurSel(), 1);
    EXPECT_TRUE(window->loopList().modified);
    // Released over the list, not pasted into the tempo field that FLTK offers the release to.
    EXPECT_EQ(caption(ids::kTempoEdit), "120");

    // The buttons work on the selected line.
    selectLine(0);
    click(ids::kCounterUpButton);
    click(ids::kCounterUpButton);
    EXPECT_EQ(list()->itemText(0).str(), spaced + "\t03");
    click(ids::kMoveDownButton);
    EXPECT_EQ(list()->itemText(1).str(), spaced + "\t03");
    EXPECT_EQ(list()->getCurSel(), 1);
    click(ids::kMoveUpButton);
    click(ids::kCounterDownButton);
    EXPECT_EQ(list()->itemText(0).str(), spaced + "\t02");
}

TEST_F(LoopEditorTest, TheExampleLoopCountsInThenPlaysSeamlessPassesToTheCapturePort) {
    const std::string a = looptest::writeThreeBars(dir / "a.mid");
    const std::string b = looptest::writeOneBar(dir / "b.mid");
    drop({a, b});
    selectLine(0);
    click(ids::kCounterUpButton);  // a twice
    selectLine(1);                 // start entry b
    ASSERT_EQ(caption(ids::kTempoEdit), "120");

    const std::string problem = testing_jack::retryOverXruns(*client, 3, [&]() -> std::string {
        if (window->isPlaying()) click(ids::kPlayButton);
        client->clearReceived();
        click(ids::kPlayButton);
        if (!window->isPlaying()) return "not playing after play";
        if (caption(ids::kPlayButton) != "Stop") return "play button shows " + caption(ids::kPlayButton);
        // Pass 1 (a, a, b), then b in passes 2 and 3: 8 + 14 + 2 + 2 seconds.
        if (!paneotest::pumpUntil([&] { return arrivals(0x90).size() >= 9; }, 3500)) return "not every note arrived";
        const std::string position = caption(ids::kPositionLabel);
        const int selected = list()->getCurSel();
        const unsigned flashes = window->countInFlashes();
        click(ids::kPlayButton);
        if (window->isPlaying()) return "still playing after the second press";

        const auto programs = arrivals(0xC0);
        const auto notes = arrivals(0x90);
        if (programs.empty()) return "the set-up program change did not arrive";
        std::vector<uint8_t> keys;
        for (size_t i = 0; i < 9; ++i) keys.push_back(notes[i].bytes[1]);
        if (keys != std::vector<uint8_t>{60, 61, 62, 60, 61, 62, 72, 72, 72}) return "the notes came in another order";
        auto ms = [](const testing_jack::MidiArrival& later, const testing_jack::MidiArrival& earlier) {
            return (double(later.microseconds) - double(earlier.microseconds)) / 1000.0;
        };
        // Both ends fall on a JACK cycle; the rest is the player thread's wake-up on a busy machine.
        const double tolerance = 2 * periodMs() + 10.0;
        struct Check {
            const char* what;
            double got, expected;
        };
        const Check checks[] = {
            {"count-in (set-up to the first note)", ms(notes[0], programs[0]), 8000},
            {"second a", ms(notes[3], notes[0]), 6000},
            {"b in pass 1", ms(notes[6], notes[0]), 12000},
            {"pass 2 (one pass length after pass 1 began)", ms(notes[7], notes[0]), 14000},
            {"pass 3", ms(notes[8], notes[0]), 16000},
        };
        for (const Check& c : checks)
            if (std::abs(c.got - c.expected) > tolerance)
                return std::string(c.what) + ": " + std::to_string(c.got) + " ms, not " + std::to_string(c.expected);
        if (flashes != 4) return "count-in flashed " + std::to_string(flashes) + " times";
        if (!std::regex_match(position, std::regex("000[67] - 00:00:1[5-7]")))
            return "position text \"" + position + "\" at the third b";
        if (selected != 1) return "line " + std::to_string(selected) + " selected while b plays";
        return "";
    });
    EXPECT_EQ(problem, "");
    // Stopped: the play caption, the start entry selected, the caption no longer flashed.
    EXPECT_EQ(caption(ids::kPlayButton), "Play");
    EXPECT_EQ(list()->getCurSel(), 1);
    EXPECT_FALSE(window->isFlashed());
    EXPECT_EQ(ports::outputDeviceOpenCount(capturePort), 0);
}

TEST_F(LoopEditorTest, FourEntriesPlayWithThePositionAndTheLineOfTheEntryPlaying) {
    // Tempo 240: a bar is one second, so the count-in is over after four.
    const std::string a = looptest::writeThreeBars(dir / "Intro.mid");
    const std::string b = looptest::writeOneBar(dir / "Verse.mid");
    const std::string c = looptest::writeOneBar(dir / "drums/Groove.drum");
    const std::string d = looptest::writeThreeBars(dir / "Chorus.mid");
    drop({a, b, c, d});
    selectLine(2);
    click(ids::kCounterUpButton);
    click(ids::kCounterUpButton);
    selectLine(1);
    window->control(ids::kTempoEdit)->setText("240");
    click(ids::kPlayButton);
    ASSERT_TRUE(window->isPlaying());
    EXPECT_EQ(window->lastBuild().startTime, 3000u);  // a's three bars at 240 (scaled from 120)
    ASSERT_TRUE(paneotest::pumpUntil([&] { return !caption(ids::kPositionLabel).empty(); }, 1500));
    EXPECT_TRUE(std::regex_match(caption(ids::kPositionLabel), std::regex("\\d{4} - \\d\\d:\\d\\d:\\d\\d")))
        << caption(ids::kPositionLabel);
    EXPECT_EQ(window->countInFlashes(), 4u);
    // The groove plays from 4 s to 7 s of the list: its line is selected meanwhile.
    ASSERT_TRUE(paneotest::pumpUntil([&] { return list()->getCurSel() == 2; }, 1500));
    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        paneotest::pumpUntil([&] { return std::chrono::steady_clock::now() > until; }, 1 << 30);
    }
    click(ids::kPlayButton);
    EXPECT_FALSE(window->isPlaying());
    EXPECT_EQ(list()->getCurSel(), 1);
}

TEST_F(LoopEditorTest, RefusalsAndTheCloseQuestionLoseNothing) {
    // A tempo that is not a positive whole number: a message, nothing plays.
    drop({looptest::writeOneBar(dir / "b.mid")});
    for (const char* tempo : {"0", "fast", ""}) {
        SCOPED_TRACE(tempo);
        window->control(ids::kTempoEdit)->setText(tempo);
        paneo::clearMessageBoxHistory();
        paneo::answerNextMessageBox(paneo::idOk);
        click(ids::kPlayButton);
        EXPECT_FALSE(window->isPlaying());
        ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
        EXPECT_EQ(paneo::messageBoxHistory()[0].text, paneo::findString(MIDIloopEditor::badTempoTextId));
    }
    window->control(ids::kTempoEdit)->setText("120");

    // An entry the reader rejects is skipped, and the status line names it once after the build.
    std::ofstream(dir / "broken.mid", std::ios::binary) << "not a MIDI file";
    drop({dir / "broken.mid"});
    click(ids::kPlayButton);
    ASSERT_TRUE(window->isPlaying());
    EXPECT_NE(caption(ids::kReserved160).find("broken.mid"), std::string::npos) << caption(ids::kReserved160);
    click(ids::kPlayButton);

    // A counter that would build for ever is refused while building: nothing plays, and the status
    // line names the entry that breaks the bound.
    const int32_t counter = window->loopList().entries[0].counter;
    window->loopList().entries[0].counter = 2147483647;
    click(ids::kPlayButton);
    EXPECT_FALSE(window->isPlaying());
    EXPECT_EQ(caption(ids::kReserved160),
              paneo::findString(MIDIloopEditor::tooManyEventsTextId).str() + "1 (" +
                  window->loopList().entries[0].fileName.str().substr(window->loopList().entries[0].fileName.str().rfind('/') + 1) + ")");
    window->loopList().entries[0].counter = counter;

    // A file that is not a loop list is refused with its reason, and the list stays as it was.
    const size_t entries = window->loopList().entries.size();
    for (const auto& [text, id] : {std::pair<std::string, int>{"", MIDIloopEditor::emptyFileTextId},
                                   {"just text", MIDIloopEditor::notXmlTextId},
                                   {"<MIDI_SETTINGS />", MIDIloopEditor::wrongRootTextId}}) {
        SCOPED_TRACE(text);
        std::ofstream(dir / "wrong.loop", std::ios::binary) << text;
        window->loopList().modified = false;  // no question to save first
        paneo::clearMessageBoxHistory();
        paneo::answerNextMessageBox(paneo::idOk);
        window->openLoopFile(dir / "wrong.loop");
        ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
        EXPECT_EQ(paneo::messageBoxHistory()[0].text.str(), paneo::findString(id).str() + "\n\n" + (dir / "wrong.loop"));
        EXPECT_EQ(window->loopList().entries.size(), entries);
    }
    window->loopList().modified = true;

    // A save that fails is reported and the list stays modified.
    paneo::clearMessageBoxHistory();
    paneo::FileDialog::answerNext(dir / "no/such/folder/list.loop", 1);
    paneo::answerNextMessageBox(paneo::idOk);
    click(ids::kSaveAsButton);
    ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
    EXPECT_NE(paneo::messageBoxHistory()[0].text.str().find("list.loop"), std::string::npos);
    EXPECT_TRUE(window->loopList().modified);

    // Closing a changed list asks; Cancel keeps the window, No closes it.
    paneo::clearMessageBoxHistory();
    paneo::answerNextMessageBox(paneo::idCancel);
    window->close();
    paneotest::pump();
    ASSERT_TRUE(paneo::CallbackWindow::isRegistered(window));
    ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
    EXPECT_EQ(paneo::messageBoxHistory()[0].caption, "Loop Editor");
    EXPECT_EQ(paneo::messageBoxHistory()[0].text, paneo::findString(MIDIloopEditor::saveQuestionId));
    paneo::answerNextMessageBox(paneo::idNo);
    window->close();
    EXPECT_TRUE(paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(window); }));
    window = nullptr;
}

TEST_F(LoopEditorTest, EnterInTheTempoFieldTakesTheTempoAndNeverStartsOrStopsPlayback) {
    drop({looptest::writeOneBar(dir / "b.mid")});
    paneo::BasicWindow* tempo = window->control(ids::kTempoEdit);
    auto pressEnter = [&] { testsupport::pressEnter(tempo); };
    paneo::clearMessageBoxHistory();
    tempo->setText("90");
    pressEnter();
    EXPECT_TRUE(paneo::CallbackWindow::isRegistered(window));
    EXPECT_FALSE(window->isPlaying());
    EXPECT_TRUE(paneo::messageBoxHistory().empty());
    EXPECT_EQ(window->loopList().tempo.str(), "90");

    // A bad tempo is refused with the message.
    tempo->setText("fast");
    paneo::answerNextMessageBox(paneo::idOk);
    pressEnter();
    ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
    EXPECT_EQ(paneo::messageBoxHistory()[0].text, paneo::findString(MIDIloopEditor::badTempoTextId));
    EXPECT_FALSE(window->isPlaying());

    // While playing, Enter keeps it playing, built again at the new tempo.
    tempo->setText("120");
    click(ids::kPlayButton);
    ASSERT_TRUE(window->isPlaying());
    EXPECT_EQ(window->song.tempo, 120);
    tempo->setText("60");
    pressEnter();
    EXPECT_TRUE(window->isPlaying());
    EXPECT_EQ(window->song.tempo, 60);
    click(ids::kPlayButton);
    EXPECT_FALSE(window->isPlaying());
}

TEST_F(LoopEditorTest, TheCommandLineExportsWhatTheEditorSaves) {
    const std::string a = looptest::writeThreeBars(dir / "songs/a.mid");
    const std::string slow = looptest::writeSong(dir / "slow.mid", 60, {{0, 0x643C90}, {1510, 0x003C80}});
    drop({a, slow, looptest::writeOneBar(dir / "b.mid")});
    selectLine(1);
    window->control(ids::kTempoEdit)->setText("100");
    paneo::FileDialog::answerNext(dir / "set.loop", 1);
    click(ids::kSaveAsButton);
    EXPECT_FALSE(window->loopList().modified);
    paneo::FileDialog::answerNext(dir / "editor.csv", 2);
    click(ids::kSaveAsButton);
    paneo::FileDialog::answerNext(dir / "editor.mid", 3);
    click(ids::kSaveAsButton);
    ASSERT_TRUE(std::filesystem::exists(dir / "editor.csv"));
    EXPECT_NE(readAll(dir / "set.loop").find("FILE_NAME=\"songs/a.mid\""), std::string::npos);

    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path};
    auto csv = testing_cli::runSonolux(env, {"--export-csv", dir / "set.loop", dir / "cli.csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(readAll(dir / "cli.csv"), readAll(dir / "editor.csv"));
    auto mid = testing_cli::runSonolux(env, {"--export-mid", dir / "set.loop", dir / "cli.mid"});
    ASSERT_EQ(mid.status, 0) << mid.err;
    EXPECT_EQ(readAll(dir / "cli.mid"), readAll(dir / "editor.mid"));
    midi::MidiData back;
    ASSERT_EQ(midi::readMidiFile(back, dir / "cli.mid"), midi::midiFileOk);
    EXPECT_EQ(back.tempo, 100);

    // Opening the saved list in a fresh editor shows the same lines, tempo and start entry.
    auto* other = new MIDIloopEditor;
    other->setDeleteWhenDestroyed(true);
    ASSERT_TRUE(other->open(nullptr));
    other->openLoopFile(dir / "set.loop");
    auto* lines = other->control<paneo::ListBox>(ids::kEntryList);
    ASSERT_EQ(lines->count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines->itemText(i), list()->itemText(i));
    EXPECT_EQ(lines->getCurSel(), 1);
    EXPECT_EQ(other->control(ids::kTempoEdit)->getText(), "100");
    other->close();
    paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(other); });
}

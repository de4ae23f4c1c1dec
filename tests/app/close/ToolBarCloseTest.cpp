// Closing windows and the program without losing work: the tool window with the real openers
// (app/Open*.cpp, as linked into the executable) on Xvfb and real JACK ports. A take recorded from a
// JACK port, a drum hit drawn with the mouse, a loop entry and a changed synthesizer sound; the
// close questions answered Cancel, Yes with a cancelled save dialog, and Yes.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/ToolBarWindow.h"
#include "drums/DrumPattern.h"
#include "drums/gui/MIDIdrumWindow.h"
#include "drums/gui/PatternArea.h"
#include "loops/gui/MIDIloopEditor.h"
#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneoGUI/DrumIds.h"
#include "paneoGUI/LoopEditorIds.h"
#include "paneoGUI/RecorderIds.h"
#include "paneoGUI/SynthesizerIds.h"
#include "paneoGUI/ToolBarIds.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/InputDevice.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "synth/gui/MIDIsynthesizerWindow.h"
#include "support/WindowsOnJack.h"
#include "../../paneo/ChooserDriver.h"
#include "../../paneo/Support.h"

namespace {

namespace toolIds = paneoGUI::toolBar;
namespace recorderIds = paneoGUI::recorder;
namespace drumIds = paneoGUI::drum;
namespace synthIds = paneoGUI::synthesizer;
using drums::gui::MIDIdrumWindow;
using loops::gui::MIDIloopEditor;
using player::gui::MIDIrecorderWindow;
using synth::gui::MIDIsynthesizerWindow;
using testing_jack::JackTestClient;

// Ids of the close questions; questionsAsked matches each shown message box against the text
// findString gives for these ids.
constexpr int recordingQuestion = 330, settingsQuestion = 331, drumQuestion = 332, loopQuestion = 333,
              synthQuestion = 512;

// Each test starts with a JACK client offering one capture port, the GUI loaded and the tool
// window open; the helpers below open one window each through the tool window's buttons and give
// it unsaved work.
class ToolBarCloseTest : public testsupport::WindowsOnJack {
protected:
    void SetUp() override {
        setUpJack({"sonolux-close-test", {"capture"}});
        // Without JACK the rest of SetUp is skipped and folder stays empty, so TearDown has no
        // folder to remove.
        if (!ready()) return;
        capturePort = capture[0];
        // The process id keeps parallel test processes from writing into the same folder.
        folder = (std::filesystem::temp_directory_path() / ("sonolux-close-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder);
        ASSERT_NO_FATAL_FAILURE(loadGui());
        tool = new app::ToolBarWindow;
        // The tool window frees itself when destroyed, which is why its liveness is checked
        // through toolSerial and never through the pointer alone.
        tool->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(tool->open());
        toolSerial = tool->serial();
        // Lets the event loop show the tool window before the test uses it.
        paneotest::pump();
    }
    void TearDown() override {
        if (toolAlive()) {
            // Nothing is asked any more: every window's work counts as saved.
            for (paneo::CallbackWindow* w : tool->openWindows()) forget(w);
            tool->destroyWindow();
            paneotest::pumpUntil([&] { return !toolAlive(); });
        }
        // Synthesizer windows are closed from their own list, separately from the tool window's.
        for (MIDIsynthesizerWindow* w : MIDIsynthesizerWindow::openWindows()) {
            if (!w->isDestroyed()) w->destroyWindow();
        }
        paneotest::pump();
        WindowsOnJack::TearDown();
        // folder is set only once JACK is ready, so an empty name means there is nothing to
        // remove.
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // Clears the flags that make a recorder, drum or loop window ask before closing; synthesizer
    // windows are not touched here.
    static void forget(paneo::CallbackWindow* w) {
        if (auto* r = dynamic_cast<MIDIrecorderWindow*>(w)) r->songModified = r->settingsModified = false;
        if (auto* d = dynamic_cast<MIDIdrumWindow*>(w)) d->pattern().modified = false;
        if (auto* l = dynamic_cast<MIDIloopEditor*>(w)) l->loopList().modified = false;
    }
    bool toolAlive() const {
        // The serial lookup comes first, so a tool window that has already freed itself is never
        // dereferenced.
        return paneo::CallbackWindow::fromSerial(toolSerial) == tool && tool && !tool->isDestroyed();
    }
    static bool alive(paneo::CallbackWindow* w, uint64_t serial) {
        // A window counts as alive only while its serial still resolves to it, it is not destroyed
        // and it is shown.
        return paneo::CallbackWindow::fromSerial(serial) == w && !w->isDestroyed() && w->isVisible();
    }

    template <class W>
    W* openTool(int button) {
        // The new window is taken as the last one in the tool window's list; the cast gives null
        // if that window is of another type.
        tool->handleCommand(button);
        paneotest::pump();
        const std::vector<paneo::CallbackWindow*> windows = tool->openWindows();
        if (windows.empty()) return nullptr;
        return dynamic_cast<W*>(windows.back());
    }
    static void click(paneo::CallbackWindow* window, int id) { testsupport::click(window, id); }
    static void choose(paneo::CallbackWindow* window, int id, int entry) { testsupport::choose(window, id, entry); }

    // A take of three notes from the JACK keys port.
    MIDIrecorderWindow* recorderWithATake() {
        auto* recorder = openTool<MIDIrecorderWindow>(toolIds::kRecorderButton);
        EXPECT_NE(recorder, nullptr);
        if (!recorder) return nullptr;
        // Picks the capture port and keysInput by their entry indices in the two combos.
        choose(recorder, recorderIds::kPortCombo, int(capturePort));
        choose(recorder, recorderIds::kInputCombo, int(keysInput));
        // The first click starts the take; the second click below stops it.
        click(recorder, recorderIds::kRecordButton);
        EXPECT_EQ(recorder->state(), MIDIrecorderWindow::recording);
        // MIDI note-on (0x90, velocity 100) and note-off (0x80) for notes 60, 64 and 67: six
        // events for the take.
        for (int note : {60, 64, 67}) {
            client->send(0, {0x90, uint8_t(note), 100});
            client->send(0, {0x80, uint8_t(note), 0});
        }
        // Waits until all six events are in the song, giving up after 2000.
        EXPECT_TRUE(paneotest::pumpUntil([&] { return recorder->song.eventCount() >= 6; }, 2000));
        click(recorder, recorderIds::kRecordButton);
        // Kept so later tests can check that the take was neither replaced nor grown.
        takeEvents = recorder->song.eventCount();
        EXPECT_EQ(recorder->state(), MIDIrecorderWindow::idle);
        EXPECT_TRUE(recorder->songModified);
        return recorder;
    }
    // One row, one hit drawn with the mouse on the grid.
    MIDIdrumWindow* drumWindowWithAHit() {
        auto* drum = openTool<MIDIdrumWindow>(toolIds::kDrumButton);
        EXPECT_NE(drum, nullptr);
        if (!drum) return nullptr;
        // One row gives the grid a cell (0, 0) to draw in.
        click(drum, drumIds::kAddRowButton);
        drums::gui::PatternArea* area = drum->patternArea();
        EXPECT_NE(area, nullptr);
        if (!area) return drum;
        Fl_Widget* w = area->handle();
        Fl_Window* top = w->top_window();
        const paneo::Point cell = area->cellCentre(0, 0);
        // FLTK gives widget positions relative to the enclosing window, so the cell is moved into
        // top-window coordinates by adding the widget's position and that of every subwindow
        // between it and the top window.
        int x = cell.x + w->x(), y = cell.y + w->y();
        for (Fl_Widget* p = w->parent(); p && p != top; p = p->parent()) {
            if (p->as_window()) {
                x += p->x();
                y += p->y();
            }
        }
        // A left-button press and release sent straight to the top window, as FLTK dispatches a
        // real click; the root coordinates add the top window's own position.
        for (int event : {FL_PUSH, FL_RELEASE}) {
            Fl::e_x = x;
            Fl::e_y = y;
            Fl::e_x_root = top->x() + x;
            Fl::e_y_root = top->y() + y;
            Fl::e_keysym = FL_Button + 1;
            Fl::e_state = event == FL_PUSH ? FL_BUTTON1 : 0;
            Fl::e_clicks = 0;
            Fl::handle(event, top);
            paneotest::pump(2);
        }
        EXPECT_TRUE(drum->pattern().modified);
        return drum;
    }
    MIDIloopEditor* loopEditorWithAnEntry() {
        auto* loops = openTool<MIDIloopEditor>(toolIds::kLoopEditorButton);
        EXPECT_NE(loops, nullptr);
        if (!loops) return nullptr;
        // Drops demo.mid onto the editor, which gives the one entry the tests count.
        loops->handleFileDrop(tix::STRING((std::string(SONOLUX_SOURCE_DATA) + "/demo.mid").c_str()), 1, 1);
        paneotest::pump();
        EXPECT_TRUE(loops->loopList().modified);
        return loops;
    }
    MIDIsynthesizerWindow* synthesizerWithAChangedSound() {
        auto* synth = openTool<MIDIsynthesizerWindow>(toolIds::kSynthesizerButton);
        EXPECT_NE(synth, nullptr);
        if (!synth) return nullptr;
        auto* volume = synth->control<paneo::TrackBar>(synthIds::kMasterVolumeSlider);
        EXPECT_NE(volume, nullptr);
        if (!volume) return synth;
        // Switches between 500 and 400, so the new position always differs from the current one.
        volume->setPosition(volume->getPosition() == 500 ? 400 : 500);
        // Runs the slider's callback, as a user's move of the slider would.
        volume->handle()->do_callback();
        paneotest::pump(3);
        EXPECT_TRUE(synth->settingsModified());
        return synth;
    }

    // The close questions in the order they were shown, other message boxes skipped: a recorder
    // answered No, then Cancel, gives recordingQuestion, settingsQuestion.
    std::vector<int> questionsAsked() const {
        std::vector<int> ids;
        for (const paneo::MessageBoxRecord& box : paneo::messageBoxHistory()) {
            for (int id : {recordingQuestion, settingsQuestion, drumQuestion, loopQuestion, synthQuestion}) {
                if (box.text == paneo::findString(id)) ids.push_back(id);
            }
        }
        return ids;
    }

    std::string folder;
    // Index of the test client's capture port, used as the entry in the recorder's port combo.
    size_t capturePort = 0;
    // Event count of the recorded take, set by recorderWithATake.
    size_t takeEvents = 0;
    app::ToolBarWindow* tool = nullptr;
    uint64_t toolSerial = 0;
};

}  // namespace

// Each window's own Close button: Cancel, and Yes with the save dialog cancelled, keep the window,
// the tool window and the work; nothing reaches the tool window afterwards either.
TEST_F(ToolBarCloseTest, CancelInAWindowsCloseQuestionKeepsTheWindowAndTheProgram) {
    // One window under test: how to open it with unsaved work, and the close questions it asks.
    struct Window {
        const char* name;
        std::function<paneo::CallbackWindow*()> open;
        std::vector<int> questions;  // asked in this order on close
    };
    const Window windows[] = {
        {"recorder", [&] { return recorderWithATake(); }, {recordingQuestion, settingsQuestion}},
        {"drums", [&] { return drumWindowWithAHit(); }, {drumQuestion}},
        {"loops", [&] { return loopEditorWithAnEntry(); }, {loopQuestion}},
        {"synthesizer", [&] { return synthesizerWithAChangedSound(); }, {synthQuestion}},
    };
    // The windows stay open one after another, so by the end the tool window holds all four.
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        paneo::CallbackWindow* window = w.open();
        ASSERT_NE(window, nullptr);
        const uint64_t serial = window->serial();
        // Every question of the window in turn: Cancel there, then Yes with a cancelled dialog.
        for (size_t q = 0; q < w.questions.size(); ++q) {
            for (int way = 0; way < 2; ++way) {
                paneo::clearMessageBoxHistory();
                // Earlier questions are answered No so that question q is the one reached: for the
                // recorder with q = 1, No at recordingQuestion, then Cancel or Yes at
                // settingsQuestion.
                for (size_t before = 0; before < q; ++before) paneo::answerNextMessageBox(paneo::idNo);
                if (way == 0) {
                    paneo::answerNextMessageBox(paneo::idCancel);
                } else {
                    paneo::answerNextMessageBox(paneo::idYes);
                    // An empty file name cancels the save dialog that Yes opens.
                    paneo::FileDialog::answerNext("");
                }
                // common::kCancel is the window's own Close button.
                click(window, paneoGUI::common::kCancel);
                paneotest::pump(20);
                // The last question shown must be question q: the close stopped there.
                EXPECT_EQ(questionsAsked().back(), w.questions[q]) << "question " << q << " way " << way;
                EXPECT_TRUE(alive(window, serial)) << "question " << q << " way " << way;
                ASSERT_TRUE(toolAlive()) << "question " << q << " way " << way;
            }
            // After both ways at each question, the take is still there, unchanged and unsaved.
            if (auto* r = dynamic_cast<MIDIrecorderWindow*>(window)) {
                EXPECT_TRUE(r->songModified);
                EXPECT_EQ(r->song.eventCount(), takeEvents);
            }
        }
        if (auto* d = dynamic_cast<MIDIdrumWindow*>(window)) { EXPECT_TRUE(d->pattern().modified); }
        if (auto* l = dynamic_cast<MIDIloopEditor*>(window)) { EXPECT_EQ(l->loopList().entries.size(), 1u); }
        if (auto* s = dynamic_cast<MIDIsynthesizerWindow*>(window)) { EXPECT_TRUE(s->settingsModified()); }
    }
    // Every cancelled close kept its window, so all four are still open.
    EXPECT_EQ(tool->openWindows().size(), 4u);
}

// Closing the tool window asks every window; Cancel anywhere keeps everything; Yes saves each file.
TEST_F(ToolBarCloseTest, ClosingTheProgramAsksEveryWindowAndSavesWhatYesSays) {
    MIDIrecorderWindow* recorder = recorderWithATake();
    MIDIdrumWindow* drum = drumWindowWithAHit();
    MIDIloopEditor* loops = loopEditorWithAnEntry();
    MIDIsynthesizerWindow* synth = synthesizerWithAChangedSound();
    ASSERT_TRUE(recorder && drum && loops && synth);
    // The drum window and the loop editor belong to the tool window, as the recorders do.
    EXPECT_TRUE(tool->owns(recorder));
    EXPECT_TRUE(tool->owns(drum));
    EXPECT_TRUE(tool->owns(loops));
    // Serials are taken now, so that alive can tell a freed window from a live one.
    const std::vector<paneo::CallbackWindow*> windows{recorder, drum, loops, synth};
    std::vector<uint64_t> serials;
    for (paneo::CallbackWindow* w : windows) serials.push_back(w->serial());
    const std::vector<int> all{recordingQuestion, settingsQuestion, drumQuestion, loopQuestion, synthQuestion};

    // Cancel at each question in turn (the ones before it answered No): nothing goes.
    for (size_t cancelAt = 0; cancelAt < all.size(); ++cancelAt) {
        SCOPED_TRACE(cancelAt);
        paneo::clearMessageBoxHistory();
        // For cancelAt = 2: No, No, Cancel, and exactly recordingQuestion, settingsQuestion and
        // drumQuestion are shown, which also fixes the order in which the windows are asked.
        for (size_t q = 0; q < cancelAt; ++q) paneo::answerNextMessageBox(paneo::idNo);
        paneo::answerNextMessageBox(paneo::idCancel);
        tool->close();  // the close box
        paneotest::pump(20);
        EXPECT_EQ(questionsAsked(), std::vector<int>(all.begin(), all.begin() + long(cancelAt) + 1));
        ASSERT_TRUE(toolAlive());
        // Earlier No answers lose nothing when a later question is cancelled: the tool window and
        // every window stay.
        for (size_t i = 0; i < windows.size(); ++i) EXPECT_TRUE(alive(windows[i], serials[i])) << i;
    }
    // The No answers given in the rounds above did not clear the work.
    EXPECT_TRUE(recorder->songModified);
    EXPECT_TRUE(drum->pattern().modified);

    // Yes everywhere: each file is written, then the program ends.
    paneo::clearMessageBoxHistory();
    // One file per question, in the order the questions come.
    const std::string take = folder + "/take.mid", settingsFile = folder + "/setup.mset", beat = folder + "/beat.drum",
                      list = folder + "/set.loop", sound = folder + "/sound.synth";
    // Each Yes opens its save dialog, so the answers are queued in pairs: Yes, then that file's
    // name.
    for (const std::string& path : {take, settingsFile, beat, list, sound}) {
        paneo::answerNextMessageBox(paneo::idYes);
        paneo::FileDialog::answerNext(path, 1);
    }
    tool->close();
    // The tool window frees itself once all is saved; the loop waits for that.
    paneotest::pumpUntil([&] { return !toolAlive(); });
    EXPECT_FALSE(toolAlive());
    EXPECT_EQ(questionsAsked(), all);
    for (const std::string& path : {take, settingsFile, beat, list, sound}) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    midi::MidiData saved;
    ASSERT_EQ(midi::readMidiFile(saved, take), midi::midiFileOk);
    size_t noteOns = 0;
    // Counts note-on messages whose value in bits 16 to 22 is nonzero, since a note-on with
    // velocity zero is a note-off in MIDI; three for the three keys sent.
    for (const midi::MidiEvent& e : saved.events()) noteOns += (e.message & 0xF0) == 0x90 && ((e.message >> 16) & 0x7F) > 0;
    EXPECT_EQ(noteOns, 3u) << "the take";
    drums::DrumPattern pattern;
    ASSERT_EQ(pattern.loadPattern(beat), midi::midiFileOk);
    size_t hits = 0;
    // Counted the same way in the saved pattern: the one hit drawn.
    for (const midi::MidiEvent& e : pattern.events().events()) hits += (e.message & 0xF0) == 0x90 && ((e.message >> 16) & 0x7F) > 0;
    EXPECT_EQ(hits, 1u) << "the hit";
}

// "Save first?" answered Yes, then the save dialog cancelled: what would replace the work does not
// happen (no open dialog, no new recording, no new pattern), and the work stays, still unsaved.
TEST_F(ToolBarCloseTest, YesWithoutASaveStopsWhatWouldReplaceTheWork) {
    MIDIrecorderWindow* recorder = recorderWithATake();
    MIDIdrumWindow* drum = drumWindowWithAHit();
    MIDIloopEditor* loops = loopEditorWithAnEntry();
    ASSERT_TRUE(recorder && drum && loops);
    const std::string other = std::string(SONOLUX_SOURCE_DATA) + "/demo.mid";
    // A button that would replace the window's work, and the question it must ask first.
    struct Action {
        const char* name;
        paneo::CallbackWindow* window;
        int button;
        int question;
    };
    const Action actions[] = {
        {"load song", recorder, recorderIds::kLoadSongButton, recordingQuestion},
        {"record over", recorder, recorderIds::kRecordButton, recordingQuestion},
        {"load settings", recorder, recorderIds::kLoadSettingsButton, settingsQuestion},
        {"drum open", drum, drumIds::kOpenButton, drumQuestion},
        {"drum new", drum, drumIds::kNewButton, drumQuestion},
        {"loop open", loops, paneoGUI::loopEditor::kOpenButton, loopQuestion},
    };
    for (const Action& a : actions) {
        SCOPED_TRACE(a.name);
        paneo::clearMessageBoxHistory();
        paneo::answerNextMessageBox(paneo::idYes);
        paneo::FileDialog::answerNext("");     // the save dialog: Cancel
        paneo::FileDialog::answerNext(other);  // an open dialog would take this one
        click(a.window, a.button);
        EXPECT_EQ(questionsAsked(), std::vector<int>{a.question});
        // Only the open-dialog answer is left, so no dialog ran after the cancelled save.
        EXPECT_EQ(paneo::FileDialog::pendingAnswers(), 1u) << "no dialog after the cancelled save";
        // Drops that unused answer so it cannot reach the next action.
        paneo::FileDialog::clearAnswers();
        // Every window's work is checked after each action, not just the window that was clicked.
        EXPECT_EQ(recorder->state(), MIDIrecorderWindow::idle);
        EXPECT_EQ(recorder->song.eventCount(), takeEvents);
        EXPECT_TRUE(recorder->songModified);
        EXPECT_TRUE(recorder->settingsModified);
        EXPECT_EQ(drum->pattern().rowCount(), 1);
        EXPECT_TRUE(drum->pattern().modified);
        EXPECT_EQ(loops->loopList().entries.size(), 1u);
        EXPECT_TRUE(loops->loopList().modified);
    }
    // New answered No: an empty pattern that is not modified, so closing asks nothing.
    paneo::clearMessageBoxHistory();
    // No throws the pattern away, leaving New free to start an empty one.
    paneo::answerNextMessageBox(paneo::idNo);
    click(drum, drumIds::kNewButton);
    EXPECT_EQ(drum->pattern().rowCount(), 0);
    EXPECT_FALSE(drum->pattern().modified);
    const uint64_t drumSerial = drum->serial();
    click(drum, paneoGUI::common::kCancel);
    // Waits until the drum window's serial no longer resolves, that is, until the window is gone.
    paneotest::pumpUntil([&] { return paneo::CallbackWindow::fromSerial(drumSerial) == nullptr; });
    // The history holds only New's question, so closing the window asked nothing.
    EXPECT_EQ(questionsAsked(), std::vector<int>{drumQuestion}) << "only New asked";
}

// Saving over an existing file through the drum window's real chooser: the name typed without an
// extension is asked about as the file that will be written, and No keeps that file.
TEST_F(ToolBarCloseTest, TheDrumWindowAsksBeforeItsSaveReplacesAFile) {
    MIDIdrumWindow* drum = drumWindowWithAHit();
    ASSERT_NE(drum, nullptr);
    // An existing file holding a known word, to see whether the save replaces it.
    const std::string existing = folder + "/beat.drum";
    { std::ofstream(existing) << "keep"; }
    // Gives the pattern a name inside the temporary folder, next to beat.drum.
    drum->pattern().fileName = folder + "/start.drum";
    paneo::clearMessageBoxHistory();
    // Both helpers find the chooser by this title.
    const std::string title = paneo::findString(MIDIdrumWindow::saveTitleId).str();
    // Types "beat" into the chooser with that title, file type 0.
    paneotest::ChooserDriver typeBeat;
    typeBeat.title = title;
    typeBeat.typed = "beat";
    typeBeat.type = 0;
    // Closes the chooser when it shows again, once one message box, the replace question, has been
    // shown.
    paneotest::ChooserCloser closeAgain{title, [] { return paneo::messageBoxHistory().size() == 1; }};
    typeBeat.start();
    closeAgain.start();
    // No at the replace question.
    paneo::answerNextMessageBox(paneo::idNo);
    click(drum, drumIds::kSaveAsButton);
    // The driver typed into the chooser exactly once.
    EXPECT_EQ(typeBeat.shown, 1);
    ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
    // The question names the full path with .drum added, the file that would be written, not just
    // the name typed.
    EXPECT_NE(paneo::messageBoxHistory()[0].text.str().find(existing), std::string::npos)
        << paneo::messageBoxHistory()[0].text.str();
    std::ifstream in(existing);
    std::string content;
    in >> content;
    // No left the existing file as it was.
    EXPECT_EQ(content, "keep");
    // Nothing was saved, so the pattern is still modified.
    EXPECT_TRUE(drum->pattern().modified);
}

// The device dialog opened while the keyboard focus was in a recorder: Escape typed there (as the X
// server delivers it to the window that kept the focus) closes the dialog, and the recorder stays.
TEST_F(ToolBarCloseTest, KeysReachTheModalDeviceDialogWhereverTheFocusWas) {
    auto* recorder = openTool<MIDIrecorderWindow>(toolIds::kRecorderButton);
    ASSERT_NE(recorder, nullptr);
    const uint64_t serial = recorder->serial();
    Fl_Window* recorderWindow = recorder->handle()->as_window();
    ASSERT_NE(recorderWindow, nullptr);
    // Runs from FLTK timeouts inside the modal loop that handleCommand enters for the device
    // dialog.
    struct Typist {
        Fl_Window* keptFocus;
        bool typed = false;
        bool forced = false;
        int polls = 0;
        static void poll(void* data) {
            auto* self = static_cast<Typist*>(data);
            Fl_Window* modal = Fl::modal();
            // The first time a modal window other than the recorder shows, focus goes back to the
            // recorder and Escape is sent to it, the window that kept the focus.
            if (modal && modal != self->keptFocus && !self->typed) {
                self->typed = true;
                Fl::focus(self->keptFocus);
                Fl::e_keysym = FL_Escape;
                Fl::e_state = 0;
                // The ESC character as the key's text.
                Fl::e_text = const_cast<char*>("\033");
                Fl::e_length = 1;
                Fl::handle(FL_KEYBOARD, self->keptFocus);
            } else if (modal && self->typed && ++self->polls > 40) {
                // Still open: close it through its close box so the test can report.
                self->forced = true;
                // After 40 more polls of 0.05 s (about two seconds) the dialog's callback closes
                // it, so handleCommand returns and the expectations below can report.
                modal->do_callback();
                return;
            }
            // Stops polling once Escape was sent and the dialog is gone; until the dialog shows,
            // polling goes on.
            if (self->typed && !modal) return;
            Fl::repeat_timeout(0.05, poll, data);
        }
        // Removes the timeout so it cannot fire with a pointer to a Typist that no longer exists.
        ~Typist() { Fl::remove_timeout(poll, this); }
    } typist{recorderWindow};
    Fl::add_timeout(0.05, Typist::poll, &typist);
    tool->handleCommand(toolIds::kDevicesButton);  // modal: returns when the dialog is gone
    EXPECT_TRUE(typist.typed) << "the dialog did not come";
    // forced is set only when Escape left the dialog open.
    EXPECT_FALSE(typist.forced) << "Escape did not reach the dialog";
    paneotest::pump(10);
    // The recorder must still be open: Escape closed the dialog, not the recorder.
    EXPECT_TRUE(alive(recorder, serial)) << "the key went to the recorder instead";
    EXPECT_TRUE(toolAlive());
}

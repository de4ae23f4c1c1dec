// The event editor window under a real X display, built from the shipped GUI definitions in both
// languages and at two scales, driven through its widgets' callbacks: rows, inputs, checks, the row
// edits with undo, the channel dialogs, the instrument opener, OK and Cancel, and the recorder's
// editor button. With SONOLUX_DEMO_HOLD_MS set, the editor stays up over a real song for a
// screenshot (SONOLUX_DEMO_FILE names the song).
#include "editor/gui/MIDIeditorWindow.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input_.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "editor/gui/ChannelVolumeDialog.h"
#include "editor/gui/EditRecorderSong.h"
#include "editor/gui/SwapChannelDialog.h"
#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "bridge/WindowOpeners.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"
#include "tests/paneo/Support.h"

namespace fs = std::filesystem;
namespace ids = paneoGUI::editor;
using editor::gui::MIDIeditorWindow;
using paneo::ComboBox;
using paneo::ListBox;
using tix::STRING;

namespace {

// One run of every test per pair: the language picks the sonolux.<language>.gui definition file
// loaded in SetUp, and the scale is handed to paneo::setUiScale before that load.
struct Param {
    const char* language;
    double scale;
};

// Builds a channel event with the given time and status; the two data bytes default to 0 and are
// packed with the status into the event's single message field.
midi::MidiEvent ev(uint32_t time, uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0) {
    midi::MidiEvent e;
    e.time = time;
    e.message = midi::packMessage(status, d1, d2);
    return e;
}

using EventKey = std::tuple<uint32_t, uint16_t, uint32_t, std::vector<uint8_t>>;
// Reduces each event to time, track, packed message and sysex bytes (empty when there is no
// sysex), then sorts. Two songs holding the same events in a different stored order therefore
// compare equal, which is what the OK test needs after the editor writes its rows back.
std::vector<EventKey> eventKeys(const midi::MidiData& data) {
    std::vector<EventKey> keys;
    for (size_t i = 0; i < data.eventCount(); ++i) {
        const midi::MidiEvent& e = data.eventAt(i);
        std::vector<uint8_t> bytes;
        if (e.sysexData) bytes.assign(e.sysexData->bytes(), e.sysexData->bytes() + e.sysexData->size());
        keys.emplace_back(e.time, e.track, e.message, bytes);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Runs fn from inside the next modal loop, once it has shown its window.
void whenModal(std::function<void()> fn) {
    // Fl::add_timeout carries only a void*, so the callable moves to the heap and the timeout
    // deletes it after running it once. Arm it before the click that opens a modal dialog: that
    // click does not return until the dialog closes, and 0.05 s later the modal loop's own
    // dispatching runs fn with the dialog already shown.
    auto* heap = new std::function<void()>(std::move(fn));
    Fl::add_timeout(0.05, [](void* data) {
        auto* f = static_cast<std::function<void()>*>(data);
        (*f)();
        delete f;
    }, heap);
}

// Walks the registered callback windows and returns the first of type T that is not yet destroyed,
// or nullptr. The volume test relies on the nullptr to prove that no dialog opened.
template <class T>
T* findWindow() {
    for (auto* w = paneo::CallbackWindow::firstWindow(); w; w = paneo::CallbackWindow::nextWindow(w)) {
        if (auto* t = dynamic_cast<T*>(w); t && !t->isDestroyed()) return t;
    }
    return nullptr;
}

// Runs the widget's callback directly instead of synthesizing mouse events, then dispatchPosted
// delivers whatever the callback posted, so its effects are visible when this returns. The ASSERT
// only leaves this helper, not the calling test.
void clickIn(paneo::CallbackWindow* window, int id) {
    paneo::BasicWindow* c = window->findChild(id);
    ASSERT_NE(c, nullptr) << id;
    c->handle()->do_callback();
    paneo::dispatchPosted();
}

// Each test gets a fresh temporary directory, a loopback MIDI backend with its port tables, the
// chosen scale and GUI definition, and an editor opened later by openOver.
class EditorWindowTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        NEED_DISPLAY();
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather
        // than a string literal; TearDown removes the directory again.
        char tmpl[] = "/tmp/sonolux-editorwin-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // One output and one input port. openOver always passes port index 0, which lies inside
        // the output table built from this backend on the next lines.
        backend = std::make_unique<platform::LoopbackMidiBackend>(std::vector<std::string>{"Out A"},
                                                                  std::vector<std::string>{"Keys"});
        settings = std::make_unique<platform::SettingsStore>(dir + "/s.ini", "");
        ports::buildOutputDevices(*backend, *settings);
        ports::buildInputDevices(*backend, *settings);
        paneo::setUiScale(GetParam().scale);
        if (std::getenv("SONOLUX_DEMO_HOLD_MS")) Fl::scheme("gtk+");
        ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux." +
                                                 GetParam().language + ".gui"));
        // Clears the message box history so every test reads its own boxes from index 0.
        paneo::clearMessageBoxHistory();
    }
    // The editor is destroyed and its events pumped before the instrument opener is unregistered
    // and the output devices released. Scale and GUI definition are reset so the next parameter
    // starts from the defaults; dir stays empty when SetUp stopped early, and nothing is removed
    // then.
    void TearDown() override {
        if (window) window->destroyWindow();
        window.reset();
        paneotest::pump(3);
        player::gui::registerWindowOpener(player::gui::WindowKind::instrument, nullptr);
        ports::releaseAllOutputDevices();
        paneo::setUiScale(1.0);
        paneo::resetGuiDefinition();
        if (!dir.empty()) fs::remove_all(dir);
    }
    // The editor works on the song by reference: after OK the tests read the same MidiData back.
    // It opens without an owner, on output port 0, with the shipped voice table.
    void openOver(midi::MidiData& data) {
        window = std::make_unique<MIDIeditorWindow>(data, STRING(SONOLUX_SOURCE_DATA "/gm_voices.csv"), 0);
        ASSERT_TRUE(window->open(nullptr));
        window->show();
        paneotest::pump();
    }
    template <class T>
    T* get(int id) {
        // EXPECT rather than ASSERT, so a missing control is reported and the nullptr is handed
        // back to the caller.
        auto* c = window->control<T>(id);
        EXPECT_NE(c, nullptr) << "control " << id;
        return c;
    }
    void click(int id) { clickIn(window.get(), id); }
    // setCurSel alone runs no callback, so the callback is invoked by hand, as a user's choice
    // would.
    void choose(int id, int entry) {
        auto* c = window->control<paneo::ListControl>(id);
        ASSERT_NE(c, nullptr) << id;
        c->setCurSel(entry);
        c->handle()->do_callback();
        paneo::dispatchPosted();
    }
    // The selection is cleared first, so the given rows replace it; an empty list leaves no row
    // selected before the callback runs.
    void selectRows(std::initializer_list<int> rows) {
        ListBox* l = get<ListBox>(ids::kEventList);
        l->clearSelection();
        for (int r : rows) l->selectItem(r);
        l->handle()->do_callback();
        paneo::dispatchPosted();
    }
    void type(int id, const char* text) {
        auto* w = window->findChild(id);
        // Writes the text straight into the FLTK input; the control with this id is taken to wrap
        // an Fl_Input_.
        static_cast<Fl_Input_*>(w->handle())->value(text);
        w->handle()->do_callback();
        paneo::dispatchPosted();
    }
    std::string text(int id) { return window->control(id)->getText().str(); }
    // Channel, position and event of every row (note rows carry velocity and length after them,
    // which the column test checks).
    std::vector<std::string> rows() {
        // Keeps each row up to its third tab. " 1\t1.3.0\tNote C3\t100\t500" becomes "
        // 1\t1.3.0\tNote C3"; a row with fewer tabs leaves tab at npos, and substr keeps the whole
        // row.
        std::vector<std::string> r;
        for (const std::string& full : fullRows()) {
            size_t tab = full.find('\t');
            if (tab != std::string::npos) tab = full.find('\t', tab + 1);
            if (tab != std::string::npos) tab = full.find('\t', tab + 1);
            r.push_back(full.substr(0, tab));
        }
        return r;
    }
    std::vector<std::string> fullRows() {
        std::vector<std::string> r;
        ListBox* l = get<ListBox>(ids::kEventList);
        for (int i = 0; i < l->count(); ++i) r.push_back(l->itemText(i).str());
        return r;
    }
    // Feeds a key-down message through the window's accelerator table and returns whether it was
    // taken: Ctrl+Z and Ctrl+Y are, a plain 'z' is not.
    bool key(int shortcut) {
        return window->translateAccelerator(paneo::Message{paneo::msgKeyDown, uintptr_t(shortcut), 0});
    }

    std::string dir;
    // The backend and the settings outlive the port tables built from them in SetUp, so they stay
    // alive for the whole test.
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::unique_ptr<platform::SettingsStore> settings;
    std::unique_ptr<MIDIeditorWindow> window;
};

// Every bound control lies inside the window, none covers another, and every caption fits.
template <class Form>
void checkLayout(Form& form) {
    // Form::kControlIds lists the controls to check. Every pair of controls is compared, so the
    // overlap check grows with the square of their number.
    const paneo::Size client = form.clientSize();
    struct Box {
        int id, x, y, w, h;
    };
    std::vector<Box> boxes;
    for (int id : Form::kControlIds) {
        auto* c = form.control(id);
        ASSERT_NE(c, nullptr) << id;
        Fl_Widget* w = c->handle();
        // Absolute position inside the window: controls sit in frames.
        int x = w->x(), y = w->y();
        // FLTK places a widget relative to its nearest enclosing window, so each nested frame's
        // offset is added until the top-level window, whose own position on the screen is left
        // out.
        for (Fl_Window* inner = w->window(); inner && inner->window(); inner = inner->window()) {
            x += inner->x();
            y += inner->y();
        }
        EXPECT_GE(x, 0) << id;
        EXPECT_GE(y, 0) << id;
        EXPECT_LE(x + w->w(), client.width) << id;
        EXPECT_LE(y + w->h(), client.height) << id;
        EXPECT_GT(w->w(), 0) << id;
        boxes.push_back({id, x, y, w->w(), w->h()});
        // A caption drawn inside the control (buttons, radio buttons) fits its width.
        if (dynamic_cast<paneo::Button*>(c) && w->label() && *w->label()) {
            fl_font(w->labelfont(), w->labelsize());
            // Room beside the caption: the radio circle (label size plus 8 pixels) for radio
            // buttons, a 6 pixel margin for other buttons.
            const int box = dynamic_cast<paneo::RadioButton*>(c) ? w->labelsize() + 8 : 6;
            EXPECT_LE(int(fl_width(w->label())) + box, w->w()) << id << " '" << w->label() << "'";
        }
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& a = boxes[i];
            const Box& b = boxes[j];
            // Two boxes are apart when one lies wholly left of, right of, above or below the
            // other; boxes that only share an edge count as apart.
            const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
            EXPECT_TRUE(apart) << a.id << " overlaps " << b.id;
        }
    }
    // Labels beside the inputs are not cut off either.
    std::function<void(paneo::BasicWindow*)> visit = [&](paneo::BasicWindow* b) {
        if (dynamic_cast<paneo::Label*>(b) && b->handle() && b->handle()->label() && *b->handle()->label()) {
            Fl_Widget* w = b->handle();
            fl_font(w->labelfont(), w->labelsize());
            EXPECT_LE(int(fl_width(w->label())), w->w()) << "label '" << w->label() << "'";
        }
        for (paneo::BasicWindow* child : b->childWindows()) visit(child);
    };
    visit(&form);
}

TEST_P(EditorWindowTest, EveryControlFitsAndEveryCaptionIsReadable) {
    midi::MidiData song;
    openOver(song);
    checkLayout(*window);
    // Both dialogs are opened with the editor as owner, checked, and destroyed before the next one
    // opens.
    editor::gui::ChannelVolumeDialog volume;
    ASSERT_TRUE(volume.open(window.get()));
    volume.show();
    paneotest::pump();
    checkLayout(volume);
    volume.destroyWindow();
    editor::gui::SwapChannelDialog swap;
    ASSERT_TRUE(swap.open(window.get()));
    swap.show();
    paneotest::pump();
    checkLayout(swap);
    swap.destroyWindow();
    paneotest::pump(3);
}

// The list reads as music: a header names its columns, aligned with them, and note rows carry their
// velocity and length after the event.
TEST_P(EditorWindowTest, TheListHasAHeaderAndNoteRowsShowVelocityAndLength) {
    midi::MidiData song;
    // Four events give three rows: the note on at 1000 and its note off at 1500 join into one note
    // row with length 500, next to the program change and the controller.
    song.addEvent(ev(0, 0xC0, 5, 0));
    song.addEvent(ev(1000, 0x90, 60, 100));
    song.addEvent(ev(1500, 0x80, 60, 64));
    song.addEvent(ev(2000, 0xB0, 7, 90));
    openOver(song);
    const std::vector<std::string> full = fullRows();
    ASSERT_EQ(full.size(), 3u);
    // Channel 1; position 1.3.0, since at 120 beats a minute a beat is 500 ms and 1000 ms is the
    // bar's third beat; then velocity 100 and length 1500 - 1000 = 500.
    EXPECT_EQ(full[1], " 1\t1.3.0\tNote C3\t100\t500");
    EXPECT_EQ(std::count(full[2].begin(), full[2].end(), '\t'), 2) << "a controller row has no note columns";
    auto* header = dynamic_cast<paneo::Label*>(window->findChild(MIDIeditorWindow::listHeaderId));
    ASSERT_NE(header, nullptr);
    const std::string names = header->getText().str();
    // Four tabs separate five column names, matching the five column widths of the list checked
    // below.
    EXPECT_EQ(std::count(names.begin(), names.end(), '\t'), 4) << names;
    auto* list = get<ListBox>(ids::kEventList);
    // The header sits right above the list, as wide as it.
    const Fl_Widget* h = header->handle();
    const Fl_Widget* l = list->handle();
    EXPECT_EQ(h->x(), l->x());
    EXPECT_EQ(h->w(), l->w());
    EXPECT_LE(h->y() + h->h(), l->y());
    EXPECT_EQ(list->columnWidths().size(), 5u);
}

TEST_P(EditorWindowTest, OpensWithItsChoosersAndTheRowsOfTheSong) {
    midi::MidiData song;
    song.addEvent(ev(1000, 0x90, 60, 100));
    song.addEvent(ev(1500, 0x80, 60, 64));
    openOver(song);
    EXPECT_EQ(rows(), (std::vector<std::string>{" 1\t1.3.0\tNote C3"}));
    EXPECT_TRUE(get<ListBox>(ids::kEventList)->isMultiple());
    auto* channel = get<ComboBox>(ids::kChannelCombo);
    // The channel chooser shows channels as 1 to 16, with the first entry selected on opening.
    ASSERT_EQ(channel->count(), 16);
    EXPECT_EQ(channel->itemText(15).str(), "16");
    EXPECT_EQ(channel->getCurSel(), 0);
    EXPECT_EQ(get<ComboBox>(ids::kTrackCombo)->itemText(0).str(), "Intrument#0");
    EXPECT_EQ(get<ComboBox>(ids::kNoteCombo)->count(), 128);
    EXPECT_EQ(get<ComboBox>(ids::kNoteCombo)->itemText(60).str(), "C3");
    EXPECT_EQ(get<ComboBox>(ids::kControllerCombo)->itemText(7).str(), "Channel Volume MSB");
    EXPECT_EQ(get<ComboBox>(ids::kMessageKindCombo)->itemText(2).str(), "Pitch Wheel");
    EXPECT_EQ(get<ComboBox>(ids::kVoiceGroupCombo)->itemText(0).str(), "Piano");
    EXPECT_EQ(get<ComboBox>(ids::kVoiceCombo)->itemText(0).str(), "Acoustic Grand Piano");
    // The voice group is active: its choosers and the channel, nothing else.
    EXPECT_TRUE(get<paneo::Button>(ids::kVoiceRadio)->isChecked());
    EXPECT_TRUE(window->control(ids::kVoiceCombo)->isEnabled());
    EXPECT_TRUE(window->control(ids::kChannelCombo)->isEnabled());
    EXPECT_FALSE(window->control(ids::kNoteCombo)->isEnabled());
    EXPECT_FALSE(window->control(ids::kControllerValueEdit)->isEnabled());
    // The Play button shows string 336 of the loaded definition, whichever language it is.
    EXPECT_EQ(text(ids::kPlayButton), paneo::findString(336).str());

    // A row shows itself in the inputs.
    selectRows({0});
    EXPECT_TRUE(get<paneo::Button>(ids::kNoteRadio)->isChecked());
    EXPECT_EQ(get<ComboBox>(ids::kNoteCombo)->getCurSel(), 60);
    EXPECT_EQ(text(ids::kVelocityEdit), "100");
    EXPECT_EQ(text(ids::kDurationEdit), "500");
    EXPECT_EQ(text(ids::kReleaseVelocityEdit), "64");
    EXPECT_EQ(text(ids::kTimeEdit), "1.3.0");
    EXPECT_TRUE(window->control(ids::kQuarterNoteButton)->isEnabled());
    // Choosing the system message group disables the channel and the note inputs again.
    click(ids::kSystemMessageRadio);
    EXPECT_FALSE(window->control(ids::kChannelCombo)->isEnabled());
    EXPECT_FALSE(window->control(ids::kVelocityEdit)->isEnabled());
}

TEST_P(EditorWindowTest, InsertChecksTheInputAndFollowsOn) {
    midi::MidiData song;
    openOver(song);
    click(ids::kNoteRadio);
    choose(ids::kNoteCombo, 62);
    // At 120 beats a minute a quarter note is 500 ms and an eighth 250 ms; the duration buttons
    // act as a group, so checking the eighth unchecks the quarter.
    click(ids::kQuarterNoteButton);
    EXPECT_EQ(text(ids::kDurationEdit), "500");
    EXPECT_TRUE(get<paneo::Button>(ids::kQuarterNoteButton)->isChecked());
    click(ids::kEighthNoteButton);
    EXPECT_FALSE(get<paneo::Button>(ids::kQuarterNoteButton)->isChecked());
    EXPECT_EQ(text(ids::kDurationEdit), "250");
    type(ids::kVelocityEdit, "128");
    paneo::answerNextMessageBox(paneo::idOk);
    click(ids::kInsertButton);
    ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
    // The expected text and caption are the same for both language parameters.
    EXPECT_EQ(paneo::messageBoxHistory()[0].text.toUtf8().str(), "Lautstärke muß zwischen 0 und 127 liegen");
    EXPECT_EQ(paneo::messageBoxHistory()[0].caption.str(), "Fehler");
    EXPECT_EQ(paneo::messageBoxHistory()[0].flags & paneo::mbIconMask, unsigned(paneo::mbIconError));
    EXPECT_TRUE(rows().empty());
    // 300 is no byte: the framework reports the foundation's overflow error.
    type(ids::kVelocityEdit, "300");
    paneo::answerNextMessageBox(paneo::idOk);
    click(ids::kInsertButton);
    ASSERT_EQ(paneo::messageBoxHistory().size(), 2u);
    EXPECT_EQ(paneo::messageBoxHistory()[1].caption.str(), "Error");
    EXPECT_NE(paneo::messageBoxHistory()[1].text.str().find("Integer Overflow"), std::string::npos);
    EXPECT_TRUE(rows().empty());

    type(ids::kVelocityEdit, "90");
    // Each insert follows on from the last: the first note lands at 0 (1.1.0), the next time
    // becomes 0 + 250 = 250 (1.1.250), and after the second it is 500, shown as 1.2.0. The new row
    // is the one selected.
    click(ids::kInsertButton);
    click(ids::kInsertButton);
    EXPECT_EQ(rows(), (std::vector<std::string>{" 1\t1.1.0\tNote D3", " 1\t1.1.250\tNote D3"}));
    EXPECT_EQ(text(ids::kTimeEdit), "1.2.0");
    EXPECT_EQ(window->selectedRows(), (std::vector<int>{1}));
    // Change replaces the selected row by the input.
    choose(ids::kNoteCombo, 64);
    // The chosen note and the typed time replace the selected row 1: D3 at 1.1.250 becomes E3 at
    // the same position.
    type(ids::kTimeEdit, "1.1.250");
    click(ids::kChangeButton);
    EXPECT_EQ(rows(), (std::vector<std::string>{" 1\t1.1.0\tNote D3", " 1\t1.1.250\tNote E3"}));
}

TEST_P(EditorWindowTest, RowEditsUndoWithCtrlZAndRedoWithCtrlY) {
    midi::MidiData song;
    song.addEvent(ev(0, 0x90, 60, 100));
    song.addEvent(ev(500, 0x80, 60, 0));
    song.addEvent(ev(1000, 0x90, 64, 100));
    song.addEvent(ev(1500, 0x80, 64, 0));
    openOver(song);
    const std::vector<std::string> opening = rows();
    selectRows({0, 1});
    // Transposing by 12 moves C3 and E3 an octave up and keeps both rows selected.
    type(ids::kTransposeEdit, "12");
    click(ids::kTransposeButton);
    EXPECT_EQ(rows(), (std::vector<std::string>{" 1\t1.1.0\tNote C4", " 1\t1.3.0\tNote E4"}));
    EXPECT_EQ(window->selectedRows(), (std::vector<int>{0, 1}));
    type(ids::kTransposeEdit, "0");
    // The offset is reset to 0 first so that only the move shifts the note: E4 moves from 1000 ms
    // (1.3.0) by -500 ms to 500 ms (1.2.0).
    type(ids::kTimeOffsetEdit, "-0.0.500");
    selectRows({1});
    click(ids::kMoveButton);
    EXPECT_EQ(rows()[1], " 1\t1.2.0\tNote E4");
    click(ids::kDeleteButton);
    EXPECT_EQ(rows().size(), 1u);
    const std::vector<std::string> afterDelete = rows();

    // Three undos take back the delete, the move and the transpose in that order; the key is still
    // taken when nothing is left to undo, and three redos restore the state after the delete.
    EXPECT_TRUE(key(FL_CTRL | 'z'));
    EXPECT_EQ(rows()[1], " 1\t1.2.0\tNote E4");
    EXPECT_TRUE(key(FL_CTRL | 'z'));
    EXPECT_TRUE(key(FL_CTRL | 'z'));
    EXPECT_EQ(rows(), opening);
    EXPECT_TRUE(key(FL_CTRL | 'z'));  // nothing more to undo: still the opening state
    EXPECT_EQ(rows(), opening);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(key(FL_CTRL | 'y'));
    EXPECT_EQ(rows(), afterDelete);
    EXPECT_FALSE(key('z'));
}

TEST_P(EditorWindowTest, OkWritesTheRowsBackAndCancelLeavesTheSong) {
    midi::MidiData song;
    ASSERT_EQ(midi::readMidiFile(song, std::string(SONOLUX_SOURCE_DATA) + "/demo.mid"), 0);
    const midi::MidiData original = song;
    openOver(song);
    ASSERT_GT(rows().size(), 10u);
    // OK on a song read from a file writes back the same events (compared as sorted sets) and
    // keeps the tempo.
    click(paneo::idOk);
    EXPECT_TRUE(window->confirmed());
    EXPECT_EQ(eventKeys(song), eventKeys(original));
    EXPECT_EQ(song.tempo, original.tempo);

    // Cancel keeps the events; the names given to an unnamed track stay.
    midi::MidiData unnamed;
    unnamed.addEvent(ev(0, 0x90, 60, 100));
    unnamed.addEvent(ev(10, 0x80, 60, 0));
    window.reset();
    openOver(unnamed);
    selectRows({0});
    click(ids::kDeleteButton);
    EXPECT_TRUE(rows().empty());
    click(paneo::idCancel);
    EXPECT_FALSE(window->confirmed());
    // Cancel leaves both events in place although their row was deleted, while the track and
    // instrument names set on opening stay.
    EXPECT_EQ(unnamed.eventCount(), 2u);
    EXPECT_EQ(unnamed.trackName(0).str(), "Track#0");
    EXPECT_EQ(unnamed.instrumentName(0).str(), "Intrument#0");
}

TEST_P(EditorWindowTest, ChannelVolumeScalesTheChosenChannelsNotes) {
    midi::MidiData song;
    const uint8_t velocities[] = {40, 80, 100};
    for (uint32_t i = 0; i < 3; ++i) {
        // Three notes 100 ms apart on channel 1, with velocities 40, 80 and 100.
        song.addEvent(ev(i * 100, 0x90, uint8_t(60 + i), velocities[i]));
        song.addEvent(ev(i * 100 + 50, 0x80, uint8_t(60 + i), 0));
    }
    openOver(song);
    selectRows({0, 1, 2});
    whenModal([] {
        auto* dialog = findWindow<editor::gui::ChannelVolumeDialog>();
        ASSERT_NE(dialog, nullptr);
        auto* combo = dialog->control<ComboBox>(paneoGUI::channelVolume::kChannelCombo);
        // Sixteen channels plus one last entry, string 339 of the definition; the slider starts at
        // 100.
        EXPECT_EQ(combo->count(), 17);
        EXPECT_EQ(combo->itemText(16), paneo::findString(339));
        EXPECT_EQ(dialog->control(paneoGUI::channelVolume::kValueLabel)->getText().str(), "100");
        auto* bar = dialog->control<paneo::TrackBar>(paneoGUI::channelVolume::kVolumeSlider);
        bar->setPosition(50);
        bar->handle()->do_callback();
        paneo::dispatchPosted();
        EXPECT_EQ(dialog->control(paneoGUI::channelVolume::kValueLabel)->getText().str(), "50");
        clickIn(dialog, paneo::idOk);
    });
    click(ids::kChannelVolumeButton);
    std::vector<uint8_t> got;
    for (const auto& item : window->model().items()) got.push_back(item.data2);
    // The slider at 50 halves each velocity: 40 becomes 20, 80 becomes 40 and 100 becomes 50.
    EXPECT_EQ(got, (std::vector<uint8_t>{20, 40, 50}));
    EXPECT_EQ(text(ids::kVelocityEdit), "20");  // the current row shows its new velocity

    // No selection: no dialog.
    selectRows({});
    // With no row selected the button opens no dialog, so no whenModal is armed here.
    click(ids::kChannelVolumeButton);
    EXPECT_EQ(findWindow<editor::gui::ChannelVolumeDialog>(), nullptr);
}

TEST_P(EditorWindowTest, SwapChannelExchangesTheSelectedRowsChannels) {
    midi::MidiData song;
    for (uint8_t c = 0; c < 3; ++c) {
        // One note each on channels 1, 2 and 3 (status low nibble 0, 1, 2), 100 ms apart.
        song.addEvent(ev(c * 100u, uint8_t(0x90 | c), 60, 100));
        song.addEvent(ev(c * 100u + 50, uint8_t(0x80 | c), 60, 0));
    }
    openOver(song);
    selectRows({0, 1, 2});
    whenModal([] {
        auto* dialog = findWindow<editor::gui::SwapChannelDialog>();
        ASSERT_NE(dialog, nullptr);
        auto* second = dialog->control<ComboBox>(paneoGUI::swapChannel::kSecondChannelCombo);
        // Entry 1 of the second chooser is channel 2; with the first chooser left as it opens,
        // channels 1 and 2 swap while the channel 3 row stays, and the selection is kept.
        second->setCurSel(1);
        second->handle()->do_callback();
        paneo::dispatchPosted();
        clickIn(dialog, paneo::idOk);
    });
    click(ids::kSwapChannelButton);
    EXPECT_EQ(rows(), (std::vector<std::string>{" 2\t1.1.0\tNote C3", " 1\t1.1.100\tNote C3", " 3\t1.1.200\tNote C3"}));
    EXPECT_EQ(window->selectedRows(), (std::vector<int>{0, 1, 2}));
}

TEST_P(EditorWindowTest, TheInstrumentButtonOpensThroughTheTableAndPicksANote) {
    midi::MidiData song;
    paneo::CallbackWindow* askedBy = nullptr;
    player::gui::registerWindowOpener(player::gui::WindowKind::instrument,
                                      [&](const player::gui::OpenRequest& request) -> paneo::CallbackWindow* {
                                          askedBy = request.owner;
                                          return nullptr;
                                      });
    openOver(song);
    EXPECT_TRUE(window->control(ids::kInstrumentButton)->isEnabled());
    click(ids::kInstrumentButton);
    ASSERT_EQ(askedBy, window.get());
    // The instrument window finds the editor as a note target and hands it a note.
    auto* target = dynamic_cast<editor::gui::NoteTarget*>(askedBy);
    ASSERT_NE(target, nullptr);
    // Handing the editor a note switches on the note group and selects that note, 69, in the note
    // chooser.
    target->pickNote(69);
    EXPECT_TRUE(get<paneo::Button>(ids::kNoteRadio)->isChecked());
    EXPECT_TRUE(window->control(ids::kNoteCombo)->isEnabled());
    EXPECT_EQ(get<ComboBox>(ids::kNoteCombo)->getCurSel(), 69);
}

TEST_P(EditorWindowTest, TheRecorderButtonEditsItsSongAndMarksItModified) {
    // The test runs only for the scale 1 instances.
    if (GetParam().scale > 1) GTEST_SKIP() << "one scale is enough for the opener";
    player::gui::MIDIrecorderWindow* recorder = new player::gui::MIDIrecorderWindow;
    // The recorder deletes itself once destroyed, so the test only waits for it to leave the
    // registered windows and never deletes it.
    recorder->setDeleteWhenDestroyed(true);
    ASSERT_TRUE(recorder->open(nullptr));
    paneotest::pump();
    recorder->song.addEvent(ev(0, 0x90, 60, 100));
    recorder->song.addEvent(ev(100, 0x80, 60, 0));
    // Delete the one row and confirm.
    whenModal([] {
        auto* editor = findWindow<MIDIeditorWindow>();
        ASSERT_NE(editor, nullptr);
        auto* list = editor->control<ListBox>(ids::kEventList);
        ASSERT_EQ(list->count(), 1);
        list->selectItem(0);
        clickIn(editor, ids::kDeleteButton);
        clickIn(editor, paneo::idOk);
    });
    // editRecorderSong blocks in the editor's modal loop until the armed callback deletes the one
    // row and presses OK; it then returns true, and the recorder's song is empty and marked
    // modified.
    EXPECT_TRUE(editor::gui::editRecorderSong(*recorder));
    EXPECT_EQ(recorder->song.eventCount(), 0u);
    EXPECT_TRUE(recorder->songModified);
    recorder->songModified = false;
    recorder->close();
    paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(recorder); });
}

// Not a check: holds the editor over a real song for a screenshot (see tests/editor/gui/screenshot.sh).
TEST_P(EditorWindowTest, DemoHoldsTheEditorForAScreenshot) {
    const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS");
    const char* language = std::getenv("SONOLUX_DEMO_LANGUAGE");
    // Runs only with a hold time set, for the matching language when one is named, and for the
    // scale named in SONOLUX_DEMO_SCALE (1.0 when unset).
    if (!hold || (language && std::string(language) != GetParam().language)) GTEST_SKIP() << "screenshots only";
    const char* scale = std::getenv("SONOLUX_DEMO_SCALE");
    if ((scale ? std::atof(scale) : 1.0) != GetParam().scale) GTEST_SKIP() << "screenshots only";
    const char* file = std::getenv("SONOLUX_DEMO_FILE");
    midi::MidiData song;
    ASSERT_EQ(midi::readMidiFile(song, file ? std::string(file) : std::string(SONOLUX_SOURCE_DATA) + "/demo.mid"), 0);
    openOver(song);
    window->moveTo(0, 0);
    selectRows({5, 6, 7});
    // Keeps dispatching events until the hold time ends, so the window stays drawn and responsive
    // for the screenshot.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
    while (std::chrono::steady_clock::now() < end) paneo::dispatchPending(50);
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorWindowTest,
                         ::testing::Values(Param{"en", 1.0}, Param{"de", 1.0}, Param{"en", 2.0}, Param{"de", 2.0}),
                         [](const auto& info) {
                             // Instance names are en, de, en_scale2 and de_scale2.
                             return std::string(info.param.language) + (info.param.scale > 1 ? "_scale2" : "");
                         });

}  // namespace

// The drum window built from the real GUI definition and driven as a person drives it: mouse
// presses, drags and releases delivered by FLTK to the real pattern grid, and the widgets' own
// callbacks for buttons and choices; played on real JACK ports (the test script's dummy server)
// into a JACK capture client.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "drums/DrumTestSupport.h"
#include "drums/gui/MIDIdrumWindow.h"
#include "drums/gui/PatternArea.h"
#include "drums/gui/PatternDialogs.h"
#include "foundation/Exceptions.h"
#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Palette.h"
#include "paneo/Scale.h"
#include "paneoGUI/DrumIds.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "bridge/WindowOpeners.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "support/WindowsOnJack.h"
#include "../../paneo/Support.h"

namespace ids = paneoGUI::drum;
using drums::gui::MIDIdrumWindow;
using drums::gui::PatternArea;
using testing_jack::JackTestClient;

namespace {

std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("sonolux-drumwin-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// The voices of the demonstration groove, in row order, and their notes in gm_drums.csv.
const char* const kVoices[] = {"Bass Drum 1", "Acoustic Snare", "Closed Hi-Hat"};

class DrumWindowTest : public testsupport::WindowsOnJack {
protected:
    void SetUp() override {
        setUpJack({"sonolux-drum-test", {"capture"}, {}});
        if (!ready()) return;
        capturePort = capture[0];
        // Screenshots (tests/drums/gui/screenshot.sh) ask for another language or scale.
        ASSERT_NO_FATAL_FAILURE(loadGui(true));
        MIDIdrumWindow::rememberedGridIndex = 6;
        MIDIdrumWindow::rememberedNoteIndex = 4;
        window = new MIDIdrumWindow;
        window->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(window->open(nullptr));
        paneotest::pump();
        area = window->patternArea();
        ASSERT_NE(area, nullptr);
        choose(ids::kPortCombo, int(capturePort));
    }
    void TearDown() override {
        if (window && paneo::CallbackWindow::isRegistered(window)) {
            window->pattern().modified = false;
            window->close();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(window); });
        }
        for (const std::string& f : files) std::filesystem::remove(f);
        WindowsOnJack::TearDown();
    }

    void click(int id) { testsupport::click(window, id); }
    void choose(int id, int entry) { testsupport::choose(window, id, entry); }
    void chooseText(int id, const char* text) {
        auto* combo = window->control<paneo::ComboBox>(id);
        ASSERT_NE(combo, nullptr);
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).str() == text) return choose(id, i);
        FAIL() << "no entry " << text << " in " << id;
    }
    void type(int id, const char* text) { testsupport::type(window, id, text); }
    std::string caption(int id) { return testsupport::caption(window, id); }

    // A point of the grid's client area in the coordinates of its top-level window.
    paneo::Point inWindow(paneo::Point p) {
        Fl_Widget* w = area->handle();
        int x = p.x, y = p.y;
        if (!w->as_window()) {
            x += w->x();
            y += w->y();
            w = w->window();
        }
        while (w && w->parent()) {
            x += w->x();
            y += w->y();
            w = w->window();
        }
        return {x, y};
    }
    // Presses, drags and releases as FLTK delivers them (button 1 left, 3 right).
    void mouse(int event, paneo::Point local, int button = 1, int keys = 0) {
        Fl_Window* top = area->handle()->top_window();
        const paneo::Point p = inWindow(local);
        Fl::e_x = p.x;
        Fl::e_y = p.y;
        Fl::e_x_root = top->x() + p.x;
        Fl::e_y_root = top->y() + p.y;
        Fl::e_keysym = FL_Button + button;
        const int buttonBit = button == 3 ? FL_BUTTON3 : FL_BUTTON1;
        Fl::e_state = (event == FL_RELEASE ? 0 : buttonBit) | keys;
        Fl::e_clicks = 0;
        Fl::handle(event, top);
        paneotest::pump(2);
    }
    void clickAt(paneo::Point local, int button = 1, int keys = 0) {
        mouse(FL_PUSH, local, button, keys);
        mouse(FL_RELEASE, local, button, keys);
    }
    void clickCell(int row, int column, int keys = 0) { clickAt(area->cellCentre(row, column), 1, keys); }
    paneo::Point nameOf(int row) { return {area->namesWidth() / 2, area->cellCentre(row, 0).y}; }

    // The groove through the window: grid 16, hit length 16, two bars, three rows, hits by clicks.
    void buildGrooveByClicks() {
        chooseText(ids::kGridDivisorCombo, "16");
        chooseText(ids::kNoteDivisorCombo, "16");
        window->control<paneo::UpDownButton>(ids::kBarCounter)->step(+1);
        paneotest::pump(2);
        ASSERT_EQ(window->pattern().bars, 2);
        for (const char* voice : kVoices) {
            chooseText(ids::kVoiceCombo, voice);
            click(ids::kAddRowButton);
        }
        ASSERT_EQ(window->pattern().rowCount(), 3);
        for (int bar = 0; bar < 2; ++bar) {
            if (bar == 1) area->handleHorizScroll(paneo::scLineDown, 0, nullptr);
            ASSERT_EQ(window->pattern().shownBar, bar);
            for (int beat = 0; beat < 4; ++beat) clickCell(0, beat * 4);
            for (int beat : {1, 3}) clickCell(1, beat * 4);
            for (int eighth = 0; eighth < 8; ++eighth) clickCell(2, eighth * 2);
        }
        area->handleHorizScroll(paneo::scTop, 0, nullptr);
    }

    std::vector<testing_jack::MidiArrival> capturedNoteOns() {
        std::vector<testing_jack::MidiArrival> notes;
        for (const auto& a : client->received(0))
            if (a.bytes.size() == 3 && (a.bytes[0] & 0xF0) == 0x90 && a.bytes[2] > 0) notes.push_back(a);
        return notes;
    }

    std::vector<std::string> files;
    size_t capturePort = 0;
    MIDIdrumWindow* window = nullptr;
    PatternArea* area = nullptr;
};

TEST_F(DrumWindowTest, TheWindowStartsAsTheFormSays) {
    EXPECT_EQ(caption(ids::kPlayButton), "Play");
    EXPECT_EQ(caption(ids::kTempoEdit), "120");
    EXPECT_EQ(caption(ids::kNumeratorEdit), "4");
    EXPECT_EQ(caption(ids::kDenominatorCombo), "4");
    EXPECT_EQ(window->control<paneo::UpDownButton>(ids::kBarCounter)->getPosition(), 1);
    EXPECT_EQ(caption(ids::kGridDivisorCombo), "64");
    EXPECT_EQ(caption(ids::kNoteDivisorCombo), "16");
    EXPECT_EQ(window->control<paneo::TrackBar>(ids::kOnVelocitySlider)->getPosition(), 127);
    EXPECT_EQ(window->control<paneo::TrackBar>(ids::kOffVelocitySlider)->getPosition(), 0);
    EXPECT_FALSE(window->control(ids::kPatternVolumeButton)->isEnabled());
    EXPECT_FALSE(window->control(ids::kPatternStereoButton)->isEnabled());
    EXPECT_GT(window->control<paneo::ComboBox>(ids::kVoiceCombo)->count(), 40);
    EXPECT_FALSE(area->isScrollBarShown(paneo::sbHorz));
    EXPECT_FALSE(area->isScrollBarShown(paneo::sbVert));
    // Geometry at scale 1: names 200 wide, header 22, rows 18.
    EXPECT_EQ(area->namesWidth(), 200);
    EXPECT_EQ(area->visibleRows(), (area->clientSize().height - 4) / 18 - 1);
    // The choices carry over to the next drum window.
    chooseText(ids::kGridDivisorCombo, "32");
    EXPECT_EQ(MIDIdrumWindow::rememberedGridIndex, 5);
}

// Every control the three forms name exists, with its kind, in both languages and at both scales.
TEST(DrumForms, EveryNamedControlIsBuiltInBothLanguages) {
    NEED_DISPLAY();
    for (const char* language : {"en", "de"}) {
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(language) + " at " + std::to_string(scale));
            paneo::setUiScale(scale);
            ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux." + language + ".gui"));
            paneoGUI::MIDIdrumWindow_form drum;
            ASSERT_TRUE(drum.build(nullptr));
            for (int id : paneoGUI::MIDIdrumWindow_form::kControlIds) EXPECT_NE(drum.control(id), nullptr) << id;
            EXPECT_NE(drum.control<paneo::UpDownButton>(ids::kBarCounter), nullptr);
            EXPECT_NE(drum.control<paneo::TrackBar>(ids::kOffVelocitySlider), nullptr);
            EXPECT_EQ(drum.control<paneo::ComboBox>(ids::kPlayModeCombo)->count(), 3);
            EXPECT_EQ(drum.control<paneo::ComboBox>(ids::kDenominatorCombo)->itemText(0).str(), "4");
            drum.destroyWindow();
            paneoGUI::PatternVolume_form volume;
            ASSERT_TRUE(volume.build(nullptr));
            for (int id : paneoGUI::PatternVolume_form::kControlIds) EXPECT_NE(volume.control(id), nullptr) << id;
            volume.destroyWindow();
            paneoGUI::PatternStereo_form stereo;
            ASSERT_TRUE(stereo.build(nullptr));
            for (int id : paneoGUI::PatternStereo_form::kControlIds) EXPECT_NE(stereo.control(id), nullptr) << id;
            stereo.destroyWindow();
            for (int id : {440, 441, 442}) EXPECT_FALSE(paneo::findString(id).empty()) << id;
        }
    }
    paneo::setUiScale(1.0);
}

TEST_F(DrumWindowTest, GridLabelsFollowTheDivisor) {
    using drums::gui::gridLines;
    auto labels = [](const std::vector<drums::gui::GridLine>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (!l.label.empty()) out.push_back(l.label + (l.beat ? "b" : ""));
        return out;
    };
    EXPECT_EQ(labels(gridLines(16, 4, 4, 0)),
              (std::vector<std::string>{"1.1b", "2", "3", "4", "1.2b", "6", "7", "8", "1.3b", "10", "11", "12", "1.4b",
                                        "14", "15", "16"}));
    const auto at64 = labels(gridLines(64, 4, 4, 1));
    EXPECT_EQ(gridLines(64, 4, 4, 1).size(), 64u);
    EXPECT_EQ(std::vector<std::string>(at64.begin(), at64.begin() + 6),
              (std::vector<std::string>{"2.1b", "5", "9", "13", "2.2b", "21"}));
    EXPECT_EQ(labels(gridLines(2, 4, 4, 0)), (std::vector<std::string>{"1.1b", "1.3b"}));
}

TEST_F(DrumWindowTest, HitsMarkerSelectionAndVelocityByMouse) {
    buildGrooveByClicks();
    drums::DrumPattern& p = window->pattern();
    EXPECT_EQ(drumtest::hits(p.events()).size(), 28u);
    EXPECT_TRUE(p.events().isSorted());
    EXPECT_TRUE(window->control(ids::kPatternVolumeButton)->isEnabled());
    EXPECT_TRUE(area->isScrollBarShown(paneo::sbHorz));
    // Clicking a hit removes it, clicking again places it.
    clickCell(0, 4);
    EXPECT_EQ(drumtest::hits(p.events()).size(), 27u);
    clickCell(0, 4);
    EXPECT_EQ(drumtest::hits(p.events()).size(), 28u);

    // The header sets the marker at the clicked column; the line is drawn there.
    clickAt({area->cellCentre(0, 8).x, 10});
    EXPECT_EQ(p.marker, 1000u);
    paneotest::pump(5);
    {
        paneotest::Snapshot shot(area->handle()->top_window());
        const paneo::Point line = inWindow({(1000 * (area->clientSize().width - 200)) / 2000 + 200, 10});
        EXPECT_EQ(shot.pixel(line.x, line.y), 0x000000) << "marker line";
    }

    // Shift-click selects a hit (drawn red); a click on a name selects the row and clears it.
    clickCell(1, 4, FL_SHIFT);
    paneotest::pump(5);
    {
        paneotest::Snapshot shot(area->handle()->top_window());
        const paneo::Point inside = inWindow({area->cellCentre(1, 4).x, area->cellCentre(1, 4).y - 2});
        EXPECT_EQ(shot.pixel(inside.x, inside.y), 0xFF0000) << "selected hit";
        const paneo::Point loud = inWindow({area->cellCentre(0, 0).x, area->cellCentre(0, 0).y - 2});
        EXPECT_EQ(shot.pixel(loud.x, loud.y), 0x010101) << "velocity 127: grey 1";
    }
    clickAt(nameOf(2));
    EXPECT_EQ(p.selectedRow, 2);
    for (const auto& e : p.events().events()) EXPECT_EQ(e.marked, 0);

    // Right-click picks a hit's velocities into both sliders; control+right-click writes them.
    auto* on = window->control<paneo::TrackBar>(ids::kOnVelocitySlider);
    on->setPosition(100);
    on->handle()->do_callback();
    paneotest::pump(2);
    EXPECT_EQ(p.onVelocity, 100);
    const paneo::Point snare = area->cellCentre(1, 12);
    mouse(FL_PUSH, snare, 3, FL_CTRL);
    mouse(FL_RELEASE, snare, 3, FL_CTRL);
    EXPECT_EQ(p.events().eventAt(size_t(p.findSoundingHit(2, 1500, 1500))).data2(), 100);
    paneotest::pump(5);
    {
        paneotest::Snapshot shot(area->handle()->top_window());
        const paneo::Point inside = inWindow({snare.x, snare.y - 2});
        EXPECT_EQ(shot.pixel(inside.x, inside.y), 0x373737) << "velocity 100: grey 55";
    }
    on->setPosition(5);
    on->handle()->do_callback();
    mouse(FL_PUSH, snare, 3);
    mouse(FL_RELEASE, snare, 3);
    paneotest::pumpUntil([&] { return on->getPosition() == 100; }, 50);
    EXPECT_EQ(on->getPosition(), 100);
    EXPECT_EQ(window->control<paneo::TrackBar>(ids::kOffVelocitySlider)->getPosition(), 0);
}

TEST_F(DrumWindowTest, DraggingTheThirdRowNameOntoTheFirstMovesIt) {
    buildGrooveByClicks();
    drums::DrumPattern& p = window->pattern();
    mouse(FL_PUSH, nameOf(2));
    EXPECT_EQ(area->draggedRow(), 2);
    EXPECT_TRUE(area->hasCapture());
    mouse(FL_DRAG, nameOf(1));
    mouse(FL_DRAG, nameOf(0));
    EXPECT_EQ(area->rowUnderMouse(), 0);
    mouse(FL_RELEASE, nameOf(0));
    EXPECT_EQ(area->draggedRow(), -1);
    EXPECT_FALSE(area->hasCapture());
    EXPECT_STREQ(p.rows()[0].name.c_str(), "Closed Hi-Hat");
    EXPECT_STREQ(p.rows()[1].name.c_str(), "Bass Drum 1");
    size_t hiHatOnFirstTrack = 0;
    for (const auto& h : drumtest::hits(p.events())) hiHatOnFirstTrack += h.track == 1 && h.note == 42;
    EXPECT_EQ(hiHatOnFirstTrack, 16u);
    // A drag whose capture is lost ends without moving anything.
    mouse(FL_PUSH, nameOf(2));
    paneo::CallbackWindow::releaseCapture();
    paneotest::pump(2);
    EXPECT_EQ(area->draggedRow(), -1);
    EXPECT_STREQ(p.rows()[2].name.c_str(), "Acoustic Snare");
}

TEST_F(DrumWindowTest, ZeroTempoOrSignatureIsRefusedWithAMessage) {
    buildGrooveByClicks();
    const auto before = drumtest::hits(window->pattern().events());
    for (auto [numerator, tempo] : {std::pair{"0", "120"}, std::pair{"4", "0"}}) {
        type(ids::kNumeratorEdit, numerator);
        type(ids::kTempoEdit, tempo);
        paneo::answerNextMessageBox(paneo::idOk);
        click(ids::kApplyTempoButton);
        ASSERT_FALSE(paneo::messageBoxHistory().empty());
        EXPECT_EQ(paneo::messageBoxHistory().back().text.str(),
                  paneo::findString(std::string(numerator) == "0" ? 441 : 440).str());
        EXPECT_EQ(window->pattern().events().tempo, 120);
        EXPECT_EQ(window->pattern().events().numerator, 4u);
        EXPECT_EQ(drumtest::hits(window->pattern().events()), before);
        EXPECT_EQ(caption(ids::kTempoEdit), "120");
    }
    // 60 beats per minute doubles the times.
    type(ids::kTempoEdit, "60");
    type(ids::kNumeratorEdit, "4");
    click(ids::kApplyTempoButton);
    EXPECT_EQ(window->pattern().events().tempo, 60);
    std::vector<uint32_t> snare;
    for (const auto& h : drumtest::hits(window->pattern().events()))
        if (h.track == 2) snare.push_back(h.on);
    EXPECT_EQ(snare, (std::vector<uint32_t>{1000, 3000, 5000, 7000}));
    EXPECT_EQ(window->control<paneo::UpDownButton>(ids::kBarCounter)->getPosition(), 2);
}

TEST_F(DrumWindowTest, GapDeleteAtTheStartKeepsEveryChannelSetUp) {
    buildGrooveByClicks();
    drums::DrumPattern& p = window->pattern();
    auto setUps = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> found;  // message, time of every track-0 event
        for (const midi::MidiEvent& e : p.events().events())
            if (e.track == 0) found.emplace_back(e.message, e.time);
        return found;
    };
    const auto setUpBefore = setUps();
    ASSERT_GE(setUpBefore.size(), 3u);  // the voices share one set-up: pan, balance and volume at least
    // No row selected (a click below the last row's name), the marker at the start.
    clickAt(nameOf(p.rowCount() + 1));
    ASSERT_EQ(p.selectedRow, -1);
    ASSERT_EQ(p.marker, 0u);
    const auto before = drumtest::hits(p.events());
    const uint32_t gap = p.hitLength();
    ASSERT_EQ(gap, 125u);
    click(ids::kDeleteButton);
    EXPECT_EQ(setUps(), setUpBefore);
    // The hits at the start went; every later hit moved one hit length earlier.
    std::vector<drumtest::Hit> expected;
    for (drumtest::Hit h : before) {
        if (h.on < gap) continue;
        h.on -= gap;
        h.off -= gap;
        expected.push_back(h);
    }
    auto byTrackAndTime = [](std::vector<drumtest::Hit> v) {
        std::sort(v.begin(), v.end(), [](const drumtest::Hit& a, const drumtest::Hit& b) {
            return std::tie(a.track, a.on) < std::tie(b.track, b.on);
        });
        return v;
    };
    EXPECT_EQ(byTrackAndTime(drumtest::hits(p.events())), byTrackAndTime(expected));
}

TEST_F(DrumWindowTest, ABadTempoChangesNothingAndNewShowsTheDefaults) {
    buildGrooveByClicks();
    drums::DrumPattern& p = window->pattern();
    // Move one hit off the grid of 60 beats per minute so that a snap would show.
    p.events().eventAt(p.events().eventCount() - 1).time -= 7;
    p.modified = false;
    const std::vector<midi::MidiEvent> events(p.events().events().begin(), p.events().events().end());
    type(ids::kNumeratorEdit, "3");
    for (const char* tempo : {"0", "abc"}) {
        SCOPED_TRACE(tempo);
        type(ids::kTempoEdit, tempo);
        if (std::string(tempo) == "0") {
            paneo::answerNextMessageBox(paneo::idOk);
            click(ids::kApplyTempoButton);
            ASSERT_FALSE(paneo::messageBoxHistory().empty());
            EXPECT_EQ(paneo::messageBoxHistory().back().text.str(), paneo::findString(440).str());
        } else {
            EXPECT_THROW(window->applyMeter(), tix::BadNumericFormatError);
        }
        EXPECT_EQ(p.events().tempo, 120);
        EXPECT_EQ(p.events().numerator, 4u);
        EXPECT_EQ(p.bars, 2);
        EXPECT_FALSE(p.modified);
        ASSERT_EQ(p.events().eventCount(), events.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(p.events().eventAt(i).time, events[i].time) << i;
            EXPECT_EQ(p.events().eventAt(i).message, events[i].message) << i;
        }
        EXPECT_EQ(caption(ids::kTempoEdit), "120");
        EXPECT_EQ(caption(ids::kNumeratorEdit), "4");
    }

    // A changed tempo and signature, then New: the fields show 120 and 4/4 again.
    type(ids::kTempoEdit, "90");
    type(ids::kNumeratorEdit, "3");
    chooseText(ids::kDenominatorCombo, "8");
    click(ids::kApplyTempoButton);
    ASSERT_EQ(p.events().tempo, 90);
    ASSERT_EQ(p.events().denominator, 8u);
    paneo::answerNextMessageBox(paneo::idNo);  // the changed pattern is not kept
    click(ids::kNewButton);
    EXPECT_EQ(p.events().tempo, 120);
    EXPECT_EQ(caption(ids::kTempoEdit), "120");
    EXPECT_EQ(caption(ids::kNumeratorEdit), "4");
    EXPECT_EQ(caption(ids::kDenominatorCombo), "4");
}

TEST_F(DrumWindowTest, EnterInTheTempoFieldAppliesTheTempoAndNeverStartsPlayback) {
    buildGrooveByClicks();
    paneo::BasicWindow* tempo = window->control(ids::kTempoEdit);
    type(ids::kTempoEdit, "60");
    testsupport::pressEnter(tempo);
    EXPECT_FALSE(window->playing());
    EXPECT_EQ(window->pattern().events().tempo, 60);
    std::vector<uint32_t> snare;
    for (const auto& h : drumtest::hits(window->pattern().events()))
        if (h.track == 2) snare.push_back(h.on);
    EXPECT_EQ(snare, (std::vector<uint32_t>{1000, 3000, 5000, 7000}));
}

TEST_F(DrumWindowTest, DragNewAndShiftSelectionReachTheRunningPlayersSolo) {
    buildGrooveByClicks();
    drums::DrumPattern& p = window->pattern();
    choose(ids::kPlayModeCombo, 2);
    clickAt(nameOf(1));
    click(ids::kPlayButton);
    ASSERT_TRUE(window->playing());
    ASSERT_EQ(window->player()->selectedTrack(), 2);
    // Shift-selecting a hit ends the row selection: the solo ends too.
    clickCell(0, 0, FL_SHIFT);
    EXPECT_EQ(p.selectedRow, -1);
    EXPECT_EQ(window->player()->selectedTrack(), 0);
    // A drag rebuilds the rows without a selection.
    clickAt(nameOf(2));
    ASSERT_EQ(window->player()->selectedTrack(), 3);
    mouse(FL_PUSH, nameOf(2));
    mouse(FL_DRAG, nameOf(0));
    mouse(FL_RELEASE, nameOf(0));
    EXPECT_EQ(p.selectedRow, -1);
    EXPECT_EQ(window->player()->selectedTrack(), 0);
    // New: no rows, no selection.
    clickAt(nameOf(1));
    ASSERT_EQ(window->player()->selectedTrack(), 2);
    paneo::answerNextMessageBox(paneo::idNo);  // the changed pattern is not kept
    click(ids::kNewButton);
    ASSERT_TRUE(window->playing());
    EXPECT_EQ(window->player()->selectedTrack(), 0);
    click(ids::kPlayButton);
}

TEST_F(DrumWindowTest, SavingReportsAFileThatCannotBeWrittenAndLoadingRestores) {
    buildGrooveByClicks();
    ASSERT_TRUE(window->pattern().modified);
    paneo::FileDialog::answerNext("/proc/sonolux-no-folder/groove.drum", 1);
    paneo::answerNextMessageBox(paneo::idOk);
    click(ids::kSaveAsButton);
    ASSERT_FALSE(paneo::messageBoxHistory().empty());
    EXPECT_NE(paneo::messageBoxHistory().back().text.str().find(paneo::findString(442).str()), std::string::npos);
    EXPECT_TRUE(window->pattern().modified);

    const std::string path = tempPath("groove.drum");
    files.push_back(path);
    paneo::FileDialog::answerNext(path, 1);
    click(ids::kSaveAsButton);
    EXPECT_FALSE(window->pattern().modified);
    click(ids::kNewButton);
    EXPECT_EQ(window->pattern().rowCount(), 0);
    EXPECT_FALSE(window->control(ids::kPatternStereoButton)->isEnabled());
    EXPECT_FALSE(window->pattern().modified) << "a new pattern nobody touched";
    const size_t boxes = paneo::messageBoxHistory().size();
    paneo::FileDialog::answerNext(path, 1);
    click(ids::kOpenButton);
    EXPECT_EQ(paneo::messageBoxHistory().size(), boxes) << "nothing to ask about";
    EXPECT_EQ(window->pattern().rowCount(), 3);
    EXPECT_EQ(drumtest::hits(window->pattern().events()).size(), 28u);
    EXPECT_EQ(window->control<paneo::UpDownButton>(ids::kBarCounter)->getPosition(), 2);
    EXPECT_TRUE(window->control(ids::kPatternStereoButton)->isEnabled());
}

TEST_F(DrumWindowTest, TheDialogsChangeThePatternOnlyOnOk) {
    buildGrooveByClicks();
    drums::DrumPattern& p = window->pattern();
    {
        drums::gui::PatternVolumeDialog dialog(p);
        ASSERT_TRUE(dialog.build(window));
        auto* list = dialog.control<paneo::ComboBox>(paneoGUI::patternVolume::kVoiceCombo);
        ASSERT_EQ(list->count(), 4);
        EXPECT_EQ(list->itemText(0).str(), "Alle");
        auto* s = dialog.control<paneo::TrackBar>(paneoGUI::patternVolume::kVolumeSlider);
        EXPECT_EQ(s->getPosition(), 127);
        s->setPosition(64);
        s->handle()->do_callback();
        EXPECT_EQ(dialog.control(paneoGUI::patternVolume::kValueLabel)->getText().str(), "64");
        dialog.endModal(paneo::mrOk);
        dialog.apply();
    }
    for (const auto& h : drumtest::hits(p.events())) EXPECT_EQ(h.velocity, 64);
    {
        drums::gui::PatternStereoDialog dialog(p);
        ASSERT_TRUE(dialog.build(window));
        auto* list = dialog.control<paneo::ComboBox>(paneoGUI::patternStereo::kRowCombo);
        list->setCurSel(1);
        list->handle()->do_callback();
        auto* s = dialog.control<paneo::TrackBar>(paneoGUI::patternStereo::kStereoSlider);
        s->setPosition(-30);
        s->handle()->do_callback();
        EXPECT_EQ(dialog.control(paneoGUI::patternStereo::kValueLabel)->getText().str(), "-30");
        dialog.endModal(paneo::mrCancel);
    }
    EXPECT_EQ(p.rows()[1].pan, 0) << "cancel changes nothing";
}

// The demonstration groove plays 20 passes to the JACK capture: every hit at its time within the
// tolerance of two JACK periods and the player's wake-up, and the last pass no later than the first
// (no drift). The lateness in frames is measured by bench_drum_lateness.
TEST_F(DrumWindowTest, TheGrooveBuiltByClicksPlaysTwentyPassesWithoutDrift) {
    buildGrooveByClicks();
    const std::vector<drumtest::Hit> hits = drumtest::hits(window->pattern().events());
    ASSERT_EQ(hits.size(), 28u);
    constexpr size_t passes = 20;
    constexpr int attempts = 3;
    int attempt = 0;
    const std::string problem = testing_jack::retryOverXruns(*client, attempts, [&]() -> std::string {
        ++attempt;
        if (window->playing()) click(ids::kPlayButton);
        client->clearReceived();
        const unsigned xrunsBefore = client->xruns();
        click(ids::kPlayButton);
        if (!window->playing()) return "not playing";
        if (caption(ids::kPlayButton) != "Stop") return "play button shows " + caption(ids::kPlayButton);
        // Twenty passes of 4 s, and a little more for the last hits to arrive.
        testsupport::runWindowThread([&] { return capturedNoteOns().size() >= passes * hits.size(); }, int(passes * 4000 + 1500));
        click(ids::kPlayButton);
        const unsigned missedCycles = client->xruns() - xrunsBefore;
        if (caption(ids::kPlayButton) != "Play") return "play button shows " + caption(ids::kPlayButton);
        const auto notes = capturedNoteOns();
        if (notes.empty()) return "nothing arrived";
        // Each arrival is matched to the expected hit of its voice nearest in time, counted from
        // the first arrival (a hit at 0 ms of the first pass). The output path holds every message
        // a few JACK periods (the very first one may leave sooner), so the times are then taken
        // relative to the common latency: the median of all arrivals' lateness.
        const double tolerance = 2 * periodMs() + 10.0;
        uint64_t origin = notes[0].microseconds;
        {
            std::vector<double> offsets;
            for (const auto& got : notes) {
                const double at = (double(got.microseconds) - double(origin)) / 1000.0;
                double best = 1e9;
                for (size_t k = 0; k < passes * hits.size(); ++k) {
                    const drumtest::Hit& hit = hits[k % hits.size()];
                    const double d = at - (double(k / hits.size()) * 4000.0 + hit.on);
                    if (hit.note == got.bytes[1] && std::abs(d) < std::abs(best)) best = d;
                }
                if (std::abs(best) < 1000) offsets.push_back(best);
            }
            std::sort(offsets.begin(), offsets.end());
            if (!offsets.empty()) origin += uint64_t(std::llround(std::max(0.0, offsets[offsets.size() / 2]) * 1000.0));
        }
        std::vector<bool> matched(passes * hits.size(), false);
        std::vector<double> firstPass, lastPass;  // lateness of the matched hits, ms
        std::string firstOutlier;
        size_t outliers = 0;
        for (const auto& got : notes) {
            const double at = (double(got.microseconds) - double(origin)) / 1000.0;
            size_t best = matched.size();
            double bestDistance = 1e9;
            for (size_t k = 0; k < matched.size(); ++k) {
                const drumtest::Hit& hit = hits[k % hits.size()];
                const double expected = double(k / hits.size()) * 4000.0 + hit.on;
                if (matched[k] || hit.note != got.bytes[1] || std::abs(at - expected) >= bestDistance) continue;
                best = k;
                bestDistance = std::abs(at - expected);
            }
            if (best == matched.size()) {
                if (at > passes * 4000.0 - tolerance) continue;  // the first hits of a pass after the last
                return "note " + std::to_string(got.bytes[1]) + " at " + std::to_string(at) + " ms was never played";
            }
            matched[best] = true;
            if (bestDistance > tolerance) {
                if (outliers++ == 0)
                    firstOutlier = "note " + std::to_string(got.bytes[1]) + " at " + std::to_string(at) + " ms, " +
                                   std::to_string(bestDistance) + " ms from its time";
                continue;
            }
            const double late = at - (double(best / hits.size()) * 4000.0 + hits[best % hits.size()].on);
            if (best / hits.size() == 0) firstPass.push_back(late);
            if (best / hits.size() == passes - 1) lastPass.push_back(late);
        }
        const size_t lost = size_t(std::count(matched.begin(), matched.end(), false));
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[v.size() / 2];
        };
        // No drift: whatever the first pass was late by, the last is not later by a period more
        // (by more than the tolerance, on a server that missed cycles meanwhile).
        const double drift = median(lastPass) - median(firstPass);
        const std::string driftText = "last pass late by " + std::to_string(median(lastPass)) + " ms, first by " +
                                      std::to_string(median(firstPass));
        if (drift > (missedCycles == 0 || attempt < attempts ? periodMs() + 2.0 : tolerance)) return driftText;
        if (drift > periodMs() + 2.0) std::printf("note: %s, in %u missed JACK cycles\n", driftText.c_str(), missedCycles);
        if (lost == 0 && outliers == 0) return "";
        const std::string faults = std::to_string(lost) + " of " + std::to_string(matched.size()) + " hits lost, " +
                                   std::to_string(outliers) + " off their time" +
                                   (firstOutlier.empty() ? "" : " (first: " + firstOutlier + ")");
        if (missedCycles == 0) return faults + " without a missed JACK cycle";
        // A dummy server without real-time scheduling drops the MIDI of the cycles it misses on a
        // busy machine and delivers the next ones late. After the last attempt such faults are
        // reported, not failed, as long as they stay few (at most one hit in twenty): the rest was
        // on time and the passes did not drift.
        if (attempt < attempts || (lost + outliers) * 20 > matched.size()) return faults;
        std::printf("note: %s, in %u missed JACK cycles; every other hit on time\n", faults.c_str(), missedCycles);
        return "";
    });
    EXPECT_EQ(problem, "");
}

// Selecting a row while "only the selected row" plays switches the solo at once; "all but the
// selected row" mutes it.
TEST_F(DrumWindowTest, SoloAndMuteFollowTheSelectionWhilePlaying) {
    buildGrooveByClicks();
    const std::string problem = testing_jack::retryOverXruns(*client, 3, [&]() -> std::string {
        if (window->playing()) click(ids::kPlayButton);
        choose(ids::kPlayModeCombo, 2);
        clickAt(nameOf(1));  // the snare alone
        client->clearReceived();
        click(ids::kPlayButton);
        testsupport::runWindowThread([&] { return capturedNoteOns().size() >= 4; }, 6000);
        std::vector<uint8_t> heard;
        for (const auto& n : capturedNoteOns()) heard.push_back(n.bytes[1]);
        if (heard.size() < 4) return "the snare was not heard alone";
        for (uint8_t note : heard)
            if (note != 38) return "note " + std::to_string(note) + " heard while the snare plays alone";
        // Switch the solo to the bass drum while playing.
        clickAt(nameOf(0));
        if (window->player()->selectedTrack() != 1) return "the player did not follow the selection";
        client->clearReceived();
        testsupport::runWindowThread([&] { return capturedNoteOns().size() >= 6; }, 6000);
        for (const auto& n : capturedNoteOns())
            if (n.bytes[1] != 36) return "note " + std::to_string(n.bytes[1]) + " heard while the bass drum plays alone";
        // Mute the hi-hat: everything else is heard.
        choose(ids::kPlayModeCombo, 1);
        clickAt(nameOf(2));
        client->clearReceived();
        testsupport::runWindowThread([&] { return capturedNoteOns().size() >= 12; }, 8000);
        bool bass = false, snare = false;
        for (const auto& n : capturedNoteOns()) {
            if (n.bytes[1] == 42) return std::string("the muted hi-hat was heard");
            bass = bass || n.bytes[1] == 36;
            snare = snare || n.bytes[1] == 38;
        }
        click(ids::kPlayButton);
        if (!bass || !snare) return "bass drum and snare were not both heard";
        return "";
    });
    EXPECT_EQ(problem, "");
}

// While the groove plays, a playhead in the palette's colour runs over the grid in the shown bar, and
// the position label names the pattern's bar ("bar 2" in the second bar), not a millisecond count.
TEST_F(DrumWindowTest, APlayheadFollowsThePlayerAndTheLabelNamesTheBar) {
    buildGrooveByClicks();
    const bool modifiedBefore = window->patternModified();
    EXPECT_EQ(area->playhead(), -1) << "no playhead before playing";
    EXPECT_EQ(caption(ids::kPositionLabel), "00:00:00  bar 1");
    click(ids::kPlayButton);
    ASSERT_TRUE(window->playing());
    const uint32_t barLength = window->pattern().barLength();
    // In the first bar the playhead is drawn, and it moves on.
    ASSERT_TRUE(testsupport::runWindowThread([&] { return area->playhead() > 200 && area->playhead() < int64_t(barLength) - 200; }, 4000))
        << area->playhead();
    const int64_t seen = area->playhead();
    const int x = area->playheadX();
    ASSERT_GT(x, area->namesWidth());
    EXPECT_EQ(x, int((uint64_t(seen) * uint64_t(area->clientSize().width - area->namesWidth())) / barLength) +
                     area->namesWidth());
    {
        const paneotest::Snapshot shot(area->handle()->top_window());
        const paneo::Point p = inWindow({area->playheadX(), area->rowHeight() * 2 + area->headerHeight()});
        const paneo::Color c = paneo::palette().playhead;
        // Drawn at the playhead's place when the snapshot was taken (it may have moved a pixel since).
        bool found = false;
        for (int dx = -4; dx <= 4 && !found; ++dx)
            found = shot.pixel(p.x + dx, p.y) == (int(c.red) << 16 | int(c.green) << 8 | int(c.blue));
        EXPECT_TRUE(found) << "playhead colour near x " << p.x;
    }
    ASSERT_TRUE(testsupport::runWindowThread([&] { return area->playhead() != seen; }, 2000));
    // In the second bar of the pattern the label says so, and the grid turns to that bar.
    ASSERT_TRUE(testsupport::runWindowThread([&] { return caption(ids::kPositionLabel).find("bar 2") != std::string::npos; }, 5000))
        << caption(ids::kPositionLabel);
    ASSERT_TRUE(testsupport::runWindowThread([&] { return area->playhead() >= int64_t(barLength) + 100; }, 2000));
    EXPECT_EQ(window->pattern().shownBar, 1) << "the grid follows the player into the second bar";
    EXPECT_GT(area->playheadX(), area->namesWidth());
    // The user scrolls back to the first bar while it plays: that bar stays, through the next
    // pass's second bar, and shows no playhead there.
    area->handleHorizScroll(paneo::scTop, 0, nullptr);
    EXPECT_FALSE(area->followsPlayhead());
    ASSERT_TRUE(testsupport::runWindowThread([&] { return area->playhead() >= 0 && area->playhead() < 200; }, 5000));
    ASSERT_TRUE(testsupport::runWindowThread([&] { return area->playhead() >= int64_t(barLength) + 100; }, 5000));
    EXPECT_EQ(window->pattern().shownBar, 0);
    EXPECT_EQ(area->playheadX(), -1) << "the second bar is not shown";
    click(ids::kPlayButton);
    EXPECT_FALSE(window->playing());
    EXPECT_EQ(area->playhead(), -1) << "the playhead goes with the player";
    EXPECT_TRUE(area->followsPlayhead()) << "the next play is followed again";
    EXPECT_EQ(window->patternModified(), modifiedBefore) << "following the player changes nothing in the pattern";
}

// The grid draws from the palette: in the dark scheme its canvas, hits and labels change with it.
TEST_F(DrumWindowTest, TheGridDrawsFromThePaletteOfTheScheme) {
    buildGrooveByClicks();
    for (bool dark : {true, false}) {
        paneo::applyScheme(dark);
        area->invalidate(false);
        paneotest::pump(10);
        const paneo::Palette& colours = dark ? paneo::darkPalette() : paneo::lightPalette();
        auto packed = [](paneo::Color c) { return int(c.red) << 16 | int(c.green) << 8 | int(c.blue); };
        const paneotest::Snapshot shot(area->handle()->top_window());
        // An empty cell of the hi-hat row between two hits, and the bass drum's first hit (velocity 127).
        const paneo::Point empty = inWindow(area->cellCentre(1, 2));
        EXPECT_EQ(shot.pixel(empty.x, empty.y), packed(colours.canvas)) << (dark ? "dark" : "light");
        const paneo::Point hit = inWindow(area->cellCentre(0, 0));
        EXPECT_EQ(shot.pixel(hit.x, hit.y), packed(colours.hit(127))) << (dark ? "dark" : "light");
    }
}

// The screenshot scene: two bars, a selection in red, the marker, the second bar shown beside the
// scroll bar. Held on screen for tests/drums/gui/screenshot.sh when SONOLUX_DEMO_HOLD_MS is set.
TEST_F(DrumWindowTest, ScreenshotScene) {
    buildGrooveByClicks();
    for (const char* voice : {"Open Hi-Hat", "Crash Cymbal 1"}) {
        chooseText(ids::kVoiceCombo, voice);
        click(ids::kAddRowButton);
    }
    clickCell(3, 14);
    clickCell(4, 0);
    // Softer snare hits show grey.
    auto* on = window->control<paneo::TrackBar>(ids::kOnVelocitySlider);
    on->setPosition(70);
    on->handle()->do_callback();
    mouse(FL_PUSH, area->cellCentre(1, 12), 3, FL_CTRL);
    mouse(FL_RELEASE, area->cellCentre(1, 12), 3, FL_CTRL);
    clickCell(2, 6, FL_SHIFT);
    clickCell(2, 8, FL_SHIFT);
    clickAt({area->cellCentre(0, 10).x, 10});
    EXPECT_EQ(window->pattern().marker, 1250u);
    clickAt(nameOf(0));
    clickCell(2, 6, FL_SHIFT);
    clickCell(2, 8, FL_SHIFT);
    chooseText(ids::kGridDivisorCombo, "16");
    paneotest::pump(10);
    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        while (std::chrono::steady_clock::now() < end) paneotest::pump(5);
    }
    size_t marked = 0;
    for (const auto& e : window->pattern().events().events()) marked += e.marked;
    EXPECT_EQ(marked, 4u);
}

TEST_F(DrumWindowTest, TheToolWindowOpensDrumWindowsThroughTheOpenerTable) {
    // app/OpenDrums.cpp is compiled into this test as into the executable.
    ASSERT_TRUE(player::gui::hasWindowOpener(player::gui::WindowKind::drums));
    buildGrooveByClicks();
    const std::string path = tempPath("opened.drum");
    files.push_back(path);
    ASSERT_TRUE(window->pattern().savePattern(path, drums::PatternFileKind::drum));
    auto* opened = dynamic_cast<MIDIdrumWindow*>(
        player::gui::openWindow(player::gui::WindowKind::drums, player::gui::OpenRequest{nullptr, path, nullptr}));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->pattern().rowCount(), 3);
    EXPECT_EQ(caption(ids::kGridDivisorCombo), "16");
    EXPECT_EQ(opened->control(ids::kGridDivisorCombo)->getText().str(), "16") << "the choice carried over";
    opened->close();
    paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(opened); });
}

}  // namespace

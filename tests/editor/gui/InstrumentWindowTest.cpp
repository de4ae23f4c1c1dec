// The instrument window under a real X display, built from the shipped GUI definitions (English and
// German, uiScale 1 and 2), opened through the workbench's opener and driven by FLTK events as the
// mouse delivers them. The picture is read back from an image of the window: C major fingered on the
// fretboard and marked on the keyboard, the right button freezing it, and a left click handing the
// note to the window that opened it. With SONOLUX_DEMO_HOLD_MS set the C major picture stays up for
// a screenshot (tests/editor/gui/screenshot.sh).
#include "editor/gui/InstrumentWindow.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/gui/NoteTarget.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageQueue.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"
#include "bridge/KeyboardView.h"
#include "bridge/WindowOpeners.h"
#include "tests/paneo/Support.h"

// Xlib's macros clash with gtest's names: its headers come last.
#include <FL/x.H>

namespace {

using editor::gui::InstrumentGeometry;
using editor::gui::InstrumentWindow;
using player::gui::KeyboardView;
namespace ids = paneoGUI::instrument;

constexpr int kWhite = 0xFFFFFF, kBlack = 0x000000, kBlue = 0x0000FF, kLightBlue = 0x7F7FFF;
constexpr int kRed = 0xFF0000, kGreen = 0x00FF00, kHoverString = 0x00C800, kWoundString = 0xC8C800;

// The event editor as the instrument window sees it: a window that takes a picked note.
class PickingEditor : public paneo::PopupWindow, public editor::gui::NoteTarget {
public:
    std::vector<uint8_t> picked;
    void pickNote(uint8_t note) override { picked.push_back(note); }
};

// The recorder as the instrument window sees it: an owner that takes no notes.
class PlainOwner : public paneo::PopupWindow {};

struct Param {
    const char* language;
    double scale;
};

// A press, release or move as FLTK delivers it to a top-level window (window coordinates).
void mouse(InstrumentWindow* window, int event, int x, int y, int button = 1) {
    auto* top = window->handle()->as_window();
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = top->x() + x;
    Fl::e_y_root = top->y() + y;
    Fl::e_keysym = FL_Button + button;
    Fl::e_state = event == FL_PUSH || event == FL_DRAG ? (button == 3 ? FL_BUTTON3 : FL_BUTTON1) : 0;
    Fl::e_clicks = 0;
    Fl::handle(event, top);
}

void click(InstrumentWindow* window, int x, int y, int button) {
    mouse(window, FL_PUSH, x, y, button);
    mouse(window, FL_RELEASE, x, y, button);
}

class InstrumentWindowTest : public ::testing::TestWithParam<Param> {
protected:
    PickingEditor editor;
    PlainOwner recorder;

    void SetUp() override {
        NEED_DISPLAY();
        paneo::initWindowThread();
        const char* demoLanguage = std::getenv("SONOLUX_DEMO_LANGUAGE");
        const char* demoScale = std::getenv("SONOLUX_DEMO_SCALE");
        language = demoLanguage ? demoLanguage : GetParam().language;
        paneo::setUiScale(demoScale ? std::atof(demoScale) : GetParam().scale);
        if (std::getenv("SONOLUX_DEMO_HOLD_MS")) Fl::scheme("gtk+");  // the workbench's own look
        ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux." + language + ".gui"));
        // The X pointer rests where no window of the test lies, so only the synthesized events move
        // the instrument window's hover.
        XWarpPointer(fl_display, None, RootWindow(fl_display, fl_screen), 0, 0, 0, 0, Fl::w() - 1, Fl::h() - 1);
        XSync(fl_display, False);
        for (paneo::PopupWindow* owner : {static_cast<paneo::PopupWindow*>(&editor), static_cast<paneo::PopupWindow*>(&recorder)}) {
            owner->move(0, 0, 400, 300);
            owner->setText(tix::STRING("owner"));
            ASSERT_TRUE(owner->create(nullptr));
        }
    }
    void TearDown() override {
        for (paneo::PopupWindow* owner : {static_cast<paneo::PopupWindow*>(&editor), static_cast<paneo::PopupWindow*>(&recorder)})
            if (owner->isCreated() && !owner->isDestroyed()) owner->destroyWindow();
        paneotest::pump(3);
        paneo::setUiScale(1.0);
        paneo::resetGuiDefinition();
    }

    // Opens the window as the recorder's or the editor's instrument button does.
    InstrumentWindow* open(paneo::CallbackWindow& owner) {
        owner.show();
        paneotest::pump(3);
        auto* window = dynamic_cast<InstrumentWindow*>(
            player::gui::openWindow(player::gui::WindowKind::instrument, player::gui::OpenRequest{&owner, {}, nullptr}));
        EXPECT_NE(window, nullptr);
        if (window) EXPECT_TRUE(paneotest::pumpUntil([&] { return window->paintCount() > 0; }));
        return window;
    }
    paneotest::Snapshot shot(InstrumentWindow* window) {
        paneotest::pump(5);
        return paneotest::Snapshot(window->handle());
    }
    static void choose(InstrumentWindow* window, int radioId) {
        auto* radio = window->control<paneo::RadioButton>(radioId);
        ASSERT_NE(radio, nullptr);
        radio->handle()->do_callback();
        paneotest::pump(3);
    }
    // Where the mouse is over string s at fret f (inside that fret's space).
    static paneo::Point onString(const InstrumentGeometry& g, int s, int f) {
        return {f == 0 ? 10 : 20 + (f - 1) * g.fret + g.fret / 2, s * g.row};
    }
    // Centre of the dot that marks a key.
    static paneo::Point keyDot(const InstrumentGeometry& g, int note) {
        const KeyboardView k(g.width, g.height, g.keyboardHeight);
        const int d = k.dotDiameter();
        const int top = KeyboardView::isBlack(note) ? k.top() + k.blackKeyHeight() - d - 1 : k.bottom() - d - 1;
        return {k.dotLeft(note) + d / 2, top + d / 2};
    }
    static int at(const paneotest::Snapshot& s, paneo::Point p) { return s.pixel(p.x, p.y); }
    // Dark pixels where the root's name is written.
    static int nameInk(const paneotest::Snapshot& s) {
        int count = 0;
        for (int y = 2; y < paneo::scaled(20); ++y)
            for (int x = 2; x < paneo::scaled(70); ++x) {
                const int p = s.pixel(x, y);
                count += ((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128;
            }
        return count;
    }
    void holdForScreenshot() {
        if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
            while (std::chrono::steady_clock::now() < end) paneo::dispatchPending(50);
        }
    }

    std::string language;
};

TEST_P(InstrumentWindowTest, OpensWithItsTitleAndAReadableRowOfChoicesWithTheNoteAloneChecked) {
    InstrumentWindow* window = open(recorder);
    ASSERT_NE(window, nullptr);
    const bool german = language == "de";
    EXPECT_EQ(window->getText().str(), german ? "Akkorde und Tonleitern" : "Chords and scales");
    EXPECT_EQ(window->control(ids::kMajorScaleRadio)->getText().str(), german ? "Dur (7)" : "Major (7)");
    EXPECT_EQ(window->control(ids::kMinorPentatonicRadio)->getText().str(), german ? "Moll (5)" : "Minor (5)");
    EXPECT_EQ(window->control(ids::kNoteOnlyRadio)->getText().str(), german ? "Einzelton" : "Single note");
    EXPECT_EQ(window->control(ids::kMinorMajorSeventhRadio)->getText().str(), "m maj7");
    EXPECT_EQ(window->chosenType().controlId, ids::kNoteOnlyRadio);
    EXPECT_EQ(window->hoverNote(), editor::gui::kNoNote);

    // One row from the left, in order, nothing overlapping, every caption fitting beside its
    // button, the whole row inside the window and above the top string's marks.
    paneo::BasicWindow* row = window->control(ids::kChoiceRow);
    ASSERT_NE(row, nullptr);
    const InstrumentGeometry g = window->geometry();
    int right = row->rect().left;
    for (int id : ids::kChoiceRadios) {
        SCOPED_TRACE(id);
        auto* radio = window->control<paneo::RadioButton>(id);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->isChecked(), id == ids::kNoteOnlyRadio);
        const paneo::Rect r = radio->rect();
        const int left = row->rect().left + r.left;
        EXPECT_GE(left, right);
        right = left + r.width;
        EXPECT_LE(right, g.width);
        EXPECT_EQ(r.top, 0);
        EXPECT_LE(row->rect().top + r.height, g.stringY(1) - g.dotRadius);
        Fl_Widget* w = radio->handle();
        fl_font(w->labelfont(), w->labelsize());
        EXPECT_GE(r.width, w->labelsize() + 4 + int(fl_width(w->label()))) << w->label();
        EXPECT_TRUE(w->visible());
    }
    EXPECT_GE(row->rect().left, paneo::scaled(70));  // the root's name has the corner to itself
}

TEST_P(InstrumentWindowTest, CMajorIsFingeredOnTheFretboardAndMarkedOnTheKeyboard) {
    InstrumentWindow* window = open(recorder);
    ASSERT_NE(window, nullptr);
    choose(window, ids::kMajorRadio);
    EXPECT_EQ(window->chosenType().controlId, ids::kMajorRadio);
    const InstrumentGeometry g = window->geometry();
    EXPECT_EQ(nameInk(shot(window)), 0);

    // The mouse on the A string at the third fret: C2 is the root.
    const paneo::Point c = onString(g, 5, 3);
    mouse(window, FL_MOVE, c.x, c.y);
    EXPECT_EQ(window->hoverNote(), 48);
    EXPECT_EQ(window->hoverString(), 5);
    {
        const auto s = shot(window);
        const auto tone = [&](int string, int fret) { return s.pixel(g.toneX(fret), g.stringY(string)); };
        EXPECT_EQ(tone(5, 3), kRed);    // C, the root
        EXPECT_EQ(tone(4, 2), kGreen);  // E
        EXPECT_EQ(tone(3, 0), kGreen);  // G, open
        EXPECT_EQ(tone(2, 1), kRed);    // C an octave up
        EXPECT_EQ(tone(1, 0), kGreen);  // E, open
        EXPECT_EQ(tone(6, 8), kWoundString);  // C on the low E is not part of this fingering
        EXPECT_EQ(s.pixel(g.toneX(15) + g.fret / 2, g.stringY(5)), kHoverString);
        EXPECT_EQ(s.pixel(g.toneX(15) + g.fret / 2, g.stringY(6)), kWoundString);
        EXPECT_EQ(at(s, keyDot(g, 48)), kBlack);  // the root, plain
        EXPECT_EQ(at(s, keyDot(g, 52)), kBlue);   // the chord's other tones
        EXPECT_EQ(at(s, keyDot(g, 55)), kBlue);
        EXPECT_EQ(at(s, keyDot(g, 50)), kWhite);  // D is not in the chord
        EXPECT_EQ(at(s, keyDot(g, 49)), kBlack);  // nor C#: its key stays black
        EXPECT_GT(nameInk(s), 10);                // "C2"
    }
    holdForScreenshot();

    // Over the keyboard's C3: the root wherever it can be played, and C E G on the keys.
    const KeyboardView keys(g.width, g.height, g.keyboardHeight);
    mouse(window, FL_MOVE, keys.keyLeft(60) + int(keys.whiteKeyWidth() / 2), g.height - 5);
    EXPECT_EQ(window->hoverNote(), 60);
    {
        const auto s = shot(window);
        for (int string = 2; string <= 6; ++string)
            EXPECT_EQ(s.pixel(g.toneX(60 - editor::gui::kOpenStrings[string]), g.stringY(string)), kGreen) << string;
        EXPECT_EQ(at(s, keyDot(g, 60)), kBlack);
        EXPECT_EQ(at(s, keyDot(g, 64)), kBlue);
        EXPECT_EQ(at(s, keyDot(g, 67)), kBlue);
        EXPECT_EQ(at(s, keyDot(g, 48)), kWhite);
        EXPECT_EQ(s.pixel(g.toneX(3), g.stringY(5)), kWoundString);  // the earlier root is gone
    }

    // C minor over C#3: the black key's root plain (white), its minor third E on a white key blue,
    // its fifth G# on a black key light blue.
    choose(window, ids::kMinorRadio);
    mouse(window, FL_MOVE, keys.keyLeft(61) + 3, keys.top() + 10);
    EXPECT_EQ(window->hoverNote(), 61);
    {
        const auto s = shot(window);
        EXPECT_EQ(at(s, keyDot(g, 61)), kWhite);
        EXPECT_EQ(at(s, keyDot(g, 64)), kBlue);
        EXPECT_EQ(at(s, keyDot(g, 68)), kLightBlue);
    }

    // Off everything: nothing is marked and no name is written.
    mouse(window, FL_MOVE, g.width / 2, 2);
    EXPECT_EQ(window->hoverNote(), editor::gui::kNoNote);
    const auto s = shot(window);
    EXPECT_EQ(nameInk(s), 0);
    EXPECT_EQ(at(s, keyDot(g, 61)), kBlack);
}

TEST_P(InstrumentWindowTest, TheRightButtonFreezesThePictureAndReleasesItAtThePointer) {
    InstrumentWindow* window = open(recorder);
    ASSERT_NE(window, nullptr);
    const InstrumentGeometry g = window->geometry();
    // Nothing under the pointer yet: the right button does not freeze.
    click(window, g.width / 2, 2, 3);
    EXPECT_FALSE(window->frozen());

    const paneo::Point a = onString(g, 1, 5);
    mouse(window, FL_MOVE, a.x, a.y);
    ASSERT_EQ(window->hoverNote(), 69);  // A3
    // Moving inside the same fret repaints nothing.
    paneotest::pump(5);
    const int paints = window->paintCount();
    mouse(window, FL_MOVE, a.x + 3, a.y - 2);
    paneotest::pump(5);
    EXPECT_EQ(window->paintCount(), paints);

    click(window, a.x, a.y, 3);
    EXPECT_TRUE(window->frozen());
    const paneo::Point b = onString(g, 4, 10);
    mouse(window, FL_MOVE, b.x, b.y);
    paneotest::pump(5);
    EXPECT_EQ(window->hoverNote(), 69);
    EXPECT_EQ(window->hoverString(), 1);
    EXPECT_EQ(window->paintCount(), paints);
    EXPECT_EQ(shot(window).pixel(g.toneX(5), g.stringY(1)), kRed);

    // Released where the pointer now is: the note there at once.
    click(window, b.x, b.y, 3);
    EXPECT_FALSE(window->frozen());
    EXPECT_EQ(window->hoverNote(), 60);
    EXPECT_EQ(window->hoverString(), 4);
    const auto s = shot(window);
    EXPECT_EQ(s.pixel(g.toneX(10), g.stringY(4)), kRed);
    EXPECT_EQ(s.pixel(g.toneX(5), g.stringY(1)), 0x7F7F7F);  // the old root is gone from string 1
}

TEST_P(InstrumentWindowTest, ALeftClickPicksTheNoteIntoTheEditorAndClosesTheWindow) {
    // The editor is modal while it runs: the instrument window opened from it must take the events.
    editor.handle()->as_window()->set_modal();
    InstrumentWindow* window = open(editor);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->noteTarget(), static_cast<editor::gui::NoteTarget*>(&editor));
    EXPECT_EQ(Fl::modal(), window->handle());
    const InstrumentGeometry g = window->geometry();

    // A click on no note changes nothing.
    click(window, g.width / 2, 2, 1);
    EXPECT_TRUE(editor.picked.empty());
    ASSERT_TRUE(paneo::CallbackWindow::isRegistered(window));

    const paneo::Point c = onString(g, 5, 3);
    mouse(window, FL_MOVE, c.x, c.y);
    ASSERT_EQ(window->hoverNote(), 48);
    click(window, c.x, c.y, 1);
    EXPECT_EQ(editor.picked, std::vector<uint8_t>{48});
    EXPECT_TRUE(paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(window); }));
    EXPECT_TRUE(editor.ownedObjects().empty());
    EXPECT_EQ(Fl::modal(), editor.handle());  // the editor takes its events again
    editor.handle()->as_window()->set_non_modal();
}

TEST_P(InstrumentWindowTest, OpenedFromTheRecorderAClickPicksNothingAndTheWindowGoesWithItsOwner) {
    InstrumentWindow* window = open(recorder);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->noteTarget(), nullptr);
    const InstrumentGeometry g = window->geometry();
    const paneo::Point c = onString(g, 2, 1);
    mouse(window, FL_MOVE, c.x, c.y);
    click(window, c.x, c.y, 1);
    paneotest::pump(5);
    ASSERT_TRUE(paneo::CallbackWindow::isRegistered(window));
    EXPECT_EQ(window->hoverNote(), 60);
    // A second press of the button opens a second window; both go when the recorder closes.
    InstrumentWindow* second = open(recorder);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, window);
    recorder.destroyWindow();
    paneotest::pump(3);
    EXPECT_FALSE(paneo::CallbackWindow::isRegistered(window));
    EXPECT_FALSE(paneo::CallbackWindow::isRegistered(second));
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, InstrumentWindowTest,
                         ::testing::Values(Param{"en", 1.0}, Param{"de", 1.0}, Param{"en", 2.0}, Param{"de", 2.0}),
                         [](const auto& info) {
                             return std::string(info.param.language) + (info.param.scale > 1 ? "_x2" : "_x1");
                         });

}  // namespace

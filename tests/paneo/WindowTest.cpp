// Window behaviour under a real X display: modal popups and their results, the close protocol,
// the error box, message boxes, help tips, timers, accelerators, file drop, window state in the
// settings store, file dialogs, the application's run, mouse capture, flashing, the foreground
// window, forms without caption and pen styles.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include <FL/x.H>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

#include "ChooserDriver.h"
#include "Support.h"
#include "foundation/Exceptions.h"
#include "paneo/Application.h"
#include "paneo/ChildWindow.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/Painter.h"
#include <FL/fl_draw.H>
#include "paneo/MessageQueue.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"
#include "platform/SettingsStore.h"

using namespace paneo;

namespace {

// ModalPopup that records what reaches its handlers: selection changes, command ids, timer ticks
// and drops as "path index/count". allowClose lets a test veto closing.
class TestPopup : public ModalPopup {
public:
    bool allowClose = true;
    int selections = 0;
    int clicks = 0;
    int timers = 0;
    std::vector<std::string> drops;
    std::vector<int> commands;
    bool throwStd = true;

    // When allowClose is false the base is not asked at all. When it is true the base decides.
    bool canClose() override { return allowClose && ModalPopup::canClose(); }
    ProcessStatus handleSelectionChange(int id) override {
        ++selections;
        // Counted here, then handed to the base. The selection test shows that the base sends it
        // on to the parent.
        return ModalPopup::handleSelectionChange(id);
    }
    ProcessStatus handleCommand(int id) override {
        commands.push_back(id);
        // Returns psProcessed, so commands stop at this window.
        return psProcessed;
    }
    void handleTimer() override { ++timers; }
    void handleFileDrop(const STRING& path, int index, int count) override {
        // A drop of the second of two files gives, for example, "/tmp/c.loop 2/2".
        drops.push_back(path.str() + " " + std::to_string(index) + "/" + std::to_string(count));
    }
};

// Runs steps on the window thread once the modal loop runs.
struct Script {
    // Runs one step per FLTK timeout tick: the first after 0.05 s, the rest every 0.02 s. The
    // steps therefore execute inside whatever loop services timeouts, such as runModal's.
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    // Removes a still pending tick, so a timeout cannot call into a Script that no longer exists.
    ~Script() { Fl::remove_timeout(run, this); }
    static void run(void* data) {
        auto* self = static_cast<Script*>(data);
        if (self->next < self->steps.size()) self->steps[self->next++]();
        // Reschedules only while steps remain; repeat_timeout measures the interval from the
        // scheduled time.
        if (self->next < self->steps.size()) Fl::repeat_timeout(0.02, run, data);
    }
    void start() { Fl::add_timeout(0.05, run, this); }
};

// Fakes a key press without the X server. It sets FLTK's global event state (no modifiers, empty
// text) and hands FL_SHORTCUT straight to the window.
void pressKey(Fl_Widget* window, int key) {
    Fl::e_keysym = key;
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    window->handle(FL_SHORTCUT);
}

class WindowTest : public ::testing::Test {
protected:
    // The UI scale is fixed at 1.0 so that pixel sizes and positions in the tests hold. The
    // history is cleared so that each test's message box counts start at zero.
    void SetUp() override {
        NEED_DISPLAY();
        setUiScale(1.0);
        ASSERT_TRUE(loadGuiDefinitionFile(paneotest::fixtureGui()));
        clearMessageBoxHistory();
    }
};

}  // namespace

// OK's callback (id 1) gives mrOk, Escape gives mrCancel and Enter gives mrOk. runModal returns
// only after the popup is destroyed.
TEST_F(WindowTest, ModalPopupReturnsOneForOkAndTwoForEscape) {
    TestPopup ok;
    ASSERT_TRUE(buildWindow(&ok, nullptr, STRING("Popup")));
    Script pressOk;
    pressOk.steps = {[&] { ok.findChild(1)->handle()->do_callback(); }};
    pressOk.start();
    EXPECT_EQ(ok.runModal(), mrOk);
    EXPECT_TRUE(ok.isDestroyed());

    TestPopup escape;
    ASSERT_TRUE(buildWindow(&escape, nullptr, STRING("Popup")));
    Script pressEscape;
    pressEscape.steps = {[&] { pressKey(escape.handle(), FL_Escape); }};
    pressEscape.start();
    EXPECT_EQ(escape.runModal(), mrCancel);

    TestPopup enter;
    ASSERT_TRUE(buildWindow(&enter, nullptr, STRING("Popup")));
    Script pressEnter;
    pressEnter.steps = {[&] { pressKey(enter.handle(), FL_Enter); }};
    pressEnter.start();
    EXPECT_EQ(enter.runModal(), mrOk);
}

TEST_F(WindowTest, RefusedCloseKeepsThePopupOpen) {
    TestPopup popup;
    popup.allowClose = false;
    ASSERT_TRUE(buildWindow(&popup, nullptr, STRING("Popup")));
    // After each refused attempt the popup must be neither destroyed nor hidden.
    std::vector<bool> stillOpen;
    Script script;
    script.steps = {
        [&] { pressKey(popup.handle(), FL_Enter); },
        [&] { stillOpen.push_back(!popup.isDestroyed() && popup.isVisible()); },
        [&] { pressKey(popup.handle(), FL_Escape); },
        [&] { stillOpen.push_back(!popup.isDestroyed() && popup.isVisible()); },
        [&] { popup.handle()->do_callback(); },  // the close box
        [&] { stillOpen.push_back(!popup.isDestroyed() && popup.isVisible()); },
        [&] {
            // Once closing is allowed, the same OK button ends the loop with mrOk.
            popup.allowClose = true;
            popup.findChild(1)->handle()->do_callback();
        },
    };
    script.start();
    EXPECT_EQ(popup.runModal(), mrOk);
    EXPECT_EQ(stillOpen, (std::vector<bool>{true, true, true}));
    // Refused OK and Cancel fall through to handleCommand.
    EXPECT_EQ(popup.commands, (std::vector<int>{1, 2}));
}

TEST_F(WindowTest, SelectionInsideAModalPopupGoesToThePopupAndOnToItsParent) {
    TestPopup owner;
    ASSERT_TRUE(buildWindow(&owner, nullptr, STRING("Popup")));
    owner.show();
    TestPopup popup;
    // The owner becomes the parent; id 5's callback makes a selection change and id 2 (Cancel)
    // ends the loop with mrCancel.
    ASSERT_TRUE(buildWindow(&popup, &owner, STRING("Popup")));
    EXPECT_EQ(popup.parent(), &owner);
    Script script;
    script.steps = {[&] { popup.findChild(5)->handle()->do_callback(); },
                    [&] { popup.findChild(2)->handle()->do_callback(); }};
    script.start();
    EXPECT_EQ(popup.runModal(), mrCancel);
    EXPECT_EQ(popup.selections, 1);
    EXPECT_EQ(owner.selections, 1);  // the default sends it on
    owner.destroyWindow();
}

TEST_F(WindowTest, ExceptionInAHandlerShowsTheErrorBoxAndTheWindowGoesOn) {
    struct Throwing : TestPopup {
        ProcessStatus handleButtonClick(int id) override {
            ++clicks;
            // The first click throws a known library exception and the second throws an int. Both
            // are caught by the window procedure, which shows the error box and carries on.
            if (id == 5 && clicks == 1) throw tix::IndexError();
            if (id == 5 && clicks == 2) throw 42;
            return psProcessed;
        }
    } window;
    ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
    window.show();
    // Two answers are queued, one for each error box, so neither box waits for a user.
    answerNextMessageBox(idOk);
    answerNextMessageBox(idOk);
    // Sends msgCommand straight through windowProcedure with the clicked notification, and the
    // control pointer as lParam.
    window.windowProcedure(Message{msgCommand, makeCommandParam(5, ncClicked), reinterpret_cast<intptr_t>(window.findChild(5))});
    window.windowProcedure(Message{msgCommand, makeCommandParam(5, ncClicked), reinterpret_cast<intptr_t>(window.findChild(5))});
    // The third click goes through the button's callback and returns psProcessed. The test expects
    // the window to stay open afterwards.
    window.findChild(1)->handle()->do_callback();
    EXPECT_EQ(window.clicks, 3);
    EXPECT_FALSE(window.isDestroyed());
    const auto& boxes = messageBoxHistory();
    ASSERT_EQ(boxes.size(), 2u);
    // A known exception type gives its own text, an unknown type gives "Unknown error", and both
    // come with the error icon.
    EXPECT_EQ(boxes[0].text, STRING("Array Index Range Error"));
    EXPECT_EQ(boxes[0].caption, STRING("Error"));
    EXPECT_EQ(boxes[0].flags & mbIconMask, static_cast<unsigned>(mbIconError));
    EXPECT_EQ(boxes[1].text, STRING("Unknown error"));
    window.destroyWindow();
}

TEST_F(WindowTest, MessageBoxesAnswerWithTheButtonPressed) {
    struct Case {
        unsigned flags;
        int answer;
        int expected;
    };
    // Each entry lists the flags, the scripted answer and the expected result. In the last one, a
    // cancel to an OK-only box is reported as idOk.
    const Case cases[] = {
        {mbYesNoCancel | mbIconQuestion, idNo, idNo},
        {mbYesNoCancel | mbIconQuestion, idYes, idYes},
        {mbYesNoCancel | mbIconQuestion, idCancel, idCancel},
        {mbYesNo | mbIconQuestion, idYes, idYes},
        {mbOkCancel, idCancel, idCancel},
        {mbOk | mbIconError, idOk, idOk},
        {mbOk, idCancel, idOk},  // Escape in an OK-only box
    };
    for (const Case& c : cases) {
        answerNextMessageBox(c.answer);
        // The trailing stream names the failing case in the test output.
        EXPECT_EQ(messageBox(nullptr, STRING("Lied speichern?"), STRING("MIDI Recorder"), c.flags), c.expected)
            << "flags " << c.flags << " answer " << c.answer;
    }
    ASSERT_EQ(messageBoxHistory().size(), std::size(cases));
    EXPECT_EQ(messageBoxHistory()[0].caption, STRING("MIDI Recorder"));

    // In German the buttons say so; the box really shows them.
    Application::instance()->setLanguage(STRING("de"));
    std::string captions;
    // Fires while messageBox runs its own loop. The callback gathers the texts of the Yes, No and
    // Cancel buttons from every open window, skipping a lookup that yields the window itself, and
    // then clicks No.
    Fl::add_timeout(0.1, [](void* out) {
        for (CallbackWindow* w = CallbackWindow::firstWindow(); w; w = CallbackWindow::nextWindow(w)) {
            for (int id : {idYes, idNo, idCancel}) {
                BasicWindow* button = w->findChild(id);
                if (button && button != w) *static_cast<std::string*>(out) += button->getText().str() + " ";
            }
            if (BasicWindow* no = w->findChild(idNo); no && no != w) no->handle()->do_callback();
        }
    }, &captions);
    // No answer is queued here, so the real box is shown. The timeout's click on No gives idNo.
    EXPECT_EQ(messageBox(nullptr, STRING("Speichern?"), STRING("Loop Editor"), mbYesNoCancel), idNo);
    EXPECT_EQ(captions, "Ja Nein Abbrechen ");
    Application::instance()->setLanguage(STRING());
}

TEST_F(WindowTest, HelpTipShowsTheStringOfTheControlIdAndCloses) {
    TestPopup window;
    ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
    window.show();
    // Sends msgHelp with wParam 1 and the control id in lParam; without a string for id 999, no
    // tip appears.
    window.sendMessage(msgHelp, 1, 999);  // no text for this id
    EXPECT_EQ(window.helpTip(), nullptr);
    window.sendMessage(msgHelp, 1, 12);
    ASSERT_NE(window.helpTip(), nullptr);
    const Size tip = window.helpTip()->clientSize();
    // The string for id 12 has two lines, so the tip is taller than two 10-pixel lines.
    EXPECT_GT(tip.height, 2 * 10);  // two lines
    paneotest::pump();
    // The next command closes it.
    window.sendMessage(msgCommand, makeCommandParam(7, ncAccelerator), 0);
    EXPECT_EQ(window.helpTip(), nullptr);
    window.destroyWindow();
    paneotest::pump();
}

TEST_F(WindowTest, TimerOneReachesHandleTimerUntilKilled) {
    TestPopup window;
    ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
    // Timer id 1 is routed to handleTimer. After killTimer the count must stay the same through 10
    // more pumps.
    window.setTimer(1, 10);
    EXPECT_TRUE(paneotest::pumpUntil([&] { return window.timers >= 3; }));
    window.killTimer(1);
    const int count = window.timers;
    paneotest::pump(10);
    EXPECT_EQ(window.timers, count);
    window.destroyWindow();
}

TEST_F(WindowTest, AcceleratorsAndFileDropsReachTheirSlots) {
    // The application's table maps Ctrl+P to command 148. The shortcut event handed to the window
    // ends in handleCommand with that id.
    Application::instance()->addAccelerator(FL_CTRL + 'p', 148);
    TestPopup window;
    ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
    window.show();
    Fl::e_keysym = 'p';
    Fl::e_state = FL_CTRL;
    window.handle()->handle(FL_SHORTCUT);
    // Clears the modifier again so later faked events are not seen as Ctrl combinations.
    Fl::e_state = 0;
    EXPECT_EQ(window.commands, (std::vector<int>{148}));
    Application::instance()->clearAccelerators();

    window.handle()->handle(FL_DND_RELEASE);
    static char text[] = "file:///tmp/a%20b.mid\r\nfile:///tmp/c.loop\n";
    Fl::e_text = text;
    // sizeof includes the terminating zero, so 1 is subtracted.
    Fl::e_length = sizeof text - 1;
    window.handle()->handle(FL_PASTE);
    EXPECT_EQ(window.drops, (std::vector<std::string>{"/tmp/a b.mid 1/2", "/tmp/c.loop 2/2"}));
    window.destroyWindow();
}

// The state lives in the store under the section "Kleiner Dialog" as the keys state, left, top,
// width and height.
TEST_F(WindowTest, WindowStateIsSavedAndRestoredThroughTheSettingsStore) {
    auto& store = platform::SettingsStore::instance();
    {
        TestPopup window;
        ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
        window.show();
        window.move(30, 40, 220, 90);
        paneotest::pump();
        window.saveWindowState();
        window.destroyWindow();
    }
    EXPECT_EQ(store.getString("Kleiner Dialog", "state"), "normal");
    EXPECT_EQ(store.getString("Kleiner Dialog", "width"), "220");
    EXPECT_EQ(store.getString("Kleiner Dialog", "top"), "40");
    {
        TestPopup window;
        ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
        // Restoring applies the saved 220 by 90 rectangle and shows the window.
        window.restoreWindowState();
        const Rect r = window.rect();
        EXPECT_EQ(r.width, 220);
        EXPECT_EQ(r.height, 90);
        EXPECT_TRUE(window.isVisible());
        window.destroyWindow();
    }
    store.setString("Kleiner Dialog", "width", "0");
    {
        TestPopup window;
        ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
        // A stored width of 0 leaves the form's own 200 pixels in place; restorePosition also
        // keeps that width.
        window.restoreWindowState();  // width 0: only shown, size kept
        EXPECT_EQ(window.rect().width, 200);
        EXPECT_TRUE(window.isVisible());
        window.restorePosition();
        EXPECT_EQ(window.rect().width, 200);
        window.destroyWindow();
    }
    // The stored state is written in upper case here. It is still read as maximised and is saved
    // back in lower case.
    store.setString("Kleiner Dialog", "state", "MAXIMIZE");
    {
        TestPopup window;
        ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
        window.restoreWindowState();
        EXPECT_TRUE(window.isMaximized());
        window.saveWindowState();
        window.destroyWindow();
    }
    EXPECT_EQ(store.getString("Kleiner Dialog", "state"), "maximize");
}

TEST_F(WindowTest, CloseProtocolAsksChildrenAndDeletesOwnedWindows) {
    // A frame child that refuses to close until told otherwise and reports its deletion through a
    // borrowed flag.
    struct RefusingChild : FrameChild {
        bool refuse = true;
        bool* deleted = nullptr;
        bool canClose() override { return !refuse; }
        ~RefusingChild() override {
            if (deleted) *deleted = true;
        }
    };
    TestPopup window;
    ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
    bool childDeleted = false;
    auto* child = new RefusingChild();
    child->deleted = &childDeleted;
    child->move(0, 0, 50, 20);
    ASSERT_TRUE(child->create(&window));
    EXPECT_EQ(window.childWindows().back(), child);
    // A child that refuses stops the whole close, so the window is still alive.
    window.close();
    EXPECT_FALSE(window.isDestroyed());
    child->refuse = false;
    // Once the child agrees, the window is destroyed, the heap child is deleted with it and the
    // handle becomes null.
    window.close();
    EXPECT_TRUE(window.isDestroyed());
    EXPECT_TRUE(childDeleted);
    EXPECT_EQ(window.handle(), nullptr);
}

TEST_F(WindowTest, ApplicationRunEndsWhenTheMainWindowIsDestroyed) {
    struct App : Application {
        int startResult = 0;
        bool makeWindow = true;
        bool shutDownCalled = false;
        int startUp() override { return startResult; }
        // Returning null from here makes run return 1. The window made here deletes itself when
        // destroyed, and a timeout closes it 0.05 s later while run's loop is active.
        CallbackWindow* createMainWindow() override {
            if (!makeWindow) return nullptr;
            auto* window = new TestPopup();
            window->setDeleteWhenDestroyed(true);
            if (!buildWindow(window, nullptr, STRING("Popup"))) return nullptr;
            window->show();
            Fl::add_timeout(0.05, [](void* w) { static_cast<CallbackWindow*>(w)->close(); }, window);
            return window;
        }
        void shutDown() override { shutDownCalled = true; }
    };
    App app;
    // run returns 0 after the main window is gone, calls shutDown and leaves mainWindow null.
    EXPECT_EQ(app.run(), 0);
    EXPECT_TRUE(app.shutDownCalled);
    EXPECT_EQ(app.mainWindow(), nullptr);
    app.makeWindow = false;
    EXPECT_EQ(app.run(), 1);
    app.startResult = 3;
    // A nonzero result from startUp also makes run return 1.
    EXPECT_EQ(app.run(), 1);
}

TEST_F(WindowTest, FileDialogsRememberTheFolderAndApplyTheFilterExtension) {
    SaveFileAsDialog save(321, {346, 347}, {"mid", "csv"});
    // Answers the next dialog without showing one. Filter index 2 counts from 1, so it selects the
    // second extension and turns Lied into Lied.csv.
    FileDialog::answerNext("/tmp/songs/Lied", 2);
    ASSERT_TRUE(save.execute());
    EXPECT_EQ(save.fileName(), STRING("/tmp/songs/Lied.csv"));
    EXPECT_EQ(save.filterIndex(), 2);
    // The chosen folder is kept under the key "My Music" for later dialogs.
    EXPECT_EQ(FileDialog::rememberedFolder("My Music"), "/tmp/songs");

    OpenFileDialog open(320, {346}, {"mid"});
    FileDialog::answerNext("");
    EXPECT_FALSE(open.execute());
    FileDialog::answerNext("/does/not/exist.mid");
    // An open dialog returns false both for an empty answer and for a path that does not exist.
    EXPECT_FALSE(open.execute());  // the file must exist

    // Only the last path component counts: the dot in the folder name a.b is not taken for an
    // extension.
    EXPECT_EQ(FileDialog::withExtension("/a.b/name", "loop"), "/a.b/name.loop");
}

// Drives the real FLTK chooser: the driver finds it by title, types the name and picks the type
// entry. Before each case the folder is emptied, the existing file is created, and the answer to
// the overwrite question is queued if one is expected.
TEST_F(WindowTest, SavesAskAboutTheFileThatWillBeWrittenThroughTheRealChooser) {
    ASSERT_TRUE(loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux.en.gui"));
    const std::string folder = std::filesystem::temp_directory_path() / ("sonolux-chooser-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Case {
        const char* typed;
        int type;  // entry of the type list (0: the first)
        const char* existing;  // a file that exists before, or ""
        int answer;  // the overwrite question's answer, 0: no question expected
        const char* written;  // the name the dialog returns, "" when it is cancelled
        int filter;
    };
    // type counts from 0 in the chooser, while filter counts from 1 in the dialog's result. For
    // example, "take.mid" typed with type 0 keeps .mid and reports filter 3, the MIDI entry.
    const Case cases[] = {
        // The typed name gets the type's extension, and the question is about that file.
        {"beat", 0, "beat.drum", idNo, "", 0},
        {"beat", 0, "beat.drum", idYes, "beat.drum", 1},
        // A name with another of the dialog's extensions keeps it and picks that type.
        {"take.csv", 2, "", 0, "take.csv", 2},
        {"take.mid", 0, "", 0, "take.mid", 3},
        {"set.loop", 2, "set.mid", idYes, "set.mid", 3},
        // A name that does not exist yet asks nothing.
        {"fresh", 1, "", 0, "fresh.csv", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Clearing the folder leaves c.existing as the only file that can trigger the overwrite
        // question.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry.path());
        if (*c.existing) std::ofstream(folder + "/" + c.existing) << "keep";
        // The loop editor's save: .drum stands in for the first type here, then CSV and MIDI.
        SaveFileAsDialog save(325, {348, 347, 346}, {"drum", "csv", "mid"});
        save.setFileName(STRING((folder + "/start").c_str()));
        clearMessageBoxHistory();
        paneotest::ChooserDriver driver;
        driver.title = findString(325).str();
        driver.typed = c.typed;
        driver.type = c.type;
        if (c.answer) answerNextMessageBox(c.answer);
        driver.start();
        // A refused overwrite goes back to the chooser; its close box there ends the dialog.
        paneotest::ChooserCloser closeAgain{findString(325).str(), [] { return messageBoxHistory().size() == 1; }};
        if (c.answer == idNo) closeAgain.start();
        const bool chosen = save.execute();
        EXPECT_GE(driver.shown, 1);
        ASSERT_GE(driver.typeLabels.size(), 3u);
        // Only the first three type labels are compared; any further entries are not checked.
        driver.typeLabels.resize(3);
        EXPECT_EQ(driver.typeLabels,
                  (std::vector<std::string>{"Drum patterns (*.drum)", "CSV event lists (*.csv)", "MIDI files (*.mid, *.midi)"}));
        const auto& boxes = messageBoxHistory();
        ASSERT_EQ(boxes.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_NE(boxes[0].text.str().find(folder + "/" + c.existing), std::string::npos) << boxes[0].text.str();
        }
        // An empty written name marks a cancelled dialog, so execute must then return false.
        EXPECT_EQ(chosen, *c.written != 0);
        if (chosen) {
            EXPECT_EQ(save.fileName().str(), folder + "/" + c.written);
            EXPECT_EQ(save.filterIndex(), c.filter);
        }
        // Nothing was written over by the dialog itself.
        if (*c.existing) {
            std::ifstream in(folder + "/" + c.existing);
            std::string content;
            in >> content;
            // Reading back "keep" shows that the dialog itself wrote nothing over the existing
            // file.
            EXPECT_EQ(content, "keep");
        }
    }
    std::filesystem::remove_all(folder);
}

// A window created directly gets exactly one handleCreate. A form built from the definition also
// gets exactly one, but only after its 3 children exist.
TEST_F(WindowTest, DirectlyCreatedWindowsGetHandleCreateAtCreationFormsAtTheEndOfTheBuild) {
    struct Counting : PopupWindow {
        int creates = 0;
        size_t childrenAtCreate = 0;
        ProcessStatus handleCreate() override {
            ++creates;
            childrenAtCreate = childWindows().size();
            return psProcessed;
        }
    };
    Counting direct;
    direct.move(0, 0, 50, 50);
    ASSERT_TRUE(direct.create(nullptr));
    EXPECT_EQ(direct.creates, 1);
    direct.destroyWindow();

    Counting form;
    ASSERT_TRUE(buildWindow(&form, nullptr, STRING("Popup")));
    EXPECT_EQ(form.creates, 1);
    EXPECT_EQ(form.childrenAtCreate, 3u);  // built before handleCreate
    form.destroyWindow();
}

// The child sits at 30, 20 in the window. Its red 10 by 10 square covers window pixels 30 to 39 by
// 20 to 29, and the blue image copied to the child's 20, 0 covers 50 to 59 by 20 to 29.
TEST_F(WindowTest, ChildWindowsPaintInTheirOwnClientCoordinates) {
    struct Area : ChildWindow {
        ProcessStatus handleRepaint() override {
            // Painter works in the child's own coordinates, so 0, 0 is the child's corner and not
            // the window's.
            Painter painter(*this);
            painter.setNullPen();
            painter.setBrush(rgb(255, 0, 0));
            painter.rectangle(0, 0, 10, 10);
            Offscreen image(10, 10);
            {
                Painter off(image);
                off.fillRect(0, 0, 10, 10, rgb(0, 0, 255));
            }
            painter.copy(image, 20, 0);
            painted = true;
            return psProcessed;
        }
        bool painted = false;
    };
    TestPopup window;
    window.move(10, 10, 100, 60);
    ASSERT_TRUE(window.create(nullptr));
    auto* area = new Area();
    area->move(30, 20, 40, 30);
    ASSERT_TRUE(area->create(&window));
    window.show();
    // Pumps until the first repaint has run, then once more so the drawing has reached the screen
    // before the snapshot.
    ASSERT_TRUE(paneotest::pumpUntil([area] { return area->painted; }));
    paneotest::pump();
    const paneotest::Snapshot shot(window.handle());
    auto pixel = [&shot](int x, int y) { return shot.pixel(x, y); };
    EXPECT_EQ(pixel(35, 25), 0xFF0000);  // the child's 0, 0 is the window's 30, 20
    EXPECT_NE(pixel(25, 15), 0xFF0000);
    EXPECT_EQ(pixel(55, 25), 0x0000FF);  // the off-screen image copied to 20, 0
    window.destroyWindow();
}

TEST_F(WindowTest, AWindowAdoptedByItsOwnerIsDeletedByTheOwnerWhenDestroyed) {
    struct Watched : TestPopup {
        bool* deleted = nullptr;
        // Writes through deleted without a check, so the flag must be set before the object is
        // destroyed.
        ~Watched() override { *deleted = true; }
    };
    TestPopup owner;
    ASSERT_TRUE(buildWindow(&owner, nullptr, STRING("Popup")));
    bool deleted = false;
    auto* popup = new Watched();
    popup->deleted = &deleted;
    ASSERT_TRUE(buildWindow(popup, &owner, STRING("Popup")));
    // After adopt, the owner deletes the popup as soon as the popup is destroyed, and stops owning
    // it.
    owner.adopt(popup);
    EXPECT_TRUE(owner.owns(popup));
    popup->findChild(2)->handle()->do_callback();  // Cancel closes it
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(owner.owns(popup));

    // Windows the owner still holds go with the owner.
    bool second = false;
    auto* other = new Watched();
    other->deleted = &second;
    ASSERT_TRUE(buildWindow(other, &owner, STRING("Popup")));
    owner.adopt(other);
    // Closing the owner deletes every window it still owns.
    owner.close();
    EXPECT_TRUE(second);
    EXPECT_TRUE(owner.isDestroyed());
}

TEST_F(WindowTest, TopLevelKindsUseTheirWindowClasses) {
    Application::instance()->setApplicationName(STRING("sonolux"));
    OverlappedWindow overlapped;
    ToolWindow tool;
    PopupWindow popup;
    // Class names are the application name followed by the window kind; the created FLTK window
    // carries the same string as its xclass.
    EXPECT_STREQ(overlapped.getClassName(), "sonolux_OVERLAPPED_WINDOW");
    EXPECT_STREQ(tool.getClassName(), "sonolux_TOOL_WINDOW");
    EXPECT_STREQ(popup.getClassName(), "sonolux_POPUP_WINDOW");
    for (CallbackWindow* w : std::initializer_list<CallbackWindow*>{&overlapped, &tool, &popup}) {
        w->move(0, 0, 120, 40);
        ASSERT_TRUE(w->create(nullptr));
        EXPECT_STREQ(static_cast<Fl_Window*>(w->handle())->xclass(), w->getClassName());
        w->destroyWindow();
    }
    FrameChild frame;
    EXPECT_STREQ(frame.getClassName(), "FrameChild");
    EXPECT_TRUE(frame.getStyle() & wsChild);
}

namespace {

// Presses, drags and releases as FLTK delivers them to a top-level window (window coordinates).
void mouse(Fl_Window* window, int event, int x, int y) {
    // Sets FLTK's global event state as if the X server had sent the event. Root coordinates are
    // the window's origin plus the local point, and button 1 counts as held except on release;
    // Fl::handle then routes it like a real event.
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window->x() + x;
    Fl::e_y_root = window->y() + y;
    Fl::e_keysym = FL_Button + 1;
    Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON1;
    Fl::e_clicks = 0;
    Fl::handle(event, window);
}

// Takes the mouse capture on a left press, records every move in its own coordinates and counts
// capture losses.
struct CapturingArea : ChildWindow {
    int captureLosses = 0;
    std::vector<Point> moves;
    ProcessStatus handleLeftButton(uint32_t message, uint32_t, Point) override {
        if (message == msgLeftButtonDown) setCapture();
        return psProcessed;
    }
    ProcessStatus handleMouseMove(uint32_t, Point point) override {
        moves.push_back(point);
        return psProcessed;
    }
    ProcessStatus handleCaptureChanged() override {
        ++captureLosses;
        return psProcessed;
    }
};

}  // namespace

TEST_F(WindowTest, MouseCaptureFollowsTheDragAndItsLossIsReported) {
    TestPopup window;
    window.move(10, 10, 300, 200);
    ASSERT_TRUE(window.create(nullptr));
    auto* area = new CapturingArea();
    area->move(50, 50, 100, 80);
    ASSERT_TRUE(area->create(&window));
    TestPopup other;
    other.move(400, 10, 120, 80);
    ASSERT_TRUE(other.create(nullptr));
    window.show();
    other.show();
    paneotest::pump();
    auto* top = static_cast<Fl_Window*>(window.handle());

    // Pressed in the area, dragged far outside it: the moves still arrive, in the area's coordinates.
    mouse(top, FL_PUSH, 60, 60);
    EXPECT_TRUE(area->hasCapture());
    // The drag to window 280, 190 arrives relative to the area at 50, 50, as 230, 140, which is
    // well outside its 100 by 80 size.
    mouse(top, FL_DRAG, 280, 190);
    ASSERT_FALSE(area->moves.empty());
    EXPECT_EQ(area->moves.back().x, 230);
    EXPECT_EQ(area->moves.back().y, 140);
    mouse(top, FL_RELEASE, 280, 190);
    // Releasing the button does not end the capture here, so no loss is reported.
    EXPECT_EQ(area->captureLosses, 0);

    struct Case {
        const char* what;
        std::function<void()> loseIt;
    };
    const Case cases[] = {
        {"released", [] { CallbackWindow::releaseCapture(); }},
        {"taken by another window", [&] { other.setCapture(); }},
        {"pressed in another window", [&] { mouse(static_cast<Fl_Window*>(other.handle()), FL_PUSH, 10, 10); }},
        {"pressed elsewhere in its window", [&] { mouse(top, FL_PUSH, 10, 10); }},
        {"window hidden", [&] { window.hide(); }},
    };
    // Each case first restores the capture with a press and release in the area. It then checks
    // that the case's way of losing it reports exactly one loss, and ends with stray releases that
    // reset the button state in both windows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.show();
        paneotest::pump();
        CallbackWindow::releaseCapture();
        mouse(top, FL_PUSH, 60, 60);
        mouse(top, FL_RELEASE, 60, 60);
        ASSERT_TRUE(area->hasCapture());
        const int before = area->captureLosses;
        c.loseIt();
        EXPECT_EQ(area->captureLosses, before + 1);
        EXPECT_FALSE(area->hasCapture());
        mouse(top, FL_RELEASE, 10, 10);
        mouse(static_cast<Fl_Window*>(other.handle()), FL_RELEASE, 10, 10);
    }
    CallbackWindow::releaseCapture();

    // Destroyed while holding it.
    window.show();
    mouse(top, FL_PUSH, 60, 60);
    mouse(top, FL_RELEASE, 60, 60);
    ASSERT_TRUE(area->hasCapture());
    // Destroying the window while its child holds the capture clears the global capture window.
    window.destroyWindow();
    EXPECT_EQ(CallbackWindow::captureWindow(), nullptr);
    other.destroyWindow();
}

TEST_F(WindowTest, FlashingShowsAFrameAndSetsTheUrgencyHint) {
    TestPopup window;
    window.move(20, 20, 160, 100);
    ASSERT_TRUE(window.create(nullptr));
    window.show();
    paneotest::pump(30);
    auto* top = static_cast<Fl_Window*>(window.handle());
    auto urgent = [top] {
        // XGetWMHints may return null; the result is freed after the urgency flag is read.
        XWMHints* hints = XGetWMHints(fl_display, fl_xid(top));
        const bool on = hints && (hints->flags & XUrgencyHint);
        if (hints) XFree(hints);
        return on;
    };
    auto corner = [top] { return paneotest::Snapshot(top).pixel(1, 1); };
    const int normal = corner();
    unsigned char r, g, b;
    Fl::get_color(FL_SELECTION_COLOR, r, g, b);
    // Packs the selection colour as 0xRRGGBB, the same layout Snapshot::pixel returns.
    const int selection = (r << 16) | (g << 8) | b;
    ASSERT_NE(normal, selection);

    // Four flashes of a count-in: flashed, normal, flashed, normal; then back to normal.
    std::vector<bool> states;
    for (int i = 0; i < 4; ++i) {
        // Each call with true toggles the flash, so four calls alternate between on and off. The
        // corner pixel and the urgency hint follow the state.
        window.flashWindow(true);
        states.push_back(window.isFlashed());
        EXPECT_EQ(corner(), window.isFlashed() ? selection : normal) << "flash " << i;
        EXPECT_EQ(urgent(), window.isFlashed()) << "flash " << i;
    }
    EXPECT_EQ(states, (std::vector<bool>{true, false, true, false}));
    window.flashWindow(true);
    // A call with false forces the flash off, whatever its state was.
    window.flashWindow(false);
    EXPECT_FALSE(window.isFlashed());
    EXPECT_EQ(corner(), normal);
    EXPECT_FALSE(urgent());
    // The middle of the window is never covered.
    window.flashWindow(true);
    // The flash paints only a frame, so the centre pixel keeps its normal colour.
    EXPECT_EQ(paneotest::Snapshot(top).pixel(80, 50), normal);
    window.destroyWindow();
}

TEST_F(WindowTest, TheForegroundWindowIsTheActiveTopLevelWindow) {
    TestPopup first, second;
    first.move(10, 10, 150, 80);
    second.move(300, 10, 150, 80);
    ASSERT_TRUE(first.create(nullptr));
    ASSERT_TRUE(second.create(nullptr));
    auto* area = new CapturingArea();
    area->move(10, 10, 50, 30);
    ASSERT_TRUE(area->create(&second));
    first.show();
    second.show();
    second.focus();
    // Activation goes through the window manager, so each check pumps until the foreground window
    // has followed focus.
    EXPECT_TRUE(paneotest::pumpUntil([&] { return CallbackWindow::foregroundWindow() == &second; }));
    first.focus();
    EXPECT_TRUE(paneotest::pumpUntil([&] { return CallbackWindow::foregroundWindow() == &first; }));
    second.focus();
    EXPECT_TRUE(paneotest::pumpUntil([&] { return CallbackWindow::foregroundWindow() == &second; }));
    second.destroyWindow();
    first.destroyWindow();
    paneotest::pump();
    EXPECT_NE(CallbackWindow::foregroundWindow(), &first);
}

TEST_F(WindowTest, AcceleratorsReachTheMainWindowFromAWindowWithoutOwner) {
    Application* app = Application::instance();
    app->addAccelerator(FL_CTRL + 's', 145);
    TestPopup main;
    ASSERT_TRUE(buildWindow(&main, nullptr, STRING("Popup")));
    main.show();
    TestPopup synthesizer;  // no owner, no parent
    ASSERT_TRUE(buildWindow(&synthesizer, nullptr, STRING("Popup")));
    synthesizer.show();
    // Accelerators from a window without owner or parent go to the window registered here.
    app->setMainWindow(&main);
    auto pressCtrlS = [](CallbackWindow& w) {
        Fl::e_keysym = 's';
        Fl::e_state = FL_CTRL;
        Fl::e_text = const_cast<char*>("");
        Fl::e_length = 0;
        w.handle()->handle(FL_SHORTCUT);
        Fl::e_state = 0;
    };

    // While the application's loop runs.
    bool done = false;
    Script script;
    script.steps = {[&] { pressCtrlS(synthesizer); }, [&] { done = true; }};
    script.start();
    main.runMessageLoop(&done);
    // Pressed in the unowned window while main's loop runs, the command reaches main and not the
    // window where the key was pressed.
    EXPECT_EQ(main.commands, std::vector<int>{145});
    EXPECT_TRUE(synthesizer.commands.empty());

    // Without a loop the main window still gets them.
    pressCtrlS(synthesizer);
    EXPECT_EQ(main.commands, (std::vector<int>{145, 145}));

    // A modal popup's own loop gets them while it runs.
    TestPopup modal;
    ASSERT_TRUE(buildWindow(&modal, &main, STRING("Popup")));
    Script modalScript;
    modalScript.steps = {[&] { pressCtrlS(synthesizer); }, [&] { modal.findChild(2)->handle()->do_callback(); }};
    modalScript.start();
    // While the modal popup runs its own loop, it receives the accelerator itself and main's count
    // stays at 2.
    modal.runModal();
    EXPECT_EQ(modal.commands, std::vector<int>{145});
    EXPECT_EQ(main.commands.size(), 2u);

    app->setMainWindow(nullptr);
    app->clearAccelerators();
    synthesizer.destroyWindow();
    main.destroyWindow();
}

TEST_F(WindowTest, AWindowRestoredFromMaximisedSavesItsNormalRectangle) {
    auto& store = platform::SettingsStore::instance();
    TestPopup window;
    ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
    window.move(30, 40, 220, 90);
    window.show();
    paneotest::pump();
    // The normal rectangle, 30, 40, 220 by 90, is set before maximising; the test expects saving
    // to store that rectangle once the window is normal again.
    window.maximize();
    paneotest::pump();
    EXPECT_TRUE(window.isMaximized());
    window.saveWindowState();
    EXPECT_EQ(store.getString("Kleiner Dialog", "state"), "maximize");

    window.restore();
    paneotest::pump();
    EXPECT_FALSE(window.isMaximized());
    window.saveWindowState();
    EXPECT_EQ(store.getString("Kleiner Dialog", "state"), "normal");
    EXPECT_EQ(store.getString("Kleiner Dialog", "width"), "220");
    EXPECT_EQ(store.getString("Kleiner Dialog", "height"), "90");
    EXPECT_EQ(store.getString("Kleiner Dialog", "left"), "30");

    // Made small again by the user or the window manager: normal as well.
    window.maximize();
    paneotest::pump();
    // Resizing the maximised window through its FLTK handle counts as leaving the maximised state,
    // and the new size is what gets saved.
    window.handle()->resize(50, 60, 240, 100);
    EXPECT_FALSE(window.isMaximized());
    window.saveWindowState();
    EXPECT_EQ(store.getString("Kleiner Dialog", "state"), "normal");
    EXPECT_EQ(store.getString("Kleiner Dialog", "width"), "240");
    window.destroyWindow();
}

TEST_F(WindowTest, AFormWithoutCaptionHasNoTitleBar) {
    const std::string path = std::string(::testing::TempDir()) + "paneo-caption-forms.gui";
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // The two forms differ only in their caption attribute; the test expects no border on Bare
        // and a border on Titled.
        std::fputs("<gui><forms>"
                   "<form name=\"Bare\" caption=\"\" width=\"120\" height=\"60\"/>"
                   "<form name=\"Titled\" caption=\"Titel\" width=\"120\" height=\"60\"/>"
                   "</forms></gui>",
                   file);
        std::fclose(file);
    }
    ASSERT_TRUE(loadGuiDefinitionFile(path));
    PopupWindow bare, titled;
    ASSERT_TRUE(buildWindow(&bare, nullptr, STRING("Bare")));
    ASSERT_TRUE(buildWindow(&titled, nullptr, STRING("Titled")));
    EXPECT_EQ(static_cast<Fl_Window*>(bare.handle())->border(), 0);
    EXPECT_NE(static_cast<Fl_Window*>(titled.handle())->border(), 0);
    bare.show();
    titled.show();
    paneotest::pump();
    bare.destroyWindow();
    titled.destroyWindow();
    std::remove(path.c_str());
}

// Draws four horizontal lines: solid, dashed, dotted and a 2-pixel dashed one. Each row is then
// scanned for runs of black pixels to tell the styles apart.
TEST_F(WindowTest, PensDrawSolidDashedAndDottedLines) {
    struct Lines : ChildWindow {
        ProcessStatus handleRepaint() override {
            Painter painter(*this);
            painter.fillRect(0, 0, 120, 40, rgb(255, 255, 255));
            painter.setPen(rgb(0, 0, 0));
            painter.line(0, 5, 119, 5);
            painter.setPen(rgb(0, 0, 0), 1, penDash);
            painter.line(0, 15, 119, 15);
            painter.setPen(rgb(0, 0, 0), 1, penDot);
            painter.line(0, 25, 119, 25);
            painter.setPen(rgb(0, 0, 0), 2, penDash);
            painter.line(0, 35, 119, 35);
            return psProcessed;
        }
    };
    TestPopup window;
    window.move(10, 10, 160, 60);
    ASSERT_TRUE(window.create(nullptr));
    auto* lines = new Lines();
    lines->move(10, 10, 120, 40);
    ASSERT_TRUE(lines->create(&window));
    window.show();
    paneotest::pump();
    const paneotest::Snapshot shot(window.handle());
    // Lengths of the drawn runs along a row (x 10..119 of the child, away from the ends).
    auto runs = [&](int y) {
        std::vector<int> on;
        int run = 0;
        // x runs in window coordinates; the child's offset of 10 is added to y only, when the
        // pixel is read.
        for (int x = 20; x < 120; ++x) {
            if (shot.pixel(x, 10 + y) == 0) {
                ++run;
            } else if (run) {
                on.push_back(run);
                run = 0;
            }
        }
        if (run) on.push_back(run);
        return on;
    };
    EXPECT_EQ(runs(5).size(), 1u);  // solid
    const std::vector<int> dashes = runs(15), dots = runs(25), wide = runs(35);
    // A dashed line breaks into more than 5 runs with at least one longer than 4 pixels, and dots
    // give more than 20 runs of one pixel each. The wider pen's dashes are longer than the thin
    // ones.
    ASSERT_GT(dashes.size(), 5u);
    ASSERT_GT(dots.size(), 20u);
    EXPECT_GT(*std::max_element(dashes.begin(), dashes.end()), 4);
    EXPECT_EQ(*std::max_element(dots.begin(), dots.end()), 1);
    EXPECT_GT(*std::max_element(wide.begin(), wide.end()), *std::max_element(dashes.begin(), dashes.end()));
    window.destroyWindow();
}

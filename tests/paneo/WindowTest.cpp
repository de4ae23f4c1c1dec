// Window behaviour under a real X display: modal popups and their results, the close protocol,
// the error box, message boxes, help tips, timers, accelerators, file drop, window state in the
// settings store, file dialogs and the application's run.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <functional>
#include <string>
#include <vector>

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

class TestPopup : public ModalPopup {
public:
    bool allowClose = true;
    int selections = 0;
    int clicks = 0;
    int timers = 0;
    std::vector<std::string> drops;
    std::vector<int> commands;
    bool throwStd = true;

    bool canClose() override { return allowClose && ModalPopup::canClose(); }
    ProcessStatus handleSelectionChange(int id) override {
        ++selections;
        return ModalPopup::handleSelectionChange(id);
    }
    ProcessStatus handleCommand(int id) override {
        commands.push_back(id);
        return psProcessed;
    }
    void handleTimer() override { ++timers; }
    void handleFileDrop(const STRING& path, int index, int count) override {
        drops.push_back(path.str() + " " + std::to_string(index) + "/" + std::to_string(count));
    }
};

// Runs steps on the window thread once the modal loop runs.
struct Script {
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    ~Script() { Fl::remove_timeout(run, this); }
    static void run(void* data) {
        auto* self = static_cast<Script*>(data);
        if (self->next < self->steps.size()) self->steps[self->next++]();
        if (self->next < self->steps.size()) Fl::repeat_timeout(0.02, run, data);
    }
    void start() { Fl::add_timeout(0.05, run, this); }
};

void pressKey(Fl_Widget* window, int key) {
    Fl::e_keysym = key;
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    window->handle(FL_SHORTCUT);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEED_DISPLAY();
        setUiScale(1.0);
        ASSERT_TRUE(loadGuiDefinitionFile(paneotest::fixtureGui()));
        clearMessageBoxHistory();
    }
};

}  // namespace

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
            if (id == 5 && clicks == 1) throw tix::IndexError();
            if (id == 5 && clicks == 2) throw 42;
            return psProcessed;
        }
    } window;
    ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
    window.show();
    answerNextMessageBox(idOk);
    answerNextMessageBox(idOk);
    window.windowProcedure(Message{msgCommand, makeCommandParam(5, ncClicked), reinterpret_cast<intptr_t>(window.findChild(5))});
    window.windowProcedure(Message{msgCommand, makeCommandParam(5, ncClicked), reinterpret_cast<intptr_t>(window.findChild(5))});
    window.findChild(1)->handle()->do_callback();
    EXPECT_EQ(window.clicks, 3);
    EXPECT_FALSE(window.isDestroyed());
    const auto& boxes = messageBoxHistory();
    ASSERT_EQ(boxes.size(), 2u);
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
        EXPECT_EQ(messageBox(nullptr, STRING("Lied speichern?"), STRING("MIDI Recorder"), c.flags), c.expected)
            << "flags " << c.flags << " answer " << c.answer;
    }
    ASSERT_EQ(messageBoxHistory().size(), std::size(cases));
    EXPECT_EQ(messageBoxHistory()[0].caption, STRING("MIDI Recorder"));

    // In German the buttons say so; the box really shows them.
    Application::instance()->setLanguage(STRING("de"));
    std::string captions;
    Fl::add_timeout(0.1, [](void* out) {
        for (CallbackWindow* w = CallbackWindow::firstWindow(); w; w = CallbackWindow::nextWindow(w)) {
            for (int id : {idYes, idNo, idCancel}) {
                BasicWindow* button = w->findChild(id);
                if (button && button != w) *static_cast<std::string*>(out) += button->getText().str() + " ";
            }
            if (BasicWindow* no = w->findChild(idNo); no && no != w) no->handle()->do_callback();
        }
    }, &captions);
    EXPECT_EQ(messageBox(nullptr, STRING("Speichern?"), STRING("Loop Editor"), mbYesNoCancel), idNo);
    EXPECT_EQ(captions, "Ja Nein Abbrechen ");
    Application::instance()->setLanguage(STRING());
}

TEST_F(WindowTest, HelpTipShowsTheStringOfTheControlIdAndCloses) {
    TestPopup window;
    ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
    window.show();
    window.sendMessage(msgHelp, 1, 999);  // no text for this id
    EXPECT_EQ(window.helpTip(), nullptr);
    window.sendMessage(msgHelp, 1, 12);
    ASSERT_NE(window.helpTip(), nullptr);
    const Size tip = window.helpTip()->clientSize();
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
    window.setTimer(1, 10);
    EXPECT_TRUE(paneotest::pumpUntil([&] { return window.timers >= 3; }));
    window.killTimer(1);
    const int count = window.timers;
    paneotest::pump(10);
    EXPECT_EQ(window.timers, count);
    window.destroyWindow();
}

TEST_F(WindowTest, AcceleratorsAndFileDropsReachTheirSlots) {
    Application::instance()->addAccelerator(FL_CTRL + 'p', 148);
    TestPopup window;
    ASSERT_TRUE(buildWindow(&window, nullptr, STRING("Popup")));
    window.show();
    Fl::e_keysym = 'p';
    Fl::e_state = FL_CTRL;
    window.handle()->handle(FL_SHORTCUT);
    Fl::e_state = 0;
    EXPECT_EQ(window.commands, (std::vector<int>{148}));
    Application::instance()->clearAccelerators();

    window.handle()->handle(FL_DND_RELEASE);
    static char text[] = "file:///tmp/a%20b.mid\r\nfile:///tmp/c.loop\n";
    Fl::e_text = text;
    Fl::e_length = sizeof text - 1;
    window.handle()->handle(FL_PASTE);
    EXPECT_EQ(window.drops, (std::vector<std::string>{"/tmp/a b.mid 1/2", "/tmp/c.loop 2/2"}));
    window.destroyWindow();
}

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
        window.restoreWindowState();  // width 0: only shown, size kept
        EXPECT_EQ(window.rect().width, 200);
        EXPECT_TRUE(window.isVisible());
        window.restorePosition();
        EXPECT_EQ(window.rect().width, 200);
        window.destroyWindow();
    }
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
    window.close();
    EXPECT_FALSE(window.isDestroyed());
    child->refuse = false;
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
    EXPECT_EQ(app.run(), 0);
    EXPECT_TRUE(app.shutDownCalled);
    EXPECT_EQ(app.mainWindow(), nullptr);
    app.makeWindow = false;
    EXPECT_EQ(app.run(), 1);
    app.startResult = 3;
    EXPECT_EQ(app.run(), 1);
}

TEST_F(WindowTest, FileDialogsRememberTheFolderAndApplyTheFilterExtension) {
    SaveFileAsDialog save(321, {346, 347}, {"mid", "csv"});
    FileDialog::answerNext("/tmp/songs/Lied.mid", 2);
    ASSERT_TRUE(save.execute());
    EXPECT_EQ(save.fileName(), STRING("/tmp/songs/Lied.csv"));
    EXPECT_EQ(save.filterIndex(), 2);
    EXPECT_EQ(FileDialog::rememberedFolder("My Music"), "/tmp/songs");

    OpenFileDialog open(320, {346}, {"mid"});
    FileDialog::answerNext("");
    EXPECT_FALSE(open.execute());
    FileDialog::answerNext("/does/not/exist.mid");
    EXPECT_FALSE(open.execute());  // the file must exist

    EXPECT_EQ(FileDialog::toFltkFilter(STRING("MIDI (*.mid)|*.mid;*.midi")), "MIDI (*.mid)\t{*.mid,*.midi}");
    EXPECT_EQ(FileDialog::withExtension("/a.b/name", "loop"), "/a.b/name.loop");
}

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

TEST_F(WindowTest, ChildWindowsPaintInTheirOwnClientCoordinates) {
    struct Area : ChildWindow {
        ProcessStatus handleRepaint() override {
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
        ~Watched() override { *deleted = true; }
    };
    TestPopup owner;
    ASSERT_TRUE(buildWindow(&owner, nullptr, STRING("Popup")));
    bool deleted = false;
    auto* popup = new Watched();
    popup->deleted = &deleted;
    ASSERT_TRUE(buildWindow(popup, &owner, STRING("Popup")));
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
    owner.close();
    EXPECT_TRUE(second);
    EXPECT_TRUE(owner.isDestroyed());
}

TEST_F(WindowTest, TopLevelKindsUseTheirWindowClasses) {
    Application::instance()->setApplicationName(STRING("sonolux"));
    OverlappedWindow overlapped;
    ToolWindow tool;
    PopupWindow popup;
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

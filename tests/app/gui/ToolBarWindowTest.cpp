// The tool window with stand-in tools: which buttons work, opening documents by extension and by the
// hand-over command, the language box, and the play shortcut reaching only the window in front.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/ToolBarWindow.h"
#include "paneo/Application.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/Palette.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"
#include "paneoGUI/ToolBarIds.h"
#include "platform/SettingsStore.h"
#include "bridge/WindowOpeners.h"
#include "../../paneo/Support.h"

namespace {

namespace ids = paneoGUI::toolBar;
using player::gui::OpenRequest;
using player::gui::WindowKind;

// A tool window of the kind it was opened as, counting the play commands it receives.
class StandInTool : public paneo::PopupWindow {
public:
    explicit StandInTool(WindowKind kind) : kind(kind) {}
    // Only playCommand is counted here; every other command goes on to PopupWindow, so the window
    // still reacts to its usual commands.
    paneo::ProcessStatus handleCommand(int id) override {
        if (id == app::ToolBarWindow::playCommand) {
            ++plays;
            return paneo::psProcessed;
        }
        return paneo::PopupWindow::handleCommand(id);
    }
    WindowKind kind;
    int plays = 0;
};

// One record per window that openStandIn created, in creation order. The tests compare it with
// tool->openWindows() and read back the owner and file that the tool put into the OpenRequest.
struct Opened {
    WindowKind kind;
    std::string file;
    paneo::CallbackWindow* owner;
    StandInTool* window;
};
// A global, because the registered openers capture only the kind and reach this list through
// openStandIn. It is cleared in SetUp, and again for each case of the hand-over test.
std::vector<Opened> opened;

paneo::CallbackWindow* openStandIn(WindowKind kind, const OpenRequest& request) {
    auto* window = new StandInTool(kind);
    // Each window is placed 30 pixels right of the one before. The third one, with two already
    // recorded, goes to x = 40 + 30 * 2 = 100.
    window->move(40 + 30 * int(opened.size()), 200, 200, 80);
    window->setText("stand-in");
    // If creation fails, the window is deleted and nothing is recorded, so the opener hands back
    // nullptr.
    if (!window->create(nullptr)) {
        delete window;
        return nullptr;
    }
    // Owned like the real tools: the tool window deletes it with itself.
    window->setParentWindow(request.owner);
    request.owner->adopt(window);
    // The window is recorded only after it has been created, parented and adopted, so every entry
    // refers to a live window that the tool owns.
    opened.push_back(Opened{kind, request.file, request.owner, window});
    return window;
}

class ToolBarWindowTest : public ::testing::Test {
protected:
    // Openers are registered before the ToolBarWindow is built, since the button test expects
    // buttons whose opener is nullptr to be disabled. The GUI definition must load first for
    // open() to succeed. The stored language is removed so that the language box starts from the
    // locale.
    void SetUp() override {
        NEED_DISPLAY();
        opened.clear();
        for (WindowKind kind : {WindowKind::recorder, WindowKind::drums, WindowKind::loops})
            player::gui::registerWindowOpener(kind, [kind](const OpenRequest& r) { return openStandIn(kind, r); });
        // Not linked into this program: their buttons stay disabled.
        player::gui::registerWindowOpener(WindowKind::synthesizer, nullptr);
        player::gui::registerWindowOpener(WindowKind::devices, nullptr);
        ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux.en.gui"));
        paneo::Application::instance()->settings().remove("", "language");
        tool = new app::ToolBarWindow;
        // The window deletes itself when destroyed, so no test deletes tool; after destruction
        // only its address is used, for isRegistered.
        tool->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(tool->open());
        // Lets the new window be shown and handle its first events before a test acts on it.
        paneotest::pump();
    }
    void TearDown() override {
        // Some tests destroy tool themselves, so it is touched only while still registered.
        // Waiting for it to unregister keeps one test's window from outliving it.
        if (tool && paneo::CallbackWindow::isRegistered(tool)) {
            tool->destroyWindow();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(tool); });
        }
    }
    // Looked up on every call, because the language test replaces tool with new windows.
    paneo::Button* languageBox() const { return tool->control<paneo::Button>(ids::kGermanCheck); }

    app::ToolBarWindow* tool = nullptr;
};

TEST_F(ToolBarWindowTest, ToolsWithoutAnOpenerKeepTheirButtonsDisabled) {
    struct Case {
        int id;
        bool enabled;
    };
    for (const Case& c : {Case{ids::kRecorderButton, true}, Case{ids::kDrumButton, true},
                          Case{ids::kLoopEditorButton, true}, Case{ids::kSynthesizerButton, false},
                          Case{ids::kDevicesButton, false}, Case{ids::kClose, true}}) {
        // Every listed id must exist in the loaded form; only the synthesizer and devices buttons,
        // whose openers are nullptr, are disabled.
        paneo::BasicWindow* button = tool->control(c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.id;
    }
    // A command for a missing tool does nothing.
    tool->handleCommand(ids::kSynthesizerButton);
    tool->handleCommand(ids::kDevicesButton);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(tool->openWindows().empty());
}

// Each press creates a new window, even for a kind already open. A window opened by a button gets
// an empty file.
TEST_F(ToolBarWindowTest, ButtonsOpenANewWindowEachTimeOwnedByTheToolWindow) {
    tool->handleCommand(ids::kRecorderButton);
    tool->handleCommand(ids::kRecorderButton);
    tool->handleCommand(ids::kDrumButton);
    tool->handleCommand(ids::kLoopEditorButton);
    ASSERT_EQ(opened.size(), 4u);
    const WindowKind kinds[] = {WindowKind::recorder, WindowKind::recorder, WindowKind::drums, WindowKind::loops};
    std::vector<paneo::CallbackWindow*> expected;
    for (size_t i = 0; i < opened.size(); ++i) {
        EXPECT_EQ(opened[i].kind, kinds[i]);
        EXPECT_EQ(opened[i].owner, tool);
        EXPECT_TRUE(opened[i].file.empty());
        EXPECT_TRUE(opened[i].window->isVisible());
        expected.push_back(opened[i].window);
    }
    EXPECT_EQ(tool->openWindows(), expected);

    // A window that goes leaves the list; the others keep their order.
    opened[1].window->close();
    // Closing takes effect through the event loop, so the loop is pumped until the list has shrunk
    // from 4 to 3.
    paneotest::pumpUntil([&] { return tool->openWindows().size() == 3; });
    EXPECT_EQ(tool->openWindows(), (std::vector<paneo::CallbackWindow*>{expected[0], expected[2], expected[3]}));
}

TEST_F(ToolBarWindowTest, DocumentsOpenByExtensionThroughTheHandOverCommand) {
    struct Case {
        const char* command;
        bool processed;
        bool opens;
        WindowKind kind;
        const char* file;
    };
    // The command word and the extension are matched without regard to case. A dot in a directory
    // name ("a.b") is no extension, and an unknown extension still counts as processed. Any other
    // command word gives psDefault. When opens is false, the kind and the file are not checked.
    const Case cases[] = {
        {"OPEN /music/LIST.LOOP", true, true, WindowKind::loops, "/music/LIST.LOOP"},
        {"open /music/song.mid", true, true, WindowKind::recorder, "/music/song.mid"},
        {"Open /music/band.MSET", true, true, WindowKind::recorder, "/music/band.MSET"},
        {"open /music/groove.drum", true, true, WindowKind::drums, "/music/groove.drum"},
        {"open /music/a.b/readme", true, false, WindowKind::recorder, ""},
        {"open /music/notes.txt", true, false, WindowKind::recorder, ""},
        {"print /music/song.mid", false, false, WindowKind::recorder, ""},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that opened[0] is this case's window. tool->openWindows() keeps
        // growing, so only its back() is compared.
        opened.clear();
        EXPECT_EQ(tool->handleDdeExecute(tix::STRING(c.command)), c.processed ? paneo::psProcessed : paneo::psDefault)
            << c.command;
        ASSERT_EQ(opened.size(), c.opens ? 1u : 0u) << c.command;
        if (!c.opens) continue;
        EXPECT_EQ(opened[0].kind, c.kind) << c.command;
        EXPECT_EQ(opened[0].file, c.file) << c.command;
        EXPECT_EQ(tool->openWindows().back(), opened[0].window) << c.command;
    }
    // The service name and the topic "System" are accepted in any case; a different service or
    // topic is left to the default handling.
    EXPECT_EQ(tool->handleDdeInitiate(tix::STRING("sonolux"), tix::STRING("System")), paneo::psProcessed);
    EXPECT_EQ(tool->handleDdeInitiate(tix::STRING("OTHER"), tix::STRING("SYSTEM")), paneo::psDefault);
    EXPECT_EQ(tool->handleDdeInitiate(tix::STRING("SONOLUX"), tix::STRING("TOPIC")), paneo::psDefault);
}

TEST_F(ToolBarWindowTest, LanguageBoxFollowsTheInterfaceShownAndStoresTheChoice) {
    paneo::Application& application = *paneo::Application::instance();
    // A first start (nothing stored): the box shows the locale's interface language.
    const char* saved = std::getenv("LC_ALL");
    // LC_ALL is saved and restored so that the locales set here don't reach later tests.
    const std::string savedLocale = saved ? saved : "";
    // With nothing stored, en_GB leaves the box unchecked and de_AT checks it.
    for (const auto& [locale, german] : {std::pair{"en_GB.UTF-8", false}, std::pair{"de_AT.UTF-8", true}}) {
        ::setenv("LC_ALL", locale, 1);
        // The old window must be gone before tool is replaced, since it deletes itself when
        // destroyed.
        tool->destroyWindow();
        paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(tool); });
        tool = new app::ToolBarWindow;
        tool->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(tool->open());
        ASSERT_NE(languageBox(), nullptr);
        EXPECT_EQ(languageBox()->isChecked(), german) << locale;
    }
    if (saved) ::setenv("LC_ALL", savedLocale.c_str(), 1);
    else ::unsetenv("LC_ALL");
    // The command handler stores what the box shows, so the check is set first, as a click would
    // leave it: unchecked stores "en", checked stores "de".
    languageBox()->setCheck(0);
    tool->handleCommand(ids::kGermanCheck);
    EXPECT_EQ(application.getProfileString("", "language").str(), "en");
    languageBox()->setCheck(1);
    tool->handleCommand(ids::kGermanCheck);
    EXPECT_EQ(application.getProfileString("", "language").str(), "de");

    // A later tool window shows what is stored.
    application.writeProfileString("", "language", tix::STRING("en"));
    tool->destroyWindow();
    paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(tool); });
    tool = new app::ToolBarWindow;
    tool->setDeleteWhenDestroyed(true);
    ASSERT_TRUE(tool->open());
    EXPECT_FALSE(languageBox()->isChecked());
}

TEST_F(ToolBarWindowTest, PlayGoesToTheToolWindowInFrontOnly) {
    tool->handleCommand(ids::kDrumButton);
    tool->handleCommand(ids::kDrumButton);
    ASSERT_EQ(opened.size(), 2u);
    StandInTool* back = opened[0].window;
    StandInTool* front = opened[1].window;
    // Focus is given by the window manager in its own time, so the test pumps until the foreground
    // window has changed and fails with a message if it never does.
    front->focus();
    ASSERT_TRUE(paneotest::pumpUntil([&] { return paneo::CallbackWindow::foregroundWindow() == front; }))
        << "the window manager did not give the focus";
    // Only the window in front gets the play command; the window behind keeps its count.
    tool->handleCommand(app::ToolBarWindow::playCommand);
    EXPECT_EQ(front->plays, 1);
    EXPECT_EQ(back->plays, 0);

    back->focus();
    ASSERT_TRUE(paneotest::pumpUntil([&] { return paneo::CallbackWindow::foregroundWindow() == back; }));
    tool->handleCommand(app::ToolBarWindow::playCommand);
    EXPECT_EQ(front->plays, 1);
    EXPECT_EQ(back->plays, 1);

    // The tool window itself in front: nobody plays.
    tool->focus();
    ASSERT_TRUE(paneotest::pumpUntil([&] { return paneo::CallbackWindow::foregroundWindow() == tool; }));
    tool->handleCommand(app::ToolBarWindow::playCommand);
    // With the tool window itself in front, no tool window's count goes up; the total stays at 2.
    EXPECT_EQ(front->plays + back->plays, 2);
}

TEST_F(ToolBarWindowTest, EnterDoesNotCloseTheToolWindowButEscapeDoes) {
    // What a popup's dialog keys arrive as: button 1 (OK) and button 2 (Cancel).
    tool->handleButtonClick(1);
    paneotest::pump();
    ASSERT_TRUE(paneo::CallbackWindow::isRegistered(tool));
    EXPECT_FALSE(tool->isDestroyed());
    tool->handleButtonClick(ids::kClose);
    EXPECT_TRUE(paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(tool); }));
}

// The form in both languages and at both scales: every control inside the window and wide enough
// for its caption.
struct FormParam {
    // Chooses the definition file sonolux.<language>.gui.
    const char* language;
    // Passed to paneo::setUiScale before the form is loaded.
    double scale;
};

class ToolBarFormTest : public ::testing::TestWithParam<FormParam> {};

TEST_P(ToolBarFormTest, EveryControlIsInsideTheWindowAndShowsItsWholeCaption) {
    NEED_DISPLAY();
    paneo::setUiScale(GetParam().scale);
    ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux." + GetParam().language +
                                             ".gui"));
    // Writes an empty "state" under both section names, so that each run starts from the same
    // stored value whatever the language.
    for (const char* section : {"Sonolux tools", "Sonolux Werkzeuge"})
        paneo::Application::instance()->writeProfileString(section, "state", tix::STRING(""));
    auto* tool = new app::ToolBarWindow;
    tool->setDeleteWhenDestroyed(true);
    ASSERT_TRUE(tool->open());
    paneotest::pump();
    // Every control must lie within this client area, measured from its top-left corner at 0, 0.
    const paneo::Size client = tool->clientSize();
    for (int id : paneoGUI::ToolBarWindow_form::kControlIds) {
        paneo::BasicWindow* c = tool->control(id);
        ASSERT_NE(c, nullptr) << "control " << id;
        const Fl_Widget* w = c->handle();
        EXPECT_GE(w->x(), 0) << id;
        EXPECT_GE(w->y(), 0) << id;
        EXPECT_LE(w->x() + w->w(), client.width) << id;
        EXPECT_LE(w->y() + w->h(), client.height) << id;
        // A control with no caption is checked only for its bounds.
        if (c->getText().empty()) continue;
        fl_font(w->labelfont(), w->labelsize());
        int textWidth = 0, textHeight = 0;
        fl_measure(w->label(), textWidth, textHeight, 0);
        // Text width plus 4, plus another labelsize for a check box's box. A caption 60 pixels
        // wide at labelsize 14 needs 78 pixels on a check box and 64 on any other control.
        const int needed = textWidth + (dynamic_cast<paneo::CheckBox*>(c) ? w->labelsize() + 4 : 4);
        EXPECT_GE(w->w(), needed) << id << " \"" << c->getText().str() << "\"";
        EXPECT_GE(w->h(), textHeight) << id;
    }
    tool->destroyWindow();
    paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(tool); });
    // Puts the scale back to 1.0 for the tests that follow.
    paneo::setUiScale(1.0);
}

// The colour scheme chooser: each choice is stored in the settings store and applied at once to
// FLTK's colours and to what the windows draw; "follow the desktop" takes GTK_THEME's ":dark".
TEST_F(ToolBarWindowTest, SchemeChoiceIsStoredAndApplied) {
    auto* schemes = dynamic_cast<paneo::ComboBox*>(tool->findChild(app::ToolBarWindow::schemeComboId));
    ASSERT_NE(schemes, nullptr);
    // Three entries: 0 stores "light", 1 stores "dark" and 2 stores "desktop".
    ASSERT_EQ(schemes->count(), 3);
    // Packs a colour as 0xRRGGBB, so rgb(1, 2, 3) becomes 0x010203, which is 66051. FLTK's colour
    // and the screen pixel can then be compared as one number.
    auto packed = [](paneo::Color c) { return int(c.red) << 16 | int(c.green) << 8 | int(c.blue); };
    auto faceOnScreen = [&] {
        paneotest::pump(5);
        const paneotest::Snapshot shot(tool->handle());
        // Reads a pixel one in from the left edge and two above the bottom, a point the test
        // expects to be drawn in the face colour.
        return shot.pixel(1, shot.height() - 2);
    };
    const char* oldTheme = std::getenv("GTK_THEME");
    const std::string savedTheme = oldTheme ? oldTheme : "";
    struct Case {
        int entry;
        const char* gtkTheme;
        const char* stored;
        bool dark;
    };
    // The explicit choices ignore GTK_THEME. "desktop" is dark only when GTK_THEME ends in
    // ":dark".
    for (const Case& c : {Case{1, "", "dark", true}, Case{0, "", "light", false}, Case{2, "Adwaita:dark", "desktop", true},
                          Case{2, "Adwaita", "desktop", false}}) {
        ::setenv("GTK_THEME", c.gtkTheme, 1);
        schemes->setCurSel(c.entry);
        // Runs the widget's callback directly, as a user's choice would, so the handler stores and
        // applies the entry just set.
        schemes->handle()->do_callback();
        EXPECT_EQ(paneo::Application::instance()->getProfileString("", "colorScheme").str(), c.stored) << c.entry;
        EXPECT_EQ(paneo::isDarkScheme(), c.dark) << c.stored << " " << c.gtkTheme;
        const paneo::Palette& expected = c.dark ? paneo::darkPalette() : paneo::lightPalette();
        unsigned char r = 0, g = 0, b = 0;
        Fl::get_color(FL_BACKGROUND_COLOR, r, g, b);
        EXPECT_EQ(packed(paneo::rgb(r, g, b)), packed(expected.face)) << c.stored;
        EXPECT_EQ(faceOnScreen(), packed(expected.face)) << "the tool window is drawn in the scheme's colour";
        EXPECT_EQ(paneo::schemeChoice(), paneo::SchemeChoice(c.entry));
    }
    if (oldTheme) ::setenv("GTK_THEME", savedTheme.c_str(), 1);
    else ::unsetenv("GTK_THEME");
    // Restores GTK_THEME and applies the light scheme, so later tests don't inherit a dark one.
    paneo::applyScheme(false);

    // A new tool window shows the stored choice.
    paneo::Application::instance()->writeProfileString("", "colorScheme", "dark");
    auto* second = new app::ToolBarWindow;
    second->setDeleteWhenDestroyed(true);
    ASSERT_TRUE(second->open());
    auto* secondSchemes = dynamic_cast<paneo::ComboBox*>(second->findChild(app::ToolBarWindow::schemeComboId));
    ASSERT_NE(secondSchemes, nullptr);
    EXPECT_EQ(secondSchemes->getCurSel(), 1);
    second->destroyWindow();
    paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(second); });
    // Removes the stored choice and applies the light scheme again, since this window reads and
    // writes the same settings.
    paneo::Application::instance()->settings().remove("", "colorScheme");
    paneo::applyScheme(false);
}

TEST(DesktopScheme, DarkWhenTheDesktopSaysSo) {
    struct Case {
        const char* gtkTheme;
        const char* gsettings;
        bool dark;
    };
    // A ":dark" theme suffix is enough even when gsettings says 'default'. With no such suffix,
    // only a gsettings value of 'prefer-dark' gives dark. A null GTK_THEME behaves like one
    // without the suffix.
    for (const Case& c : {Case{nullptr, "", false}, Case{"Adwaita:dark", "", true}, Case{"Adwaita", "", false},
                          Case{"", "'prefer-dark'\n", true}, Case{nullptr, "'default'\n", false},
                          Case{"Adwaita", "'prefer-light'\n", false}, Case{"HighContrast:dark", "'default'\n", true}})
        EXPECT_EQ(paneo::prefersDarkFrom(c.gtkTheme, c.gsettings), c.dark)
            << (c.gtkTheme ? c.gtkTheme : "(none)") << " / " << c.gsettings;
}

INSTANTIATE_TEST_SUITE_P(Languages, ToolBarFormTest,
                         ::testing::Values(FormParam{"en", 1.0}, FormParam{"de", 1.0}, FormParam{"en", 2.0},
                                           FormParam{"de", 2.0}),
                         [](const auto& info) {
                             // Names the instances "en", "de", "en_scale2" and "de_scale2".
                             return std::string(info.param.language) + (info.param.scale > 1 ? "_scale2" : "");
                         });

}  // namespace

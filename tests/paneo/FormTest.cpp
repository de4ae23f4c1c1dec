// Forms built from the GUI definition fixture under a real X display: every control kind, each
// layout manager's placement, binding by id, routing of control notifications to the slots, and
// the definition lookups (strings, forms, errors).
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Tree.H>

#include <string>
#include <vector>

#include "Support.h"
#include "foundation/Exceptions.h"
#include "foundation/Xml.h"
#include "paneo/Application.h"
#include "paneo/ChildWindow.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/Layout.h"
#include "paneo/MessageQueue.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"
#include "paneoGUI/Forms.h"

using namespace paneo;

namespace {

// A form window that records which slot each notification reached.
class RecordingForm : public PopupWindow {
public:
    // Each slot appends its kind and the id here in arrival order, so a test compares the whole
    // sequence at once and also sees a notification that went to the wrong slot or arrived twice.
    std::vector<std::string> calls;
    // Set only by handleCreate; the first test reads it to see that buildWindow called
    // handleCreate.
    bool created = false;

    ProcessStatus handleCreate() override {
        created = true;
        return psProcessed;
    }
    ProcessStatus handleButtonClick(int id) override {
        calls.push_back("click " + std::to_string(id));
        return psProcessed;
    }
    ProcessStatus handleCommand(int id) override {
        calls.push_back("command " + std::to_string(id));
        return psProcessed;
    }
    ProcessStatus handleSelectionChange(int id) override {
        calls.push_back("selection " + std::to_string(id));
        return psProcessed;
    }
    ProcessStatus handleEditChange(int id) override {
        calls.push_back("edit " + std::to_string(id));
        return psProcessed;
    }
    ProcessStatus handleScrollCommand(int id) override {
        calls.push_back("scroll " + std::to_string(id));
        return psProcessed;
    }
    // The notify slot records its code as well as the id, because one control can send different
    // codes.
    ProcessStatus handleNotifyCommand(int code, int id) override {
        calls.push_back("notify " + std::to_string(code) + " " + std::to_string(id));
        return psProcessed;
    }
};

class FormTest : public ::testing::Test {
protected:
    // The scale is set to 1.0 before every test so that the pixel numbers in the layout
    // expectations hold, whatever scale an earlier test left behind.
    void SetUp() override {
        NEED_DISPLAY();
        setUiScale(1.0);
        // ASSERT stops the test here when the fixture definition cannot be loaded, so no test
        // builds from a stale or empty definition.
        ASSERT_TRUE(loadGuiDefinitionFile(paneotest::fixtureGui()));
    }
    // The window is destroyed before it is deleted, and events are pumped afterwards so that work
    // left by the teardown does not run into the next test's window.
    void TearDown() override {
        if (form_) {
            form_->destroyWindow();
            delete form_;
        }
        paneotest::pump(3);
    }

    // The new form is stored in form_ before it is built, so TearDown frees it even when the build
    // fails; EXPECT rather than ASSERT lets the test go on with the half-built form and report
    // more.
    RecordingForm* build(const char* name = "AllControls") {
        form_ = new RecordingForm();
        EXPECT_TRUE(buildWindow(form_, nullptr, STRING(name)));
        return form_;
    }
    // dynamic_cast gives null both when the id is missing and when the control is of another kind,
    // and the EXPECT names the id in either case; tests that only call get<T>(id) use it as a
    // check of presence and kind.
    template <class T>
    T* get(int id) {
        auto* control = dynamic_cast<T*>(form_->findChild(id));
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    static Rect at(BasicWindow* w) { return w->rect(); }

    RecordingForm* form_ = nullptr;
};

// The four fields are compared one by one, each message carrying the window's id; the ASSERT on
// null returns only from this helper, not from the test.
void expectRect(BasicWindow* w, Rect r) {
    ASSERT_NE(w, nullptr);
    const Rect got = w->rect();
    EXPECT_EQ(got.left, r.left) << "id " << w->getId();
    EXPECT_EQ(got.top, r.top) << "id " << w->getId();
    EXPECT_EQ(got.width, r.width) << "id " << w->getId();
    EXPECT_EQ(got.height, r.height) << "id " << w->getId();
}

}  // namespace

TEST_F(FormTest, BuildsEveryControlKindWithItsAttributes) {
    RecordingForm* form = build();
    EXPECT_TRUE(form->created);
    EXPECT_TRUE(form->notificationsEnabled());
    EXPECT_TRUE(form->dialogNavigation());
    // Id 500, the caption and the solid background with green 220 come from the AllControls form
    // of the fixture.
    EXPECT_EQ(form->getId(), 500);
    EXPECT_EQ(form->getText(), STRING("Alle Steuerelemente"));
    EXPECT_EQ(form->clientSize().width, 420);
    EXPECT_EQ(form->background().kind, Background::Solid);
    EXPECT_EQ(form->background().green, 220);

    EXPECT_EQ(get<Label>(10)->getText().toUtf8().str(), "Größe und Länge");
    // The FLTK label holds the same text as UTF-8 bytes, so the conversion from the program's text
    // shows in the raw widget label.
    EXPECT_STREQ(form->findChild(10)->handle()->label(), "Gr\xC3\xB6\xC3\x9F" "e und L\xC3\xA4nge");
    get<PushButton>(1);
    get<PushButton>(11);
    get<CheckBox>(12);
    get<GroupBox>(13);
    get<RadioButton>(14);
    EXPECT_EQ(get<EditControl>(17)->getText(), STRING("120"));
    get<MemoControl>(18);
    auto* dropDown = get<ComboBox>(19);
    ASSERT_EQ(dropDown->count(), 3);
    EXPECT_EQ(dropDown->itemText(2), STRING("drei/vier"));  // no sub-menu from the slash
    EXPECT_FALSE(dropDown->isEditable());
    EXPECT_TRUE(get<ComboBox>(20)->isEditable());
    auto* single = get<ListBox>(21);
    EXPECT_EQ(single->count(), 3);
    EXPECT_EQ(single->itemText(1).toUtf8().str(), "grün");
    EXPECT_TRUE(get<ListBox>(22)->isMultiple());
    get<ScrollBar>(23);
    get<TrackBar>(24);
    get<UpDownButton>(25);
    get<TreeView>(26);
    auto* grid = get<GridViewer>(27);
    EXPECT_EQ(grid->columns(), 3);
    EXPECT_EQ(grid->rows(), 2);
    auto* xml = get<XMLeditorChild>(28);
    // A round trip through setText and getText leaves the markup, quotes included, unchanged.
    xml->setText(STRING("<a b=\"1\" />"));
    EXPECT_EQ(xml->getText(), STRING("<a b=\"1\" />"));
    get<FrameChild>(30);
    get<ScrollFrame>(80);
    // The form's own position and size stay where the definition put them (no form manager).
    expectRect(form->findChild(12), {5, 35, 100, 20});
    // Default button style and background names.
    EXPECT_TRUE(form->findChild(1)->getStyle() & wsDefaultButton);
    EXPECT_FALSE(form->findChild(60)->background().isSet());  // "COLOR_WINDOW" lacks the blank
    // A system colour name is stored as its kind plus an index, here 5.
    EXPECT_EQ(form->findChild(70)->background().kind, Background::SystemColor);
    EXPECT_EQ(form->findChild(70)->background().index, 5);
}

TEST_F(FormTest, LayoutManagersPlaceChildrenWithTheDocumentedArithmetic) {
    RecordingForm* form = build();
    // RowManager, 100 pixels, margins 5 and 5: cells of 30 at 5, 35 and 65.
    expectRect(form->findChild(31), {5, 0, 30, 40});
    // The second cell starts where the first ends: 5 + 30 = 35.
    expectRect(form->findChild(32), {35, 0, 30, 40});
    expectRect(form->findChild(33), {65, 0, 30, 40});
    // TableManager, 200 pixels, no margins: the growing column gets 160.
    expectRect(form->findChild(51), {0, 0, 40, 20});
    // The first column keeps its 40 pixels, so the second starts at 40 and takes the rest: 200 -
    // 40 = 160.
    expectRect(form->findChild(52), {40, 0, 160, 20});
    // ColManager skips the hidden child.
    expectRect(form->findChild(61), {2, 3, 96, 42});
    // Child 63 follows 61 directly at 3 + 42 = 45: the hidden 62 takes no cell.
    expectRect(form->findChild(63), {2, 45, 96, 42});
    EXPECT_FALSE(form->findChild(62)->isVisible());
    // SingleChildManager with padding.
    expectRect(form->findChild(71), {5, 4, 91, 42});
    // AttachmentManager inside the scrolling frame: top, left, right; then the width is used up.
    expectRect(form->findChild(81), {0, 0, 200, 20});
    // Child 81 takes the top 20 pixels, so 82 starts at 20 on the left with width 60, and 83 sits
    // to its right at 60 with the remaining 200 - 60 = 140.
    expectRect(form->findChild(82), {0, 20, 60, 120});
    expectRect(form->findChild(83), {60, 20, 140, 20});
    expectRect(form->findChild(84), {0, 0, 40, 20});  // never placed

    // Resizing the frame runs its manager again with the new client size.
    form->findChild(30)->move(0, 210, 160, 40);
    // The events are pumped so that the frame handles the resize before its children are measured.
    paneotest::pump(2);
    // With the new width of 160 and margins of 5 on each side, 150 pixels remain, which gives
    // three cells of 50; the third starts at 5 + 50 + 50 = 105.
    expectRect(form->findChild(33), {105, 0, 50, 40});
}

TEST_F(FormTest, ScaleFactorMultipliesPositionsSizesAndMargins) {
    // The scale must be set before the build, which reads it; the end of the test sets it back to
    // 1.0, and SetUp does the same for the next test.
    setUiScale(2.0);
    RecordingForm* form = build();
    // 420 × 2; the positions below double likewise, for example check box 12 goes from {5, 35,
    // 100, 20} to {10, 70, 200, 40}.
    EXPECT_EQ(form->clientSize().width, 840);
    expectRect(form->findChild(12), {10, 70, 200, 40});
    expectRect(form->findChild(32), {70, 0, 60, 80});  // margins 10, cells 60
    setUiScale(1.0);
}

TEST_F(FormTest, ControlNotificationsReachTheDocumentedSlots) {
    RecordingForm* form = build();
    form->show();
    paneotest::pump();
    // do_callback runs the widget's FLTK callback directly, as if the user had acted, with no
    // event from the display.
    auto fire = [this](int id) { form_->findChild(id)->handle()->do_callback(); };

    fire(11);  // push button
    auto* check = get<CheckBox>(12);
    // A check box reports through the click slot, as "click 12".
    check->handle()->do_callback();
    auto* combo = get<ComboBox>(19);
    // The selection is changed first so that the callback sees a current item; it reaches the
    // selection slot.
    combo->setCurSel(1);
    fire(19);
    auto* list = get<ListBox>(21);
    list->setCurSel(2);
    fire(21);
    auto* edit = get<EditControl>(17);
    // The value is written into the FLTK widget itself, as typing would, bypassing setText; the
    // callback then reaches the edit slot.
    static_cast<Fl_Input_*>(edit->handle())->value("60");
    fire(17);
    fire(18);
    // Track bars, scroll bars and the up-down button all report through handleScrollCommand.
    get<TrackBar>(24)->setPosition(40);
    fire(24);
    get<ScrollBar>(23)->setRange(0, 50);
    fire(23);
    // step alone produces "scroll 25": the expected list has it although the test never fires
    // control 25.
    get<UpDownButton>(25)->step(1);
    EXPECT_EQ(get<UpDownButton>(25)->getPosition(), 1);
    auto* tree = get<TreeView>(26);
    TreeView::Item item = tree->insertItem(nullptr, STRING("Wurzel"));
    tree->insertItem(item, STRING("Blatt"));
    EXPECT_EQ(tree->count(), 2);
    // The last argument 1 makes FLTK run the tree's callback, which gives "selection 26"; the two
    // insertItem calls add nothing to the list.
    static_cast<Fl_Tree*>(tree->handle())->select(item, 1);  // select with callback
    EXPECT_EQ(tree->itemText(tree->selectedItem()), STRING("Wurzel"));

    const std::vector<std::string> expected = {
        "click 11", "click 12", "selection 19", "selection 21", "edit 17", "edit 18",
        "scroll 24", "scroll 23", "scroll 25", "selection 26"};
    EXPECT_EQ(form->calls, expected);

    // A button inside a frame: the frame's default posts the click on to the form.
    form->calls.clear();
    // Button 32 sits in frame 30, so its click is posted rather than delivered, and reaches the
    // form only when dispatchPosted runs the posted message.
    fire(32);
    EXPECT_TRUE(form->calls.empty());
    dispatchPosted();
    EXPECT_EQ(form->calls, (std::vector<std::string>{"click 32"}));
    // A selection inside a frame is sent on at once.
    form->calls.clear();
    // Edit 52 sits in the table frame, yet its notification reaches the form without
    // dispatchPosted.
    get<EditControl>(52)->handle()->do_callback();
    EXPECT_EQ(form->calls, (std::vector<std::string>{"edit 52"}));
}

TEST_F(FormTest, ControlOperationsWork) {
    build();
    auto* radioA = get<RadioButton>(14);
    auto* radioB = get<RadioButton>(15);
    auto* radioC = get<RadioButton>(16);
    radioA->setCheck(1);
    radioC->setCheck(1);  // another group: A stays
    radioB->setCheck(1);
    EXPECT_FALSE(radioA->isChecked());
    EXPECT_TRUE(radioB->isChecked());
    EXPECT_TRUE(radioC->isChecked());
    // A click through the callback checks A and clears B, as the setCheck calls did.
    radioA->handle()->do_callback();  // a click checks A and clears B
    EXPECT_TRUE(radioA->isChecked());
    EXPECT_FALSE(radioB->isChecked());

    auto* multi = get<ListBox>(22);
    // selectItem adds to the selection of a multiple list: indexes 1 and 3 give a count of 2 and a
    // first selected of 1.
    multi->selectItem(1);
    multi->selectItem(3);
    EXPECT_EQ(multi->getSelCount(), 2);
    EXPECT_EQ(multi->getFirstSelected(), 1);
    EXPECT_EQ(multi->getSelItems(), (std::vector<int>{1, 3}));
    multi->clearSelection();
    EXPECT_EQ(multi->getSelCount(), 0);

    auto* list = get<ListBox>(21);
    list->setTabStops({40});
    // The fixture list has three items, so the added string gets index 3.
    EXPECT_EQ(list->addString(STRING("Lied\t03")), 3);
    // "GR" finds "grün" at index 1: the search matches the start of an item without regard to
    // case, and it also makes that item current.
    EXPECT_EQ(list->selectString(STRING("GR")), 1);
    EXPECT_EQ(list->getCurSel(), 1);
    // Deleting item 0 moves "grün" up to index 0.
    list->deleteString(0);
    EXPECT_EQ(list->itemText(0).toUtf8().str(), "grün");

    auto* editable = get<ComboBox>(20);
    // Text that matches no item leaves no current selection (-1); choosing item 1 afterwards
    // replaces the text with "Beta".
    editable->setText(STRING("frei"));
    EXPECT_EQ(editable->getText(), STRING("frei"));
    EXPECT_EQ(editable->getCurSel(), -1);
    editable->setCurSel(1);
    EXPECT_EQ(editable->getText(), STRING("Beta"));
    EXPECT_EQ(editable->getCurSel(), 1);
    editable->clear();
    EXPECT_EQ(editable->count(), 0);

    auto* track = get<TrackBar>(24);
    track->setRange(0, 127);
    // Positions above the range are clamped: 200 becomes the maximum, 127.
    track->setPosition(200);
    EXPECT_EQ(track->getPosition(), 127);
    EXPECT_EQ(track->getRangeMax(), 127);

    // Text typed by the user comes back tagged UTF-8; program text goes out as UTF-8.
    auto* edit = get<EditControl>(17);
    edit->setText(STRING("Tempo \xE4"));  // Windows-1252 "ä"
    // FLTK receives the ANSI "ä" as the UTF-8 bytes C3 A4; reading it back gives text tagged
    // UTF-8, which toAnsi turns into the original byte again.
    EXPECT_STREQ(static_cast<Fl_Input_*>(edit->handle())->value(), "Tempo \xC3\xA4");
    EXPECT_EQ(edit->getText().charSet(), tix::csUtf8);
    EXPECT_EQ(edit->getText().toAnsi(), STRING("Tempo \xE4"));

    auto* toggle = get<PushButton>(11);
    // Push button 11 also holds a checked state, like a toggle.
    toggle->setCheck(1);
    EXPECT_TRUE(toggle->isChecked());

    // Enter in the memo keeps the leading blanks of the current line.
    auto* memo = get<MemoControl>(18);
    memo->setText(STRING("  \tEintrag"));
    auto* input = static_cast<Fl_Input_*>(memo->handle());
    // The cursor is placed at the end, and Enter is faked by filling FLTK's event fields before
    // calling handle directly; the return value 1 means the widget took the key.
    input->position(input->size());
    Fl::e_keysym = FL_Enter;
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>("\r");
    Fl::e_length = 1;
    EXPECT_EQ(input->handle(FL_KEYBOARD), 1);
    // The "x" typed after Enter shows that the new line began with the same "  \t" as the previous
    // one.
    input->insert("x");
    EXPECT_EQ(memo->getText(), STRING("  \tEintrag\n  \tx"));

    EXPECT_TRUE(MemoControl::isWordBreak('('));
    EXPECT_TRUE(MemoControl::isWordBreak('|'));
    EXPECT_FALSE(MemoControl::isWordBreak('_'));
}

TEST_F(FormTest, NotificationsWaitUntilTheBuildIsComplete) {
    // bindControls runs before notifications are enabled and before handleCreate.
    struct Probe : RecordingForm {
        bool enabledAtBind = true;
        BasicWindow* boundButton = nullptr;
        // Overriding bindControls records what the form looks like at binding time: notifications
        // still off, yet the controls already there to be found.
        void bindControls() override {
            enabledAtBind = notificationsEnabled();
            boundButton = findChild(11);
        }
    };
    auto* probe = new Probe();
    form_ = probe;
    ASSERT_TRUE(buildWindow(probe, nullptr, STRING("AllControls")));
    EXPECT_FALSE(probe->enabledAtBind);
    EXPECT_NE(probe->boundButton, nullptr);
    // With notifications turned off again, a callback reaches no slot.
    probe->enableNotifications(false);
    probe->findChild(11)->handle()->do_callback();
    EXPECT_TRUE(probe->calls.empty());
}

TEST_F(FormTest, GeneratedFormClassBindsItsIdsDepthFirst) {
    paneoGUI::ToolBarWindow_form window;
    // The generated form class builds itself from its own form name, without a window argument.
    ASSERT_TRUE(window.build(nullptr));
    using namespace paneoGUI::toolBar;
    EXPECT_NE(window.control<PushButton>(kRecorderButton), nullptr);
    EXPECT_NE(window.control<CheckBox>(kGermanCheck), nullptr);  // inside a frame
    EXPECT_NE(window.control(kClose), nullptr);
    EXPECT_EQ(window.control(kDrumButton), nullptr);  // not in this definition
    EXPECT_EQ(window.control<CheckBox>(kRecorderButton), nullptr);  // another kind
    // The window lives on the stack, so it only needs destroying, not deleting.
    window.destroyWindow();
}

TEST(FormTable, HasTheFifteenFormsWithTheirIds) {
    const auto& forms = paneoGUI::allForms();
    ASSERT_EQ(forms.size(), 15u);
    EXPECT_STREQ(forms.front().name, "ToolBarWindow");
    // The table's entry for the first form carries the same ids as the generated class's
    // kControlIds.
    EXPECT_EQ(forms.front().controlIds, (std::vector<int>(paneoGUI::ToolBarWindow_form::kControlIds.begin(),
                                                          paneoGUI::ToolBarWindow_form::kControlIds.end())));
    size_t editorIds = 0, synthIds = 0;
    for (const auto& f : forms) {
        if (std::string(f.name) == "MIDIeditorWindow") editorIds = f.controlIds.size();
        if (std::string(f.name) == "MIDIsynthesizerWindow") synthIds = f.controlIds.size();
    }
    // 7 + 29 + 3 = 39 ids for the editor and 45 + 6 = 51 for the synthesizer.
    EXPECT_EQ(editorIds, 7u + 29u + 3u);
    EXPECT_EQ(synthIds, 45u + 6u);
    EXPECT_EQ(paneoGUI::MIDIrecorderWindow_form::kControlIds.size(), 23u);
    EXPECT_STREQ(paneoGUI::MIDIdrumWindow_form::kFormName, "MIDIdrumWindow");
}

TEST_F(FormTest, DefinitionErrorsAreReported) {
    RecordingForm window;
    try {
        buildWindow(&window, nullptr, STRING("Unknown"));
        FAIL() << "no exception";
    } catch (const tix::LibraryException& e) {
        // The message names the unknown item type from the fixture's form "Unknown".
        EXPECT_STREQ(e.what(), "Unkown item type: Slider");
    }
    // Each window is destroyed after the exception, because the build may have created part of it.
    window.destroyWindow();
    RecordingForm other;
    EXPECT_THROW(buildWindow(&other, nullptr, STRING("BadNumber")), tix::BadNumericFormatError);
    other.destroyWindow();
    RecordingForm none;
    // An unknown form name gives false rather than an exception, and leaves the window uncreated.
    EXPECT_FALSE(buildWindow(&none, nullptr, STRING("NoSuchForm")));
    EXPECT_FALSE(none.isCreated());
    EXPECT_THROW(findDefinition(STRING("toolbar"), STRING("x")), tix::LibraryException);
    // The fixture defines "Twice" twice; the lookup finds the first.
    EXPECT_EQ(findForm(STRING("Twice"))->getAttribute(STRING("caption")), STRING("first"));
}

TEST_F(FormTest, StringsAreFoundAtAnyDepthAndAskedOnce) {
    // Four distinct ids, the missing 999 included, cost four lookups of the string document;
    // asking again for 400 and 999 costs none, so misses are cached as well as hits.
    const size_t before = stringDocumentLookups();
    EXPECT_EQ(findString(400), STRING("Direkt"));  // the first of two
    EXPECT_EQ(findString(401), STRING("Tief"));
    EXPECT_EQ(findString(12).toUtf8().str(), "Hilfe zum Prüfen\nzweite Zeile");
    EXPECT_EQ(findString(999), STRING());
    EXPECT_EQ(stringDocumentLookups(), before + 4);
    EXPECT_EQ(findString(400), STRING("Direkt"));
    EXPECT_EQ(findString(999), STRING());
    EXPECT_EQ(stringDocumentLookups(), before + 4);  // both answered from the cache
}

// First the name with the language, in the current folder, the executable's folder and its share
// folder; then the plain name in the same three places.
TEST(GuiLookup, LanguageFileBesideTheExecutableWinsOverThePlainName) {
    Application* app = Application::instance();
    app->setApplicationName(STRING("sonolux"));
    app->setLanguage(STRING("en"));
    const std::vector<std::string> candidates = guiDefinitionCandidates();
    const std::string folder = app->executableFolder();
    ASSERT_EQ(candidates.size(), 6u);
    EXPECT_EQ(candidates[0], "./sonolux.en.gui");
    EXPECT_EQ(candidates[1], folder + "/sonolux.en.gui");
    EXPECT_EQ(candidates[2], folder + "/../share/sonolux/sonolux.en.gui");
    EXPECT_EQ(candidates[3], "./sonolux.gui");
    EXPECT_EQ(candidates[5], folder + "/../share/sonolux/sonolux.gui");
}

TEST(Scale, SettingThenXftDpiAtLeastOne) {
    struct Case {
        const char* setting;
        double dpi;
        double expected;
    };
    // With no usable setting the scale is dpi / 96 but at least 1: 192 gives 2, 72 and 0 give 1,
    // 120 gives 1.25, and "abc" counts as no setting, so 144 gives 1.5; a setting of 1.5 wins over
    // the dpi, and 0.5 is raised to 1.
    const Case cases[] = {
        {"", 192.0, 2.0}, {"", 96.0, 1.0}, {"", 72.0, 1.0}, {"", 0.0, 1.0},
        {"1.5", 192.0, 1.5}, {"0.5", 0.0, 1.0}, {"abc", 144.0, 1.5}, {nullptr, 120.0, 1.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(scaleFrom(c.setting, c.dpi), c.expected) << (c.setting ? c.setting : "null") << " " << c.dpi;
    }
}

TEST(DataDefinitions, EveryInterfaceTextExistsInBothLanguages) {
    std::vector<std::string> play;
    for (const char* language : {"en", "de"}) {
        const std::string path = std::string(SONOLUX_SOURCE_DATA) + "/sonolux." + language + ".gui";
        ASSERT_TRUE(loadGuiDefinitionFile(path)) << path;
        // Ids 320 to 351 must exist in both files; 346 to 351 are filters and must contain '|'.
        for (int id = 320; id <= 351; ++id) EXPECT_FALSE(findString(id).empty()) << language << " " << id;
        for (int id = 346; id <= 351; ++id) {
            EXPECT_NE(findString(id).str().find('|'), std::string::npos) << language << " filter " << id;
        }
        EXPECT_EQ(findString(338).lastChar(), ' ') << "the channel number follows";
        play.push_back(findString(336).toUtf8().str());
    }
    EXPECT_EQ(play, (std::vector<std::string>{"Play", "Abspielen"}));
    // After the loop the German file is the one loaded, so 339 is German.
    EXPECT_EQ(findString(339).toUtf8().str(), "Alle Kanäle");
    // The real definition is dropped so that it does not answer for later tests.
    resetGuiDefinition();
}

TEST_F(FormTest, LanguageModuleTextsComeBeforeTheDefinition) {
    Application* app = Application::instance();
    // A missing module file gives false.
    EXPECT_FALSE(app->loadResourceModule("/nonexistent/midi_xx.so"));
    ASSERT_TRUE(app->loadResourceModule(PANEO_TEST_MODULE));
    // The module's text wins over the definition's text for id 400 and keeps its ANSI tag, while
    // ids the module lacks still come from the definition.
    EXPECT_EQ(findString(400), STRING("Aus dem Modul \xE4"));
    EXPECT_EQ(findString(400).charSet(), tix::csAnsi);
    EXPECT_EQ(findString(401), STRING("Tief"));  // not in the module: from the definition
    // The module is unloaded so that its texts do not answer for later tests.
    app->unloadResourceModule();
}

TEST_F(FormTest, HelpKeyOverAControlShowsItsTextAndAClickClosesIt) {
    RecordingForm* form = build();
    form->show();
    paneotest::pump();
    // belowmouse tells FLTK which widget is under the pointer, and F1 is sent as a shortcut to the
    // form, as FLTK delivers unclaimed keys.
    Fl::belowmouse(form->findChild(12)->handle());  // the pointer rests on check box 12
    Fl::e_keysym = FL_F + 1;
    Fl::e_state = 0;
    form->handle()->handle(FL_SHORTCUT);
    ASSERT_NE(form->helpTip(), nullptr);
    EXPECT_EQ(form->helpTip()->caption().toUtf8().str(), "Hilfe zum Prüfen\nzweite Zeile");
    Fl::belowmouse(form->findChild(17)->handle());  // edit 17 has no text: nothing new shows
    form->handle()->handle(FL_SHORTCUT);
    // The tip already shown stays open.
    EXPECT_NE(form->helpTip(), nullptr);
    Fl::e_x = 300;
    Fl::e_y = 300;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    // The push at 300, 300 is swallowed: it closes the tip, and the empty calls show that it
    // reached no slot.
    form->handle()->handle(FL_PUSH);  // swallowed: only closes the tip
    EXPECT_EQ(form->helpTip(), nullptr);
    EXPECT_TRUE(form->calls.empty());
    // Cleared because the widget is deleted in TearDown and FLTK would otherwise keep pointing at
    // it.
    Fl::belowmouse(nullptr);
}

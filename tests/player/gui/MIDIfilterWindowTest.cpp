// The filter window under a real X display, built from the shipped GUI definitions and driven
// through its widgets' callbacks: every edit lands in the recorder's rule list and marks the
// settings modified. With SONOLUX_DEMO_HOLD_MS set the filled window stays up for a screenshot.
#include "player/gui/MIDIfilterWindow.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input_.H>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/Exceptions.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"
#include "tests/paneo/Support.h"

namespace fs = std::filesystem;
namespace filter = paneoGUI::filter;
using paneo::ComboBox;
using paneo::EditControl;
using paneo::ListBox;
using player::FilterRule;
using tix::STRING;

namespace {

struct Param {
    const char* language;
    double scale;
};

class MIDIfilterWindowTest : public ::testing::TestWithParam<Param> {
protected:
    // Order matters here: the ini file and the backend must exist before the output and input
    // devices are built, and the GUI definitions must be loaded before the window is made, because
    // the window fills its combo boxes from them.
    void SetUp() override {
        NEED_DISPLAY();
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        // mkdtemp replaces the XXXXXX in place and returns null on failure; the ASSERT then
        // returns before dir is set, so TearDown removes nothing.
        char tmpl[] = "/tmp/sonolux-filterwin-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // These instrument names are what the first test expects as combo entries: "Stage piano"
        // for input Keys and "Strings" for output Out B.
        std::ofstream(dir + "/s.ini") << "[Keys]\nrecInstrument=Stage piano\n[Out B]\nplayInstrument=Strings\n";
        // Keys is input 0 and Pads is input 1, so choosing input entry 1 later gives inputName
        // "Pads".
        backend = std::make_unique<platform::LoopbackMidiBackend>(std::vector<std::string>{"Out A", "Out B"},
                                                                  std::vector<std::string>{"Keys", "Pads"});
        settings = std::make_unique<platform::SettingsStore>(dir + "/s.ini", "");
        ports::buildOutputDevices(*backend, *settings);
        ports::buildInputDevices(*backend, *settings);
        // The scale is set before the window is built; TearDown puts it back to 1.0 so the next
        // parameter starts clean.
        paneo::setUiScale(GetParam().scale);
        ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux." +
                                                 GetParam().language + ".gui"));
        // The window edits the member rules directly, and each reported change adds one to
        // modified. Because window is declared after rules, it is destroyed first.
        window = std::make_unique<player::gui::MIDIfilterWindow>(rules, [this] { ++modified; });
        ASSERT_TRUE(window->open(nullptr));
        window->showWindow();
        // Pumping lets the show take effect before the tests ask isVisible.
        paneotest::pump();
    }
    // The window is destroyed before the pump so its queued teardown messages are handled, and the
    // GUI definition is reset so the next language loads its own file.
    void TearDown() override {
        if (window) window->destroyWindow();
        window.reset();
        paneotest::pump(3);
        paneo::setUiScale(1.0);
        paneo::resetGuiDefinition();
        if (!dir.empty()) fs::remove_all(dir);
    }

    // A missing control is a non-fatal failure tagged with its id; the pointer is returned as it
    // is.
    template <class T>
    T* get(int id) {
        auto* c = window->control<T>(id);
        EXPECT_NE(c, nullptr) << "control " << id;
        return c;
    }
    // A click as the user makes it; buttons in a frame reach the window as posted messages.
    void click(int id) {
        // do_callback runs the widget's callback without a real event, and dispatchPosted delivers
        // what it posted, so the effect is complete when click returns.
        window->findChild(id)->handle()->do_callback();
        paneo::dispatchPosted();
    }
    // The selection is set before the callback so the handler reads the new entry, just as after a
    // user's pick.
    void choose(int id, int entry) {
        auto* list = window->control<paneo::ListControl>(id);
        ASSERT_NE(list, nullptr) << id;
        list->setCurSel(entry);
        list->handle()->do_callback();
        paneo::dispatchPosted();
    }
    // Only the text is changed before the callback; this needs the control's widget to be an
    // Fl_Input_.
    void type(int id, const char* text) {
        auto* w = window->findChild(id);
        static_cast<Fl_Input_*>(w->handle())->value(text);
        w->handle()->do_callback();
        paneo::dispatchPosted();
    }

    std::string dir;
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::unique_ptr<platform::SettingsStore> settings;
    player::FilterRuleList rules;
    std::unique_ptr<player::gui::MIDIfilterWindow> window;
    // Counts calls of the window's modification callback, one per accepted edit.
    int modified = 0;
};

TEST_P(MIDIfilterWindowTest, OpensWithItsEntriesAndAddsRulesFromTheControls) {
    auto* input = get<ComboBox>(filter::kInputCombo);
    // Two inputs plus a last entry from string 340, which starts selected.
    ASSERT_EQ(input->count(), 3);
    EXPECT_EQ(input->itemText(0), STRING("Stage piano"));
    EXPECT_EQ(input->itemText(2), paneo::findString(340));
    EXPECT_EQ(input->getCurSel(), 2);
    auto* channel = get<ComboBox>(filter::kChannelCombo);
    // Channels "1" to "16" at entries 0 to 15 plus string 339 at entry 16, which starts selected.
    ASSERT_EQ(channel->count(), 17);
    EXPECT_EQ(channel->itemText(0), STRING("1"));
    EXPECT_EQ(channel->itemText(16), paneo::findString(339));
    EXPECT_EQ(channel->getCurSel(), 16);
    EXPECT_EQ(get<ComboBox>(filter::kConditionCombo)->count(), 6);
    EXPECT_EQ(get<ComboBox>(filter::kConditionCombo)->getCurSel(), 3);
    auto* output = get<ComboBox>(filter::kOutputCombo);
    ASSERT_EQ(output->count(), 5);  // two ports, the synthesizer, "Controller", the default output
    EXPECT_EQ(output->itemText(1), STRING("Strings"));
    EXPECT_EQ(output->itemText(3), STRING("Controller"));
    EXPECT_EQ(output->getCurSel(), 3);
    EXPECT_EQ(get<ComboBox>(filter::kActionChannelCombo)->itemText(16), STRING("Controller"));
    EXPECT_TRUE(window->isVisible());

    // The first rule takes the button's text, later ones its number as well.
    const STRING addText = window->findChild(filter::kAddButton)->getText();
    // Combo entries map to the rule's fields: input entry 1 gives index 1 ("Pads"), channel entry
    // 2 gives channel 2, condition entry 2 gives noteEqual, output entry 4 gives standardOutput
    // with string 341 as its name, and action entry 9 gives channel 9.
    choose(filter::kInputCombo, 1);
    choose(filter::kChannelCombo, 2);
    choose(filter::kConditionCombo, 2);
    window->control<paneo::UpDownButton>(filter::kNoteSpin)->setPosition(60);
    choose(filter::kOutputCombo, 4);
    choose(filter::kActionChannelCombo, 9);
    type(filter::kNoteOffsetEdit, "-12");
    type(filter::kVelocityEdit, "Auto");
    // Two clicks give two rules and two modification calls, and the newest rule (index 1) becomes
    // the selection.
    click(filter::kAddButton);
    click(filter::kAddButton);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(modified, 2);
    const FilterRule first = rules.rule(0);
    EXPECT_EQ(first.name, addText);
    EXPECT_EQ(rules.rule(1).name, addText + STRING("1"));
    EXPECT_EQ(first.inputIndex, 1);
    EXPECT_EQ(first.inputName, STRING("Pads"));
    EXPECT_EQ(first.channel, 2);
    EXPECT_EQ(first.condition, player::noteEqual);
    EXPECT_EQ(first.note, 60);
    EXPECT_EQ(first.outputPort, player::standardOutput);
    EXPECT_EQ(first.outputName, paneo::findString(341));
    EXPECT_EQ(first.actionChannel, 9);
    EXPECT_EQ(first.noteOffset, -12);
    EXPECT_STREQ(first.newVolume.c_str(), "Auto");
    EXPECT_EQ(get<ListBox>(filter::kRuleList)->count(), 2);
    EXPECT_EQ(window->selectedRule(), 1);

    // Closing only hides; the rules stay.
    click(filter::kClose);
    // After the close button the window is hidden, yet the rule list still holds both rules.
    EXPECT_FALSE(window->isVisible());
    window->showWindow();
    paneotest::pump();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(rules.size(), 2u);
}

TEST_P(MIDIfilterWindowTest, EditingAFieldChangesOnlyTheSelectedRule) {
    FilterRule a;
    a.name = "A";
    FilterRule b;
    b.name = "B";
    b.newVolume = "Auto 254";
    b.autoFactor = 254;
    b.noteOffset = 5;
    b.outputPort = 1;
    rules.assign({a, b});
    // The rules were assigned without the window's knowledge, so refresh is needed before the list
    // can show A and B.
    window->refresh();
    // Selecting row 1 loads B's fields into the controls, which is why later edits land on rule 1
    // only.
    choose(filter::kRuleList, 1);
    EXPECT_EQ(get<EditControl>(filter::kNameEdit)->getText(), STRING("B"));
    EXPECT_EQ(get<EditControl>(filter::kNoteOffsetEdit)->getText(), STRING("5"));
    EXPECT_EQ(get<ComboBox>(filter::kOutputCombo)->getCurSel(), 1);

    type(filter::kNameEdit, "Bass");
    EXPECT_EQ(get<ListBox>(filter::kRuleList)->itemText(1), STRING("Bass"));
    choose(filter::kChannelCombo, 0);
    choose(filter::kOutputCombo, 3);  // "Controller"
    // The spin posts its change, so dispatchPosted has to run before the rule is read; the note
    // goes from 0 to 1.
    window->control<paneo::UpDownButton>(filter::kNoteSpin)->step(1);
    paneo::dispatchPosted();
    get<paneo::CheckBox>(filter::kStopCheck)->setCheck(1);  // FLTK toggles before the callback
    click(filter::kStopCheck);
    type(filter::kNoteOffsetEdit, "7");
    FilterRule edited = rules.rule(1);
    EXPECT_STREQ(edited.name.c_str(), "Bass");
    EXPECT_EQ(edited.channel, 0);
    EXPECT_EQ(edited.outputPort, player::controllerOutput);
    EXPECT_EQ(edited.note, 1);
    EXPECT_TRUE(edited.stopFlag);
    EXPECT_EQ(edited.noteOffset, 7);
    EXPECT_EQ(edited.autoFactor, 254);  // untouched until the velocity text changes
    type(filter::kVelocityEdit, "Auto");
    EXPECT_EQ(rules.rule(1).autoFactor, 0);
    EXPECT_STREQ(rules.rule(1).newVolume.c_str(), "Auto");
    // Seven edits (name, channel, output, note, stop, offset, velocity), each counted once.
    EXPECT_EQ(modified, 7);

    // A note offset outside -128..127 is refused and the rule keeps its offset.
    static_cast<Fl_Input_*>(window->findChild(filter::kNoteOffsetEdit)->handle())->value("300");
    EXPECT_THROW(window->handleEditChange(filter::kNoteOffsetEdit), tix::LibraryException);
    EXPECT_EQ(rules.rule(1).noteOffset, 7);

    // Rule A was not touched.
    const FilterRule untouched = rules.rule(0);
    EXPECT_STREQ(untouched.name.c_str(), "A");
    EXPECT_EQ(untouched.channel, player::anyChannel);
    EXPECT_EQ(untouched.noteOffset, 0);
}

TEST_P(MIDIfilterWindowTest, DefaultsDeleteAndMoveUpKeepTheSelection) {
    // The velocity text typed here is used by the defaults; the 32nd default rule carries "90%".
    type(filter::kVelocityEdit, "90%");
    click(filter::kDefaultsButton);
    // The first default is named string 338 plus "1", the second "Control1".
    ASSERT_EQ(rules.size(), 32u);
    EXPECT_EQ(rules.rule(0).name, paneo::findString(338) + STRING("1"));
    EXPECT_STREQ(rules.rule(1).name.c_str(), "Control1");
    EXPECT_STREQ(rules.rule(31).newVolume.c_str(), "90%");
    click(filter::kDefaultsButton);
    EXPECT_EQ(rules.size(), 32u);  // once by name

    // Row 3 holds "Control2", so moving it up puts it at 2 and the selection follows.
    choose(filter::kRuleList, 3);
    click(filter::kMoveUpButton);
    EXPECT_STREQ(rules.rule(2).name.c_str(), "Control2");
    EXPECT_EQ(window->selectedRule(), 2);
    // Deleting at 2 leaves 31 rules and keeps the selection on row 2, now the next rule.
    click(filter::kDeleteButton);
    EXPECT_EQ(rules.size(), 31u);
    EXPECT_EQ(rules.find("Control2"), SIZE_MAX);
    EXPECT_EQ(window->selectedRule(), 2);  // the rule now at that position
    // Row 30 is the last of 31. After the delete the selection falls back to 29, and the name edit
    // shows that rule.
    choose(filter::kRuleList, 30);
    click(filter::kDeleteButton);
    EXPECT_EQ(window->selectedRule(), 29);  // the new last one
    EXPECT_EQ(get<ListBox>(filter::kRuleList)->count(), 30);
    EXPECT_EQ(get<EditControl>(filter::kNameEdit)->getText(), rules.rule(29).name);

    // For a screenshot, events are dispatched in 50 ms rounds until the held time is up; a
    // non-numeric value gives 0 and no wait.
    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        choose(filter::kRuleList, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        while (std::chrono::steady_clock::now() < end) paneo::dispatchPending(50);
    }
}

// Every control in the form's id list must have a positive width and lie within the client area in
// both directions.
TEST_P(MIDIfilterWindowTest, EveryControlFitsInsideTheWindow) {
    const paneo::Size client = window->clientSize();
    for (int id : paneoGUI::MIDIfilterWindow_form::kControlIds) {
        auto* c = window->control(id);
        ASSERT_NE(c, nullptr) << id;
        // Positions are relative to the control's container; check against the window's area.
        int x = c->handle()->x(), y = c->handle()->y();
        EXPECT_GE(x, 0) << id;
        EXPECT_GE(y, 0) << id;
        EXPECT_LE(x + c->handle()->w(), client.width) << id;
        EXPECT_LE(y + c->handle()->h(), client.height) << id;
        EXPECT_GT(c->handle()->w(), 0) << id;
    }
}

// Four runs, named "en", "de", "en_scale2" and "de_scale2".
INSTANTIATE_TEST_SUITE_P(Languages, MIDIfilterWindowTest,
                         ::testing::Values(Param{"en", 1.0}, Param{"de", 1.0}, Param{"en", 2.0}, Param{"de", 2.0}),
                         [](const auto& info) {
                             return std::string(info.param.language) + (info.param.scale > 1 ? "_scale2" : "");
                         });

}  // namespace

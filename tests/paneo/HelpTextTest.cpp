// Help texts of the real GUI definition files: every control of every form has one in English and
// German, a text meant for one form never answers for another, and the text reaches the user both
// as the F1 help tip and as the tooltip of the control.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Support.h"
#include "foundation/Xml.h"
#include "paneo/Gui.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"

using namespace paneo;
using tix::xml::Element;

namespace {

// The real definition file for a language, from the source data folder.
std::string dataFile(const char* language) {
    return std::string(SONOLUX_SOURCE_DATA) + "/sonolux." + language + ".gui";
}

// One child element as read from the file; the id is -1 when the element has none, and the caption
// is kept as UTF-8 only for failure messages.
struct Control {
    std::string form;
    int id = -1;
    std::string type;
    std::string caption;
    bool needsText = true;  // false for layout containers and spacers
};

// Only direct element children count, with the tag compared regardless of case; nodes of other
// kinds are skipped.
bool hasChild(const Element* e, const char* tag) {
    for (size_t i = 0; i < e->getNumObjects(); ++i) {
        const Element* c = e->getElement(i);
        if (c && c->kind() == tix::xml::NodeKind::Any && c->getTag().equalsIgnoreCase(STRING(tag))) return true;
    }
    return false;
}

// A filler label: no caption, style or font, and it grows to take up the space.
bool isSpacer(const Element* e) {
    // For example, a Label with growWidth "1" and no caption, style or font is a spacer; with
    // growWidth "0" or missing it is an ordinary label.
    if (!e->getAttribute("type").equalsIgnoreCase(STRING("Label"))) return false;
    if (!e->getAttribute("caption").empty() || !e->getAttribute("style").empty() || !e->getAttribute("font").empty())
        return false;
    const Element* layout = e->getElement(STRING("layout"));
    return layout && !layout->getAttribute("growWidth").empty() && layout->getAttribute("growWidth") != "0";
}

// Depth first: a container's children are collected before the container itself is added, and any
// element that has child elements counts as a container that needs no text; stoi throws on an id
// that is not a number.
void collect(const std::string& form, const Element* container, std::vector<Control>& out) {
    for (size_t i = 0; i < container->getNumObjects(); ++i) {
        const Element* e = container->getElement(i);
        if (!e || e->kind() != tix::xml::NodeKind::Any || !e->getTag().equalsIgnoreCase(STRING("child"))) continue;
        const STRING id = e->getAttribute("id");
        Control c{form, id.empty() ? -1 : std::stoi(id.str()), e->getAttribute("type").str(),
                  e->getAttribute("caption").toUtf8().str()};
        if (hasChild(e, "child")) {
            c.needsText = false;
            collect(form, e, out);
        } else if (isSpacer(e)) {
            c.needsText = false;
        }
        out.push_back(c);
    }
}

// Every control of every form of a definition file.
std::vector<Control> allControls(const std::string& path) {
    std::vector<Control> controls;
    // A file that cannot be read gives a null document, which the loop guards; the root is the
    // first element node, and only <form> elements under <forms> are searched.
    std::unique_ptr<tix::xml::Document> document = tix::xml::readXmlFile(STRING(path.c_str()));
    const Element* root = nullptr;
    for (size_t i = 0; document && i < document->getNumObjects() && !root; ++i) {
        const Element* e = document->getElement(i);
        if (e && e->kind() == tix::xml::NodeKind::Any) root = e;
    }
    const Element* forms = root ? root->getElement(STRING("forms")) : nullptr;
    for (size_t i = 0; forms && i < forms->getNumObjects(); ++i) {
        const Element* f = forms->getElement(i);
        if (!f || f->kind() != tix::xml::NodeKind::Any || f->getTag() != "form") continue;
        collect(f->getAttribute("name").str(), f, controls);
    }
    return controls;
}

}  // namespace

TEST(HelpTexts, EveryControlOfEveryFormHasOneInEnglishAndGerman) {
    // The English pass fills this map and the German pass reads it, which works only because "en"
    // comes first in the loop.
    std::map<std::pair<std::string, int>, std::string> english;
    size_t checked = 0;
    for (const char* language : {"en", "de"}) {
        ASSERT_TRUE(loadGuiDefinitionFile(dataFile(language))) << language;
        const std::vector<Control> controls = allControls(dataFile(language));
        ASSERT_GT(controls.size(), 200u) << language;
        std::set<std::string> forms;
        // Uses of an id that take the text of no particular form must all be the same control.
        std::map<int, std::set<std::string>> sharedUses;
        for (const Control& c : controls) {
            forms.insert(c.form);
            const STRING text = findHelpText(STRING(c.form.c_str()), c.id);
            if (c.needsText) {
                ++checked;
                EXPECT_GE(c.id, 0) << language << " " << c.form << ": a " << c.type << " \"" << c.caption
                                   << "\" without id cannot have a help text";
                EXPECT_FALSE(text.empty()) << language << " " << c.form << " control " << c.id << " (" << c.type
                                           << " \"" << c.caption << "\") has no help text";
                const std::string utf8 = text.toUtf8().str();
                if (language == std::string("en")) {
                    english[std::make_pair(c.form, c.id)] = utf8;
                } else if (!utf8.empty()) {
                    // operator[] gives an empty string when English had no text, and the German
                    // text is then compared against that empty string.
                    const std::string& inEnglish = english[std::make_pair(c.form, c.id)];
                    EXPECT_NE(utf8, inEnglish) << c.form << " control " << c.id << ": not translated";
                }
            }
            // A help text equal to the plain findString(id) is the text of no particular form;
            // each id collects its uses as a set of descriptions, so the same control appearing in
            // several forms counts once.
            if (c.id >= 0 && !text.empty() && text == findString(c.id)) {
                sharedUses[c.id].insert(c.type + " \"" + c.caption + "\"" + (c.needsText ? "" : " (no help wanted)"));
            }
        }
        EXPECT_EQ(forms.size(), 15u) << language;
        for (const auto& [id, uses] : sharedUses) {
            std::string list;
            for (const std::string& u : uses) list += " " + u + ";";
            EXPECT_EQ(uses.size(), 1u) << language << ": the text of no form for id " << id
                                       << " answers for different controls:" << list
                                       << " give the forms their own text";
        }
    }
    // Counts the controls of both languages together.
    EXPECT_GT(checked, 400u);
    resetGuiDefinition();
}

TEST(HelpTexts, AFormTextAnswersOnlyForItsFormAndNeverForPlainLookups) {
    ASSERT_TRUE(loadGuiDefinitionFile(dataFile("en")));
    const STRING editorPlay = findHelpText(STRING("MIDIeditorWindow"), 148);
    const STRING loopPlay = findHelpText(STRING("MIDIloopEditor"), 148);
    EXPECT_FALSE(editorPlay.empty());
    EXPECT_FALSE(loopPlay.empty());
    EXPECT_NE(editorPlay, loopPlay);
    const STRING editorCancel = findHelpText(STRING("MIDIeditorWindow"), 2);
    EXPECT_NE(editorCancel, findHelpText(STRING("MIDIrecorderWindow"), 2)) << "Cancel of the editor, Close of the recorder";
    // Id 148 has a text in two forms and none that is plain, while the recorder's 2 is also the
    // plain text.
    EXPECT_EQ(findString(148), STRING()) << "148 means different buttons: no text of no particular form";
    EXPECT_EQ(findString(2), findHelpText(STRING("MIDIrecorderWindow"), 2));
    // The synthesizer's frame 1001 is no control of the instrument window, whose radio button 1001 is.
    EXPECT_EQ(findHelpText(STRING("MIDIsynthesizerWindow"), 1001), STRING());
    EXPECT_FALSE(findHelpText(STRING("InstrumentWindow"), 1001).empty());
    // A control without id has no text.
    EXPECT_EQ(findHelpText(STRING("MIDIloopEditor"), -1), STRING());
    resetGuiDefinition();
}

class HelpTipTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEED_DISPLAY();
        setUiScale(1.0);
        // The German file, so that umlauts reach the tooltips.
        ASSERT_TRUE(loadGuiDefinitionFile(dataFile("de")));
    }
    void TearDown() override {
        for (PopupWindow* w : windows_) {
            w->destroyWindow();
            delete w;
        }
        paneotest::pump(3);
        resetGuiDefinition();
    }
    // The window is shown and the events pumped so that its widgets exist for the help key.
    PopupWindow* build(const char* form) {
        auto* w = new PopupWindow();
        windows_.push_back(w);
        EXPECT_TRUE(buildWindow(w, nullptr, STRING(form))) << form;
        w->show();
        paneotest::pump();
        return w;
    }
    // F1 with the pointer resting on control id of window.
    static std::string helpKeyOver(PopupWindow* window, int id) {
        Fl::belowmouse(window->findChild(id)->handle());
        Fl::e_keysym = FL_F + 1;
        Fl::e_state = 0;
        window->handle()->handle(FL_SHORTCUT);
        return window->helpTip() ? window->helpTip()->caption().toUtf8().str() : std::string();
    }
    static std::string tooltip(PopupWindow* window, int id) {
        const char* tip = window->findChild(id)->handle()->tooltip();
        return tip ? tip : "";
    }

    std::vector<PopupWindow*> windows_;
};

TEST_F(HelpTipTest, F1AndTheTooltipShowTheTextOfTheControlInItsOwnForm) {
    PopupWindow* loops = build("MIDIloopEditor");
    PopupWindow* editor = build("MIDIeditorWindow");
    const std::string loopPlay = findHelpText(STRING("MIDIloopEditor"), 148).toUtf8().str();
    const std::string editorPlay = findHelpText(STRING("MIDIeditorWindow"), 148).toUtf8().str();
    ASSERT_NE(loopPlay, editorPlay);
    // The same id 148 in two open windows shows each form's own text, both as the F1 tip and as
    // the tooltip.
    EXPECT_EQ(helpKeyOver(loops, 148), loopPlay);
    EXPECT_EQ(helpKeyOver(editor, 148), editorPlay);
    EXPECT_EQ(tooltip(loops, 148), loopPlay);
    EXPECT_EQ(tooltip(editor, 148), editorPlay);
    // German with its umlauts, handed to FLTK as UTF-8.
    EXPECT_EQ(tooltip(loops, 2), "Schließt den Loop-Editor (fragt, ob eine geänderte Liste gespeichert werden soll).");
    // A label explains the control it names.
    EXPECT_EQ(tooltip(loops, 155), tooltip(loops, 150));
    // Containers and fillers carry no tip (FLTK would show a container's over its children).
    EXPECT_EQ(tooltip(loops, 940), "");
    EXPECT_EQ(tooltip(loops, 160), "");
}

// The recorder's form in both languages and at both scales: every control of its table is there,
// inside the window, and wide enough for its caption, so no label is cut off.
#include <gtest/gtest.h>

#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <string>

#include "paneo/Application.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/Scale.h"
#include "paneoGUI/RecorderIds.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "player/gui/PianoArea.h"
#include "../../paneo/Support.h"

namespace {

struct Param {
    const char* language;
    double scale;
};

class RecorderFormTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        NEED_DISPLAY();
        paneo::setUiScale(GetParam().scale);
        ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux." +
                                                 GetParam().language + ".gui"));
        // Sizes a previous window saved (at another scale) are not restored.
        for (const char* section : {"MIDI Recorder", "MIDI-Rekorder"})
            paneo::Application::instance()->writeProfileString(section, "state", tix::STRING(""));
        window = new player::gui::MIDIrecorderWindow;
        window->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(window->open(nullptr));
        paneotest::pump();
    }
    void TearDown() override {
        if (window && paneo::CallbackWindow::isRegistered(window)) {
            window->settingsModified = false;
            window->close();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(window); });
        }
        paneo::setUiScale(1.0);
    }
    player::gui::MIDIrecorderWindow* window = nullptr;
};

TEST_P(RecorderFormTest, EveryControlIsInsideTheWindowAndShowsItsWholeCaption) {
    const paneo::Size client = window->clientSize();
    for (int id : paneoGUI::MIDIrecorderWindow_form::kControlIds) {
        paneo::BasicWindow* c = window->control(id);
        ASSERT_NE(c, nullptr) << "control " << id;
        const Fl_Widget* w = c->handle();
        // Widget positions are window coordinates.
        EXPECT_GE(w->x(), 0) << id;
        EXPECT_GE(w->y(), 0) << id;
        EXPECT_LE(w->x() + w->w(), client.width) << id;
        EXPECT_LE(w->y() + w->h(), client.height) << id;
        const bool labelled = dynamic_cast<paneo::PushButton*>(c) || dynamic_cast<paneo::CheckBox*>(c);
        if (!labelled || c->getText().empty()) continue;
        fl_font(w->labelfont(), w->labelsize());
        int textWidth = 0, textHeight = 0;
        fl_measure(w->label(), textWidth, textHeight, 0);
        // A check box draws its box, about a line high, before the text.
        const int needed = textWidth + (dynamic_cast<paneo::CheckBox*>(c) ? w->labelsize() + 4 : 4);
        EXPECT_GE(w->w(), needed) << id << " \"" << c->getText().str() << "\"";
        EXPECT_GE(w->h(), textHeight) << id;
    }
    // The piano display fills its host.
    ASSERT_NE(window->pianoArea(), nullptr);
    EXPECT_EQ(window->pianoArea()->handle()->w(), window->control(paneoGUI::recorder::kPianoHost)->handle()->w());
    EXPECT_GT(window->pianoArea()->handle()->h(), 150 * GetParam().scale);
}

INSTANTIATE_TEST_SUITE_P(Languages, RecorderFormTest,
                         ::testing::Values(Param{"en", 1.0}, Param{"de", 1.0}, Param{"en", 2.0}, Param{"de", 2.0}),
                         [](const auto& info) {
                             return std::string(info.param.language) + (info.param.scale > 1 ? "_scale2" : "");
                         });

}  // namespace

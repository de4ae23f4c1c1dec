// Captions keep their look when they are drawn again: a container without a background of its own
// that is repainted on its own (a caption changed inside it) must not draw its labels over their
// previous drawing, which darkens the anti-aliased edges and makes the text look bold.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <memory>
#include <string>
#include <vector>

#include "Support.h"
#include "paneo/Gui.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"

using namespace paneo;

namespace {

// The pixels the window shows on the screen now (its front buffer), not a fresh drawing.
std::vector<unsigned char> shownPixels(BasicWindow* window, Rect r) {
    Fl::flush();
    XSync(fl_display, False);
    Fl_Window* w = window->handle()->as_window();
    w->make_current();
    std::unique_ptr<unsigned char[]> rgb(fl_read_image(nullptr, r.left, r.top, r.width, r.height));
    return std::vector<unsigned char>(rgb.get(), rgb.get() + static_cast<size_t>(r.width) * r.height * 3);
}

long inkOf(const std::vector<unsigned char>& pixels) {
    long ink = 0;
    for (unsigned char c : pixels) ink += 255 - c;
    return ink;
}

}  // namespace

TEST(Repaint, LabelsInAContainerWithoutBackgroundDoNotTurnBoldWhenItIsDrawnAgain) {
    NEED_DISPLAY();
    setUiScale(1.0);
    // The recorder's top row: labels and check boxes in a frame without a background of its own,
    // beside the play button, whose caption changes between Play and Stop.
    ASSERT_TRUE(loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux.en.gui"));
    auto* form = new PopupWindow();
    ASSERT_TRUE(buildWindow(form, nullptr, STRING("MIDIrecorderWindow")));
    form->show();
    paneotest::pump(40);
    BasicWindow* frame = form->findChild(901);
    BasicWindow* label = form->findChild(902);
    BasicWindow* play = form->findChild(148);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(play, nullptr);
    ASSERT_FALSE(frame->background().isSet()) << "the case needs a frame without a background";
    const Rect f = frame->rect();
    const Rect l = label->rect();
    const Rect area{f.left + l.left, f.top + l.top, l.width, l.height};
    const std::vector<unsigned char> before = shownPixels(form, area);
    int textPixels = 0;
    for (size_t i = 0; i < before.size(); i += 3) textPixels += before[i] < 100 ? 1 : 0;
    ASSERT_GT(textPixels, 20) << "the label's text is where it is looked for";
    for (const char* caption : {"Stop", "Play", "Stop", "Play"}) {
        play->setText(STRING(caption));
        paneotest::pump(10);
    }
    const std::vector<unsigned char> after = shownPixels(form, area);
    EXPECT_EQ(inkOf(after), inkOf(before)) << "the label's text got darker: drawn over itself";
    EXPECT_TRUE(after == before);
    form->destroyWindow();
    delete form;
    paneotest::pump(3);
    resetGuiDefinition();
}

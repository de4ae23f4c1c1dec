// The recorder's instrument button with the workbench's opener linked in: the button can be used,
// and a press opens an instrument window that belongs to the recorder, takes no notes and goes when
// the recorder closes.
#include <gtest/gtest.h>

#include <FL/Fl_Widget.H>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/gui/InstrumentWindow.h"
#include "paneo/Gui.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"
#include "support/WindowsOnJack.h"
#include "tests/paneo/Support.h"

namespace {

namespace fs = std::filesystem;
namespace recorderIds = paneoGUI::recorder;

// Starts from a recorder on the loopback backend and finds the instrument windows the recorder
// owns.
class RecorderInstrumentButtonTest : public testsupport::RecorderOnLoopback {
protected:
    // Keeps, in the recorder's own order, each owned window that is an InstrumentWindow; any other
    // kinds it owns are skipped.
    std::vector<editor::gui::InstrumentWindow*> instrumentWindows() const {
        std::vector<editor::gui::InstrumentWindow*> found;
        for (paneo::BasicWindow* w : recorder->ownedObjects())
            if (auto* instrument = dynamic_cast<editor::gui::InstrumentWindow*>(w)) found.push_back(instrument);
        return found;
    }
};

TEST_F(RecorderInstrumentButtonTest, OpensAnInstrumentWindowOwnedByTheRecorder) {
    paneo::BasicWindow* button = recorder->control(recorderIds::kInstrumentButton);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    EXPECT_TRUE(instrumentWindows().empty());
    // Runs the button's callback directly, as a press would, then pumps so that posted work opens
    // the window before the lookup.
    button->handle()->do_callback();
    paneotest::pump(5);
    const auto opened = instrumentWindows();
    ASSERT_EQ(opened.size(), 1u);
    editor::gui::InstrumentWindow* window = opened.front();
    EXPECT_TRUE(window->isVisible());
    // No note target: the window sends its notes nowhere.
    EXPECT_EQ(window->noteTarget(), nullptr);
    EXPECT_EQ(window->getText().str(), "Chords and scales");

    // Cleared so that closing asks no save question and goes straight on.
    recorder->songModified = false;
    recorder->close();
    // Closing is only finished once the recorder is no longer registered, so the instrument
    // window's state is checked after that.
    EXPECT_TRUE(paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(recorder); }));
    EXPECT_FALSE(paneo::CallbackWindow::isRegistered(window));
}

}  // namespace

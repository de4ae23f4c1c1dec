// A player's reports reach its window on the window thread: posted ones complete and in order,
// the position text synchronously (the player goes on only after the window has it).
#include "bridge/PostedPlayerEvents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Thread.h"
#include "paneo/MessageQueue.h"
#include "paneo/PopupWindow.h"
#include "tests/paneo/Support.h"

namespace {

using player::CaptionChange;
using player::NoteSide;

class PlayerWindow : public paneo::PopupWindow, public player::gui::PlayerView {
public:
    std::vector<std::string> seen;
    int wrongThread = 0;

    paneo::ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        if (player::gui::dispatchPlayerMessage(message, wParam, lParam, *this)) return paneo::psProcessed;
        return paneo::PopupWindow::handleMessage(message, wParam, lParam);
    }
    void songEnded(uint64_t player) override { note("ended " + std::to_string(player)); }
    void changeCaption(CaptionChange change) override { note("caption " + std::to_string(int(change))); }
    void showNote(uint32_t message, size_t port, NoteSide side) override {
        note("note " + std::to_string(message) + " " + std::to_string(port) + " " + std::to_string(int(side)));
    }
    void showPosition(const tix::STRING& text, uint32_t eventTime) override {
        note("position " + text.str() + " " + std::to_string(eventTime));
    }

private:
    void note(std::string what) {
        if (!paneo::isWindowThread()) ++wrongThread;
        seen.push_back(std::move(what));
    }
};

// Reports as a player thread makes them; after the synchronous position it records what the window
// had seen by then.
class Reporter : public tix::Thread {
public:
    Reporter(player::PlayerEvents& events, PlayerWindow& window) : events_(events), window_(window) {}
    void ExecuteThread() override {
        events_.captionChanged(CaptionChange::flashOn);
        events_.noteReported(0x7F3C90, 3, NoteSide::output);
        events_.noteReported(0x003C80, 70000, NoteSide::input);
        events_.showPosition("0001 - 00:00:01", 1000);
        // The window thread ran the position call, so it has also handled everything posted before.
        seenAtPosition = window_.seen.size();
        events_.songEnded(42);
    }
    size_t seenAtPosition = 0;

private:
    player::PlayerEvents& events_;
    PlayerWindow& window_;
};

TEST(PostedPlayerEvents, ReportsArriveOnTheWindowThreadInOrderAndThePositionIsSynchronous) {
    NEED_DISPLAY();
    paneo::initWindowThread();
    PlayerWindow window;
    window.move(0, 0, 200, 60);
    ASSERT_TRUE(window.create(nullptr));
    player::gui::PostedPlayerEvents events(window, window);

    tix::Ref<Reporter> reporter(new Reporter(events, window));
    reporter->StartThread();
    while (window.seen.size() < 5) paneo::dispatchPending(10);
    reporter->WaitForThread();

    const std::vector<std::string> expected = {
        "caption 2", "note 8338576 3 0", "note 15488 70000 1", "position 0001 - 00:00:01 1000", "ended 42",
    };
    EXPECT_EQ(window.seen, expected);
    EXPECT_EQ(reporter->seenAtPosition, 4u);
    EXPECT_EQ(window.wrongThread, 0);
    window.destroyWindow();
}

}  // namespace

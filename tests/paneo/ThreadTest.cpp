// Threads meeting windows: posted messages from workers arrive complete and in order, synchronous
// calls into the window thread do not deadlock against StopAndDispatch.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Support.h"
#include "foundation/Thread.h"
#include "paneo/ChildWindow.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageQueue.h"
#include "paneo/PopupWindow.h"

using namespace paneo;

namespace {

// A private message number one above msgUser; every handler in this file ignores other messages
// and returns psDefault for them, so system traffic on the same windows does not disturb the
// counts.
constexpr uint32_t msgCount = msgUser + 1;

// Counts msgCount messages whose wParam must equal the number already received: the first must
// carry 0 and the 100000th must carry 99999. A mismatch only bumps outOfOrder, so one gap shows up
// once rather than ending the run.
class Counter : public PopupWindow {
public:
    uint64_t received = 0;
    uint64_t outOfOrder = 0;
    bool done = false;
    uint64_t expected = 0;

    ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t) override {
        if (message != msgCount) return psDefault;
        if (wParam != received) ++outOfOrder;
        ++received;
        // done flips only on exact equality, and runMessageLoop watches it to return; with
        // expected left at 0 it is never set here.
        if (received == expected) done = true;
        return psProcessed;
    }
};

// Worker thread that posts count messages to target from its own thread, carrying wParam 0 to
// count-1. The target is borrowed, not owned.
class Poster : public tix::Thread {
public:
    Poster(CallbackWindow* target, uint64_t count) : target_(target), count_(count) {}
    void ExecuteThread() override {
        for (uint64_t i = 0; i < count_; ++i) postMessage(target_, msgCount, static_cast<uintptr_t>(i));
    }

private:
    CallbackWindow* target_;
    uint64_t count_;
};

// Sets a control's text synchronously, as the players update their windows.
class TextSetter : public tix::Thread {
public:
    explicit TextSetter(Label* label) : label_(label) {}
    // Each round bumps calls and then blocks in callOnWindowThread until the label shows that
    // number. So when the loop stops, the label's text equals the last value of calls, which the
    // third test checks.
    void ExecuteThread() override {
        while (!terminated.load()) {
            const int n = ++calls;
            // n is captured by value, because calls may move on before the window thread runs the
            // lambda.
            callOnWindowThread([this, n] { label_->setText(STRING(std::to_string(n).c_str())); });
            waitForWakeup(1);
        }
    }
    // Atomic because the test thread reads it while the worker writes it.
    std::atomic<int> calls{0};

private:
    Label* label_;
};

}  // namespace

// runMessageLoop returns once done is set. Only then is the poster joined. pendingCount of zero
// shows that no posted message was left behind in the queue.
TEST(ThreadsMeetWindows, HundredThousandPostedMessagesArriveInOrder) {
    NEED_DISPLAY();
    initWindowThread();
    Counter window;
    window.move(0, 0, 100, 50);
    ASSERT_TRUE(window.create(nullptr));
    window.expected = 100000;
    tix::Ref<Poster> poster(new Poster(&window, window.expected));
    poster->StartThread();
    window.runMessageLoop(&window.done);
    poster->WaitForThread();
    EXPECT_EQ(window.received, 100000u);
    EXPECT_EQ(window.outOfOrder, 0u);
    EXPECT_EQ(pendingCount(), 0u);
    window.destroyWindow();
}

TEST(ThreadsMeetWindows, BurstsFromSeveralWorkersKeepEachWorkersOrder) {
    NEED_DISPLAY();
    initWindowThread();
    struct Tagged : PopupWindow {
        // One last sequence number per worker. Each starts at 0, so every worker's first message
        // must carry 1.
        std::vector<uint64_t> last = std::vector<uint64_t>(4, 0);
        uint64_t total = 0, bad = 0;
        bool done = false;
        ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
            if (message != msgCount) return psDefault;
            const auto worker = static_cast<size_t>(lParam);
            // Order is checked per worker only. Messages from different workers may interleave
            // freely.
            if (wParam != last[worker] + 1) ++bad;
            last[worker] = wParam;
            // Stops the loop at 4 times 20000, which is 80000 messages.
            done = ++total == 4 * 20000;
            return psProcessed;
        }
    } window;
    window.move(0, 0, 100, 50);
    ASSERT_TRUE(window.create(nullptr));
    std::vector<std::thread> workers;
    for (intptr_t w = 0; w < 4; ++w) {
        workers.emplace_back([&window, w] {
            for (uintptr_t i = 1; i <= 20000; ++i) postMessage(&window, msgCount, i, w);
        });
    }
    window.runMessageLoop(&window.done);
    // Joining after the loop is enough, because the loop ends only after all 80000 posts have been
    // received.
    for (auto& t : workers) t.join();
    EXPECT_EQ(window.total, 80000u);
    EXPECT_EQ(window.bad, 0u);
    window.destroyWindow();
}

TEST(ThreadsMeetWindows, SynchronousCallsFinishWhileTheWindowThreadStopsTheWorker) {
    NEED_DISPLAY();
    initWindowThread();
    PopupWindow window;
    window.move(0, 0, 200, 50);
    ASSERT_TRUE(window.create(nullptr));
    auto* label = new Label();
    label->move(0, 0, 200, 20);
    label->setStyle(wsChild | wsVisible);
    ASSERT_TRUE(label->create(&window));
    window.show();

    tix::Ref<TextSetter> worker(new TextSetter(label));
    TextSetter* raw = worker.get();
    // The extra reference keeps the object alive. Without it, reading raw after StopAndDispatch
    // would read freed memory.
    raw->addRef();  // keep it to read the count after StopAndDispatch drops the reference
    worker->StartThread();
    // Pumping the window thread lets the worker's blocking calls finish; more than 20 calls shows
    // they are being served.
    ASSERT_TRUE(paneotest::pumpUntil([raw] { return raw->calls.load() > 20; }));
    // Called on the window thread while the worker may be blocked inside callOnWindowThread
    // waiting on this very thread. Reaching the following lines shows that it did not deadlock.
    tix::StopAndDispatch(worker);
    EXPECT_FALSE(worker);
    EXPECT_FALSE(raw->isRunning.load());
    const int calls = raw->calls.load();
    EXPECT_EQ(label->getText(), STRING(std::to_string(calls).c_str()));
    raw->release();
    // The registry holds a reference of its own; purging drops it after the test's reference is
    // released.
    tix::purgeFinishedThreads();  // the registry's reference goes too: the thread is reaped
    window.destroyWindow();
}

TEST(ThreadsMeetWindows, CallOnWindowThreadPassesExceptionsBackAndRunsInline) {
    NEED_DISPLAY();
    initWindowThread();
    int ranOn = 0;
    // Called on the window thread, the lambda runs inline, so ranOn becomes 1 rather than 2.
    callOnWindowThread([&] { ranOn = isWindowThread() ? 1 : 2; });
    EXPECT_EQ(ranOn, 1);
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            // The exception thrown on the window thread comes back out of this call in the worker,
            // which catches it by type and text.
            callOnWindowThread([] { throw std::runtime_error("kaputt"); });
        } catch (const std::runtime_error& e) {
            caught = std::string(e.what()) == "kaputt";
        }
    });
    // The worker's call waits on the window thread, so this thread must pump until the call has
    // run and its exception has reached the worker.
    ASSERT_TRUE(paneotest::pumpUntil([&] { return caught.load(); }));
    worker.join();
}

TEST(ThreadsMeetWindows, MessagesForAWindowThatIsGoneAreDropped) {
    NEED_DISPLAY();
    initWindowThread();
    auto* window = new Counter();
    window->move(0, 0, 100, 50);
    ASSERT_TRUE(window->create(nullptr));
    // Posted before the window is destroyed and deleted, so the message is still queued when
    // dispatchPosted runs.
    postMessage(window, msgCount, 0);
    window->destroyWindow();
    delete window;
    EXPECT_EQ(dispatchPosted(), 1u);  // taken from the queue, delivered to nobody
}

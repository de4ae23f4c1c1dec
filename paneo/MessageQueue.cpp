/*
 * Hands messages and function calls from any thread to the window thread. push appends an Item to
 * a mutex-guarded deque and calls Fl::awake only when no wake-up is outstanding. popFront clears
 * that mark when it finds the deque empty, so the next push wakes the thread again. dispatchPosted
 * drains the deque on the window thread: it delivers messages by window serial and runs
 * synchronous calls whose callers are blocked waiting on them. Quit state lives in atomics that
 * any thread can read.
 */
#include "paneo/MessageQueue.h"

#include <FL/Fl.H>

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "foundation/Thread.h"
#include "paneo/Application.h"
#include "paneo/Window.h"

namespace paneo {
namespace {

// What a worker waits on during a synchronous call.
struct SyncCall {
    std::function<void()> fn;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr error;
};

struct Item {
    uint64_t windowSerial = 0;  // 0: thread message or call
    Message message;
    // Points at a SyncCall on the waiting worker's stack. It stays valid because that worker
    // blocks until finished is set.
    SyncCall* call = nullptr;
};

std::mutex queueMutex;
std::deque<Item> queue;
// Set while an Fl::awake() is outstanding, so a burst writes one wake-up into FLTK's pipe, not one
// per message (the pipe would fill and block the worker).
bool wakePending = false;

std::atomic<bool> haveWindowThread{false};
std::thread::id windowThreadId;
std::atomic<bool> quitFlag{false};
std::atomic<int> quitExitCode{0};

void wakeWindowThread() {
    // Before initWindowThread there is no FLTK lock, so no awake is sent; initWindowThread sends
    // the missed one.
    if (haveWindowThread.load(std::memory_order_acquire)) Fl::awake(static_cast<void*>(nullptr));
}

void push(Item item) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back(std::move(item));
        // Only the push that finds no wake-up outstanding sends one. For example, a burst of 100
        // pushes before a drain sends a single awake.
        wake = !wakePending;
        wakePending = true;
    }
    if (wake) wakeWindowThread();
}

bool popFront(Item& item) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queue.empty()) {
        // The mark is cleared only when a pop finds nothing left, so any item pushed after that
        // sends a fresh wake-up.
        wakePending = false;
        return false;
    }
    item = std::move(queue.front());
    queue.pop_front();
    return true;
}

void runCall(SyncCall* call) {
    try {
        // Any exception is captured and carried to the waiting thread, so none escapes into the
        // dispatch loop.
        call->fn();
    } catch (...) {
        call->error = std::current_exception();
    }
    // finished is set under the call's mutex, so the waiter cannot miss the notify between its
    // check and its wait.
    std::lock_guard<std::mutex> lock(call->mutex);
    call->finished = true;
    call->done.notify_all();
}

void dispatchHook(unsigned maxWaitMs) { dispatchPending(maxWaitMs); }

}  // namespace

void initWindowThread() {
    if (haveWindowThread.load(std::memory_order_acquire)) return;
    // The id is stored before the release store of haveWindowThread, so a thread that reads the
    // flag with acquire also sees the id.
    windowThreadId = std::this_thread::get_id();
    Fl::lock();
    haveWindowThread.store(true, std::memory_order_release);
    tix::setDispatchHook(&dispatchHook);
    // Items posted before the window thread existed still need their wake-up.
    bool wake;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        wake = !queue.empty();
        wakePending = wakePending || wake;
    }
    if (wake) wakeWindowThread();
}

bool isWindowThread() {
    return haveWindowThread.load(std::memory_order_acquire) && std::this_thread::get_id() == windowThreadId;
}

void postMessage(CallbackWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Item item;
    // The serial, not the pointer, identifies the target: the window may be gone at delivery. A
    // worker may only name windows that its owner keeps alive while the worker runs.
    item.windowSerial = window ? window->serial() : 0;
    item.message = Message{message, wParam, lParam};
    push(std::move(item));
}

void callOnWindowThread(const std::function<void()>& fn) {
    if (isWindowThread()) {
        fn();
        return;
    }
    // The SyncCall lives on this stack; the wait below keeps it alive until the window thread has
    // run it.
    SyncCall call;
    call.fn = fn;
    Item item;
    item.call = &call;
    push(std::move(item));
    std::unique_lock<std::mutex> lock(call.mutex);
    call.done.wait(lock, [&call] { return call.finished; });
    if (call.error) std::rethrow_exception(call.error);
}

bool mayTouchWindows() {
    // Before any window thread exists, every thread counts as allowed.
    return !haveWindowThread.load(std::memory_order_acquire) || std::this_thread::get_id() == windowThreadId;
}

size_t dispatchPosted(CallbackWindow* loopWindow) {
    assert(mayTouchWindows());
    size_t count = 0;
    Item item;
    // Items pushed while this loop runs are drained too, since popFront stops only on an empty
    // deque.
    while (popFront(item)) {
        ++count;
        if (item.call) {
            runCall(item.call);
            continue;
        }
        // Serial 0 marks a thread message, which goes to loopWindow, or, when there is none, to
        // the application's main window. A serial that no longer resolves, or a destroyed window,
        // drops the message.
        CallbackWindow* target = item.windowSerial ? CallbackWindow::fromSerial(item.windowSerial) : loopWindow;
        if (!target && !item.windowSerial) {
            if (Application* app = Application::instance()) target = app->mainWindow();
        }
        if (target && !target->isDestroyed()) target->windowProcedure(item.message);
    }
    return count;
}

void dispatchPending(unsigned maxWaitMs) {
    // After something was dispatched, Fl::check handles waiting FLTK events without blocking. Only
    // when nothing was queued does this wait: for example, a maxWaitMs of 50 waits at most 0.05
    // seconds, then drains whatever arrived.
    if (dispatchPosted() > 0) {
        Fl::check();
        return;
    }
    Fl::wait(maxWaitMs / 1000.0);
    dispatchPosted();
}

size_t pendingCount() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return queue.size();
}

void postQuitMessage(int exitCode) {
    // The code is stored before the flag is released, so a reader that sees the flag with acquire
    // reads this code.
    quitExitCode.store(exitCode);
    quitFlag.store(true, std::memory_order_release);
    wakeWindowThread();
}

bool quitRequested() { return quitFlag.load(std::memory_order_acquire); }
int quitCode() { return quitExitCode.load(); }
void clearQuit() {
    quitFlag.store(false);
    quitExitCode.store(0);
}

}  // namespace paneo

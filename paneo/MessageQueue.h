// Threads meeting windows. Workers never touch FLTK: they post messages into paneo's own queue
// (unbounded, never drops a message, delivered in posting order) and wake the window thread with
// Fl::awake(), or run a function on the window thread and wait until it ran. The window thread
// drains the queue in its message loops and in the dispatch hook that StopAndDispatch uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "paneo/Message.h"

namespace paneo {

class CallbackWindow;

// Window thread: makes the calling thread the window thread (once; later calls from it do nothing),
// takes FLTK's lock so that Fl::awake works from other threads, and installs the dispatch hook
// for StopAndDispatch. Called by Application and by the first window that is created.
void initWindowThread();
bool isWindowThread();
// True on the window thread, and on any thread before there is one (debug checks).
bool mayTouchWindows();

// Any thread. Queues message for window (null: a thread message, delivered to the window whose
// message loop runs). A message for a window that is gone by the time it is delivered is dropped.
void postMessage(CallbackWindow* window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
// Any thread. Runs fn on the window thread and returns when it has run; an exception thrown by fn
// is rethrown here. Called on the window thread itself, fn runs at once.
void callOnWindowThread(const std::function<void()>& fn);

// Window thread. Dispatches every queued item (also those queued meanwhile); loopWindow receives
// thread messages. Returns the number dispatched.
size_t dispatchPosted(CallbackWindow* loopWindow = nullptr);
// Window thread. The StopAndDispatch hook: dispatches FLTK events and posted messages, waiting at
// most maxWaitMs for something to arrive.
void dispatchPending(unsigned maxWaitMs);
// Number of queued items (any thread).
size_t pendingCount();

// The quit message: ends every message loop; the application's run returns its code.
void postQuitMessage(int exitCode);
bool quitRequested();
int quitCode();
// Tests and a second run of the application start over.
void clearQuit();

}  // namespace paneo

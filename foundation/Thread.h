// Thread: base of every worker (players, metronome, audio output, meters).
//
// A Thread wraps one operating-system thread and gives it a stop request (`terminated`) and an
// interruptible wait (`waitForWakeup` on the auto-reset `wakeEvent`). A started thread object is
// held by the process-wide registry `runningThreads` until its ExecuteThread has returned and a
// later purgeFinishedThreads drops it, so an owner may release its reference at any time.
//
// Threads: StartThread, StopThread, WaitForThread and StopAndDispatch are called by the owner
// (usually the window thread); waitForWakeup only from inside ExecuteThread; the flags may be read
// from any thread.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "foundation/Array.h"
#include "foundation/SharedObject.h"

namespace tix {

// An auto-reset event: signal() leaves it signalled until one wait consumes it.
class AutoResetEvent {
public:
    static constexpr unsigned kInfinite = UINT_MAX;

    void signal();
    void reset();
    // Waits at most ms milliseconds (kInfinite: no limit). True when the event was signalled
    // (and is now reset), false on time-out.
    bool wait(unsigned ms);

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool signalled_ = false;
};

// A recursive lock with timed acquisition: an owner thread, a nesting count and a condition that
// waiters sleep on. Satisfies Lockable, so std::lock_guard and std::unique_lock work with it.
class RecursiveLock {
public:
    static constexpr unsigned kInfinite = UINT_MAX;

    // Succeeds at once when the lock is free or already owned by the caller; otherwise waits at most
    // timeoutMs (kInfinite: no limit). False on time-out.
    bool acquire(unsigned timeoutMs);
    // Only the owner may release; the last release frees the lock and lets one waiter proceed.
    void release();

    void lock() { acquire(kInfinite); }
    bool try_lock() { return acquire(0); }
    void unlock() { release(); }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;  // default id: none
    unsigned nesting_ = 0;
};

class Thread : public SharedObject {
public:
    static constexpr unsigned kInfinite = AutoResetEvent::kInfinite;

    // Purges finished threads; the object is always created on the heap (deleted on last release).
    Thread();
    // Neither stops nor waits for ExecuteThread: owners stop their threads first and the registry
    // keeps a running one alive. Reaps the operating-system thread of the last run.
    ~Thread() override;

    // The thread's work. An exception escaping it ends the thread quietly.
    virtual void ExecuteThread() = 0;

    // Starts ExecuteThread on a new operating-system thread unless the object is already running
    // (then nothing happens). Clears `terminated` and any stop signal left from an earlier run,
    // sets `isRunning` before the thread exists and registers the object. When no thread can be
    // created, `isRunning` is cleared again before StartThread returns.
    void StartThread();
    // Requests a stop: sets `terminated` and signals `wakeEvent`. Does not wait.
    void StopThread();
    // Blocks without time limit until the operating-system thread of the last run has finished,
    // then purges. Returns at once when called from the worker itself or when never started.
    void WaitForThread();
    // Worker side: waits on `wakeEvent` for at most ms milliseconds (kInfinite: no limit). Returns
    // early, with true, when the event was signalled (a stop request, or a signal received while the
    // worker was busy).
    bool waitForWakeup(unsigned ms);

    AutoResetEvent wakeEvent;
    std::atomic<bool> terminated{false};  // a stop was requested for the current run
    std::atomic<bool> isRunning{false};   // ExecuteThread is executing or about to execute

private:
    std::mutex handleMutex_;  // guards handle_ between StartThread, WaitForThread and the destructor
    std::thread handle_;      // the most recently created operating-system thread

    static void entry(Thread* self);
};

// Releases every registered thread whose ExecuteThread has returned (deleting it when that was the
// last reference). Any thread.
void purgeFinishedThreads();

// The registry of started, not yet purged threads and the recursive lock guarding it. Hold the
// lock while touching the array.
Array<Ref<Thread>>& runningThreads();
RecursiveLock& registryLock();

// Number of registry entries (under the lock), for diagnostics and tests.
size_t registeredThreadCount();

// Installed by the window layer: dispatches pending window messages of the calling thread, waiting
// at most maxWaitMs for one to arrive.
using DispatchHook = void (*)(unsigned maxWaitMs);
void setDispatchHook(DispatchHook hook);

// Window side: stops the referenced thread and, while it is still running, keeps calling the
// dispatch hook (workers set control texts synchronously and would otherwise block against the
// waiting window thread); without a hook it just waits. Then releases and empties the reference.
// Returns only after the worker has left ExecuteThread.
void StopAndDispatch(Ref<Thread>& ref);

// Stops the thread and dispatches until it has left ExecuteThread; the caller keeps its reference.
void stopAndDispatchThread(Thread* thread);

// Raises the calling thread to a low real-time priority (SCHED_FIFO, below a JACK server's own
// threads) where the system allows it, else to a lower nice value, else leaves it: a player that
// wakes late on a busy machine plays late. True when either was granted.
bool raiseToTimingPriority();

template <typename T>
void StopAndDispatch(Ref<T>& ref) {
    stopAndDispatchThread(ref.get());
    ref.reset();
}

}  // namespace tix

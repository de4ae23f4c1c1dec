#include "foundation/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <utility>

namespace tix {

namespace {

// Process-wide objects are created on first use and never destroyed: a worker still running at
// program exit must not meet a destroyed registry or lock.
std::mutex& finishMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::condition_variable& finishCondition() {
    static auto* condition = new std::condition_variable;
    return *condition;
}
std::atomic<DispatchHook>& dispatchHook() {
    static std::atomic<DispatchHook> hook{nullptr};
    return hook;
}

// Wakes owners waiting in StopAndDispatch; touches no thread object.
void announceFinish() {
    { std::lock_guard<std::mutex> guard(finishMutex()); }
    finishCondition().notify_all();
}

// How long one dispatch pass may wait for a window message before isRunning is tested again.
constexpr unsigned kDispatchSliceMs = 10;

constexpr unsigned kRegistryTimeoutMs = 10000;

}  // namespace

// ---------------------------------------------------------------- AutoResetEvent

void AutoResetEvent::signal() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = true;
    }
    condition_.notify_one();
}

void AutoResetEvent::reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

bool AutoResetEvent::wait(unsigned ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto isSignalled = [this] { return signalled_; };
    if (ms == kInfinite) {
        condition_.wait(lock, isSignalled);
    } else if (!condition_.wait_for(lock, std::chrono::milliseconds(ms), isSignalled)) {
        return false;
    }
    signalled_ = false;
    return true;
}

// ---------------------------------------------------------------- RecursiveLock

bool RecursiveLock::acquire(unsigned timeoutMs) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    auto isFree = [this, self] { return owner_ == std::thread::id() || owner_ == self; };
    if (timeoutMs == kInfinite) {
        released_.wait(lock, isFree);
    } else if (!released_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isFree)) {
        return false;
    }
    owner_ = self;
    ++nesting_;
    return true;
}

void RecursiveLock::release() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (owner_ != std::this_thread::get_id() || nesting_ == 0) return;
        if (--nesting_ > 0) return;
        owner_ = std::thread::id();
    }
    released_.notify_one();
}

// ---------------------------------------------------------------- registry

Array<Ref<Thread>>& runningThreads() {
    static auto* threads = new Array<Ref<Thread>>;
    return *threads;
}

RecursiveLock& registryLock() {
    static auto* lock = new RecursiveLock;
    return *lock;
}

size_t registeredThreadCount() {
    std::lock_guard<RecursiveLock> guard(registryLock());
    return runningThreads().count();
}

void purgeFinishedThreads() {
    // The released references are dropped after the lock is given back: deleting a thread object
    // reaps its operating-system thread, and a subclass destructor may purge again.
    Array<Ref<Thread>> finished;
    {
        std::lock_guard<RecursiveLock> guard(registryLock());
        Array<Ref<Thread>>& threads = runningThreads();
        size_t i = 0;
        while (i < threads.count()) {
            Thread* thread = threads[i].get();
            if (thread == nullptr || !thread->isRunning.load(std::memory_order_acquire)) {
                finished.append(std::move(threads[i]));
                threads.remove(i);
            } else {
                ++i;
            }
        }
    }
}

// ---------------------------------------------------------------- Thread

Thread::Thread() {
    purgeFinishedThreads();
}

Thread::~Thread() {
    std::thread handle;
    {
        std::lock_guard<std::mutex> guard(handleMutex_);
        handle = std::move(handle_);
    }
    if (!handle.joinable()) return;
    // The last reference may be dropped by the worker itself; it cannot wait for its own end.
    if (handle.get_id() == std::this_thread::get_id()) {
        handle.detach();
    } else {
        handle.join();
    }
}

void Thread::entry(Thread* self) {
    self->isRunning.store(true, std::memory_order_release);
    try {
        self->ExecuteThread();
    } catch (...) {
        // A failing worker ends quietly; its owner sees isRunning drop.
    }
    // The worker's last access to its object: from here on the registry may delete it.
    self->isRunning.store(false, std::memory_order_release);
    announceFinish();
}

void Thread::StartThread() {
    purgeFinishedThreads();
    bool expected = false;
    if (!isRunning.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
    terminated.store(false, std::memory_order_release);
    // A stop signal left over from the previous run must not cut the new run's first wait short.
    wakeEvent.reset();

    if (registryLock().acquire(kRegistryTimeoutMs)) {
        std::lock_guard<RecursiveLock> guard(registryLock(), std::adopt_lock);
        runningThreads().append(Ref<Thread>(this));
    }

    std::thread previous;
    {
        std::lock_guard<std::mutex> guard(handleMutex_);
        previous = std::move(handle_);
        try {
            handle_ = std::thread(&Thread::entry, this);
        } catch (const std::system_error&) {
            // No thread runs for this object: owners waiting for isRunning to drop must not hang.
            isRunning.store(false, std::memory_order_release);
            announceFinish();
        }
    }
    // The previous run has already cleared isRunning, so its thread is about to end.
    if (previous.joinable()) previous.join();
}

void Thread::StopThread() {
    purgeFinishedThreads();
    terminated.store(true, std::memory_order_release);
    wakeEvent.signal();
}

void Thread::WaitForThread() {
    std::thread handle;
    {
        std::lock_guard<std::mutex> guard(handleMutex_);
        if (handle_.joinable() && handle_.get_id() != std::this_thread::get_id()) {
            handle = std::move(handle_);
        }
    }
    if (handle.joinable()) handle.join();
    purgeFinishedThreads();
}

bool Thread::waitForWakeup(unsigned ms) {
    return wakeEvent.wait(ms);
}

// ---------------------------------------------------------------- window side

void setDispatchHook(DispatchHook hook) {
    dispatchHook().store(hook, std::memory_order_release);
}

void stopAndDispatchThread(Thread* thread) {
    if (thread == nullptr) return;
    thread->StopThread();
    while (thread->isRunning.load(std::memory_order_acquire)) {
        if (DispatchHook hook = dispatchHook().load(std::memory_order_acquire)) {
            hook(kDispatchSliceMs);
        } else {
            std::unique_lock<std::mutex> lock(finishMutex());
            finishCondition().wait(lock, [thread] { return !thread->isRunning.load(std::memory_order_acquire); });
        }
    }
}

void StopAndDispatch(Ref<Thread>& ref) {
    stopAndDispatchThread(ref.get());
    ref.reset();
}

bool raiseToTimingPriority() {
    // Low among real-time priorities: a JACK server's threads (from about 70) still come first.
    sched_param param{};
    param.sched_priority = 20;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return true;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10) == 0;
}

}  // namespace tix

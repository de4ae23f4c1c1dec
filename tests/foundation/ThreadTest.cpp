// Thread: stop requests, interruptible waits, the registry's lifetime guarantee and StopAndDispatch.
// Ordering, not timing, is asserted: a broken stop shows as a hang that the test time-out catches.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "foundation/Thread.h"

namespace {

using tix::AutoResetEvent;
using tix::Ref;
using tix::Thread;

constexpr unsigned kOneHourMs = 3600u * 1000u;

// Spins (yielding) until the flag is set; ordering only, no deadline.
void awaitFlag(const std::atomic<bool>& flag) {
    while (!flag.load()) std::this_thread::yield();
}

// Waits on its wake event for an hour per pass until a stop is requested; records what it saw.
class SleeperThread : public Thread {
public:
    std::atomic<int> runs{0};
    std::atomic<int> wakeUps{0};
    std::atomic<bool> terminatedAtEntry{true};
    std::atomic<bool> waiting{false};

    void ExecuteThread() override {
        terminatedAtEntry = terminated.load();
        ++runs;
        while (!terminated) {
            waiting = true;
            if (waitForWakeup(kOneHourMs)) ++wakeUps;
        }
        waiting = false;
    }
};

TEST(ThreadTest, StopRequestEndsALongWaitAtOnce) {
    Ref<SleeperThread> thread(new SleeperThread);
    thread->StartThread();
    EXPECT_TRUE(thread->isRunning);
    awaitFlag(thread->waiting);

    thread->StopThread();
    thread->WaitForThread();

    EXPECT_FALSE(thread->isRunning);
    EXPECT_EQ(thread->runs, 1);
    EXPECT_EQ(thread->wakeUps, 1);  // woken by the stop, not by a time-out
}

TEST(ThreadTest, StartOnARunningObjectCreatesNoSecondThread) {
    tix::purgeFinishedThreads();
    size_t before = tix::registeredThreadCount();
    Ref<SleeperThread> thread(new SleeperThread);
    thread->StartThread();
    awaitFlag(thread->waiting);
    thread->StartThread();
    thread->StartThread();
    EXPECT_EQ(tix::registeredThreadCount(), before + 1);

    thread->StopThread();
    thread->WaitForThread();
    EXPECT_EQ(thread->runs, 1);
}

TEST(ThreadTest, StopThenStartRunsAgainWithTerminatedCleared) {
    Ref<SleeperThread> thread(new SleeperThread);
    thread->StartThread();
    thread->StopThread();  // may land before the worker even began: the run still ends
    thread->WaitForThread();
    EXPECT_EQ(thread->runs, 1);
    EXPECT_TRUE(thread->terminated);

    thread->waiting = false;
    thread->StartThread();
    EXPECT_FALSE(thread->terminated);
    awaitFlag(thread->waiting);  // the second run waits: the earlier stop did not outlive its run
    EXPECT_TRUE(thread->isRunning);
    EXPECT_FALSE(thread->terminatedAtEntry);

    thread->StopThread();
    thread->WaitForThread();
    EXPECT_EQ(thread->runs, 2);
    EXPECT_FALSE(thread->isRunning);
}

// Computes (blocks on a gate the test opens) and only then waits on its wake event.
class BusyThread : public Thread {
public:
    AutoResetEvent gate;
    std::atomic<bool> computing{false};
    std::atomic<bool> wokenBySignal{false};

    void ExecuteThread() override {
        computing = true;
        gate.wait(AutoResetEvent::kInfinite);
        wokenBySignal = waitForWakeup(kOneHourMs);
    }
};

TEST(ThreadTest, StopWhileComputingMakesTheNextWaitReturnAtOnce) {
    Ref<BusyThread> thread(new BusyThread);
    thread->StartThread();
    awaitFlag(thread->computing);
    thread->StopThread();
    thread->gate.signal();
    thread->WaitForThread();
    EXPECT_TRUE(thread->wokenBySignal);
}

// Computes once and, in its next run, only looks whether a signal is pending.
class TwoRunThread : public Thread {
public:
    AutoResetEvent gate;
    std::atomic<int> runs{0};
    std::atomic<bool> computing{false};
    std::atomic<bool> signalPendingInSecondRun{true};

    void ExecuteThread() override {
        if (++runs == 1) {
            computing = true;
            gate.wait(AutoResetEvent::kInfinite);  // ends without ever waiting on wakeEvent
        } else {
            signalPendingInSecondRun = waitForWakeup(0);
        }
    }
};

TEST(ThreadTest, StopSignalDoesNotOutliveItsRun) {
    Ref<TwoRunThread> thread(new TwoRunThread);
    thread->StartThread();
    awaitFlag(thread->computing);
    thread->StopThread();  // signals wakeEvent; the first run never consumes it
    thread->gate.signal();
    thread->WaitForThread();
    thread->StartThread();
    thread->WaitForThread();
    EXPECT_EQ(thread->runs, 2);
    EXPECT_FALSE(thread->signalPendingInSecondRun);
}

TEST(ThreadTest, WaitWithoutSignalTimesOut) {
    AutoResetEvent event;
    EXPECT_FALSE(event.wait(1));
    event.signal();
    event.signal();  // signals do not accumulate
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
}

TEST(ThreadTest, RecursiveLockNestsForItsOwnerAndExcludesOthers) {
    tix::RecursiveLock lock;
    auto otherThreadGets = [&lock](unsigned timeoutMs) {
        bool got = false;
        std::thread other([&] {
            got = lock.acquire(timeoutMs);
            if (got) lock.release();
        });
        other.join();
        return got;
    };
    ASSERT_TRUE(lock.acquire(0));
    ASSERT_TRUE(lock.acquire(0));  // the owner may nest
    EXPECT_FALSE(otherThreadGets(0));
    EXPECT_FALSE(otherThreadGets(5));
    lock.release();
    EXPECT_FALSE(otherThreadGets(0));  // still held once
    lock.release();
    EXPECT_TRUE(otherThreadGets(0));
    lock.release();  // not the owner: ignored
    EXPECT_TRUE(otherThreadGets(0));
}

// Records its own destruction and whether ExecuteThread had been left by then.
class WatchedThread : public Thread {
public:
    struct Log {
        std::atomic<bool> leftExecute{false};
        std::atomic<bool> destroyed{false};
        std::atomic<bool> destroyedAfterLeaving{false};
        std::atomic<bool> started{false};
        AutoResetEvent finish;
    };
    explicit WatchedThread(Log& log) : log_(log) {}
    ~WatchedThread() override {
        log_.destroyedAfterLeaving = log_.leftExecute.load();
        log_.destroyed = true;
    }
    void ExecuteThread() override {
        log_.started = true;
        log_.finish.wait(AutoResetEvent::kInfinite);
        log_.leftExecute = true;
    }

private:
    Log& log_;
};

TEST(ThreadTest, ReleasingTheLastReferenceToARunningThreadDoesNotFreeIt) {
    WatchedThread::Log log;
    Ref<Thread> thread(new WatchedThread(log));
    thread->StartThread();
    awaitFlag(log.started);

    thread.reset();
    tix::purgeFinishedThreads();  // still running: the registry keeps it
    EXPECT_FALSE(log.destroyed);

    log.finish.signal();
    while (!log.destroyed) {
        tix::purgeFinishedThreads();
        std::this_thread::yield();
    }
    EXPECT_TRUE(log.destroyedAfterLeaving);
}

TEST(ThreadTest, FinishedThreadIsFreedOnlyByAPurge) {
    WatchedThread::Log log;
    Ref<Thread> thread(new WatchedThread(log));
    thread->StartThread();
    log.finish.signal();
    while (thread->isRunning) std::this_thread::yield();
    tix::purgeFinishedThreads();
    EXPECT_FALSE(log.destroyed);  // the owner still holds it
    thread.reset();
    EXPECT_TRUE(log.destroyed);
    EXPECT_TRUE(log.destroyedAfterLeaving);
}

template <typename Exception>
class ThrowingThread : public Thread {
public:
    std::atomic<int> runs{0};
    void ExecuteThread() override {
        ++runs;
        throw Exception();
    }
};
struct NotAStandardException {};

template <typename T>
class ThreadExceptionTest : public ::testing::Test {};
using Exceptions = ::testing::Types<std::bad_alloc, tix::AllocError, NotAStandardException>;
TYPED_TEST_SUITE(ThreadExceptionTest, Exceptions);

TYPED_TEST(ThreadExceptionTest, ExceptionEndsTheThreadQuietlyAndClearsIsRunning) {
    Ref<ThrowingThread<TypeParam>> thread(new ThrowingThread<TypeParam>);
    thread->StartThread();
    thread->WaitForThread();
    EXPECT_FALSE(thread->isRunning);
    thread->StartThread();  // the object stays usable
    thread->WaitForThread();
    EXPECT_EQ(thread->runs, 2);
    EXPECT_FALSE(thread->isRunning);
}

// Sets a flag from a thread-local destructor, which runs only as the operating-system thread ends.
std::atomic<bool> osThreadEnded{false};
struct ThreadExitMarker {
    ~ThreadExitMarker() {
        // Runs after isRunning has dropped; the pause makes a wait that stops at isRunning miss it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        osThreadEnded = true;
    }
};
class ExitMarkingThread : public Thread {
public:
    void ExecuteThread() override {
        thread_local ThreadExitMarker marker;
        (void)marker;
    }
};

TEST(ThreadTest, WaitForThreadReturnsAfterTheOperatingSystemThreadEnded) {
    osThreadEnded = false;
    Ref<Thread> thread(new ExitMarkingThread);
    thread->StartThread();
    thread->WaitForThread();
    EXPECT_TRUE(osThreadEnded);
}

TEST(ThreadTest, NeverStartedThreadNeedsNoWaiting) {
    Ref<Thread> thread(new SleeperThread);
    thread->WaitForThread();
    thread->StopThread();
    tix::StopAndDispatch(thread);
    EXPECT_FALSE(thread);
    Ref<Thread> empty;
    tix::StopAndDispatch(empty);
}

// A worker that, once stopped, asks the window thread to run code for it and waits for the answer,
// the way players set control texts. Without dispatching this would dead-lock.
struct WindowMailbox {
    std::mutex mutex;
    std::condition_variable condition;
    std::function<void()> pending;
    std::atomic<int> hookCalls{0};
    std::atomic<bool> workerLeft{false};

    void runOnWindowThread(std::function<void()> call) {
        std::unique_lock<std::mutex> lock(mutex);
        pending = std::move(call);
        condition.notify_all();
        condition.wait(lock, [this] { return !pending; });
    }
    // Runs a pending call, waiting at most maxWaitMs for one, like a window message loop.
    void dispatch(unsigned maxWaitMs) {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait_for(lock, std::chrono::milliseconds(maxWaitMs), [this] { return bool(pending); });
        if (pending) {
            pending();
            pending = nullptr;
            condition.notify_all();
        }
    }
};
WindowMailbox* mailbox = nullptr;

void dispatchHook(unsigned maxWaitMs) {
    EXPECT_GT(maxWaitMs, 0u);
    ++mailbox->hookCalls;
    mailbox->dispatch(maxWaitMs);
}

class ReportingThread : public Thread {
public:
    std::atomic<int> answered{0};
    std::atomic<bool> waiting{false};
    void ExecuteThread() override {
        while (!terminated) {
            waiting = true;
            waitForWakeup(kOneHourMs);
        }
        for (int i = 0; i < 3; ++i) mailbox->runOnWindowThread([this] { ++answered; });
        mailbox->workerLeft = true;
    }
};

TEST(ThreadTest, StopAndDispatchKeepsDispatchingUntilTheWorkerLeft) {
    WindowMailbox box;
    mailbox = &box;
    tix::setDispatchHook(&dispatchHook);
    Ref<ReportingThread> worker(new ReportingThread);
    ReportingThread* raw = worker.get();
    Ref<Thread> keep(worker);  // to inspect the object after StopAndDispatch emptied `worker`
    worker->StartThread();
    awaitFlag(worker->waiting);

    tix::StopAndDispatch(worker);
    tix::setDispatchHook(nullptr);

    EXPECT_FALSE(worker);
    EXPECT_EQ(raw->answered, 3);
    EXPECT_TRUE(box.workerLeft);
    EXPECT_FALSE(raw->isRunning);
    EXPECT_GE(box.hookCalls, 3);
    keep->WaitForThread();
    mailbox = nullptr;
}

TEST(ThreadTest, StopAndDispatchWithoutHookWaitsForTheWorker) {
    WatchedThread::Log log;
    class StopAwareThread : public Thread {
    public:
        explicit StopAwareThread(WatchedThread::Log& log) : log_(log) {}
        void ExecuteThread() override {
            log_.started = true;
            while (!terminated) waitForWakeup(kOneHourMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // winding down takes a moment
            log_.leftExecute = true;
        }

    private:
        WatchedThread::Log& log_;
    };
    Ref<Thread> thread(new StopAwareThread(log));
    Ref<Thread> keep(thread);
    thread->StartThread();
    awaitFlag(log.started);
    tix::StopAndDispatch(thread);
    EXPECT_FALSE(thread);
    EXPECT_TRUE(log.leftExecute);
    EXPECT_FALSE(keep->isRunning);
    keep->WaitForThread();
}

}  // namespace

// A timing thread gets a real-time priority below a JACK server's, or a lower nice value, where the
// system grants either; where it grants neither the thread runs as before. Other threads keep theirs.
TEST(TimingPriority, IsRaisedForTheCallingThreadOnlyWhereTheSystemAllows) {
    int policy = -1, niceness = 0;
    sched_param param{};
    bool granted = false;
    std::thread t([&] {
        granted = tix::raiseToTimingPriority();
        pthread_getschedparam(pthread_self(), &policy, &param);
        niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    });
    t.join();
    if (granted) {
        EXPECT_TRUE((policy == SCHED_FIFO && param.sched_priority == 20) || (policy == SCHED_OTHER && niceness == -10))
            << "policy " << policy << ", priority " << param.sched_priority << ", nice " << niceness;
    } else {
        EXPECT_EQ(policy, SCHED_OTHER);
    }
    int mine = -1;
    sched_param myParam{};
    pthread_getschedparam(pthread_self(), &mine, &myParam);
    EXPECT_EQ(mine, SCHED_OTHER);
}

// Time that moves only when a player waits: a wait of ms advances it by ms at once, unless a stop
// request is pending, which ends the wait as the real one does. So a test sees exactly when each
// event was due, however busy the machine is.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/Thread.h"
#include "player/MidiPlayerThread.h"

namespace testsupport {

class SteppedClock : public player::PlayerClock {
public:
    // Where the clock starts (any moment but zero).
    static constexpr uint64_t origin = 5000000;

    // exact: a wait for a moment moves the clock to that very moment and notes it (for players
    // that ask for due times); rounded: such a wait is the player clock's own, in whole milliseconds.
    enum class Moments { rounded, exact };
    explicit SteppedClock(Moments moments = Moments::rounded) : exactMoments_(moments == Moments::exact) {}

    uint64_t nowMicroseconds() override { return now_.load(); }
    bool wait(tix::Thread& thread, unsigned ms) override {
        if (thread.waitForWakeup(0)) return true;
        now_ += uint64_t(ms) * 1000;
        return false;
    }
    bool waitUntil(tix::Thread& thread, uint64_t moment) override {
        if (!exactMoments_) return PlayerClock::waitUntil(thread, moment);
        {
            std::lock_guard<std::mutex> g(mutex_);
            moments_.push_back(moment - origin);
        }
        if (thread.waitForWakeup(0)) return true;
        if (moment > now_.load()) now_.store(moment);
        return false;
    }

    // Microseconds on the clock.
    uint64_t now() const { return now_.load(); }
    // Milliseconds since the start.
    uint32_t elapsedMs() const { return uint32_t((now_.load() - origin) / 1000); }
    // Every moment asked for (exact moments), in microseconds since the start, in order.
    std::vector<uint64_t> moments() const {
        std::lock_guard<std::mutex> g(mutex_);
        return moments_;
    }

private:
    const bool exactMoments_;
    std::atomic<uint64_t> now_{origin};
    mutable std::mutex mutex_;
    std::vector<uint64_t> moments_;
};

}  // namespace testsupport

// LevelRing: the stereo sample pairs the audio thread played, handed to the level meter without a
// lock. One producer (the audio thread) and one consumer (the level meter thread, or whoever
// empties the ring while no meter runs).
//
// The positions are counters that only grow; the slot is the counter modulo the capacity. The
// producer publishes a pair by advancing the write counter with release order after storing it; the
// consumer frees a slot by advancing the read counter with release order after reading it. The ring
// is full when the counters are exactly one capacity apart, so no separate flag is shared.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace synth {

struct LevelPair {
    int32_t left = 0;   // 24-bit scale
    int32_t right = 0;
};

class LevelRing {
public:
    static constexpr size_t defaultCapacity = 44100;  // one second at 44,100 Hz

    explicit LevelRing(size_t capacity = defaultCapacity)
        : capacity_(capacity), slots_(new LevelPair[capacity]) {}
    LevelRing(const LevelRing&) = delete;
    LevelRing& operator=(const LevelRing&) = delete;

    // Producer: stores the pair; false (the pair is dropped) when the ring is full. Never blocks.
    bool push(int32_t left, int32_t right) noexcept {
        uint64_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= capacity_) return false;
        slots_[w % capacity_] = LevelPair{left, right};
        write_.store(w + 1, std::memory_order_release);
        return true;
    }

    // Consumer: takes the oldest pair; false when the ring is empty.
    bool pop(LevelPair& pair) noexcept {
        uint64_t r = read_.load(std::memory_order_relaxed);
        if (write_.load(std::memory_order_acquire) == r) return false;
        pair = slots_[r % capacity_];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }

    // Consumer: drops everything stored so far (the producer may go on storing meanwhile).
    void clear() noexcept { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

    // Snapshots; exact only when neither side runs.
    size_t size() const noexcept {
        return static_cast<size_t>(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
    }
    bool full() const noexcept { return size() >= capacity_; }
    bool empty() const noexcept { return size() == 0; }
    size_t capacity() const noexcept { return capacity_; }

private:
    const size_t capacity_;
    std::unique_ptr<LevelPair[]> slots_;
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

// The process-wide ring between the audio thread and the level meter.
LevelRing& levelRing();

}  // namespace synth

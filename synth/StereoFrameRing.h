// StereoFrameRing: rendered audio handed from the thread that renders it to the JACK process
// callback that plays it, without a lock. One producer and one consumer; neither ever waits, and
// nothing is allocated after construction.
//
// Frames are stored interleaved (left, right) as JACK's float samples. The positions are counters
// that only grow; a frame's slot is its counter modulo the capacity. The producer publishes frames
// by advancing the write counter with release order after storing them; the consumer frees them by
// advancing the read counter with release order after copying them out.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace synth {

class StereoFrameRing {
public:
    explicit StereoFrameRing(size_t capacityFrames)
        : capacity_(capacityFrames), samples_(new float[2 * capacityFrames]()) {}
    StereoFrameRing(const StereoFrameRing&) = delete;
    StereoFrameRing& operator=(const StereoFrameRing&) = delete;

    // Producer: stores up to frames interleaved frames; returns how many fitted.
    size_t write(const float* interleaved, size_t frames) noexcept {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        const size_t room = capacity_ - size_t(w - read_.load(std::memory_order_acquire));
        const size_t n = std::min(frames, room);
        for (size_t done = 0; done < n;) {
            const size_t slot = size_t((w + done) % capacity_);
            const size_t run = std::min(n - done, capacity_ - slot);
            std::copy(interleaved + 2 * done, interleaved + 2 * (done + run), samples_.get() + 2 * slot);
            done += run;
        }
        write_.store(w + n, std::memory_order_release);
        return n;
    }

    // Consumer: takes up to frames frames into two channel buffers; returns how many there were.
    size_t read(float* left, float* right, size_t frames) noexcept {
        const uint64_t r = read_.load(std::memory_order_relaxed);
        const size_t n = std::min(frames, size_t(write_.load(std::memory_order_acquire) - r));
        for (size_t done = 0; done < n;) {
            const size_t slot = size_t((r + done) % capacity_);
            const size_t run = std::min(n - done, capacity_ - slot);
            const float* frame = samples_.get() + 2 * slot;
            for (size_t i = 0; i < run; ++i) {
                left[done + i] = frame[2 * i];
                right[done + i] = frame[2 * i + 1];
            }
            done += run;
        }
        read_.store(r + n, std::memory_order_release);
        return n;
    }

    // Frames stored and not yet read (a snapshot; exact on the producer's side as a lower bound of
    // the room, on the consumer's as a lower bound of what can be read).
    size_t size() const noexcept {
        return size_t(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
    }
    size_t capacity() const noexcept { return capacity_; }

private:
    const size_t capacity_;
    std::unique_ptr<float[]> samples_;
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

}  // namespace synth

// A plain owner for input ports: collects what the input callback posts, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ports/InputDevice.h"

namespace testing_ports {

struct Posted {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

class TestReceiver : public ports::MidiMessageReceiver {
public:
    void postMidiMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        std::lock_guard<std::mutex> g(mutex_);
        posted_.push_back({message, wParam, lParam});
        changed_.notify_all();
    }
    std::vector<Posted> posted() {
        std::lock_guard<std::mutex> g(mutex_);
        return posted_;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mutex_);
        posted_.clear();
    }
    bool waitForCount(size_t count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return posted_.size() >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> posted_;
};

}  // namespace testing_ports

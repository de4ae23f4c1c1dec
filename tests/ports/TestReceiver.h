// A plain owner for input ports: collects what the input callback hands over, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ports/InputDevice.h"

namespace testing_ports {

struct Posted {
    size_t input;
    bool dump;         // a dump is ready (message and time are 0)
    uint32_t message;  // a short message, packed
    uint32_t time;     // its milliseconds since the port was opened
};

class TestReceiver : public ports::MidiInputListener {
public:
    void shortMessage(size_t input, uint32_t message, uint32_t ms) override { add({input, false, message, ms}); }
    void dumpReady(size_t input) override { add({input, true, 0, 0}); }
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
    void add(const Posted& p) {
        std::lock_guard<std::mutex> g(mutex_);
        posted_.push_back(p);
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> posted_;
};

}  // namespace testing_ports

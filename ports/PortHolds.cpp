/*
 * Keeps ports_ sorted so one lower_bound finds both a held port and the place to insert a new one.
 * Each method holds lock_ for all of its work, including its calls to openOutputDevice and
 * closeOutputDevice, so two calls on one holder never interleave.
 */
#include "ports/PortHolds.h"

#include <algorithm>

#include "ports/OutputDevice.h"

namespace ports {

PortHolds::~PortHolds() { releaseAll(); }

bool PortHolds::hold(size_t port) {
    std::lock_guard<std::mutex> g(lock_);
    auto at = std::lower_bound(ports_.begin(), ports_.end(), port);
    // A port another user closed to nothing meanwhile (only the shutdown does that) opens again.
    if (at != ports_.end() && *at == port) {
        // The record still names the port but its count may have been closed to nothing; erasing
        // the entry leaves at invalid, so the position is found again.
        if (isOutputDeviceOpen(port)) return true;
        ports_.erase(at);
        at = std::lower_bound(ports_.begin(), ports_.end(), port);
    }
    // A failed open records nothing, so a later release closes nothing.
    if (!openOutputDevice(port)) return false;
    ports_.insert(at, port);
    return true;
}

bool PortHolds::holds(size_t port) const {
    std::lock_guard<std::mutex> g(lock_);
    return std::binary_search(ports_.begin(), ports_.end(), port);
}

bool PortHolds::holdsAny() const {
    std::lock_guard<std::mutex> g(lock_);
    return !ports_.empty();
}

std::vector<size_t> PortHolds::held() const {
    std::lock_guard<std::mutex> g(lock_);
    return ports_;
}

void PortHolds::release(size_t port) {
    std::lock_guard<std::mutex> g(lock_);
    auto at = std::lower_bound(ports_.begin(), ports_.end(), port);
    if (at == ports_.end() || *at != port) return;
    ports_.erase(at);
    closeOutputDevice(port);
}

void PortHolds::releaseAllBut(const std::vector<size_t>& keep) {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<size_t> kept;
    for (size_t port : ports_) {
        // keep is searched linearly and need not be sorted; ports not kept are closed in index
        // order, and kept ones stay sorted.
        if (std::find(keep.begin(), keep.end(), port) != keep.end())
            kept.push_back(port);
        else
            closeOutputDevice(port);
    }
    ports_ = std::move(kept);
}

void PortHolds::releaseAll() { releaseAllBut({}); }

void PortHolds::resetHeld() const {
    // held() copies the list, so lock_ is not held while each port is reset.
    for (size_t port : held()) resetOutputDevice(port);
}

}  // namespace ports

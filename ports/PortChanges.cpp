/*
 * Routes the backend's port notices to portsChanged, which refreshes the output table before the
 * input table and then runs every watcher in the order it was added. Watchers are kept with a
 * token from a counter starting at 1, so 0 never names one, and every change to the list and every
 * run of it happens under watchersLock.
 */
#include "ports/PortChanges.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/MidiBackend.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace ports {

namespace {

std::mutex watchersLock;  // held while watchers run, so removal waits for a running one
std::vector<std::pair<int, std::function<void()>>> watchers;
int nextToken = 1;

}  // namespace

void followPortChanges(platform::MidiBackend& backend) { backend.setPortsChangedHandler([] { portsChanged(); }); }

void followPortChanges() { followPortChanges(platform::midiBackend()); }

void portsChanged() {
    refreshOutputDevices();
    refreshInputDevices();
    std::lock_guard<std::mutex> g(watchersLock);
    // The watchers run while watchersLock is held, so a watcher that calls watchPortTables or
    // unwatchPortTables locks a std::mutex its own thread already holds.
    for (auto& [token, watcher] : watchers) watcher();
}

int watchPortTables(std::function<void()> watcher) {
    std::lock_guard<std::mutex> g(watchersLock);
    const int token = nextToken++;
    watchers.emplace_back(token, std::move(watcher));
    return token;
}

void unwatchPortTables(int token) {
    std::lock_guard<std::mutex> g(watchersLock);
    for (auto it = watchers.begin(); it != watchers.end(); ++it) {
        if (it->first == token) {
            watchers.erase(it);
            return;
        }
    }
}

}  // namespace ports

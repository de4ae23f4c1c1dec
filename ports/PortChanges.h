// Keeps the port tables in step with the MIDI system while the program runs: the backend's port
// notices (on a thread of the backend) refresh both tables (refreshOutputDevices,
// refreshInputDevices), then tell the watchers, which are windows that post to their window thread
// to fill their port lists again.
#pragma once

#include <functional>

namespace platform {
class MidiBackend;
}

namespace ports {

// Installs the notice on backend (replacing what it had). Window thread, after both tables were
// built from backend; destroying the backend ends its notices.
void followPortChanges(platform::MidiBackend& backend);
// The same for the process-wide backend.
void followPortChanges();
// Refreshes both tables and tells the watchers now (what a notice does).
void portsChanged();

// watcher runs after each refresh on the notice's thread: it must not touch windows itself. Returns
// a token for unwatchPortTables, which returns only when the watcher does not run any more.
int watchPortTables(std::function<void()> watcher);
void unwatchPortTables(int token);

}  // namespace ports

// Ctrl+C and SIGTERM in the command-line modes. Whatever a mode is doing - reading, building,
// rendering, writing - the signal ends it at once with status 128 + signal (130 for Ctrl+C, 143 for
// SIGTERM): every output file still being written is removed first, and files already in place
// stay as they were. The modes that play take the signals themselves while they play (to stop the
// player cleanly and silence the ports); they block them for that, and open a scope of
// EndOnStopSignals around what they read and build before playing.
#pragma once

#include <csignal>

namespace app {

// Installs the handler that ends the process; main() calls it before a mode runs.
void installStopSignalHandlers();

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts from now on, for
// sigtimedwait; returns the set.
sigset_t blockStopSignals();

// For its lifetime the calling thread lets the two signals through again, so that they end the
// process while it reads or builds (a signal that arrived while they were blocked ends it at once).
class EndOnStopSignals {
public:
    EndOnStopSignals();
    ~EndOnStopSignals();
    EndOnStopSignals(const EndOnStopSignals&) = delete;
    EndOnStopSignals& operator=(const EndOnStopSignals&) = delete;

private:
    sigset_t signals_;
};

}  // namespace app

/*
 * Ends the process on SIGINT or SIGTERM: the handler removes the pending temporary output files
 * and exits with 128 plus the signal number, so SIGINT (2) gives 130. Modes that wait for the
 * signals themselves block them, and an EndOnStopSignals scope lets them through again for its
 * lifetime.
 */
#include "app/CliSignals.h"

#include <pthread.h>
#include <unistd.h>

#include "foundation/AtomicFile.h"

namespace app {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void endProcess(int signal) {
    // Only async-signal-safe calls: unlink and _exit.
    tix::removePendingTemporaries();
    _exit(128 + signal);
}

}  // namespace

void installStopSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = endProcess;
    sigemptyset(&action.sa_mask);
    // Both signals wait while one is handled: the process ends once.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

sigset_t blockStopSignals() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

EndOnStopSignals::EndOnStopSignals() : signals_(stopSignals()) { pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr); }

// Leaving the scope blocks the two signals again, so the mode can go back to waiting for them
// itself.
EndOnStopSignals::~EndOnStopSignals() { pthread_sigmask(SIG_BLOCK, &signals_, nullptr); }

}  // namespace app

#include "Support.h"

#include <FL/Fl.H>

#include <stdlib.h>

#include "paneo/MessageQueue.h"

namespace paneotest {
namespace {

// Every test process gets its own settings folder before anything reads the store.
struct PrivateSettings {
    PrivateSettings() {
        char folder[] = "/tmp/paneo-test-XXXXXX";
        if (::mkdtemp(folder)) ::setenv("XDG_CONFIG_HOME", folder, 1);
    }
} privateSettings;

}  // namespace

bool pumpUntil(const std::function<bool()>& done, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        if (done()) return true;
        paneo::dispatchPending(10);
    }
    return done();
}

void pump(int rounds) {
    for (int i = 0; i < rounds; ++i) paneo::dispatchPending(1);
}

}  // namespace paneotest

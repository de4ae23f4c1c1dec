// The MIDI clock a JACK test client's MIDI input received from a player: waits for the Stop, then
// sorts out the ticks, the Starts and the Stops; and the repeats of a clock scenario over missed
// JACK cycles.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ports/JackTestClient.h"

namespace testsupport {

struct CapturedClock {
    std::vector<uint64_t> ticks;  // JACK's clock (microseconds) at every Timing Clock, in order
    size_t startsBeforeTicks = 0;
    size_t startsAfterTicks = 0;  // a Start once ticks had come
    size_t stops = 0;
    std::vector<testing_jack::MidiArrival> all;  // everything the input received, in order
};

// Waits up to waitMs for a Stop on the client's MIDI input, then sorts what arrived there.
inline CapturedClock captureClock(testing_jack::JackTestClient& client, size_t input = 0, int waitMs = 2000) {
    testing_jack::JackTestClient::waitFor([&] {
        const auto got = client.received(input);
        return std::any_of(got.begin(), got.end(), [](const auto& a) { return !a.bytes.empty() && a.bytes[0] == 0xFC; });
    }, waitMs);
    CapturedClock clock;
    clock.all = client.received(input);
    for (const auto& a : clock.all) {
        if (a.bytes.empty()) continue;
        if (a.bytes[0] == 0xF8) clock.ticks.push_back(a.microseconds);
        if (a.bytes[0] == 0xFA) ++(clock.ticks.empty() ? clock.startsBeforeTicks : clock.startsAfterTicks);
        if (a.bytes[0] == 0xFC) ++clock.stops;
    }
    return clock;
}

// One attempt of a clock scenario: which one (from 1) of how many, and the client's count of missed
// cycles when it began.
struct ClockAttempt {
    testing_jack::JackTestClient& client;
    int number, attempts;
    unsigned xrunsBefore;
    // The server missed cycles during this attempt, and no attempt follows.
    bool lastWithMissedCycles() const { return client.xruns() != xrunsBefore && number == attempts; }
};

// What an attempt found: a failure, or else ticks off their frames ("" each when none).
struct ClockVerdict {
    std::string failed, timing;
};

// Runs scenario, each time with what the client received cleared, until it passes; an attempt that
// failed with missed JACK cycles is repeated (at most attempts times in all). Returns "" or the
// failure. Ticks off their frames fail like any other fault, except after the last attempt when it
// had missed cycles: the frame clock of a missed cycle is not the frames that passed, so they are
// then reported with a "note:" line only.
inline std::string retryClockScenario(testing_jack::JackTestClient& client, int attempts,
                                      const std::function<ClockVerdict(const ClockAttempt&)>& scenario) {
    int number = 0;
    return testing_jack::retryOverXruns(client, attempts, [&]() -> std::string {
        const ClockAttempt attempt{client, ++number, attempts, client.xruns()};
        client.clearReceived();
        const ClockVerdict verdict = scenario(attempt);
        if (!verdict.failed.empty() || verdict.timing.empty()) return verdict.failed;
        if (!attempt.lastWithMissedCycles()) return verdict.timing;
        std::printf("note: %s, in missed JACK cycles\n", verdict.timing.c_str());
        return "";
    });
}

}  // namespace testsupport

// MIDI through on the native JACK backend keeps the timing of what is played: an input is stamped
// with the frame it arrived at, and through sends it due then, so it leaves at the same offset one
// period later, however long the window thread took to pass it on.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "paneo/MessageQueue.h"
#include "support/WindowsOnJack.h"

namespace ids = paneoGUI::recorder;
using testsupport::Bytes;

namespace {

class RecorderThroughTimingTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        testsupport::JackSetup setup{"sonolux-through-timing-test", {"capture"}, {"keys"}};
        setup.backend = testsupport::Backend::native;
        setUpJack(setup);
        if (!ready()) return;
        loadGui();
        openRecorder(capture[0], keysInput);
    }
};

TEST_F(RecorderThroughTimingTest, ThroughLeavesOnePeriodAfterTheFrameEachNoteArrivedAt) {
    check(recorder, ids::kThroughCheck, true);
    ASSERT_TRUE(ports::isInputDeviceOpen(keysInput));
    ASSERT_TRUE(ports::isOutputDeviceOpen(capture[0]));
    const jack_nframes_t period = jack_get_buffer_size(client->client());
    constexpr int notes = 24;
    std::vector<double> beyond;  // each note's delay less the loop's period and one period, in frames
    const std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        // The set-up's resets and channel settings have left before the notes go in.
        paneotest::pump(3 * int(std::ceil(periodMs())) + 20);
        client->clearReceived();
        // Irregular gaps of 101 to 1,700 frames, at every offset within a cycle, a few periods ahead.
        // Frames, not microseconds: the dummy server's cycles last a little longer than their frames.
        std::vector<jack_nframes_t> sent;
        jack_nframes_t frame = client->frameNow() + 4 * period;
        for (int i = 0; i < notes; ++i) {
            client->sendAtFrame(0, {uint8_t(i % 2 ? 0x80 : 0x90), uint8_t(50 + i / 2), uint8_t(i % 2 ? 0 : 90)}, frame);
            sent.push_back(frame);
            frame += 101 + (i * 397) % 1600;
        }
        paneotest::pumpUntil([&] { return capturedNotes(0).size() >= size_t(notes); }, 3000);
        const auto got = capturedNotes(0);
        if (got.size() != size_t(notes)) return "through passed " + std::to_string(got.size()) + " notes";
        beyond.clear();
        for (int i = 0; i < notes; ++i) {
            if (got[i].bytes[1] != uint8_t(50 + i / 2)) return "notes out of order";
            // The test client both sends to the program's one client and captures from it: JACK runs
            // such a loop by delaying one of its connections a period, so through arrives two periods
            // after the frame, one of them the loop's and one the program's constant latency.
            beyond.push_back(double(int32_t(got[i].frame - sent[size_t(i)]) - 2 * int32_t(period)));
        }
        return "";
    });
    ASSERT_EQ(problem, "");
    // Sent when the window thread got to them instead, the notes would leave a little (a wake-up of
    // two threads) to a lot later than one period, each by a different amount.
    std::vector<double> sorted = beyond;
    std::sort(sorted.begin(), sorted.end());
    std::string all;
    for (double b : beyond) all += " " + std::to_string(int(std::lround(b)));
    // None early (beyond the rounding of the clock conversions), and at least half one period late
    // to within that rounding.
    EXPECT_GE(sorted.front(), -2) << "frames beyond one period:" << all;
    EXPECT_LE(sorted[notes / 2], 2) << "frames beyond one period:" << all;
}

}  // namespace

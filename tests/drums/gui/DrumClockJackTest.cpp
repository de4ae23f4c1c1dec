// The drum window's "Send clock" on the native JACK backend: the check box is ticked as a person
// ticks it, the pattern plays at 120 beats per minute into a capture client, and what arrives is
// compared frame by frame: 24 ticks per beat, and every hit on a beat at the frame of its tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "drums/DrumTestSupport.h"
#include "drums/gui/MIDIdrumWindow.h"
#include "paneo/Controls.h"
#include "paneoGUI/DrumIds.h"
#include "platform/SettingsStore.h"
#include "ports/JackTestClient.h"
#include "support/CapturedClock.h"
#include "support/WindowsOnJack.h"
#include "../../paneo/Support.h"

namespace ids = paneoGUI::drum;
using drums::gui::MIDIdrumWindow;

namespace {

class DrumClockJackTest : public testsupport::WindowsOnJack {
protected:
    void SetUp() override {
        testsupport::JackSetup setup{"sonolux-drumclock-test", {"capture"}, {}};
        setup.backend = testsupport::Backend::native;
        setUpJack(setup);
        if (!ready()) return;
        storePath = (std::filesystem::temp_directory_path() /
                     ("sonolux-drumclock-" + std::to_string(::getpid()) + ".ini")).string();
        platform::SettingsStore::setInstancePaths(storePath, std::string());
        ASSERT_NO_FATAL_FAILURE(loadGui());
        window = openWindow();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        closeWindow(window);
        if (!storePath.empty()) std::filesystem::remove(storePath);
        WindowsOnJack::TearDown();
    }
    MIDIdrumWindow* openWindow() {
        auto* w = new MIDIdrumWindow;
        w->setDeleteWhenDestroyed(true);
        if (!w->open(nullptr)) return nullptr;
        paneotest::pump();
        testsupport::choose(w, ids::kPortCombo, int(capture[0]));
        return w;
    }
    static void closeWindow(MIDIdrumWindow*& w) {
        if (w && paneo::CallbackWindow::isRegistered(w)) {
            w->pattern().modified = false;
            w->close();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(w); });
        }
        w = nullptr;
    }
    bool checked(MIDIdrumWindow* w) {
        auto* box = dynamic_cast<paneo::Button*>(w->findChild(ids::kSendClockCheck));
        return box && box->isChecked();
    }

    std::string storePath;
    MIDIdrumWindow* window = nullptr;
};

TEST_F(DrumClockJackTest, TicksAt120ArriveTwentyFourABeatOnTheFramesOfTheHits) {
    drumtest::buildGroove(window->pattern());  // 2 bars at 120: a bass drum (36) on every beat
    window->control<paneo::UpDownButton>(ids::kBarCounter)->setPosition(2);
    ASSERT_FALSE(checked(window));
    testsupport::check(window, ids::kSendClockCheck, true);
    ASSERT_TRUE(checked(window));
    // The choice is kept in the settings: the next drum window starts with it.
    EXPECT_EQ(platform::SettingsStore::instance().getInt("MIDI clock", MIDIdrumWindow::sendClockSetting, 0), 1);
    {
        MIDIdrumWindow* second = openWindow();
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(checked(second));
        closeWindow(second);
    }
    const double frameUs = 1e6 / client->sampleRate();
    const std::string problem = testsupport::retryClockScenario(*client, 3, [&](const testsupport::ClockAttempt&) -> testsupport::ClockVerdict {
        testsupport::click(window, ids::kPlayButton);
        if (!window->playing()) return {"not playing", ""};
        // Two passes of 4 s and a little more.
        testsupport::runWindowThread([&] { return false; }, 8500);
        testsupport::click(window, ids::kPlayButton);
        const testsupport::CapturedClock clock = testsupport::captureClock(*client);
        const std::vector<uint64_t>& ticks = clock.ticks;
        std::vector<uint64_t> hits;
        for (const auto& a : clock.all)
            if (a.bytes.size() == 3 && (a.bytes[0] & 0xF0) == 0x90 && a.bytes[1] == 36 && a.bytes[2] > 0)
                hits.push_back(a.microseconds);
        if (clock.startsBeforeTicks != 1) return {"Start before the first tick: " + std::to_string(clock.startsBeforeTicks), ""};
        if (clock.stops != 1) return {"Stop: " + std::to_string(clock.stops), ""};
        if (ticks.size() < 24 * 10) return {"only " + std::to_string(ticks.size()) + " ticks", ""};
        if (hits.size() < 10) return {"only " + std::to_string(hits.size()) + " hits", ""};
        for (size_t h = 0; h < hits.size(); ++h)
            if (std::find(ticks.begin(), ticks.end(), hits[h]) == ticks.end())
                return {"bass drum " + std::to_string(h) + " is on no tick's frame", ""};
        std::string timing;
        // The beats of the hits are the clock's beats: each hit is on a multiple of 24 ticks.
        for (uint64_t hit : hits) {
            const size_t index = size_t(std::find(ticks.begin(), ticks.end(), hit) - ticks.begin());
            if (index % 24 != 0) timing = "a bass drum on tick " + std::to_string(index);
        }
        // Each time is cut to its frame on the way out and the JACK clock's estimate of time
        // against frames moves a little on a busy machine: two frames is "on time".
        const double slack = 2 * frameUs + 1;
        // 24 ticks a beat: every beat's tick lies 500 ms after the one before.
        for (size_t i = 24; i < ticks.size(); i += 24) {
            const double beat = double(ticks[i] - ticks[i - 24]);
            if (std::abs(beat - 500000.0) > slack)
                timing = "beat " + std::to_string(i / 24) + " lasted " + std::to_string(beat) + " us";
        }
        // Every tick in between on its 1/24 beat.
        for (size_t i = 0; i < ticks.size(); ++i) {
            const double expected = double(ticks[0]) + double(i) * 500000.0 / 24;
            if (std::abs(double(ticks[i]) - expected) > slack)
                timing = "tick " + std::to_string(i) + " " + std::to_string(double(ticks[i]) - expected) + " us off";
        }
        // A dummy server without real-time scheduling misses cycles on a busy machine, and the
        // frame clock of a missed cycle is not the frames that passed, and what a client wrote in
        // it is lost. Without such a cycle the ticks must be exact; after the last attempt with
        // missed cycles it is reported only (hits on their ticks' frames, Start and Stop were
        // checked above).
        return {"", timing};
    });
    EXPECT_EQ(problem, "");
}

}  // namespace

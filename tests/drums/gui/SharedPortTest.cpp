// A drum groove and the recorder on one JACK port: the drum window plays its groove to a JACK
// capture port while the recorder, on the same port, plays, stops, switches MIDI through on and off,
// plays again and is closed. Each window opens and lets go of the port for itself only, so the
// groove goes on without losing a hit until the drum window stops it, and that stop closes the
// port.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "drums/DrumTestSupport.h"
#include "drums/gui/MIDIdrumWindow.h"
#include "paneo/MessageQueue.h"
#include "paneoGUI/DrumIds.h"
#include "support/WindowsOnJack.h"

namespace ids = paneoGUI::recorder;
namespace drumIds = paneoGUI::drum;
using drums::gui::MIDIdrumWindow;
using player::gui::MIDIrecorderWindow;
using testsupport::note;

namespace {

class SharedPortTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        // The synthesizer can start (ALSA's null device), so a play that starts it would show.
        setUpJack(2, "null");
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
        drums::DrumPattern groove;
        drumtest::buildGroove(groove);
        groovePath = (std::filesystem::temp_directory_path() /
                      ("sonolux-shared-" + std::to_string(::getpid()) + "-groove.drum"))
                         .string();
        ASSERT_TRUE(groove.savePattern(groovePath, drums::PatternFileKind::drum));
    }
    void TearDown() override {
        if (drum && paneo::CallbackWindow::isRegistered(drum)) {
            drum->pattern().modified = false;
            drum->close();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(drum); });
        }
        if (!groovePath.empty()) std::filesystem::remove(groovePath);
        RecorderOnJack::TearDown();
    }

    // The groove's note-ons that arrived at the shared port (its hits leave on channel 10).
    std::vector<testing_jack::MidiArrival> grooveHits() {
        std::vector<testing_jack::MidiArrival> hits;
        for (const auto& a : client->received(0))
            if (a.bytes.size() == 3 && a.bytes[0] == 0x99 && a.bytes[2] > 0) hits.push_back(a);
        return hits;
    }
    // Every hit the groove was due to play from its first hit until before (JACK clock), that did
    // not arrive within a generous window of its time: "" or the first ones missing.
    std::string lostHits(const std::vector<drumtest::Hit>& pass, uint32_t passMs, uint64_t before) {
        const auto got = grooveHits();
        if (got.empty()) return "no hit of the groove arrived";
        const uint64_t origin = got[0].microseconds;
        std::vector<bool> used(got.size(), false);
        std::string lost;
        size_t lostCount = 0, due = 0;
        for (uint32_t k = 0;; ++k) {
            bool any = false;
            for (const drumtest::Hit& hit : pass) {
                const double at = double(k) * passMs + hit.on;
                if (origin + uint64_t(at * 1000.0) + 200000 > before) continue;
                any = true;
                ++due;
                bool found = false;
                for (size_t i = 0; i < got.size() && !found; ++i) {
                    const double t = (double(got[i].microseconds) - double(origin)) / 1000.0;
                    if (!used[i] && got[i].bytes[1] == hit.note && std::abs(t - at) < 150.0) used[i] = found = true;
                }
                if (!found && lostCount++ < 4)
                    lost += " note " + std::to_string(hit.note) + " at " + std::to_string(int(at)) + " ms";
            }
            if (!any) break;
        }
        if (lostCount == 0) return "";
        return std::to_string(lostCount) + " of " + std::to_string(due) + " hits lost:" + lost;
    }

    std::string groovePath;
    MIDIdrumWindow* drum = nullptr;
};

TEST_F(SharedPortTest, TheGrooveKeepsItsPortWhileTheRecorderPlaysStopsSwitchesThroughAndCloses) {
    const size_t shared = capture[0];
    const std::string problem = testing_jack::retryOverXruns(*client, 2, [&]() -> std::string {
        closeRecorder();
        if (drum && paneo::CallbackWindow::isRegistered(drum)) {
            drum->close();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(drum); });
        }
        if (ports::isOutputDeviceOpen(shared)) return "the shared port is open before the scenario";
        client->clearReceived();

        drum = new MIDIdrumWindow;
        drum->setDeleteWhenDestroyed(true);
        if (!drum->open(nullptr, groovePath)) return "the drum window did not open";
        paneotest::pump();
        choose(drum, drumIds::kPortCombo, int(shared));
        if (drum->pattern().bars != 2) return "the groove has " + std::to_string(drum->pattern().bars) + " bars";
        const std::vector<drumtest::Hit> pass = drumtest::hits(drum->pattern().events());
        const uint32_t passMs = drum->pattern().patternLength();
        click(drum, drumIds::kPlayButton);
        if (!drum->playing()) return "the groove does not play";
        if (ports::outputDeviceOpenCount(shared) != 1) return "the groove did not open its port once";
        testsupport::runWindowThread([] { return false; }, 500);

        openRecorder();
        for (uint32_t i = 0; i < 20; ++i) {
            recorder->song.addEvent(note(i * 100, 0x90, 72, 90, uint16_t(shared)));
            recorder->song.addEvent(note(i * 100 + 50, 0x80, 72, 0, uint16_t(shared)));
        }
        auto openCount = [&](const char* when, int64_t expected) -> std::string {
            const int64_t n = ports::outputDeviceOpenCount(shared);
            if (n == expected && ports::isOutputDeviceOpen(shared)) return "";
            return std::string(when) + ": the shared port is " +
                   (ports::isOutputDeviceOpen(shared) ? "open " + std::to_string(n) + " times" : "closed") +
                   ", expected open " + std::to_string(expected) + " times";
        };

        click(recorder, ids::kPlayButton);
        if (recorder->state() != MIDIrecorderWindow::playing) return "the recorder does not play";
        if (std::string p = openCount("while the recorder plays", 2); !p.empty()) return p;
        // The song plays on the shared port only: no other port and no synthesizer open for it.
        if (ports::isOutputDeviceOpen(capture[1])) return "the recorder's play opened a port its song does not use";
        if (ports::isOutputDeviceOpen(synthPort)) return "the recorder's play started the synthesizer";
        testsupport::runWindowThread([] { return false; }, 1000);
        click(recorder, ids::kPlayButton);
        if (recorder->state() != MIDIrecorderWindow::idle) return "the recorder did not stop";
        if (std::string p = openCount("after the recorder stopped", 1); !p.empty()) return p;
        testsupport::runWindowThread([] { return false; }, 500);

        check(recorder, ids::kThroughCheck, true);
        if (std::string p = openCount("with through on", 2); !p.empty()) return p;
        testsupport::runWindowThread([] { return false; }, 500);
        check(recorder, ids::kThroughCheck, false);
        if (std::string p = openCount("with through off again", 1); !p.empty()) return p;
        testsupport::runWindowThread([] { return false; }, 500);

        click(recorder, ids::kPlayButton);
        testsupport::runWindowThread([] { return false; }, 500);
        closeRecorder();
        if (std::string p = openCount("after the recorder closed while playing", 1); !p.empty()) return p;
        testsupport::runWindowThread([] { return false; }, 1500);

        const uint64_t stopped = client->now();
        click(drum, drumIds::kPlayButton);
        if (drum->playing()) return "the groove does not stop";
        if (ports::isOutputDeviceOpen(shared) || ports::outputDeviceOpenCount(shared) != 0)
            return "the groove's stop left the port open " + std::to_string(ports::outputDeviceOpenCount(shared)) + " times";
        testsupport::runWindowThread([] { return false; }, 300);
        // Closing the drum window afterwards changes nothing more.
        drum->pattern().modified = false;
        drum->close();
        paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(drum); });
        if (ports::outputDeviceOpenCount(shared) != 0) return "closing the drum window changed the port's count";
        return lostHits(pass, passMs, stopped);
    });
    EXPECT_EQ(problem, "");
}

}  // namespace

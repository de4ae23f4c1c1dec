// The synthesizer's displays are told through posted messages, never under a lock: a player thread
// opens and closes the synthesizer port over and over while the window thread sends to that port
// and handles the posted starts and stops. Also run under ThreadSanitizer. Were the displays told
// synchronously under the port's or the start/stop lock, the window thread, waiting for the port,
// could never run the call and both threads would wait for ever.
#include "bridge/PostedSynthesizerDisplays.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "foundation/Thread.h"
#include "midi/MidiData.h"
#include "paneo/MessageQueue.h"
#include "paneo/PopupWindow.h"
#include "ports/OutputDevice.h"
#include "support/LoopbackPorts.h"
#include "synth/AudioThread.h"
#include "tests/paneo/Support.h"
#include "tests/ports/JackTestClient.h"

namespace {

bool jackServerAnswers() {
    jack_status_t status;
    jack_client_t* client = jack_client_open("sonolux-displays-probe", JackNoStartServer, &status);
    if (!client) return false;
    jack_client_close(client);
    return true;
}

// The receiving window; its displays are a second real window, shown and hidden.
class DisplaysHost : public paneo::PopupWindow, public synth::gui::MeterDisplays {
public:
    paneo::PopupWindow meter;
    int starts = 0, stops = 0, wrongThread = 0;

    paneo::ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        if (synth::gui::dispatchDisplaysMessage(message, *this)) return paneo::psProcessed;
        return paneo::PopupWindow::handleMessage(message, wParam, lParam);
    }
    void showAndStart() override {
        if (!paneo::isWindowThread()) ++wrongThread;
        ++starts;
        meter.show();
    }
    void stopAndHide() override {
        if (!paneo::isWindowThread()) ++wrongThread;
        ++stops;
        meter.hide();
    }
};

// Opens and closes one port, as a player does at every start and end.
class OpenCloser : public tix::Thread {
public:
    OpenCloser(size_t port, int rounds) : port_(port), rounds_(rounds) {}
    void ExecuteThread() override {
        for (int i = 0; i < rounds_ && !terminated.load(); ++i) {
            if (ports::openOutputDevice(port_)) ++opened;
            ports::sendShortMessage(port_, midi::packMessage(0x90, uint8_t(40 + i % 40), 90));
            ports::closeOutputDevice(port_);
        }
    }
    std::atomic<int> opened{0};

private:
    size_t port_;
    int rounds_;
};

class SynthesizerDisplaysTest : public testsupport::LoopbackPortsTest {
protected:
    void SetUp() override {
        NEED_DISPLAY();
        if (!jackServerAnswers()) SKIP_OR_FAIL_WITHOUT_JACK();
        ::setenv("ALSA_CONFIG_PATH", SONOLUX_TEST_DATA "/asoundrc", 1);
        buildLoopbackPorts({"A"}, "displays", "default");
        synthPort = ports::outputDeviceCount() - 1;
        ASSERT_TRUE(ports::isSynthesizerPort(synthPort));
        // A JACK server that has just started may not take clients yet.
        bool ready = false;
        for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
            ready = ports::openOutputDevice(synthPort);
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(ready) << synth::synthesizerFailure();
        ports::closeOutputDevice(synthPort);

        paneo::initWindowThread();
        host.move(0, 0, 200, 60);
        ASSERT_TRUE(host.create(nullptr));
        host.meter.move(0, 100, 256, 100);
        ASSERT_TRUE(host.meter.create(nullptr));
        host.meter.hide();
        adapter = std::make_unique<synth::gui::PostedSynthesizerDisplays>(host);
        synth::setSynthesizerDisplays(adapter.get());
    }
    void TearDown() override {
        synth::setSynthesizerDisplays(nullptr);
        releaseLoopbackPorts();
        paneo::dispatchPosted();
        if (host.isCreated()) host.destroyWindow();
    }
    size_t synthPort = 0;
    DisplaysHost host;
    std::unique_ptr<synth::gui::PostedSynthesizerDisplays> adapter;
};

TEST_F(SynthesizerDisplaysTest, APlayerOpensAndClosesTheSynthesizerWhileTheWindowThreadSendsToIt) {
    constexpr int rounds = 1000;
    tix::Ref<OpenCloser> player(new OpenCloser(synthPort, rounds));
    player->StartThread();
    uint64_t sent = 0;
    while (player->isRunning.load()) {
        // The window thread plays through the same port (MIDI through, the synthesizer window's
        // test notes) and handles what the player's opens and closes posted.
        ports::sendShortMessage(synthPort, midi::packMessage(0x90, 60, 100));
        ports::sendShortMessage(synthPort, midi::packMessage(0x80, 60, 0));
        sent += 2;
        paneo::dispatchPending(1);
    }
    player->WaitForThread();
    paneo::dispatchPosted();

    EXPECT_EQ(player->opened.load(), rounds) << synth::synthesizerFailure();
    EXPECT_GT(sent, 0u);
    EXPECT_GE(host.starts, 1);
    EXPECT_GE(host.stops, 1);
    EXPECT_EQ(host.wrongThread, 0);
    EXPECT_FALSE(synth::synthesizerRunning());
    EXPECT_EQ(synth::synthesizerUseCount(), 0);
    EXPECT_FALSE(host.meter.isVisible()) << "after the last stop the displays are hidden";
}

// Reports from two threads can arrive in either order: each is checked against the present state.
TEST_F(SynthesizerDisplaysTest, ALateReportDoesNotUndoTheSynthesizersPresentState) {
    ASSERT_TRUE(ports::openOutputDevice(synthPort)) << synth::synthesizerFailure();
    paneo::dispatchPosted();
    ASSERT_EQ(host.starts, 1);
    ASSERT_TRUE(host.meter.isVisible());

    adapter->stopDisplays();  // a stop that was overtaken by a start
    paneo::dispatchPosted();
    EXPECT_EQ(host.stops, 0);
    EXPECT_TRUE(host.meter.isVisible());

    ports::closeOutputDevice(synthPort);
    adapter->startDisplays();  // a start that was overtaken by the stop
    paneo::dispatchPosted();
    EXPECT_EQ(host.stops, 1);
    EXPECT_EQ(host.starts, 1);
    EXPECT_FALSE(host.meter.isVisible());
}

}  // namespace

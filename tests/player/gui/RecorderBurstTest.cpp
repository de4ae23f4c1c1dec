// A burst of input through the recorder window: a JACK test client plays 10,000 note messages a
// second for two seconds into the window's input with MIDI through on, while the piano display
// draws them. Every message must leave at the output port in the order it came in, and the window
// thread must keep answering calls from another thread while the burst lasts.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "player/gui/PianoArea.h"
#include "ports/InputDevice.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "support/WindowsOnJack.h"
#include "../../paneo/Support.h"

namespace ids = paneoGUI::recorder;
using player::gui::MIDIrecorderWindow;
using testing_jack::JackTestClient;
using testsupport::Bytes;
using testsupport::hex;

namespace {

constexpr size_t messagesPerSecond = 10000;
constexpr size_t burstSeconds = 2;
constexpr size_t burstSize = messagesPerSecond * burstSeconds;

// Blocks of 16: eight note-ons, then their eight note-offs, on a channel and with a base note that
// move from block to block, with velocities that differ from message to message, so a lost,
// doubled or swapped message shows in the byte sequence. No note-on has velocity 0 (the event path
// sends that as a note-off).
std::vector<Bytes> burstMessages() {
    std::vector<Bytes> messages;
    messages.reserve(burstSize);
    for (size_t i = 0; i < burstSize; ++i) {
        const size_t block = i / 16, m = i % 16;
        const uint8_t channel = uint8_t(block % 16);
        const uint8_t base = uint8_t(36 + block % 48);
        if (m < 8)
            messages.push_back({uint8_t(0x90 | channel), uint8_t(base + m), uint8_t(1 + (i * 7) % 127)});
        else
            messages.push_back({uint8_t(0x80 | channel), uint8_t(base + m - 8), uint8_t((i * 3) % 128)});
    }
    return messages;
}

class RecorderBurstTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        setUpJack({"sonolux-burst-test", {"capture"}});
        if (!ready()) return;
        loadGui();
        openRecorder();
        capturePort = capture[0];
    }

    // Dispatches on the window thread until nothing more arrives at the capture port for a while
    // (what an earlier attempt left on its way), or a generous limit.
    void settle() {
        size_t seen = SIZE_MAX;
        for (int quiet = 0, rounds = 0; quiet < 20 && rounds < 2000; ++rounds) {
            paneo::dispatchPending(10);
            const size_t now = client->received(0).size();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
    }

    size_t capturePort = 0;
    MIDIrecorderWindow*& window = recorder;
};

TEST_F(RecorderBurstTest, EveryMessageOfABurstPassesThroughInOrderAndTheWindowKeepsAnswering) {
    auto* through = window->control<paneo::Button>(ids::kThroughCheck);
    ASSERT_NE(through, nullptr);
    through->setCheck(1);
    through->handle()->do_callback();
    paneotest::pump();
    ASSERT_TRUE(ports::isInputDeviceOpen(keysInput));
    ASSERT_TRUE(ports::isOutputDeviceOpen(capturePort));
    player::gui::PianoArea* piano = window->pianoArea();
    ASSERT_NE(piano, nullptr);

    const std::vector<Bytes> sent = burstMessages();
    auto burst = [&]() -> std::string {
        settle();  // the through switch's own messages, or an earlier attempt's rest
        client->clearReceived();

        // The keys play the burst at its rate: at each moment as many messages are queued as are
        // due by then, and the client sends the queue in its next cycle.
        std::atomic<bool> burstOver{false};
        std::thread keys([&] {
            const auto start = std::chrono::steady_clock::now();
            size_t next = 0;
            while (next < sent.size()) {
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const size_t due = std::min(sent.size(), size_t(seconds * messagesPerSecond));
                for (; next < due; ++next) client->send(0, sent[next]);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            burstOver.store(true);
        });

        // Another thread keeps asking the window thread for the piano display's held input notes;
        // each answer that comes back before the keys have queued the whole burst counts.
        std::atomic<size_t> answersDuringBurst{0};
        std::atomic<size_t> mostHeld{0};
        std::atomic<bool> askerDone{false};
        std::thread asker([&] {
            while (!burstOver.load()) {
                size_t held = 0;
                paneo::callOnWindowThread([&] { held = piano->heldNotes(player::NoteSide::input).size(); });
                if (!burstOver.load()) ++answersDuringBurst;
                mostHeld.store(std::max(mostHeld.load(), held));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            askerDone.store(true);
        });

        // The window thread (this one) dispatches input, draws and answers until the burst has
        // arrived, or, once it was sent, nothing more has come for a while (a lost message).
        size_t seen = 0;
        auto lastChange = std::chrono::steady_clock::now();
        while (!(askerDone.load() && client->allSent() && client->received(0).size() >= sent.size())) {
            paneo::dispatchPending(2);
            const size_t now = client->received(0).size();
            if (now != seen || !askerDone.load() || !client->allSent()) {
                seen = now;
                lastChange = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastChange > std::chrono::seconds(3)) {
                break;
            }
        }
        keys.join();
        asker.join();
        settle();

        const auto arrived = client->received(0);
        for (size_t i = 0; i < std::min(arrived.size(), sent.size()); ++i)
            if (arrived[i].bytes != sent[i])
                return "message " + std::to_string(i) + " of the burst arrived as " + hex(arrived[i].bytes) +
                       ", sent as " + hex(sent[i]) + " (" + std::to_string(arrived.size()) + " arrived)";
        if (arrived.size() != sent.size())
            return std::to_string(arrived.size()) + " messages arrived of " + std::to_string(sent.size());
        if (answersDuringBurst.load() == 0) return "the window thread answered no call during the burst";
        if (mostHeld.load() == 0) return "the piano display never held an input note";
        return "";
    };
    int attempt = 0;
    const std::string problem = testing_jack::retryOverXruns(*client, 6, [&]() -> std::string {
        const std::string result = burst();
        // A repeated attempt says why: a loss the server's missed cycles explain, or not.
        if (!result.empty())
            std::fprintf(stderr, "burst attempt %d: %s (xruns so far %u)\n", ++attempt, result.c_str(), client->xruns());
        return result;
    });
    EXPECT_EQ(problem, "");
}

}  // namespace

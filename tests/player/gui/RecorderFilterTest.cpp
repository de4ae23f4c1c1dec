// Through and filter, from a JACK input to JACK capture ports, through the recorder window: the
// through and filter boxes switched by their own callbacks, the rules set in the recorder's rule
// list, and what arrives at two capture ports compared message by message.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/FilterRule.h"
#include "player/gui/MIDIrecorderWindow.h"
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

player::FilterRule rule(int32_t outputPort, int32_t condition, uint8_t note, bool stop, const char* volume = "") {
    player::FilterRule r;
    r.name = tix::STRING("test rule");
    r.outputPort = outputPort;
    r.condition = condition;
    r.note = note;
    r.stopFlag = stop;
    r.newVolume = tix::STRING(volume);
    return r;
}

class RecorderFilterTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        setUpJack({"sonolux-filter-test", {"capture-a", "capture-b"}});
        if (!ready()) return;
        port[0] = capture[0];
        port[1] = capture[1];
        loadGui();
        // The default port is capture-a; the only input the keys.
        openRecorder();
    }

    // A check box as a person switches it: its state, then its own callback.
    void check(int id, bool on) { testsupport::check(window, id, on, 20); }
    std::vector<Bytes> notesAt(size_t capture) {
        std::vector<Bytes> notes;
        for (const auto& a : client->received(capture))
            if (!a.bytes.empty() && (a.bytes[0] & 0xE0) == 0x80) notes.push_back(a.bytes);
        return notes;
    }
    // Dispatches on the window thread until no more arrives at either capture port for a while.
    void settle() {
        size_t seen = SIZE_MAX;
        for (int quiet = 0, rounds = 0; quiet < 20 && rounds < 1000; ++rounds) {
            paneo::dispatchPending(10);
            const size_t now = client->received(0).size() + client->received(1).size();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
    }
    // The keys play sent; the note messages at capture-a and capture-b must be exactly expectA and
    // expectB. Repeated only when the JACK server missed cycles. Returns "" or what differed.
    std::string playAndCompare(const std::vector<Bytes>& sent, const std::vector<Bytes>& expectA,
                               const std::vector<Bytes>& expectB) {
        return testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
            settle();
            client->clearReceived();
            for (const Bytes& m : sent) client->send(0, m);
            paneotest::pumpUntil([&] {
                return client->allSent() && notesAt(0).size() >= expectA.size() && notesAt(1).size() >= expectB.size();
            });
            settle();  // anything more than expected
            const auto a = notesAt(0), b = notesAt(1);
            if (a == expectA && b == expectB) return "";
            return "capture-a got " + hex(a) + " (expected " + hex(expectA) + "), capture-b got " + hex(b) +
                   " (expected " + hex(expectB) + ")";
        });
    }

    size_t port[2] = {0, 0};
    MIDIrecorderWindow*& window = recorder;
};

TEST_F(RecorderFilterTest, WithoutTheFilterAKeyGoesToThePortOfTheInputsInstrumentNotTheDefaultPort) {
    ports::setInputDeviceInstrument(keysInput, tix::STRING("Test Organ"));
    ports::setOutputDeviceInstrument(port[1], tix::STRING("Test Organ"));
    check(ids::kThroughCheck, true);
    ASSERT_TRUE(ports::isInputDeviceOpen(keysInput));
    // Switching through on opened the instrument's port beside the default port.
    ASSERT_TRUE(ports::isOutputDeviceOpen(port[1]));
    EXPECT_EQ(playAndCompare({{0x90, 62, 80}, {0x80, 62, 0}}, {}, {{0x90, 62, 80}, {0x80, 62, 0}}), "");
}

TEST_F(RecorderFilterTest, RulesApplyInOrderUntilOneThatStops) {
    // A: notes from 60 up to capture-a, going on; B: every note to capture-b, stopping.
    window->eventPath().filterRules().assign({rule(int32_t(port[0]), player::noteAtLeast, 60, false),
                                              rule(int32_t(port[1]), player::noteAtLeast, 0, true)});
    check(ids::kFilterCheck, true);
    check(ids::kThroughCheck, true);
    ASSERT_TRUE(ports::isInputDeviceOpen(keysInput));
    EXPECT_EQ(playAndCompare({{0x90, 64, 90}, {0x90, 50, 70}},  //
                             {{0x90, 64, 90}},                  //
                             {{0x90, 64, 90}, {0x90, 50, 70}}),
              "");
}

TEST_F(RecorderFilterTest, VelocityRulesRescaleNoteOns) {
    struct Case {
        const char* volume;
        std::vector<uint8_t> in, out;
        bool sounding = false;  // the keys sound on the port before (a note-off for a silent key is not sent)
    };
    const Case cases[] = {
        {"50%", {101}, {51}},
        {"+10", {120}, {127}},
        {"-200", {101}, {0}, true},
        {"Auto", {50, 100, 50}, {127, 127, 64}},
    };
    check(ids::kFilterCheck, true);
    check(ids::kThroughCheck, true);
    ASSERT_TRUE(ports::isInputDeviceOpen(keysInput));
    uint8_t key = 48;  // each case its own keys, so one case's messages cannot pass for another's
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        // A fresh rule each time, so "Auto" starts from its first velocity.
        window->eventPath().filterRules().assign({rule(int32_t(port[0]), player::noteAtLeast, 0, true, c.volume)});
        std::vector<Bytes> sent, expected;
        for (size_t i = 0; i < c.in.size(); ++i) {
            ++key;
            // Struck straight on the port; it arrives before the comparison starts.
            if (c.sounding) ports::sendShortMessage(port[0], midi::packMessage(0x90, key, 64));
            sent.push_back({0x90, key, c.in[i]});
            // A note-on whose velocity became 0 leaves as a note-off.
            expected.push_back(c.out[i] == 0 ? Bytes{0x80, key, 0} : Bytes{0x90, key, c.out[i]});
        }
        EXPECT_EQ(playAndCompare(sent, expected, {}), "");
    }
}

TEST_F(RecorderFilterTest, DroppedNoteOffsDoNotArriveWithOrWithoutTheFilter) {
    check(ids::kNoteOffCheck, true);
    check(ids::kThroughCheck, true);
    ASSERT_TRUE(ports::isInputDeviceOpen(keysInput));
    const std::vector<Bytes> keys = {{0x90, 60, 100}, {0x80, 60, 40}, {0x91, 62, 90}, {0x91, 62, 0}};
    EXPECT_EQ(playAndCompare(keys, {{0x90, 60, 100}, {0x91, 62, 90}}, {}), "");

    window->eventPath().filterRules().assign({rule(int32_t(port[1]), player::noteAtLeast, 0, true)});
    check(ids::kFilterCheck, true);
    EXPECT_EQ(playAndCompare(keys, {}, {{0x90, 60, 100}, {0x91, 62, 90}}), "");
}

TEST_F(RecorderFilterTest, ThePlayerSendsANoteNoRuleTakesUnchangedToItsTracksPort) {
    // Only channel 1 has a rule (to capture-b); the song plays one note on channel 1 and one on
    // channel 2 on capture-a's track.
    player::FilterRule channelOne = rule(int32_t(port[1]), player::noteAtLeast, 0, true);
    channelOne.channel = 0;
    window->eventPath().filterRules().assign({channelOne});
    check(ids::kFilterCheck, true);
    auto note = [&](uint32_t time, uint8_t status, uint8_t key, uint8_t velocity) {
        midi::MidiEvent e;
        e.time = time;
        e.track = uint16_t(port[0]);
        e.message = midi::packMessage(status, key, velocity);
        return e;
    };
    window->song.addEvent(note(0, 0x90, 60, 100));
    window->song.addEvent(note(0, 0x91, 62, 90));
    window->song.addEvent(note(100, 0x80, 60, 0));
    window->song.addEvent(note(100, 0x81, 62, 0));
    const std::vector<Bytes> expectA = {{0x91, 62, 90}, {0x81, 62, 0}};
    const std::vector<Bytes> expectB = {{0x90, 60, 100}, {0x80, 60, 0}};
    const std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        settle();
        client->clearReceived();
        window->control(ids::kPlayButton)->handle()->do_callback();
        paneotest::pumpUntil([&] { return window->state() == MIDIrecorderWindow::idle; });
        settle();
        const auto a = notesAt(0), b = notesAt(1);
        if (a == expectA && b == expectB) return "";
        return "capture-a got " + hex(a) + " (expected " + hex(expectA) + "), capture-b got " + hex(b) +
               " (expected " + hex(expectB) + ")";
    });
    EXPECT_EQ(problem, "");
}

}  // namespace

// What a keyboard plays into the recorder, beside the notes: a clock source's timing bytes, active
// sensing and a bulk dump. Played in from a JACK port while the recorder records with MIDI through
// on, and compared with what the take holds and what the through port received.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "paneo/MessageQueue.h"
#include "support/WindowsOnJack.h"

namespace ids = paneoGUI::recorder;
using player::gui::MIDIrecorderWindow;
using testsupport::Bytes;

namespace {

std::string hex(const Bytes& m) {
    std::string text;
    char b[4];
    for (size_t i = 0; i < m.size() && i < 8; ++i) {
        std::snprintf(b, sizeof b, "%02X", m[i]);
        text += (i ? " " : "") + std::string(b);
    }
    if (m.size() > 8) text += " ... (" + std::to_string(m.size()) + " bytes)";
    return "[" + text + "]";
}

// Counts the clock and transport bytes the inputs hand on.
class ClockCounter : public ports::MidiClockListener {
public:
    void midiClock(size_t, uint8_t status, uint32_t) override { ++counts[status - 0xF8]; }
    std::atomic<int> counts[8] = {};
};

class RecorderLiveInputTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        setUpJack(1);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
        openRecorder();
    }
};

TEST_F(RecorderLiveInputTest, TheTakeHoldsTheNotesAndTheDumpAndThroughPassesOnlyTheNotes) {
    const Bytes dump = [] {
        Bytes d(2048);
        for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t((i * 7) % 128);
        d.front() = 0xF0;
        d.back() = 0xF7;
        return d;
    }();
    std::vector<Bytes> notes;
    for (int i = 0; i < 12; ++i) {
        notes.push_back({0x90, uint8_t(60 + i), uint8_t(40 + i)});
        notes.push_back({0x80, uint8_t(60 + i), 0});
    }
    check(recorder, ids::kThroughCheck, true);
    ASSERT_TRUE(ports::isInputDeviceOpen(keysInput));
    ASSERT_TRUE(ports::isOutputDeviceOpen(capture[0]));
    ClockCounter clock;
    ports::setMidiClockListener(&clock);
    struct Uninstall {
        ~Uninstall() { ports::setMidiClockListener(nullptr); }
    } uninstall;

    const std::string problem = testing_jack::retryOverXruns(*client, 3, [&]() -> std::string {
        if (recorder->state() == MIDIrecorderWindow::recording) click(recorder, ids::kRecordButton);
        paneotest::pump(20);
        client->clearReceived();
        for (auto& c : clock.counts) c = 0;
        click(recorder, ids::kRecordButton);
        if (recorder->state() != MIDIrecorderWindow::recording) return "not recording";
        // The start of the recording resets the port (system reset, all notes and sounds off on
        // every channel); what arrives after that is what through passes.
        paneotest::pumpUntil([&] { return arrived(0).size() >= 33; }, 300);
        paneotest::pump(10);
        client->clearReceived();
        // A clock source at 120 beats per minute (a clock byte every 20 ms) that starts and stops,
        // a keyboard's active sensing, and the notes and the dump in between, all at once.
        std::atomic<bool> played{false};
        std::thread keys([&] {
            const auto start = std::chrono::steady_clock::now();
            client->send(0, {0xFA});
            for (int tick = 0; tick < 60; ++tick) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * tick));
                client->send(0, {0xF8});
                if (tick % 5 == 0) client->send(0, {0xFE});
                if (tick % 2 == 0 && size_t(tick / 2) < notes.size()) client->send(0, notes[size_t(tick / 2)]);
                if (tick == 30) client->send(0, dump);
                if (tick == 40) client->send(0, {0xFB});
            }
            client->send(0, {0xFC});
            client->send(0, {0xFF});
            played = true;
        });
        while (!played.load() || !client->allSent()) paneo::dispatchPending(10);
        keys.join();
        // Everything is in once the notes are; then a little more for anything that should not be.
        paneotest::pumpUntil([&] { return recorder->song.eventCount() >= notes.size() + 1; }, 300);
        paneotest::pump(30);
        const std::vector<Bytes> through = arrived(0);
        click(recorder, ids::kRecordButton);
        if (recorder->state() != MIDIrecorderWindow::idle) return "still recording";

        const midi::MidiData& song = recorder->song;
        size_t noteIndex = 0, dumps = 0;
        for (size_t i = 0; i < song.eventCount(); ++i) {
            const midi::MidiEvent& e = song.eventAt(i);
            if (e.status() == 0xF0 && e.sysexData) {
                if (Bytes(e.sysexData->bytes(), e.sysexData->bytes() + e.sysexData->size()) != dump)
                    return "the dump was not recorded as it came";
                if (e.track != capture[0]) return "the dump is on track " + std::to_string(e.track);
                ++dumps;
                continue;
            }
            const Bytes got{e.status(), e.data1(), e.data2()};
            if (noteIndex >= notes.size() || got != notes[noteIndex])
                return "the take holds " + hex(got) + " as event " + std::to_string(i);
            ++noteIndex;
        }
        if (noteIndex != notes.size()) return "the take holds " + std::to_string(noteIndex) + " of the notes";
        if (dumps != 1) return "the take holds " + std::to_string(dumps) + " dumps";
        // The clock and transport bytes went to their own listener, active sensing and reset nowhere.
        if (clock.counts[0] != 60 || clock.counts[2] != 1 || clock.counts[3] != 1 || clock.counts[4] != 1 ||
            clock.counts[6] != 0 || clock.counts[7] != 0)
            return "the clock listener got " + std::to_string(clock.counts[0].load()) + " clocks, start " +
                   std::to_string(clock.counts[2].load()) + ", continue " + std::to_string(clock.counts[3].load()) +
                   ", stop " + std::to_string(clock.counts[4].load());
        if (through != notes) {
            std::string text = "through passed " + std::to_string(through.size()) + " messages:";
            for (size_t i = 0; i < through.size() && i < 6; ++i) text += " " + hex(through[i]);
            return text;
        }
        return "";
    });
    EXPECT_EQ(problem, "");
}

// Outside a recording a dump goes nowhere: it is neither passed through nor kept.
TEST_F(RecorderLiveInputTest, ADumpOutsideARecordingIsNotSentBackOut) {
    check(recorder, ids::kThroughCheck, true);
    ASSERT_TRUE(ports::isInputDeviceOpen(keysInput));
    paneotest::pump(20);
    client->clearReceived();
    const size_t before = recorder->song.eventCount();
    client->send(0, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7});
    client->send(0, {0x90, 64, 100});
    paneotest::pumpUntil([&] { return !arrived(0).empty(); }, 300);
    paneotest::pump(30);
    EXPECT_EQ(arrived(0), (std::vector<Bytes>{{0x90, 64, 100}}));
    EXPECT_EQ(recorder->song.eventCount(), before);
}

}  // namespace

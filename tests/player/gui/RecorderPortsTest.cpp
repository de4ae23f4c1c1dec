// What the recorder does with the output ports when it plays: it opens the ports its song uses and
// no other, sends each of them its set-up at every start (also when another window opened the port
// first), lets go of its own opens only, and after resetting the ports shows no hung note.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/gui/PianoArea.h"
#include "synth/AudioThread.h"
#include "support/WindowsOnJack.h"

namespace ids = paneoGUI::recorder;
using player::gui::MIDIrecorderWindow;
using testsupport::Bytes;
using testsupport::note;

namespace {

class RecorderPortsTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        // ALSA's null device lets the synthesizer start, so a play that starts it shows.
        setUpJack(2, "null");
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
        openRecorder();
    }
    // A song of count notes on port's track, every 100 ms, each held 50 ms.
    void songOn(size_t port, uint32_t count) {
        recorder->song.clear();
        for (uint32_t i = 0; i < count; ++i) {
            recorder->song.addEvent(note(i * 100, 0x90, uint8_t(60 + i % 12), 90, uint16_t(port)));
            recorder->song.addEvent(note(i * 100 + 50, 0x80, uint8_t(60 + i % 12), 0, uint16_t(port)));
        }
    }
};

TEST_F(RecorderPortsTest, APlayOpensOnlyItsSongsPortAndSendsItsSetUpThoughAnotherWindowOpenedIt) {
    // Channel 1 of the port has a voice chosen while nothing was open.
    ports::ChannelSetting voice = ports::channelSetting(capture[0], 0);
    voice.active = true;
    voice.group = tix::STRING("Piano");
    voice.voice = tix::STRING("Bright Piano");
    voice.program = 1;
    ports::setChannelSetting(capture[0], 0, voice);
    // Another window plays on the port already.
    ASSERT_TRUE(ports::openOutputDevice(capture[0]));
    songOn(capture[0], 30);
    paneotest::pump(20);
    client->clearReceived();

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        click(recorder, ids::kPlayButton);
        ASSERT_EQ(recorder->state(), MIDIrecorderWindow::playing);
        EXPECT_EQ(ports::outputDeviceOpenCount(capture[0]), 2);
        EXPECT_FALSE(ports::isOutputDeviceOpen(capture[1])) << "a port the song does not use opened";
        EXPECT_FALSE(ports::isOutputDeviceOpen(synthPort)) << "the synthesizer started";
        EXPECT_FALSE(synth::synthesizerRunning());
        paneotest::pumpUntil([&] {
            for (const Bytes& m : arrived(0))
                if (m.size() == 3 && (m[0] & 0xF0) == 0x90) return true;
            return false;
        });
        click(recorder, ids::kPlayButton);
        ASSERT_EQ(recorder->state(), MIDIrecorderWindow::idle);
        // Only the recorder's own open went: the other window's stays.
        EXPECT_EQ(ports::outputDeviceOpenCount(capture[0]), 1);

        // Before the first note: local control off on every channel, and channel 1's voice.
        const std::vector<Bytes> got = arrived(0);
        std::vector<bool> localOff(16, false);
        bool program = false, noteSeen = false;
        for (const Bytes& m : got) {
            if (m.size() == 3 && (m[0] & 0xF0) == 0x90) {
                noteSeen = true;
                break;
            }
            if (m.size() == 3 && (m[0] & 0xF0) == 0xB0 && m[1] == 122 && m[2] == 0) localOff[m[0] & 0x0F] = true;
            if (m == Bytes{0xC0, 1}) program = true;
        }
        EXPECT_TRUE(noteSeen);
        EXPECT_EQ(std::count(localOff.begin(), localOff.end(), true), 16) << "local control off missing";
        EXPECT_TRUE(program) << "channel 1's voice was not sent before the song";
        paneotest::pump(20);
        client->clearReceived();
    }
    ports::closeOutputDevice(capture[0]);
    EXPECT_FALSE(ports::isOutputDeviceOpen(capture[0]));
}

// Through switched on while a song plays on the synthesizer: when through goes off again, the
// synthesizer's port closes and its audio stops, though the window stays open.
TEST_F(RecorderPortsTest, ThroughOffClosesTheSynthesizerThatAPlayAndThroughShared) {
    choose(recorder, ids::kPortCombo, int(synthPort));
    // A bar of 15 ms (1/32 at 480 beats per minute): the tail after the last note is short.
    recorder->song.clear();
    recorder->song.tempo = 480;
    recorder->song.numerator = 1;
    recorder->song.denominator = 32;
    recorder->song.addEvent(note(0, 0x90, 64, 100, uint16_t(synthPort)));
    recorder->song.addEvent(note(300, 0x80, 64, 0, uint16_t(synthPort)));
    click(recorder, ids::kPlayButton);
    ASSERT_EQ(recorder->state(), MIDIrecorderWindow::playing);
    ASSERT_TRUE(ports::isOutputDeviceOpen(synthPort)) << synth::synthesizerFailure();
    check(recorder, ids::kThroughCheck, true);
    ASSERT_TRUE(paneotest::pumpUntil([&] { return recorder->state() == MIDIrecorderWindow::idle; }, 400));
    // The end of the song applied through: the synthesizer stays for it.
    EXPECT_TRUE(ports::isOutputDeviceOpen(synthPort));
    check(recorder, ids::kThroughCheck, false);
    EXPECT_FALSE(ports::isOutputDeviceOpen(synthPort));
    EXPECT_EQ(ports::outputDeviceOpenCount(synthPort), 0);
    EXPECT_FALSE(synth::synthesizerRunning());
}

// Notes whose note-offs never came: Stop resets the ports, and the piano display shows none of them.
TEST_F(RecorderPortsTest, StopClearsTheNotesThatHungFromThePianoDisplay) {
    recorder->song.clear();
    for (uint8_t n = 0; n < 16; ++n) recorder->song.addEvent(note(n * 10u, 0x90, uint8_t(48 + n), 80, uint16_t(capture[0])));
    recorder->song.addEvent(note(160, 0x80, 48, 0, uint16_t(capture[0])));
    player::gui::PianoArea* piano = recorder->pianoArea();
    ASSERT_NE(piano, nullptr);
    click(recorder, ids::kPlayButton);
    ASSERT_TRUE(paneotest::pumpUntil([&] { return piano->heldNotes(player::NoteSide::output).size() == 15; }, 400));
    click(recorder, ids::kPlayButton);
    ASSERT_EQ(recorder->state(), MIDIrecorderWindow::idle);
    paneotest::pump(10);
    EXPECT_TRUE(piano->heldNotes(player::NoteSide::output).empty())
        << piano->heldNotes(player::NoteSide::output).size() << " notes still shown after the reset";
}

}  // namespace

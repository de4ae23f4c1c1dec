/*
 * Tests the output-port table that ports::buildOutputDevices builds from a loopback MIDI backend
 * and a settings file: its stable names and stored settings, counted opening and closing with
 * their resets, note and controller bookkeeping, drum-channel redirection, splitting long
 * messages, and lookup. Each fixture test gets a fresh temporary directory and a backend with
 * three platform ports, and TearDown releases every port so no open count leaks into the next
 * test. Gate and the gated backend hold an open or a close midway, to check that other calls on
 * the table do not wait for it.
 */
#include "ports/OutputDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "support/PortReset.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

class OutputDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The synthesizer entry must not reach a sound device in these tests.
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        char tmpl[] = "/tmp/sonolux-ports-XXXXXX";
        // mkdtemp rewrites the XXXXXX in tmpl in place, so dir is taken from tmpl only after the
        // check; a failed ASSERT ends SetUp and the test.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Two names differ only in their trailing client numbers, and the dump test expects long
        // messages cut into pieces of the 16000 given here.
        backend = std::make_unique<platform::LoopbackMidiBackend>(
            std::vector<std::string>{"Synth A 20:0", "Synth A 24:0", "Piano"}, std::vector<std::string>{}, 16000);
    }
    void TearDown() override {
        ports::releaseAllOutputDevices();
        fs::remove_all(dir);
    }
    // An empty ini writes no file. Every build reads the same s.ini, which is how a setting stored
    // under one table reaches the next one.
    void build(const std::string& ini = {}) {
        if (!ini.empty()) std::ofstream(dir + "/s.ini") << ini;
        settings = std::make_unique<platform::SettingsStore>(dir + "/s.ini", "");
        ports::buildOutputDevices(*backend, *settings);
    }
    std::vector<Bytes> sent(const std::string& port) {
        std::vector<Bytes> out;
        for (const auto& s : backend->sent(port)) out.push_back(s.bytes);
        return out;
    }
    std::string dir;
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::unique_ptr<platform::SettingsStore> settings;
};

// Sections are keyed by stable names, so "[Synth A #2]" reaches the port from "Synth A 24:0".
// Unset keys fall back to gm_voices.csv and gm_drums.csv, and an unset instrument falls back to
// the port's own name.
TEST_F(OutputDeviceTest, TableHasStableNamesSettingsAndTheSynthesizerLast) {
    build("[Piano]\nplayInstrument=Grand\nvoices=piano_voices.csv\n[Synth A #2]\ndrums=kit.csv\n");
    ASSERT_EQ(ports::outputDeviceCount(), 4u);
    struct Row {
        const char *name, *instrument, *voices, *drums;
        bool synth;
    };
    // The synthesizer entry follows the three platform ports, hence a count of 4 and index 3.
    const Row rows[] = {
        {"Synth A", "Synth A", "gm_voices.csv", "gm_drums.csv", false},
        {"Synth A #2", "Synth A #2", "gm_voices.csv", "kit.csv", false},
        {"Piano", "Grand", "piano_voices.csv", "gm_drums.csv", false},
        {"Dideduvoderuzuv", "Dideduvoderuzuv", "gm_voices.csv", "gm_drums.csv", true},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ports::outputDeviceName(i).str(), rows[i].name);
        EXPECT_EQ(ports::outputDeviceInstrument(i).str(), rows[i].instrument);
        EXPECT_EQ(ports::outputDeviceVoicesFile(i).str(), rows[i].voices);
        EXPECT_EQ(ports::outputDeviceDrumsFile(i).str(), rows[i].drums);
        EXPECT_EQ(ports::isSynthesizerPort(i), rows[i].synth);
        EXPECT_FALSE(ports::isOutputDeviceOpen(i));
    }
    // The second "Synth A" still opens the platform port it came from.
    ASSERT_TRUE(ports::openOutputDevice(1));
    // One open on "Synth A 24:0" and none on "Synth A 20:0" shows that the table keeps the
    // platform name behind each stable name.
    EXPECT_EQ(backend->openOutputCount("Synth A 24:0"), 1u);
    EXPECT_EQ(backend->openOutputCount("Synth A 20:0"), 0u);
}

TEST_F(OutputDeviceTest, WithoutPlatformPortsTheSynthesizerIsPortZero) {
    // The fixture's backend is replaced before build, so the table comes from an empty port list.
    backend = std::make_unique<platform::LoopbackMidiBackend>(std::vector<std::string>{}, std::vector<std::string>{});
    build();
    ASSERT_EQ(ports::outputDeviceCount(), 1u);
    EXPECT_EQ(ports::outputDeviceName(0).str(), "Dideduvoderuzuv");
    EXPECT_TRUE(ports::isSynthesizerPort(0));
}

TEST_F(OutputDeviceTest, StoredSettingsAreReadBackByTheNextTable) {
    build();
    // These calls change only the live table. The rebuild reads the values back only if
    // storeOutputDeviceSettings wrote them into s.ini.
    ports::setOutputDeviceInstrument(2, "Upright");
    ports::setOutputDeviceTables(2, "my_voices.csv", "my_drums.csv");
    ASSERT_TRUE(ports::storeOutputDeviceSettings(2, *settings));
    build();
    EXPECT_EQ(ports::outputDeviceInstrument(2).str(), "Upright");
    EXPECT_EQ(ports::outputDeviceVoicesFile(2).str(), "my_voices.csv");
    EXPECT_EQ(ports::outputDeviceDrumsFile(2).str(), "my_drums.csv");
}

TEST_F(OutputDeviceTest, FirstOpenResetsAndLastCloseResetsBeforeClosing) {
    build();
    ASSERT_TRUE(ports::openOutputDevice(2));
    // The first open sends the port reset and then, for each of the 16 channels, controller 122
    // with 127 and then with 0. The last close sends the port reset alone.
    std::vector<Bytes> expected = testsupport::portResetBytes();
    for (uint8_t ch = 0; ch < 16; ++ch) {
        expected.push_back({uint8_t(0xB0 | ch), 122, 127});
        expected.push_back({uint8_t(0xB0 | ch), 122, 0});
    }
    EXPECT_EQ(sent("Piano"), expected);
    EXPECT_EQ(ports::outputDeviceOpenCount(2), 1);

    backend->clearSent();
    // A second open only raises the count to 2, and the close after it lowers the count to 1
    // without sending anything.
    ASSERT_TRUE(ports::openOutputDevice(2));
    EXPECT_EQ(ports::outputDeviceOpenCount(2), 2);
    ports::closeOutputDevice(2);
    EXPECT_TRUE(sent("Piano").empty()) << "only the first open and the last close reset";
    EXPECT_TRUE(ports::isOutputDeviceOpen(2));

    ports::closeOutputDevice(2);
    EXPECT_EQ(sent("Piano"), testsupport::portResetBytes());
    EXPECT_FALSE(ports::isOutputDeviceOpen(2));
    EXPECT_EQ(backend->openOutputCount("Piano"), 0u);
    // At count 0 the count stays 0 and does not go negative.
    ports::closeOutputDevice(2);  // closing a closed port changes nothing
    EXPECT_EQ(ports::outputDeviceOpenCount(2), 0);
}

TEST_F(OutputDeviceTest, ReleaseAllClosesEveryOpenPortOnce) {
    build();
    // releaseAllOutputDevices lowers each open port's count by one: port 0 (count 1) closes, and
    // port 2 (count 2) stays open at 1.
    ASSERT_TRUE(ports::openOutputDevice(0));
    ASSERT_TRUE(ports::openOutputDevice(2));
    ASSERT_TRUE(ports::openOutputDevice(2));
    ports::releaseAllOutputDevices();
    EXPECT_FALSE(ports::isOutputDeviceOpen(0));
    EXPECT_TRUE(ports::isOutputDeviceOpen(2));
    EXPECT_EQ(ports::outputDeviceOpenCount(2), 1);
}

TEST_F(OutputDeviceTest, NoteBookkeepingSendsOneNoteOffPerSoundingNoteOn) {
    build();
    ASSERT_TRUE(ports::openOutputDevice(2));
    struct Step {
        uint32_t message;
        std::vector<Bytes> wire;  // what the port sends
        int64_t sounding;         // activeNotes of the step's channel and note afterwards
    };
    // Each message packs the status in the low byte, the note in the next byte and the velocity in
    // the third: 0x643C90 is status 0x90 on channel 0, note 0x3C = 60, velocity 0x64 = 100. After
    // two strikes the note-off 0x403C80 goes out twice and the count falls from 2 to 0.
    const Step steps[] = {
        {0x643C90, {{0x90, 60, 100}}, 1},
        {0x503C90, {{0x90, 60, 80}}, 2},
        {0x403C80, {{0x80, 60, 64}, {0x80, 60, 64}}, 0},  // struck twice: released twice
        {0x403C80, {}, 0},                               // no longer sounding: nothing
        {0x004091, {}, 0},                               // note-off by velocity 0, never struck
        {0x644091, {{0x91, 64, 100}}, 1},
        {0x004091, {{0x91, 64, 0}}, 0},                  // velocity 0 releases like a note-off
        {0x7F3E92, {{0x92, 62, 127}}, 1},
        {0x003E82, {{0x82, 62, 0}}, 0},
        {0x003C85, {}, 0},                               // another channel has its own counters
    };
    backend->clearSent();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.message);
        ports::sendShortMessage(2, s.message);
        EXPECT_EQ(sent("Piano"), s.wire);
        // The channel is the status's low nibble and the note is the second byte masked to 7 bits,
        // so the last step checks channel 5, note 60, a counter no step raised.
        const uint8_t ch = s.message & 0x0F, note = (s.message >> 8) & 0x7F;
        EXPECT_EQ(ports::activeNoteCount(2, ch, note), s.sounding);
        backend->clearSent();
    }
}

TEST_F(OutputDeviceTest, ClosedPortKeepsBookkeepingButSendsNothing) {
    build();
    // Port 2 is still closed, yet both note-ons are counted; after opening, one note-off sends two
    // note-offs with its own velocity 0.
    ports::sendShortMessage(2, 0x643C90);
    ports::sendShortMessage(2, 0x643C90);
    EXPECT_EQ(ports::activeNoteCount(2, 0, 60), 2);
    ASSERT_TRUE(ports::openOutputDevice(2));
    backend->clearSent();
    ports::sendShortMessage(2, 0x003C80);
    EXPECT_EQ(sent("Piano"), (std::vector<Bytes>{{0x80, 60, 0}, {0x80, 60, 0}}));
    // A reset does not clear the counters either.
    ports::sendShortMessage(2, 0x643C90);
    // The reset leaves the count at 1, from the note-on just sent.
    ports::resetOutputDevice(2);
    EXPECT_EQ(ports::activeNoteCount(2, 0, 60), 1);
}

TEST_F(OutputDeviceTest, ControllersAreMirroredAndStereoPositionSendsOnlyChanges) {
    build();
    ASSERT_TRUE(ports::openOutputDevice(2));
    // For channel 3, controller 7 is mirrored as volume and controller 11 as expression.
    // Controller 10 at 100 stores 100 - 64 = 36, and controller 8 at 0 stores -64, so both
    // controllers set the same position.
    ports::sendShortMessage(2, midi::packMessage(0xB3, 7, 90));
    ports::sendShortMessage(2, midi::packMessage(0xB3, 11, 70));
    ports::sendShortMessage(2, midi::packMessage(0xB3, 10, 100));
    ports::ChannelSetting s = ports::channelSetting(2, 3);
    EXPECT_EQ(s.volume, 90);
    EXPECT_EQ(s.expression, 70);
    EXPECT_EQ(s.stereoPos, 36);
    ports::sendShortMessage(2, midi::packMessage(0xB3, 8, 0));
    EXPECT_EQ(ports::channelSetting(2, 3).stereoPos, -64);

    backend->clearSent();
    // A position the channel already holds sends nothing. A new position of -10 sends -10 + 64 =
    // 54 on controller 10 and on controller 8.
    ports::setStereoPosition(2, 3, -64);
    EXPECT_TRUE(sent("Piano").empty());
    ports::setStereoPosition(2, 3, -10);
    EXPECT_EQ(sent("Piano"), (std::vector<Bytes>{{0xB3, 10, 54}, {0xB3, 8, 54}}));
    EXPECT_EQ(ports::channelSetting(2, 3).stereoPos, -10);
}

TEST_F(OutputDeviceTest, SendEventRedirectsDrumsOnlyWhenAskedAndEnabled) {
    build();
    ASSERT_TRUE(ports::openOutputDevice(2));
    struct Case {
        uint32_t message;
        bool redirect, drumMode;
        Bytes wire;
    };
    // The channel nibble becomes 9 only when the call asks for it and the port is in drum mode.
    // This holds for any channel message, so 0xB3 goes out as 0xB9.
    const Case cases[] = {
        {0x402493, true, true, {0x99, 0x24, 0x40}},   // channel 3 -> 9
        {0x402499, true, true, {0x99, 0x24, 0x40}},   // already 9
        {0x402493, false, true, {0x93, 0x24, 0x40}},  // not asked
        {0x402493, true, false, {0x93, 0x24, 0x40}},  // port not in drum mode
        {0x0A07B3, true, true, {0xB9, 0x07, 0x0A}},   // every channel message moves, not just notes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ports::setDrumChannelMode(2, c.drumMode);
        backend->clearSent();
        midi::MidiEvent e;
        e.message = c.message;
        ports::sendEvent(2, e, c.redirect);
        ASSERT_EQ(sent("Piano").size(), 1u);
        EXPECT_EQ(sent("Piano")[0], c.wire);
    }
}

TEST_F(OutputDeviceTest, LongMessagesLeaveInPiecesThatJoinToTheWholeDump) {
    build();
    ASSERT_TRUE(ports::openOutputDevice(2));
    // The sizes straddle the piece size: 6 and 16000 fit in one piece, 16001 needs two, and 40000
    // needs three, matching the ceiling division (size + 15999) / 16000. Every piece but the last
    // must be exactly 16000 bytes.
    for (size_t size : {size_t(6), size_t(16000), size_t(16001), size_t(40000)}) {
        SCOPED_TRACE(size);
        Bytes dump(size);
        dump.front() = 0xF0;
        // The inner bytes stay below 0x80, as the data bytes of a system-exclusive message must.
        for (size_t i = 1; i + 1 < size; ++i) dump[i] = uint8_t(i % 128);
        dump.back() = 0xF7;
        backend->clearSent();
        midi::MidiEvent e;
        e.message = 0xF0;
        e.sysexData = midi::makeSysexBlock(dump.data(), dump.size());
        ports::sendEvent(2, e, false);
        std::vector<Bytes> pieces = sent("Piano");
        ASSERT_EQ(pieces.size(), (size + 15999) / 16000);
        Bytes joined;
        for (size_t p = 0; p < pieces.size(); ++p) {
            if (p + 1 < pieces.size()) {
                EXPECT_EQ(pieces[p].size(), 16000u);
            }
            joined.insert(joined.end(), pieces[p].begin(), pieces[p].end());
        }
        EXPECT_EQ(joined, dump);
    }
    // A closed port ignores long messages.
    ports::closeOutputDevice(2);
    backend->clearSent();
    const uint8_t small[] = {0xF0, 1, 0xF7};
    // A long message sent to a closed port produces nothing.
    ports::sendLongMessage(2, small, 3);
    EXPECT_TRUE(sent("Piano").empty());
}

TEST_F(OutputDeviceTest, FindReturnsTheLastPortMatchingNameOrInstrument) {
    build("[Synth A]\nplayInstrument=Piano\n");
    // The ini gives port 0 the instrument "Piano", which is also port 2's name; the answer 2 shows
    // that the later match wins.
    EXPECT_EQ(ports::findOutputDevice("Piano"), 2u);  // port 2's name beats port 0's instrument
    EXPECT_EQ(ports::findOutputDevice("Synth A"), 0u);
    EXPECT_EQ(ports::findOutputDevice("Dideduvoderuzuv"), 3u);
    EXPECT_EQ(ports::findOutputDevice("Nothing"), ports::noPort);
}

TEST_F(OutputDeviceTest, PortsThatCannotOpenStayClosed) {
    build();
    // A refused open leaves the count at 0.
    backend->setRefusing("Piano", true);
    EXPECT_FALSE(ports::openOutputDevice(2));
    EXPECT_FALSE(ports::isOutputDeviceOpen(2));
    EXPECT_EQ(ports::outputDeviceOpenCount(2), 0);
    // The synthesizer without a usable sound device.
    EXPECT_FALSE(ports::openOutputDevice(3));
    EXPECT_FALSE(ports::isOutputDeviceOpen(3));
    // Indexes past the table.
    EXPECT_FALSE(ports::openOutputDevice(4));
    EXPECT_FALSE(ports::openOutputDevice(ports::noPort));
    ports::sendShortMessage(4, 0x643C90);
    ports::closeOutputDevice(4);
    EXPECT_EQ(ports::activeNoteCount(4, 0, 60), 0);
}

// Holds a thread that passes it until released: a port that takes long to open or to drain.
class Gate {
public:
    // Only calls to pass made between arm and release block.
    void arm() {
        std::lock_guard<std::mutex> g(m_);
        hold_ = true;
    }
    void release() {
        std::lock_guard<std::mutex> g(m_);
        hold_ = false;
        cv_.notify_all();
    }
    // Returns at once unless armed. Otherwise it sets blocked_ and wakes waitUntilHolding, then
    // waits on the same condition variable until release clears hold_, which is why both sides
    // notify all.
    void pass() {
        std::unique_lock<std::mutex> l(m_);
        if (!hold_) return;
        blocked_ = true;
        cv_.notify_all();
        cv_.wait(l, [&] { return !hold_; });
        blocked_ = false;
    }
    // Gives false when no thread blocked within 5 seconds, so a transition that never reaches pass
    // fails the test instead of hanging it.
    bool waitUntilHolding() {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::seconds(5), [&] { return blocked_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool hold_ = false, blocked_ = false;
};

// Forwards sends unchanged and blocks at the closing gate in its destructor, so a close held there
// has already sent whatever it sends.
class GatedOutput : public platform::MidiOutputConnection {
public:
    GatedOutput(std::unique_ptr<platform::MidiOutputConnection> inner, Gate& closing)
        : inner_(std::move(inner)), closing_(closing) {}
    ~GatedOutput() override { closing_.pass(); }
    bool send(const uint8_t* bytes, size_t size, platform::DueTime due) override { return inner_->send(bytes, size, due); }
    size_t maxMessageSize() const override { return inner_->maxMessageSize(); }

private:
    std::unique_ptr<platform::MidiOutputConnection> inner_;
    Gate& closing_;
};

class GatedBackend : public platform::MidiBackend {
public:
    explicit GatedBackend(platform::MidiBackend& inner) : inner_(inner) {}
    std::string apiName() const override { return inner_.apiName(); }
    std::vector<std::string> outputPortNames() override { return inner_.outputPortNames(); }
    std::vector<std::string> inputPortNames() override { return inner_.inputPortNames(); }
    // Blocks at the opening gate before the inner open, and wraps a connection that opened so that
    // destroying it passes the closing gate; a refused open stays null.
    std::unique_ptr<platform::MidiOutputConnection> openOutput(const std::string& name) override {
        opening.pass();
        auto c = inner_.openOutput(name);
        return c ? std::make_unique<GatedOutput>(std::move(c), closing) : nullptr;
    }
    std::unique_ptr<platform::MidiInputConnection> openInput(const std::string& name,
                                                             platform::MidiInputSink& sink) override {
        return inner_.openInput(name, sink);
    }
    // Public so a test can hand either gate to othersAnswerWhileHeld.
    Gate opening, closing;

private:
    platform::MidiBackend& inner_;
};

// Runs transition on a thread of its own until it holds at gate, and meanwhile reads and sends on
// port 0 from another thread. "" when those calls answered while the transition was held.
std::string othersAnswerWhileHeld(Gate& gate, const std::function<void()>& transition) {
    // Arming before the worker starts makes sure its pass blocks.
    gate.arm();
    std::thread worker(transition);
    std::string problem = "the transition never reached its slow step";
    if (gate.waitUntilHolding()) {
        auto others = std::async(std::launch::async, [] {
            (void)ports::isOutputDevicePresent(0);
            (void)ports::outputDeviceLabel(0);
            (void)ports::isOutputDeviceOpen(0);
            (void)ports::drumChannelMode(0);
            (void)ports::activeNoteCount(0, 0, 60);
            ports::sendShortMessage(0, 0xB0 | (7 << 8) | (100 << 16));  // not yet (or no longer) open: dropped
        });
        // The calls run on their own thread, so a call stuck behind the held transition shows as a
        // 5-second timeout rather than a hang. The gate opens before others.wait() so that a stuck
        // call can finish.
        const bool answered = others.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        problem = answered ? "" : "a call waited for it";
        gate.release();
        others.wait();
    }
    // A second release covers a worker that never reached the gate, so a late pass cannot block
    // join.
    gate.release();
    worker.join();
    return problem;
}

// While a port opens or winds down (seconds for the synthesizer's audio, a JACK port settling or
// draining), the window thread and the players still read and send on it: nothing waits for that.
TEST_F(OutputDeviceTest, OpeningAndClosingAPortThatTakesLongHoldsUpNoOtherCallOnIt) {
    // The table is built on the gated wrapper so that platform opens and closes pass its gates,
    // while the fixture's backend still records what is sent.
    GatedBackend gated(*backend);
    settings = std::make_unique<platform::SettingsStore>(dir + "/s.ini", "");
    ports::buildOutputDevices(gated, *settings);

    bool opened = false;
    EXPECT_EQ(othersAnswerWhileHeld(gated.opening, [&] { opened = ports::openOutputDevice(0); }), "") << "opening";
    ASSERT_TRUE(opened);
    EXPECT_EQ(ports::outputDeviceOpenCount(0), 1);

    backend->clearSent();
    // The close is held in GatedOutput's destructor, after the reset has gone out; the controller
    // that othersAnswerWhileHeld sent meanwhile must not appear among the sent bytes.
    EXPECT_EQ(othersAnswerWhileHeld(gated.closing, [] { ports::closeOutputDevice(0); }), "") << "draining";
    EXPECT_FALSE(ports::isOutputDeviceOpen(0));
    // The last user's reset went out before the port closed; the note sent meanwhile did not.
    EXPECT_EQ(sent("Synth A 20:0"), testsupport::portResetBytes());
}

TEST(ShortMessageLength, CoversEveryStatusKind) {
    struct Case {
        uint8_t status;
        size_t length;
    };
    // Statuses below 0x80, 0xF0 and 0xF7 give 0; every other status gives 1, 2 or 3 according to
    // its kind.
    const Case cases[] = {{0x00, 0}, {0x7F, 0}, {0x80, 3}, {0x9F, 3}, {0xA0, 3}, {0xB5, 3}, {0xC0, 2},
                          {0xD3, 2}, {0xE0, 3}, {0xF0, 0}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1},
                          {0xF7, 0}, {0xF8, 1}, {0xFE, 1}, {0xFF, 1}};
    for (const auto& c : cases) EXPECT_EQ(ports::shortMessageLength(c.status), c.length) << int(c.status);
}

TEST(StablePortNames, DropClientPortNumbersAndNumberRepeats) {
    struct Case {
        std::vector<std::string> in, out;
    };
    // A trailing space followed by digits, a colon and digits is dropped, and repeats become "A
    // #2" and "A #3". Names without that suffix stay as they are, even with digits or colons
    // elsewhere.
    const Case cases[] = {
        {{"Midi Through:Midi Through Port-0 14:0", "USB Keys:USB Keys MIDI 1 24:0"},
         {"Midi Through:Midi Through Port-0", "USB Keys:USB Keys MIDI 1"}},
        {{"A 20:0", "A 28:0", "B", "A 32:1"}, {"A", "A #2", "B", "A #3"}},
        {{"system:midi_playback_1", "x:in 2", "Port 1:2x", "12:0"}, {"system:midi_playback_1", "x:in 2", "Port 1:2x", "12:0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::stablePortNames(c.in), c.out);
}

}  // namespace

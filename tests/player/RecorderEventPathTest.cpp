/*
 * Drives RecorderEventPath, which takes events from inputs or from a player and decides where they
 * go. An event may go to the port that carries its input's instrument, through filter rules that
 * choose ports, channels, velocities and note offsets, into the song being recorded, and out as
 * note reports to the window. TestHooks plays the window side and is also the listener that owns
 * the inputs, so applyThrough can open and close loopback inputs through it. Each test routes
 * events, then compares what each loopback output received and what the hooks collected;
 * expectSent clears the sent logs so later checks see only new messages.
 */
#include "player/RecorderEventPath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using player::FilterRule;
using player::NoteSide;

namespace {

// One note report: the packed message, the port it was reported for, and whether it belongs to the
// input side or the output side.
struct Report {
    uint32_t message;
    size_t port;
    NoteSide side;
    bool operator==(const Report&) const = default;
};

// The window side, as the recorder window provides it: a plain receiver owns the inputs.
class TestHooks : public player::RecorderHooks, public ports::MidiInputListener {
public:
    // May be called from whichever thread routes the event, so reports are appended under the
    // mutex.
    void reportNote(uint32_t message, size_t port, NoteSide side) override {
        std::lock_guard<std::mutex> g(mutex);
        reports.push_back({message, port, side});
    }
    // The path records only while this returns a song, so clearing `recording` stops recording
    // without changing the path.
    midi::MidiData* recordingSong() override { return recording.load() ? &song : nullptr; }
    // Stands for playing or recording; in that state applyThrough must leave the inputs alone.
    bool playingOrRecording() override { return busy; }
    // Opens every input for this listener and counts only those it now owns. An input that another
    // listener already owns adds nothing, and a result of 0 leads to showNoInputError in the
    // through test.
    size_t openSelectedInputs() override {
        size_t owned = 0;
        for (size_t i = 0; i < ports::inputDeviceCount(); ++i) {
            ports::openInputDevice(i, this);
            if (ports::inputDeviceOwner(i) == this) ++owned;
        }
        return owned;
    }
    void closeInputs() override { ports::closeInputDevices(this); }
    // These counters and the list of channel settings record how often the path called each hook.
    void clearPianoDisplay() override { ++clears; }
    void applyChannelSetting(size_t port, uint8_t channel) override { settingsApplied.push_back({port, channel}); }
    void showNoInputError() override { ++errors; }
    void shortMessage(size_t, uint32_t, uint32_t) override {}
    void dumpReady(size_t) override {}

    std::mutex mutex;
    std::vector<Report> reports;
    std::atomic<bool> recording{false};
    midi::MidiData song;
    bool busy = false;
    int clears = 0;
    int errors = 0;
    std::vector<std::pair<size_t, uint8_t>> settingsApplied;
};

// Packs a status byte and two data bytes into a short message; the time matters only where the
// event is recorded.
midi::MidiEvent event(uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0, uint32_t time = 0) {
    midi::MidiEvent e;
    e.message = midi::packMessage(status, d1, d2);
    e.time = time;
    return e;
}

Bytes bytes(uint8_t status, uint8_t d1, uint8_t d2) { return {status, d1, d2}; }

// Builds a rule with the fields the tests vary. In RulesAThenB, a rule whose stop flag is false
// lets the next rule match the same event too.
FilterRule rule(const char* name, int32_t condition, uint8_t note, int32_t outputPort, bool stop) {
    FilterRule r;
    r.name = name;
    r.condition = condition;
    r.note = note;
    r.outputPort = outputPort;
    r.stopFlag = stop;
    return r;
}

class RecorderEventPathTest : public ::testing::Test {
protected:
    // Ports 0..2 are loopback outputs, 3 the synthesizer (never reaching a sound device here).
    // Input "Keys" plays the instrument "Grand" that port 2 carries; "Pads" matches no port.
    void SetUp() override {
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        // mkdtemp makes a unique directory for the settings file, and TearDown removes it.
        char tmpl[] = "/tmp/sonolux-eventpath-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The ini gives output "Out C" and input "Keys" the same instrument name, which is how
        // Keys events find port 2; Pads has no entry.
        std::ofstream(dir + "/s.ini") << "[Out C]\nplayInstrument=Grand\n[Keys]\nrecInstrument=Grand\n";
        backend = std::make_unique<platform::LoopbackMidiBackend>(std::vector<std::string>{"Out A", "Out B", "Out C"},
                                                                  std::vector<std::string>{"Keys", "Pads"});
        settings = std::make_unique<platform::SettingsStore>(dir + "/s.ini", "");
        ports::buildOutputDevices(*backend, *settings);
        ports::buildInputDevices(*backend, *settings);
        // Opening a port sends its reset messages, so the sent logs are cleared before the tests
        // read them.
        for (size_t p = 0; p < 3; ++p) ASSERT_TRUE(ports::openOutputDevice(p));
        backend->clearSent();
    }
    void TearDown() override {
        ports::closeInputDevices(&hooks);
        ports::releaseAllOutputDevices();
        // A port may be open more than once, because applyThrough opens on top of SetUp's opens.
        // The release is therefore repeated until the open counts of ports 0..2 all reach zero.
        while (ports::outputDeviceOpenCount(0) + ports::outputDeviceOpenCount(1) + ports::outputDeviceOpenCount(2) > 0) {
            ports::releaseAllOutputDevices();
        }
        fs::remove_all(dir);
    }
    // Keeps only the bytes of each logged message for comparison; due times are dropped.
    std::vector<Bytes> sent(const char* port) {
        std::vector<Bytes> out;
        for (const auto& s : backend->sent(port)) out.push_back(s.bytes);
        return out;
    }
    void expectSent(const std::vector<Bytes>& a, const std::vector<Bytes>& b, const std::vector<Bytes>& c) {
        EXPECT_EQ(sent("Out A"), a);
        EXPECT_EQ(sent("Out B"), b);
        EXPECT_EQ(sent("Out C"), c);
        backend->clearSent();
    }

    std::string dir;
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::unique_ptr<platform::SettingsStore> settings;
    TestHooks hooks;
    player::RecorderEventPath path{hooks};
};

// The second argument is the input port (0 is Keys, 1 is Pads, noInputPort means played) and the
// third is the caller's port. An input event is reported twice, on the input side with its input
// index and on the output side with the port it went to; a played event is reported only on the
// output side.
TEST_F(RecorderEventPathTest, WithoutFilterInputGoesToThePortOfItsInstrument) {
    path.routeEvent(event(0x90, 60, 100), 0, 0);  // Keys -> Grand on port 2
    path.routeEvent(event(0x90, 61, 100), 1, 0);  // Pads -> the default port
    path.routeEvent(event(0x90, 62, 100), player::noInputPort, 1);  // played: the track's port
    expectSent({bytes(0x90, 61, 100)}, {bytes(0x90, 62, 100)}, {bytes(0x90, 60, 100)});
    const std::vector<Report> expected{
        {midi::packMessage(0x90, 60, 100), 0, NoteSide::input}, {midi::packMessage(0x90, 60, 100), 2, NoteSide::output},
        {midi::packMessage(0x90, 61, 100), 1, NoteSide::input}, {midi::packMessage(0x90, 61, 100), 0, NoteSide::output},
        {midi::packMessage(0x90, 62, 100), 1, NoteSide::output},
    };
    EXPECT_EQ(hooks.reports, expected);

    // With the filter on but no rules, the same.
    path.setFilterEnabled(true);
    path.routeEvent(event(0x80, 60, 0), 0, 0);
    expectSent({}, {}, {bytes(0x80, 60, 0)});
}

// The rule matches any note on channel index 0 and sends it to port 1. With the filter on, input
// events that no rule matches are dropped, while the played channel-2 note goes unchanged to its
// own port 2.
TEST_F(RecorderEventPathTest, ChannelOneRuleDropsOtherInputChannelsButPassesPlayerEvents) {
    FilterRule ch1 = rule("ch1", player::noteAtLeast, 0, 1, true);
    ch1.channel = 0;
    path.filterRules().append(ch1);
    path.setFilterEnabled(true);

    path.routeEvent(event(0x91, 60, 100), 1, 0);                    // input, channel 2: dropped
    path.routeEvent(event(0x91, 62, 100), player::noInputPort, 2);  // played: unchanged to its port
    path.routeEvent(event(0x90, 64, 100), 1, 0);                    // input, channel 1: the rule's port
    path.routeEvent(event(0xB0, 7, 90), 1, 0);                      // no note, condition not 5: dropped
    expectSent({}, {bytes(0x90, 64, 100)}, {bytes(0x91, 62, 100)});
}

// Note 64 matches A (at least 60, port 1) and, because A does not stop, also B (port 2); note 50
// matches only B. The loop shows that played events matched by a rule follow the rules just as
// input does.
TEST_F(RecorderEventPathTest, RulesAThenBSendNote64TwiceAndNote50Once) {
    path.filterRules().assign({rule("A", player::noteAtLeast, 60, 1, false), rule("B", player::noteAtLeast, 0, 2, true)});
    path.setFilterEnabled(true);
    for (int64_t source : {int64_t(1), player::noInputPort}) {
        path.routeEvent(event(0x90, 64, 100), source, 0);
        path.routeEvent(event(0x90, 50, 100), source, 0);
        expectSent({}, {bytes(0x90, 64, 100)}, {bytes(0x90, 64, 100), bytes(0x90, 50, 100)});
    }
}

// controllerOutput sends a note to the port that carries its input's instrument, or else to the
// caller's port.
TEST_F(RecorderEventPathTest, ControllerAndStandardOutputs) {
    FilterRule controller = rule("c", player::noteAtLeast, 0, player::controllerOutput, true);
    path.filterRules().append(controller);
    path.setFilterEnabled(true);
    path.routeEvent(event(0x90, 60, 1), 0, 1);                    // Keys: port 2 carries its instrument
    path.routeEvent(event(0x90, 61, 1), 1, 1);                    // Pads: none, the caller's port
    path.routeEvent(event(0x90, 62, 1), player::noInputPort, 0);  // played: the caller's port
    expectSent({bytes(0x90, 62, 1)}, {bytes(0x90, 61, 1)}, {bytes(0x90, 60, 1)});

    // set() replaces rule 0 in place. standardOutput sends to the caller's port 1. Port 99 lies
    // outside the port table, so nothing leaves, yet the output report still names port 99.
    path.filterRules().set(0, rule("s", player::noteAtLeast, 0, player::standardOutput, true));
    path.routeEvent(event(0x90, 63, 1), 0, 1);
    path.filterRules().set(0, rule("far", player::noteAtLeast, 0, 99, true));  // outside the table
    path.routeEvent(event(0x90, 64, 1), 0, 1);
    expectSent({}, {bytes(0x90, 63, 1)}, {});
    EXPECT_EQ(hooks.reports.back(), (Report{midi::packMessage(0x90, 64, 1), 99, NoteSide::output}));
}

TEST_F(RecorderEventPathTest, VelocityRulesOnTheWire) {
    struct Case {
        const char* text;
        uint8_t in;
        uint8_t out;
    };
    // "50%" halves the velocity, rounding 50.5 up to 51; "+10" adds and clamps at 127; "-200"
    // clamps at 0; a plain number replaces the velocity.
    const Case cases[] = {{"50%", 101, 51}, {"+10", 120, 127}, {"-200", 64, 0}, {"64", 100, 64}, {"50%", 0, 0}};
    path.setFilterEnabled(true);
    uint8_t note = 40;
    for (const Case& c : cases) {
        FilterRule r = rule("v", player::noteAtLeast, 0, 0, true);
        r.newVolume = c.text;
        path.filterRules().assign({r});
        // A note-on goes straight to port 0 before each case, so a note-off made by the rule has
        // an active note to release; the log is cleared after it. The note number rises each case,
        // so no two cases share a note.
        ports::sendShortMessage(0, midi::packMessage(0x92, note, 100));  // something to release
        backend->clearSent();
        path.routeEvent(event(0x92, note, c.in), 0, 0);
        // A velocity of 0, given or made by the rule, leaves as a note-off.
        const Bytes expected = c.out == 0 ? bytes(0x82, note, 0) : bytes(0x92, note, c.out);
        EXPECT_EQ(sent("Out A"), std::vector<Bytes>{expected}) << c.text << " with " << int(c.in);
        ++note;
    }

    FilterRule autoRule = rule("auto", player::noteAtLeast, 0, 0, true);
    autoRule.newVolume = "Auto";
    path.filterRules().assign({autoRule});
    backend->clearSent();
    // With "Auto", the velocities 50, 100 and 50 leave as 127, 127 and 64. This fits a factor that
    // first lifts 50 to 127 and then shrinks so that 100 reaches just 127, which gives 50 × 1.27 ≈
    // 64; the rule's text then reads "Auto 127".
    for (uint8_t v : {50, 100, 50}) path.routeEvent(event(0x90, 70, v), 1, 0);
    EXPECT_EQ(sent("Out A"), (std::vector<Bytes>{bytes(0x90, 70, 127), bytes(0x90, 70, 127), bytes(0x90, 70, 64)}));
    EXPECT_STREQ(path.filterRules().rule(0).newVolume.c_str(), "Auto 127");
}

TEST_F(RecorderEventPathTest, ActionChannelKeepsSystemExclusive) {
    // notNote matches events that are not notes. actionChannel 4 moves a channel message to
    // channel index 4 (0xB2 leaves as 0xB4), while the system exclusive dump, which has no
    // channel, goes to port 1 unchanged.
    FilterRule r = rule("sysex", player::notNote, 0, 1, true);
    r.actionChannel = 4;
    path.filterRules().append(r);
    path.setFilterEnabled(true);
    const Bytes dump{0xF0, 0x43, 0x10, 0x4C, 0xF7};
    midi::MidiEvent e = event(0xF0);
    e.sysexData = midi::makeSysexBlock(dump.data(), dump.size());
    path.routeEvent(e, player::noInputPort, 0);
    path.routeEvent(event(0xB2, 7, 90), player::noInputPort, 0);
    expectSent({}, {dump, bytes(0xB4, 7, 90)}, {});
}

TEST_F(RecorderEventPathTest, DropNoteOffsNeitherSoundsShowsNorRecords) {
    // With note-offs dropped, a note-off in either form (0x80, or 0x90 with velocity 0) is not
    // sent, reported or recorded, whether it comes from an input, from emitEvent or from the
    // player. Only the note-on at time 5 gets through.
    path.setDropNoteOffs(true);
    hooks.recording = true;
    path.routeEvent(event(0x90, 60, 100, 5), 1, 0);
    path.routeEvent(event(0x80, 60, 64, 6), 1, 0);
    path.routeEvent(event(0x90, 60, 0, 7), 1, 0);
    path.emitEvent(0, event(0x90, 60, 0, 8));
    path.routeEvent(event(0x90, 60, 0, 9), player::noInputPort, 0);
    expectSent({bytes(0x90, 60, 100)}, {}, {});
    EXPECT_EQ(hooks.reports.size(), 2u);  // the note-on, as input and as output
    EXPECT_EQ(hooks.song.eventCount(), 1u);

    // Once note-offs pass again, a velocity-0 note-on from Pads leaves on the default port as a
    // 0x80 note-off.
    path.setDropNoteOffs(false);
    path.routeEvent(event(0x90, 60, 0, 10), 1, 0);
    expectSent({bytes(0x80, 60, 0)}, {}, {});
}

TEST_F(RecorderEventPathTest, NoteOffsetOutOfRangeDropsBothHalvesOfTheNote) {
    // Transposing by 24 takes 110 to 134, beyond 127, so both the note-on and its later note-off
    // are dropped. Note 100 becomes 124 and both halves pass, with the velocity-0 note-on leaving
    // as 0x80. Played and input events behave alike, and the four events that passed are recorded.
    FilterRule up = rule("up", player::noteAtLeast, 0, 0, true);
    up.noteOffset = 24;
    path.filterRules().append(up);
    path.setFilterEnabled(true);
    hooks.recording = true;
    for (int64_t source : {int64_t(0), player::noInputPort}) {
        path.routeEvent(event(0x90, 110, 100), source, 0);  // 134: dropped
        path.routeEvent(event(0x80, 110, 0), source, 0);
        path.routeEvent(event(0x90, 100, 100), source, 0);  // 124: sent
        path.routeEvent(event(0x90, 100, 0), source, 0);
    }
    expectSent({bytes(0x90, 124, 100), bytes(0x80, 124, 0), bytes(0x90, 124, 100), bytes(0x80, 124, 0)}, {}, {});
    for (const Report& r : hooks.reports) EXPECT_LE((r.message >> 8) & 0xFF, 127u);
    EXPECT_EQ(hooks.song.eventCount(), 4u);
    for (size_t i = 0; i < hooks.song.eventCount(); ++i) EXPECT_EQ(hooks.song.eventAt(i).data1(), 124);
    EXPECT_EQ(ports::activeNoteCount(0, 0, 124), 0);
}

// Events are placed by time, not by arrival, so the Pads event at 100 ms comes first, on track 0
// (its port), and the Keys event goes on track 2. sequence keeps the arrival order (0 for the
// first event, 2 for the third), and the velocity-0 note-on is stored as a 0x80 note-off.
TEST_F(RecorderEventPathTest, RecordingInsertsSortedOnThePortsTrack) {
    hooks.recording = true;
    path.routeEvent(event(0x90, 60, 100, 200), 0, 0);  // -> port 2
    path.routeEvent(event(0x90, 62, 100, 100), 1, 0);  // -> port 0
    path.routeEvent(event(0x90, 60, 0, 300), 0, 0);
    ASSERT_EQ(hooks.song.eventCount(), 3u);
    EXPECT_EQ(hooks.song.eventAt(0).time, 100u);
    EXPECT_EQ(hooks.song.eventAt(0).track, 0);
    EXPECT_EQ(hooks.song.eventAt(1).track, 2);
    EXPECT_EQ(hooks.song.eventAt(1).sequence, 0);
    EXPECT_EQ(hooks.song.eventAt(2).message, midi::packMessage(0x80, 60, 0));
    EXPECT_EQ(hooks.song.eventAt(2).sequence, 2);
    hooks.recording = false;
    path.routeEvent(event(0x90, 64, 100, 400), 0, 0);
    EXPECT_EQ(hooks.song.eventCount(), 3u);
}

TEST_F(RecorderEventPathTest, ApplyThroughOpensInputsAndPortsOnceAndReleasesThem) {
    // Releasing every port first lets the test count only the opens that applyThrough makes.
    ports::releaseAllOutputDevices();
    ASSERT_FALSE(ports::isOutputDeviceOpen(0));

    path.setThroughEnabled(true);
    hooks.busy = true;
    // With through on but a song playing or recording, applyThrough opens nothing.
    path.applyThrough(1);
    EXPECT_FALSE(ports::isInputDeviceOpen(0));  // playing or recording: left alone
    hooks.busy = false;

    backend->clearSent();
    // The argument of applyThrough is the default port: 1 here, and 0 in the ownership case below.
    path.applyThrough(1);
    EXPECT_TRUE(ports::isInputDeviceOpen(0));
    EXPECT_TRUE(ports::isInputDeviceOpen(1));
    // The default port, and Out C, whose instrument "Grand" is the Keys input's: a key reaches its
    // own sound module without the filter.
    EXPECT_FALSE(ports::isOutputDeviceOpen(0));
    EXPECT_EQ(ports::outputDeviceOpenCount(1), 1);
    EXPECT_EQ(ports::outputDeviceOpenCount(2), 1);
    EXPECT_EQ(hooks.settingsApplied.size(), 32u);
    // Local control off on every channel after the port's opening reset.
    const auto outB = sent("Out B");
    // Controller 122 with value 0 is MIDI Local Control off; those 16 messages must be the last
    // ones on Out B, after the reset the port sent when it opened.
    ASSERT_GE(outB.size(), 16u);
    for (uint8_t ch = 0; ch < 16; ++ch) EXPECT_EQ(outB[outB.size() - 16 + ch], bytes(uint8_t(0xB0 | ch), 122, 0));

    // With the filter on, the rules can send to any port, so all three ports open, each still
    // exactly once even though applyThrough ran again.
    path.setFilterEnabled(true);
    path.applyThrough(1);
    for (size_t p = 0; p < 3; ++p) EXPECT_EQ(ports::outputDeviceOpenCount(p), 1) << p;

    // Turning through off closes both inputs and every port applyThrough opened, and clears the
    // piano display once.
    path.setThroughEnabled(false);
    path.applyThrough(1);
    EXPECT_FALSE(ports::isInputDeviceOpen(0));
    for (size_t p = 0; p < 3; ++p) EXPECT_FALSE(ports::isOutputDeviceOpen(p)) << p;
    EXPECT_EQ(hooks.clears, 1);
    EXPECT_EQ(hooks.errors, 0);

    // An input that another window owns: nothing opens, error 328.
    TestHooks other;
    // other owns both inputs, so openSelectedInputs counts none, the error hook fires once and no
    // output port opens.
    ports::openInputDevice(0, &other);
    ports::openInputDevice(1, &other);
    path.setThroughEnabled(true);
    path.applyThrough(0);
    EXPECT_EQ(hooks.errors, 1);
    EXPECT_FALSE(ports::isOutputDeviceOpen(0));
    ports::closeInputDevices(&other);
}

// The player thread routes through the rules while the window thread edits them, renames them and
// resets Auto factors; TSan (build-tsan) reports any unguarded access.
TEST_F(RecorderEventPathTest, PlayerAndWindowShareTheRulesWithoutARace) {
    // Rule 0 (Auto, no stop) sends to port 0 and rule 1 halves the velocity onto port 1, so each
    // played note reaches both ports. The window loop rewrites rule 0 at least 50 times while the
    // player thread routes 4000 note pairs.
    FilterRule autoRule = rule("auto", player::noteAtLeast, 0, 0, false);
    autoRule.newVolume = "Auto";
    FilterRule half = rule("half", player::noteAtLeast, 0, 1, true);
    half.newVolume = "50%";
    path.filterRules().assign({autoRule, half});
    path.setFilterEnabled(true);

    std::atomic<bool> done{false};
    std::thread playerThread([&] {
        for (int i = 0; i < 4000; ++i) {
            const uint8_t v = uint8_t(1 + i % 127);
            path.routeEvent(event(0x90, 60, v), player::noInputPort, 2);
            path.routeEvent(event(0x80, 60, 0), player::noInputPort, 2);
        }
        done = true;
    });
    int edits = 0;
    while (!done.load() || edits < 50) {
        // update edits rule 0 in place through the callback, and setting autoFactor to 0 resets
        // the learned factor on every edit.
        path.filterRules().update(0, [&](FilterRule& r) {
            r.newVolume = (edits % 2) ? "Auto" : "auto 90";
            r.autoFactor = 0;
            r.name = tix::STRING("auto") + tix::STRING(std::to_string(edits).c_str());
        });
        // rule() returns a copy, and its text must begin with one of the two values written, never
        // a mix of them.
        const FilterRule shown = path.filterRules().rule(0);
        EXPECT_TRUE(shown.newVolume.view().substr(0, 4) == "Auto" || shown.newVolume.view().substr(0, 4) == "auto");
        // Every tenth edit appends a rule and removes it again, then moves rule 1 up twice; the
        // second move swaps the pair back, so rule 0 is once more the Auto rule.
        if (edits % 10 == 0) {
            path.filterRules().append(rule("extra", player::notNote, 0, 2, false));
            path.filterRules().remove(path.filterRules().size() - 1);
            path.filterRules().moveUp(1);
            path.filterRules().moveUp(1);
        }
        ++edits;
    }
    playerThread.join();
    // Each note-on the rules sent to ports 0 and 1 was released by its note-off despite the
    // concurrent edits.
    EXPECT_EQ(ports::activeNoteCount(0, 0, 60), 0);
    EXPECT_EQ(ports::activeNoteCount(1, 0, 60), 0);
}

}  // namespace

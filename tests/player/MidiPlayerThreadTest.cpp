/*
 * Runs MidiPlayerThread songs to their end on a stepped clock and checks what the player hands to
 * its event path. The tests cover the bar, step and half-step lengths derived from tempo and
 * signature, the note-repeat rhythm, track-to-port choice, the twelve-step tail before the end
 * report, a stop during a long wait, concurrent senders on one port, and due times. RecordingPath
 * serves as both the event path and the report listener, so every routed event and every report is
 * stamped with the stepped clock's elapsed milliseconds. The fixture builds three loopback outputs
 * before each test, and each test opens the ports it plays to.
 */
#include "player/MidiPlayerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <tuple>
#include <mutex>
#include <thread>

#include "foundation/Clock.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/OutputDevice.h"
#include "support/PortReset.h"
#include "support/SteppedClock.h"

using player::MidiPlayerThread;
using testsupport::SteppedClock;

namespace {

// One event as the player handed it over, with the stepped-clock time it arrived and the output
// port chosen for it.
struct Routed {
    uint32_t timeMs;  // relative to the player's start
    uint32_t message;
    size_t port;
};

// Records what the player hands over and what it reports, with the stepped time.
class RecordingPath : public player::EventPath, public player::PlayerEvents {
public:
    // A null clock stamps every entry with 0; the stop test does this because it runs on the
    // system clock.
    explicit RecordingPath(SteppedClock* clock) : clock_(clock) {}
    // Only player events come through here, so the input port must be noInputPort. The event is
    // recorded under the mutex and still sent to the loopback port, so the port's note bookkeeping
    // and sent log reflect what was played.
    void routeEvent(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort) override {
        EXPECT_EQ(inputPort, player::noInputPort);
        std::lock_guard<std::mutex> g(mutex);
        routed.push_back({clock_ ? clock_->elapsedMs() : 0, event.message, outputPort});
        ports::sendEvent(outputPort, event, false);
    }
    // Same as routeEvent, but it also keeps the due time and passes it on to the port, so a test
    // can compare the player's due times with what the port logged.
    void routeEventAt(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort,
                      platform::DueTime due) override {
        EXPECT_EQ(inputPort, player::noInputPort);
        std::lock_guard<std::mutex> g(mutex);
        routed.push_back({clock_ ? clock_->elapsedMs() : 0, event.message, outputPort});
        dues.push_back(due);
        ports::sendEvent(outputPort, event, false, due);
    }
    // Logs "ended" with its time and keeps the reporting player's serial, for comparison with
    // MidiPlayerThread::serial().
    void songEnded(uint64_t player) override {
        note("ended");
        endedPlayer = player;
    }
    // The other reports are only logged by name, so a test can assert that nothing besides "ended"
    // arrived.
    void captionChanged(player::CaptionChange) override { note("caption"); }
    void noteReported(uint32_t, size_t, player::NoteSide) override { note("note"); }
    void showPosition(const std::string&, uint32_t) override { note("position"); }

    // Guards routed, dues, endCalls and endTimes; the player thread fills them while the stop test
    // polls routed from the test thread.
    std::mutex mutex;
    std::vector<Routed> routed;
    std::vector<uint64_t> dues;  // what the player said each event is due at
    std::vector<std::string> endCalls;
    std::vector<uint32_t> endTimes;
    std::atomic<uint64_t> endedPlayer{0};

private:
    // Appends a report name and its time under the mutex.
    void note(const char* what) {
        std::lock_guard<std::mutex> g(mutex);
        endCalls.push_back(what);
        endTimes.push_back(clock_ ? clock_->elapsedMs() : 0);
    }
    SteppedClock* clock_;
};

// Builds a song event from a packed short message whose low byte is the status, followed by the
// two data bytes: 0x643C90 is a note-on of note 60 (0x3C) with velocity 100 (0x64).
midi::MidiEvent event(uint32_t time, uint32_t message, uint16_t track = 0) {
    midi::MidiEvent e;
    e.time = time;
    e.message = message;
    e.track = track;
    return e;
}

class MidiPlayerThreadTest : public ::testing::Test {
protected:
    // Points the audio device variable at a name that matches no device, then builds outputs A, B
    // and C with no inputs. The settings file is named by process id, so parallel test processes
    // do not share it.
    void SetUp() override {
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        backend = std::make_unique<platform::LoopbackMidiBackend>(std::vector<std::string>{"A", "B", "C"},
                                                                  std::vector<std::string>{});
        settingsPath = "/tmp/sonolux-player-" + std::to_string(::getpid()) + ".ini";
        settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
        ports::buildOutputDevices(*backend, *settings);
    }
    // Releases every output device and deletes the settings file, so the next test starts with
    // closed ports.
    void TearDown() override {
        ports::releaseAllOutputDevices();
        std::filesystem::remove(settingsPath);
    }
    // Runs a player to its end on the stepped clock.
    void play(const midi::MidiData& song, size_t defaultPort, bool repeat) {
        // `path` is passed both as the event path and as the report listener. Passing &clock makes
        // the player wait on the stepped clock, so a song lasting seconds finishes at once.
        tix::Ref<MidiPlayerThread> t(
            new MidiPlayerThread(path, player::makeSongSnapshot(song), defaultPort, repeat, &path, &clock));
        t->StartThread();
        t->WaitForThread();
        // These accessors are read only after WaitForThread has returned.
        serial = t->serial();
        bar = t->bar();
        step = t->step();
        halfStep = t->halfStep();
    }
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::string settingsPath;
    std::unique_ptr<platform::SettingsStore> settings;
    SteppedClock clock;
    RecordingPath path{&clock};
    uint32_t bar = 0, step = 0, halfStep = 0;
    uint64_t serial = 0;
};

TEST_F(MidiPlayerThreadTest, BarStepAndHalfStepFollowTempoAndSignature) {
    struct Case {
        int32_t tempo;
        uint32_t numerator, denominator, bar, step, half;
    };
    // A bar is numerator notes of 1/denominator length: 120 bpm 4/4 gives 4 × 500 = 2000 ms, 90
    // bpm 6/8 gives 6 × 333.3 = 2000 ms, and 100 bpm 7/8 gives 7 × 300 = 2100 ms. A step is a
    // quarter of the bar and a half step an eighth, truncated (1500 / 8 = 187). A zero tempo or a
    // zero denominator gives all zeros.
    const Case cases[] = {
        {120, 4, 4, 2000, 500, 250}, {120, 3, 4, 1500, 375, 187}, {90, 6, 8, 2000, 500, 250},
        {100, 7, 8, 2100, 525, 262}, {0, 4, 4, 0, 0, 0}, {120, 4, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The trace packs tempo, numerator and denominator into one number, for example 12034 for
        // 120 bpm 3/4.
        SCOPED_TRACE(c.tempo * 100 + c.numerator * 10 + c.denominator);
        midi::MidiData song;
        song.tempo = c.tempo;
        song.numerator = c.numerator;
        song.denominator = c.denominator;
        song.addEvent(event(0, 0x643C90));
        song.addEvent(event(100, 0x003C80));
        // Each case opens port 0 and closes it at the end, so every play starts on a freshly
        // opened port.
        ASSERT_TRUE(ports::openOutputDevice(0));
        path.routed.clear();
        play(song, 0, true);
        EXPECT_EQ(bar, c.bar);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(halfStep, c.half);
        ports::closeOutputDevice(0);
    }
}

// The events go out at their song times on the default port that was asked for. The end is
// reported 12 steps (12 × 500 = 6000 ms) after the last event at 1250.
TEST_F(MidiPlayerThreadTest, EventsLeaveAtTheirTimesAndTheSongEndsTwelveStepsLater) {
    midi::MidiData song;  // 120 bpm, 4/4
    song.addEvent(event(0, 0x643C90));
    song.addEvent(event(250, 0x003C80));
    song.addEvent(event(1250, 0x05C0));
    ASSERT_TRUE(ports::openOutputDevice(1));
    backend->clearSent();
    play(song, 1, false);
    ASSERT_EQ(path.routed.size(), 3u);
    const uint32_t times[] = {0, 250, 1250};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(path.routed[i].timeMs, times[i]);
        EXPECT_EQ(path.routed[i].port, 1u);
    }
    // One report of the end, naming this player; the window does idle, caption, through and piano.
    EXPECT_EQ(path.endCalls, (std::vector<std::string>{"ended"}));
    EXPECT_EQ(path.endedPlayer.load(), serial);
    EXPECT_EQ(path.endTimes.front(), 1250u + 6000u);
    // The player reset the ports before it reported the end: the last thing port B got.
    auto sent = backend->sent("B");
    // The port reset is the last portResetLength() messages on B, so its first message sits that
    // far from the end of the log.
    ASSERT_GE(sent.size(), testsupport::portResetLength());
    EXPECT_EQ(sent[sent.size() - testsupport::portResetLength()].bytes, testsupport::portResetBytes().front());
}

// Status 0x92 is a note-on on channel index 2 with velocity 0x50. With repeat on, the held note is
// released with velocity 2 at 498 and 748 and struck again at 500 (one step) and 750 (a half step
// more). The next strike would fall at 1250, after the note-off at 1000, so it is not played.
TEST_F(MidiPlayerThreadTest, NoteRepeatStrikesAgainInTheRhythmUntilTheNextEvent) {
    midi::MidiData song;  // 120 bpm, 4/4: step 500, half step 250
    song.addEvent(event(0, 0x503C92));
    song.addEvent(event(1000, 0x003C82));
    song.addEvent(event(1100, 0x403E92));  // the last event is not repeated
    ASSERT_TRUE(ports::openOutputDevice(0));
    play(song, 0, true);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 0x503C92},   {498, 0x023C82}, {500, 0x503C92}, {748, 0x023C82},
        {750, 0x503C92}, {1000, 0x003C82}, {1100, 0x403E92},
    };
    ASSERT_EQ(path.routed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(path.routed[i].timeMs, expected[i].first);
        EXPECT_EQ(path.routed[i].message, expected[i].second);
    }
    // Counts port 0, channel index 2, note 60; the count is zero only if each repeated note-on was
    // matched by a release.
    EXPECT_EQ(ports::activeNoteCount(0, 2, 60), 0) << "every repeat was released";
}

// A note held from 0 to 4000 ms at 120 bpm 4/4. One bar of the rhythm is step, half, step, half,
// half, half = 500 + 250 + 500 + 250 + 250 + 250 = 2000 ms, after which the rhythm starts over.
TEST_F(MidiPlayerThreadTest, LongRepeatsRunThroughTheWholeRhythmAndStartItAgain) {
    midi::MidiData song;
    song.addEvent(event(0, 0x7F4090));
    song.addEvent(event(4000, 0x004080));
    ASSERT_TRUE(ports::openOutputDevice(0));
    play(song, 0, true);
    // step, half, step, half, half, half, then step, half, ... from 0 until 4000.
    const uint32_t strikes[] = {500, 750, 1250, 1500, 1750, 2000, 2500, 2750, 3250, 3500, 3750};
    std::vector<uint32_t> onTimes;
    // The note-on at 0 is the song's own event, so only later ones count as strikes.
    for (const auto& r : path.routed)
        if (r.message == 0x7F4090 && r.timeMs > 0) onTimes.push_back(r.timeMs);
    EXPECT_EQ(onTimes, std::vector<uint32_t>(std::begin(strikes), std::end(strikes)));
}

// The rhythm counts in quarters and eighths of the bar, whatever the beat; a strike that would fall
// on the next event's time or later is not played.
TEST_F(MidiPlayerThreadTest, RepeatStrikesFollowTheBarOfTheSignature) {
    struct Case {
        int32_t tempo;
        uint32_t numerator, denominator, next;
        std::vector<uint32_t> strikes;
    };
    // Trace for 3/4 at 120 bpm: 375 (a step), 562 (+187), 937 (+375), then 1124 and 1311 (+187
    // each); the next half step would be 1498, past 1400. At 240 bpm the bar is 1000 ms, so the
    // rhythm restarts at 1000 and its last strike is 2000, before the event at 2100.
    const Case cases[] = {
        {120, 3, 4, 1400, {375, 562, 937, 1124, 1311}},  // step 375, half 187
        {100, 7, 8, 1400, {525, 787, 1312}},             // step 525, half 262
        {120, 4, 4, 750, {500}},                         // 750 is the next event's own time
        {120, 4, 4, 751, {500, 750}},
        {120, 4, 4, 500, {}},
        {240, 4, 4, 2100, {250, 375, 625, 750, 875, 1000, 1250, 1375, 1625, 1750, 1875, 2000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator) + " next " +
                     std::to_string(c.next));
        midi::MidiData song;
        song.tempo = c.tempo;
        song.numerator = c.numerator;
        song.denominator = c.denominator;
        song.addEvent(event(0, 0x644591));
        song.addEvent(event(c.next, 0x004581));
        ASSERT_TRUE(ports::openOutputDevice(0));
        path.routed.clear();
        play(song, 0, true);
        ASSERT_FALSE(path.routed.empty());
        // The stepped clock runs on from the previous case: times count from this song's first event.
        const uint32_t begin = path.routed.front().timeMs;
        std::vector<uint32_t> strikes;
        // After the first note-on, the entries come in release-and-strike pairs up to the final
        // note-off. The loop therefore stops before the last element, and the size check adds 2.
        for (size_t i = 1; i + 1 < path.routed.size(); i += 2) {
            // Each strike: the release with velocity 2, two milliseconds later the note again.
            EXPECT_EQ(path.routed[i].message, 0x024581u);
            EXPECT_EQ(path.routed[i + 1].message, 0x644591u);
            EXPECT_EQ(path.routed[i + 1].timeMs, path.routed[i].timeMs + 2);
            strikes.push_back(path.routed[i + 1].timeMs - begin);
        }
        EXPECT_EQ(strikes, c.strikes);
        EXPECT_EQ(path.routed.back().message, 0x004581u);
        EXPECT_EQ(path.routed.back().timeMs - begin, c.next);
        EXPECT_EQ(path.routed.size(), 2 + 2 * c.strikes.size());
        ports::closeOutputDevice(0);
    }
}

// Track 0 has no port set and goes to the default port 0. The event on closed port C at 5000 ms
// also drops out of the timing, so the tail counts from the event at 40 ms.
TEST_F(MidiPlayerThreadTest, TrackPortsDefaultPortAndClosedPorts) {
    midi::MidiData song;
    song.setTrackPort(1, -1);  // the default port
    song.setTrackPort(2, 2);   // port C, left closed: its events are skipped without waiting
    song.setTrackPort(3, 1);
    song.setTrackPort(4, 17);  // no such port: the default port
    song.addEvent(event(10, 0x10, 0));
    song.addEvent(event(20, 0x11, 1));
    song.addEvent(event(5000, 0x12, 2));
    song.addEvent(event(30, 0x13, 3));
    song.addEvent(event(40, 0x14, 4));
    ASSERT_TRUE(ports::openOutputDevice(0));
    ASSERT_TRUE(ports::openOutputDevice(1));
    play(song, 0, false);
    std::vector<std::tuple<uint32_t, uint32_t, size_t>> got;
    for (const auto& r : path.routed) got.emplace_back(r.timeMs, r.message, r.port);
    const std::vector<std::tuple<uint32_t, uint32_t, size_t>> expected = {
        {10, 0x10, 0}, {20, 0x11, 0}, {30, 0x13, 1}, {40, 0x14, 0}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(path.endTimes.front(), 40u + 6000u) << "the skipped event at 5000 ms was not waited for";
}

// With tempo 0 the bar is zero (see the first test), so the held note is not repeated. The end is
// reported at the last event, 300 ms, with no tail.
TEST_F(MidiPlayerThreadTest, WithoutABarThereIsNoRepeatAndNoTail) {
    midi::MidiData song;
    song.tempo = 0;
    song.addEvent(event(0, 0x643C90));
    song.addEvent(event(300, 0x003C80));
    ASSERT_TRUE(ports::openOutputDevice(0));
    play(song, 0, true);
    EXPECT_EQ(path.routed.size(), 2u);
    EXPECT_EQ(path.endTimes.front(), 300u);
}

// Runs on the system clock, with the second event ten minutes away. The busy loop waits until the
// first note is routed, and the stop request must then end the wait early. The awaited note-off
// still goes out, the program change one millisecond later does not, and no end report is made.
TEST_F(MidiPlayerThreadTest, AStopDuringALongWaitPassesTheAwaitedEventAndNothingAfter) {
    midi::MidiData song;
    song.addEvent(event(0, 0x643C90));
    song.addEvent(event(600000, 0x003C80));
    song.addEvent(event(600001, 0x05C0));
    ASSERT_TRUE(ports::openOutputDevice(0));
    // A null clock, so all routed times here are 0.
    RecordingPath realPath(nullptr);
    tix::Ref<MidiPlayerThread> t(
        new MidiPlayerThread(realPath, player::makeSongSnapshot(song), 0, false, &realPath));  // the system clock
    const uint64_t started = tix::processMilliseconds();
    t->StartThread();
    while (true) {
        std::lock_guard<std::mutex> g(realPath.mutex);
        if (!realPath.routed.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t->StopThread();
    t->WaitForThread();
    EXPECT_LT(tix::processMilliseconds() - started, 60000u) << "the wait ended at the stop request";
    ASSERT_EQ(realPath.routed.size(), 2u);
    EXPECT_EQ(realPath.routed[1].message, 0x003C80u);
    EXPECT_TRUE(realPath.endCalls.empty()) << "a stopped player leaves the cleaning up to its window";
}

// Two players and a third thread send to one port at once; the port's bookkeeping stays consistent
// (run under ThreadSanitizer too): every note-on is released and the counters end at zero.
TEST_F(MidiPlayerThreadTest, TwoPlayersAndAThirdSenderShareOnePortConsistently) {
    // At 960 bpm a quarter lasts 62.5 ms, so the 4/4 bar is 250 ms and the tail is short. The 200
    // notes use channels 0..2 and notes 60..64, each released 3 ms after it starts, so they
    // overlap.
    midi::MidiData song;
    song.tempo = 960;  // a short tail (a bar of 250 ms)
    for (uint32_t i = 0; i < 200; ++i) {
        const uint8_t note = uint8_t(60 + i % 5), channel = uint8_t(i % 3);
        song.addEvent(event(i, midi::packMessage(uint8_t(0x90 | channel), note, 100)));
        song.addEvent(event(i + 3, midi::packMessage(uint8_t(0x80 | channel), note, 0)));
    }
    ASSERT_TRUE(ports::openOutputDevice(2));
    player::DirectEventPath direct1, direct2;
    const player::SongSnapshot shared = player::makeSongSnapshot(song);
    // Both players share one snapshot and port C; player a repeats held notes and player b does
    // not.
    tix::Ref<MidiPlayerThread> a(new MidiPlayerThread(direct1, shared, 2, true));
    tix::Ref<MidiPlayerThread> b(new MidiPlayerThread(direct2, shared, 2, false));
    std::atomic<bool> playing{true};
    std::thread third([&] {
        // Sends note-on, a stereo position change and note-off in rounds while the players run,
        // and at least 500 rounds in all.
        for (int i = 0; playing.load() || i < 500; ++i) {
            const uint8_t note = uint8_t(60 + i % 5);
            ports::sendShortMessage(2, midi::packMessage(0x90, note, 90));
            ports::setStereoPosition(2, 0, int8_t(i % 64));
            ports::sendShortMessage(2, midi::packMessage(0x80, note, 0));
        }
    });
    a->StartThread();
    b->StartThread();
    a->WaitForThread();
    b->WaitForThread();
    playing = false;
    third.join();
    for (uint8_t ch = 0; ch < 16; ++ch)
        for (uint8_t note = 0; note < 128; ++note) ASSERT_EQ(ports::activeNoteCount(2, ch, note), 0);
    // On the wire, note-ons and the note-offs that release them balance per channel and note.
    std::map<std::pair<int, int>, int64_t> balance;
    for (const auto& s : backend->sent("C")) {
        const auto& m = s.bytes;
        // A note-on with velocity 0 counts as a release, as in MIDI.
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0) ++balance[{m[0] & 15, m[1]}];
        if (m.size() == 3 && ((m[0] & 0xF0) == 0x80 || ((m[0] & 0xF0) == 0x90 && m[2] == 0))) --balance[{m[0] & 15, m[1]}];
    }
    for (const auto& [key, count] : balance) EXPECT_EQ(count, 0) << key.first << "/" << key.second;
}

// Due moments are in microseconds from SteppedClock::origin, so the event at 250 ms is due at
// origin + 250000.
TEST_F(MidiPlayerThreadTest, EachEventCarriesTheMomentItWasDueToThePort) {
    midi::MidiData song;
    for (uint32_t t : {0u, 250u, 251u, 1000u}) song.addEvent(event(t, midi::packMessage(0x90, uint8_t(60 + t % 7), 100)));
    ASSERT_TRUE(ports::openOutputDevice(0));
    play(song, 0, false);
    // Due moments are on the stepped clock, from its start; a port that places messages at their
    // frame plays them exactly the song's times apart, however late the player woke.
    const uint64_t start = SteppedClock::origin;
    const std::vector<uint64_t> expected{start, start + 250000, start + 251000, start + 1000000};
    EXPECT_EQ(path.dues, expected);
    std::vector<uint64_t> atPort;
    for (const auto& sent : backend->sent("A"))
        if ((sent.bytes[0] & 0xF0) == 0x90) atPort.push_back(sent.due);
    EXPECT_EQ(atPort, expected);
}

}  // namespace

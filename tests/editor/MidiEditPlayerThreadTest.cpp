// The editor's player on a loopback port with a clock that moves only when the player waits: what
// it sends when, the tail, the caption report, a port that does not open, and a stop.
#include "editor/MidiEditPlayerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "editor/EventEditor.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/OutputDevice.h"
#include "support/PortReset.h"
#include "support/SteppedClock.h"

using editor::MidiEditPlayerThread;
using testsupport::SteppedClock;

namespace {

// Counts caption reports and notes the clock at each.
class Reports : public player::PlayerEvents {
public:
    explicit Reports(SteppedClock* clock) : clock_(clock) {}
    void songEnded(uint64_t) override { ADD_FAILURE() << "the editor's player reports no song end"; }
    void captionChanged(player::CaptionChange change) override {
        std::lock_guard<std::mutex> g(mutex);
        captions.push_back(change);
        captionTimes.push_back(clock_ ? clock_->elapsedMs() : 0);
    }
    void noteReported(uint32_t, size_t, player::NoteSide) override {}
    void showPosition(const std::string&, uint32_t) override {}
    std::mutex mutex;
    std::vector<player::CaptionChange> captions;
    std::vector<uint32_t> captionTimes;

private:
    SteppedClock* clock_;
};

// The note messages a port received, in order (opening and closing add resets around them).
std::vector<std::vector<uint8_t>> notesSent(const platform::LoopbackMidiBackend& backend, const std::string& port) {
    std::vector<std::vector<uint8_t>> notes;
    for (const auto& s : backend.sent(port)) {
        if (!s.bytes.empty() && (s.bytes[0] & 0xE0) == 0x80) notes.push_back(s.bytes);
    }
    return notes;
}

midi::MidiEvent ev(uint32_t time, uint32_t message) {
    midi::MidiEvent e;
    e.time = time;
    e.message = message;
    return e;
}

class MidiEditPlayerThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        backend = std::make_unique<platform::LoopbackMidiBackend>(std::vector<std::string>{"A", "B"},
                                                                  std::vector<std::string>{});
        settingsPath = "/tmp/sonolux-editplayer-" + std::to_string(::getpid()) + ".ini";
        settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
        ports::buildOutputDevices(*backend, *settings);
    }
    void TearDown() override {
        ports::releaseAllOutputDevices();
        std::filesystem::remove(settingsPath);
    }
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::string settingsPath;
    std::unique_ptr<platform::SettingsStore> settings;
    SteppedClock clock;
    Reports reports{&clock};
};

}  // namespace

TEST_F(MidiEditPlayerThreadTest, PlaysTheSelectedRowsShiftedToTheirBarThenWaitsTheTail) {
    // A song whose one selected note row is at 10,500 ms: it and the rows after it play, five
    // bars earlier.
    midi::MidiData song;
    song.addEvent(ev(0, 0x05C0));
    song.addEvent(ev(10500, 0x643C90));
    song.addEvent(ev(11000, 0x003C80));
    song.addEvent(ev(12000, 0x7F4090));
    song.addEvent(ev(12100, 0x004080));
    editor::EventEditor model;
    model.open(song, nullptr);
    ASSERT_EQ(model.count(), 3u);  // voice, two notes
    midi::MidiData playList;
    model.toEvents(playList, editor::itemsToPlay(model.count(), {1}));
    playList.removeLeadingBars();
    ASSERT_EQ(playList.eventCount(), 4u);
    EXPECT_EQ(playList.eventAt(0).time, 500u);

    tix::Ref<MidiEditPlayerThread> player(new MidiEditPlayerThread(player::makeSongSnapshot(playList), 1, &reports, &clock));
    player->StartThread();
    player->WaitForThread();
    EXPECT_EQ(notesSent(*backend, "B"), (std::vector<std::vector<uint8_t>>{
                                           {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}, {0x90, 0x40, 0x7F}, {0x80, 0x40, 0x00}}));
    const auto sent = backend->sent("B");
    // Twelve quarter bars after the last event (6,000 ms at 4/4 and 120), the caption comes back;
    // the port was closed, and as its last user the player reset it.
    ASSERT_EQ(reports.captions.size(), 1u);
    EXPECT_EQ(reports.captions[0], player::CaptionChange::playCaption);
    EXPECT_EQ(reports.captionTimes[0], 2100u + 6000u);
    EXPECT_FALSE(ports::isOutputDeviceOpen(1));
    ASSERT_GE(sent.size(), testsupport::portResetLength());
    EXPECT_EQ(sent[sent.size() - testsupport::portResetLength()].bytes, testsupport::portResetBytes().front());
}

TEST_F(MidiEditPlayerThreadTest, APortThatDoesNotOpenEndsAtOnceWithTheCaption) {
    midi::MidiData list;
    list.addEvent(ev(0, 0x643C90));
    for (size_t port : {size_t(7), size_t(0)}) {
        SCOPED_TRACE(port);
        backend->setRefusing("A", true);
        reports.captions.clear();
        tix::Ref<MidiEditPlayerThread> player(new MidiEditPlayerThread(player::makeSongSnapshot(list), port, &reports, &clock));
        player->StartThread();
        player->WaitForThread();
        EXPECT_EQ(reports.captions.size(), 1u);
        EXPECT_TRUE(backend->sent("A").empty());
    }
    EXPECT_EQ(clock.elapsedMs(), 0u);
}

TEST_F(MidiEditPlayerThreadTest, AStopEndsTheWaitSendsThatEventAndNothingAfter) {
    // The system clock: the stop comes while the player waits for the event at 60 s.
    midi::MidiData list;
    list.addEvent(ev(0, 0x643C90));
    list.addEvent(ev(60000, 0x003C80));
    list.addEvent(ev(60001, 0x7F4090));
    tix::Ref<MidiEditPlayerThread> player(new MidiEditPlayerThread(player::makeSongSnapshot(list), 0, &reports));
    player->StartThread();
    for (int i = 0; i < 500 && notesSent(*backend, "A").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    player->StopThread();
    player->WaitForThread();
    // The event waited for is still sent, the one after it not.
    EXPECT_EQ(notesSent(*backend, "A"), (std::vector<std::vector<uint8_t>>{{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}));
    EXPECT_EQ(reports.captions.size(), 1u);
    EXPECT_FALSE(ports::isOutputDeviceOpen(0));
}

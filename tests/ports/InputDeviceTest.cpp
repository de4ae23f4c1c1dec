/*
 * Tests the table of MIDI input ports built over a loopback backend. It covers names and recording
 * instruments taken from the port list and the settings, and the posting of short messages and
 * system-exclusive dumps to a port's owner. It also covers ownership and closing, and the limit on
 * table size. Messages are injected with deliver, and the tests read the owner's posts right after
 * it returns. A dump is announced by a post and then fetched once with readCapturedMessage, which
 * hands the single capture buffer back so the next complete dump can be posted.
 */
#include "ports/InputDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "foundation/Exceptions.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/TestReceiver.h"

using Bytes = std::vector<uint8_t>;
using testing_ports::Posted;
using testing_ports::TestReceiver;

namespace {

// Builds a dump of size bytes: 0xF0, data bytes kept below 128 so none reads as a status byte,
// then 0xF7; the seed varies the contents so dumps differ. Size must be at least 2.
Bytes makeDump(size_t size, uint8_t seed) {
    Bytes d(size);
    d.front() = 0xF0;
    for (size_t i = 1; i + 1 < size; ++i) d[i] = uint8_t((i * 7 + seed) % 128);
    d.back() = 0xF7;
    return d;
}

class InputDeviceTest : public ::testing::Test {
protected:
    // Three inputs and no outputs; the settings file is removed first so that only the Drums
    // instrument set here is stored, and the table is rebuilt for every test.
    void SetUp() override {
        backend = std::make_unique<platform::LoopbackMidiBackend>(
            std::vector<std::string>{}, std::vector<std::string>{"Keys 20:0", "Pads", "Drums"});
        settingsPath = "/tmp/sonolux-inputs-" + std::to_string(::getpid()) + ".ini";
        std::filesystem::remove(settingsPath);
        settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
        settings->setString("Drums", "recInstrument", "Kit");
        ports::buildInputDevices(*backend, *settings);
    }
    void TearDown() override {
        // Closing for both receivers releases whatever ports a test left open.
        ports::closeInputDevices(&owner);
        ports::closeInputDevices(&other);
        std::filesystem::remove(settingsPath);
    }
    // Reads the dump a WM_MIDI_LONG announced, as the recorder does.
    Bytes readDump(size_t index, uint32_t* time = nullptr) {
        Bytes out;
        // A null time pointer skips the stamp; when no dump is waiting the result stays empty.
        ports::readCapturedMessage(index, &owner, [&](const uint8_t* b, size_t n, uint32_t t) {
            out.assign(b, b + n);
            if (time) *time = t;
        });
        return out;
    }
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::string settingsPath;
    std::unique_ptr<platform::SettingsStore> settings;
    TestReceiver owner, other;
};

// The port listed as Keys 20:0 is shown as Keys; an input's instrument defaults to its name unless
// the settings hold recInstrument for it, as Drums does with Kit.
TEST_F(InputDeviceTest, TableNamesInstrumentsAndLookup) {
    ASSERT_EQ(ports::inputDeviceCount(), 3u);
    EXPECT_EQ(ports::inputDeviceName(0).str(), "Keys");
    EXPECT_EQ(ports::inputDeviceInstrument(0).str(), "Keys");
    EXPECT_EQ(ports::inputDeviceInstrument(2).str(), "Kit");
    EXPECT_EQ(ports::findInputDevice("Kit"), 2u);
    EXPECT_EQ(ports::findInputDevice("Pads"), 1u);
    EXPECT_EQ(ports::findInputDevice("none"), SIZE_MAX);
    ports::setInputDeviceInstrument(1, "Kit");
    EXPECT_EQ(ports::findInputDevice("Kit"), 2u);  // the later entry wins
}

TEST_F(InputDeviceTest, ShortMessagesArePostedInOrderWithTheInputsMessageNumber) {
    ports::openInputDevice(1, &owner);
    ASSERT_TRUE(ports::isInputDeviceOpen(1));
    ASSERT_TRUE(backend->deliver("Pads", Bytes{0x90, 60, 100}));
    ASSERT_TRUE(backend->deliver("Pads", Bytes{0xF8}));
    ASSERT_TRUE(backend->deliver("Pads", Bytes{0xC2, 5}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(backend->deliver("Pads", Bytes{0x80, 60, 0}));
    std::vector<Posted> p = owner.posted();
    // The clock byte is timing, not music: it never reaches the owner.
    ASSERT_EQ(p.size(), 3u);
    // Each word packs the status in the low byte, then the first and second data bytes: 0x90, 60
    // (0x3C) and 100 (0x64) give 0x643C90; a two-byte message leaves the top byte zero.
    const uintptr_t words[] = {0x643C90, 0x05C2, 0x003C80};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i].input, 1u);
        EXPECT_FALSE(p[i].dump);
        EXPECT_EQ(p[i].message, words[i]);
    }
    EXPECT_LE(p[0].time, p[2].time);
    // The 30 ms sleep lies between the first and last messages, so their stamps must differ by at
    // least 25.
    EXPECT_GE(p[2].time - p[0].time, 25u) << "time stamps count milliseconds since the port started";
    EXPECT_LT(p[0].time, 1000u);
}

TEST_F(InputDeviceTest, ADumpIsPostedWholeOnceAndTheNextDumpArrivesToo) {
    ports::openInputDevice(1, &owner);
    const Bytes first = makeDump(16000, 1), second = makeDump(16000, 2);
    // A 16,000-byte dump delivered in one piece yields exactly one post, flagged as a dump.
    ASSERT_TRUE(backend->deliver("Pads", first));
    std::vector<Posted> p = owner.posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(p[0].dump);
    EXPECT_EQ(p[0].input, 1u);
    uint32_t time = 99999;
    EXPECT_EQ(readDump(1, &time), first);
    EXPECT_LT(time, 1000u) << "the dump's time stamp counts from the port's opening";
    EXPECT_TRUE(readDump(1).empty()) << "a buffer is read once";

    ASSERT_TRUE(backend->deliver("Pads", second));
    ASSERT_EQ(owner.posted().size(), 2u);
    EXPECT_EQ(readDump(1), second);
}

TEST_F(InputDeviceTest, DumpsInPiecesAreJoinedAndRealTimeBytesBetweenThemGoNowhere) {
    ports::openInputDevice(0, &owner);
    const Bytes dump = makeDump(1000, 3);
    // The ALSA sequencer hands long dumps over in pieces; a clock byte may come between them.
    ASSERT_TRUE(backend->deliver("Keys 20:0", Bytes(dump.begin(), dump.begin() + 256)));
    ASSERT_TRUE(backend->deliver("Keys 20:0", Bytes{0xF8}));
    ASSERT_TRUE(backend->deliver("Keys 20:0", Bytes(dump.begin() + 256, dump.begin() + 512)));
    ASSERT_TRUE(backend->deliver("Keys 20:0", Bytes(dump.begin() + 512, dump.end())));
    // The three pieces give a single post, and the clock byte between them neither breaks the dump
    // nor posts anything.
    std::vector<Posted> p = owner.posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(p[0].dump);
    EXPECT_EQ(p[0].input, 0u);
    EXPECT_EQ(readDump(0), dump);
}

TEST_F(InputDeviceTest, ACutOffDumpIsDroppedAndInputGoesOn) {
    ports::openInputDevice(0, &owner);
    const Bytes dump = makeDump(600, 4);
    ASSERT_TRUE(backend->deliver("Keys 20:0", Bytes(dump.begin(), dump.begin() + 300)));
    ASSERT_TRUE(backend->deliver("Keys 20:0", Bytes{0x90, 62, 90}));  // a new status: the dump ended
    ASSERT_TRUE(backend->deliver("Keys 20:0", Bytes(dump.begin() + 300, dump.end())));  // stray tail
    ASSERT_TRUE(backend->deliver("Keys 20:0", dump));
    std::vector<Posted> p = owner.posted();
    // Only the note and the second, whole dump post: the first 300 bytes are discarded, and the
    // tail, which lacks 0xF0, does not count as a dump.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].message, 0x5A3E90u);
    EXPECT_EQ(readDump(0), dump);
}

TEST_F(InputDeviceTest, DumpsThatCompleteWhileTheOwnerHoldsTheBufferWaitInOrder) {
    ports::openInputDevice(2, &owner);
    const Bytes a = makeDump(20, 1), b = makeDump(30, 2), c = makeDump(40, 3);
    for (const auto& d : {a, b, c}) ASSERT_TRUE(backend->deliver("Drums", d));
    // All three dumps complete before any read; b and c wait, and each is posted only after the
    // dump before it has been read.
    ASSERT_EQ(owner.posted().size(), 1u) << "one buffer: the next dump is posted when it is handed back";
    EXPECT_EQ(readDump(2), a);
    ASSERT_EQ(owner.posted().size(), 2u);
    // Dropping a dump (reading it without keeping it) hands the buffer back just the same.
    ports::readCapturedMessage(2, &owner, nullptr);
    ASSERT_EQ(owner.posted().size(), 3u);
    EXPECT_EQ(readDump(2), c);
    // With c read and nothing waiting, no further post follows.
    EXPECT_EQ(owner.posted().size(), 3u);
}

TEST_F(InputDeviceTest, APortHasOneOwnerAndClosingStopsThePosts) {
    ports::openInputDevice(1, &owner);
    // A second open of an owned port leaves the first owner in place.
    ports::openInputDevice(1, &other);
    EXPECT_EQ(ports::inputDeviceOwner(1), &owner);
    ports::closeInputDevice(1, &other);  // not the owner: nothing happens
    ASSERT_TRUE(ports::isInputDeviceOpen(1));
    ASSERT_TRUE(backend->deliver("Pads", Bytes{0x90, 1, 1}));
    EXPECT_EQ(other.posted().size(), 0u);

    ASSERT_TRUE(backend->deliver("Pads", makeDump(10, 0)));  // left unread in the buffer
    // Closes every port this owner holds, discarding the unread dump and closing the backend's
    // input, so later deliveries report failure.
    ports::closeInputDevices(&owner);
    EXPECT_FALSE(ports::isInputDeviceOpen(1));
    EXPECT_FALSE(backend->isInputOpen("Pads"));
    EXPECT_EQ(ports::inputDeviceOwner(1), nullptr);
    EXPECT_FALSE(backend->deliver("Pads", Bytes{0x90, 1, 1}));
    // A notification that arrives after the close finds no buffer.
    EXPECT_TRUE(readDump(1).empty());
    // Two posts: the note and the dump notification; none came after the close.
    EXPECT_EQ(owner.posted().size(), 2u);

    // Reopened, the port starts a fresh capture.
    ports::openInputDevice(1, &other);
    EXPECT_EQ(ports::inputDeviceOwner(1), &other);
}

// The platform's thread delivers while the owner's thread reads dumps: nothing is lost, nothing is
// posted twice, and the order holds (run under ThreadSanitizer too).
TEST_F(InputDeviceTest, DeliveriesOnThePlatformThreadAndReadsOnTheOwnerThreadInterleaveSafely) {
    ports::openInputDevice(1, &owner);
    constexpr int dumps = 200;
    std::thread platformThread([&] {
        for (int i = 0; i < dumps; ++i) {
            Bytes d = makeDump(100 + size_t(i), uint8_t(i));
            // Dump i has 100 + i bytes and arrives split after byte 50, with a clock byte between
            // the pieces.
            backend->deliver("Pads", Bytes(d.begin(), d.begin() + 50));
            backend->deliver("Pads", Bytes{0xF8});  // a clock may come between the pieces
            backend->deliver("Pads", Bytes(d.begin() + 50, d.end()));
        }
    });
    int read = 0;
    size_t seen = 0;
    while (read < dumps) {
        // Waits for one post beyond those handled; if the wait ends with none new, the loop stops
        // and the final count check reports the shortfall.
        owner.waitForCount(seen + 1, 5000);
        auto p = owner.posted();
        if (p.size() == seen) break;
        for (; seen < p.size(); ++seen) {
            // Only dump posts from input 1 are read, each compared with the next dump in sending
            // order; each read hands the buffer back so the platform thread's next dump can post.
            if (!p[seen].dump || p[seen].input != 1) continue;
            const Bytes expected = makeDump(100 + size_t(read), uint8_t(read));
            EXPECT_EQ(readDump(1), expected) << read;
            ++read;
        }
    }
    platformThread.join();
    EXPECT_EQ(read, dumps);
}

// More ports than the table holds: it keeps the first ones and says how many it left out.
TEST(InputDeviceLimit, PortsBeyondTheTableAreLeftOut) {
    std::vector<std::string> names;
    // Three more names than the table holds.
    for (size_t i = 0; i < ports::maxInputDevices + 3; ++i) names.push_back("In " + std::to_string(i));
    platform::LoopbackMidiBackend backend({}, names);
    const std::string path = "/tmp/sonolux-input-limit-" + std::to_string(::getpid()) + ".ini";
    platform::SettingsStore settings(path, "");
    ports::buildInputDevices(backend, settings);
    ASSERT_EQ(ports::inputDeviceCount(), ports::maxInputDevices);
    EXPECT_EQ(ports::inputPortsLeftOut(), 3u);
    // The entry at index max - 1 matches the name at the same index, so the first ports are the
    // ones kept.
    EXPECT_EQ(ports::inputDeviceName(ports::maxInputDevices - 1).str(), names[ports::maxInputDevices - 1]);

    platform::LoopbackMidiBackend few({}, {"A", "B"});
    // Rebuilding with two ports replaces the table and resets the left-out count to zero.
    ports::buildInputDevices(few, settings);
    EXPECT_EQ(ports::inputDeviceCount(), 2u);
    EXPECT_EQ(ports::inputPortsLeftOut(), 0u);
    std::filesystem::remove(path);
}

TEST_F(InputDeviceTest, APortThatCannotOpenStaysClosedWithoutOwner) {
    // The backend refuses to open Pads, so the table must record neither an open port nor an
    // owner.
    backend->setRefusing("Pads", true);
    ports::openInputDevice(1, &owner);
    EXPECT_FALSE(ports::isInputDeviceOpen(1));
    EXPECT_EQ(ports::inputDeviceOwner(1), nullptr);
    ports::openInputDevice(7, &owner);  // past the table: ignored
}

}  // namespace

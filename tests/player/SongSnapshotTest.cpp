// A playing song is never changed under the player: the player plays a snapshot, and the window's
// edits (tempo rescaling, inserting, removing, renaming) go on meanwhile without reaching it. Run
// under ThreadSanitizer as well.
#include "player/MidiPlayerThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ports/OutputDevice.h"
#include "support/LoopbackPorts.h"

namespace {

using Bytes = std::vector<uint8_t>;

midi::MidiEvent event(uint32_t time, uint32_t message, uint16_t track = 0) {
    midi::MidiEvent e;
    e.time = time;
    e.message = message;
    e.track = track;
    return e;
}

midi::MidiEvent sysexEvent(uint32_t time, uint8_t value) {
    const uint8_t bytes[] = {0xF0, 0x7D, value, 0xF7};
    midi::MidiEvent e = event(time, 0xF0);
    e.sysexData = midi::makeSysexBlock(bytes, sizeof bytes);
    return e;
}

// What the port receives for an event: its short message's bytes, or the system-exclusive bytes.
Bytes wireBytes(const midi::MidiEvent& e) {
    if (e.sysexData) return Bytes(e.sysexData->bytes(), e.sysexData->bytes() + e.sysexData->size());
    const size_t n = ports::shortMessageLength(e.status());
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(e.message >> (8 * i)));
    return b;
}

TEST(SongSnapshot, KeepsEventsPortsTempoAndSignatureButNoText) {
    midi::MidiData song;
    song.tempo = 90;
    song.numerator = 3;
    song.denominator = 8;
    song.setTrackName(0, "Melody");
    song.setInstrumentName(1, "Strings");
    song.setDeviceName(1, "Synth A");
    song.setTrackPort(1, 2);
    song.addEvent(event(10, 0x643C90, 0));
    song.addEvent(sysexEvent(20, 5));
    song.addEvent(event(7, 0x40C1, 1));
    song.quantize(4);  // leaves the list as it stands, not re-sorted

    const player::SongSnapshot snap = player::makeSongSnapshot(song);
    EXPECT_EQ(snap->tempo, 90);
    EXPECT_EQ(snap->numerator, 3u);
    EXPECT_EQ(snap->denominator, 8u);
    ASSERT_EQ(snap->eventCount(), song.eventCount());
    for (size_t i = 0; i < song.eventCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(snap->eventAt(i).time, song.eventAt(i).time);
        EXPECT_EQ(snap->eventAt(i).message, song.eventAt(i).message);
        EXPECT_EQ(snap->eventAt(i).track, song.eventAt(i).track);
        EXPECT_EQ(snap->eventAt(i).sysexData.get(), song.eventAt(i).sysexData.get());
    }
    ASSERT_EQ(snap->trackInfoCount(), song.trackInfoCount());
    for (size_t t = 0; t < snap->trackInfoCount(); ++t) {
        SCOPED_TRACE(t);
        const midi::TrackInfo* info = snap->findTrackInfo(t);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->port, song.trackPort(t));
        EXPECT_TRUE(info->trackName.empty());
        EXPECT_TRUE(info->instrumentName.empty());
        EXPECT_TRUE(info->deviceName.empty());
    }
    // The window's song keeps its texts.
    EXPECT_EQ(song.trackName(0).str(), "Melody");
    EXPECT_EQ(song.deviceName(1).str(), "Synth A");
}

class PlayingWhileEditing : public testsupport::LoopbackPortsTest {
protected:
    void SetUp() override { buildLoopbackPorts({"A"}, "snapshot"); }
};

// The window thread (here the test thread) rescales, inserts, removes and renames in its song the
// whole time a player plays a snapshot of it, and drops its own reference to the snapshot, so that
// the player releases it last. The port receives exactly the song as it was at the start.
TEST_F(PlayingWhileEditing, ThePortReceivesTheSongAsItWasWhenPlayStarted) {
    auto song = std::make_shared<midi::MidiData>();
    song->tempo = 3840;  // a bar of 62 ms keeps the tail short
    song->setTrackName(0, "Lead");
    for (uint32_t i = 0; i < 150; ++i) {
        const uint8_t note = uint8_t(48 + i % 24);
        song->addEvent(event(2 * i, midi::packMessage(0x90, note, uint8_t(1 + i % 120))));
        song->addEvent(event(2 * i + 1, midi::packMessage(0x80, note, 0)));
        if (i % 10 == 0) song->addEvent(sysexEvent(2 * i + 1, uint8_t(i / 10)));
    }
    std::vector<Bytes> expected;
    for (size_t i = 0; i < song->eventCount(); ++i) expected.push_back(wireBytes(song->eventAt(i)));

    ASSERT_TRUE(ports::openOutputDevice(0));
    backend->clearSent();
    player::DirectEventPath path;
    player::SongSnapshot snapshot = player::makeSongSnapshot(*song);
    tix::Ref<player::MidiPlayerThread> playing(new player::MidiPlayerThread(path, snapshot, 0, true));
    snapshot.reset();
    playing->StartThread();

    uint64_t edits = 0;
    while (playing->isRunning.load()) {
        // The tempo button: every time rescaled in place.
        for (size_t i = 0; i < song->eventCount(); ++i) song->eventAt(i).time = song->eventAt(i).time * 3 / 2;
        // The editor: events inserted (the storage grows and moves) and removed, a track renamed.
        song->addEvent(sysexEvent(1, uint8_t(edits & 0x7F)));
        song->addEvent(event(0, midi::packMessage(0xC0, uint8_t(edits & 0x7F))));
        song->removeEvent(0);
        song->setTrackName(0, (edits & 1) ? "Lead" : "Bass");
        // Copy-on-write at the owner: a new song replaces the old one, which goes away here.
        song = std::make_shared<midi::MidiData>(*song);
        ++edits;
    }
    playing->WaitForThread();
    EXPECT_GT(edits, 0u);

    std::vector<Bytes> got;
    for (const auto& s : backend->sent("A")) got.push_back(s.bytes);
    // After the song, the player resets the port: the system reset and 32 controllers.
    ASSERT_EQ(got.size(), expected.size() + 33);
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(playing->song()->eventCount(), expected.size()) << "the snapshot itself never changed";
}

}  // namespace

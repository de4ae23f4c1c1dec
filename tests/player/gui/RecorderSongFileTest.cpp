// Songs through the recorder window's own load and save buttons. A saved song keeps what the event
// list has no field for: titles, texts, copyright, lyrics, markers, key signatures, each with its
// track and time (a small file made here with a lyrics track of meta events only, and real songs
// from the openttd-openmsx package). A partly read file shows its own tempo and signature, so a
// later Apply starts from them.
#include <gtest/gtest.h>

#include <FL/Fl_Widget.H>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "midi/MidiData.h"
#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/Scale.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"
#include "support/WindowsOnJack.h"
#include "tests/paneo/Support.h"
#include "support/RequiredTools.h"

namespace {

namespace fs = std::filesystem;
namespace ids = paneoGUI::recorder;
using Bytes = std::vector<uint8_t>;

// One meta event as the test compares it: track, time, type and bytes.
using Meta = std::tuple<uint16_t, uint32_t, uint8_t, std::string>;

std::vector<Meta> metaEvents(const midi::MidiData& song) {
    std::vector<Meta> found;
    for (const midi::MidiEvent& e : song.events()) {
        if (!midi::isMetaEvent(e)) continue;
        const midi::SysexBlock* b = e.sysexData.get();
        found.emplace_back(e.track, e.time, midi::metaType(e),
                           std::string(reinterpret_cast<const char*>(b->bytes()), b->size()));
    }
    return found;
}

size_t countType(const std::vector<Meta>& metas, uint8_t type) {
    size_t n = 0;
    for (const Meta& m : metas) n += std::get<2>(m) == type;
    return n;
}

// The meta events of a Standard MIDI File read straight from its bytes (independent of the
// program's reader): per type, how many.
std::vector<size_t> rawMetaCounts(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<size_t> counts(128, 0);
    auto quantity = [&](size_t& p) {
        uint32_t v = 0;
        while (p < d.size()) {
            const uint8_t c = d[p++];
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) break;
        }
        return v;
    };
    size_t pos = 14;
    while (pos + 8 <= d.size() && std::string(d.begin() + long(pos), d.begin() + long(pos) + 4) == "MTrk") {
        const size_t length = size_t(d[pos + 4]) << 24 | size_t(d[pos + 5]) << 16 | size_t(d[pos + 6]) << 8 | d[pos + 7];
        size_t p = pos + 8;
        const size_t end = std::min(d.size(), p + length);
        uint8_t running = 0;
        while (p < end) {
            quantity(p);
            const uint8_t b = d[p];
            if (b == 0xFF) {
                const uint8_t type = d[p + 1];
                p += 2;
                const uint32_t n = quantity(p);
                ++counts[type & 0x7F];
                p += n;
            } else if (b == 0xF0 || b == 0xF7) {
                ++p;
                p += quantity(p);
            } else {
                if (b & 0x80) {
                    running = b;
                    ++p;
                }
                p += (running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0 ? 1 : 2;
            }
        }
        pos += 8 + length;
    }
    return counts;
}

using midi::putQuantity;

void meta(Bytes& track, uint32_t delta, uint8_t type, const std::string& text) {
    putQuantity(track, delta);
    track.insert(track.end(), {0xFF, type});
    putQuantity(track, uint32_t(text.size()));
    track.insert(track.end(), text.begin(), text.end());
}

void chunk(Bytes& file, const Bytes& track) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    const uint32_t n = uint32_t(track.size() + 4);
    file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    file.insert(file.end(), track.begin(), track.end());
    file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
}

// A song of five tracks at 120 beats per minute, 500 ticks a quarter (1 tick = 1 ms): a conductor
// track with title, copyright, a text, a key signature and two markers; two tracks of notes; a
// track of lyrics only; a track with a cue point only.
Bytes smallSong() {
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 5, 0x01, 0xF4};
    Bytes conductor;
    meta(conductor, 0, 0x03, "Blue Moon Test");
    meta(conductor, 0, 0x02, "(c) 2026 The Test Band");
    meta(conductor, 0, 0x01, "Sung slowly");
    conductor.insert(conductor.end(), {0x00, 0xFF, 0x59, 0x02, 0xFE, 0x00});  // two flats, major
    meta(conductor, 0, 0x06, "Intro");
    meta(conductor, 2000, 0x06, "Verse 1");
    chunk(file, conductor);
    for (uint8_t channel : {0, 1}) {
        Bytes notes;
        meta(notes, 0, 0x03, channel ? "Bass" : "Melody");
        for (int i = 0; i < 8; ++i) {
            putQuantity(notes, i == 0 ? 0 : 100);
            notes.insert(notes.end(), {uint8_t(0x90 | channel), uint8_t(60 + i - 12 * channel), 100});
            putQuantity(notes, 400);
            notes.insert(notes.end(), {uint8_t(0x80 | channel), uint8_t(60 + i - 12 * channel), 0});
        }
        chunk(file, notes);
    }
    Bytes lyrics;
    for (const char* word : {"Blue ", "moon, ", "you ", "saw ", "me"}) meta(lyrics, 500, 0x05, word);
    chunk(file, lyrics);
    Bytes cues;
    meta(cues, 3000, 0x07, "Applause");
    chunk(file, cues);
    return file;
}

class RecorderSongFileTest : public testsupport::RecorderOnLoopback {
protected:
    void click(int id) { testsupport::click(recorder, id); }
    // The load and save buttons with the file dialogs answered as a person would.
    void load(const std::string& path) {
        paneo::FileDialog::answerNext(path, 1);
        click(ids::kLoadSongButton);
    }
    void save(const std::string& path) {
        paneo::FileDialog::answerNext(path, 1);
        click(ids::kSaveSongButton);
    }
};

TEST_F(RecorderSongFileTest, ASavedSongKeepsItsTextsLyricsMarkersAndTheirTracks) {
    const std::string original = dir + "/song.mid", saved = dir + "/saved.mid";
    const Bytes bytes = smallSong();
    std::ofstream(original, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));

    load(original);
    ASSERT_TRUE(paneo::messageBoxHistory().empty()) << paneo::messageBoxHistory().back().text.str();
    const std::vector<Meta> loaded = metaEvents(recorder->song);
    const std::vector<Meta> expected = {
        {0, 0, 0x02, "(c) 2026 The Test Band"}, {0, 0, 0x01, "Sung slowly"}, {0, 0, 0x59, std::string("\xFE\x00", 2)},
        {0, 0, 0x06, "Intro"},                  {0, 2000, 0x06, "Verse 1"},  {3, 500, 0x05, "Blue "},
        {3, 1000, 0x05, "moon, "},              {3, 1500, 0x05, "you "},     {3, 2000, 0x05, "saw "},
        {3, 2500, 0x05, "me"},                  {4, 3000, 0x07, "Applause"},
    };
    auto sorted = [](std::vector<Meta> m) {
        std::stable_sort(m.begin(), m.end(), [](const Meta& a, const Meta& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        return m;
    };
    EXPECT_EQ(sorted(loaded), expected);
    EXPECT_STREQ(recorder->song.trackName(0).c_str(), "Blue Moon Test");

    save(saved);
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_FALSE(recorder->songModified);
    // Every track is still there, the lyrics track and the cue track included.
    midi::MidiFileFacts facts;
    midi::MidiData again;
    ASSERT_EQ(midi::readMidiFile(again, saved, &facts), midi::midiFileOk);
    EXPECT_EQ(facts.trackChunks, 5);
    const std::vector<size_t> raw = rawMetaCounts(saved);
    EXPECT_EQ(raw[0x05], 5u);
    EXPECT_EQ(raw[0x06], 2u);
    EXPECT_EQ(raw[0x07], 1u);
    EXPECT_EQ(raw[0x02], 1u);

    // Loaded again through the window: the same meta events with the same tracks and times.
    load(saved);
    EXPECT_EQ(sorted(metaEvents(recorder->song)), expected);
    EXPECT_STREQ(recorder->song.trackName(0).c_str(), "Blue Moon Test");
    size_t notes = 0;
    for (const midi::MidiEvent& e : recorder->song.events()) notes += (e.status() & 0xF0) == 0x90;
    EXPECT_EQ(notes, 16u);
}

TEST_F(RecorderSongFileTest, RealSongsKeepTheirLyricsMarkersAndCopyright) {
    const std::string folder = "/usr/share/games/openttd/baseset/openmsx/";
    // A song with lyrics, copyright, texts and key signatures, and one with a marker.
    for (const char* name : {"city_blues_redfarn.mid", "tttheme2.mid"}) {
        SCOPED_TRACE(name);
        const std::string original = folder + name;
        if (!fs::exists(original)) SKIP_OR_FAIL_WITHOUT_TOOL(original << " (package openttd-openmsx)");
        const std::string saved = dir + "/" + name;
        const std::vector<size_t> before = rawMetaCounts(original);
        ASSERT_GT(before[0x05] + before[0x06], 0u);

        load(original);
        ASSERT_TRUE(paneo::messageBoxHistory().empty()) << paneo::messageBoxHistory().back().text.str();
        const std::vector<Meta> loaded = metaEvents(recorder->song);
        for (uint8_t type : {0x01, 0x02, 0x05, 0x06, 0x59}) EXPECT_EQ(countType(loaded, type), before[type]) << int(type);
        midi::MidiFileFacts originalFacts;
        midi::MidiData first;
        ASSERT_EQ(midi::readMidiFile(first, original, &originalFacts), midi::midiFileOk);

        save(saved);
        const std::vector<size_t> after = rawMetaCounts(saved);
        for (uint8_t type : {0x01, 0x02, 0x05, 0x06, 0x59}) EXPECT_EQ(after[type], before[type]) << int(type);
        midi::MidiFileFacts savedFacts;
        midi::MidiData again;
        ASSERT_EQ(midi::readMidiFile(again, saved, &savedFacts), midi::midiFileOk);
        EXPECT_EQ(savedFacts.trackChunks, originalFacts.trackChunks);

        // Reloaded: the same texts on the same tracks in the same order; the times as the saved
        // file's single tempo gives them back (ticks are milliseconds at 60000 / tempo ticks a quarter).
        load(saved);
        const std::vector<Meta> reloaded = metaEvents(recorder->song);
        ASSERT_EQ(reloaded.size(), loaded.size());
        const uint32_t tempo = uint32_t(recorder->song.tempo);
        const uint64_t micros = 60000000u / tempo, division = 60000u / tempo;
        for (size_t i = 0; i < loaded.size(); ++i) {
            EXPECT_EQ(std::get<0>(reloaded[i]), std::get<0>(loaded[i])) << i;
            EXPECT_EQ(std::get<2>(reloaded[i]), std::get<2>(loaded[i])) << i;
            EXPECT_EQ(std::get<3>(reloaded[i]), std::get<3>(loaded[i])) << i;
            EXPECT_EQ(std::get<1>(reloaded[i]), uint32_t(std::get<1>(loaded[i]) * micros / (division * 1000))) << i;
        }
        paneo::clearMessageBoxHistory();
    }
}

TEST_F(RecorderSongFileTest, APartlyReadFileShowsItsTempoAndSignatureAndApplyStartsFromThem) {
    // Three tracks announced, two present: 100 beats per minute in 3/4, 600 ticks a quarter (1 ms).
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x02, 0x58};
    Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08};
    chunk(file, conductor);
    Bytes notes;
    for (uint32_t i = 0; i < 4; ++i) {
        putQuantity(notes, i == 0 ? 600 : 300);
        notes.insert(notes.end(), {0x90, uint8_t(60 + i), 100});
        putQuantity(notes, 300);
        notes.insert(notes.end(), {0x80, uint8_t(60 + i), 0});
    }
    chunk(file, notes);
    const std::string path = dir + "/partly.mid";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));

    recorder->songModified = true;
    recorder->control(ids::kTempoEdit)->setText(tix::STRING("120"));
    paneo::answerNextMessageBox(paneo::idNo);  // do not save the song before
    paneo::answerNextMessageBox(paneo::idOk);  // the reader's message
    load(path);
    ASSERT_FALSE(paneo::messageBoxHistory().empty());
    EXPECT_EQ(paneo::messageBoxHistory().back().text.str(), paneo::findString(midi::midiFileBadTrack).str());
    EXPECT_EQ(recorder->song.tempo, 100);
    EXPECT_EQ(recorder->control(ids::kTempoEdit)->getText().str(), "100");
    EXPECT_EQ(recorder->control(ids::kNumeratorEdit)->getText().str(), "3");
    EXPECT_EQ(recorder->control(ids::kDenominatorCombo)->getText().str(), "4");
    // The file on disk is the song; nothing of the user's waits to be saved.
    EXPECT_FALSE(recorder->songModified);
    auto noteOnTimes = [&] {
        std::vector<uint32_t> times;
        for (const midi::MidiEvent& e : recorder->song.events())
            if ((e.status() & 0xF0) == 0x90) times.push_back(e.time);
        return times;
    };
    const std::vector<uint32_t> before = noteOnTimes();
    EXPECT_EQ(before, (std::vector<uint32_t>{600, 1200, 1800, 2400}));

    // Apply with the fields as shown: the tempo stays, the notes stay (they lie on the grid).
    click(ids::kApplyTempoButton);
    EXPECT_EQ(recorder->song.tempo, 100);
    EXPECT_EQ(noteOnTimes(), before);
}

}  // namespace

// A staccato take through the whole workbench path: 50 notes of 5 to 20 ms played by a JACK
// source into the recorder (two channels, routed by the filter to two ports, so two tracks), a new
// tempo applied, the event editor opened and confirmed, the song played to its end, saved and
// loaded again. Every note must survive with its length, the player must reach the end, and the
// tracks must not drift apart.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "editor/gui/MIDIeditorWindow.h"
#include "midi/MidiData.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneoGUI/EditorIds.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/FilterRule.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/InputDevice.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "support/WindowsOnJack.h"
#include "tests/paneo/Support.h"

namespace {

namespace ids = paneoGUI::recorder;
using player::gui::MIDIrecorderWindow;
using testing_jack::JackTestClient;

// One note of a song: track, channel, key, start and end (ms).
struct Note {
    uint16_t track;
    uint8_t channel, key;
    uint32_t on, off;
    bool operator==(const Note& o) const {
        return std::tie(track, channel, key, on, off) == std::tie(o.track, o.channel, o.key, o.on, o.off);
    }
};

// Pairs each note end with the oldest open start of its track, channel and key (list order).
// unpaired counts starts and ends that found no partner.
std::vector<Note> notesOf(const midi::MidiData& song, size_t* unpaired = nullptr) {
    std::vector<Note> notes;
    std::map<uint32_t, std::deque<size_t>> open;
    size_t lost = 0;
    for (const midi::MidiEvent& e : song.events()) {
        const uint8_t kind = e.status() & 0xF0;
        const bool start = kind == 0x90 && e.data2() > 0, end = kind == 0x80 || (kind == 0x90 && e.data2() == 0);
        if (!start && !end) continue;
        const uint32_t key = uint32_t(e.track) << 16 | uint32_t(e.channel()) << 8 | e.data1();
        if (start) {
            open[key].push_back(notes.size());
            notes.push_back(Note{e.track, e.channel(), e.data1(), e.time, 0});
        } else if (open[key].empty()) {
            ++lost;
        } else {
            notes[open[key].front()].off = e.time;
            open[key].pop_front();
        }
    }
    for (auto& [key, starts] : open) lost += starts.size();
    if (unpaired) *unpaired = lost;
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return std::tie(a.track, a.on, a.key) < std::tie(b.track, b.on, b.key);
    });
    return notes;
}

player::FilterRule channelTo(uint8_t channel, size_t port) {
    player::FilterRule r;
    r.name = tix::STRING("track by channel");
    r.channel = channel;
    r.outputPort = int32_t(port);
    r.condition = player::noteAtLeast;
    r.note = 0;
    r.stopFlag = true;
    return r;
}

class StaccatoTakeTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        setUpJack({"sonolux-staccato-test", {"capture-a", "capture-b"}});
        if (!ready()) return;
        port[0] = capture[0];
        port[1] = capture[1];
        dir = (std::filesystem::temp_directory_path() / ("sonolux-staccato-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        loadGui();
        openRecorder();
        if (!ready()) return;
        // Channel 1 is recorded on the first port's track, channel 2 on the second's.
        recorder->eventPath().filterRules().assign({channelTo(0, port[0]), channelTo(1, port[1])});
        testsupport::check(recorder, ids::kFilterCheck, true, 20);
    }
    void TearDown() override {
        RecorderOnJack::TearDown();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // While the modal editor runs: its OK button, pressed as a person presses it.
    static void pressEditorOk(void* data) {
        auto* self = static_cast<StaccatoTakeTest*>(data);
        for (auto* w = paneo::CallbackWindow::firstWindow(); w; w = paneo::CallbackWindow::nextWindow(w)) {
            auto* editor = dynamic_cast<editor::gui::MIDIeditorWindow*>(w);
            if (!editor || editor->isDestroyed()) continue;
            self->editorOpened = true;
            editor->findChild(paneoGUI::editor::kOk)->handle()->do_callback();
            paneo::dispatchPosted();
            return;
        }
        Fl::repeat_timeout(0.05, pressEditorOk, data);
    }

    std::string dir;
    size_t port[2] = {0, 0};
    bool editorOpened = false;
};

TEST_F(StaccatoTakeTest, AStaccatoTakeKeepsEveryNoteThroughApplyEditorPlaySaveAndReload) {
    constexpr int noteCount = 50;
    const uint32_t rate = client->sampleRate();
    std::vector<Note> take;
    const std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        if (recorder->state() == MIDIrecorderWindow::recording) click(ids::kRecordButton);
        // A failed attempt's take is thrown away: recording again asks no save question.
        recorder->songModified = false;
        click(ids::kRecordButton);
        if (recorder->state() != MIDIrecorderWindow::recording) return "not recording";
        // Notes every 100 ms from 300 ms on, alternating channels 1 and 2, each 5 to 20 ms long.
        const jack_nframes_t base = client->frameNow() + rate * 3 / 10;
        for (int i = 0; i < noteCount; ++i) {
            const uint8_t channel = uint8_t(i % 2), key = uint8_t(48 + (i * 5) % 36);
            const jack_nframes_t on = base + jack_nframes_t(uint64_t(rate) * i / 10);
            const jack_nframes_t off = on + jack_nframes_t(uint64_t(rate) * (5 + (i * 7) % 16) / 1000);
            client->sendAtFrame(0, {uint8_t(0x90 | channel), key, uint8_t(40 + i)}, on);
            client->sendAtFrame(0, {uint8_t(0x80 | channel), key, 0}, off);
        }
        testsupport::runWindowThread([&] { return client->allSent() && recorder->song.eventCount() >= 2 * noteCount; }, 15000);
        paneotest::pump(20);
        click(ids::kRecordButton);
        if (recorder->state() != MIDIrecorderWindow::idle) return "still recording";
        size_t unpaired = 0;
        take = notesOf(recorder->song, &unpaired);
        if (take.size() != size_t(noteCount) || unpaired != 0)
            return "recorded " + std::to_string(take.size()) + " notes, " + std::to_string(unpaired) + " unpaired";
        for (const Note& n : take) {
            if (n.track != (n.channel == 0 ? port[0] : port[1])) return "a note on the wrong track";
            // The input's time stamps may move an end by a JACK period: what was recorded is the take.
            if (n.off < n.on) return "a recorded note that ends before it starts";
        }
        return "";
    });
    ASSERT_EQ(problem, "");

    // 120 -> 100 beats per minute: every time x 1.2, then onto the 1/64 grid of 37.5 ms.
    recorder->control(ids::kTempoEdit)->setText(tix::STRING("100"));
    click(ids::kApplyTempoButton);
    ASSERT_EQ(recorder->song.tempo, 100);
    EXPECT_TRUE(recorder->song.isSorted());
    size_t unpaired = 0;
    const std::vector<Note> applied = notesOf(recorder->song, &unpaired);
    ASSERT_EQ(applied.size(), size_t(noteCount));
    EXPECT_EQ(unpaired, 0u);
    for (size_t i = 0; i < applied.size(); ++i) {
        const Note& n = applied[i];
        SCOPED_TRACE("note " + std::to_string(i));
        // Never ending before it starts; never longer than the take's note stretched and snapped.
        EXPECT_GE(n.off, n.on + 1);
        EXPECT_LE(n.off - n.on, uint32_t((take[i].off - take[i].on) * 1.2 + 37.5 + 1));
        EXPECT_NEAR(double(n.on), take[i].on * 1.2, 37.5 / 2 + 1);
    }

    // The editor, confirmed without a change: the same notes.
    ASSERT_TRUE(recorder->control(ids::kEditorButton)->isEnabled());
    Fl::add_timeout(0.1, pressEditorOk, this);
    click(ids::kEditorButton);
    Fl::remove_timeout(pressEditorOk, this);
    ASSERT_TRUE(editorOpened) << "the editor did not open";
    EXPECT_TRUE(recorder->songModified);
    const std::vector<Note> edited = notesOf(recorder->song, &unpaired);
    EXPECT_EQ(unpaired, 0u);
    ASSERT_EQ(edited.size(), applied.size());
    for (size_t i = 0; i < edited.size(); ++i) {
        EXPECT_EQ(edited[i].on, applied[i].on) << i;
        EXPECT_EQ(edited[i].off, applied[i].off) << i;
    }

    // Played to the end: the play button shows its caption again, every note was ended.
    const std::string playCaption = recorder->control(ids::kPlayButton)->getText().str();
    client->clearReceived();
    click(ids::kPlayButton);
    ASSERT_EQ(recorder->state(), MIDIrecorderWindow::playing);
    EXPECT_TRUE(testsupport::runWindowThread([&] { return recorder->state() == MIDIrecorderWindow::idle; }, 20000))
        << "the song never ended";
    EXPECT_EQ(recorder->control(ids::kPlayButton)->getText().str(), playCaption);
    size_t ons = 0, offs = 0;
    for (size_t input = 0; input < 2; ++input)
        for (const auto& a : client->received(input)) {
            if (a.bytes.size() != 3) continue;
            const uint8_t kind = a.bytes[0] & 0xF0;
            if (kind == 0x90 && a.bytes[2] > 0) ++ons;
            if (kind == 0x80 && a.bytes[1] >= 48 && a.bytes[1] < 84 && a.bytes[0] <= 0x81) ++offs;
        }
    EXPECT_EQ(ons, size_t(noteCount));
    EXPECT_GE(offs, size_t(noteCount));

    // Saved and loaded again: the same notes on the same tracks at the same times.
    const std::string path = dir + "/take.mid";
    paneo::FileDialog::answerNext(path, 1);
    click(ids::kSaveSongButton);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(recorder->songModified);
    const midi::MidiData played = recorder->song;
    paneo::FileDialog::answerNext(path, 1);
    click(ids::kLoadSongButton);
    EXPECT_TRUE(paneo::messageBoxHistory().empty());
    const std::vector<Note> reloaded = notesOf(recorder->song, &unpaired);
    EXPECT_EQ(unpaired, 0u);
    std::vector<Note> expected = notesOf(played);
    // Saving drops the empty tracks before the two ports' tracks: their order stays.
    ASSERT_EQ(reloaded.size(), expected.size());
    std::map<uint16_t, uint16_t> trackMap;
    for (size_t i = 0; i < reloaded.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        auto [it, fresh] = trackMap.emplace(expected[i].track, reloaded[i].track);
        EXPECT_EQ(it->second, reloaded[i].track);
        EXPECT_EQ(reloaded[i].channel, expected[i].channel);
        EXPECT_EQ(reloaded[i].key, expected[i].key);
        EXPECT_EQ(reloaded[i].on, expected[i].on);
        EXPECT_EQ(reloaded[i].off, expected[i].off);
    }
    EXPECT_EQ(trackMap.size(), 2u);
    // No drift between the tracks: the last note of each is where the take put it.
    for (size_t i = 0; i < reloaded.size(); ++i)
        EXPECT_NEAR(double(reloaded[i].on), take[i].on * 1.2, 37.5 / 2 + 1) << i;
}

}  // namespace

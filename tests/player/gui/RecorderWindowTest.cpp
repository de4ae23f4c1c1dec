// The recorder window built from the real GUI definition, driven through its widgets' callbacks,
// on real JACK ports (the test script's dummy server) against a JACK test client: playback reaches
// the client at the song's times and stops with every note off; notes and a dump that the client
// plays in are recorded with their times; the recording survives a save and a read back; bad
// tempo and signature values are refused.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "player/gui/MIDIfilterWindow.h"
#include "player/gui/PianoArea.h"
#include "ports/InputDevice.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "support/WindowsOnJack.h"
#include "../../paneo/Support.h"

namespace ids = paneoGUI::recorder;
using player::gui::MIDIrecorderWindow;
using testing_jack::JackTestClient;
using Bytes = std::vector<uint8_t>;

using testsupport::note;

namespace {

std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("sonolux-rec-" + std::to_string(::getpid()) + "-" + name)).string();
}

class RecorderWindowTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        setUpJack({"sonolux-recorder-test", {"capture"}});
        if (!ready()) return;
        capturePort = capture[0];
        // Screenshots (tests/support/demo_shot.sh recorder) ask for another language or scale.
        loadGui(true);
        // Output: the test client's capture port; input: only its keys port.
        openRecorder();
    }
    void TearDown() override {
        closeRecorder();
        for (const std::string& f : files) std::filesystem::remove(f);
        RecorderOnJack::TearDown();
    }

    std::string songFile(const midi::MidiData& data, const std::string& name) {
        std::string path = tempPath(name);
        files.push_back(path);
        EXPECT_TRUE(midi::writeMidiFile(data, path, false));
        return path;
    }

    std::vector<std::string> files;
    size_t capturePort = 0;
    MIDIrecorderWindow*& window = recorder;
};

TEST_F(RecorderWindowTest, PlayReachesThePortAtTheSongsTimesAndPlayAgainStopsWithAllNotesOff) {
    // Eight short notes, then one held far beyond the moment play is pressed again.
    midi::MidiData song;
    for (uint8_t i = 0; i < 8; ++i) {
        song.addEvent(note(i * 100u, 0x90, uint8_t(60 + i), 100));
        song.addEvent(note(i * 100u + 80, 0x80, uint8_t(60 + i), 0));
    }
    song.addEvent(note(900, 0x91, 72, 90));
    song.addEvent(note(8000, 0x81, 72, 0));
    paneo::FileDialog::answerNext(songFile(song, "play.mid"), 1);
    click(ids::kLoadSongButton);
    ASSERT_EQ(window->song.eventCount(), 18u);
    EXPECT_EQ(caption(ids::kTempoEdit), "120");

    const std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        if (window->state() == MIDIrecorderWindow::playing) click(ids::kPlayButton);  // a failed attempt's
        client->clearReceived();
        click(ids::kPlayButton);
        if (window->state() != MIDIrecorderWindow::playing) return "not playing after play";
        if (caption(ids::kPlayButton) != "Stop") return "play button shows " + caption(ids::kPlayButton);
        if (!paneotest::pumpUntil([&] { return capturedNotes().size() >= 17; }, 300)) return "not every note arrived";
        const auto notes = capturedNotes();
        // Both ends fall on a JACK cycle; the rest is the player thread's wake-up on a busy machine
        // (an event at the wrong time by a beat or a tick-conversion error is far beyond this).
        const double tolerance = 2 * periodMs() + 10.0;
        for (size_t i = 0; i < 17; ++i) {
            const double expected = song.eventAt(i).time;
            const double got = (notes[i].microseconds - notes[0].microseconds) / 1000.0;
            if (notes[i].bytes != Bytes{song.eventAt(i).status(), song.eventAt(i).data1(), song.eventAt(i).data2()})
                return "event " + std::to_string(i) + " differs";
            if (std::abs(got - expected) > tolerance)
                return "event " + std::to_string(i) + " at " + std::to_string(got) + " ms, not " +
                       std::to_string(expected);
        }
        const size_t before = client->received(0).size();
        click(ids::kPlayButton);
        if (window->state() != MIDIrecorderWindow::idle) return "still playing after the second press";
        if (caption(ids::kPlayButton) != "Play") return "play button shows " + caption(ids::kPlayButton);
        JackTestClient::waitFor([&] { return client->received(0).size() >= before + 33; }, 2000);
        // The held note is released: every channel gets all notes off, and nothing is left sounding.
        const auto after = client->received(0);
        std::vector<bool> allOff(16, false);
        for (size_t i = before; i < after.size(); ++i)
            if (after[i].bytes.size() == 3 && (after[i].bytes[0] & 0xF0) == 0xB0 && after[i].bytes[1] == 123)
                allOff[after[i].bytes[0] & 0x0F] = true;
        if (std::count(allOff.begin(), allOff.end(), true) != 16) return "not every channel got all notes off";
        for (size_t i = before; i < after.size(); ++i)
            if ((after[i].bytes[0] & 0xF0) == 0x90) return "a note started after stop";
        if (ports::activeNoteCount(capturePort, 1, 72) != 0) return "the held note still counts as sounding";
        return "";
    });
    EXPECT_EQ(problem, "");
}

TEST_F(RecorderWindowTest, ASongPlayedToItsEndLeavesTheWindowIdle) {
    // A bar of 15 ms (1/32 at 480 BPM): the player's tail after the last note is short.
    midi::MidiData song;
    song.tempo = 480;
    song.numerator = 1;
    song.denominator = 32;
    song.addEvent(note(0, 0x90, 64, 100));
    song.addEvent(note(50, 0x80, 64, 0));
    ASSERT_TRUE(window->loadSong(tix::STRING(songFile(song, "short.mid").c_str())));
    EXPECT_EQ(caption(ids::kNumeratorEdit), "1");
    EXPECT_EQ(window->control<paneo::ComboBox>(ids::kDenominatorCombo)->getText().str(), "32");
    click(ids::kPlayButton);
    EXPECT_EQ(window->state(), MIDIrecorderWindow::playing);
    EXPECT_TRUE(paneotest::pumpUntil([&] { return window->state() == MIDIrecorderWindow::idle; }, 300));
    EXPECT_EQ(caption(ids::kPlayButton), "Play");
    EXPECT_EQ(capturedNotes().size(), 2u);
    EXPECT_FALSE(window->holdsPlayer());
}

TEST_F(RecorderWindowTest, RecordsNotesAndADumpWithTheirTimesOnThePortsTrackAndSavesThem) {
    const Bytes dump = [] {
        Bytes d(16000);
        for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i % 128);
        d.front() = 0xF0;
        d.back() = 0xF7;
        return d;
    }();
    constexpr int noteCount = 100;
    std::vector<Bytes> messages;
    for (int i = 0; i < noteCount; ++i) {
        messages.push_back({0x90, uint8_t(40 + i % 40), uint8_t(20 + i)});
        messages.push_back({0x80, uint8_t(40 + i % 40), 0});
    }
    // The keys are heard by the client's own capture port too: what arrives there is the JACK time
    // at which each message really left.
    ASSERT_EQ(jack_connect(client->client(), client->midiOutputName(0).c_str(), client->midiInputName(0).c_str()), 0);

    const std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        if (window->state() == MIDIrecorderWindow::recording) click(ids::kRecordButton);  // a failed attempt's
        // A failed attempt's take is thrown away: recording again asks no save question.
        window->songModified = false;
        client->clearReceived();
        // The inputs' clocks start while the record button is handled.
        const uint64_t pressed = client->now();
        click(ids::kRecordButton);
        const uint64_t started = client->now();
        if (window->state() != MIDIrecorderWindow::recording) return "not recording";
        if (window->control(ids::kPlayButton)->isEnabled()) return "play stays enabled while recording";
        // A person playing: a note every 15 ms, released 7 ms later, beginning 300 ms in; a dump halfway.
        std::thread player([&] {
            const auto start = std::chrono::steady_clock::now();
            for (size_t m = 0; m < messages.size(); ++m) {
                const int ms = 300 + int(m / 2) * 15 + int(m % 2) * 7;
                std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
                client->send(0, messages[m]);
                if (m == messages.size() / 2) client->send(0, dump);
            }
        });
        player.join();
        paneotest::pumpUntil([&] { return window->song.eventCount() >= messages.size() + 1; }, 300);
        paneotest::pump(10);
        click(ids::kRecordButton);
        if (window->state() != MIDIrecorderWindow::idle) return "still recording";

        std::vector<uint64_t> left;  // JACK time at which each note message left the client
        for (const auto& a : capturedNotes()) left.push_back(a.microseconds);
        const midi::MidiData& song = window->song;
        if (left.size() != messages.size()) return "only " + std::to_string(left.size()) + " notes left the client";
        if (song.eventCount() != messages.size() + 1) return "recorded " + std::to_string(song.eventCount()) + " events";
        const double tolerance = periodMs() + 1.0 + 1.0;  // a period, a millisecond, and whole-ms stamps
        // Recorded time minus the time it left the client (counted from the first note): the same
        // for every note but for the jitter of the JACK cycles.
        std::vector<double> offsets;
        size_t noteIndex = 0;
        bool dumpSeen = false;
        for (size_t i = 0; i < song.eventCount(); ++i) {
            const midi::MidiEvent& e = song.eventAt(i);
            if (e.track != capturePort) return "event on track " + std::to_string(e.track);
            if (e.status() == 0xF0) {
                if (!e.sysexData || Bytes(e.sysexData->bytes(), e.sysexData->bytes() + e.sysexData->size()) != dump)
                    return "the dump was not recorded whole";
                dumpSeen = true;
                continue;
            }
            if (Bytes{e.status(), e.data1(), e.data2()} != messages[noteIndex])
                return "note " + std::to_string(noteIndex) + " differs";
            offsets.push_back(double(e.time) - (left[noteIndex] - left[0]) / 1000.0);
            ++noteIndex;
        }
        if (!dumpSeen) return "no dump";
        std::vector<double> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        const double offset = sorted[sorted.size() / 2];
        std::vector<double> errors;
        for (size_t n = 0; n < offsets.size(); ++n) {
            errors.push_back(std::abs(offsets[n] - offset));
            if (errors.back() > tolerance)
                return "note " + std::to_string(n) + " recorded " + std::to_string(errors.back()) + " ms off";
        }
        // Times count from the start of the recording: the first note was played between the press
        // and the end of its handling.
        const double earliest = (double(left[0]) - double(started)) / 1000.0 - tolerance;
        const double latest = (double(left[0]) - double(pressed)) / 1000.0 + tolerance;
        if (offset < earliest || offset > latest)
            return "the first note was recorded at " + std::to_string(offset) + " ms, played between " +
                   std::to_string(earliest) + " and " + std::to_string(latest) + " ms after the start";
        std::sort(errors.begin(), errors.end());
        std::printf("recorded time error: median %.2f ms, 99th percentile %.2f ms, max %.2f ms (period %.2f ms)\n",
                    errors[errors.size() / 2], errors[errors.size() * 99 / 100], errors.back(), periodMs());
        return "";
    });
    ASSERT_EQ(problem, "");
    EXPECT_TRUE(window->songModified);

    // A save that cannot be written is reported and the recording stays unsaved.
    paneo::answerNextMessageBox(paneo::idOk);
    paneo::FileDialog::answerNext("/nonexistent-folder/take.mid", 1);
    click(ids::kSaveSongButton);
    ASSERT_FALSE(paneo::messageBoxHistory().empty());
    EXPECT_NE(paneo::messageBoxHistory().back().text.str().find("could not be saved"), std::string::npos);
    EXPECT_TRUE(window->songModified);

    const std::string path = tempPath("take.mid");
    files.push_back(path);
    paneo::FileDialog::answerNext(path, 1);
    click(ids::kSaveSongButton);
    EXPECT_FALSE(window->songModified);
    midi::MidiData back;
    ASSERT_EQ(midi::readMidiFile(back, path), midi::midiFileOk);
    const midi::MidiData& saved = window->song;
    ASSERT_EQ(back.eventCount(), saved.eventCount());
    for (size_t i = 0; i < saved.eventCount(); ++i) {
        const midi::MidiEvent &a = saved.eventAt(i), &b = back.eventAt(i);
        EXPECT_EQ(a.message, b.message) << i;
        EXPECT_EQ(a.time, b.time) << i;
        EXPECT_EQ(a.track, b.track) << i;
        EXPECT_EQ(bool(a.sysexData), bool(b.sysexData)) << i;
        if (a.sysexData && b.sysexData) {
            EXPECT_EQ(a.sysexData->size(), b.sysexData->size()) << i;
        }
    }
}

TEST_F(RecorderWindowTest, TempoAndSignatureOfZeroOrNoNumberAreRefusedAndTheOldValuesKept) {
    midi::MidiData song;
    song.addEvent(note(1000, 0x90, 60, 100));
    song.addEvent(note(1500, 0x80, 60, 0));
    ASSERT_TRUE(window->loadSong(tix::STRING(songFile(song, "tempo.mid").c_str())));
    const uint32_t firstTime = window->song.eventAt(0).time;

    struct Case {
        const char* tempo;
        const char* numerator;
        const char* shown;  // start of the text of the box that refuses it
    } cases[] = {
        {"0", "4", "The tempo must be"},
        {"abc", "4", "Bad Numeric Format"},
        {"", "4", "Bad Numeric Format"},
        {"100", "0", "The time signature needs"},
    };
    for (const Case& c : cases) {
        paneo::clearMessageBoxHistory();
        paneo::answerNextMessageBox(paneo::idOk);
        type(ids::kTempoEdit, c.tempo);
        type(ids::kNumeratorEdit, c.numerator);
        click(ids::kApplyTempoButton);
        ASSERT_EQ(paneo::messageBoxHistory().size(), 1u) << c.tempo;
        EXPECT_EQ(paneo::messageBoxHistory()[0].text.str().rfind(c.shown, 0), 0u) << paneo::messageBoxHistory()[0].text.str();
        EXPECT_EQ(window->song.tempo, 120) << c.tempo;
        EXPECT_EQ(window->song.numerator, 4u) << c.tempo;
        EXPECT_EQ(window->song.eventAt(0).time, firstTime) << c.tempo;
    }

    // Recording does not start with tempo 0 either.
    paneo::clearMessageBoxHistory();
    paneo::answerNextMessageBox(paneo::idOk);
    type(ids::kTempoEdit, "0");
    click(ids::kRecordButton);
    EXPECT_EQ(window->state(), MIDIrecorderWindow::idle);
    ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
    EXPECT_EQ(window->song.tempo, 120);

    // A valid change rescales: 120 to 60 doubles every time.
    type(ids::kTempoEdit, "60");
    type(ids::kNumeratorEdit, "3");
    click(ids::kApplyTempoButton);
    EXPECT_EQ(window->song.tempo, 60);
    EXPECT_EQ(window->song.numerator, 3u);
    EXPECT_NEAR(double(window->song.eventAt(0).time), 2.0 * firstTime, 40.0);
    EXPECT_TRUE(window->songModified);
}

TEST_F(RecorderWindowTest, ClosingWithAnUnsavedRecordingAsksAndCancelKeepsTheWindow) {
    // The filter window goes with the recorder.
    click(ids::kFilterButton);
    ASSERT_NE(window->filterWindow(), nullptr);
    EXPECT_TRUE(window->filterWindow()->isVisible());
    window->songModified = true;
    window->settingsModified = false;
    paneo::answerNextMessageBox(paneo::idCancel);
    window->close();
    paneotest::pump();
    ASSERT_TRUE(paneo::CallbackWindow::isRegistered(window));
    EXPECT_EQ(paneo::messageBoxHistory().back().text.str().rfind("The recording has not been saved", 0), 0u);

    paneo::answerNextMessageBox(paneo::idNo);
    window->close();
    EXPECT_TRUE(paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(window); }));
}

bool holds(const std::vector<player::gui::PianoArea::HeldNote>& held, uint8_t note) {
    return std::any_of(held.begin(), held.end(), [&](const auto& h) { return h.note == note; });
}

TEST_F(RecorderWindowTest, ThroughAndPlayerNotesReachThePortAndThePianoDisplay) {
    midi::MidiData song;
    for (uint8_t key : {64, 67, 72}) {
        song.addEvent(note(0, 0x90, key, 90));
        song.addEvent(note(20000, 0x80, key, 0));
    }
    ASSERT_TRUE(window->loadSong(tix::STRING(songFile(song, "chord.mid").c_str())));
    auto* through = window->control<paneo::Button>(ids::kThroughCheck);
    through->setCheck(1);
    through->handle()->do_callback();
    paneotest::pump();
    ASSERT_TRUE(ports::isInputDeviceOpen(keysInput));
    ASSERT_TRUE(ports::isOutputDeviceOpen(capturePort));

    // Middle C played on the keys reaches the capture port through the window.
    client->clearReceived();
    client->send(0, {0x90, 60, 100});
    EXPECT_TRUE(paneotest::pumpUntil([&] {
        const auto notes = capturedNotes();
        return !notes.empty() && notes.back().bytes == Bytes{0x90, 60, 100};
    }));
    click(ids::kPlayButton);
    player::gui::PianoArea* piano = window->pianoArea();
    ASSERT_NE(piano, nullptr);
    EXPECT_TRUE(paneotest::pumpUntil([&] {
        const auto& played = piano->heldNotes(player::NoteSide::output);
        return holds(piano->heldNotes(player::NoteSide::input), 60) && holds(played, 64) && holds(played, 67) &&
               holds(played, 72);
    }));
    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        while (std::chrono::steady_clock::now() < end) paneo::dispatchPending(50);
    }
    click(ids::kPlayButton);
    EXPECT_EQ(window->state(), MIDIrecorderWindow::idle);
}

}  // namespace

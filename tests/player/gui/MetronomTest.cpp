// The metronome started from the recorder window (button 250) on a real JACK port, captured by a
// JACK test client: the clicks' times, channels and velocities in 4/4 and 6/8, bank and program
// before clicks on channel 16, the sound window and its choices written back to the recorder,
// and everything that stops the metronome (the button, play, a port change, closing its window
// or the recorder). Times are compared with a tolerance of the JACK period and scheduling; the
// metronome's timing figures come from the benchmark bench_metronome_timing.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneoGUI/MetronomIds.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/JackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "player/gui/MetronomWindow.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "support/WindowsOnJack.h"
#include "../../paneo/Support.h"

namespace ids = paneoGUI::recorder;
namespace metronom = paneoGUI::metronom;
using player::gui::MIDIrecorderWindow;
using testing_jack::JackTestClient;
using testing_jack::MidiArrival;
using testsupport::Bytes;
using testsupport::hex;

namespace {

std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("sonolux-metronom-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

bool isNoteOn(const Bytes& b) { return b.size() == 3 && (b[0] & 0xF0) == 0x90 && b[2] > 0; }
bool isNoteOff(const Bytes& b) { return b.size() == 3 && ((b[0] & 0xF0) == 0x80 || ((b[0] & 0xF0) == 0x90 && b[2] == 0)); }

class MetronomTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        testsupport::JackSetup setup{"sonolux-metronom-test", {"capture", "other"}, {}};
        // The native backend, as the program uses: it writes each click at the frame it is due.
        setup.backend = testsupport::Backend::native;
        setUpJack(setup);
        if (!ready()) return;
        capturePort = capture[0];
        otherPort = capture[1];
        // Screenshots ask for another language or scale.
        loadGui(true);
        openRecorder(capturePort, noInput);
    }
    void TearDown() override {
        closeRecorder();
        for (const std::string& f : files) std::filesystem::remove(f);
        // The registry lets go of the ended metronome threads (and so joins them) before the next test.
        tix::purgeFinishedThreads();
        RecorderOnJack::TearDown();
    }

    void signature(const char* tempo, const char* numerator, const char* denominator) {
        window->control(ids::kTempoEdit)->setText(tix::STRING(tempo));
        window->control(ids::kNumeratorEdit)->setText(tix::STRING(numerator));
        auto* combo = window->control<paneo::ComboBox>(ids::kDenominatorCombo);
        const int entry = combo->findString(tix::STRING(denominator));
        if (entry >= 0) combo->setCurSel(entry);
        else combo->setCurSel(combo->addString(tix::STRING(denominator)));
    }
    std::vector<MidiArrival> arrivals(size_t input, bool (*keep)(const Bytes&)) {
        std::vector<MidiArrival> kept;
        for (const auto& a : client->received(input))
            if (keep(a.bytes)) kept.push_back(a);
        return kept;
    }
    // Every message leaves at the start of a JACK cycle, so a click is off its beat by up to a
    // period. On a busy machine the dummy server misses cycles and then delivers what waited all at
    // once, so single clicks are only held to their own beat (less than half a beat off, note-off
    // before the next click), and the median of all to the period and 5 ms. A beat of the wrong
    // length, or lateness that adds up, moves the median far beyond that.
    double medianTolerance() { return periodMs() + 5.0; }
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }

    // Runs the metronome until `clicks` note-ons arrived and checks their times, channel and
    // velocities; returns "" or what was wrong.
    std::string checkClicks(size_t clicks, double intervalMs, size_t beatsPerBar, uint8_t channel) {
        if (window->metronomeRunning()) click(ids::kMetronomeButton);  // a failed attempt's
        client->clearReceived();
        click(ids::kMetronomeButton);
        if (!window->metronomeRunning()) return "the metronome does not run";
        if (!window->metronomWindow()) return "no metronome window";
        const int limit = int(clicks * intervalMs) + 3000;
        testsupport::runWindowThread([&] { return arrivals(0, isNoteOff).size() >= clicks; }, limit, 5);
        click(ids::kMetronomeButton);
        if (window->metronomeRunning()) return "the button does not stop the metronome";
        const auto ons = arrivals(0, isNoteOn);
        const auto offs = arrivals(0, isNoteOff);
        std::vector<double> onErrors, lengthErrors;
        if (ons.size() < clicks || offs.size() < clicks)
            return std::to_string(ons.size()) + " note-ons and " + std::to_string(offs.size()) + " note-offs arrived";
        for (size_t k = 0; k < clicks; ++k) {
            const std::string at = "click " + std::to_string(k + 1) + ": ";
            const Bytes expectedOn{uint8_t(0x90 | channel), ons[0].bytes[1], uint8_t(k % beatsPerBar == 0 ? 127 : 64)};
            if (ons[k].bytes != expectedOn) return at + "note-on " + hex(ons[k].bytes) + ", not " + hex(expectedOn);
            const Bytes expectedOff{uint8_t(0x80 | channel), ons[0].bytes[1], 50};
            if (offs[k].bytes != expectedOff) return at + "note-off " + hex(offs[k].bytes) + ", not " + hex(expectedOff);
            const double onMs = double(ons[k].microseconds - ons[0].microseconds) / 1000.0;
            onErrors.push_back(std::abs(onMs - k * intervalMs));
            if (onErrors.back() >= intervalMs / 2)
                return at + "at " + std::to_string(onMs) + " ms, not " + std::to_string(k * intervalMs);
            const double lengthMs = double(offs[k].microseconds - ons[k].microseconds) / 1000.0;
            lengthErrors.push_back(std::abs(lengthMs - 50.0));
            if (offs[k].microseconds < ons[k].microseconds || (k + 1 < ons.size() && offs[k].microseconds > ons[k + 1].microseconds))
                return at + "note-off " + std::to_string(lengthMs) + " ms after its note-on";
        }
        if (median(onErrors) > medianTolerance()) return "clicks off their beats by " + std::to_string(median(onErrors)) + " ms (median)";
        if (median(lengthErrors) > medianTolerance())
            return "clicks " + std::to_string(median(lengthErrors)) + " ms away from 50 ms long (median)";
        return "";
    }

    std::vector<std::string> files;
    size_t capturePort = 0, otherPort = 0;
    MIDIrecorderWindow*& window = recorder;
};

TEST_F(MetronomTest, FortyOneClicksAt120InFourFourComeEvery500MsOnChannelTenLoudOnEveryFourth) {
    signature("120", "4", "4");
    const std::string problem = testing_jack::retryOverXruns(*client, 5, [&] { return checkClicks(41, 500, 4, 9); });
    EXPECT_EQ(problem, "");
    // The General MIDI table's first sound on both kinds of beat, now part of the settings.
    EXPECT_EQ(window->firstMetronomSound.str(), "Acoustic Bass Drum");
    EXPECT_EQ(window->otherMetronomSound.str(), "Acoustic Bass Drum");
    EXPECT_TRUE(window->settingsModified);
    EXPECT_EQ(window->metronomWindow(), nullptr);
}

TEST_F(MetronomTest, SixEightAt120ClicksEvery250MsLoudOnEverySixth) {
    signature("120", "6", "8");
    const std::string problem = testing_jack::retryOverXruns(*client, 5, [&] { return checkClicks(13, 250, 6, 9); });
    EXPECT_EQ(problem, "");
}

TEST_F(MetronomTest, ASoundWithAProgramSendsBankAndProgramFirstAndClicksOnChannelSixteen) {
    const std::string table = tempPath("kit.csv");
    files.push_back(table);
    std::ofstream(table) << "VOICE,PROGRAM,BANK_MSB,BANK_LSB,NOTE\nKit Claves,25,1,2,75\nKit Cowbell,25,1,2,56\n";
    ports::setOutputDeviceTables(capturePort, ports::outputDeviceVoicesFile(capturePort), tix::STRING(table.c_str()));
    window->otherMetronomSound = "Kit Cowbell";
    signature("240", "4", "4");
    click(ids::kMetronomeButton);
    ASSERT_TRUE(window->metronomeRunning());
    EXPECT_TRUE(testsupport::runWindowThread([&] { return arrivals(0, isNoteOff).size() >= 2; }, 3000, 5));
    EXPECT_EQ(window->metronomeChannel(), 15);
    click(ids::kMetronomeButton);
    std::vector<Bytes> got;
    for (const auto& a : client->received(0))
        if (a.bytes.size() >= 2 && ((a.bytes[0] & 0xF0) == 0xC0 || isNoteOn(a.bytes) || isNoteOff(a.bytes) ||
                                    ((a.bytes[0] & 0xF0) == 0xB0 && (a.bytes[1] == 0 || a.bytes[1] == 32))))
            got.push_back(a.bytes);
    const std::vector<Bytes> expected{{0xBF, 0, 1}, {0xBF, 32, 2}, {0xCF, 25}, {0x9F, 75, 127},
                                      {0x8F, 75, 50}, {0x9F, 56, 64}, {0x8F, 56, 50}};
    ASSERT_GE(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "message " << i;
    EXPECT_EQ(window->firstMetronomSound.str(), "Kit Claves");
    EXPECT_EQ(window->otherMetronomSound.str(), "Kit Cowbell");
}

TEST_F(MetronomTest, TheWindowListsEachSoundOnceAndAChoiceIsHeardAndStored) {
    const std::string table = tempPath("drums.csv");
    files.push_back(table);
    std::ofstream(table) << "VOICE,NOTE\nKick,36\nSnare,38\nKick,35\nRim,37\n";
    ports::setOutputDeviceTables(capturePort, ports::outputDeviceVoicesFile(capturePort), tix::STRING(table.c_str()));
    window->firstMetronomSound = "Rim";
    window->settingsModified = false;
    signature("120", "4", "4");
    click(ids::kMetronomeButton);
    ASSERT_TRUE(window->metronomeRunning());
    auto* metronom = window->metronomWindow();
    ASSERT_NE(metronom, nullptr);
    auto* first = metronom->control<paneo::ComboBox>(metronom::kFirstBeatCombo);
    auto* other = metronom->control<paneo::ComboBox>(metronom::kOtherBeatsCombo);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);
    for (auto* combo : {first, other}) {
        ASSERT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->itemText(0).str(), "Kick");
        EXPECT_EQ(combo->itemText(1).str(), "Snare");
        EXPECT_EQ(combo->itemText(2).str(), "Rim");
    }
    EXPECT_EQ(first->getCurSel(), 2);  // by name
    EXPECT_EQ(other->getCurSel(), 0);  // no name: the first entry
    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) testsupport::runWindowThread([] { return false; }, std::atoi(hold), 5);

    // The other beats move to the snare while the metronome runs.
    other->setCurSel(1);
    other->handle()->do_callback();
    client->clearReceived();
    EXPECT_TRUE(testsupport::runWindowThread([&] { return arrivals(0, isNoteOn).size() >= 4; }, 4000, 5));
    const auto ons = arrivals(0, isNoteOn);
    ASSERT_GE(ons.size(), 4u);
    for (const auto& on : ons) EXPECT_EQ(on.bytes[1], on.bytes[2] == 127 ? 37 : 38);
    EXPECT_EQ(window->otherMetronomSound.str(), "Snare");
    EXPECT_EQ(window->firstMetronomSound.str(), "Rim");
    EXPECT_TRUE(window->settingsModified);

    // Closing the sound window stops the metronome: nothing clicks any more.
    const paneo::Rect where = metronom->rect();
    metronom->close();
    paneotest::pump(10);
    EXPECT_FALSE(window->metronomeRunning());
    EXPECT_EQ(window->metronomWindow(), nullptr);
    client->clearReceived();
    testsupport::runWindowThread([] { return false; }, 700, 5);
    EXPECT_TRUE(arrivals(0, isNoteOn).empty());
    // The next start puts the window where it was.
    click(ids::kMetronomeButton);
    ASSERT_NE(window->metronomWindow(), nullptr);
    paneotest::pump(10);
    EXPECT_EQ(window->metronomWindow()->rect().left, where.left);
    EXPECT_EQ(window->metronomWindow()->rect().top, where.top);
    click(ids::kMetronomeButton);
}

TEST_F(MetronomTest, PlayAPortChangeAndClosingTheRecorderStopTheMetronome) {
    signature("120", "4", "4");
    midi::MidiData song;
    midi::MidiEvent on, off;
    on.message = midi::packMessage(0x90, 60, 100);
    off.message = midi::packMessage(0x80, 60, 0);
    off.time = 5000;
    window->song.addEvent(on);
    window->song.addEvent(off);

    click(ids::kMetronomeButton);
    ASSERT_TRUE(window->metronomeRunning());
    click(ids::kPlayButton);
    EXPECT_FALSE(window->metronomeRunning());
    EXPECT_EQ(window->state(), MIDIrecorderWindow::playing);
    // Starting the metronome stops playback.
    click(ids::kMetronomeButton);
    EXPECT_EQ(window->state(), MIDIrecorderWindow::idle);
    ASSERT_TRUE(window->metronomeRunning());

    choose(ids::kPortCombo, int(otherPort));
    EXPECT_FALSE(window->metronomeRunning());
    EXPECT_EQ(window->metronomWindow(), nullptr);

    click(ids::kMetronomeButton);
    ASSERT_TRUE(window->metronomeRunning());
    window->songModified = false;
    window->settingsModified = false;
    window->close();
    EXPECT_TRUE(paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(window); }));
    window = nullptr;
    client->clearReceived();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(arrivals(1, isNoteOn).empty());
}

TEST_F(MetronomTest, ZeroValuesStartNothingAndAFaultyNumberIsReported) {
    struct Case {
        const char *tempo, *numerator, *denominator;
    };
    for (const Case& c : {Case{"0", "4", "4"}, Case{"120", "0", "4"}, Case{"120", "4", "0"}}) {
        signature(c.tempo, c.numerator, c.denominator);
        click(ids::kMetronomeButton);
        EXPECT_FALSE(window->metronomeRunning()) << c.tempo << " " << c.numerator << "/" << c.denominator;
        EXPECT_EQ(window->metronomWindow(), nullptr);
    }
    EXPECT_TRUE(paneo::messageBoxHistory().empty());
    signature("fast", "4", "4");
    paneo::answerNextMessageBox(paneo::idOk);
    click(ids::kMetronomeButton);
    EXPECT_FALSE(window->metronomeRunning());
    ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
    EXPECT_EQ(paneo::messageBoxHistory()[0].caption.str(), "Error");
}

}  // namespace

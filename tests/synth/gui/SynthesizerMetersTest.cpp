// The level meter and status windows: their arithmetic, and the real windows appearing while the
// recorder window plays the demo song to the synthesizer port (real audio into the test script's
// JACK server, through ALSA's JACK plugin or through the program's own JACK ports), drawn on the
// window thread from what their threads computed, and hidden again by the last stop.
#include "synth/gui/SynthesizerMeters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageQueue.h"
#include "paneo/Palette.h"
#include "paneo/Scale.h"
#include "paneoGUI/RecorderIds.h"
#include "platform/JackClient.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/OutputDevice.h"
#include "synth/AudioThread.h"
#include "support/WindowDriver.h"
#include "tests/paneo/Support.h"
#include "tests/ports/JackTestClient.h"

namespace {

using synth::gui::LevelFrame;
using synth::gui::LevelMeter;
using testing_jack::JackTestClient;

// The cases show how scale() maps a sample to an x position. 8,388,607 is full scale and lands at
// 170, two thirds of 256 truncated, or 200 on a width of 300. A quarter of full scale, 2,097,152,
// has a square root of one half and lands at 85. Negative samples land where their magnitude does.
// Twice full scale lands at 240, past the mark at 170.
TEST(LevelMeterArithmetic, LevelsSitOnASquareRootScaleWithFullScaleAtTwoThirds) {
    struct Case {
        int32_t value;
        int width, x;
    };
    const Case cases[] = {
        {0, 256, 0},       {8388607, 256, 170}, {-8388607, 256, 170}, {2097152, 256, 85},
        {2097151, 256, 84},  // just below a quarter: truncated, not rounded
        {83887, 256, 17},  {8388607, 300, 200}, {16777214, 256, 240},  // past full scale, past the mark
    };
    // The value and width are streamed so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(LevelMeter::scale(c.value, c.width), c.x) << c.value << " on " << c.width;
}

// Each endCycle passes the left level, the right level and the time in ms. Each side's peak keeps
// its own time. The left peak set at 1000 holds through 4000 and is gone at 4001. The right peak
// set at 2000 survives to 4001 and is gone at 5001.
TEST(LevelMeterArithmetic, APeakIsHeldForThreeSecondsOnEachSideAlone) {
    LevelMeter meter;
    // Every endCycle here is preceded by a beginCycle with the same time.
    meter.beginCycle(1000);
    meter.endCycle(5000, 300, 1000);
    EXPECT_EQ(meter.frame(), (LevelFrame{5000, 300, 5000, 300}));
    meter.beginCycle(2000);
    meter.endCycle(100, 900, 2000);
    EXPECT_EQ(meter.frame(), (LevelFrame{100, 900, 5000, 900})) << "a larger value replaces the right peak only";
    meter.beginCycle(4000);
    meter.endCycle(0, 0, 4000);
    EXPECT_EQ(meter.frame().leftPeak, 5000) << "3,000 ms after it the peak still holds";
    meter.beginCycle(4001);
    meter.endCycle(0, 0, 4001);
    EXPECT_EQ(meter.frame(), (LevelFrame{0, 0, 0, 900})) << "older than 3,000 ms: the left peak goes";
    meter.beginCycle(5001);
    meter.endCycle(0, 0, 5001);
    EXPECT_EQ(meter.frame(), (LevelFrame{0, 0, 0, 0}));
}

// The parameter is the audio system the synthesizer plays through: "alsa" or "jack".
class SynthesizerMetersTest : public ::testing::TestWithParam<std::string> {
protected:
    // A probe client on the test script's JACK server is opened first. Without it the test is
    // skipped or failed, so the setup below runs only when a server is up.
    void SetUp() override {
        NEED_DISPLAY();
        jack = JackTestClient::open("sonolux-meters-probe");
        if (!jack) SKIP_OR_FAIL_WITHOUT_JACK();
        if (GetParam() == "jack") {
            ::setenv("SONOLUX_AUDIO_API", "jack", 1);
            ::unsetenv("SONOLUX_AUDIO_DEVICE");
            // The process id makes the program's client name unique, so two runs on one server do
            // not clash.
            jackName = "SonoluxMeters" + std::to_string(::getpid());
            platform::setJackClientName(jackName);
        } else {
            ::setenv("ALSA_CONFIG_PATH", SONOLUX_TEST_DATA "/asoundrc", 1);
            ::setenv("SONOLUX_AUDIO_DEVICE", "default", 1);
        }
        // SONOLUX_DEMO_SCALE sets the UI scale, or 1.0 if it is not set. TearDown puts it back to
        // 1.0. Expected sizes and pixel positions below go through paneo::scaled, so they follow
        // this scale.
        const char* scale = std::getenv("SONOLUX_DEMO_SCALE");
        paneo::setUiScale(scale ? std::atof(scale) : 1.0);
        // SONOLUX_DEMO_HOLD_MS is for watching the demo by eye. It also switches the scheme here
        // and keeps the windows up near the end of the test.
        if (std::getenv("SONOLUX_DEMO_HOLD_MS")) Fl::scheme("gtk+");
        ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux.en.gui"));
        backend = std::make_unique<platform::LoopbackMidiBackend>(std::vector<std::string>{"A"},
                                                                  std::vector<std::string>{});
        // The settings file sits in the temp directory, named by the process id, and TearDown
        // removes it.
        settingsPath = (std::filesystem::temp_directory_path() / ("sonolux-meters-" + std::to_string(::getpid()) + ".ini")).string();
        settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
        ports::buildOutputDevices(*backend, *settings);
        // The synthesizer is expected to be the last output device built. The assert checks that
        // before anything depends on it.
        synthPort = ports::outputDeviceCount() - 1;
        ASSERT_TRUE(ports::isSynthesizerPort(synthPort));
        // As at program start: the meters follow the synthesizer whoever starts it.
        synth::gui::installSynthesizerDisplays();
        // The pointer stays valid across the test and is read again after the stop, so the windows
        // can be checked once they are hidden.
        displays = synth::gui::synthesizerDisplays();
        ASSERT_NE(displays, nullptr);
    }
    void TearDown() override {
        // The recorder deletes itself when destroyed. After close, the test waits until the window
        // is unregistered, and only while it is still registered is the pointer used.
        if (recorder && paneo::CallbackWindow::isRegistered(recorder)) {
            // Both modified flags are cleared before close().
            recorder->songModified = false;
            recorder->settingsModified = false;  // choosing the synthesizer port changed the set-up
            recorder->close();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(recorder); });
        }
        // Output devices and the settings file were set up only on the path where the probe client
        // opened.
        if (jack) {
            ports::releaseAllOutputDevices();
            paneotest::pump();
            std::filesystem::remove(settingsPath);
        }
        paneo::setUiScale(1.0);
    }
    void click(int id) { testsupport::click(recorder, id); }

    std::unique_ptr<JackTestClient> jack;
    std::string jackName;  // the program's JACK client, on "jack"
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::string settingsPath;
    std::unique_ptr<platform::SettingsStore> settings;
    size_t synthPort = 0;
    synth::gui::SynthesizerDisplayWindows* displays = nullptr;
    player::gui::MIDIrecorderWindow* recorder = nullptr;
};

TEST_P(SynthesizerMetersTest, TheDemoSongPlayedByTheRecorderToTheSynthesizerShowsLevelsAndVoices) {
    namespace rec = paneoGUI::recorder;
    // The window is created with new and never deleted here, because setDeleteWhenDestroyed hands
    // its lifetime to its own destruction.
    recorder = new player::gui::MIDIrecorderWindow;
    recorder->setDeleteWhenDestroyed(true);
    ASSERT_TRUE(recorder->open(nullptr));
    paneotest::pump();
    ASSERT_TRUE(recorder->loadSong(tix::STRING(SONOLUX_SOURCE_DATA "/demo.mid")));
    auto* portCombo = recorder->control<paneo::ComboBox>(rec::kPortCombo);
    ASSERT_NE(portCombo, nullptr);
    // The port is chosen as a user would: the selection is set, then the combo's callback is run
    // by hand.
    portCombo->setCurSel(int(synthPort));
    portCombo->handle()->do_callback();
    // No meter window exists before the first play.
    EXPECT_EQ(displays->levelMeter(), nullptr) << "the meter windows come with the first start";

    click(rec::kPlayButton);
    // If the synthesizer does not start within 2,000 ms, the failure text explains why.
    ASSERT_TRUE(paneotest::pumpUntil([&] { return synth::synthesizerRunning(); }, 2000))
        << synth::synthesizerFailure();
    if (GetParam() == "jack")
        EXPECT_NE(jack_port_by_name(jack->client(), (jackName + ":synth_left").c_str()), nullptr)
            << "the synthesizer plays through the program's JACK ports";
    synth::gui::LevelMeterWindow* meter = nullptr;
    synth::gui::StatusWindow* status = nullptr;
    // The windows are created and shown asynchronously, so the test pumps events until both exist
    // and are visible.
    ASSERT_TRUE(paneotest::pumpUntil([&] {
        meter = displays->levelMeter();
        status = displays->statusWindow();
        return meter && status && meter->isVisible() && status->isVisible();
    }));
    EXPECT_EQ(meter->getText().str(), "Main Level");
    EXPECT_EQ(status->getText().str(), "Status");
    // The widths are 256 for the meter and 1064 for the status window, each scaled by the UI
    // scale.
    EXPECT_EQ(meter->clientSize().width, paneo::scaled(256));
    EXPECT_EQ(status->clientSize().width, paneo::scaled(1064));
    EXPECT_TRUE(displays->threadsRunning());

    // The song's notes reach the meter: a level on both sides, and a held peak at least as high.
    ASSERT_TRUE(paneotest::pumpUntil(
        [&] {
            const LevelFrame f = meter->shownFrame();
            // Both sides must pass 100,000 within 3,000 ms, which shows the song reaches the meter
            // and not silence.
            return f.left > 100000 && f.right > 100000;
        },
        3000))
        << "level " << meter->shownFrame().left << " / " << meter->shownFrame().right;
    const LevelFrame shown = meter->shownFrame();
    // A held peak can never be below the level currently shown.
    EXPECT_GE(shown.leftPeak, shown.left);
    EXPECT_GE(shown.rightPeak, shown.right);
    // Drawn from the palette: the level's colour up to the level, the meter's background beyond
    // full scale, the full-scale mark in ink, the scale and L/R labels in text colours.
    const paneotest::Snapshot meterShot(meter->handle());
    const int w = meterShot.width(), h = meterShot.height();
    // The geometry is derived from the snapshot's own size, so the sampled positions match what
    // was drawn.
    const auto g = synth::gui::LevelMeterWindow::geometry(w, h);
    const paneo::Palette& colours = paneo::palette();
    // Packs a colour as 0xRRGGBB, the form the snapshot's pixels are compared in.
    auto packed = [](paneo::Color c) { return int(c.red) << 16 | int(c.green) << 8 | int(c.blue); };
    const int leftMiddle = (g.leftTop + g.leftBottom) / 2;
    // Two pixels in from the left end of the bar, on the left bar's middle row.
    EXPECT_EQ(meterShot.pixel(g.barsLeft + 2, leftMiddle), packed(colours.meterLow)) << "the left bar starts green";
    // Three pixels in from the right end of the bars, which is past full scale.
    EXPECT_EQ(meterShot.pixel(g.barsLeft + g.barsWidth - 3, leftMiddle), packed(colours.meterBack))
        << "nothing reaches past full scale";
    // The pixel is masked to its low 24 bits before comparison.
    EXPECT_EQ(meterShot.pixel(g.fullScaleX, g.rightTop + 2) & 0xFFFFFF, packed(colours.ink)) << "the full-scale mark";
    bool labelInk = false;
    // The whole area left of the bars, over the left bar's rows, is scanned for text-coloured ink.
    for (int x = 0; x < g.barsLeft && !labelInk; ++x)
        for (int y = g.leftTop; y < g.leftBottom && !labelInk; ++y) labelInk = meterShot.pixel(x, y) == packed(colours.text);
    EXPECT_TRUE(labelInk) << "the L label is drawn beside the left bar";
    bool scaleInk = false;
    // Only the column at -12 dB is scanned, from the top of the scale to the bottom of the window.
    for (int y = g.scaleTop; y < h && !scaleInk; ++y) scaleInk = meterShot.pixel(g.xOfDecibels(-12), y) == packed(colours.meterScale);
    EXPECT_TRUE(scaleInk) << "the -12 dB mark is on the scale";

    // The status window shows sounding voices in green.
    const uint64_t frames = status->shownSerial();
    ASSERT_TRUE(paneotest::pumpUntil([&] { return status->shownSerial() > frames; }, 1000));
    bool green = false;
    ASSERT_TRUE(paneotest::pumpUntil(
        [&] {
            const paneotest::Snapshot shot(status->handle());
            // Sixteen circles are 64 unscaled pixels apart, and each is sampled at x = i*64 + 40,
            // y = 8. That gives x = 40 for the first circle and 1,000 for the last, inside the
            // width of 1,064.
            for (int i = 0; i < 16 && !green; ++i) {
                const int x = paneo::scaled(i * 64 + 32 + 8), y = paneo::scaled(8);
                const paneo::Color good = paneo::palette().good;
                green = shot.pixel(x, y) == (int(good.red) << 16 | int(good.green) << 8 | int(good.blue));
            }
            return green;
        },
        3000))
        << "a voice circle turns green while the song plays";

    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        // The events keep being dispatched in 20 ms slices, so the windows stay live for the
        // requested number of ms.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        while (std::chrono::steady_clock::now() < until) paneo::dispatchPending(20);
    }

    // Stop: the port closes, the synthesizer's last use ends, and the meters go.
    click(rec::kPlayButton);
    // Stopping closes the port. Once the synthesizer is no longer running, both windows must hide
    // and the display threads must have stopped.
    ASSERT_TRUE(paneotest::pumpUntil([&] { return !synth::synthesizerRunning(); }, 3000));
    EXPECT_TRUE(paneotest::pumpUntil([&] { return !meter->isVisible() && !status->isVisible(); }));
    EXPECT_FALSE(displays->threadsRunning());
}

// Each parameter value becomes the suffix of its test's name.
INSTANTIATE_TEST_SUITE_P(AudioSystems, SynthesizerMetersTest, ::testing::Values("alsa", "jack"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

// The synthesizer window on a real display with real audio: ALSA's default device routed into the
// test script's JACK server, where a test client records what the synthesizer plays. Controls are
// found by id and worked through their widgets, as a person works them.
#include "synth/gui/MIDIsynthesizerWindow.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "paneo/Application.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneo/ScrollWidgets.h"
#include "synth/AudioThread.h"
#include "synth/SynthSettingsFile.h"
#include "tests/paneo/Support.h"
#include "tests/ports/JackTestClient.h"

namespace {

namespace ids = paneoGUI::synthesizer;
using synth::gui::MIDIsynthesizerWindow;
using testing_jack::JackTestClient;

// Frequency of the tone in a stretch of samples, from the periods between rising zero crossings.
// Periods far from the typical one (a gap where the sound server dropped a period) are left out.
double toneFrequency(const std::vector<float>& samples, size_t from, size_t count, double rate) {
    // Collects the distances in samples between rising zero crossings (negative, then
    // non-negative) inside [from, from + count). The first crossing only sets last, and no
    // crossing can fall at index 0, so last = 0 means none has been seen yet.
    std::vector<double> periods;
    size_t last = 0;
    for (size_t i = from + 1; i < from + count && i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (last != 0) periods.push_back(double(i - last));
            last = i;
        }
    }
    // Fewer than three periods is treated as no tone and gives 0.
    if (periods.size() < 3) return 0;
    std::vector<double> sorted = periods;
    // nth_element works on a copy, placing the median at the middle while the original periods
    // stay in order for the sum.
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    size_t n = 0;
    for (double p : periods) {
        // Periods within 10 % of the median are kept. The result is rate × count ÷ sum, the rate
        // over the mean period: at 44100 Hz with periods of 100 samples it gives 441 Hz, and a
        // doubled period of 200 samples is left out.
        if (std::fabs(p - median) <= median * 0.1) {
            sum += p;
            ++n;
        }
    }
    return n == 0 ? 0 : rate * double(n) / sum;
}

// --------------------------------------------------------------------- texts without a window

TEST(SynthesizerWindowTexts, ValueHintsShowTheSettingAsTheControlScalesIt) {
    struct Case {
        int id, position;
        const char* hint;
    };
    const Case cases[] = {
        {ids::kPanSlider, -4, "C0"},          {ids::kPanSlider, -10, "L1"},
        {ids::kPanSlider, 250, "R25"},        {ids::kPanSlider, 0, "C0"},
        {ids::kAmDepthSlider, 250, "25"},     {ids::kMasterVolumeSlider, 505, "50.5%"},
        {ids::kModuleVolumeSlider, 1000, "100%"}, {ids::kSub1VolumeSlider, 333, "33.3%"},
        {ids::kSub2VolumeSlider, 111, "11.1%"}, {ids::kEnvelopeStartSlider, 250, "25%"},
        {ids::kEnvelopeSustainSlider, 0, "0%"}, {ids::kKeyExponentSlider, -1500, "1.5"},
        {ids::kKeyExponentSlider, 250, "-0.25"}, {ids::kSub1SemitonesSlider, 1250, "12.5"},
        {ids::kSub2SemitonesSlider, -700, "-7"}, {ids::kFmDepthSlider, 1200, "12"},
        {ids::kTuningSlider, 12, ""},         {ids::kMainPhaseSlider, 3141, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MIDIsynthesizerWindow::valueHint(c.id, c.position).str(), c.hint) << c.id << " at " << c.position;
}

TEST(SynthesizerWindowTexts, TheVoiceDisplayShowsTheLimiterAndEverySoundingVoice) {
    // The limiter's reduction is shown in percent, (1 − gain) rounded: 1 − 0.838861 gives 16%.
    // Then comes the voice mask in binary with voice 0 rightmost, padded to the voice count.
    EXPECT_EQ(MIDIsynthesizerWindow::voiceDisplay(1.0, 0b101, 6).str(), "0% 000101");
    EXPECT_EQ(MIDIsynthesizerWindow::voiceDisplay(0.838861, 0, 16).str(), "16% 0000000000000000");
    EXPECT_EQ(MIDIsynthesizerWindow::voiceDisplay(1.0, 0x8001, 1).str(), "0% 1000000000000001")
        << "a sounding voice is shown even above the voice count";
}

// The sound the synthesizer starts with (taken once, before any test changed it).
const synth::SynthPatch& defaultSound() {
    // The local static is built on the first call. Its value is the default sound only if that
    // first call comes before anything has changed midiSynthesizer(), which SetUp's call ensures
    // for the fixture tests.
    static const synth::SynthPatch sound = [] {
        synth::midiSynthesizer().initializeSynthesizer();
        return synth::midiSynthesizer().patch();
    }();
    return sound;
}

// --------------------------------------------------------------------- the window

class SynthesizerWindowTest : public ::testing::Test {
protected:
    // The order matters. The JACK client must be open and active and the ALSA settings must be set
    // before a window starts audio, so that the synthesizer's output lands in this client. The GUI
    // definition is loaded before any window is built, and the shared synthesizer is put back to
    // the default sound because every test uses the same instance.
    void SetUp() override {
        NEED_DISPLAY();
        client = JackTestClient::open("sonolux-synthwin-test");
        // Without a JACK server the test is skipped or failed, as the helper decides, before any
        // environment variable is changed.
        if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
        ::setenv("ALSA_CONFIG_PATH", SONOLUX_TEST_DATA "/asoundrc", 1);
        ::setenv("SONOLUX_AUDIO_DEVICE", "default", 1);
        client->addAudioInput("left");
        ASSERT_TRUE(client->activate());
        const char* language = std::getenv("SONOLUX_DEMO_LANGUAGE");
        const char* scale = std::getenv("SONOLUX_DEMO_SCALE");
        paneo::setUiScale(scale ? std::atof(scale) : 1.0);
        // The gtk+ scheme is used only when a demo hold time is set, that is, for screenshots.
        if (std::getenv("SONOLUX_DEMO_HOLD_MS")) Fl::scheme("gtk+");
        ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux." +
                                                 (language ? language : "en") + ".gui"));
        paneo::clearMessageBoxHistory();
        // Every test starts from the default sound.
        synth::midiSynthesizer().applyPatch(defaultSound());
    }
    void TearDown() override {
        closeWindow();
        while (synth::synthesizerUseCount() > 0) synth::stopSynthesizer();
        for (const std::string& f : files) std::filesystem::remove(f);
        paneo::setUiScale(1.0);
    }
    void openWindow() {
        // The window deletes itself when it is destroyed, so the fixture keeps only a raw pointer
        // and never deletes it. closeWindow checks registration before touching it.
        window = new MIDIsynthesizerWindow;
        window->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(window->open(nullptr));
        paneotest::pump();
    }
    void closeWindow() {
        if (window && paneo::CallbackWindow::isRegistered(window)) {
            // A changed sound is asked about on close; the tests keep nothing.
            if (window->settingsModified()) paneo::answerNextMessageBox(paneo::idNo);
            window->close();
            // Events are processed until the window has unregistered, so the pointer is not
            // dropped while the close is still pending.
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(window); });
        }
        window = nullptr;
    }
    // The ALSA plugin's JACK client is named after the program and its process id.
    std::string pluginPrefix() const {
        // The buffer is zeroed and readlink gets one byte less than its size, because readlink
        // does not add a terminator. If the call fails, "test_synth_gui" is used. The result has
        // the form "<basename>.P.<pid>.".
        char exe[4096] = {};
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        std::string name = n > 0 ? std::string(exe, size_t(n)) : std::string("test_synth_gui");
        name = name.substr(name.rfind('/') + 1);
        return name + ".P." + std::to_string(::getpid()) + ".";
    }
    bool listenToTheSynthesizer() {
        // The plugin's JACK client only appears once the synthesizer plays. Connecting is retried
        // until input 0 has a connection or the 3000 limit passes.
        return JackTestClient::waitFor(
            [&] {
                client->connectAudioSources(pluginPrefix(), 0);
                return jack_port_connected(jack_port_by_name(client->client(), client->audioInputName(0).c_str())) > 0;
            },
            3000);
    }
    // The pitch heard over the next half second, while the window keeps running.
    double pitchHeard() {
        // Counting starts at the current end of the recording. 22050 new samples are waited for,
        // and 0 is returned if they do not arrive within the 2000 limit.
        const size_t from = client->audio(0).size();
        const bool enough = paneotest::pumpUntil([&] { return client->audio(0).size() > from + 22050; }, 2000);
        if (!enough) return 0;
        return toneFrequency(client->audio(0), from, 22050, client->sampleRate());
    }

    // What a person does: a click on a button, check box or radio button.
    void click(int id) {
        paneo::BasicWindow* control = window->control(id);
        ASSERT_NE(control, nullptr) << "control " << id;
        Fl_Widget* w = control->handle();
        // Check boxes and toggle buttons flip their value and radio buttons are set, as a click
        // would do, before the callback runs. Other buttons only get the callback. The three pump
        // rounds let queued messages take effect.
        if (dynamic_cast<paneo::CheckBox*>(control) || (control->getStyle() & paneo::wsToggle))
            static_cast<Fl_Button*>(w)->value(!static_cast<Fl_Button*>(w)->value());
        else if (dynamic_cast<paneo::RadioButton*>(control))
            static_cast<Fl_Button*>(w)->value(1);
        w->do_callback();
        paneotest::pump(3);
    }
    // The knob dragged from where it is to position.
    void drag(int id, int position) {
        auto* bar = window->control<paneo::TrackBar>(id);
        ASSERT_NE(bar, nullptr) << "track bar " << id;
        auto* slider = dynamic_cast<paneo::TickSlider*>(bar->handle());
        ASSERT_NE(slider, nullptr);
        // The FLTK event globals are set by hand because handle() reads them. The press is placed
        // at the knob's current pixel, a third of the way down the slider, then moved to the pixel
        // of the target position, and the button state is cleared before the release.
        const int y = slider->y() + slider->h() / 3;
        Fl::e_x = slider->pixelOf(bar->getPosition());
        Fl::e_y = y;
        Fl::e_keysym = FL_Button + 1;
        Fl::e_state = FL_BUTTON1;
        Fl::e_clicks = 0;
        slider->handle(FL_PUSH);
        Fl::e_x = slider->pixelOf(position);
        slider->handle(FL_DRAG);
        Fl::e_state = 0;
        slider->handle(FL_RELEASE);
        paneotest::pump(3);
    }
    // The knob put exactly at position (a drag lands on the nearest pixel): the widget's own
    // callback then reports it as thumb tracking.
    void slide(int id, int position) {
        auto* bar = window->control<paneo::TrackBar>(id);
        ASSERT_NE(bar, nullptr) << "track bar " << id;
        // Setting the position directly avoids the rounding to a pixel that drag suffers.
        bar->setPosition(position);
        bar->handle()->do_callback();
        paneotest::pump(3);
    }
    void type(int id, const char* text) {
        auto* edit = window->control<paneo::EDIT>(id);
        ASSERT_NE(edit, nullptr) << "edit " << id;
        // Sets the text and runs the callback, as if the user had edited the field.
        edit->setText(tix::STRING(text));
        edit->handle()->do_callback();
        paneotest::pump(3);
    }
    std::string text(int id) { return window->control(id)->getText().str(); }
    bool checked(int id) { return window->control<paneo::Button>(id)->isChecked(); }
    std::string tempPath(const std::string& name) {
        // The process id in the name keeps parallel test runs apart, and each path is recorded so
        // that TearDown can delete it.
        std::string path = (std::filesystem::temp_directory_path() /
                            ("sonolux-synthwin-" + std::to_string(::getpid()) + "-" + name))
                               .string();
        files.push_back(path);
        return path;
    }

    std::unique_ptr<JackTestClient> client;
    MIDIsynthesizerWindow* window = nullptr;
    std::vector<std::string> files;
};

TEST_F(SynthesizerWindowTest, MovingTheTuningTrackBarBy12RaisesTheHeldTestNoteAnOctave) {
    openWindow();
    ASSERT_TRUE(synth::synthesizerRunning()) << synth::synthesizerFailure();
    ASSERT_TRUE(listenToTheSynthesizer());
    // Test note 45 is held while the button is checked.
    click(ids::kTestNote45Button);
    ASSERT_TRUE(checked(ids::kTestNote45Button)) << "a free voice takes the test note";
    const double before = pitchHeard();
    EXPECT_NEAR(before, 440.0, 4.0) << "test note 45 is the A at 440 Hz";

    // A drag of +12 semitones must double the heard pitch while the note is held. The tolerance of
    // 8 Hz is about 1 % of 880.
    drag(ids::kTuningSlider, 12);
    EXPECT_EQ(window->control<paneo::TrackBar>(ids::kTuningSlider)->getPosition(), 12);
    EXPECT_EQ(text(ids::kTuningLabel), "12");
    const double after = pitchHeard();
    EXPECT_NEAR(after, 880.0, 8.0) << "the held note went up an octave";

    click(ids::kTestNote45Button);
    EXPECT_FALSE(checked(ids::kTestNote45Button));
    // The tuning stays in the patch after the test note is released.
    EXPECT_EQ(synth::midiSynthesizer().patch().modules[0].tuning, 12);

    // When a screenshot is taken, the window stays a while with a chord held.
    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        // These steps only shape a sound for a screenshot and check nothing.
        drag(ids::kTuningSlider, 0);
        drag(ids::kPanSlider, -250);
        drag(ids::kSub1VolumeSlider, 200);
        drag(ids::kSub1SemitonesSlider, 1200);
        click(ids::kEnvelopeCheck);
        type(ids::kEnvelopeAttackEdit, "40");
        type(ids::kEnvelopeReleaseEdit, "300");
        type(ids::kFmFrequencyEdit, "5");
        drag(ids::kFmDepthSlider, 50);
        for (int id : {ids::kTestNote45Button, ids::kTestNote48Button, ids::kTestNote52Button}) click(id);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        while (std::chrono::steady_clock::now() < until) paneo::dispatchPending(20);
    }
}

TEST_F(SynthesizerWindowTest, EveryControlChangesThePatchOfTheShownModuleAtOnce) {
    openWindow();
    synth::MidiSynth& s = synth::midiSynthesizer();
    EXPECT_TRUE(checked(ids::kModule1Radio));
    EXPECT_TRUE(checked(ids::kAmSineRadio));
    EXPECT_TRUE(checked(ids::kFmSineRadio));
    EXPECT_TRUE(checked(ids::kModule1OnCheck));
    EXPECT_FALSE(checked(ids::kModule2OnCheck));

    // Module 2 shown and switched on: the module controls now change module 2 only.
    click(ids::kModule2Radio);
    // The second radio button selects module index 1; indices start at 0.
    EXPECT_EQ(window->currentModule(), 1u);
    click(ids::kModule2OnCheck);
    EXPECT_FALSE(s.patch().modules[1].off);

    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool(const synth::ModulePatch&)> holds;
    };
    // Each case works the controls, then checks module index 1 of the patch and requires module 0
    // to stay at its default sound.
    const std::vector<Case> cases{
        {"tuning -12", [&] { drag(ids::kTuningSlider, -12); },
         [&](const synth::ModulePatch& m) {
             // A tuning of −12 must give the factor 0.5 on module 1 of voice 5, so the change
             // reached the voices and not only the patch.
             return m.tuning == -12 && std::fabs(s.voice(5).frequencyFactor(1) - 0.5) < 1e-9 && text(ids::kTuningLabel) == "-12";
         }},
        {"pan -250", [&] { slide(ids::kPanSlider, -250); }, [](const synth::ModulePatch& m) { return m.pan == -0.25; }},
        {"module volume 600", [&] { slide(ids::kModuleVolumeSlider, 600); },
         [](const synth::ModulePatch& m) { return m.volume == 0.6; }},
        {"sub-oscillator 2 at 7 semitones", [&] { slide(ids::kSub2SemitonesSlider, 700); },
         [](const synth::ModulePatch& m) { return m.sub[1].semitones == 7 && m.sub[0].semitones == 0; }},
        {"AM depth 250, 4 Hz, triangle",
         [&] {
             // Depth 250 of 1000 lowers the AM minimum to 1 − 0.25 = 0.75 and keeps the maximum at
             // 1.
             slide(ids::kAmDepthSlider, 250);
             type(ids::kAmFrequencyEdit, "4");
             click(ids::kAmTriangleRadio);
         },
         [](const synth::ModulePatch& m) {
             return m.am.minimum == 0.75 && m.am.maximum == 1 && m.am.frequency == 4 && m.am.waveform == synth::triangle;
         }},
        {"FM *2 with depth 1200",
         [&] {
             // A leading "*" in the FM frequency field makes the frequency relative, here the
             // factor 2. The depth slider is in hundredths, so 1200 gives 12 semitones.
             type(ids::kFmFrequencyEdit, "*2");
             slide(ids::kFmDepthSlider, 1200);
         },
         [](const synth::ModulePatch& m) { return m.fm.relative && m.fm.frequency == 2 && m.fm.depth == 12; }},
        {"envelope on with attack 100 and sustain level 500",
         [&] {
             click(ids::kEnvelopeCheck);
             type(ids::kEnvelopeAttackEdit, "100");
             // The sustain slider is in thousandths, so 500 gives a level of 0.5.
             slide(ids::kEnvelopeSustainSlider, 500);
         },
         [](const synth::ModulePatch& m) {
             return m.envelope.enabled && m.envelope.attack == 100 && m.envelope.sustainLevel == 0.5;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        const synth::SynthPatch patch = s.patch();
        EXPECT_TRUE(c.holds(patch.modules[1]));
        EXPECT_EQ(patch.modules[0], defaultSound().modules[0]) << "module 1 is not shown and keeps its sound";
    }
    // The hint of the last track bar moved is up.
    ASSERT_NE(window->helpTip(), nullptr);

    // Back to module 1: the controls show its default sound; module 2 again shows what was set.
    click(ids::kModule1Radio);
    // Switching modules reloads every control from the shown module's patch.
    EXPECT_EQ(text(ids::kTuningLabel), "0");
    EXPECT_EQ(text(ids::kFmFrequencyEdit), "0");
    EXPECT_FALSE(checked(ids::kEnvelopeCheck));
    click(ids::kModule2Radio);
    EXPECT_EQ(text(ids::kTuningLabel), "-12");
    EXPECT_EQ(text(ids::kFmFrequencyEdit), "*2");
    EXPECT_EQ(window->control<paneo::TrackBar>(ids::kPanSlider)->getPosition(), -250);
    EXPECT_EQ(window->control<paneo::TrackBar>(ids::kAmDepthSlider)->getPosition(), 250);
    EXPECT_TRUE(checked(ids::kAmTriangleRadio));
    EXPECT_EQ(text(ids::kEnvelopeAttackEdit), "100");

    // The global sliders act on the whole synthesizer.
    slide(ids::kMasterVolumeSlider, 500);
    // The key exponent slider is inverted and in thousandths: −1000 gives a key exponent of 1.0.
    slide(ids::kKeyExponentSlider, -1000);
    EXPECT_EQ(s.masterVolume(), 0.5);
    EXPECT_EQ(s.patch().keyExponent, 1.0);

    // A number too large for the envelope: the error box, and the envelope stays.
    paneo::answerNextMessageBox(paneo::idOk);
    // The answer is queued before typing because the error box opens during the callback. 70000 is
    // above 65535, so the release stays 0 and the attack set earlier stays 100.
    type(ids::kEnvelopeReleaseEdit, "70000");
    ASSERT_FALSE(paneo::messageBoxHistory().empty());
    EXPECT_EQ(paneo::messageBoxHistory().back().caption.str(), "Error");
    EXPECT_EQ(s.patch().modules[1].envelope.releaseTime, 0);
    EXPECT_EQ(s.patch().modules[1].envelope.attack, 100);
}

TEST_F(SynthesizerWindowTest, TheStatusLineShowsSpeedAndLatencyThenTheSoundingVoices) {
    openWindow();
    // Right after opening, the status line shows the speed and latency measurement, and statusText
    // is still empty.
    const std::string first = text(ids::kStatusLabel);
    EXPECT_EQ(first.rfind("CPU-speed: ", 0), 0u) << first;
    EXPECT_NE(first.find(" ms Latency"), std::string::npos) << first;
    EXPECT_TRUE(window->statusText().empty()) << "the first tick replaces the measurement";

    click(ids::kTestNote45Button);
    ASSERT_TRUE(checked(ids::kTestNote45Button));
    // The measurement's loud test chord left the limiter down; it is back within a second of sound.
    EXPECT_TRUE(paneotest::pumpUntil([] { return synth::midiSynthesizer().limiterGain() == 1.0; }, 3000));
    // handleTimer is called directly so the status updates now rather than at the next timer tick.
    window->handleTimer();
    const std::string voices = text(ids::kStatusLabel);
    const uint32_t count = synth::midiSynthesizer().voiceCount();
    // The limiter shows 0 % reduction, and only the rightmost digit, voice 0, is 1.
    EXPECT_EQ(voices, "0% " + std::string(count - 1, '0') + "1") << "voice 0 sounds the test note";
    EXPECT_EQ(window->statusText().str(), voices);
    click(ids::kTestNote45Button);

    // Without audio output a test note springs back.
    closeWindow();
    ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
    openWindow();
    // With a device that does not exist, the status line reports it. The test note cannot sound
    // and unchecks itself, yet the controls still change the patch.
    EXPECT_NE(text(ids::kStatusLabel).find("no device"), std::string::npos) << text(ids::kStatusLabel);
    click(ids::kTestNote48Button);
    EXPECT_FALSE(checked(ids::kTestNote48Button));
    drag(ids::kTuningSlider, 5);
    EXPECT_EQ(synth::midiSynthesizer().patch().modules[0].tuning, 5) << "the controls still change the sound";
    closeWindow();
    // Closing the window gave up its use, so no use of the synthesizer is left.
    EXPECT_EQ(synth::synthesizerUseCount(), 0);
}

TEST_F(SynthesizerWindowTest, ClosingTheWindowWhileAPortUsesTheSynthesizerKeepsTheSoundRunning) {
    // The direct start counts as one use and the window adds a second. Closing the window drops
    // only its own use: the synthesizer keeps running, but the window's held note is ended.
    ASSERT_TRUE(synth::startSynthesizer()) << synth::synthesizerFailure();  // as the synthesizer port does
    openWindow();
    EXPECT_EQ(synth::synthesizerUseCount(), 2);
    click(ids::kTestNote57Button);
    ASSERT_TRUE(checked(ids::kTestNote57Button));
    closeWindow();
    EXPECT_TRUE(synth::synthesizerRunning());
    EXPECT_EQ(synth::synthesizerUseCount(), 1);
    EXPECT_EQ(synth::midiSynthesizer().activeVoiceMask(), 0u) << "the held test note ended with the window";
    // Stopping the last use stops the synthesizer.
    synth::stopSynthesizer();
    EXPECT_FALSE(synth::synthesizerRunning());
}

TEST_F(SynthesizerWindowTest, SaveAndLoadRoundTripTheSoundThroughTheSettingsFile) {
    openWindow();
    drag(ids::kTuningSlider, -12);
    slide(ids::kPanSlider, 300);
    type(ids::kFmFrequencyEdit, "*1.5");
    slide(ids::kFmDepthSlider, 250);
    click(ids::kModule3Radio);
    click(ids::kModule3OnCheck);
    slide(ids::kSub1VolumeSlider, 200);
    click(ids::kEnvelopeCheck);
    type(ids::kEnvelopeDecayEdit, "250");
    const synth::SynthPatch saved = synth::midiSynthesizer().patch();

    const std::string path = tempPath("sound.synth");
    // The next file dialog returns this path instead of asking.
    paneo::FileDialog::answerNext(path);
    click(ids::kSaveButton);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(window->fileName().str(), path);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.rfind("Vela synthesizer Settings\r\n", 0), 0u);
    // 132 line ends: the saved file has the same layout as in the settings file tests.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 132);
    EXPECT_EQ(bytes, synth::synthSettingsText(saved)) << "the file holds the window's sound";
    // A save also repeats the speed measurement, so the status line starts with it again.
    EXPECT_EQ(text(ids::kStatusLabel).rfind("CPU-speed: ", 0), 0u) << "saving measures the speed again";

    // Another sound, then the file back.
    synth::midiSynthesizer().applyPatch(defaultSound());
    click(ids::kModule1Radio);
    EXPECT_EQ(text(ids::kTuningLabel), "0");
    paneo::FileDialog::answerNext(path);
    click(ids::kLoadButton);
    synth::SynthPatch loaded = synth::midiSynthesizer().patch();
    synth::SynthPatch expected;
    std::string error;
    // The expected patch comes from parsing the saved bytes, because the file holds six
    // significant digits and the loaded values are those, not the unrounded ones.
    ASSERT_TRUE(synth::parseSynthSettings(bytes, expected, error)) << error;
    EXPECT_EQ(loaded, expected) << "loading applies every value of the file";
    EXPECT_EQ(loaded.modules[0].tuning, -12);
    EXPECT_EQ(text(ids::kTuningLabel), "-12") << "the shown module's controls are refreshed";
    EXPECT_EQ(text(ids::kFmFrequencyEdit), "*1.5");
    EXPECT_TRUE(checked(ids::kModule3OnCheck));

    // A damaged file: a message naming it, and the sound stays.
    const std::string bad = tempPath("bad.synth");
    // A file with a banner and an unreadable master volume.
    std::ofstream(bad) << "Vela synthesizer Settings\nloud\n";
    paneo::answerNextMessageBox(paneo::idOk);
    paneo::FileDialog::answerNext(bad);
    click(ids::kLoadButton);
    ASSERT_FALSE(paneo::messageBoxHistory().empty());
    EXPECT_NE(paneo::messageBoxHistory().back().text.str().find(bad), std::string::npos)
        << paneo::messageBoxHistory().back().text.str();
    // The failed load leaves the sound as the earlier good load left it.
    EXPECT_EQ(synth::midiSynthesizer().patch(), loaded);

    // Cancelled dialogs change nothing.
    paneo::FileDialog::answerNext("");
    click(ids::kLoadButton);
    EXPECT_EQ(synth::midiSynthesizer().patch(), loaded);
}

// --------------------------------------------------------------------- the form

struct FormParam {
    const char* language;
    double scale;
};

// Opens the window once per language and UI scale with no audio device, since only the layout is
// checked.
class SynthesizerFormTest : public ::testing::TestWithParam<FormParam> {
protected:
    void SetUp() override {
        NEED_DISPLAY();
        // No audio is needed to look at the form.
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        paneo::setUiScale(GetParam().scale);
        ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux." +
                                                 GetParam().language + ".gui"));
        window = new MIDIsynthesizerWindow;
        window->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(window->open(nullptr));
        paneotest::pump();
    }
    void TearDown() override {
        if (window && paneo::CallbackWindow::isRegistered(window)) {
            // A changed sound is asked about on close; the tests keep nothing.
            if (window->settingsModified()) paneo::answerNextMessageBox(paneo::idNo);
            window->close();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(window); });
        }
        paneo::setUiScale(1.0);
    }
    MIDIsynthesizerWindow* window = nullptr;
};

// The position of a widget in its top-level window (child windows have coordinates of their own).
paneo::Rect inWindow(const Fl_Widget* w) {
    // FLTK child widgets are placed relative to their enclosing window, so each enclosing
    // subwindow's offset is added. The loop stops at the top-level window, the one without a
    // parent, whose own position is not wanted.
    paneo::Rect r{w->x(), w->y(), w->w(), w->h()};
    for (Fl_Widget* p = w->parent(); p && p->parent(); p = p->parent()) {
        if (p->as_window()) {
            r.left += p->x();
            r.top += p->y();
        }
    }
    return r;
}

// Every control must lie inside the client area and overlap no control checked before it. Buttons
// with a caption must be at least 4 pixels wider than the measured text, and check boxes and radio
// buttons one label size more for the box.
TEST_P(SynthesizerFormTest, EveryControlIsInsideTheWindowAndShowsItsWholeCaption) {
    const paneo::Size client = window->clientSize();
    std::vector<std::pair<int, paneo::Rect>> placed;
    for (int id : paneoGUI::MIDIsynthesizerWindow_form::kControlIds) {
        paneo::BasicWindow* c = window->control(id);
        ASSERT_NE(c, nullptr) << "control " << id;
        const Fl_Widget* w = c->handle();
        const paneo::Rect r = inWindow(w);
        EXPECT_GE(r.left, 0) << id;
        EXPECT_GE(r.top, 0) << id;
        EXPECT_LE(r.left + r.width, client.width) << id;
        EXPECT_LE(r.top + r.height, client.height) << id;
        for (const auto& [other, o] : placed) {
            // Two rectangles are apart when one lies wholly to one side of the other; shared edges
            // count as apart.
            const bool apart = r.left >= o.left + o.width || o.left >= r.left + r.width || r.top >= o.top + o.height ||
                               o.top >= r.top + r.height;
            EXPECT_TRUE(apart) << "controls " << id << " and " << other << " overlap";
        }
        placed.emplace_back(id, r);
        const bool labelled = dynamic_cast<paneo::PushButton*>(c) || dynamic_cast<paneo::Button*>(c);
        if (!labelled || c->getText().empty()) continue;
        fl_font(w->labelfont(), w->labelsize());
        int textWidth = 0, textHeight = 0;
        fl_measure(w->label(), textWidth, textHeight, 0);
        const bool boxed = dynamic_cast<paneo::CheckBox*>(c) || dynamic_cast<paneo::RadioButton*>(c);
        EXPECT_GE(w->w(), textWidth + (boxed ? w->labelsize() + 4 : 4)) << id << " \"" << c->getText().str() << "\"";
        EXPECT_GE(w->h(), textHeight) << id;
    }
    // The labels of the form (captions beside the controls) are not cut either.
    std::vector<paneo::BasicWindow*> pending{window};
    while (!pending.empty()) {
        paneo::BasicWindow* w = pending.back();
        pending.pop_back();
        for (paneo::BasicWindow* child : w->childWindows()) {
            pending.push_back(child);
            auto* label = dynamic_cast<paneo::Label*>(child);
            if (!label || label->getText().empty() || !label->handle()) continue;
            const Fl_Widget* lw = label->handle();
            fl_font(lw->labelfont(), lw->labelsize());
            int textWidth = 0, textHeight = 0;
            fl_measure(lw->label(), textWidth, textHeight, 0);
            EXPECT_GE(lw->w(), textWidth) << "label \"" << label->getText().str() << "\"";
        }
    }
}

TEST_P(SynthesizerFormTest, TrackBarsHaveTheRangesAndTicksOfTheirSettings) {
    struct Bar {
        int id, minimum, maximum;
        std::vector<int> ticks;
    };
    // Phase sliders run from 0 to 6283, thousandths of a radian up to 2π, with a tick at each
    // multiple of about π/3.
    const std::vector<int> phaseTicks{1047, 2094, 3141, 4188, 5235};
    // Each range is in the units the value hints use: thousandths for volumes, levels and pan,
    // hundredths for semitones, and whole semitones for tuning.
    const std::vector<Bar> bars{
        {ids::kMasterVolumeSlider, 0, 1000, {}},          {ids::kKeyExponentSlider, -2000, 2000, {0}},
        {ids::kModuleVolumeSlider, 0, 1000, {}},          {ids::kPanSlider, -1000, 1000, {0}},
        {ids::kTuningSlider, -36, 36, {-24, -12, 0, 12, 24}}, {ids::kMainPhaseSlider, 0, 6283, phaseTicks},
        {ids::kSub1PhaseSlider, 0, 6283, phaseTicks},     {ids::kSub2PhaseSlider, 0, 6283, phaseTicks},
        {ids::kSub1VolumeSlider, 0, 333, {}},             {ids::kSub2VolumeSlider, 0, 111, {}},
        {ids::kSub1SemitonesSlider, -3600, 3600, {100}},  {ids::kSub2SemitonesSlider, -3600, 3600, {100}},
        {ids::kAmDepthSlider, 0, 1000, {}},               {ids::kFmDepthSlider, 0, 3600, {100}},
        {ids::kEnvelopeStartSlider, 0, 1000, {}},         {ids::kEnvelopeSustainSlider, 0, 1000, {}},
    };
    for (const Bar& b : bars) {
        auto* bar = window->control<paneo::TrackBar>(b.id);
        ASSERT_NE(bar, nullptr) << b.id;
        EXPECT_EQ(bar->getRangeMin(), b.minimum) << b.id;
        EXPECT_EQ(bar->getRangeMax(), b.maximum) << b.id;
        EXPECT_EQ(bar->ticks(), b.ticks) << b.id;
    }
    // The default sound as the controls show it.
    EXPECT_EQ(window->control<paneo::TrackBar>(ids::kMasterVolumeSlider)->getPosition(), 1000);
    EXPECT_EQ(window->control<paneo::TrackBar>(ids::kModuleVolumeSlider)->getPosition(), 1000);
    EXPECT_EQ(window->control<paneo::TrackBar>(ids::kEnvelopeSustainSlider)->getPosition(), 1000);
    EXPECT_EQ(window->control(ids::kEnvelopeSustainTimeEdit)->getText().str(), "65535");
}

INSTANTIATE_TEST_SUITE_P(Languages, SynthesizerFormTest,
                         ::testing::Values(FormParam{"en", 1.0}, FormParam{"de", 1.0}, FormParam{"en", 2.0},
                                           FormParam{"de", 2.0}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // scale is spelled as _scale1 or _scale2.
                             return std::string(info.param.language) + (info.param.scale > 1 ? "_scale2" : "_scale1");
                         });

}  // namespace

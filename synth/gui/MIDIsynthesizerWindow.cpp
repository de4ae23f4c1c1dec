/*
 * A window that edits the patch of the synthesizer returned by midiSynthesizer(). Its track bars,
 * radios, check boxes and edits go through setters on synthesizer_ for the module shown in
 * currentModule_, and showModule copies the patch back into the controls. While the code itself
 * changes controls, busy_ is held through BusyGuard so the notifications this causes write nothing
 * back. handleCreate starts the synthesizer and keeps the patch's text in savedPatch_, against
 * which unsaved changes are detected; handleDestroy releases held test notes and stops only what
 * this window started. Timer 1 first keeps a speed measurement on the status line, then refreshes
 * the limiter and voice display, and a function-local list tracks every live window.
 */
#include "synth/gui/MIDIsynthesizerWindow.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Convert.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "synth/AudioThread.h"
#include "synth/SynthSettingsFile.h"

namespace synth::gui {

namespace ids = paneoGUI::synthesizer;
using paneo::ProcessStatus;
using tix::STRING;

namespace {

// String resource numbers: the titles and the filter go to the file dialogs, and the three texts
// are looked up with paneo::findString for message boxes.
constexpr int kTitleLoad = 322;
constexpr int kTitleSave = 323;
constexpr int kFilterSynth = 350;
constexpr int kSaveFailedText = 510;
constexpr int kLoadFailedText = 511;
constexpr int kSaveQuestionText = 512;
constexpr const char* kQuestionTitle = "Synthesizer";
constexpr const char* kFileExtension = "synth";
constexpr const char* kFolderKind = "Synthesizer";
constexpr const char* kMessageTitle = "Error";

// A timer id kept apart from timer 1, which drives the status line; showHint arms it for 5000 ms
// when it reuses a tooltip.
constexpr int kHintTimer = 2;

// The phase track bars' ticks: every sixth of a turn, in milliradians.
constexpr int kPhaseTicks[] = {1047, 2094, 3141, 4188, 5235};

struct Range {
    int id, minimum, maximum;
};
constexpr Range kRanges[] = {
    {ids::kMasterVolumeSlider, 0, 1000},     {ids::kKeyExponentSlider, -2000, 2000},
    {ids::kModuleVolumeSlider, 0, 1000},     {ids::kPanSlider, -1000, 1000},
    {ids::kTuningSlider, -36, 36},           {ids::kMainPhaseSlider, 0, 6283},
    {ids::kSub1PhaseSlider, 0, 6283},        {ids::kSub2PhaseSlider, 0, 6283},
    {ids::kSub1VolumeSlider, 0, 333},        {ids::kSub2VolumeSlider, 0, 111},
    {ids::kSub1SemitonesSlider, -3600, 3600}, {ids::kSub2SemitonesSlider, -3600, 3600},
    {ids::kAmDepthSlider, 0, 1000},          {ids::kFmDepthSlider, 0, 3600},
    {ids::kEnvelopeStartSlider, 0, 1000},    {ids::kEnvelopeSustainSlider, 0, 1000},
};

// A floating number at the start of text; 0 when there is none.
double readDouble(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // An end equal to text means no digits were parsed, as in "abc"; infinities and NaN also fall
    // back to 0, while "440Hz" reads as 440.
    return end == text || !std::isfinite(value) ? 0 : value;
}

// Restores the flag's earlier value rather than clearing it. When handleCreate's guard is still
// alive and showModule makes its own, busy_ therefore stays set until the outer guard ends.
class BusyGuard {
public:
    explicit BusyGuard(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~BusyGuard() { flag_ = before_; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool& flag_;
    bool before_;
};

// value is a fraction: 0.25 becomes 25 before the percent sign is added.
STRING percent(double value) {
    STRING s = tix::floatToString(value * 100, 0, 1);
    s += "%";
    return s;
}

// The latency as the status line shows it.
STRING latencyText(double latency) {
    STRING s = tix::floatToString(latency);
    s += " ms Latency";
    return s;
}

// A function-local static, so the list exists at first use. The constructor adds each window and
// the destructor removes it.
std::vector<MIDIsynthesizerWindow*>& windows() {
    static std::vector<MIDIsynthesizerWindow*> list;
    return list;
}

}  // namespace

MIDIsynthesizerWindow::MIDIsynthesizerWindow() : synthesizer_(midiSynthesizer()) { windows().push_back(this); }

MIDIsynthesizerWindow::~MIDIsynthesizerWindow() { std::erase(windows(), this); }

// Returns a copy, so windows closing while a caller walks the result do not change the vector
// being walked.
std::vector<MIDIsynthesizerWindow*> MIDIsynthesizerWindow::openWindows() { return windows(); }

bool MIDIsynthesizerWindow::open(paneo::CallbackWindow* owner) {
    if (!build(owner)) return false;
    show();
    focus();
    return true;
}

// 0 when no track bar with that id is found, just as isChecked gives false for a missing button.
int MIDIsynthesizerWindow::position(int id) const {
    auto* bar = control<paneo::TrackBar>(id);
    return bar ? bar->getPosition() : 0;
}

void MIDIsynthesizerWindow::setPosition(int id, int value) {
    if (auto* bar = control<paneo::TrackBar>(id)) bar->setPosition(value);
}

void MIDIsynthesizerWindow::setLabel(int id, const STRING& value) {
    if (paneo::BasicWindow* c = control(id)) c->setText(value);
}

bool MIDIsynthesizerWindow::isChecked(int id) const {
    auto* button = control<paneo::Button>(id);
    return button && button->isChecked();
}

void MIDIsynthesizerWindow::setChecked(int id, bool on) {
    if (auto* button = control<paneo::Button>(id)) button->setCheck(on ? 1 : 0);
}

STRING MIDIsynthesizerWindow::text(int id) const {
    paneo::BasicWindow* c = control(id);
    return c ? c->getText() : STRING();
}

// busy_ is held for the whole setup, so the range, tick and check changes below reach no setter.
ProcessStatus MIDIsynthesizerWindow::handleCreate() {
    BusyGuard busy(busy_);
    for (const Range& r : kRanges) {
        if (auto* bar = control<paneo::TrackBar>(r.id)) bar->setRange(r.minimum, r.maximum);
    }
    // A single tick at the centre position 0.
    for (int id : {ids::kKeyExponentSlider, ids::kPanSlider}) {
        if (auto* bar = control<paneo::TrackBar>(id)) bar->setTick(0);
    }
    if (auto* bar = control<paneo::TrackBar>(ids::kTuningSlider)) {
        // Ticks every 12 steps of the -36..36 range.
        for (int tick : {-24, -12, 0, 12, 24}) bar->setTick(tick);
    }
    for (int id : {ids::kMainPhaseSlider, ids::kSub1PhaseSlider, ids::kSub2PhaseSlider}) {
        if (auto* bar = control<paneo::TrackBar>(id)) {
            for (int tick : kPhaseTicks) bar->setTick(tick);
        }
    }
    for (int id : {ids::kSub1SemitonesSlider, ids::kSub2SemitonesSlider, ids::kFmDepthSlider}) {
        // One tick at 100, which applyTrackBar reads as 1.0.
        if (auto* bar = control<paneo::TrackBar>(id)) bar->setTick(100);
    }
    // Defaults that showModule keeps whenever a module's waveform number has no radio.
    setChecked(ids::kAmSineRadio, true);
    setChecked(ids::kFmSineRadio, true);
    setChecked(ids::kModule1Radio, true);

    STRING status;
    if (!synthesizerRunning()) {
        // The voices this machine can afford are fitted now, while nothing plays.
        const double ms = measureSynthesizerSpeed();
        status = "CPU-speed: ";
        status += tix::floatToString(ms);
        status += " ms ";
    }
    // The snapshot settingsModified compares against, taken before the user can change anything.
    savedPatch_ = synthSettingsText(synthesizer_.patch());
    // started_ records whether this window's start counted, so handleDestroy stops only then.
    started_ = startSynthesizer();
    if (started_) status += latencyText(synthesizerLatency());
    else status += "no device";
    setLabel(ids::kStatusLabel, status);
    currentModule_ = 0;
    showModule(0);
    // The first tick comes after measurementShownMs so the measurement stays readable; handleTimer
    // then re-arms at voiceDisplayMs.
    setTimer(1, measurementShownMs);
    return paneo::psProcessed;
}

ProcessStatus MIDIsynthesizerWindow::handleDestroy() {
    killTimer(1);
    // A held test note would sound on while a port keeps the synthesizer running. (The buttons
    // are already gone: the window's controls go before the window itself.)
    for (size_t i = 0; i < heldTestNotes_.size(); ++i) {
        if (heldTestNotes_[i]) synthesizer_.noteOff(uint32_t(testNotes[i]));
        heldTestNotes_[i] = false;
    }
    // Only a start that counted is matched by a stop: after a failed start the count belongs to the
    // ports alone.
    if (started_) stopSynthesizer();
    started_ = false;
    return paneoGUI::MIDIsynthesizerWindow_form::handleDestroy();
}

ProcessStatus MIDIsynthesizerWindow::handleButtonClick(int id) {
    // The module radio ids run contiguously, so kModule1Radio + 2 selects module 2, the third.
    if (id >= ids::kModule1Radio && id <= ids::kModule4Radio) {
        showModule(unsigned(id - ids::kModule1Radio));
        return paneo::psProcessed;
    }
    if (id >= ids::kModule1OnCheck && id <= ids::kModule4OnCheck) {
        // A checked box means the module plays, hence the negation.
        synthesizer_.setModuleOff(unsigned(id - ids::kModule1OnCheck), !isChecked(id));
        return paneo::psProcessed;
    }
    if (id == ids::kSaveButton) {
        save();
        // Both actions are followed by a fresh measurement, which also resets every test-note
        // button.
        measureAndShowStatus();
        return paneo::psProcessed;
    }
    if (id == ids::kLoadButton) {
        load();
        measureAndShowStatus();
        return paneo::psProcessed;
    }
    if (id >= ids::kTestNote45Button && id <= ids::kTestNote57Button) {
        testNote(id);
        return paneo::psProcessed;
    }
    return paneoGUI::MIDIsynthesizerWindow_form::handleButtonClick(id);
}

void MIDIsynthesizerWindow::testNote(int id) {
    // The test-note ids run contiguously from kTestNote45Button, giving the index into testNotes
    // and heldTestNotes_.
    const size_t index = size_t(id - ids::kTestNote45Button);
    const uint32_t note = uint32_t(testNotes[index]);
    if (isChecked(id)) {
        // No audio output, or no voice free: the button springs back.
        if (!synthesizerRunning() || !synthesizer_.noteOn(note, 127)) setChecked(id, false);
    } else {
        synthesizer_.noteOff(note);
    }
    // Mirrors the button's final state, so handleDestroy releases exactly the notes still held.
    heldTestNotes_[index] = isChecked(id);
}

ProcessStatus MIDIsynthesizerWindow::handleScrollCommand(int id) {
    // Scroll notifications caused by showModule's setPosition calls are dropped here.
    if (busy_) return paneo::psProcessed;
    switch (id) {
        case ids::kMasterVolumeSlider:
        case ids::kKeyExponentSlider:
        case ids::kModuleVolumeSlider:
        case ids::kPanSlider:
        case ids::kTuningSlider:
        case ids::kMainPhaseSlider:
        case ids::kSub1PhaseSlider:
        case ids::kSub1VolumeSlider:
        case ids::kSub1SemitonesSlider:
        case ids::kSub2PhaseSlider:
        case ids::kSub2VolumeSlider:
        case ids::kSub2SemitonesSlider:
            applyTrackBar(id);
            showHint(id);
            return paneo::psProcessed;
        // The AM depth, FM depth and envelope sliders reach their setters by id range in
        // handleCommand.
        default: {
            const ProcessStatus status = handleCommand(id);
            showHint(id);
            return status;
        }
    }
}

void MIDIsynthesizerWindow::applyTrackBar(int id) {
    const int p = position(id);
    const unsigned m = currentModule_;
    switch (id) {
        case ids::kMasterVolumeSlider: synthesizer_.setMasterVolume(p / 1000.0); break;
        // The exponent is the negated position: 500 gives -0.5. showModule multiplies by -1000 to
        // map it back.
        case ids::kKeyExponentSlider: synthesizer_.setKeyExponent(-p / 1000.0); break;
        case ids::kModuleVolumeSlider: synthesizer_.setModuleVolume(m, p / 1000.0); break;
        case ids::kPanSlider: synthesizer_.setModulePan(m, p / 1000.0); break;
        case ids::kTuningSlider:
            synthesizer_.setModuleTuning(m, int16_t(p));
            setLabel(ids::kTuningLabel, tix::intToString(p));
            break;
        case ids::kMainPhaseSlider: synthesizer_.setMainPhase(m, p / 1000.0); break;
        case ids::kSub1PhaseSlider:
        case ids::kSub1VolumeSlider:
        case ids::kSub1SemitonesSlider:
            // Any of the three sliders rebuilds the whole sub-oscillator from all three positions;
            // a semitones position of 1200 gives 12.0.
            synthesizer_.setSubOscillator(m, 0,
                                          SubOscillatorSettings{position(ids::kSub1PhaseSlider) / 1000.0,
                                                                position(ids::kSub1VolumeSlider) / 1000.0,
                                                                position(ids::kSub1SemitonesSlider) / 100.0});
            break;
        case ids::kSub2PhaseSlider:
        case ids::kSub2VolumeSlider:
        case ids::kSub2SemitonesSlider:
            synthesizer_.setSubOscillator(m, 1,
                                          SubOscillatorSettings{position(ids::kSub2PhaseSlider) / 1000.0,
                                                                position(ids::kSub2VolumeSlider) / 1000.0,
                                                                position(ids::kSub2SemitonesSlider) / 100.0});
            break;
        default: break;
    }
}

ProcessStatus MIDIsynthesizerWindow::handleEditChange(int id) {
    // Edit-change notifications raised by showModule's setLabel calls are dropped while busy_ is
    // set.
    if (busy_) return paneo::psDefault;
    return handleCommand(id);
}

ProcessStatus MIDIsynthesizerWindow::handleCommand(int id) {
    // Each block relies on its ids being contiguous from the first radio to the last control. Ids
    // outside every block are passed on to the parent.
    if (id >= ids::kAmSineRadio && id <= ids::kAmDepthSlider) {
        if (!busy_) applyAm(id);
        return paneo::psProcessed;
    }
    if (id >= ids::kFmSineRadio && id <= ids::kFmDepthSlider) {
        if (!busy_) applyFm(id);
        return paneo::psProcessed;
    }
    if (id >= ids::kEnvelopeCheck && id <= ids::kEnvelopeReleaseEdit) {
        if (!busy_) applyEnvelope();
        return paneo::psProcessed;
    }
    return paneo::psPostToParent;
}

void MIDIsynthesizerWindow::applyAm(int clicked) {
    AmSettings am;
    am.waveform = sine;
    // When a waveform radio triggered the call, its offset gives the waveform directly; otherwise
    // the checked radio is read, and sine remains if none is checked.
    if (clicked >= ids::kAmSineRadio && clicked <= ids::kAmSquareRadio) {
        am.waveform = clicked - ids::kAmSineRadio;
    } else {
        for (size_t i = 0; i < ids::kAmWaveformRadios.size(); ++i)
            if (isChecked(ids::kAmWaveformRadios[i])) am.waveform = int32_t(i);
    }
    am.frequency = readDouble(text(ids::kAmFrequencyEdit).c_str());
    // Depth 300 gives a minimum of 0.7, so the gain swings between 0.7 and 1. Frequency text that
    // is not a number gives 0.
    am.minimum = 1 - position(ids::kAmDepthSlider) / 1000.0;
    am.maximum = 1;
    synthesizer_.setAm(currentModule_, am);
}

void MIDIsynthesizerWindow::applyFm(int clicked) {
    FmSettings fm;
    fm.waveform = sine;
    if (clicked >= ids::kFmSineRadio && clicked <= ids::kFmSquareRadio) {
        fm.waveform = clicked - ids::kFmSineRadio;
    } else {
        for (size_t i = 0; i < ids::kFmWaveformRadios.size(); ++i)
            if (isChecked(ids::kFmWaveformRadios[i])) fm.waveform = int32_t(i);
    }
    const STRING frequency = text(ids::kFmFrequencyEdit);
    const char* digits = frequency.c_str();
    // A leading '*' marks a relative frequency: "*2" gives relative 2, and "110" gives absolute
    // 110. Empty text reads as absolute 0.
    fm.relative = digits[0] == '*';
    fm.frequency = readDouble(fm.relative ? digits + 1 : digits);
    // Positions 0..3600 become a depth of 0..36.
    fm.depth = position(ids::kFmDepthSlider) / 100.0;
    synthesizer_.setFm(currentModule_, fm);
}

void MIDIsynthesizerWindow::applyEnvelope() {
    // A text that is not a number throws here, before anything changed: the window shows the
    // error and the envelope stays as it was.
    EnvelopeSettings envelope;
    envelope.enabled = isChecked(ids::kEnvelopeCheck);
    envelope.delay = tix::toUint16(text(ids::kEnvelopeDelayEdit).c_str());
    envelope.attack = tix::toUint16(text(ids::kEnvelopeAttackEdit).c_str());
    envelope.decay = tix::toUint16(text(ids::kEnvelopeDecayEdit).c_str());
    envelope.sustainTime = tix::toUint16(text(ids::kEnvelopeSustainTimeEdit).c_str());
    envelope.releaseTime = tix::toUint16(text(ids::kEnvelopeReleaseEdit).c_str());
    // Both levels map 0..1000 to 0..1.0.
    envelope.startLevel = position(ids::kEnvelopeStartSlider) / 1000.0;
    envelope.sustainLevel = position(ids::kEnvelopeSustainSlider) / 1000.0;
    synthesizer_.setEnvelope(currentModule_, envelope);
}

STRING MIDIsynthesizerWindow::valueHint(int id, int p) {
    switch (id) {
        case ids::kMasterVolumeSlider:
        case ids::kModuleVolumeSlider:
        case ids::kSub1VolumeSlider:
        case ids::kSub2VolumeSlider:
        case ids::kEnvelopeStartSlider:
        case ids::kEnvelopeSustainSlider:
            return percent(p / 1000.0);
        case ids::kAmDepthSlider: {
            // Inverts applyAm's mapping, so the hint equals p / 10: 250 shows 25.
            const double minimum = 1 - p / 1000.0;
            return tix::floatToString((1 - minimum) * 100, 0, 1);
        }
        case ids::kKeyExponentSlider:
            return tix::floatToString(-p / 1000.0);
        case ids::kPanSlider: {
            const double pan = p / 1000.0;
            // Values within 0.01 of zero count as centre: -0.5 gives "L50", 0.004 gives "C0" and
            // 0.3 gives "R30".
            STRING hint = pan <= -0.01 ? "L" : std::fabs(pan) < 0.01 ? "C" : "R";
            hint += tix::floatToString(std::fabs(pan * 100), 0, 0);
            return hint;
        }
        case ids::kSub1SemitonesSlider:
        case ids::kSub2SemitonesSlider:
            return tix::floatToString(p / 100.0);
        case ids::kFmDepthSlider:
            return tix::floatToString(p / 100.0);
        default:
            // An empty hint makes showHint show nothing.
            return STRING();
    }
}

void MIDIsynthesizerWindow::showHint(int id) {
    const STRING hint = valueHint(id, position(id));
    paneo::BasicWindow* bar = control(id);
    // A control that is missing or not yet created gets no hint.
    if (hint.empty() || !bar || !bar->isCreated()) return;
    // Just below the track bar's middle, in screen coordinates.
    paneo::Rect r = bar->rect();
    paneo::Point at{r.left + r.width / 2, r.top + r.height + 2};
    // Adds each parent's offset up to and including this window, so positions relative to the
    // control's parent become the screen point the tooltip needs.
    for (paneo::BasicWindow* p = bar->parent(); p; p = p->parent()) {
        const paneo::Rect pr = p->rect();
        at.x += pr.left;
        at.y += pr.top;
        if (p == this) break;
    }
    if (paneo::ToolTipWindow* tip = helpTip(); tip && tip->isCreated()) {
        tip->showText(hint, at);
        setTimer(kHintTimer, 5000);
    } else {
        // No tooltip exists yet, so showHelpTip creates one.
        showHelpTip(hint, at);
    }
}

STRING MIDIsynthesizerWindow::voiceDisplay(double limiterGain, uint32_t mask, uint32_t voiceCount) {
    // The limiter's reduction: gain 1 shows "0% " and 0.8 shows "20% ".
    STRING s = tix::floatToString(100 - limiterGain * 100, 0, 0);
    s += "% ";
    int digits = 32;
    while (digits > 1 && !(mask >> (digits - 1) & 1u)) --digits;
    if (digits < int(voiceCount)) digits = int(voiceCount);
    for (int bit = digits - 1; bit >= 0; --bit) s += (mask >> bit & 1u) ? '1' : '0';
    return s;
}

void MIDIsynthesizerWindow::handleTimer() {
    setTimer(1, voiceDisplayMs);
    const STRING display =
        voiceDisplay(synthesizer_.limiterGain(), synthesizer_.activeVoiceMask(), synthesizer_.voiceCount());
    // The label is only touched when the text changed; statusText_ holds what it shows.
    if (display != statusText_) {
        statusText_ = display;
        setLabel(ids::kStatusLabel, statusText_);
    }
}

void MIDIsynthesizerWindow::measureAndShowStatus() {
    const double ms = measureSynthesizerSpeed();
    STRING status = "CPU-speed: ";
    status += tix::floatToString(ms);
    status += " ms ";
    const double latency = synthesizerLatency();
    // A negative latency is taken to mean there is no device, and it is left off the line.
    if (latency >= 0) status += latencyText(latency);
    statusText_ = status;
    setLabel(ids::kStatusLabel, statusText_);
    // Restarts the measurementShownMs interval so the new figure stays visible before handleTimer
    // replaces it.
    setTimer(1, measurementShownMs);
    // The measurement silenced every voice.
    for (int id : ids::kTestNoteButtons) setChecked(id, false);
    heldTestNotes_ = {};
}

void MIDIsynthesizerWindow::showModule(unsigned m) {
    // An out-of-range module is ignored without changing anything.
    if (m >= MidiSynth::modules) return;
    BusyGuard busy(busy_);
    currentModule_ = m;
    setChecked(ids::kModuleRadios[m], true);
    const SynthPatch patch = synthesizer_.patch();
    for (unsigned i = 0; i < MidiSynth::modules; ++i) setChecked(ids::kModuleOnChecks[i], !patch.modules[i].off);
    const ModulePatch& module = patch.modules[m];
    setPosition(ids::kMasterVolumeSlider, int(patch.masterVolume * 1000));
    setPosition(ids::kKeyExponentSlider, int(patch.keyExponent * -1000));
    setPosition(ids::kModuleVolumeSlider, int(module.volume * 1000));
    setPosition(ids::kPanSlider, int(module.pan * 1000));
    setPosition(ids::kTuningSlider, module.tuning);
    setLabel(ids::kTuningLabel, tix::intToString(module.tuning));
    // The phase, AM depth and FM depth positions add 0.5 to round to the nearest step; the
    // volumes, pan, semitones and levels truncate toward zero.
    setPosition(ids::kMainPhaseSlider, int(module.mainPhase * 1000 + 0.5));
    const int subIds[2][3] = {{ids::kSub1PhaseSlider, ids::kSub1VolumeSlider, ids::kSub1SemitonesSlider},
                              {ids::kSub2PhaseSlider, ids::kSub2VolumeSlider, ids::kSub2SemitonesSlider}};
    for (unsigned k = 0; k < MidiSynth::subOscillators; ++k) {
        setPosition(subIds[k][0], int(module.sub[k].phase * 1000 + 0.5));
        setPosition(subIds[k][1], int(module.sub[k].volume * 1000));
        setPosition(subIds[k][2], int(module.sub[k].semitones * 100));
    }
    // A waveform number without a radio leaves the previously checked radio as it is.
    if (module.am.waveform >= 0 && size_t(module.am.waveform) < ids::kAmWaveformRadios.size())
        setChecked(ids::kAmWaveformRadios[size_t(module.am.waveform)], true);
    setLabel(ids::kAmFrequencyEdit, tix::floatToString(module.am.frequency));
    setPosition(ids::kAmDepthSlider, int((1 - module.am.minimum) * 1000 + 0.5));
    if (module.fm.waveform >= 0 && size_t(module.fm.waveform) < ids::kFmWaveformRadios.size())
        setChecked(ids::kFmWaveformRadios[size_t(module.fm.waveform)], true);
    // The '*' prefix is written back so that applyFm reads the value as relative again.
    STRING fmFrequency = module.fm.relative ? "*" : "";
    fmFrequency += tix::floatToString(module.fm.frequency);
    setLabel(ids::kFmFrequencyEdit, fmFrequency);
    setPosition(ids::kFmDepthSlider, int(module.fm.depth * 100 + 0.5));
    const EnvelopeSettings& envelope = module.envelope;
    setChecked(ids::kEnvelopeCheck, envelope.enabled);
    setLabel(ids::kEnvelopeDelayEdit, tix::uintToString(envelope.delay));
    setLabel(ids::kEnvelopeAttackEdit, tix::uintToString(envelope.attack));
    setLabel(ids::kEnvelopeDecayEdit, tix::uintToString(envelope.decay));
    setLabel(ids::kEnvelopeSustainTimeEdit, tix::uintToString(envelope.sustainTime));
    setLabel(ids::kEnvelopeReleaseEdit, tix::uintToString(envelope.releaseTime));
    setPosition(ids::kEnvelopeStartSlider, int(envelope.startLevel * 1000));
    setPosition(ids::kEnvelopeSustainSlider, int(envelope.sustainLevel * 1000));
}

bool MIDIsynthesizerWindow::save() {
    paneo::SaveFileAsDialog dialog(kTitleSave, {kFilterSynth}, {kFileExtension}, kFolderKind);
    dialog.setFileName(fileName_);
    if (!dialog.execute(this)) return false;
    // The chosen name is kept even if saving fails, so the next dialog starts from it.
    fileName_ = dialog.fileName();
    std::string error;
    const SynthPatch patch = synthesizer_.patch();
    if (!saveSynthSettings(fileName_.str(), patch, error)) {
        STRING message = paneo::findString(kSaveFailedText);
        message += "\n";
        message += STRING(error.c_str());
        // savedPatch_ stays unchanged, so the window still counts as modified.
        paneo::messageBox(this, message, kMessageTitle, paneo::mbOk | paneo::mbIconError);
        return false;
    }
    // The text of the very patch copy that was written becomes the new baseline.
    savedPatch_ = synthSettingsText(patch);
    return true;
}

// Compares the serialized text, so edits that were reverted count as unmodified.
bool MIDIsynthesizerWindow::settingsModified() const { return synthSettingsText(synthesizer_.patch()) != savedPatch_; }

bool MIDIsynthesizerWindow::canClose() {
    if (settingsModified()) {
        const int answer = paneo::messageBox(this, paneo::findString(kSaveQuestionText), kQuestionTitle,
                                             paneo::mbYesNoCancel | paneo::mbIconQuestion);
        // No falls through and closes without saving.
        if (answer == paneo::idCancel) return false;
        // Settings that were not saved keep the window open: nothing is lost.
        if (answer == paneo::idYes && !save()) return false;
    }
    return paneoGUI::MIDIsynthesizerWindow_form::canClose();
}

void MIDIsynthesizerWindow::load() {
    paneo::OpenFileDialog dialog(kTitleLoad, {kFilterSynth}, {kFileExtension}, kFolderKind);
    dialog.setFileName(fileName_);
    if (!dialog.execute(this)) return;
    fileName_ = dialog.fileName();
    SynthPatch patch;
    std::string error;
    // On failure the synthesizer keeps its current patch.
    if (!loadSynthSettings(fileName_.str(), patch, error)) {
        STRING message = paneo::findString(kLoadFailedText);
        message += "\n";
        message += STRING(error.c_str());
        paneo::messageBox(this, message, kMessageTitle, paneo::mbOk | paneo::mbIconError);
        return;
    }
    synthesizer_.applyPatch(patch);
    // The baseline is read back from the synthesizer rather than taken from the loaded patch, so
    // settingsModified compares like with like and starts out false.
    savedPatch_ = synthSettingsText(synthesizer_.patch());
    // Refreshes the controls for the module that was already shown.
    showModule(currentModule_);
}

}  // namespace synth::gui

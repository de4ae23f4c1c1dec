// The synthesizer window (form "MIDIsynthesizerWindow"): shapes the patch of the process's one
// MidiSynthesizer. It shows the settings of one of the four modules at a time and applies every
// change of a control at once to all voices, plays four test notes, saves and loads the patch
// through the synthesizer settings file, and reports the measured speed, the audio latency, the
// limiter's gain reduction and the sounding voices in its status line.
//
// Opening the window starts the synthesizer's audio output (one use of it) and closing it stops it
// again; the output runs on while a port still uses it. A top-level window without owner; it
// deletes itself when it is closed.
//
// Threads: window thread only. The patch operations it calls are atomic to the audio thread
// (MidiSynthesizer's lock).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "paneoGUI/Forms.h"
#include "paneoGUI/SynthesizerIds.h"
#include "synth/MidiSynthesizer.h"

namespace synth::gui {

class MIDIsynthesizerWindow : public paneoGUI::MIDIsynthesizerWindow_form {
public:
    MIDIsynthesizerWindow();
    ~MIDIsynthesizerWindow() override;

    // Every synthesizer window object that exists, in creation order.
    static std::vector<MIDIsynthesizerWindow*> openWindows();

    // Builds and shows the window over owner (null: none). False when the form is missing.
    bool open(paneo::CallbackWindow* owner);

    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleDestroy() override;
    paneo::ProcessStatus handleButtonClick(int id) override;
    paneo::ProcessStatus handleScrollCommand(int id) override;
    paneo::ProcessStatus handleEditChange(int id) override;
    paneo::ProcessStatus handleCommand(int id) override;
    void handleTimer() override;
    // Settings changed since the window opened, saved or loaded: asks with text 512 (Yes saves,
    // Cancel or a save that did not happen keeps the window open).
    bool canClose() override;
    bool settingsModified() const;

    // Fills every control from module m of the patch (0..3) and makes it the one the module
    // controls change.
    void showModule(unsigned m);
    unsigned currentModule() const { return currentModule_; }
    // The text the status line last got from the limiter and voice display (empty for 10 s after a
    // measurement).
    const tix::STRING& statusText() const { return statusText_; }
    // The name last used for saving or loading.
    const tix::STRING& fileName() const { return fileName_; }

    // The help tip a track bar at position shows, empty for a track bar without one.
    static tix::STRING valueHint(int id, int position);
    // The limiter and voice display: the gain reduction in percent, "% ", then the sounding voices
    // as binary digits (voice 0 rightmost), at least voiceCount of them.
    static tix::STRING voiceDisplay(double limiterGain, uint32_t activeVoiceMask, uint32_t voiceCount);

    // Milliseconds the status line shows the measurement before the voice display takes over, and
    // the voice display's refresh.
    static constexpr unsigned measurementShownMs = 10000;
    static constexpr unsigned voiceDisplayMs = 1000;
    // The notes of the test buttons 315-318.
    static constexpr int testNotes[4] = {45, 48, 52, 57};

private:
    MidiSynth& synthesizer_;
    unsigned currentModule_ = 0;
    bool busy_ = false;  // the controls are being filled: their notifications change nothing
    bool started_ = false;  // this window's start of the audio output succeeded
    tix::STRING statusText_;
    tix::STRING fileName_;
    std::string savedPatch_;  // the patch as last opened, saved or loaded, as settings-file text
    std::array<bool, 4> heldTestNotes_{};  // which test buttons hold their note

    int position(int id) const;
    void setPosition(int id, int position);
    void setLabel(int id, const tix::STRING& text);
    bool isChecked(int id) const;
    void setChecked(int id, bool on);
    tix::STRING text(int id) const;

    void testNote(int id);
    void applyTrackBar(int id);
    void applyAm(int clicked);
    void applyFm(int clicked);
    void applyEnvelope();
    void showHint(int id);
    // Measures the speed again and shows it with the latency (after save and load).
    void measureAndShowStatus();
    // True when the patch was written.
    bool save();
    void load();
};

}  // namespace synth::gui

// MIDIdrumWindow: where a drum pattern is built, built from the form "MIDIdrumWindow".
//
// It holds the pattern (its events are the PlayerWindow part's song), the grid (PatternArea inside
// control 266), the drum player and the controls around them: port and play button, tempo and time
// signature, bar counter, grid and hit-length choices, velocity sliders, row tools and file
// commands. Two modal dialogs change the pattern: PatternVolumeDialog (velocities) and
// PatternStereoDialog (row pans).
//
// The player plays snapshots of the pattern (drums/DrumPattern.h), so every edit may be made while
// it plays; loading, saving, applying tempo or time signature and closing stop it first. The grid
// and hit-length choices carry over to the next drum window of the same run.
//
// Threads: window thread only; the player's position text reaches it through PostedPlayerEvents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "drums/DrumPattern.h"
#include "drums/DrumPlayerThread.h"
#include "paneoGUI/Forms.h"
#include "bridge/PlayerWindow.h"
#include "bridge/PostedPlayerEvents.h"

namespace paneo {
class ComboBox;
class TrackBar;
class UpDownButton;
}  // namespace paneo

namespace drums::gui {

class PatternArea;

class MIDIdrumWindow : public paneoGUI::MIDIdrumWindow_form,
                       public player::gui::PlayerWindow,
                       public player::gui::PlayerView {
public:
    // Interface texts by id.
    static constexpr int openTitleId = 320;
    static constexpr int saveTitleId = 321;
    static constexpr int saveQuestionId = 332;
    static constexpr int questionTitleId = 334;
    static constexpr int midiFilterId = 346;
    static constexpr int csvFilterId = 347;
    static constexpr int drumFilterId = 348;
    static constexpr int badTempoTextId = 440;
    static constexpr int badSignatureTextId = 441;
    static constexpr int saveFailedTextId = 442;
    // The word before the bar number in the position label ("bar 3").
    static constexpr int barWordId = 370;
    // How often the playhead and the position label follow a running player.
    static constexpr unsigned followPeriodMs = 40;

    MIDIdrumWindow();
    ~MIDIdrumWindow() override;

    // Builds the window from its form over owner (may be null), restores its position and shows
    // it; with a file name, opens that pattern. False when the form is missing.
    bool open(paneo::CallbackWindow* owner, const std::string& fileName = {});

    DrumPattern& pattern() { return pattern_; }
    PatternArea* patternArea() const { return area_; }
    DrumPlayerThread* player() const { return player_.get(); }
    bool playing() const { return bool(player_); }

    // --- commands (window thread) ---
    void togglePlay();
    void startDrumPlayer();
    void stopDrumPlayer();
    // Tempo and time signature from 150, 247 and 248: a text that is not a number throws the
    // number-format error (the framework shows it); a 0 is refused with a message. A refused value
    // changes nothing (the fields show the pattern's values again). Enter applies too: Apply is
    // the window's default button.
    void applyMeter();
    // Asks to save a modified pattern first (Yes with a save that does not happen stops here);
    // then the open dialog unless fileName is given.
    bool openPattern(const std::string& fileName = {});
    // New (265): the same question first, then an empty, unmodified pattern.
    void newPattern();
    // The save dialog (.drum, .csv, .mid), then the save; a failure is reported. True when saved.
    bool saveAs();
    // Writes the pattern (as a .drum file, on the port the chooser shows) to path without asking;
    // it becomes the window's file and is no longer modified. False with errno set, nothing shown.
    bool writePatternFile(const std::string& path);
    bool patternModified() const { return pattern_.modified; }
    void volumeDialog();
    void stereoDialog();
    // A modified pattern: the save question (Yes/No). False when Yes was answered and nothing was
    // saved (dialog cancelled or the save failed): the caller must not drop the pattern.
    bool saveFirst();

    // --- player reports ---
    void songEnded(uint64_t player) override;
    void changeCaption(player::CaptionChange change) override;
    void showNote(uint32_t message, size_t port, player::NoteSide side) override;
    // Shows the player's time and bar in the position label ("00:00:03   bar 2") and its place in
    // the pattern as the grid's playhead (the player's own text is replaced by that).
    void showPosition(const tix::STRING& text, uint32_t eventTime) override;
    // The playhead and the position label follow the running player (timer 1 while it plays).
    void followPlayer();

    // --- handler slots ---
    paneo::ProcessStatus handleCreate() override;
    void handleTimer() override { followPlayer(); }
    paneo::ProcessStatus handleCommand(int id) override;
    paneo::ProcessStatus handleSelectionChange(int id) override;
    paneo::ProcessStatus handleScrollCommand(int id) override;
    paneo::ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    paneo::ProcessStatus handleDestroy() override;
    bool canClose() override;

    // The grid and hit-length choices (indices into "1" .. "64") the next drum window starts with.
    static int rememberedGridIndex;
    static int rememberedNoteIndex;

private:
    DrumPattern pattern_;
    PatternArea* area_ = nullptr;
    tix::Ref<DrumPlayerThread> player_;
    player::gui::PostedPlayerEvents events_;
    size_t playerPort_ = 0;

    paneo::ComboBox* combo(int id) const;
    paneo::TrackBar* slider(int id) const;
    paneo::UpDownButton* barCounter() const;
    void enableRowButtons();
    void fillVoices();
    void selectPort();
    void selectDenominator(uint32_t denominator);
    void showMeter();
    void showBars();
    void error(int textId);
};

}  // namespace drums::gui

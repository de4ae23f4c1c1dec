// MIDIloopEditor: the loop editor, built from the form "MIDIloopEditor".
//
// The user drops MIDI files and drum patterns from the desktop onto the window (each becomes an
// entry with counter 1), sets counters, order, tempo and the start entry (the selected line), and
// plays the list: the list is built into the window's song (LoopBuilder.h), and a
// MidiLoopPlayerThread plays a snapshot of it to the chosen port with four bars of count-in (the
// window flashes) and endless passes from the start entry. While it plays, the position label shows
// "bar - hh:mm:ss" and the line of the entry being played is selected. Open and save handle .loop
// files; save also writes the built list as .csv or as a format 0 .mid file.
//
// Threads: window thread only. The player's reports arrive as posted messages (the player never
// waits for this window); a report of a player that was stopped meanwhile is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loops/LoopBuilder.h"
#include "loops/LoopList.h"
#include "loops/MidiLoopPlayerThread.h"
#include "paneoGUI/Forms.h"
#include "bridge/PlayerWindow.h"

namespace paneo {
class ListBox;
}

namespace loops::gui {

class MIDIloopEditor : public paneoGUI::MIDIloopEditor_form, public player::gui::PlayerWindow {
public:
    // Interface texts by id.
    static constexpr int saveQuestionId = 333;
    static constexpr int openTitleId = 324;
    static constexpr int saveTitleId = 325;
    static constexpr int loopFilterId = 349;
    static constexpr int csvFilterId = 347;
    static constexpr int midiFilterId = 346;
    static constexpr int badTempoTextId = 470;
    static constexpr int saveFailedTextId = 471;
    static constexpr int skippedTextId = 472;
    static constexpr int missingTextId = 473;
    static constexpr int refusedTextId = 474;
    static constexpr int emptyFileTextId = 475;
    static constexpr int notXmlTextId = 476;
    static constexpr int wrongRootTextId = 477;
    static constexpr int tooManyEventsTextId = 478;
    static constexpr int tooLongTextId = 479;
    static constexpr int listTabStop = 325;  // dialog units
    // The caption of the editor's questions.
    static constexpr const char* messageTitle = "Loop Editor";

    MIDIloopEditor();
    ~MIDIloopEditor() override;

    // Builds the window from its form over owner (may be null), restores its saved place and shows
    // it. False when the form is missing or the window cannot be created.
    bool open(paneo::CallbackWindow* owner);

    // --- actions ---
    // Stops a running player; otherwise builds the list and, when it has events and the port opens,
    // starts a player. A tempo that is not a whole number from 1 to 1000 is refused with a message.
    void togglePlay();
    void stopLoopPlayer();
    // Enter: takes the tempo field's value (a bad one is refused with a message); a running loop
    // starts again at that tempo. Play is not the default button, so Enter never starts or stops.
    void applyTempo();
    // Stops, asks to save a changed list, then loads fileName (a dialog asks when it is empty).
    // A file that cannot be read or holds a bad number throws (the framework shows it); the entries
    // read before the error are shown.
    void openLoopFile(const std::string& fileName = std::string());
    // Stops and asks for a file name: .loop saves the list, .csv and .mid the built list. A failed
    // save is reported and leaves the list modified. True when written.
    bool saveLoopAs();
    // Writes the list as a .loop file to path without asking (entries relative to it), as the
    // window's file from now on. False with errno set, nothing shown.
    bool writeLoopFile(const std::string& path);
    // Builds the list into `song`; false (with the message shown) when the tempo is refused. The
    // entries the reader rejected and the missing files are named in the status line.
    bool buildLoopEvents();

    bool isPlaying() const { return bool(player_); }
    LoopList& loopList() { return list_; }
    const LoopBuild& lastBuild() const { return lastBuild_; }
    const MidiLoopPlayerThread* player() const { return player_.get(); }
    // Flashes shown by the running player's count-in so far (tests and screenshots).
    unsigned countInFlashes() const { return flashes_; }
    // The list box's lines again from the list, with the start entry selected.
    void refreshList();

    // --- handler slots ---
    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleButtonClick(int id) override;
    paneo::ProcessStatus handleCommand(int id) override;
    paneo::ProcessStatus handleSelectionChange(int id) override;
    paneo::ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    paneo::ProcessStatus handleDestroy() override;
    void handleFileDrop(const tix::STRING& path, int index, int count) override;
    bool canClose() override;

private:
    class Reports;
    LoopList list_;
    LoopBuild lastBuild_;
    std::vector<int32_t> startTimes_;  // the entries' start times of the build being played
    int32_t playedStartEntry_ = -1;   // the start index of the last build
    tix::Ref<MidiLoopPlayerThread> player_;
    std::unique_ptr<Reports> reports_;
    uint32_t runSerial_ = 0;
    size_t openedPort_ = 0;
    unsigned flashes_ = 0;
    bool tempoRefused_ = false;

    paneo::ListBox* listBox() const;
    int selectedLine() const;
    void selectLine(int line);
    void syncFromControls();
    void setStatus(const tix::STRING& text);
    void showPosition(uint32_t bar, uint32_t elapsedMs, uint32_t eventTime);
    bool writeBuilt(const std::string& path, bool csv);
    void saveFailed(const std::string& path, int error);
};

}  // namespace loops::gui

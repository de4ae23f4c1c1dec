// MIDIeditorWindow: the modal event list editor (form "MIDIeditorWindow").
//
// It shows the edited song as rows (editor::EventEditor: a note is one row with its length, a
// program change with its bank selects one voice row), one row per item in a list with several
// selectable rows. The inputs on the right describe one row; insert, change and delete work with
// them, transpose, move, copy and repeat with the selected rows, the channel tools open their
// dialogs, Ctrl+Z and Ctrl+Y undo and redo every row edit back to the opening state, and the play
// button plays all rows or the selected ones on the editor's port. OK writes the rows back into the
// edited song (which keeps its tempo and time signature) and ends with result 1; Cancel leaves the
// song as it was (except the names given to unnamed tracks).
//
// The instrument window, opened with button 228 through the opener table, picks a note back into
// the inputs through NoteTarget.
//
// Threads: window thread, except the player's caption report, which arrives as a posted message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/EventEditor.h"
#include "editor/MidiEditPlayerThread.h"
#include "editor/gui/NoteTarget.h"
#include "midi/MidiData.h"
#include "midi/VoiceTable.h"
#include "paneoGUI/EditorIds.h"
#include "paneoGUI/Forms.h"

namespace player::gui {
class SongHost;
}

namespace paneo {
class ListBox;
}

namespace editor::gui {

class MIDIeditorWindow : public paneoGUI::MIDIeditorWindow_form, public NoteTarget {
public:
    static constexpr int stopCaptionId = 335;
    static constexpr int playCaptionId = 336;
    // The title of the input check messages.
    static constexpr const char* errorTitle = "Fehler";
    // The label above the event list that names its columns (a form without it has no header).
    static constexpr int listHeaderId = 1330;

    // song: the list to edit, which must outlive the window; voicesFile: the voice table of the
    // output port (names voice rows, fills the voice choosers); playPort: the output table index
    // the play button plays on; songHost: handed to the instrument window (may be null).
    MIDIeditorWindow(midi::MidiData& song, const tix::STRING& voicesFile, size_t playPort,
                     player::gui::SongHost* songHost = nullptr);
    ~MIDIeditorWindow() override;

    // Builds the window over owner (hidden until runModal). False when the form is missing.
    bool open(paneo::CallbackWindow* owner);
    // True once OK has written the rows into the song.
    bool confirmed() const { return confirmed_; }

    // The engine behind the rows (for the window's tests and the channel tools).
    const EventEditor& model() const { return model_; }
    // Selected rows, ascending.
    std::vector<int> selectedRows() const;
    // The play button's player is running.
    bool playing() const;

    // --- actions (window thread) ---
    void insertInput();
    void changeSelected();
    void deleteSelected();
    void transposeSelected();
    void moveOrCopySelected(bool move);
    void repeatSelected();
    void changeChannelVolume();
    void swapChannels();
    void undo();
    void redo();
    void togglePlay();
    // Shows the row in the inputs.
    void showRow(int row);
    // Checks a radio button and enables its input group (207, 208, 217, 220, 224).
    void selectGroup(int radioId);

    // NoteTarget: the instrument window picked a note.
    void pickNote(uint8_t note) override;

    // --- handler slots ---
    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleCommand(int id) override;
    paneo::ProcessStatus handleSelectionChange(int id) override;
    paneo::ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    paneo::ProcessStatus handleOk() override;
    // Stops a playing player first (dispatching messages while it ends), then closes.
    bool destroyWindow() override;
    paneo::ProcessStatus handleDestroy() override;
    // Ctrl+Z undoes, Ctrl+Y redoes, whichever control has the focus.
    bool translateAccelerator(const paneo::Message& message) override;

private:
    class CaptionReports;

    midi::MidiData& song_;
    tix::STRING voicesFile_;
    size_t playPort_;
    player::gui::SongHost* songHost_;
    EventEditor model_;
    midi::VoiceTable voices_;
    midi::MidiData playList_;
    tix::Ref<MidiEditPlayerThread> player_;
    std::unique_ptr<CaptionReports> reports_;
    uint64_t playGeneration_ = 0;
    tix::STRING playCaption_, stopCaption_;
    std::vector<tix::STRING> rowTexts_;  // what the list shows now
    bool confirmed_ = false;
    bool filling_ = false;                // controls are being filled: their notifications are ignored

    paneo::ListBox* list() const;
    EditorInput readInput() const;
    void fillVoiceCombos();
    void selectVoice(uint8_t program, uint8_t bankMsb, uint8_t bankLsb);
    // Shows the model's rows (changing only what differs) and selects rows.
    void showItems(const std::vector<int>& rows);
    void setPlayCaption(bool playing);
    void pressDurationButton(int id);
    // The row with the focus mark, else the first selected, else -1.
    int currentRow() const;
    void showError(const tix::STRING& text);
};

}  // namespace editor::gui

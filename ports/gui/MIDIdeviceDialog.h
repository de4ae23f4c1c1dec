// MIDIdeviceDialog: what is connected to each port (form "MIDIdeviceDialog").
//
// One row per output port (its name, edits for its instrument name, voice table and drum table,
// and a "Test" button with the id kFirstTestButton + port index), then one row per input port (its
// name and an edit for its instrument name), placed by a table layout inside the form's container
// (control 172). Nothing changes until OK, which stores every row in the settings store (the
// sections named after the ports) and in the port tables, so everything that reads the names later
// sees them at once; Cancel or closing leaves all as it was.
//
// Test sounds note 57 on channel 1 for one second on the row's port: the note-off comes from a
// window timer, so the dialog, MIDI through and the meters keep running meanwhile. While open, the
// dialog owns every input port it can open: a note-on arriving on an input selects that input's
// instrument field and gives it the keyboard focus, so the user finds which input is which by
// playing a key. Ports that appear, vanish or return while it is open show at once: the rows are
// made again (an absent port's name marked "(absent)"), keeping what was typed.
//
// Threads: window thread only, except the input listener calls (the platform's input thread), which
// only post.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bridge/PostedMidiInput.h"
#include "paneoGUI/DeviceDialogIds.h"
#include "paneoGUI/Forms.h"
#include "ports/InputDevice.h"

namespace paneo {
class EditControl;
class PushButton;
}  // namespace paneo

namespace platform {
class SettingsStore;
}

namespace ports::gui {

class MIDIdeviceDialog : public paneoGUI::MIDIdeviceDialog_form, public bridge::PostedMidiInput {
public:
    // Interface texts by id.
    static constexpr int noOutputTextId = 329;
    static constexpr int outputHeaderTextId = 380;
    static constexpr int instrumentHeaderTextId = 381;
    static constexpr int voicesHeaderTextId = 382;
    static constexpr int drumsHeaderTextId = 383;
    static constexpr int inputHeaderTextId = 384;
    static constexpr int storeFailedTextId = 385;

    // How long the test note sounds (ms), and the note itself: note 57, velocity 127, channel 1.
    static constexpr unsigned testNoteMs = 1000;
    static constexpr uint32_t testNoteOn = 0x7F3990;
    static constexpr uint32_t testNoteOnZero = 0x3990;
    static constexpr uint32_t testNoteOff = 0x3980;

    enum Column : int { instrumentColumn = 1, voicesColumn = 2, drumsColumn = 3 };

    // settings: where OK writes (the process-wide store in the workbench); must outlive the dialog.
    explicit MIDIdeviceDialog(platform::SettingsStore& settings);
    ~MIDIdeviceDialog() override;

    // Builds the dialog over owner (may be null) and shows it, not modally. False when the form is
    // missing.
    bool open(paneo::CallbackWindow* owner);
    // Builds it and runs it modally; the modal result (paneo::mrOk after OK).
    int execute(paneo::CallbackWindow* owner);

    // The edit of an output row's column, or of an input row (null outside the table).
    paneo::EditControl* outputField(size_t port, Column column) const;
    paneo::EditControl* inputField(size_t input) const;
    paneo::PushButton* testButton(size_t port) const;
    // Test notes still sounding (their note-off not yet sent).
    size_t pendingTests() const { return pending_.size(); }

    // The Test button of port: sounds the test note, or reports a port that does not open.
    void testPort(size_t port);
    // Gives the input's field the focus, its whole text selected and scrolled into view.
    void focusInput(size_t input);
    // Writes every row to the settings store and the port tables. False (after telling the user)
    // when the store could not be written; the tables hold the new names anyway.
    bool storeRows();

    // Platform input thread.

    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleCommand(int id) override;
    paneo::ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    paneo::ProcessStatus handleOk() override;
    paneo::ProcessStatus handleDestroy() override;
    void handleTimer() override;

private:
    struct OutputRow {
        paneo::EditControl* instrument = nullptr;
        paneo::EditControl* voices = nullptr;
        paneo::EditControl* drums = nullptr;
        paneo::PushButton* test = nullptr;
    };
    struct PendingTest {
        size_t port;
        uint64_t dueMs;  // process clock
    };

    platform::SettingsStore& settings_;
    std::vector<OutputRow> outputs_;
    std::vector<paneo::EditControl*> inputs_;
    std::vector<PendingTest> pending_;

    int portsWatch_ = 0;  // the port tables' watcher, 0 when none

    void buildRows();
    void rebuildRows();
    // Ends every test whose second is over (all of them when all is true) and sets the timer for
    // the next one.
    void finishTests(bool all);
};

}  // namespace ports::gui

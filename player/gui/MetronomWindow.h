// MetronomWindow: the two sound choices of the running metronome (form "MetronomWindow").
//
// Open exactly while the metronome runs: the recorder creates it when the metronome starts and
// destroys it when it stops. It loads the default port's drum table and lists every sound name once
// (a name already listed is skipped) in both combo boxes: 170 the sound of the first beat of a bar,
// 171 the sound of the other beats. Each choice is written at once into the MetronomSounds that the
// metronome thread reads at every beat; the thread never touches the widgets.
//
// Threads: window thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "midi/DrumTable.h"
#include "paneoGUI/Forms.h"
#include "paneoGUI/MetronomIds.h"
#include "player/MetronomThread.h"

namespace player::gui {

class MetronomWindow : public paneoGUI::MetronomWindow_form {
public:
    // firstSound, otherSound: the names to select (empty, or a name the table does not have: its
    // first entry); drumsFile: the port's drum table. destroyed is called when the window goes,
    // however it is closed (the recorder then stops the metronome).
    MetronomWindow(tix::STRING firstSound, tix::STRING otherSound, tix::STRING drumsFile,
                   std::function<void()> destroyed);

    // Builds the window over owner and shows it. False when the form is missing. A drum table with
    // a bad number throws the converter's exception after the window is built with the sounds read
    // before it.
    bool open(paneo::CallbackWindow* owner);

    // The sounds and choices the metronome thread reads.
    std::shared_ptr<MetronomSounds> sounds() const { return sounds_; }
    const midi::DrumTable& drumTable() const { return table_; }
    // The table index that entry of a combo box stands for (-1: none).
    int tableIndexOfEntry(int entry) const;

    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleSelectionChange(int id) override;
    paneo::ProcessStatus handleDestroy() override;

private:
    tix::STRING firstSound_;
    tix::STRING otherSound_;
    tix::STRING drumsFile_;
    std::function<void()> destroyed_;
    midi::DrumTable table_;
    std::vector<int> entryToTable_;  // combo entry -> first table entry of that name
    std::shared_ptr<MetronomSounds> sounds_;

    void fill(const tix::STRING& firstSound, const tix::STRING& otherSound);
    void select(int comboId, const tix::STRING& name);
    void takeChoice(int comboId);
};

}  // namespace player::gui

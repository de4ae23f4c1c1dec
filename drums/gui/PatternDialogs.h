// The drum window's two modal dialogs. PatternVolumeDialog (form "PatternVolume") sets the loudest
// hit of one row or of all rows ("Alle"); the others follow in proportion. PatternStereoDialog
// (form "PatternStereo") sets the pan of each row. Both work on copies and change the pattern only
// through apply(), which the drum window calls after OK; cancel changes nothing.
//
// Threads: window thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "drums/DrumPattern.h"
#include "paneoGUI/Forms.h"

namespace drums::gui {

class PatternVolumeDialog : public paneoGUI::PatternVolume_form {
public:
    explicit PatternVolumeDialog(DrumPattern& pattern);
    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleSelectionChange(int id) override;
    paneo::ProcessStatus handleScrollCommand(int id) override;
    // scaleVelocities with the entry edited last and its new maximum.
    void apply();

    // maxima[0]: of the whole pattern; maxima[t]: of track t.
    const std::vector<uint8_t>& maxima() const { return maxima_; }
    int editedEntry() const { return entry_; }

private:
    DrumPattern& pattern_;
    std::vector<uint8_t> maxima_;
    int entry_ = 0;
    void showEntry();
};

class PatternStereoDialog : public paneoGUI::PatternStereo_form {
public:
    explicit PatternStereoDialog(DrumPattern& pattern);
    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleSelectionChange(int id) override;
    paneo::ProcessStatus handleScrollCommand(int id) override;
    // setRowPans with the edited pans.
    void apply();

    const std::vector<int8_t>& pans() const { return pans_; }

private:
    DrumPattern& pattern_;
    std::vector<int8_t> pans_;
    int entry_ = 0;
    void showEntry();
};

}  // namespace drums::gui

/*
 * Implements the two pattern dialogs. Each constructor copies the values to edit from the pattern,
 * and handleCreate fills the combo box, sets the slider range and shows entry 0. The combo and
 * slider handlers keep the slider, the value label and the copied entry in step: selecting an
 * entry shows its stored value, and moving the slider stores the clamped position into that entry.
 * Only apply() writes back to the pattern, so the copies must exist before it is called.
 */
#include "drums/gui/PatternDialogs.h"

#include <algorithm>
#include <string>

#include "foundation/Convert.h"
#include "paneo/Controls.h"
#include "paneoGUI/PatternStereoIds.h"
#include "paneoGUI/PatternVolumeIds.h"

namespace drums::gui {

namespace vol = paneoGUI::patternVolume;
namespace st = paneoGUI::patternStereo;
using paneo::ProcessStatus;

// --- volume ---

PatternVolumeDialog::PatternVolumeDialog(DrumPattern& pattern) : pattern_(pattern) {
    // The copy gets one slot for each index from 0 up to the larger of the highest event track and
    // rowCount(), so combo index 0 ("Alle") and one index per row all have a slot, even when the
    // pattern has no events.
    size_t highest = 0;
    for (const midi::MidiEvent& e : pattern.events().events()) highest = std::max<size_t>(highest, e.track);
    highest = std::max<size_t>(highest, size_t(pattern.rowCount()));
    maxima_.resize(highest + 1);
    for (size_t t = 0; t <= highest; ++t) maxima_[t] = pattern.maxVelocity(int(t));
}

ProcessStatus PatternVolumeDialog::handleCreate() {
    if (auto* list = control<paneo::ComboBox>(vol::kVoiceCombo)) {
        list->clear();
        list->addString("Alle");
        for (const DrumRow& row : pattern_.rows()) list->addString(row.name);
        list->setCurSel(0);
    }
    if (auto* s = control<paneo::TrackBar>(vol::kVolumeSlider)) s->setRange(0, 127);
    entry_ = 0;
    showEntry();
    return paneo::psProcessed;
}

void PatternVolumeDialog::showEntry() {
    // An entry past the copy shows 0 instead of reading out of range.
    const int value = size_t(entry_) < maxima_.size() ? maxima_[size_t(entry_)] : 0;
    if (auto* s = control<paneo::TrackBar>(vol::kVolumeSlider)) s->setPosition(value);
    if (paneo::BasicWindow* label = control(vol::kValueLabel)) label->setText(tix::intToString(value));
}

ProcessStatus PatternVolumeDialog::handleSelectionChange(int id) {
    if (id != vol::kVoiceCombo) return PatternVolume_form::handleSelectionChange(id);
    // A negative getCurSel (no selection) keeps the previous entry.
    if (auto* list = control<paneo::ComboBox>(id); list && list->getCurSel() >= 0) entry_ = list->getCurSel();
    showEntry();
    return paneo::psProcessed;
}

ProcessStatus PatternVolumeDialog::handleScrollCommand(int id) {
    if (id != vol::kVolumeSlider) return PatternVolume_form::handleScrollCommand(id);
    if (auto* s = control<paneo::TrackBar>(id)) {
        // The clamp keeps the value inside 0..127, so the uint8_t cast cannot wrap even if the
        // slider reports a position outside its range.
        const int value = std::clamp(s->getPosition(), 0, 127);
        if (size_t(entry_) < maxima_.size()) maxima_[size_t(entry_)] = uint8_t(value);
        if (paneo::BasicWindow* label = control(vol::kValueLabel)) label->setText(tix::intToString(value));
    }
    return paneo::psProcessed;
}

void PatternVolumeDialog::apply() {
    // Only the currently selected entry and its stored maximum are passed to the pattern.
    if (size_t(entry_) < maxima_.size()) pattern_.scaleVelocities(entry_, maxima_[size_t(entry_)]);
}

// --- stereo ---

PatternStereoDialog::PatternStereoDialog(DrumPattern& pattern) : pattern_(pattern) {
    // Pans are copied in row order, so index k of pans_ matches row k and combo index k.
    for (const DrumRow& row : pattern.rows()) pans_.push_back(row.pan);
}

ProcessStatus PatternStereoDialog::handleCreate() {
    if (auto* list = control<paneo::ComboBox>(st::kRowCombo)) {
        list->clear();
        for (const DrumRow& row : pattern_.rows()) list->addString(row.name);
        // With no rows the combo stays without a selection, and showEntry shows 0 because the copy
        // is empty.
        if (list->count() > 0) list->setCurSel(0);
    }
    if (auto* s = control<paneo::TrackBar>(st::kStereoSlider)) s->setRange(-64, 63);
    entry_ = 0;
    showEntry();
    return paneo::psProcessed;
}

void PatternStereoDialog::showEntry() {
    const int value = size_t(entry_) < pans_.size() ? pans_[size_t(entry_)] : 0;
    if (auto* s = control<paneo::TrackBar>(st::kStereoSlider)) s->setPosition(value);
    if (paneo::BasicWindow* label = control(st::kValueLabel)) label->setText(tix::intToString(value));
}

ProcessStatus PatternStereoDialog::handleSelectionChange(int id) {
    if (id != st::kRowCombo) return PatternStereo_form::handleSelectionChange(id);
    if (auto* list = control<paneo::ComboBox>(id); list && list->getCurSel() >= 0) entry_ = list->getCurSel();
    showEntry();
    return paneo::psProcessed;
}

ProcessStatus PatternStereoDialog::handleScrollCommand(int id) {
    if (id != st::kStereoSlider) return PatternStereo_form::handleScrollCommand(id);
    if (auto* s = control<paneo::TrackBar>(id)) {
        // Clamped to the slider's -64..63 range, so the int8_t cast cannot wrap.
        const int value = std::clamp(s->getPosition(), -64, 63);
        if (size_t(entry_) < pans_.size()) pans_[size_t(entry_)] = int8_t(value);
        if (paneo::BasicWindow* label = control(st::kValueLabel)) label->setText(tix::intToString(value));
    }
    return paneo::psProcessed;
}

// The pans of all rows are written at once, whether they were edited or not.
void PatternStereoDialog::apply() { pattern_.setRowPans(pans_); }

}  // namespace drums::gui

/*
 * Keeps the track bar and value label in step with volumeValues[chosenEntry]: picking a combo
 * entry shows that entry's stored value, and moving the bar stores a new one under it. The combo's
 * index is used directly as the array index, so the two must stay in the same order.
 */
#include "editor/gui/ChannelVolumeDialog.h"

#include <algorithm>

#include "foundation/Convert.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"

namespace editor::gui {

namespace ids = paneoGUI::channelVolume;
using paneo::ProcessStatus;

ProcessStatus ChannelVolumeDialog::handleCreate() {
    if (auto* bar = control<paneo::TrackBar>(ids::kVolumeSlider)) bar->setRange(0, 127);
    if (auto* combo = control<paneo::ComboBox>(ids::kChannelCombo)) {
        combo->clear();
        // Channel c goes in at index c−1, and the all-channels text then lands at index 16,
        // matching allChannels.
        for (int c = 1; c <= 16; ++c) combo->addString(tix::intToString(c));
        combo->addString(paneo::findString(allChannelsTextId));
        combo->setCurSel(0);
    }
    chosenEntry = 0;
    showChosen();
    return paneo::psProcessed;
}

void ChannelVolumeDialog::showChosen() {
    const uint8_t value = volumeValues[chosenEntry];
    if (auto* bar = control<paneo::TrackBar>(ids::kVolumeSlider)) bar->setPosition(value);
    if (auto* label = control(ids::kValueLabel)) label->setText(tix::uintToString(value));
}

ProcessStatus ChannelVolumeDialog::handleSelectionChange(int id) {
    if (id != ids::kChannelCombo) return ChannelVolume_form::handleSelectionChange(id);
    auto* combo = control<paneo::ComboBox>(ids::kChannelCombo);
    const int entry = combo ? combo->getCurSel() : -1;
    // A selection of -1 (none, or no combo) or above 16 keeps the previous entry, so volumeValues
    // is never indexed outside 0..16.
    if (entry >= 0 && entry <= allChannels) {
        chosenEntry = uint8_t(entry);
        showChosen();
    }
    return paneo::psProcessed;
}

ProcessStatus ChannelVolumeDialog::handleCommand(int id) {
    if (id != ids::kVolumeSlider) return ChannelVolume_form::handleCommand(id);
    auto* bar = control<paneo::TrackBar>(ids::kVolumeSlider);
    if (!bar) return paneo::psProcessed;
    // Clamped before the narrowing cast, so a position outside 0..127 cannot wrap in uint8_t.
    const uint8_t value = uint8_t(std::clamp(bar->getPosition(), 0, 127));
    volumeValues[chosenEntry] = value;
    if (auto* label = control(ids::kValueLabel)) label->setText(tix::uintToString(value));
    return paneo::psProcessed;
}

}  // namespace editor::gui

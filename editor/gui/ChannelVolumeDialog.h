// The event editor's channel volume dialog (form "ChannelVolume"): the user picks a channel, or all
// channels, and with the track bar the velocity the loudest selected note of it should get.
//
// The editor fills volumeValues with the current maxima before it builds the dialog, runs it
// modally and, on OK, applies only the entry chosen at that moment.
//
// Threads: window thread only.
#pragma once

#include <array>
#include <cstdint>

#include "paneoGUI/ChannelVolumeIds.h"
#include "paneoGUI/Forms.h"

namespace editor::gui {

class ChannelVolumeDialog : public paneoGUI::ChannelVolume_form {
public:
    static constexpr int allChannelsTextId = 339;
    static constexpr uint8_t allChannels = 16;

    // Entries 0..15: velocity for MIDI channels 1..16; 16: for all channels. 0..127.
    std::array<uint8_t, 17> volumeValues{};
    // The entry being edited, 0..16.
    uint8_t chosenEntry = 0;

    // Builds the dialog over owner (hidden until runModal). False when the form is missing.
    bool open(paneo::CallbackWindow* owner) { return build(owner); }

    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleSelectionChange(int id) override;
    paneo::ProcessStatus handleCommand(int id) override;

private:
    void showChosen();
};

}  // namespace editor::gui

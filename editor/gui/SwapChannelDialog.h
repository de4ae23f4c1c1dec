// The event editor's swap channel dialog (form "SwapChannel"): two channels whose rows the editor
// exchanges in its selection when the dialog ends with OK.
//
// Threads: window thread only.
#pragma once

#include <cstdint>

#include "paneoGUI/Forms.h"
#include "paneoGUI/SwapChannelIds.h"

namespace editor::gui {

class SwapChannelDialog : public paneoGUI::SwapChannel_form {
public:
    uint8_t firstChannel = 0;   // 0..15
    uint8_t secondChannel = 0;  // 0..15

    // Builds the dialog over owner (hidden until runModal). False when the form is missing.
    bool open(paneo::CallbackWindow* owner) { return build(owner); }

    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleSelectionChange(int id) override;
};

}  // namespace editor::gui

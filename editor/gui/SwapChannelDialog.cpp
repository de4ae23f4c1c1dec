/*
 * Fills both channel choosers with the entries 1 to 16 when the dialog is created. It then keeps
 * firstChannel and secondChannel in step with the choosers' selections as zero-based channels.
 */
#include "editor/gui/SwapChannelDialog.h"

#include "foundation/Convert.h"
#include "paneo/Controls.h"

namespace editor::gui {

namespace ids = paneoGUI::swapChannel;
using paneo::ProcessStatus;

ProcessStatus SwapChannelDialog::handleCreate() {
    for (int id : {ids::kFirstChannelCombo, ids::kSecondChannelCombo}) {
        auto* combo = control<paneo::ComboBox>(id);
        if (!combo) continue;
        combo->clear();
        for (int c = 1; c <= 16; ++c) combo->addString(tix::intToString(c));
        combo->setCurSel(0);
    }
    firstChannel = secondChannel = 0;
    return paneo::psProcessed;
}

ProcessStatus SwapChannelDialog::handleSelectionChange(int id) {
    if (id != ids::kFirstChannelCombo && id != ids::kSecondChannelCombo) {
        return SwapChannel_form::handleSelectionChange(id);
    }
    auto* combo = control<paneo::ComboBox>(id);
    const int entry = combo ? combo->getCurSel() : -1;
    // The entry index is the channel, so picking the entry labelled 5 stores 4. A missing combo or
    // no selection (-1) leaves the field as it was.
    if (entry >= 0 && entry < 16) (id == ids::kFirstChannelCombo ? firstChannel : secondChannel) = uint8_t(entry);
    return paneo::psProcessed;
}

}  // namespace editor::gui

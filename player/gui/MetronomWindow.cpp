/*
 * Shows the metronome's two sound choices in combo boxes built from a drum table and passes each
 * choice into a shared MetronomSounds. open builds the form, loads the table and calls fill. fill
 * rebuilds sounds_ from the table, lists each name once and records in entryToTable_ which table
 * entry each combo entry stands for. select and takeChoice translate combo entries through that
 * map before calling choose. handleDestroy runs the destroyed callback at most once.
 */
#include "player/gui/MetronomWindow.h"

#include <cstring>
#include <utility>

#include "foundation/Exceptions.h"
#include "paneo/Controls.h"

namespace player::gui {

namespace ids = paneoGUI::metronom;
using paneo::ComboBox;
using paneo::ProcessStatus;

// sounds_ starts as an empty set, so sounds() returns an object even before open has filled it.
MetronomWindow::MetronomWindow(tix::STRING firstSound, tix::STRING otherSound, tix::STRING drumsFile,
                               std::function<void()> destroyed)
    : firstSound_(std::move(firstSound)),
      otherSound_(std::move(otherSound)),
      drumsFile_(std::move(drumsFile)),
      destroyed_(std::move(destroyed)),
      sounds_(std::make_shared<MetronomSounds>(std::vector<MetronomSound>{})) {}

bool MetronomWindow::open(paneo::CallbackWindow* owner) {
    if (!build(owner)) return false;
    // The table is read after the window exists, so a faulty file leaves a usable window with the
    // sounds read before the fault; the fault itself goes to the caller.
    try {
        midi::loadDrumTable(table_, drumsFile_.str());
    } catch (...) {
        fill(firstSound_, otherSound_);
        throw;
    }
    // fill runs on both paths because the window already exists once build succeeds.
    fill(firstSound_, otherSound_);
    return true;
}

ProcessStatus MetronomWindow::handleCreate() { return paneo::psProcessed; }

int MetronomWindow::tableIndexOfEntry(int entry) const {
    return entry >= 0 && size_t(entry) < entryToTable_.size() ? entryToTable_[size_t(entry)] : -1;
}

void MetronomWindow::fill(const tix::STRING& firstSound, const tix::STRING& otherSound) {
    // sounds_ is replaced by a new object built from the table, so choices made afterwards reach
    // only that new object.
    sounds_ = MetronomSounds::fromDrumTable(table_);
    entryToTable_.clear();
    auto* first = control<ComboBox>(ids::kFirstBeatCombo);
    auto* other = control<ComboBox>(ids::kOtherBeatsCombo);
    for (ComboBox* c : {first, other})
        if (c) c->clear();
    const auto& entries = std::as_const(table_.entries);
    // Duplicates are found by comparing against the table entries already mapped, so only the
    // first table index of each name is kept: entries A, B, A show A and B in the combos, and
    // entryToTable_ becomes {0, 1}.
    for (size_t i = 0; i < entries.count(); ++i) {
        const tix::STRING& name = entries[i].name;
        bool listed = false;
        for (int k : entryToTable_)
            if (std::strcmp(entries[size_t(k)].name.c_str(), name.c_str()) == 0) listed = true;
        if (listed) continue;
        entryToTable_.push_back(int(i));
        for (ComboBox* c : {first, other})
            if (c) c->addString(name);
    }
    select(ids::kFirstBeatCombo, firstSound);
    select(ids::kOtherBeatsCombo, otherSound);
}

void MetronomWindow::select(int comboId, const tix::STRING& name) {
    auto* c = control<ComboBox>(comboId);
    // A name that is not found, including an empty one, leaves entry 0, the first listed sound.
    // With no entries, -1 selects nothing and choose gets -1.
    int entry = entryToTable_.empty() ? -1 : 0;
    for (size_t e = 0; e < entryToTable_.size(); ++e) {
        if (std::strcmp(std::as_const(table_.entries)[size_t(entryToTable_[e])].name.c_str(), name.c_str()) == 0) {
            entry = int(e);
            break;
        }
    }
    if (c) c->setCurSel(entry);
    // The combo id picks the beat: true for the first-beat combo, false for the other.
    sounds_->choose(comboId == ids::kFirstBeatCombo, tableIndexOfEntry(entry));
}

void MetronomWindow::takeChoice(int comboId) {
    auto* c = control<ComboBox>(comboId);
    if (!c) return;
    // getCurSel gives a combo entry, which is mapped back to a table index; an entry outside the
    // map becomes -1.
    sounds_->choose(comboId == ids::kFirstBeatCombo, tableIndexOfEntry(c->getCurSel()));
}

ProcessStatus MetronomWindow::handleSelectionChange(int id) {
    if (id == ids::kFirstBeatCombo || id == ids::kOtherBeatsCombo) {
        takeChoice(id);
        return paneo::psProcessed;
    }
    // Any other control falls through to the form's own handling.
    return MetronomWindow_form::handleSelectionChange(id);
}

ProcessStatus MetronomWindow::handleDestroy() {
    if (destroyed_) {
        // Called once: the recorder may destroy this window from inside the call.
        auto destroyed = std::move(destroyed_);
        destroyed_ = nullptr;
        destroyed();
    }
    return MetronomWindow_form::handleDestroy();
}

}  // namespace player::gui

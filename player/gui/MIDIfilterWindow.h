// The filter window: edits the recorder's filter rules in place (form "MIDIfilterWindow").
//
// A popup owned by the recorder window, created once and kept: closing it (button 2, Escape, the
// frame's close box) only hides it. Every control works on the rule selected in the list; add,
// delete, move up and defaults change the list. Each change is written straight into the
// recorder's FilterRuleList (so a running player sees it at its next event) and reported through
// the modified callback, which marks the recorder's settings as modified.
//
// Threads: window thread only. The rules themselves are shared with the player thread through
// FilterRuleList's own lock.
#pragma once

#include <functional>

#include "paneoGUI/FilterIds.h"
#include "paneoGUI/Forms.h"
#include "player/FilterRule.h"

namespace player::gui {

class MIDIfilterWindow : public paneoGUI::MIDIfilterWindow_form {
public:
    // rules: the recorder's list, which must outlive the window; modified: called after every
    // change of a rule or of the list.
    MIDIfilterWindow(FilterRuleList& rules, std::function<void()> modified);

    // Builds the window over owner (hidden until showWindow). False when the form is missing.
    bool open(paneo::CallbackWindow* owner);
    // Shows the window and brings it to the front.
    void showWindow();
    // Fills the rule list again from the rules (after a settings file replaced them) and shows the
    // selected rule, or rule 0.
    void refresh();
    // The selected rule's index, or -1.
    int selectedRule() const;

    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleCommand(int id) override;
    paneo::ProcessStatus handleSelectionChange(int id) override;
    paneo::ProcessStatus handleEditChange(int id) override;
    paneo::ProcessStatus handleScrollCommand(int id) override;
    paneo::ProcessStatus handleCancel() override;
    paneo::ProcessStatus handleOk() override;
    // The frame's close box: hides (canClose stays true, so the recorder can close with it).
    paneo::ProcessStatus handleClose() override;

    // The buddy edit of the note spin control (not a control of the recorder's table).
    static constexpr int kNoteEdit = 980;

private:
    FilterRuleList& rules_;
    std::function<void()> modified_;
    bool showing_ = false;  // controls are being filled from a rule: their notifications are ignored

    // The outputPort that entry index of the output combo box stands for.
    int32_t outputPortOfEntry(int index) const;
    int entryOfOutputPort(int32_t port) const;
    void fillCombos();
    void fillList(int select);
    void showRule(int index);
    // The rule the controls describe (for add).
    FilterRule ruleFromControls() const;
    void changeSelected(const std::function<void(FilterRule&)>& change);
    void addRule();
    void deleteRule();
    void moveUp();
    void addDefaults();
};

}  // namespace player::gui

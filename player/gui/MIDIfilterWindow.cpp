/*
 * Keeps the window's list box, combo boxes, spin control and edit fields in step with the shared
 * FilterRuleList. handleCreate fills the combos, sets defaults and fills the list, and picking a
 * list entry loads that rule into the controls through showRule. While controls are being filled,
 * a FillGuard on showing_ is active, so the notification handlers, which return early while
 * showing_ is set, ignore those changes. Every user edit goes through changeSelected, which
 * updates the selected rule in place and calls modified_. Add, delete, move up and defaults
 * rebuild the list with fillList. Output combo entries map to port numbers through
 * outputPortOfEntry and entryOfOutputPort.
 */
#include "player/gui/MIDIfilterWindow.h"

#include <algorithm>

#include "bridge/WindowKit.h"
#include "foundation/Convert.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace player::gui {

namespace filter = paneoGUI::filter;
using paneo::CheckBox;
using paneo::ComboBox;
using paneo::EditControl;
using paneo::ListBox;
using paneo::ProcessStatus;
using paneo::UpDownButton;
using tix::STRING;

namespace {

// Texts of the string table.
constexpr int kNoteRuleText = 338;
constexpr int kAnyChannelText = 339;
constexpr int kAllInputsText = 340;
constexpr int kStandardOutputText = 341;
// The literal goes untranslated into the action channel and output combos, and outputPortOfEntry
// matches an entry's text against it.
constexpr const char* kControllerText = "Controller";

using bridge::FillGuard;

// Returns -1 when there is nothing to select, otherwise the index forced into range: clampIndex(5,
// 3) gives 2 and clampIndex(-1, 3) gives 0, so a selection past the end lands on the last rule.
int clampIndex(int index, int count) { return count <= 0 ? -1 : std::clamp(index, 0, count - 1); }

}  // namespace

MIDIfilterWindow::MIDIfilterWindow(FilterRuleList& rules, std::function<void()> modified)
    : rules_(rules), modified_(std::move(modified)) {}

bool MIDIfilterWindow::open(paneo::CallbackWindow* owner) { return build(owner); }

void MIDIfilterWindow::showWindow() {
    show();
    focus();
}

// The list box's current selection, or -1 when the list control is absent.
int MIDIfilterWindow::selectedRule() const {
    auto* list = control<ListBox>(filter::kRuleList);
    return list ? list->getCurSel() : -1;
}

ProcessStatus MIDIfilterWindow::handleCreate() {
    FillGuard guard(showing_);
    fillCombos();
    // A new rule listens to every channel of every input, keeps the channel, takes every note and
    // goes to the port of its controller.
    if (auto* c = control<ComboBox>(filter::kChannelCombo)) c->setCurSel(16);
    if (auto* c = control<ComboBox>(filter::kActionChannelCombo)) c->setCurSel(16);
    if (auto* c = control<ComboBox>(filter::kConditionCombo)) c->setCurSel(noteAtLeast);
    // The last entry is the all-inputs text appended after the devices.
    if (auto* c = control<ComboBox>(filter::kInputCombo)) c->setCurSel(c->count() - 1);
    if (auto* c = control<ComboBox>(filter::kOutputCombo)) c->setCurSel(entryOfOutputPort(controllerOutput));
    // The range of a MIDI note number.
    if (auto* spin = control<UpDownButton>(filter::kNoteSpin)) {
        spin->setRange(0, 127);
        spin->setPosition(0);
    }
    if (auto* e = control<EditControl>(filter::kNoteOffsetEdit)) e->setText("0");
    // With no rules, showRule(-1) returns at once, so the controls keep the defaults set above.
    fillList(0);
    return paneo::psProcessed;
}

// The entry order is relied on elsewhere. Inputs are the devices followed by all inputs, and each
// channel combo lists 1 to 16 plus a seventeenth entry. Outputs are ports 0 to n-1, then
// Controller at n and the standard output at n+1, which is the layout the port mapping functions
// assume.
void MIDIfilterWindow::fillCombos() {
    if (auto* input = control<ComboBox>(filter::kInputCombo)) {
        input->clear();
        for (size_t i = 0; i < ports::inputDeviceCount(); ++i) input->addString(ports::inputDeviceInstrument(i));
        input->addString(paneo::findString(kAllInputsText));
    }
    for (int id : {filter::kChannelCombo, filter::kActionChannelCombo}) {
        auto* channel = control<ComboBox>(id);
        if (!channel) continue;
        channel->clear();
        for (int c = 1; c <= 16; ++c) channel->addString(tix::intToString(c));
        channel->addString(id == filter::kChannelCombo ? paneo::findString(kAnyChannelText) : STRING(kControllerText));
    }
    if (auto* output = control<ComboBox>(filter::kOutputCombo)) {
        output->clear();
        for (size_t i = 0; i < ports::outputDeviceCount(); ++i) output->addString(ports::outputDeviceInstrument(i));
        output->addString(kControllerText);
        output->addString(paneo::findString(kStandardOutputText));
    }
}

// The entry's text is matched first, then its position. With 3 ports, entry 3 gives
// controllerOutput, 4 gives standardOutput, 1 gives port 1, and -1 falls back to controllerOutput.
// Any other non-negative index is returned as the port number.
int32_t MIDIfilterWindow::outputPortOfEntry(int index) const {
    auto* output = control<ComboBox>(filter::kOutputCombo);
    const int ports = int(ports::outputDeviceCount());
    if (output && index >= 0 && index < output->count()) {
        const STRING text = output->itemText(index);
        if (text.equalsIgnoreCase(STRING(kControllerText))) return controllerOutput;
        if (text.equalsIgnoreCase(STRING("Standard"))) return standardOutput;
    }
    // The two entries after the ports, whatever the language calls them.
    if (index == ports) return controllerOutput;
    if (index == ports + 1) return standardOutput;
    return index < 0 ? controllerOutput : int32_t(index);
}

// Maps a port back to its entry. With 3 ports, port 2 gives entry 2, standardOutput gives 4, and
// controllerOutput or port 7 both give 3.
int MIDIfilterWindow::entryOfOutputPort(int32_t port) const {
    const int ports = int(ports::outputDeviceCount());
    if (port >= 0 && port < ports) return port;
    if (port == standardOutput) return ports + 1;
    return ports;  // "Controller", also for a port the table does not have
}

void MIDIfilterWindow::fillList(int select) {
    auto* list = control<ListBox>(filter::kRuleList);
    if (!list) return;
    // Setting the selection below would otherwise arrive as a user change of the list.
    FillGuard guard(showing_);
    list->clear();
    // The names and the count come from this one copy, so the clamp matches what was listed.
    const std::vector<FilterRule> rules = rules_.rules();
    for (const FilterRule& rule : rules) list->addString(rule.name);
    const int index = clampIndex(select, int(rules.size()));
    if (index >= 0) list->setCurSel(index);
    // An empty list gives index -1, and the controls then keep whatever they showed.
    showRule(index);
}

void MIDIfilterWindow::refresh() {
    const int selected = selectedRule();
    // The selected position is kept. fillList clamps it when a settings file left fewer rules.
    fillList(selected < 0 ? 0 : selected);
}

void MIDIfilterWindow::showRule(int index) {
    if (index < 0 || size_t(index) >= rules_.size()) return;
    FillGuard guard(showing_);
    const FilterRule rule = rules_.rule(size_t(index));
    if (auto* e = control<EditControl>(filter::kNameEdit)) e->setText(rule.name);
    if (auto* c = control<ComboBox>(filter::kInputCombo)) {
        const int all = c->count() - 1;
        // An inputIndex outside the listed devices, such as anyInput or a device no longer
        // present, shows the all-inputs entry.
        c->setCurSel(rule.inputIndex >= 0 && rule.inputIndex < all ? rule.inputIndex : all);
    }
    // A channel above 16 shows the seventeenth entry.
    if (auto* c = control<ComboBox>(filter::kChannelCombo)) c->setCurSel(std::min<int>(rule.channel, 16));
    if (auto* c = control<ComboBox>(filter::kConditionCombo)) c->setCurSel(std::clamp<int>(rule.condition, 0, 5));
    if (auto* spin = control<UpDownButton>(filter::kNoteSpin)) spin->setPosition(rule.note);
    if (auto* c = control<ComboBox>(filter::kOutputCombo)) c->setCurSel(entryOfOutputPort(rule.outputPort));
    if (auto* c = control<ComboBox>(filter::kActionChannelCombo)) c->setCurSel(std::min<int>(rule.actionChannel, 16));
    if (auto* e = control<EditControl>(filter::kNoteOffsetEdit)) e->setText(tix::intToString(rule.noteOffset));
    if (auto* b = control<CheckBox>(filter::kStopCheck)) b->setCheck(rule.stopFlag ? 1 : 0);
    if (auto* e = control<EditControl>(filter::kVelocityEdit)) e->setText(rule.newVolume);
}

FilterRule MIDIfilterWindow::ruleFromControls() const {
    FilterRule rule;
    if (auto* c = control<ComboBox>(filter::kInputCombo)) {
        const int sel = c->getCurSel();
        rule.inputName = c->getText();
        // No selection or the last entry stores anyInput, the same rule handleSelectionChange
        // applies.
        rule.inputIndex = (sel < 0 || sel >= c->count() - 1) ? anyInput : sel;
    }
    if (auto* c = control<ComboBox>(filter::kChannelCombo)) rule.channel = uint8_t(clampIndex(c->getCurSel(), 17) < 0 ? 16 : c->getCurSel());
    if (auto* c = control<ComboBox>(filter::kConditionCombo)) rule.condition = std::max(0, c->getCurSel());
    if (auto* spin = control<UpDownButton>(filter::kNoteSpin)) rule.note = uint8_t(std::clamp(spin->getPosition(), 0, 127));
    if (auto* c = control<ComboBox>(filter::kOutputCombo)) {
        rule.outputName = c->getText();
        rule.outputPort = outputPortOfEntry(c->getCurSel());
    }
    if (auto* c = control<ComboBox>(filter::kActionChannelCombo)) {
        rule.actionChannel = uint8_t(c->getCurSel() < 0 ? 16 : c->getCurSel());
    }
    if (auto* e = control<EditControl>(filter::kNoteOffsetEdit)) rule.noteOffset = tix::toInt8(e->getText().c_str());
    if (auto* b = control<CheckBox>(filter::kStopCheck)) rule.stopFlag = b->isChecked();
    if (auto* e = control<EditControl>(filter::kVelocityEdit)) rule.newVolume = e->getText();
    // Reset here, as the velocity handler does when newVolume changes.
    rule.autoFactor = 0;
    return rule;
}

void MIDIfilterWindow::changeSelected(const std::function<void(FilterRule&)>& change) {
    const int index = selectedRule();
    if (index < 0) return;
    // modified_ runs only when update returns true, so an unchanged rule marks nothing.
    if (rules_.update(size_t(index), change) && modified_) modified_();
}

void MIDIfilterWindow::addRule() {
    FilterRule rule = ruleFromControls();  // a bad note offset throws here and adds nothing
    const size_t count = rules_.size();
    // The add button's caption names the rule, with the old count appended once rules exist. With
    // the fallback, the first rule is "Rule" and with two rules present the next is "Rule2".
    STRING name = control(filter::kAddButton) ? control(filter::kAddButton)->getText() : STRING("Rule");
    if (count > 0) name = name + tix::uintToString(count);
    rule.name = name;
    rules_.append(rule);
    // Index count is the appended rule's position, so the new rule becomes selected.
    fillList(int(count));
    if (modified_) modified_();
}

void MIDIfilterWindow::deleteRule() {
    const int index = selectedRule();
    // A failed remove leaves the list and the modified state untouched.
    if (index < 0 || !rules_.remove(size_t(index))) return;
    fillList(index);  // the rule now at that position, or the new last one
    if (modified_) modified_();
}

void MIDIfilterWindow::moveUp() {
    const int index = selectedRule();
    // Rule 0 cannot move up. The selection follows the moved rule to index - 1.
    if (index <= 0 || !rules_.moveUp(size_t(index))) return;
    fillList(index - 1);
    if (modified_) modified_();
}

void MIDIfilterWindow::addDefaults() {
    STRING velocity;
    if (auto* e = control<EditControl>(filter::kVelocityEdit)) velocity = e->getText();
    // The velocity edit's text is handed over for the default rules.
    const size_t added = rules_.addDefaults(paneo::findString(kNoteRuleText), velocity, paneo::findString(kAllInputsText));
    if (added == 0) return;
    const int selected = selectedRule();
    // The selected position stays put rather than jumping to the added rules.
    fillList(selected < 0 ? 0 : selected);
    if (modified_) modified_();
}

ProcessStatus MIDIfilterWindow::handleCommand(int id) {
    switch (id) {
        case filter::kAddButton: addRule(); break;
        case filter::kDeleteButton: deleteRule(); break;
        case filter::kMoveUpButton: moveUp(); break;
        case filter::kDefaultsButton: addDefaults(); break;
        case filter::kStopCheck: {
            // showRule sets this check box, and that notification must not write back into the
            // rule.
            if (showing_) break;
            const bool on = control<CheckBox>(filter::kStopCheck) && control<CheckBox>(filter::kStopCheck)->isChecked();
            changeSelected([on](FilterRule& r) { r.stopFlag = on; });
            break;
        }
        default: return MIDIfilterWindow_form::handleCommand(id);
    }
    return paneo::psProcessed;
}

ProcessStatus MIDIfilterWindow::handleSelectionChange(int id) {
    if (showing_) return paneo::psProcessed;
    auto* combo = control<ComboBox>(id);
    // For the rule list this cast can yield null; that case reads selectedRule instead of sel.
    const int sel = combo ? combo->getCurSel() : -1;
    switch (id) {
        case filter::kRuleList: showRule(selectedRule()); break;
        case filter::kInputCombo: {
            if (!combo || sel < 0) break;
            const STRING text = combo->itemText(sel);
            const int32_t index = sel >= combo->count() - 1 ? anyInput : sel;
            changeSelected([&](FilterRule& r) {
                r.inputName = text;
                r.inputIndex = index;
            });
            break;
        }
        case filter::kChannelCombo:
            // Entry 16 is stored as 16, which showRule maps back to the same entry.
            if (sel >= 0) changeSelected([sel](FilterRule& r) { r.channel = uint8_t(sel); });
            break;
        case filter::kConditionCombo:
            if (sel >= 0) changeSelected([sel](FilterRule& r) { r.condition = sel; });
            break;
        case filter::kOutputCombo: {
            if (!combo || sel < 0) break;
            const STRING text = combo->itemText(sel);
            const int32_t port = outputPortOfEntry(sel);
            changeSelected([&](FilterRule& r) {
                r.outputName = text;
                r.outputPort = port;
            });
            break;
        }
        case filter::kActionChannelCombo:
            if (sel >= 0) changeSelected([sel](FilterRule& r) { r.actionChannel = uint8_t(sel); });
            break;
        default: return MIDIfilterWindow_form::handleSelectionChange(id);
    }
    return paneo::psProcessed;
}

ProcessStatus MIDIfilterWindow::handleEditChange(int id) {
    if (showing_) return paneo::psProcessed;
    auto* edit = control<EditControl>(id);
    switch (id) {
        case filter::kNameEdit: {
            if (!edit) break;
            const STRING name = edit->getText();
            const int index = selectedRule();
            changeSelected([&](FilterRule& r) { r.name = name; });
            // The index is read before the change. The list text is then set under the guard so
            // its notification is ignored.
            if (auto* list = control<ListBox>(filter::kRuleList); list && index >= 0) {
                FillGuard guard(showing_);
                list->setItemText(index, name);
            }
            break;
        }
        case filter::kNoteOffsetEdit: {
            if (!edit || selectedRule() < 0) break;
            // Not a number from -128 to 127: the conversion error is reported, the offset stays.
            const int8_t offset = tix::toInt8(edit->getText().c_str());
            // Comparing first keeps modified_ quiet when the text parses to the value already
            // stored, for example "05" against 5.
            if (rules_.rule(size_t(selectedRule())).noteOffset != offset) {
                changeSelected([offset](FilterRule& r) { r.noteOffset = offset; });
            }
            break;
        }
        case filter::kVelocityEdit: {
            if (!edit || selectedRule() < 0) break;
            const STRING text = edit->getText();
            // Only a real text change resets autoFactor and reports a modification.
            if (rules_.rule(size_t(selectedRule())).newVolume.view() != text.view()) {
                changeSelected([&](FilterRule& r) {
                    r.newVolume = text;
                    r.autoFactor = 0;
                });
            }
            break;
        }
        case kNoteEdit: {
            // A number typed into the spin control's field.
            auto* buddy = dynamic_cast<paneo::EDIT*>(findChild(kNoteEdit));
            if (!buddy) break;
            // Values out of range are clamped: "200" gives note 127 and a negative number gives 0.
            const int note = std::clamp(int(leadingInteger(buddy->getText().c_str())), 0, 127);
            changeSelected([note](FilterRule& r) { r.note = uint8_t(note); });
            break;
        }
        default: return MIDIfilterWindow_form::handleEditChange(id);
    }
    return paneo::psProcessed;
}

ProcessStatus MIDIfilterWindow::handleScrollCommand(int id) {
    // Only the note spin is handled here; other scroll controls go to the form.
    if (id != filter::kNoteSpin) return MIDIfilterWindow_form::handleScrollCommand(id);
    if (showing_) return paneo::psProcessed;
    if (auto* spin = control<UpDownButton>(filter::kNoteSpin)) {
        const int note = std::clamp(spin->getPosition(), 0, 127);
        changeSelected([note](FilterRule& r) { r.note = uint8_t(note); });
    }
    return paneo::psProcessed;
}

// Closing only hides: the recorder keeps the window and shows it again.
ProcessStatus MIDIfilterWindow::handleCancel() {
    hide();
    return paneo::psProcessed;
}

ProcessStatus MIDIfilterWindow::handleOk() {
    // Every edit was already written into the rules through changeSelected, so OK has nothing to
    // apply and just hides.
    hide();
    return paneo::psProcessed;
}

ProcessStatus MIDIfilterWindow::handleClose() {
    // The close box also only hides, like Cancel and OK.
    hide();
    return paneo::psProcessed;
}

}  // namespace player::gui

/*
 * An editor window for the events of one MIDI song: the list shows the rows of an edit model, and
 * the input controls below it are split into five radio groups (voice, note, controller, other
 * message, system message). Choosing a row copies its item into the inputs through showRow; insert
 * and change read the inputs back through readInput, let the model build and check an item, then
 * redraw the list with showItems. Every fill of the controls runs under the filling_ guard so that
 * handleSelectionChange ignores the changes it sets off. Play runs the chosen rows in a player
 * thread whose caption reports come back as posted messages tagged with a run number; the song
 * itself is written only by handleOk.
 */
#include "editor/gui/MIDIeditorWindow.h"

#include <FL/Enumerations.H>

#include <algorithm>
#include <atomic>

#include "bridge/WindowKit.h"
#include "bridge/WindowOpeners.h"
#include "editor/gui/ChannelVolumeDialog.h"
#include "editor/gui/SwapChannelDialog.h"
#include "foundation/Convert.h"
#include "foundation/MessageRanges.h"
#include "midi/MidiNames.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "ports/OutputDevice.h"

namespace editor::gui {

namespace ids = paneoGUI::editor;
using paneo::ComboBox;
using paneo::ListBox;
using paneo::ProcessStatus;
using tix::STRING;

namespace {

// The check texts are Windows-1252.
STRING ansiText(const char* text) { return STRING(text, std::char_traits<char>::length(text), tix::csAnsi); }

using bridge::FillGuard;

// The controls of each input group, besides its radio button.
constexpr int kVoiceControls[] = {ids::kVoiceGroupCombo, ids::kVoiceCombo};
// The duration buttons belong to the note group, so selectGroup enables and disables them together
// with the note inputs.
constexpr int kNoteControls[] = {ids::kNoteCombo,        ids::kVelocityEdit,      ids::kDurationEdit,
                                 ids::kReleaseVelocityEdit, ids::kWholeNoteButton, ids::kHalfNoteButton,
                                 ids::kQuarterNoteButton, ids::kEighthNoteButton};
constexpr int kControllerControls[] = {ids::kControllerCombo, ids::kControllerValueEdit};
constexpr int kOtherControls[] = {ids::kMessageKindCombo, ids::kValue1Edit, ids::kValue2Edit};
// selectGroup checks exactly one of these; the system radio has no list of its own, so choosing it
// leaves every group's inputs disabled and also disables the channel combo.
constexpr int kRadios[] = {ids::kVoiceRadio, ids::kNoteRadio, ids::kControllerRadio, ids::kOtherMessageRadio,
                           ids::kSystemMessageRadio};
// pressDurationButton checks one of these and clears the other three, so they act like a radio
// group.
constexpr int kDurationButtons[] = {ids::kWholeNoteButton, ids::kHalfNoteButton, ids::kQuarterNoteButton,
                                    ids::kEighthNoteButton};

// The message kinds of the other-message chooser, in its order.
constexpr uint8_t kOtherKinds[] = {kindPolyAfterTouch, kindChannelAfterTouch, kindPitchWheel};

}  // namespace

// The player's caption report, posted to the window with the number of the start it belongs to,
// so that a late report of an earlier run never resets the caption of the current one.
class MIDIeditorWindow::CaptionReports : public player::PlayerEvents {
public:
    // The window owns this object through reports_, and togglePlay replaces it with a new
    // generation on each start.
    CaptionReports(paneo::CallbackWindow& window, uint64_t generation) : window_(window), generation_(generation) {}
    // Only caption changes matter to the editor; the other player events are dropped.
    void songEnded(uint64_t) override {}
    void captionChanged(player::CaptionChange change) override {
        // wParam carries the change and lParam carries the run number, which handleMessage
        // compares with playGeneration_.
        paneo::postMessage(&window_, tix::kCaptionChangeMessage, uintptr_t(change), intptr_t(generation_));
    }
    void noteReported(uint32_t, size_t, player::NoteSide) override {}
    void showPosition(const std::string&, uint32_t) override {}

private:
    paneo::CallbackWindow& window_;
    const uint64_t generation_;
};

// Only the references and settings are kept here; the controls, the voice table and the model are
// set up in handleCreate, and song_ changes only when handleOk confirms the model into it.
MIDIeditorWindow::MIDIeditorWindow(midi::MidiData& song, const STRING& voicesFile, size_t playPort,
                                   player::gui::MIDIrecorderWindow* recorder)
    : song_(song), voicesFile_(voicesFile), playPort_(playPort), recorder_(recorder) {}

MIDIeditorWindow::~MIDIeditorWindow() {
    // A window destroyed without its destroy message (never created) still ends its player.
    if (player_) tix::StopAndDispatch(player_);
}

// build creates the window from its form, and the controls are then filled by handleCreate.
bool MIDIeditorWindow::open(paneo::CallbackWindow* owner) { return build(owner); }

ListBox* MIDIeditorWindow::list() const { return control<ListBox>(ids::kEventList); }

// A multiple-selection list gives every selected row; a single-selection list gives its current
// row, or nothing when getCurSel reports -1.
std::vector<int> MIDIeditorWindow::selectedRows() const {
    ListBox* l = list();
    if (!l) return {};
    if (l->isMultiple()) return l->getSelItems();
    const int row = l->getCurSel();
    return row < 0 ? std::vector<int>{} : std::vector<int>{row};
}

// -1 when the list is missing or no row is current; showRow ignores that value.
int MIDIeditorWindow::currentRow() const {
    ListBox* l = list();
    return l ? l->getCurSel() : -1;
}

// A player object stays alive after its run ends, so the running flag decides whether a run is
// still going.
bool MIDIeditorWindow::playing() const { return player_ && player_->isRunning.load(); }

// ---------------------------------------------------------------- creation

ProcessStatus MIDIeditorWindow::handleCreate() {
    // The guard covers the whole fill, so the combo and list selections set below never reach
    // handleSelectionChange.
    FillGuard guard(filling_);
    // Both captions are read before the first setPlayCaption, which needs them.
    playCaption_ = paneo::findString(playCaptionId);
    stopCaption_ = paneo::findString(stopCaptionId);
    setPlayCaption(false);
    if (auto* c = control<ComboBox>(ids::kChannelCombo)) {
        c->clear();
        // Entry i shows channel i+1, so the index is the channel number 0..15: "10" sits at index
        // 9, and readInput and showRow use the index directly.
        for (int i = 1; i <= 16; ++i) c->addString(tix::intToString(i));
        c->setCurSel(0);
    }
    if (ListBox* l = list()) {
        // Channel, position, event, velocity, length; the header above the list uses the same columns.
        l->setTabStops({18, 70, 154, 186});
        // The header takes the list's column widths and a text offset one pixel further in, so its
        // titles line up with the tab stops.
        if (auto* header = dynamic_cast<paneo::Label*>(findChild(listHeaderId))) header->setColumns(l->columnWidths(), l->textOffset() + 1);
    }
    // fillVoiceCombos then selects the first group when the loaded table has groups but no
    // selection.
    midi::loadVoiceTable(voices_, voicesFile_.str());
    fillVoiceCombos();
    if (auto* c = control<ComboBox>(ids::kNoteCombo)) {
        c->clear();
        // Entry n is note n, so a note number is also its combo index in showRow, pickNote and
        // readInput.
        for (int n = 0; n < 128; ++n) c->addString(STRING(midi::noteName(uint8_t(n))));
        c->setCurSel(0);
    }
    if (auto* c = control<ComboBox>(ids::kControllerCombo)) {
        c->clear();
        for (int n = 0; n < 128; ++n) c->addString(STRING(midi::controllerName(uint8_t(n))));
        c->setCurSel(0);
    }
    if (auto* c = control<ComboBox>(ids::kMessageKindCombo)) {
        c->clear();
        // The kind goes in the upper four bits, with the lower four left zero, and that byte is
        // what messageName is given to produce the name.
        for (uint8_t kind : kOtherKinds) c->addString(STRING(midi::messageName(uint8_t(kind << 4))));
        c->setCurSel(0);
    }
    // The dialog opens on the voice group, with only its controls enabled.
    selectGroup(ids::kVoiceRadio);
    // The model must be opened before the track combo is filled, because the track entries come
    // from it.
    model_.open(song_, &voices_);
    if (auto* c = control<ComboBox>(ids::kTrackCombo)) {
        c->clear();
        for (const STRING& entry : model_.trackEntries()) c->addString(entry);
        c->setCurSel(0);
    }
    // The instrument window lives in a library above this one; without its opener the button stays off.
    if (auto* b = control(ids::kInstrumentButton)) {
        b->enable(player::gui::hasWindowOpener(player::gui::WindowKind::instrument));
    }
    // With rowTexts_ still empty, this rebuilds the whole list and selects no row.
    showItems({});
    return paneo::psProcessed;
}

// Refills both voice combos from voices_; it is called after the table is loaded, after a voice is
// looked up and after the group combo changes.
void MIDIeditorWindow::fillVoiceCombos() {
    FillGuard guard(filling_);
    if (auto* c = control<ComboBox>(ids::kVoiceGroupCombo)) {
        c->clear();
        for (const STRING& group : voices_.groups) c->addString(group);
        // When no group is selected yet, the first group is chosen and selectVoiceGroup is called
        // before the voice combo is filled from voices_.voices.
        if (voices_.selectedGroup < 0 && !voices_.groups.empty()) {
            voices_.selectedGroup = 0;
            midi::selectVoiceGroup(voices_);
        }
        c->setCurSel(voices_.selectedGroup);
    }
    if (auto* c = control<ComboBox>(ids::kVoiceCombo)) {
        c->clear();
        for (const STRING& voice : voices_.voices) c->addString(voice);
        c->setCurSel(voices_.selectedVoiceIndex);
    }
}

// Looks up the voice by program and both bank bytes; when none matches, the combos keep their
// previous choice.
void MIDIeditorWindow::selectVoice(uint8_t program, uint8_t bankMsb, uint8_t bankLsb) {
    const int found = midi::findVoice(voices_, program, bankMsb, bankLsb);
    if (found < 0) return;
    const midi::VoiceEntry& entry = voices_.entries[size_t(found)];
    midi::selectVoice(voices_, entry.group, entry.voice);
    fillVoiceCombos();
}

// ---------------------------------------------------------------- rows and inputs

void MIDIeditorWindow::showItems(const std::vector<int>& rows) {
    // Reads every row text from the model, then updates the list and selects the given rows; row
    // numbers outside the list are skipped.
    ListBox* l = list();
    if (!l) return;
    FillGuard guard(filling_);
    std::vector<STRING> texts;
    texts.reserve(model_.count());
    for (size_t i = 0; i < model_.count(); ++i) texts.push_back(model_.rowText(i));
    // When both the cached texts and the list have the model's row count, only the rows whose text
    // changed are rewritten, which keeps the scroll position and avoids a full refill.
    if (texts.size() == rowTexts_.size() && size_t(l->count()) == texts.size()) {
        for (size_t i = 0; i < texts.size(); ++i) {
            if (texts[i].view() != rowTexts_[i].view()) l->setItemText(int(i), texts[i]);
        }
    } else {
        l->clear();
        for (const STRING& text : texts) l->addString(text);
    }
    // The cache must match the list's contents, or the next update would compare against stale
    // texts.
    rowTexts_ = std::move(texts);
    l->clearSelection();
    for (int row : rows) {
        if (row >= 0 && row < l->count()) l->selectItem(row);
    }
    // Scrolls so that the first row is three rows below the top: for row 10 the top row becomes 7,
    // and for row 2 it becomes 0.
    if (!rows.empty() && rows.front() >= 0 && rows.front() < l->count()) {
        // The first selected row in view, a few rows below the top.
        l->setTopIndex(std::max(0, rows.front() - 3));
    }
}

// Checks radioId, clears the other radios, and enables only the inputs of the chosen group; for
// example, the note radio enables the note combo, the three note edits and the duration buttons,
// and disables every other group's inputs.
void MIDIeditorWindow::selectGroup(int radioId) {
    for (int radio : kRadios) {
        if (auto* b = control<paneo::Button>(radio)) b->setCheck(radio == radioId ? 1 : 0);
    }
    auto enableAll = [this](const int* first, const int* last, bool on) {
        for (const int* id = first; id != last; ++id) {
            if (auto* c = control(*id)) c->enable(on);
        }
    };
    enableAll(std::begin(kVoiceControls), std::end(kVoiceControls), radioId == ids::kVoiceRadio);
    enableAll(std::begin(kNoteControls), std::end(kNoteControls), radioId == ids::kNoteRadio);
    enableAll(std::begin(kControllerControls), std::end(kControllerControls), radioId == ids::kControllerRadio);
    enableAll(std::begin(kOtherControls), std::end(kOtherControls), radioId == ids::kOtherMessageRadio);
    if (auto* c = control(ids::kChannelCombo)) c->enable(radioId != ids::kSystemMessageRadio);
}

// Copies row's item into the inputs and switches to its group; out-of-range rows, including -1,
// are ignored.
void MIDIeditorWindow::showRow(int row) {
    if (row < 0 || size_t(row) >= model_.count()) return;
    FillGuard guard(filling_);
    const EditItem& item = model_.items()[size_t(row)];
    // A channel of 16 or above leaves the channel combo as it was.
    if (auto* c = control<ComboBox>(ids::kChannelCombo); c && item.channel < 16) c->setCurSel(item.channel);
    if (auto* c = control<ComboBox>(ids::kTrackCombo)) c->setCurSel(item.track);
    if (auto* e = control(ids::kTimeEdit)) e->setText(model_.formatPosition(item.time));
    auto setNumber = [this](int id, uint64_t value) {
        if (auto* e = control(id)) e->setText(tix::uintToString(value));
    };
    switch (item.kind) {
        case kindVoice:
            selectGroup(ids::kVoiceRadio);
            selectVoice(item.data1, item.data2, item.data3);
            break;
        case kindNote:
            selectGroup(ids::kNoteRadio);
            if (auto* c = control<ComboBox>(ids::kNoteCombo)) c->setCurSel(item.data1);
            setNumber(ids::kVelocityEdit, item.data2);
            setNumber(ids::kDurationEdit, item.duration);
            setNumber(ids::kReleaseVelocityEdit, item.releaseVelocity);
            break;
        case kindController:
            selectGroup(ids::kControllerRadio);
            if (auto* c = control<ComboBox>(ids::kControllerCombo)) c->setCurSel(item.data1);
            setNumber(ids::kControllerValueEdit, item.data2);
            break;
        case kindSystemMessage:
        case kindSystemExclusive:
        case kindMetaEvent:
        case kindUnpairedNote:
            // Shown only: their data bytes go to the value edits for reading.
            selectGroup(ids::kSystemMessageRadio);
            setNumber(ids::kValue1Edit, item.data1);
            setNumber(ids::kValue2Edit, item.data2);
            break;
        // Every other kind goes to the other-message group; a kind missing from kOtherKinds leaves
        // the kind combo as it was, but its values are still shown.
        default: {
            selectGroup(ids::kOtherMessageRadio);
            const auto* kind = std::find(std::begin(kOtherKinds), std::end(kOtherKinds), item.kind);
            if (auto* c = control<ComboBox>(ids::kMessageKindCombo); c && kind != std::end(kOtherKinds)) {
                c->setCurSel(int(kind - std::begin(kOtherKinds)));
            }
            setNumber(ids::kValue1Edit, item.data1);
            setNumber(ids::kValue2Edit, item.data2);
            break;
        }
    }
}

// Reads every input, whichever group is chosen, and leaves it to the model to use the fields that
// group needs.
EditorInput MIDIeditorWindow::readInput() const {
    EditorInput input;
    auto checked = [this](int id) {
        auto* b = control<paneo::Button>(id);
        return b && b->isChecked();
    };
    auto text = [this](int id) {
        auto* c = control(id);
        return c ? c->getText() : STRING();
    };
    auto selection = [this](int id) {
        auto* c = control<ComboBox>(id);
        return c ? std::max(0, c->getCurSel()) : 0;
    };
    // The radios are tested in this order, and when none is checked the voice group is used.
    if (checked(ids::kSystemMessageRadio)) input.group = InputGroup::system;
    else if (checked(ids::kNoteRadio)) input.group = InputGroup::note;
    else if (checked(ids::kControllerRadio)) input.group = InputGroup::controller;
    else if (checked(ids::kOtherMessageRadio)) input.group = InputGroup::other;
    else input.group = InputGroup::voice;
    // The selection helper turns a missing combo, or a combo with no selection, into index 0.
    input.channel = selection(ids::kChannelCombo);
    input.track = selection(ids::kTrackCombo);
    input.timeText = text(ids::kTimeEdit);
    if (input.group == InputGroup::voice) {
        // A voice and its name are taken only when the table has both a group and a voice
        // selected.
        if (voices_.selectedGroup >= 0 && voices_.selectedVoiceIndex >= 0) {
            input.voice = midi::selectedVoice(voices_);
            input.voiceName = voices_.voices[size_t(voices_.selectedVoiceIndex)];
        } else {
            input.voice = midi::VoiceSelection{0, 255, 255};  // no voice table: program 0, no bank
        }
    }
    input.note = selection(ids::kNoteCombo);
    input.velocityText = text(ids::kVelocityEdit);
    input.durationText = text(ids::kDurationEdit);
    input.releaseText = text(ids::kReleaseVelocityEdit);
    input.controller = selection(ids::kControllerCombo);
    input.controllerValueText = text(ids::kControllerValueEdit);
    input.messageKind = selection(ids::kMessageKindCombo);
    input.value1Text = text(ids::kValue1Edit);
    input.value2Text = text(ids::kValue2Edit);
    return input;
}

void MIDIeditorWindow::showError(const STRING& text) {
    paneo::messageBox(this, text, STRING(errorTitle), paneo::mbOk | paneo::mbIconError);
}

// ---------------------------------------------------------------- row edits

void MIDIeditorWindow::insertInput() {
    // A refused input with an empty error text is dropped without a message box.
    const InputResult result = model_.makeInputItem(readInput());
    if (!result.item) {
        if (!result.error.empty()) showError(result.error);
        return;
    }
    // The model is given the selection as it stood before the insert.
    model_.noteSelection(selectedRows());
    const size_t row = model_.insert(*result.item);
    showItems({int(row)});
    // The next note can follow on.
    if (result.item->kind == kindNote) {
        // The time edit moves to the end of the new note: time 480 with duration 240 gives
        // position 720, so the next insert follows straight on.
        if (auto* e = control(ids::kTimeEdit)) e->setText(model_.formatPosition(result.item->time + result.item->duration));
    }
}

void MIDIeditorWindow::changeSelected() {
    // The input is checked before the rows go, so a refused input loses nothing.
    const InputResult result = model_.makeInputItem(readInput());
    if (!result.item) {
        if (!result.error.empty()) showError(result.error);
        return;
    }
    // change replaces the selected rows with the item and returns the row that the list then
    // selects.
    const size_t row = model_.change(selectedRows(), *result.item);
    showItems({int(row)});
    if (result.item->kind == kindNote) {
        if (auto* e = control(ids::kTimeEdit)) e->setText(model_.formatPosition(result.item->time + result.item->duration));
    }
}

// deleteRows returns the row to select next, or -1.
void MIDIeditorWindow::deleteSelected() {
    const int row = model_.deleteRows(selectedRows());
    // -1 with rows left means nothing was selected; -1 with an empty model still redraws the
    // emptied list, and showRow(-1) then does nothing.
    if (row < 0 && model_.count() > 0) return;  // nothing was selected
    showItems(row < 0 ? std::vector<int>{} : std::vector<int>{row});
    showRow(row);
}

// Every selected note is checked before any of them moves, so a transpose that would take one note
// out of range changes no row.
void MIDIeditorWindow::transposeSelected() {
    auto* edit = control(ids::kTransposeEdit);
    const uint8_t semitones = tix::toUint8(edit ? edit->getText().c_str() : "");
    const std::vector<int> rows = selectedRows();
    if (!model_.notesStayInRange(rows, semitones)) {
        showError(ansiText(kNoteRangeText));
        return;
    }
    // The list is redrawn only when transpose reports a change, and the same rows stay selected.
    if (model_.transpose(rows, semitones)) showItems(rows);
}

// Uses the same range check as transposeSelected; the raw offset text goes to the model, which
// returns the rows to select afterwards.
void MIDIeditorWindow::moveOrCopySelected(bool move) {
    auto* transpose = control(ids::kTransposeEdit);
    auto* offset = control(ids::kTimeOffsetEdit);
    const uint8_t semitones = tix::toUint8(transpose ? transpose->getText().c_str() : "");
    const std::vector<int> rows = selectedRows();
    if (!model_.notesStayInRange(rows, semitones)) {
        showError(ansiText(kNoteRangeText));
        return;
    }
    const std::vector<int> selection = model_.moveOrCopy(rows, offset ? offset->getText() : STRING(), semitones, move);
    showItems(selection);
}

// The list is redrawn with the same selection only when the model repeated something.
void MIDIeditorWindow::repeatSelected() {
    const std::vector<int> rows = selectedRows();
    if (model_.repeat(rows)) showItems(rows);
}

// The dialog starts from the velocity maxima of the selected rows; after OK, the entry chosen in
// the dialog and its value decide how the velocities are scaled.
void MIDIeditorWindow::changeChannelVolume() {
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) return;
    const std::vector<uint8_t> maxima = model_.velocityMaxima(rows);
    ChannelVolumeDialog dialog;
    std::copy(maxima.begin(), maxima.end(), dialog.volumeValues.begin());
    if (dialog.open(this) && dialog.runModal() == paneo::mrOk) {
        model_.scaleVelocities(rows, dialog.chosenEntry, dialog.volumeValues[dialog.chosenEntry]);
    }
    // The inputs are refilled from the current row whether the dialog was confirmed or cancelled.
    showRow(currentRow());
}

// Swaps the two channels chosen in the dialog within the selected rows; the list is redrawn
// afterwards, even on cancel.
void MIDIeditorWindow::swapChannels() {
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) return;
    SwapChannelDialog dialog;
    if (dialog.open(this) && dialog.runModal() == paneo::mrOk) {
        model_.swapChannels(rows, dialog.firstChannel, dialog.secondChannel);
    }
    showItems(rows);
}

// The model takes the current selection and returns the rows to select; the first of them is also
// loaded into the inputs.
void MIDIeditorWindow::undo() {
    if (!model_.canUndo()) return;
    const std::vector<int> rows = model_.undo(selectedRows());
    showItems(rows);
    if (!rows.empty()) showRow(rows.front());
}

void MIDIeditorWindow::redo() {
    if (!model_.canRedo()) return;
    const std::vector<int> rows = model_.redo(selectedRows());
    showItems(rows);
    if (!rows.empty()) showRow(rows.front());
}

// Selects a note in the note group; values above 127 are ignored, since the combo holds only notes
// 0..127.
void MIDIeditorWindow::pickNote(uint8_t note) {
    if (note > 127) return;
    selectGroup(ids::kNoteRadio);
    FillGuard guard(filling_);
    if (auto* c = control<ComboBox>(ids::kNoteCombo)) c->setCurSel(note);
}

// Whole, half and quarter give divisors 1, 2 and 4, and every other id gives 8; the model turns
// the divisor into a length, so quarter shows noteLength(4).
void MIDIeditorWindow::pressDurationButton(int id) {
    const uint32_t divisor = id == ids::kWholeNoteButton ? 1 : id == ids::kHalfNoteButton ? 2
                             : id == ids::kQuarterNoteButton ? 4 : 8;
    if (auto* e = control(ids::kDurationEdit)) e->setText(tix::uintToString(model_.noteLength(divisor)));
    for (int button : kDurationButtons) {
        if (auto* b = control<paneo::Button>(button)) b->setCheck(button == id ? 1 : 0);
    }
}

// ---------------------------------------------------------------- playing

void MIDIeditorWindow::setPlayCaption(bool playingNow) {
    if (isDestroyed()) return;  // the controls are gone already
    if (auto* b = control(ids::kPlayButton)) b->setText(playingNow ? stopCaption_ : playCaption_);
    // Only a push button takes a symbol and look; for other control types just the text changes.
    if (auto* b = control<paneo::PushButton>(ids::kPlayButton)) {
        b->setSymbol(playingNow ? paneo::ButtonSymbol::stop : paneo::ButtonSymbol::play);
        b->setLook(playingNow ? paneo::ButtonLook::playing : paneo::ButtonLook::normal);
    }
}

// Stops a running play, or starts the rows chosen by itemsToPlay from the current selection in a
// new player thread.
void MIDIeditorWindow::togglePlay() {
    if (playing()) {
        tix::stopAndDispatchThread(player_.get());
        // Stopping the thread alone can leave notes sounding, so every output device is reset.
        ports::resetAllOutputDevices();
        setPlayCaption(false);
        return;
    }
    // Not running: the previous run (if any) has left ExecuteThread and reports no more.
    model_.toEvents(playList_, itemsToPlay(model_.count(), selectedRows()));
    playList_.removeLeadingBars();
    // The run number is raised before the player starts, so any report still queued from an
    // earlier run no longer matches and is ignored.
    reports_ = std::make_unique<CaptionReports>(*this, ++playGeneration_);
    // The player takes a snapshot of the play list and a raw pointer to reports_, which stays
    // alive until the next start replaces it.
    player_ = tix::Ref<MidiEditPlayerThread>(
        new MidiEditPlayerThread(player::makeSongSnapshot(playList_), playPort_, reports_.get()));
    player_->StartThread();
    setPlayCaption(true);
}

// ---------------------------------------------------------------- handlers

ProcessStatus MIDIeditorWindow::handleCommand(int id) {
    switch (id) {
        case ids::kVoiceRadio:
        case ids::kNoteRadio:
        case ids::kControllerRadio:
        case ids::kOtherMessageRadio:
        case ids::kSystemMessageRadio: selectGroup(id); break;
        case ids::kWholeNoteButton:
        case ids::kHalfNoteButton:
        case ids::kQuarterNoteButton:
        case ids::kEighthNoteButton: pressDurationButton(id); break;
        case ids::kChangeButton:
            // Rows of the system group are shown only, so Change does nothing while that radio is
            // checked.
            if (auto* b = control<paneo::Button>(ids::kSystemMessageRadio); !(b && b->isChecked())) changeSelected();
            break;
        case ids::kInsertButton: insertInput(); break;
        case ids::kDeleteButton: deleteSelected(); break;
        case ids::kInstrumentButton:
            // The editor is passed as the owner, so the instrument window can return a clicked
            // note to it; the recorder is passed along too.
            player::gui::openWindow(player::gui::WindowKind::instrument, player::gui::OpenRequest{this, {}, recorder_});
            break;
        case ids::kChannelVolumeButton: changeChannelVolume(); break;
        case ids::kSwapChannelButton: swapChannels(); break;
        case ids::kRepeatButton: repeatSelected(); break;
        case ids::kTransposeButton: transposeSelected(); break;
        case ids::kMoveButton: moveOrCopySelected(true); break;
        case ids::kCopyButton: moveOrCopySelected(false); break;
        case ids::kPlayButton: togglePlay(); break;
        default: return paneo::psPostToParent;
    }
    return paneo::psProcessed;
}

// Selection changes raised by a fill are dropped here, so a fill never feeds back into voices_ or
// the inputs.
ProcessStatus MIDIeditorWindow::handleSelectionChange(int id) {
    if (filling_) return paneo::psProcessed;
    switch (id) {
        case ids::kVoiceGroupCombo:
            // A new group is stored, its voices are selected through selectVoiceGroup, and both
            // combos are refilled.
            if (auto* c = control<ComboBox>(id); c && c->getCurSel() >= 0) {
                voices_.selectedGroup = c->getCurSel();
                midi::selectVoiceGroup(voices_);
                fillVoiceCombos();
            }
            return paneo::psProcessed;
        case ids::kVoiceCombo:
            if (auto* c = control<ComboBox>(id); c && c->getCurSel() >= 0) voices_.selectedVoiceIndex = c->getCurSel();
            return paneo::psProcessed;
        case ids::kEventList: showRow(currentRow()); return paneo::psProcessed;
        case ids::kChannelCombo:
        case ids::kTrackCombo:
        case ids::kNoteCombo:
        case ids::kControllerCombo:
        case ids::kMessageKindCombo: return paneo::psProcessed;  // read when a row is made
        default: return MIDIeditorWindow_form::handleSelectionChange(id);
    }
}

// Only the reset to the play caption from the current run is acted on: after run 3 starts, a late
// report from run 2 leaves the stop caption in place.
ProcessStatus MIDIeditorWindow::handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == tix::kCaptionChangeMessage) {
        if (!isDestroyed() && uint64_t(lParam) == playGeneration_ && wParam == uintptr_t(player::CaptionChange::playCaption)) {
            setPlayCaption(false);
        }
        return paneo::psProcessed;
    }
    return MIDIeditorWindow_form::handleMessage(message, wParam, lParam);
}

// The player is stopped before the model writes its rows into song_, and confirmed_ records that
// the song was updated.
ProcessStatus MIDIeditorWindow::handleOk() {
    if (playing()) tix::stopAndDispatchThread(player_.get());
    model_.confirm(song_);
    confirmed_ = true;
    return MIDIeditorWindow_form::handleOk();
}

bool MIDIeditorWindow::destroyWindow() {
    // The player stops while the controls it reports to still exist.
    if (player_) tix::StopAndDispatch(player_);
    return MIDIeditorWindow_form::destroyWindow();
}

ProcessStatus MIDIeditorWindow::handleDestroy() {
    // The player stops before the window goes; its caption report then finds no window.
    if (player_) tix::StopAndDispatch(player_);
    return MIDIeditorWindow_form::handleDestroy();
}

// Ctrl+Z undoes and Ctrl+Y redoes; Shift, Caps Lock and Num Lock are masked off, so Ctrl+Shift+Z
// also undoes, while a held Alt stops either key from matching.
bool MIDIeditorWindow::translateAccelerator(const paneo::Message& message) {
    if (message.id == paneo::msgKeyDown && !isDestroyed()) {
        const int key = int(message.wParam);
        const int plain = key & ~(FL_SHIFT | FL_CAPS_LOCK | FL_NUM_LOCK);
        if (plain == (FL_CTRL | 'z')) {
            undo();
            return true;
        }
        if (plain == (FL_CTRL | 'y')) {
            redo();
            return true;
        }
    }
    return MIDIeditorWindow_form::translateAccelerator(message);
}

}  // namespace editor::gui

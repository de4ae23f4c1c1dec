/*
 * A window that edits a LoopList (list_) through its list box, counter and move buttons, tempo
 * field and dropped files, and plays it. A build turns the list into the member song, which a
 * MidiLoopPlayerThread then plays on the chosen port. The player's reports arrive as posted
 * messages tagged with runSerial_, and handleMessage ignores any whose serial is not the current
 * one. stopLoopPlayer ends a run: it stops the thread, makes the serial stale, closes the port and
 * restores the selection. Files are loop documents loaded and saved through LoopList, or the built
 * song exported as CSV or MIDI.
 */
#include "loops/gui/MIDIloopEditor.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "bridge/MessageRanges.h"
#include "foundation/Xml.h"
#include "midi/CsvExport.h"
#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneoGUI/LoopEditorIds.h"
#include "ports/OutputDevice.h"

namespace loops::gui {

namespace ids = paneoGUI::loopEditor;
using paneo::ProcessStatus;

namespace {

// The loop editor's own messages: the count-in flashes and their end, the end of a limited run.
constexpr uint32_t flashMessage = bridge::kLoopEditorMessages.at(0);
// Indexes 1 and 2 of the loop editor's message range; index 0 is the flash.
constexpr uint32_t countInEndedMessage = bridge::kLoopEditorMessages.at(1);
constexpr uint32_t finishedMessage = bridge::kLoopEditorMessages.at(2);

}  // namespace

// The player's reports, posted to the window with the serial of the run they belong to.
class MIDIloopEditor::Reports : public LoopPlayerReports {
public:
    // The serial is fixed for the lifetime of the object, so every report it posts names the run
    // it was made for.
    Reports(MIDIloopEditor& window, uint32_t serial) : window_(window), serial_(serial) {}
    void countIn(unsigned beat, bool on) override {
        // wParam holds the beat in its low bits and 0x100 when the flash is on; for example, beat
        // 3 on gives 0x103.
        paneo::postMessage(&window_, flashMessage, uintptr_t(beat) | (on ? 0x100u : 0u), intptr_t(serial_));
    }
    void countInEnded() override { paneo::postMessage(&window_, countInEndedMessage, 0, intptr_t(serial_)); }
    void position(uint32_t bar, uint32_t elapsedMs, uint32_t eventTime) override {
        // Two values are packed per parameter: bar above elapsed in wParam, and serial above
        // eventTime in lParam. For example, bar 7 at 62000 ms gives (7 << 32) | 62000. This relies
        // on 64-bit message parameters.
        paneo::postMessage(&window_, bridge::kLoopPositionMessage, (uintptr_t(bar) << 32) | elapsedMs,
                           intptr_t((uint64_t(serial_) << 32) | eventTime));
    }
    void finished() override { paneo::postMessage(&window_, finishedMessage, 0, intptr_t(serial_)); }

private:
    MIDIloopEditor& window_;
    const uint32_t serial_;
};

MIDIloopEditor::MIDIloopEditor() = default;

MIDIloopEditor::~MIDIloopEditor() {
    // A window never created (or destroyed without its destroy message) still ends its player.
    stopLoopPlayer();
}

// A failed build shows nothing; the saved window state is applied before the window becomes
// visible.
bool MIDIloopEditor::open(paneo::CallbackWindow* owner) {
    if (!build(owner)) return false;
    restoreWindowState();
    show();
    return true;
}

paneo::ListBox* MIDIloopEditor::listBox() const { return control<paneo::ListBox>(ids::kEntryList); }

// Without a list box, the list's own selection stands in for the box's.
int MIDIloopEditor::selectedLine() const {
    paneo::ListBox* box = listBox();
    return box ? box->getCurSel() : list_.startEntry;
}

// A multiple-selection box gets the line added to its selection, and a negative line is ignored
// there; a single-selection box takes the line as it is.
void MIDIloopEditor::selectLine(int line) {
    paneo::ListBox* box = listBox();
    if (!box) return;
    if (box->isMultiple()) {
        if (line >= 0) box->selectItem(line, true);
    } else {
        box->setCurSel(line);
    }
}

// The tempo text and the selection live in the controls; this copies them into list_ before any
// build or save reads list_.
void MIDIloopEditor::syncFromControls() {
    if (paneo::BasicWindow* tempo = control(ids::kTempoEdit)) list_.tempo = tempo->getText();
    list_.startEntry = selectedLine();
}

void MIDIloopEditor::setStatus(const tix::STRING& text) {
    if (paneo::BasicWindow* label = control(ids::kReserved160)) label->setText(text);
}

// Every line is rebuilt from list_, and startEntry is selected again.
void MIDIloopEditor::refreshList() {
    paneo::ListBox* box = listBox();
    if (!box) return;
    box->clear();
    for (size_t i = 0; i < list_.entries.size(); ++i) box->addString(list_.lineText(i));
    box->setCurSel(list_.startEntry);
}

// The tempo field's initial text becomes the list's tempo, and both clock checks show their stored
// settings.
ProcessStatus MIDIloopEditor::handleCreate() {
    initPlayerControls(control<paneo::ComboBox>(ids::kPortCombo), control(ids::kPlayButton));
    if (paneo::ListBox* box = listBox()) box->setTabStops({listTabStop});
    if (paneo::BasicWindow* tempo = control(ids::kTempoEdit)) list_.tempo = tempo->getText();
    if (paneo::BasicWindow* position = control(ids::kPositionLabel)) position->setText(tix::STRING(""));
    showStoredCheck(findChild(ids::kSendClockCheck), sendClockSetting);
    showStoredCheck(findChild(ids::kClockCountInCheck), clockCountInSetting);
    return paneo::psProcessed;
}

// --- the list ---

void MIDIloopEditor::handleFileDrop(const tix::STRING& path, int, int) {
    // Files that are not .mid or .drum are ignored. An accepted file's line is appended without
    // rebuilding the box, and it becomes the selection.
    if (!list_.addLoopEntry(path.str())) return;
    if (paneo::ListBox* box = listBox()) {
        box->addString(list_.lineText(list_.entries.size() - 1));
        box->setCurSel(list_.startEntry);
    }
}

ProcessStatus MIDIloopEditor::handleButtonClick(int id) {
    const int line = selectedLine();
    paneo::ListBox* box = listBox();
    switch (id) {
        case paneo::idOk:
            // Enter (the window has no default button): the tempo field's value is taken.
            applyTempo();
            return paneo::psProcessed;
        case ids::kOpenButton:
            openLoopFile();
            return paneo::psProcessed;
        case ids::kSaveAsButton:
            saveLoopAs();
            return paneo::psProcessed;
        case ids::kCounterUpButton:
        case ids::kCounterDownButton:
            // Only the changed line's text is replaced, and that line is kept selected.
            if (line >= 0 && list_.changeCounter(size_t(line), id == ids::kCounterUpButton ? +1 : -1) && box) {
                box->setItemText(line, list_.lineText(size_t(line)));
                box->setCurSel(line);
            }
            return paneo::psProcessed;
        case ids::kMoveUpButton:
        case ids::kMoveDownButton: {
            if (line < 0) return paneo::psProcessed;
            const bool up = id == ids::kMoveUpButton;
            // Nothing is redrawn when there is no neighbour to swap with.
            if (!(up ? list_.swapWithPrevious(size_t(line)) : list_.swapWithNext(size_t(line)))) return paneo::psProcessed;
            const int other = up ? line - 1 : line + 1;
            if (box) {
                box->setItemText(line, list_.lineText(size_t(line)));
                box->setItemText(other, list_.lineText(size_t(other)));
                // The selection follows the moved entry to its new place, as swapWith* did for
                // startEntry.
                box->setCurSel(other);
            }
            return paneo::psProcessed;
        }
        default:
            return MIDIloopEditor_form::handleButtonClick(id);
    }
}

ProcessStatus MIDIloopEditor::handleCommand(int id) {
    if (id == ids::kPlayButton) {
        togglePlay();
        return paneo::psProcessed;
    }
    // Read when the player starts.
    if (id == ids::kSendClockCheck) {
        storeCheck(findChild(ids::kSendClockCheck), sendClockSetting);
        return paneo::psProcessed;
    }
    if (id == ids::kClockCountInCheck) {
        storeCheck(findChild(ids::kClockCountInCheck), clockCountInSetting);
        return paneo::psProcessed;
    }
    // Commands not handled here go to the parent window.
    return paneo::psPostToParent;
}

ProcessStatus MIDIloopEditor::handleSelectionChange(int id) {
    if (id == ids::kEntryList) {
        list_.startEntry = selectedLine();
        return paneo::psProcessed;
    }
    if (id == ids::kPortCombo) {
        // The chosen port becomes defaultPort, which the next play opens.
        if (portCombo_ && portCombo_->getCurSel() >= 0) defaultPort = size_t(portCombo_->getCurSel());
        return paneo::psProcessed;
    }
    return MIDIloopEditor_form::handleSelectionChange(id);
}

// --- building and playing ---

bool MIDIloopEditor::buildLoopEvents() {
    // The tempo is checked before building; a bad tempo gets a message box and the song is left as
    // it was.
    syncFromControls();
    int32_t tempo = 0;
    if (!parseLoopTempo(list_.tempo, tempo)) {
        paneo::messageBox(this, paneo::findString(badTempoTextId), messageTitle, paneo::mbOk | paneo::mbIconError);
        return false;
    }
    lastBuild_ = loops::buildLoopEvents(list_, tempo, song);
    // When the path has no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is
    // used.
    auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    if (lastBuild_.limit != loops::LoopLimit::none) {
        // Nothing was built: the entry that breaks the bound is named in the status line.
        const int id = lastBuild_.limit == loops::LoopLimit::events ? tooManyEventsTextId : tooLongTextId;
        // The entry is numbered from 1; for example, limitEntry 2 on drums/b.drum shows the text,
        // then "3 (b.drum)".
        setStatus(tix::STRING((paneo::findString(id).str() + std::to_string(lastBuild_.limitEntry + 1) + " (" +
                               name(lastBuild_.limitPath) + ")")
                                  .c_str()));
        return false;
    }
    // The start times the build wrote into the entries are copied for showPosition. The selection
    // at build time is kept so that a stop can restore it.
    startTimes_.clear();
    for (const LoopEntry& e : list_.entries) startTimes_.push_back(e.startTime);
    playedStartEntry_ = list_.startEntry;
    // Named once per build, so the user knows why a song is missing from the loop.
    std::string status;
    // The three groups are separated by three spaces and the names within a group by ", ".
    if (!lastBuild_.skipped.empty()) {
        status = paneo::findString(skippedTextId).str();
        for (size_t i = 0; i < lastBuild_.skipped.size(); ++i) status += (i ? ", " : "") + name(lastBuild_.skipped[i]);
    }
    if (!lastBuild_.missing.empty()) {
        if (!status.empty()) status += "   ";
        status += paneo::findString(missingTextId).str();
        for (size_t i = 0; i < lastBuild_.missing.size(); ++i) status += (i ? ", " : "") + name(lastBuild_.missing[i]);
    }
    if (!lastBuild_.refused.empty()) {
        if (!status.empty()) status += "   ";
        status += paneo::findString(refusedTextId).str();
        for (size_t i = 0; i < lastBuild_.refused.size(); ++i) status += (i ? ", " : "") + name(lastBuild_.refused[i]);
    }
    // An empty status clears the line left by an earlier build.
    setStatus(tix::STRING(status.c_str()));
    return true;
}

void MIDIloopEditor::applyTempo() {
    syncFromControls();
    int32_t tempo = 0;
    if (!parseLoopTempo(list_.tempo, tempo)) {
        paneo::messageBox(this, paneo::findString(badTempoTextId), messageTitle, paneo::mbOk | paneo::mbIconError);
        return;
    }
    // A running loop is heard at the new tempo at once: it starts again, built anew.
    if (player_) {
        // With player_ now empty, togglePlay starts a new run, built at the new tempo.
        stopLoopPlayer();
        togglePlay();
    }
}

void MIDIloopEditor::togglePlay() {
    if (player_) {
        stopLoopPlayer();
        return;
    }
    // Nothing plays when the build fails or yields no events.
    if (!buildLoopEvents() || song.eventCount() == 0) return;
    if (portCombo_ && portCombo_->getCurSel() >= 0) defaultPort = size_t(portCombo_->getCurSel());
    // When the port cannot be opened, no player is made.
    if (!ports::openOutputDevice(defaultPort)) return;
    openedPort_ = defaultPort;
    flashes_ = 0;
    // Each run gets a fresh serial. reports_ is replaced only here, after any earlier player has
    // been stopped.
    reports_ = std::make_unique<Reports>(*this, ++runSerial_);
    player_ = tix::Ref<MidiLoopPlayerThread>(
        new MidiLoopPlayerThread(player::makeSongSnapshot(song), lastBuild_.startTime, defaultPort, reports_.get()));
    // The clock goes only to the play port; the count-in option is taken from its check box at
    // start.
    if (checkState(findChild(ids::kSendClockCheck)))
        player_->setClockPorts({defaultPort}, checkState(findChild(ids::kClockCountInCheck)));
    player_->StartThread();
    showStopCaption();
}

void MIDIloopEditor::stopLoopPlayer() {
    if (!player_) return;
    // player_ is emptied before the thread is stopped. During the dispatch, handleMessage
    // therefore drops reports, and a nested stopLoopPlayer returns at once.
    tix::Ref<MidiLoopPlayerThread> stopping = std::move(player_);
    player_.reset();
    tix::StopAndDispatch(stopping);
    tix::purgeFinishedThreads();
    // Reports still queued belong to a run that is over.
    ++runSerial_;
    ports::closeOutputDevice(openedPort_);
    // Window updates are skipped when the window no longer exists, as in the destructor.
    if (isCreated()) {
        flashWindow(false);
        // During play, showPosition moves the selection; this puts back the entry selected at
        // build time.
        list_.startEntry = playedStartEntry_;
        if (paneo::ListBox* box = listBox()) {
            if (box->isMultiple()) box->clearSelection();
            selectLine(playedStartEntry_);
        }
        showPlayCaption();
    }
}

// The label is updated, and then the line whose entry holds eventTime is selected.
void MIDIloopEditor::showPosition(uint32_t bar, uint32_t elapsedMs, uint32_t eventTime) {
    if (paneo::BasicWindow* label = control(ids::kPositionLabel))
        label->setText(tix::STRING(formatLoopPosition(bar, elapsedMs).c_str()));
    const int lines = listBox() ? listBox()->count() : 0;
    if (lines == 0) return;
    int line = lines - 1;
    for (size_t i = 1; i < startTimes_.size() && int(i) < lines; ++i) {
        if (startTimes_[i] > int64_t(eventTime)) {
            line = int(i) - 1;
            break;
        }
    }
    selectLine(line);
}

ProcessStatus MIDIloopEditor::handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (handlePortListMessage(message)) return paneo::psProcessed;
    if (message == bridge::kLoopPositionMessage) {
        // Positions are shown only for the current run.
        if (player_ && uint32_t(uint64_t(lParam) >> 32) == runSerial_)
            showPosition(uint32_t(wParam >> 32), uint32_t(wParam & 0xFFFFFFFFu), uint32_t(uint64_t(lParam) & 0xFFFFFFFFu));
        return paneo::psProcessed;
    }
    if (message == flashMessage || message == countInEndedMessage || message == finishedMessage) {
        // Reports from a stopped or earlier run are dropped.
        if (!player_ || uint32_t(lParam) != runSerial_) return paneo::psProcessed;
        if (message == flashMessage) {
            const bool on = (wParam & 0x100u) != 0;
            if (on) ++flashes_;
            // Flash-on messages are counted in flashes_; flashWindow(true) is called only when the
            // requested state differs from the current one.
            if (on != isFlashed()) flashWindow(true);
        } else if (message == countInEndedMessage) {
            flashWindow(false);
        } else {
            // A limited run that ended is handled as a stop, so the port closes and the selection
            // is restored.
            stopLoopPlayer();
        }
        return paneo::psProcessed;
    }
    return MIDIloopEditor_form::handleMessage(message, wParam, lParam);
}

// --- files ---

void MIDIloopEditor::openLoopFile(const std::string& fileName) {
    // Any running loop is stopped before the question or the dialog.
    stopLoopPlayer();
    // The question is asked only when the list is modified and its text is not empty. No goes on
    // to load; Yes followed by a cancelled or failed save keeps the list.
    if (list_.modified && !paneo::findString(saveQuestionId).empty() &&
        paneo::messageBox(this, paneo::findString(saveQuestionId), messageTitle,
                          paneo::mbYesNo | paneo::mbIconQuestion) == paneo::idYes &&
        !saveLoopAs())
        return;  // Yes, then no save: the list stays as it is
    std::string path = fileName;
    if (path.empty()) {
        paneo::OpenFileDialog dialog(openTitleId, {loopFilterId}, {"loop"});
        if (!list_.fileName.empty()) dialog.setFileName(tix::STRING(list_.fileName.c_str()));
        if (!dialog.execute(this)) return;
        path = dialog.fileName().str();
    }
    try {
        // The return value is not used; failures arrive as exceptions.
        list_.loadLoopFile(path);
    } catch (const tix::xml::WrongDocumentError& e) {
        // Nothing was read: the list stays as it was.
        const int id = e.problem() == tix::xml::RootProblem::empty    ? emptyFileTextId
                       : e.problem() == tix::xml::RootProblem::notXml ? notXmlTextId
                                                                      : wrongRootTextId;
        paneo::messageBox(this, tix::STRING((paneo::findString(id).str() + "\n\n" + path).c_str()), messageTitle,
                          paneo::mbOk | paneo::mbIconError);
        return;
    } catch (...) {
        // What was read before the error stays and is shown; the framework reports the error.
        refreshList();
        throw;
    }
    // The tempo field is updated only after a complete load.
    if (paneo::BasicWindow* tempo = control(ids::kTempoEdit)) tempo->setText(list_.tempo);
    refreshList();
}

void MIDIloopEditor::saveFailed(const std::string& path, int error) {
    // The message shows the text, then the path and the system's text for the error number.
    const std::string text =
        std::string(paneo::findString(saveFailedTextId).c_str()) + "\n\n" + path + ": " + std::strerror(error);
    paneo::messageBox(this, tix::STRING(text.c_str()), messageTitle, paneo::mbOk | paneo::mbIconError);
}

bool MIDIloopEditor::writeBuilt(const std::string& path, bool csv) {
    if (!buildLoopEvents()) {
        // Any build failure has already been reported, either by message box or status line; the
        // flag tells saveLoopAs not to report it again.
        tempoRefused_ = true;
        return false;
    }
    return csv ? midi::exportCsv(song, path) : midi::writeMidiFile(song, path, true);
}

bool MIDIloopEditor::saveLoopAs() {
    stopLoopPlayer();
    syncFromControls();
    // Filter 2 exports CSV and filter 3 a MIDI file; any other index writes the loop document.
    paneo::SaveFileAsDialog dialog(saveTitleId, {loopFilterId, csvFilterId, midiFilterId}, {"loop", "csv", "mid"});
    if (!list_.fileName.empty()) dialog.setFileName(tix::STRING(list_.fileName.c_str()));
    if (!dialog.execute(this)) return false;
    const std::string path = dialog.fileName().str();
    bool written = false;
    // Cleared for each save, so that only this save's build failure suppresses the error message.
    tempoRefused_ = false;
    switch (dialog.filterIndex()) {
        case 2:
            written = writeBuilt(path, true);
            break;
        case 3:
            written = writeBuilt(path, false);
            break;
        default:
            written = list_.saveLoopFile(path);
            break;
    }
    if (!written) {
        // A refused tempo has been reported already.
        if (!tempoRefused_) saveFailed(path, errno);
        return false;
    }
    // For CSV and MIDI exports too, the remembered name becomes this path and modified is cleared.
    list_.fileName = path;
    list_.modified = false;
    return true;
}

// Saves without a dialog; the controls' tempo and selection are copied into the list first.
bool MIDIloopEditor::writeLoopFile(const std::string& path) {
    syncFromControls();
    return list_.saveLoopFile(path);
}

// --- closing ---

bool MIDIloopEditor::canClose() {
    // The window state is saved and the player stopped before any question is asked.
    saveWindowState();
    stopLoopPlayer();
    if (list_.modified && !paneo::findString(saveQuestionId).empty()) {
        const int answer = paneo::messageBox(this, paneo::findString(saveQuestionId), messageTitle,
                                             paneo::mbYesNoCancel | paneo::mbIconQuestion);
        // Cancel keeps the window open.
        if (answer == paneo::idCancel) return false;
        // A list that was not saved keeps the window open: nothing is lost.
        if (answer == paneo::idYes && !saveLoopAs()) return false;
    }
    // The base class has the final say on closing.
    return MIDIloopEditor_form::canClose();
}

ProcessStatus MIDIloopEditor::handleDestroy() {
    // The player is stopped while the window still exists, so its selection and caption can still
    // be restored.
    stopLoopPlayer();
    return MIDIloopEditor_form::handleDestroy();
}

}  // namespace loops::gui

/*
 * Runs the drum pattern editor window. It joins a DrumPattern, built over the PlayerWindow song,
 * to the form's controls, to a PatternArea grid created inside the grid host control, and to a
 * DrumPlayerThread that plays the pattern on the chosen output port. The pattern calls back into
 * the window through the callbacks set in the constructor. The grid posts rowSelectedCommand and
 * velocityPickedMessage to the window. Starting the player opens the port and timer 1, and
 * stopping it closes both and clears the playhead. File commands first ask to save a modified
 * pattern.
 */
#include "drums/gui/MIDIdrumWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "bridge/PositionDisplay.h"
#include "bridge/WindowKit.h"
#include "drums/gui/PatternArea.h"
#include "drums/gui/PatternDialogs.h"
#include "foundation/Clock.h"
#include "foundation/Convert.h"
#include "foundation/Exceptions.h"
#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/Layout.h"
#include "paneo/MessageBox.h"
#include "paneoGUI/DrumIds.h"
#include "ports/OutputDevice.h"

namespace drums::gui {

namespace ids = paneoGUI::drum;
using paneo::ProcessStatus;

int MIDIdrumWindow::rememberedGridIndex = 6;  // "64"
int MIDIdrumWindow::rememberedNoteIndex = 4;  // "16"

namespace {

// A number field: optional "+" and decimal digits; an empty text is a format error too.
uint32_t strictUnsigned(const tix::STRING& text) {
    if (text.empty()) throw tix::BadNumericFormatError();
    return tix::toUint32(text.c_str());
}

}  // namespace

// The pattern is constructed over song, and events_ is given this window for both of its
// references.
MIDIdrumWindow::MIDIdrumWindow() : pattern_(&song), events_(*this, *this) {
    pattern_.repaint = [this] {
        if (area_) area_->refresh();
    };
    // Keeps row in view by moving firstVisibleRow as little as possible. With 10 visible rows and
    // firstVisibleRow 0, row 12 sets it to 3, so rows 3 to 12 show. At least one row counts as
    // visible, so an area too small for any row still scrolls.
    pattern_.scrollIntoView = [this](int row) {
        if (!area_) return;
        const int visible = std::max(1, area_->visibleRows());
        if (row < pattern_.firstVisibleRow) pattern_.firstVisibleRow = row;
        if (row >= pattern_.firstVisibleRow + visible) pattern_.firstVisibleRow = row - visible + 1;
    };
    pattern_.stopPlayer = [this] { stopDrumPlayer(); };
    pattern_.selectionChanged = [this](int row) {
        // Player tracks are numbered from 1 and pattern rows from 0, so row 0 plays as track 1 and
        // a row of -1 gives track 0.
        if (player_) player_->setSelectedTrack(row + 1);
    };
}

MIDIdrumWindow::~MIDIdrumWindow() {
    // A window destroyed without its destroy message still ends its player.
    pattern_.repaint = nullptr;
    stopDrumPlayer();
}

bool MIDIdrumWindow::open(paneo::CallbackWindow* owner, const std::string& fileName) {
    // A window whose form cannot be built returns false before anything is shown or loaded.
    if (!build(owner)) return false;
    restorePosition();
    show();
    // The file is loaded only after the window is shown, so the save question and any load error
    // appear over a visible window.
    if (!fileName.empty()) openPattern(fileName);
    return true;
}

paneo::ComboBox* MIDIdrumWindow::combo(int id) const { return control<paneo::ComboBox>(id); }
paneo::TrackBar* MIDIdrumWindow::slider(int id) const { return control<paneo::TrackBar>(id); }
paneo::UpDownButton* MIDIdrumWindow::barCounter() const { return control<paneo::UpDownButton>(ids::kBarCounter); }

// The error text is looked up by its id, and the box reuses the question title text.
void MIDIdrumWindow::error(int textId) {
    paneo::messageBox(this, paneo::findString(textId), paneo::findString(questionTitleId),
                      paneo::mbOk | paneo::mbIconError);
}

ProcessStatus MIDIdrumWindow::handleCreate() {
    // The port chooser is filled here, before selectPort further down reads its selection.
    initPlayerControls(combo(ids::kPortCombo), control(ids::kPlayButton));
    showStoredCheck(findChild(ids::kSendClockCheck), sendClockSetting);
    if (paneo::ComboBox* c = combo(ids::kDenominatorCombo)) c->setCurSel(0);
    if (paneo::BasicWindow* e = control(ids::kTempoEdit)) e->setText(tix::intToString(song.tempo));
    if (paneo::BasicWindow* e = control(ids::kNumeratorEdit)) e->setText(tix::uintToString(song.numerator));
    if (paneo::UpDownButton* counter = barCounter()) {
        counter->setRange(1, DrumPattern::maxBars);
        counter->setPosition(1);
    }
    // The grid lives inside the host control. If its window cannot be created, it is deleted and
    // area_ stays null, which every later use of area_ checks.
    if (paneo::BasicWindow* host = control(ids::kGridHost)) {
        area_ = new PatternArea(pattern_, this);
        const paneo::Size size = host->clientSize();
        area_->move(0, 0, size.width, size.height);
        if (!area_->create(host)) {
            delete area_;
            area_ = nullptr;
        } else {
            // Both scroll bars start hidden; refresh shows each one only when the bars or rows
            // need it.
            area_->showScrollBar(paneo::sbHorz, false);
            area_->showScrollBar(paneo::sbVert, false);
        }
        // A single-child layout manager is added only when the host has none, so the grid fills
        // the host and follows its size.
        if (!host->layoutManager()) host->setLayoutManager(std::make_unique<paneo::SingleChildManager>(paneo::Margins{}));
        host->layoutChildren();
    }
    enableRowButtons();
    // Both divisor choosers are refilled from DrumPattern::divisors, so the remembered indices
    // select the same values the pattern is given below.
    for (int id : {ids::kGridDivisorCombo, ids::kNoteDivisorCombo}) {
        if (paneo::ComboBox* c = combo(id)) {
            c->clear();
            for (int d : DrumPattern::divisors) c->addString(tix::intToString(d));
        }
    }
    if (paneo::ComboBox* c = combo(ids::kPlayModeCombo)) c->setCurSel(0);
    if (paneo::ComboBox* c = combo(ids::kGridDivisorCombo)) c->setCurSel(rememberedGridIndex);
    if (paneo::ComboBox* c = combo(ids::kNoteDivisorCombo)) c->setCurSel(rememberedNoteIndex);
    // The pattern takes the divisors straight from the remembered indices, so the grid and the
    // choosers agree from the start.
    pattern_.gridDivisor = DrumPattern::divisors[rememberedGridIndex];
    pattern_.noteDivisor = DrumPattern::divisors[rememberedNoteIndex];
    selectPort();
    // Both sliders span the MIDI velocity range 0 to 127. The on slider starts at full velocity
    // and the off slider at zero, and the pattern's velocities are set to the same values below.
    for (auto [id, value] : {std::pair{ids::kOnVelocitySlider, 127}, std::pair{ids::kOffVelocitySlider, 0}}) {
        if (paneo::TrackBar* s = slider(id)) {
            s->setRange(0, 127);
            s->setPosition(value);
        }
    }
    pattern_.onVelocity = 127;
    pattern_.offVelocity = 0;
    if (area_) area_->refresh();
    return paneo::psProcessed;
}

// The volume and stereo buttons are enabled only while the pattern has at least one row.
void MIDIdrumWindow::enableRowButtons() {
    const bool rows = pattern_.rowCount() > 0;
    for (int id : {ids::kPatternVolumeButton, ids::kPatternStereoButton})
        if (paneo::BasicWindow* w = control(id)) w->enable(rows);
}

// After the voice list is refilled its first name is selected. With no names it stays empty, and
// Add row then does nothing because it needs a selection.
void MIDIdrumWindow::fillVoices() {
    paneo::ComboBox* c = combo(ids::kVoiceCombo);
    if (!c) return;
    c->clear();
    for (const tix::STRING& name : pattern_.voiceNames()) c->addString(name);
    if (c->count() > 0) c->setCurSel(0);
}

void MIDIdrumWindow::selectPort() {
    // A port chosen in the combo replaces defaultPort; with nothing chosen, defaultPort keeps its
    // value.
    if (portCombo_ && portCombo_->getCurSel() >= 0) defaultPort = size_t(portCombo_->getCurSel());
    // A first window fills the voice list even when the kit was loaded before.
    const bool reloaded = pattern_.selectPort(defaultPort);
    if (reloaded || (combo(ids::kVoiceCombo) && combo(ids::kVoiceCombo)->count() == 0)) fillVoices();
}

void MIDIdrumWindow::selectDenominator(uint32_t denominator) {
    bridge::selectOrAddItem(combo(ids::kDenominatorCombo), tix::uintToString(denominator));
}

void MIDIdrumWindow::showBars() {
    if (paneo::UpDownButton* counter = barCounter()) counter->setPosition(pattern_.bars);
}

void MIDIdrumWindow::showMeter() {
    if (paneo::BasicWindow* e = control(ids::kTempoEdit)) e->setText(tix::intToString(song.tempo));
    if (paneo::BasicWindow* e = control(ids::kNumeratorEdit)) e->setText(tix::uintToString(song.numerator));
    selectDenominator(song.denominator);
    showBars();
}

// --- playing ---

void MIDIdrumWindow::togglePlay() {
    if (player_)
        stopDrumPlayer();
    else
        startDrumPlayer();
}

void MIDIdrumWindow::startDrumPlayer() {
    if (player_) return;
    const uint32_t barLength = pattern_.barLength();
    // The bar counter decides how many bars play, at least 1; without the counter the pattern's
    // own bar count is used. For example, a bar length of 2000 over 3 bars gives the player a
    // length of 6000.
    const uint32_t bars = barCounter() ? uint32_t(std::max(1, barCounter()->getPosition())) : pattern_.bars;
    if (portCombo_ && portCombo_->getCurSel() >= 0) defaultPort = size_t(portCombo_->getCurSel());
    pattern_.port = defaultPort;
    // If the port cannot be opened, nothing starts and no message is shown.
    if (!ports::openOutputDevice(defaultPort)) return;
    // The opened port is kept apart from defaultPort, which may change during play, so
    // stopDrumPlayer closes the port that was actually opened.
    playerPort_ = defaultPort;
    player_ = tix::Ref<DrumPlayerThread>(new DrumPlayerThread(pattern_.feed(), barLength * bars, defaultPort, &events_));
    player_->setSelectedTrack(pattern_.selectedRow + 1);
    player_->setPlayMode(combo(ids::kPlayModeCombo) ? combo(ids::kPlayModeCombo)->getCurSel() : 0);
    // Clock output is decided only at start, from the check box; changing the box during play
    // takes effect at the next start.
    if (checkState(findChild(ids::kSendClockCheck))) player_->setClockPorts({defaultPort});
    player_->StartThread();
    showStopCaption();
    // While the player runs, timer 1 calls followPlayer every followPeriodMs; stopDrumPlayer kills
    // the timer.
    setTimer(1, followPeriodMs);
}

void MIDIdrumWindow::stopDrumPlayer() {
    if (!player_) return;
    // Forgotten first, so that nothing dispatched meanwhile sees a player that is going.
    tix::Ref<DrumPlayerThread> stopping = std::move(player_);
    player_.reset();
    // The output port is closed only after the player has been stopped and finished threads
    // purged, so the port is not closed while the thread still uses it.
    tix::StopAndDispatch(stopping);
    tix::purgeFinishedThreads();
    ports::closeOutputDevice(playerPort_);
    showPlayCaption();
    killTimer(1);
    // A playhead of -1 hides it and lets the grid follow the played bar again on the next start.
    if (area_) area_->setPlayhead(-1);
}

// The window ignores song-end and note reports; the caption and position reports drive its
// display.
void MIDIdrumWindow::songEnded(uint64_t) {}

void MIDIdrumWindow::changeCaption(player::CaptionChange change) {
    if (change == player::CaptionChange::playCaption) showPlayCaption();
    if (change == player::CaptionChange::stopCaption) showStopCaption();
}

void MIDIdrumWindow::showNote(uint32_t, size_t, player::NoteSide) {}

void MIDIdrumWindow::showPosition(const tix::STRING&, uint32_t) { followPlayer(); }

void MIDIdrumWindow::followPlayer() {
    // A start time of zero is taken as a player that has not begun, so nothing moves yet.
    if (!player_ || player_->startedAt() == 0) return;
    const uint64_t now = tix::processMicroseconds();
    // Elapsed time is in milliseconds, and is held at zero if the clock reads earlier than the
    // start.
    const uint64_t elapsed = now > player_->startedAt() ? (now - player_->startedAt()) / 1000 : 0;
    const uint32_t length = player_->patternLength();
    // The playhead wraps with the played length: a length of 4000 with 9500 elapsed puts it at
    // 1500.
    if (area_) area_->setPlayhead(int64_t(length > 0 ? elapsed % length : 0));
    if (paneo::BasicWindow* label = control(ids::kPositionLabel)) {
        const tix::STRING text =
            player::gui::formatPatternPosition(elapsed, pattern_.barLength(), length, paneo::findString(barWordId));
        // The label is rewritten only when its text differs, not on every timer tick.
        if (label->getText().view() != text.view()) label->setText(text);
    }
}

// --- tempo and files ---

void MIDIdrumWindow::applyMeter() {
    paneo::BasicWindow* numeratorEdit = control(ids::kNumeratorEdit);
    paneo::ComboBox* denominatorCombo = combo(ids::kDenominatorCombo);
    paneo::BasicWindow* tempoEdit = control(ids::kTempoEdit);
    // The player is stopped before any field is parsed, so even a refused value leaves it stopped.
    stopDrumPlayer();
    // The denominator is parsed before the numerator, and a non-numeric text in either one throws
    // out of this method.
    const uint32_t denominator = strictUnsigned(denominatorCombo ? denominatorCombo->getText() : tix::STRING());
    const uint32_t numerator = strictUnsigned(numeratorEdit ? numeratorEdit->getText() : tix::STRING());
    if (numerator == 0 || denominator == 0) {
        error(badSignatureTextId);
        showMeter();
        return;
    }
    // A bad tempo changes nothing: signature, tempo, times and bars stay, and the fields show them.
    uint32_t tempo = 0;
    // For a tempo that is not a number, the fields are reset to the pattern's values before the
    // format error is rethrown to the caller.
    try {
        tempo = strictUnsigned(tempoEdit ? tempoEdit->getText() : tix::STRING());
    } catch (...) {
        showMeter();
        throw;
    }
    // Zero, and any value above the largest signed 32-bit number, is refused as a tempo.
    if (tempo == 0 || tempo > 0x7FFFFFFF) {
        error(badTempoTextId);
        showMeter();
        return;
    }
    // The pattern changes only once all three values are accepted, and the bar counter is then
    // refreshed from it.
    pattern_.applyMeter(numerator, denominator, tempo);
    showBars();
}

bool MIDIdrumWindow::saveFirst() {
    // Both an unmodified pattern and a No answer let the caller go on.
    if (!pattern_.modified) return true;
    if (paneo::messageBox(this, paneo::findString(saveQuestionId), paneo::findString(questionTitleId),
                          paneo::mbYesNo | paneo::mbIconQuestion) != paneo::idYes)
        return true;
    // Yes, then a cancelled or failed save: the pattern stays as it is.
    return saveAs();
}

void MIDIdrumWindow::newPattern() {
    if (!saveFirst()) return;
    pattern_.clearPattern();
    showMeter();
    enableRowButtons();
}

bool MIDIdrumWindow::openPattern(const std::string& fileName) {
    if (!saveFirst()) return false;
    std::string path = fileName;
    // Without a name, the open dialog starts at the current file. Cancelling it returns false and
    // leaves a running player playing.
    if (path.empty()) {
        paneo::OpenFileDialog dialog(openTitleId, {drumFilterId}, {"drum"});
        if (!pattern_.fileName.empty()) dialog.setFileName(tix::STRING(pattern_.fileName.c_str()));
        if (!dialog.execute(this)) return false;
        path = dialog.fileName().str();
    }
    // The player stops only once a file has been chosen.
    stopDrumPlayer();
    int result;
    try {
        result = pattern_.loadPattern(path);
    } catch (const tix::OpenReadError& e) {
        // Names the file and the reason: missing, unreadable, a device or pipe, too large.
        paneo::messageBox(this, tix::STRING(e.what()), tix::STRING(""), paneo::mbOk | paneo::mbIconError);
        return false;
    }
    // Any result other than midiFileOk is a text id, looked up and shown as the message.
    if (result != midi::midiFileOk) {
        paneo::messageBox(this, paneo::findString(result), tix::STRING(""), paneo::mbOk | paneo::mbIconError);
        return false;
    }
    // songFileName changes only after a successful load.
    songFileName = tix::STRING(path.c_str());
    // When the loaded pattern names another port that is in the chooser's list, the chooser and
    // defaultPort switch to it and the voice list is refilled. A port outside the list leaves the
    // chooser as it is.
    if (portCombo_ && pattern_.port < size_t(portCombo_->count()) && pattern_.port != defaultPort) {
        portCombo_->setCurSel(int(pattern_.port));
        defaultPort = pattern_.port;
        fillVoices();
    }
    showMeter();
    enableRowButtons();
    if (area_) area_->refresh();
    return true;
}

bool MIDIdrumWindow::saveAs() {
    paneo::SaveFileAsDialog dialog(saveTitleId, {drumFilterId, csvFilterId, midiFilterId}, {"drum", "csv", "mid"});
    if (!pattern_.fileName.empty()) dialog.setFileName(tix::STRING(pattern_.fileName.c_str()));
    if (!dialog.execute(this)) return false;
    const std::string path = dialog.fileName().str();
    // Filter indices count from 1 in the order the filters are listed: 2 is the csv filter, 3 the
    // MIDI filter, and any other index saves a .drum file.
    const PatternFileKind kind = dialog.filterIndex() == 2   ? PatternFileKind::csv
                                 : dialog.filterIndex() == 3 ? PatternFileKind::mid
                                                             : PatternFileKind::drum;
    if (!pattern_.savePattern(path, kind)) {
        // errno is read straight after the failed save, so the message gives the path with its
        // system error text.
        const std::string text = std::string(paneo::findString(saveFailedTextId).c_str()) + "\n\n" + path + ": " +
                                 std::strerror(errno);
        paneo::messageBox(this, tix::STRING(text.c_str()), paneo::findString(questionTitleId),
                          paneo::mbOk | paneo::mbIconError);
        return false;
    }
    return true;
}

bool MIDIdrumWindow::writePatternFile(const std::string& path) {
    // The port is taken from the chooser as startDrumPlayer does it, so the file records the port
    // the window shows.
    if (portCombo_ && portCombo_->getCurSel() >= 0) defaultPort = size_t(portCombo_->getCurSel());
    pattern_.port = defaultPort;
    if (!pattern_.savePattern(path, PatternFileKind::drum)) return false;
    songFileName = tix::STRING(path.c_str());
    return true;
}

void MIDIdrumWindow::volumeDialog() {
    // The dialog changes pattern_ only through apply after OK; a dialog that cannot be built does
    // nothing.
    PatternVolumeDialog dialog(pattern_);
    if (!dialog.build(this)) return;
    if (dialog.runModal() == paneo::mrOk) dialog.apply();
}

void MIDIdrumWindow::stereoDialog() {
    PatternStereoDialog dialog(pattern_);
    if (!dialog.build(this)) return;
    if (dialog.runModal() == paneo::mrOk) dialog.apply();
}

// --- slots ---

ProcessStatus MIDIdrumWindow::handleCommand(int id) {
    switch (id) {
        case ids::kPlayButton:
            togglePlay();
            break;
        // The grid posts this command when a row is clicked, and a running player follows the new
        // selection.
        case rowSelectedCommand:
            if (player_) player_->setSelectedTrack(pattern_.selectedRow + 1);
            break;
        case ids::kPatternVolumeButton:
            volumeDialog();
            break;
        case ids::kSendClockCheck:
            // Read when the player starts.
            storeCheck(findChild(ids::kSendClockCheck), sendClockSetting);
            break;
        case ids::kApplyTempoButton:
            applyMeter();
            break;
        case ids::kAddRowButton: {
            paneo::ComboBox* c = combo(ids::kVoiceCombo);
            if (c && c->getCurSel() >= 0) pattern_.addRow(c->itemText(c->getCurSel()));
            enableRowButtons();
            break;
        }
        case ids::kPatternStereoButton:
            stereoDialog();
            break;
        // With a row selected, that row is deleted; otherwise deleteAtMarker is used. The player's
        // track is then updated because the selection may have changed.
        case ids::kDeleteButton:
            if (pattern_.selectedRow >= 0)
                pattern_.deleteRow(pattern_.selectedRow);
            else
                pattern_.deleteAtMarker();
            enableRowButtons();
            if (player_) player_->setSelectedTrack(pattern_.selectedRow + 1);
            break;
        case ids::kCopyButton:
            pattern_.copySelection(true);
            break;
        case ids::kMoveButton:
            pattern_.copySelection(false);
            break;
        case ids::kInsertGapButton:
            // Inserting a gap can change the bar count, so the counter is refreshed.
            pattern_.insertGap();
            showBars();
            break;
        case ids::kNewButton:
            newPattern();
            break;
        case ids::kOpenButton:
            openPattern();
            break;
        case ids::kSaveAsButton:
            saveAs();
            break;
        default:
            // Any id not handled here goes to the form's own handler.
            return MIDIdrumWindow_form::handleCommand(id);
    }
    return paneo::psProcessed;
}

ProcessStatus MIDIdrumWindow::handleSelectionChange(int id) {
    switch (id) {
        case ids::kPortCombo:
            selectPort();
            return paneo::psProcessed;
        case ids::kGridDivisorCombo:
            // Only a real selection (index 0 or above) is remembered, both for this pattern and
            // for the next window.
            if (paneo::ComboBox* c = combo(id); c && c->getCurSel() >= 0) {
                rememberedGridIndex = c->getCurSel();
                pattern_.gridDivisor = DrumPattern::divisors[rememberedGridIndex];
                if (area_) area_->refresh();
            }
            return paneo::psProcessed;
        case ids::kNoteDivisorCombo:
            if (paneo::ComboBox* c = combo(id); c && c->getCurSel() >= 0) {
                rememberedNoteIndex = c->getCurSel();
                // The grid draws only gridDivisor, so a new note divisor needs no refresh.
                pattern_.noteDivisor = DrumPattern::divisors[rememberedNoteIndex];
            }
            return paneo::psProcessed;
        case ids::kPlayModeCombo:
            // A running player takes the new play mode at once; a stopped one reads it when it
            // starts.
            if (player_ && combo(id)) player_->setPlayMode(combo(id)->getCurSel());
            return paneo::psProcessed;
        // These choices are read only when applied or when a row is added, so selecting one does
        // nothing by itself.
        case ids::kDenominatorCombo:
        case ids::kVoiceCombo:
            return paneo::psProcessed;
        default:
            return MIDIdrumWindow_form::handleSelectionChange(id);
    }
}

ProcessStatus MIDIdrumWindow::handleScrollCommand(int id) {
    switch (id) {
        case ids::kOnVelocitySlider:
            // The position is clamped to 0 to 127 before it is narrowed to a byte.
            if (paneo::TrackBar* s = slider(id)) pattern_.onVelocity = uint8_t(std::clamp(s->getPosition(), 0, 127));
            return paneo::psProcessed;
        case ids::kOffVelocitySlider:
            if (paneo::TrackBar* s = slider(id)) pattern_.offVelocity = uint8_t(std::clamp(s->getPosition(), 0, 127));
            return paneo::psProcessed;
        case ids::kBarCounter:
            if (paneo::UpDownButton* counter = barCounter()) {
                // The bar count is clamped to 1 to maxBars before the pattern is resized.
                pattern_.setBars(uint16_t(std::clamp(counter->getPosition(), 1, int(DrumPattern::maxBars))));
            }
            return paneo::psProcessed;
        default:
            return MIDIdrumWindow_form::handleScrollCommand(id);
    }
}

ProcessStatus MIDIdrumWindow::handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Player reports are tried first, then port-list messages.
    if (player::gui::dispatchPlayerMessage(message, wParam, lParam, *this)) return paneo::psProcessed;
    if (handlePortListMessage(message)) return paneo::psProcessed;
    // The grid posts this after a right-click pick, with the on velocity in wParam and the off
    // velocity in lParam. The pattern already holds both values, so only the sliders move.
    if (message == velocityPickedMessage) {
        if (paneo::TrackBar* s = slider(ids::kOnVelocitySlider)) s->setPosition(int(wParam));
        if (paneo::TrackBar* s = slider(ids::kOffVelocitySlider)) s->setPosition(int(lParam));
        return paneo::psProcessed;
    }
    return MIDIdrumWindow_form::handleMessage(message, wParam, lParam);
}

bool MIDIdrumWindow::canClose() {
    // Window state is saved and the player stopped before the question, so a Cancel still leaves
    // the player stopped.
    saveWindowState();
    stopDrumPlayer();
    if (pattern_.modified) {
        const int answer = paneo::messageBox(this, paneo::findString(saveQuestionId), paneo::findString(questionTitleId),
                                             paneo::mbYesNoCancel | paneo::mbIconQuestion);
        if (answer == paneo::idCancel) return false;
        // A pattern that could not be saved keeps the window open.
        if (answer == paneo::idYes && !saveAs()) return false;
    }
    return MIDIdrumWindow_form::canClose();
}

ProcessStatus MIDIdrumWindow::handleDestroy() {
    // The player is stopped before the form's destroy handling, so its thread ends while the
    // window still exists.
    stopDrumPlayer();
    return MIDIdrumWindow_form::handleDestroy();
}

}  // namespace drums::gui

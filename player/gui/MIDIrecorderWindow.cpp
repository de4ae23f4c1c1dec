#include "player/gui/MIDIrecorderWindow.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "bridge/MessageRanges.h"
#include "bridge/PositionDisplay.h"
#include "bridge/PostedMidiInput.h"
#include "bridge/WindowKit.h"
#include "bridge/WindowOpeners.h"
#include "foundation/Clock.h"
#include "foundation/Convert.h"
#include "foundation/Exceptions.h"
#include "midi/CsvExport.h"
#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/Layout.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Text.h"
#include "paneoGUI/FilterIds.h"
#include "paneoGUI/RecorderIds.h"
#include "player/ChannelSettingSend.h"
#include "player/SettingsFile.h"
#include "player/gui/MIDIchannelsWindow.h"
#include "player/gui/MIDIfilterWindow.h"
#include "player/gui/MetronomWindow.h"
#include "player/gui/PianoArea.h"
#include "ports/OutputDevice.h"

namespace player::gui {

namespace ids = paneoGUI::recorder;
using paneo::ProcessStatus;

namespace {

const char* const messageTitle = "MIDI Recorder";

// A number field: optional "+" and decimal digits, nothing else; an empty text is a format error too.
uint32_t strictUnsigned(const tix::STRING& text) {
    if (text.empty()) throw tix::BadNumericFormatError();
    return tix::toUint32(text.c_str());
}

}  // namespace

MIDIrecorderWindow::MIDIrecorderWindow()
    : bridge::PostedMidiInput(static_cast<paneo::CallbackWindow&>(*this)), path_(*this), events_(*this, *this) {}

MIDIrecorderWindow::~MIDIrecorderWindow() {
    // A window destroyed without its destroy message (never created) still lets go of its inputs
    // and its player.
    ports::closeInputDevices(this);
    stopPlayer();
    // The metronome thread only posts to this window, so waiting for it cannot block.
    if (metronome_) {
        metronome_->StopThread();
        metronome_->WaitForThread();
        metronome_.reset();
    }
}

bool MIDIrecorderWindow::open(paneo::CallbackWindow* owner) {
    if (!build(owner)) return false;
    restoreWindowState();
    // A second recorder (a file opened while one is open) does not hide the first.
    placeBesideOthers(*this, [](paneo::CallbackWindow& w) { return dynamic_cast<MIDIrecorderWindow*>(&w) != nullptr; });
    return true;
}

void MIDIrecorderWindow::initStatusDisplay() {
    baseCaption_ = getText();
    // The caption changes with the file name; the window's place is kept under the form's caption.
    setStateSection(baseCaption_);
    refreshStatus();
    setTimer(1, statusPeriodMs);
}

void MIDIrecorderWindow::handleTimer() { refreshStatus(); }

void MIDIrecorderWindow::refreshStatus() {
    if (isDestroyed() || !isCreated()) return;
    std::string caption = paneo::toFltk(baseCaption_);
    if (!songFileName.empty()) {
        const std::string path = songFileName.str();
        const size_t slash = path.find_last_of('/');
        caption += " - " + (slash == std::string::npos ? path : path.substr(slash + 1));
    }
    if (songModified) caption += " *";
    if (paneo::toFltk(getText()) != caption) setText(paneo::fromFltk(caption.c_str()));

    if (auto* label = findChild(positionLabelId)) {
        uint32_t length = songLength(song);
        uint32_t position = 0;
        if (state() == playing && player() && player()->startedAt() > 0) {
            const uint64_t now = tix::processMicroseconds();
            const uint64_t elapsed = now > player()->startedAt() ? (now - player()->startedAt()) / 1000 : 0;
            position = uint32_t(std::min<uint64_t>(elapsed, length));
        } else if (state() == recording) {
            position = length = uint32_t(tix::processMilliseconds() - recordStartMs_);
        }
        const tix::STRING text = formatSongPosition(position, length, song);
        if (label->getText().view() != text.view()) label->setText(text);
    }
    if (auto* b = control<paneo::PushButton>(ids::kRecordButton)) {
        const bool recordingNow = state() == recording;
        b->setSymbol(recordingNow ? paneo::ButtonSymbol::stop : paneo::ButtonSymbol::record);
        b->setLook(recordingNow ? paneo::ButtonLook::recording : paneo::ButtonLook::normal);
    }
}

paneo::ComboBox* MIDIrecorderWindow::combo(int id) const { return control<paneo::ComboBox>(id); }
paneo::Button* MIDIrecorderWindow::button(int id) const { return control<paneo::Button>(id); }
bool MIDIrecorderWindow::isChecked(int id) const {
    paneo::Button* b = button(id);
    return b && b->isChecked();
}

void MIDIrecorderWindow::error(int textId) {
    paneo::messageBox(this, paneo::findString(textId), messageTitle, paneo::mbOk | paneo::mbIconError);
}

ProcessStatus MIDIrecorderWindow::handleCreate() {
    recordCaption_ = paneo::findString(recordCaptionId);
    allInputsText_ = paneo::findString(allInputsTextId);
    standardOutputText_ = paneo::findString(standardOutputTextId);
    initPlayerControls(combo(ids::kPortCombo), control(ids::kPlayButton));
    if (paneo::Button* b = button(ids::kRecordButton)) b->setText(recordCaption_);
    if (paneo::Button* b = button(ids::kNoteOffCheck)) b->setCheck(0);
    showStoredCheck(findChild(ids::kSendClockCheck), sendClockSetting);
    if (paneo::ComboBox* c = combo(ids::kDenominatorCombo)) c->setCurSel(0);
    if (paneo::BasicWindow* e = control(ids::kTempoEdit)) e->setText(tix::intToString(song.tempo));
    if (paneo::BasicWindow* e = control(ids::kNumeratorEdit)) e->setText(tix::uintToString(song.numerator));

    const size_t inputs = ports::inputDeviceCount();
    fillInputList(inputs);
    if (inputs == 0) {
        for (int id : {ids::kThroughCheck, ids::kRecordButton, ids::kInputCombo})
            if (paneo::BasicWindow* w = control(id)) w->disable();
    }
    // The editor and instrument windows live in a library above this one and are reached through the
    // opener table; without an opener their buttons cannot be used.
    if (paneo::BasicWindow* w = control(ids::kEditorButton)) w->enable(hasWindowOpener(WindowKind::editor));
    if (paneo::BasicWindow* w = control(ids::kInstrumentButton)) w->enable(hasWindowOpener(WindowKind::instrument));
    if (paneo::BasicWindow* host = control(ids::kPianoHost)) {
        piano_ = new PianoArea;
        const paneo::Size size = host->clientSize();
        piano_->move(0, 0, size.width, size.height);
        if (!piano_->create(host)) {
            delete piano_;
            piano_ = nullptr;
        }
        if (!host->layoutManager()) host->setLayoutManager(std::make_unique<paneo::SingleChildManager>(paneo::Margins{}));
        host->layoutChildren();
    }
    setUpTracks();
    initStatusDisplay();
    return paneo::psProcessed;
}

void MIDIrecorderWindow::setUpTracks() {
    for (size_t i = 0; i < ports::outputDeviceCount(); ++i) {
        song.setTrackPort(i, int64_t(i));
        song.setTrackName(i, ports::outputDeviceName(i));
        song.setDeviceName(i, ports::outputDeviceName(i));
        song.setInstrumentName(i, ports::outputDeviceInstrument(i));
    }
}

void MIDIrecorderWindow::setRecordingControls(bool recordingNow) {
    for (int id : {ids::kPortCombo, ids::kPlayButton, ids::kInputCombo})
        if (paneo::BasicWindow* w = control(id)) w->enable(!recordingNow);
}

// --- ports ---

void MIDIrecorderWindow::preparePort(size_t port) {
    for (uint8_t channel = 0; channel < 16; ++channel) {
        ports::sendShortMessage(port, midi::packMessage(uint8_t(0xB0 | channel), 122, 0));
        applyChannelSetting(port, channel);
    }
}

std::vector<size_t> MIDIrecorderWindow::playPorts() const {
    std::vector<size_t> result = songPorts(song, defaultPort);
    if (path_.filterEnabled()) {
        // A played event no rule takes goes to its track's port; the rules send to theirs besides.
        for (const FilterRule& rule : path_.filterRules().rules())
            if (rule.outputPort >= 0 && size_t(rule.outputPort) < ports::outputDeviceCount())
                result.push_back(size_t(rule.outputPort));
        std::sort(result.begin(), result.end());
        result.erase(std::unique(result.begin(), result.end()), result.end());
    }
    return result;
}

void MIDIrecorderWindow::resetOwnPorts() {
    std::vector<size_t> own = playPorts_.held();
    for (const ports::PortHolds* holds : {&path_.throughPorts(), static_cast<const ports::PortHolds*>(&metronomePorts_)})
        for (size_t port : holds->held()) own.push_back(port);
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    for (size_t port : own) ports::resetOutputDevice(port);
    paneo::postMessage(this, displayResetMessage);
}

void MIDIrecorderWindow::fillInputList(size_t allInputsIndex) {
    paneo::ComboBox* c = combo(ids::kInputCombo);
    if (!c) return;
    const size_t inputs = ports::inputDeviceCount();
    // "All inputs" stays chosen when it was, though it moves down as inputs are added.
    const int chosen = c->getCurSel();
    const size_t keep = chosen < 0 || size_t(chosen) >= allInputsIndex ? inputs : size_t(chosen);
    c->clear();
    for (size_t i = 0; i < inputs; ++i) c->addString(ports::inputDeviceLabel(i));
    c->addString(allInputsText_);
    c->setCurSel(int(keep));
}

size_t MIDIrecorderWindow::openSelectedInputs() {
    const size_t inputs = ports::inputDeviceCount();
    paneo::ComboBox* c = combo(ids::kInputCombo);
    const size_t selected = c && c->getCurSel() >= 0 ? size_t(c->getCurSel()) : inputs;
    size_t owned = 0;
    for (size_t i = 0; i < inputs; ++i) {
        if (selected == inputs || selected == i)
            ports::openInputDevice(i, this);
        else
            ports::closeInputDevice(i, this);
        if (ports::inputDeviceOwner(i) == this && ports::isInputDeviceOpen(i)) ++owned;
    }
    for (int id : {ids::kThroughCheck, ids::kRecordButton, ids::kInputCombo})
        if (paneo::BasicWindow* w = control(id)) w->enable(owned > 0);
    return owned;
}

void MIDIrecorderWindow::applyThrough() {
    path_.setThroughEnabled(isChecked(ids::kThroughCheck));
    path_.applyThrough(defaultPort);
}

void MIDIrecorderWindow::showFilterWindow() {
    if (!filterWindow_) {
        auto* window = new MIDIfilterWindow(path_.filterRules(), [this] { settingsModified = true; });
        if (!window->open(this)) {
            delete window;
            return;
        }
        // Lives as long as the recorder, which deletes it with itself.
        adopt(window);
        filterWindow_ = window;
    }
    filterWindow_->showWindow();
}

void MIDIrecorderWindow::showChannelsWindow() {
    if (channelsWindow_) {
        channelsWindow_->pointAt(defaultPort);
    } else {
        auto* window = new MIDIchannelsWindow(*this, defaultPort);
        if (!window->open(this)) {
            delete window;
            return;
        }
        // Lives as long as the recorder, which deletes it with itself.
        adopt(window);
        channelsWindow_ = window;
    }
    channelsWindow_->showWindow();
}

// --- metronome ---

void MIDIrecorderWindow::toggleMetronome() {
    if (state() == playing) stopPlayback();
    if (metronome_) {
        stopMetronome();
        return;
    }
    paneo::BasicWindow* tempoEdit = control(ids::kTempoEdit);
    paneo::BasicWindow* numeratorEdit = control(ids::kNumeratorEdit);
    paneo::ComboBox* denominatorCombo = combo(ids::kDenominatorCombo);
    const uint32_t tempo = strictUnsigned(tempoEdit ? tempoEdit->getText() : tix::STRING());
    const uint32_t beatsPerBar = strictUnsigned(numeratorEdit ? numeratorEdit->getText() : tix::STRING());
    if (tempo == 0 || beatsPerBar == 0) return;
    // Read before anything opens, so a faulty text leaves everything as it was; a denominator of 0
    // never reaches the beat's division.
    const uint32_t denominator = strictUnsigned(denominatorCombo ? denominatorCombo->getText() : tix::STRING());
    if (denominator == 0) return;
    if (portCombo_ && portCombo_->getCurSel() >= 0) defaultPort = size_t(portCombo_->getCurSel());
    if (!metronomePorts_.hold(defaultPort)) {
        error(noOutputTextId);
        return;
    }
    auto* window = new MetronomWindow(firstMetronomSound, otherMetronomSound, ports::outputDeviceDrumsFile(defaultPort),
                                      [this] { metronomWindowDestroyed(); });
    // Lives until the metronome stops; deleted by the recorder when it goes first.
    adopt(window);
    bool opened = false;
    try {
        opened = window->open(this);
    } catch (...) {
        // A drum table with a bad number: the metronome does not start, the fault is reported.
        window->destroyWindow();
        throw;
    }
    if (!opened) {
        window->destroyWindow();
        metronomePorts_.releaseAll();
        return;
    }
    metronomWindow_ = window;
    window->moveTo(metronomPosition_.x, metronomPosition_.y);
    window->show();

    const uint64_t run = ++metronomRun_;
    metronomSounds_ = window->sounds();
    metronome_ = tix::Ref<MetronomThread>(new MetronomThread(
        window->sounds(), defaultPort, tempo, beatsPerBar, denominator, firstMetronomSound.str(),
        otherMetronomSound.str(), [this, run](bool firstBeat, int index) {
            paneo::postMessage(this, metronomSoundMessage, uintptr_t(run * 2 + (firstBeat ? 1 : 0)), intptr_t(index));
        }));
    metronome_->setSendClock(checkState(findChild(ids::kSendClockCheck)));
    metronome_->StartThread();
}

void MIDIrecorderWindow::stopMetronome() {
    if (metronome_) {
        // Taken out first: a close of the metronome window dispatched meanwhile finds nothing to stop.
        tix::Ref<MetronomThread> thread = std::move(metronome_);
        metronome_.reset();
        tix::stopAndDispatchThread(thread.get());
        // Read once the thread has ended: its last beat may have switched the channel.
        const uint8_t channel = thread->metronomChannel();
        thread.reset();
        applyChannelSetting(defaultPort, channel);
        resetOwnPorts();
        // Through takes its own hold first, so a port both use stays open in between.
        applyThrough();
        metronomePorts_.releaseAll();
    }
    if (MetronomWindow* window = metronomWindow_) {
        metronomWindow_ = nullptr;
        const paneo::Rect r = window->rect();
        metronomPosition_ = {r.left, r.top};
        window->destroyWindow();
    }
}

void MIDIrecorderWindow::metronomWindowDestroyed() {
    if (MetronomWindow* window = metronomWindow_) {
        metronomWindow_ = nullptr;
        const paneo::Rect r = window->rect();
        metronomPosition_ = {r.left, r.top};
    }
    // The thread reads its sounds from that window: without it the metronome stops.
    stopMetronome();
}

void MIDIrecorderWindow::metronomSoundUsed(uintptr_t wParam, intptr_t lParam) {
    if (wParam / 2 != metronomRun_ || !metronomSounds_) return;
    const auto& sounds = metronomSounds_->sounds();
    if (lParam < 0 || size_t(lParam) >= sounds.size()) return;
    const MetronomSound& sound = sounds[size_t(lParam)];
    tix::STRING name(sound.name, sound.charSet);
    if (wParam % 2) firstMetronomSound = name;
    else otherMetronomSound = name;
    settingsModified = true;
}

// --- what the event path asks of the window ---

void MIDIrecorderWindow::reportNote(uint32_t message, size_t port, NoteSide side) {
    events_.noteReported(message, port, side);
}

midi::MidiData* MIDIrecorderWindow::recordingSong() {
    return state() == recording && paneo::isWindowThread() ? &song : nullptr;
}

bool MIDIrecorderWindow::playingOrRecording() { return state() != idle; }

void MIDIrecorderWindow::closeInputs() { ports::closeInputDevices(this); }

void MIDIrecorderWindow::clearPianoDisplay() {
    if (!piano_) return;
    for (const PortMessage& m : piano_->clear()) ports::sendShortMessage(m.port, m.message);
}

void MIDIrecorderWindow::applyChannelSetting(size_t port, uint8_t channel) {
    if (port >= ports::outputDeviceCount() || channel > 15 || !ports::isOutputDeviceOpen(port)) return;
    const ports::ChannelSetting setting = ports::channelSetting(port, channel);
    // The metronome has switched the program of its own channel on the default port: that stays.
    const bool keepVoice = port == defaultPort && metronomeChannel() == int(channel);
    // Through the event path, so that a recording in progress records them, at the time they leave.
    const uint32_t time = state() == recording ? uint32_t(tix::processMilliseconds() - recordStartMs_) : 0;
    for (uint32_t message : channelSettingMessages(setting, channel, keepVoice)) {
        midi::MidiEvent event;
        event.message = message;
        event.time = time;
        path_.emitEvent(port, event);
    }
}

void MIDIrecorderWindow::showNoInputError() { error(noInputTextId); }

// --- playing ---

void MIDIrecorderWindow::togglePlay() {
    if (state() == recording) stopRecording();
    if (state() == playing) {
        stopPlayback();
        return;
    }
    if (song.eventCount() == 0) return;
    // The players divide by the tempo and the signature: such a song is refused, not played.
    if (song.barLength() == 0) {
        error(song.tempo <= 0 ? badTempoTextId : badSignatureTextId);
        return;
    }
    stopMetronome();
    if (portCombo_ && portCombo_->getCurSel() >= 0) defaultPort = size_t(portCombo_->getCurSel());
    // Only the ports the song plays to open: an external port's song starts no synthesizer.
    const std::vector<size_t> used = playPorts();
    bool anyOpen = false;
    for (size_t port : used) {
        if (!playPorts_.hold(port)) continue;
        anyOpen = true;
        preparePort(port);
    }
    if (!anyOpen) {
        error(noOutputTextId);
        return;
    }
    state_.store(playing);
    tix::Ref<MidiPlayerThread> thread(new MidiPlayerThread(path_, makeSongSnapshot(song), defaultPort,
                                                           isChecked(ids::kNoteRepeatCheck), &events_));
    thread->setResetPorts(playPorts_.held());
    if (checkState(findChild(ids::kSendClockCheck))) thread->setClockPorts(playPorts_.held());
    startPlayer(thread);
    showStopCaption();
}

void MIDIrecorderWindow::stopPlayback() {
    stopPlayer();
    state_.store(idle);
    showPlayCaption();
    resetOwnPorts();
    // Through takes its own hold first, so a port both use stays open in between.
    applyThrough();
    playPorts_.releaseAll();
    if (piano_) piano_->redraw();
}

void MIDIrecorderWindow::songEnded(uint64_t player) {
    // The end of a player that was stopped or replaced meanwhile changes nothing.
    if (!isCurrentPlayer(player)) return;
    releaseEndedPlayer();
    state_.store(idle);
    showPlayCaption();
    // The player has reset its ports: the display forgets what it still shows.
    paneo::postMessage(this, displayResetMessage);
    applyThrough();
    playPorts_.releaseAll();
    if (piano_) piano_->redraw();
}

void MIDIrecorderWindow::changeCaption(CaptionChange change) {
    if (change == CaptionChange::playCaption) showPlayCaption();
    if (change == CaptionChange::stopCaption) showStopCaption();
}

void MIDIrecorderWindow::showNote(uint32_t message, size_t port, NoteSide side) {
    if (piano_) piano_->showNote(message, port, side);
}

void MIDIrecorderWindow::showPosition(const tix::STRING&, uint32_t) {
    // The recorder shows no play position.
}

// --- recording ---

void MIDIrecorderWindow::stopUsingSong() {
    if (state() == recording) stopRecording();
    if (state() == playing) stopPlayback();
}

void MIDIrecorderWindow::toggleRecord() {
    if (state() == playing) stopPlayback();
    if (state() == recording) {
        stopRecording();
        return;
    }
    // A new recording replaces the song: an unsaved take is offered for saving first.
    if (!saveSongFirst()) return;
    // The tempo is checked before anything changes: a song never gets tempo 0.
    const tix::STRING tempoText = control(ids::kTempoEdit) ? control(ids::kTempoEdit)->getText() : tix::STRING();
    // Leading digits, as the C library reads them; none gives 0.
    const long tempo = std::strtol(tempoText.c_str(), nullptr, 10);
    if (tempo <= 0 || tempo > 0x7FFFFFFF) {
        error(badTempoTextId);
        return;
    }
    resetOwnPorts();
    ports::closeInputDevices(this);
    // Reopened inputs start their clocks again: recorded times count from here.
    if (openSelectedInputs() == 0) {
        error(noInputTextId);
        return;
    }
    state_.store(recording);
    recordStartMs_ = tix::processMilliseconds();
    setRecordingControls(true);
    songModified = true;
    song.clear();
    setUpTracks();
    song.tempo = int32_t(tempo);
    if (paneo::Button* b = button(ids::kRecordButton)) b->setText(stopCaption_);
}

void MIDIrecorderWindow::stopRecording() {
    if (state() == recording) {
        state_.store(idle);
        resetOwnPorts();
        setRecordingControls(false);
        if (paneo::Button* b = button(ids::kRecordButton)) b->setText(recordCaption_);
        song.removeLeadingBars();
    }
    applyThrough();
}

// --- input ---

void MIDIrecorderWindow::shortMessage(size_t input, uint32_t message, uint32_t ms) {
    shortMessageAt(input, message, ms, tix::processMicroseconds());
}

void MIDIrecorderWindow::shortMessageAt(size_t input, uint32_t message, uint32_t ms, uint64_t arrivalMicroseconds) {
    static_assert(sizeof(uintptr_t) == 8 && sizeof(intptr_t) == 8, "the word carries message and time stamp");
    paneo::postMessage(this, bridge::midiShortMessageId(input), uintptr_t(message) | uintptr_t(ms) << 32,
                       intptr_t(arrivalMicroseconds));
}

void MIDIrecorderWindow::handleInput(size_t input, uint32_t message, uint32_t time, platform::DueTime arrival) {
    // System messages (song position, tune request, real-time bytes) are no part of a take.
    if ((message & 0xFF) >= 0xF0) return;
    midi::MidiEvent event;
    event.message = message;
    event.time = time;
    // Through sends it due when it arrived: on a backend that places messages at their frame it
    // leaves a constant delay after its arrival, whenever this thread gets to it.
    path_.routeEventAt(event, int64_t(input), defaultPort, arrival);
}

void MIDIrecorderWindow::handleInputDump(size_t input) {
    ports::readCapturedMessage(input, this, [&](const uint8_t* bytes, size_t size, uint32_t time) {
        // A dump is recorded as it came, never filtered nor sent back out: the device that sent it
        // would take its own dump in again. Outside recording it is dropped.
        if (state() != recording || size < 2 || bytes[0] != 0xF0 || bytes[size - 1] != 0xF7) return;
        size_t target = ports::findOutputDevice(ports::inputDeviceInstrument(input));
        if (target == ports::noPort) target = defaultPort;
        midi::MidiEvent event;
        event.message = 0xF0;
        event.time = time;
        event.track = uint16_t(target);
        event.sequence = int32_t(song.eventCount());
        event.sysexData = midi::makeSysexBlock(bytes, size);
        song.insertEventAt(event, song.findInsertPosition(event));
    });
}

ProcessStatus MIDIrecorderWindow::handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (dispatchPlayerMessage(message, wParam, lParam, *this)) return paneo::psProcessed;
    if (message == bridge::kPortListMessage) {
        const size_t inputsListed = combo(ids::kInputCombo) ? size_t(combo(ids::kInputCombo)->count() - 1) : 0;
        handlePortListMessage(message);
        fillInputList(inputsListed);
        if (ports::inputDeviceCount() > 0 && state() != recording)
            for (int id : {ids::kThroughCheck, ids::kRecordButton, ids::kInputCombo})
                if (paneo::BasicWindow* w = control(id)) w->enable();
        return paneo::psProcessed;
    }
    if (message == metronomSoundMessage) {
        metronomSoundUsed(wParam, lParam);
        return paneo::psProcessed;
    }
    if (message == displayResetMessage) {
        // The ports were reset: nothing the display shows sounds any more, so nothing is sent.
        if (piano_) piano_->clear();
        return paneo::psProcessed;
    }
    const bridge::MidiInputMessage input = bridge::decodeMidiInputMessage(message);
    if (input.kind == bridge::MidiInputMessage::shortMessage) {
        // Only what the port still delivers to this window counts (a closed port's leftovers do not).
        if (ports::inputDeviceOwner(input.input) == this)
            handleInput(input.input, uint32_t(wParam), uint32_t(uint64_t(wParam) >> 32), platform::DueTime(lParam));
        return paneo::psProcessed;
    }
    if (input.kind == bridge::MidiInputMessage::dumpReady) {
        handleInputDump(input.input);
        return paneo::psProcessed;
    }
    return MIDIrecorderWindow_form::handleMessage(message, wParam, lParam);
}

// --- tempo, time signature, files ---

void MIDIrecorderWindow::selectDenominator(uint32_t denominator) {
    bridge::selectOrAddItem(combo(ids::kDenominatorCombo), tix::uintToString(denominator));
}

void MIDIrecorderWindow::applyTempo() {
    paneo::BasicWindow* numeratorEdit = control(ids::kNumeratorEdit);
    paneo::ComboBox* denominatorCombo = combo(ids::kDenominatorCombo);
    paneo::BasicWindow* tempoEdit = control(ids::kTempoEdit);
    const uint32_t numerator = strictUnsigned(numeratorEdit ? numeratorEdit->getText() : tix::STRING());
    const uint32_t denominator = strictUnsigned(denominatorCombo ? denominatorCombo->getText() : tix::STRING());
    if (numerator == 0 || denominator == 0) {
        error(badSignatureTextId);
        if (numeratorEdit) numeratorEdit->setText(tix::uintToString(song.numerator));
        selectDenominator(song.denominator);
        return;
    }
    song.numerator = numerator;
    song.denominator = denominator;
    const uint32_t tempo = strictUnsigned(tempoEdit ? tempoEdit->getText() : tix::STRING());
    if (tempo == 0 || tempo > 0x7FFFFFFF) {
        error(badTempoTextId);
        if (tempoEdit) tempoEdit->setText(tix::intToString(song.tempo));
        return;
    }
    const int32_t old = song.tempo;
    if (old > 0 && uint32_t(old) != tempo) {
        const double factor = double(old) / double(tempo);
        for (size_t e = 0; e < song.eventCount(); ++e)
            song.eventAt(e).time = uint32_t(double(song.eventAt(e).time) * factor);
        song.tempoMap.scale(factor);
    }
    song.tempo = int32_t(tempo);
    song.quantize(64);
    songModified = true;
}

bool MIDIrecorderWindow::loadSong(const tix::STRING& fileName) {
    if (state() == playing) stopPlayback();
    if (state() == recording) stopRecording();
    if (!saveSongFirst()) return false;
    if (!openSongFile(this, control(ids::kTempoEdit), fileName, {midiFilterId})) return false;
    songModified = false;
    if (paneo::BasicWindow* e = control(ids::kNumeratorEdit)) e->setText(tix::uintToString(song.numerator));
    selectDenominator(song.denominator);
    return true;
}

bool MIDIrecorderWindow::saveSongFirst() {
    if (!songModified) return true;
    if (paneo::messageBox(this, paneo::findString(saveRecordingQuestionId), messageTitle,
                          paneo::mbYesNo | paneo::mbIconQuestion) != paneo::idYes)
        return true;
    // Yes, then a cancelled or failed save: the song stays, still marked as modified.
    return saveRecording();
}

bool MIDIrecorderWindow::saveRecording() {
    if (state() == playing) stopPlayback();
    if (state() == recording) stopRecording();
    paneo::SaveFileAsDialog dialog(saveTitleId, {midiFilterId, csvFilterId}, {"mid", "csv"});
    if (!songFileName.empty()) dialog.setFileName(songFileName);
    if (!dialog.execute(this)) return false;
    const tix::STRING path = dialog.fileName();
    songFileName = path;
    bool written;
    if (dialog.filterIndex() == 2) {
        written = midi::exportCsv(song, path.str());
    } else {
        song.removeEmptyTracks();
        written = midi::writeMidiFile(song, path.str(), false);
    }
    if (!written) {
        const std::string text = std::string(paneo::findString(saveFailedTextId).c_str()) + "\n\n" + path.str() +
                                 ": " + std::strerror(errno);
        paneo::messageBox(this, tix::STRING(text.c_str()), messageTitle, paneo::mbOk | paneo::mbIconError);
        return false;
    }
    songModified = false;
    return true;
}

// --- the settings file ---

// What loading a settings file changes in the window, in the order the file is read.
class RecorderSettingsTarget : public SettingsTarget {
public:
    explicit RecorderSettingsTarget(MIDIrecorderWindow& window) : w_(window) {}

    void selectInput(size_t entry) override {
        if (paneo::ComboBox* c = w_.combo(ids::kInputCombo)) c->setCurSel(int(entry));
        w_.openSelectedInputs();
    }
    void selectOutputPort(size_t port) override {
        if (paneo::ComboBox* c = w_.combo(ids::kPortCombo)) c->setCurSel(int(port));
        w_.defaultPort = port;
    }
    size_t defaultPort() const override { return w_.defaultPort; }
    void setFilterEnabled(bool on) override {
        w_.path_.setFilterEnabled(on);
        if (paneo::Button* b = w_.button(ids::kFilterCheck)) b->setCheck(on ? 1 : 0);
    }
    void setThrough(bool on) override {
        if (paneo::Button* b = w_.button(ids::kThroughCheck)) b->setCheck(on ? 1 : 0);
        w_.applyThrough();
    }
    void applyChannelSetting(size_t port, uint8_t channel) override { w_.applyChannelSetting(port, channel); }
    void channelSettingsLoaded(size_t) override {
        if (w_.channelsWindow_) w_.channelsWindow_->showSelectedChannel();
    }
    FilterRuleList& filterRules() override { return w_.path_.filterRules(); }
    void filterRulesLoaded() override {
        if (!w_.filterWindow_) return;
        // Shown again from rule 0.
        if (auto* list = w_.filterWindow_->control<paneo::ListBox>(paneoGUI::filter::kRuleList)) list->setCurSel(0);
        w_.filterWindow_->refresh();
    }
    void setMetronomeSounds(const tix::STRING& first, const tix::STRING& other) override {
        w_.firstMetronomSound = first;
        w_.otherMetronomSound = other;
    }

private:
    MIDIrecorderWindow& w_;
};

namespace {

SettingsTexts settingsTexts(const tix::STRING& allInputs, const tix::STRING& standardOutput) {
    return SettingsTexts{allInputs, standardOutput};
}

}  // namespace

bool MIDIrecorderWindow::saveSettings() {
    paneo::SaveFileAsDialog dialog(saveSettingsTitleId, {settingsFilterId}, {"mset"});
    if (!settingsFileName_.empty()) dialog.setFileName(settingsFileName_);
    if (!dialog.execute(this)) return false;
    const tix::STRING path = dialog.fileName();
    if (!writeSettingsFile(path)) {
        // The set-up stays marked as changed, so closing still offers to save it.
        const std::string text = std::string(paneo::findString(settingsSaveFailedTextId).c_str()) + "\n\n" +
                                 path.str() + ": " + std::strerror(errno);
        paneo::messageBox(this, tix::STRING(text.c_str()), messageTitle, paneo::mbOk | paneo::mbIconError);
        return false;
    }
    return true;
}

bool MIDIrecorderWindow::writeSettingsFile(const tix::STRING& path) {
    settingsFileName_ = path;
    RecorderSettings settings;
    settings.filterEnabled = path_.filterEnabled();
    settings.throughEnabled = isChecked(ids::kThroughCheck);
    // By the instrument name, not the list's text: an absent port is listed with a mark.
    if (paneo::ComboBox* c = combo(ids::kPortCombo))
        settings.playerText = c->getCurSel() >= 0 && size_t(c->getCurSel()) < ports::outputDeviceCount()
                                  ? ports::outputDeviceInstrument(size_t(c->getCurSel()))
                                  : c->getText();
    if (paneo::ComboBox* c = combo(ids::kInputCombo)) {
        settings.recorderText = c->getCurSel() >= 0 && size_t(c->getCurSel()) < ports::inputDeviceCount()
                                    ? ports::inputDeviceInstrument(size_t(c->getCurSel()))
                                    : c->getText();
        settings.allInputsSelected = c->getCurSel() == int(ports::inputDeviceCount());
    }
    settings.firstMetronomSound = firstMetronomSound;
    settings.otherMetronomSound = otherMetronomSound;
    if (!saveSettingsFile(path, settings, path_.filterRules().rules(),
                          settingsTexts(allInputsText_, standardOutputText_)))
        return false;
    settingsModified = false;
    return true;
}

bool MIDIrecorderWindow::writeSongFile(const tix::STRING& path) {
    song.removeEmptyTracks();
    if (!midi::writeMidiFile(song, path.str(), false)) return false;
    songFileName = path;
    songModified = false;
    return true;
}

bool MIDIrecorderWindow::loadSettings(const tix::STRING& fileName) {
    if (settingsModified && paneo::messageBox(this, paneo::findString(saveSettingsQuestionId), messageTitle,
                                              paneo::mbYesNo | paneo::mbIconQuestion) == paneo::idYes &&
        !saveSettings())
        return false;  // the set-up stays as it is
    tix::STRING path = fileName;
    if (path.empty()) {
        paneo::OpenFileDialog dialog(loadSettingsTitleId, {settingsFilterId}, {"mset"});
        if (!settingsFileName_.empty()) dialog.setFileName(settingsFileName_);
        if (!dialog.execute(this)) return false;
        path = dialog.fileName();
    }
    const tix::STRING previousFileName = settingsFileName_;
    settingsFileName_ = path;
    RecorderSettingsTarget target(*this);
    bool loaded = false;
    try {
        loaded = loadSettingsFile(path, target, settingsTexts(allInputsText_, standardOutputText_));
    } catch (const tix::xml::WrongDocumentError& e) {
        // Nothing was read: the set-up, its file name and whether it is changed stay as they were.
        settingsFileName_ = previousFileName;
        const int id = e.problem() == tix::xml::RootProblem::empty    ? settingsEmptyTextId
                       : e.problem() == tix::xml::RootProblem::notXml ? settingsNotXmlTextId
                                                                      : settingsWrongRootTextId;
        const std::string text = std::string(paneo::findString(id).c_str()) + "\n\n" + path.str();
        paneo::messageBox(this, tix::STRING(text.c_str()), messageTitle, paneo::mbOk | paneo::mbIconError);
        return false;
    } catch (const tix::LibraryException& e) {
        // What was read before the fault stays in effect, and the set-up keeps its modified mark.
        const std::string text = std::string(paneo::findString(settingsLoadFailedTextId).c_str()) + "\n\n" +
                                 path.str() + ":\n" + e.what();
        paneo::messageBox(this, tix::STRING(text.c_str()), messageTitle, paneo::mbOk | paneo::mbIconError);
        return false;
    }
    settingsModified = false;
    return loaded;
}

// --- slots ---

ProcessStatus MIDIrecorderWindow::handleCommand(int id) {
    switch (id) {
        case ids::kPlayButton:
            togglePlay();
            break;
        case ids::kRecordButton:
            toggleRecord();
            break;
        case ids::kThroughCheck:
            applyThrough();
            settingsModified = true;
            break;
        case ids::kNoteOffCheck:
            path_.setDropNoteOffs(isChecked(ids::kNoteOffCheck));
            break;
        case ids::kSendClockCheck:
            // Read when playback or the metronome starts.
            storeCheck(findChild(ids::kSendClockCheck), sendClockSetting);
            break;
        case ids::kFilterCheck:
            path_.setFilterEnabled(isChecked(ids::kFilterCheck));
            applyThrough();
            settingsModified = true;
            break;
        case ids::kFilterButton:
            showFilterWindow();
            break;
        case ids::kChannelsButton:
            showChannelsWindow();
            break;
        case ids::kLoadSettingsButton:
            loadSettings();
            break;
        case ids::kSaveSettingsButton:
            saveSettings();
            break;
        case ids::kApplyTempoButton:
            applyTempo();
            break;
        case ids::kLoadSongButton:
            loadSong();
            break;
        case ids::kSaveSongButton:
            saveRecording();
            break;
        case ids::kMetronomeButton:
            toggleMetronome();
            break;
        case ids::kEditorButton:
            stopMetronome();
            openWindow(WindowKind::editor, OpenRequest{this, {}, this});
            break;
        case ids::kInstrumentButton:
            openWindow(WindowKind::instrument, OpenRequest{this, {}, this});
            break;
        default:
            return MIDIrecorderWindow_form::handleCommand(id);
    }
    refreshStatus();
    return paneo::psProcessed;
}

ProcessStatus MIDIrecorderWindow::handleSelectionChange(int id) {
    if (id == ids::kPortCombo) {
        settingsModified = true;
        if (state() == playing) stopPlayback();
        stopMetronome();
        if (portCombo_ && portCombo_->getCurSel() >= 0) defaultPort = size_t(portCombo_->getCurSel());
        applyThrough();
        return paneo::psProcessed;
    }
    if (id == ids::kInputCombo) {
        settingsModified = true;
        return paneo::psProcessed;
    }
    if (id == ids::kDenominatorCombo) return paneo::psProcessed;
    return MIDIrecorderWindow_form::handleSelectionChange(id);
}

bool MIDIrecorderWindow::canClose() {
    stopMetronome();
    if (state() == playing) stopPlayback();
    if (state() == recording) stopRecording();
    if (songModified) {
        const int answer = paneo::messageBox(this, paneo::findString(saveRecordingQuestionId), messageTitle,
                                             paneo::mbYesNoCancel | paneo::mbIconQuestion);
        if (answer == paneo::idCancel) return false;
        // A recording that could not be saved keeps the window open.
        if (answer == paneo::idYes && !saveRecording()) return false;
    }
    if (settingsModified) {
        const int answer = paneo::messageBox(this, paneo::findString(saveSettingsQuestionId), messageTitle,
                                             paneo::mbYesNoCancel | paneo::mbIconQuestion);
        if (answer == paneo::idCancel) return false;
        // Settings that could not be saved keep the window open.
        if (answer == paneo::idYes && !saveSettings()) return false;
    }
    if (!MIDIrecorderWindow_form::canClose()) return false;
    saveWindowState();
    return true;
}

ProcessStatus MIDIrecorderWindow::handleDestroy() {
    stopMetronome();
    ports::closeInputDevices(this);
    stopPlayer();
    state_.store(idle);
    // Only this window's opens go: other windows' players keep their ports.
    resetOwnPorts();
    playPorts_.releaseAll();
    path_.releaseThroughPorts();
    metronomePorts_.releaseAll();
    return MIDIrecorderWindow_form::handleDestroy();
}

}  // namespace player::gui

#include "bridge/PlayerWindow.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "bridge/MessageRanges.h"
#include "foundation/Convert.h"
#include "foundation/Exceptions.h"
#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/FileDialog.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "platform/SettingsStore.h"
#include "ports/OutputDevice.h"
#include "ports/PortChanges.h"

namespace player::gui {

void PlayerWindow::initPlayerControls(paneo::ComboBox* combo, paneo::BasicWindow* button) {
    portCombo_ = combo;
    playButton_ = button;
    stopCaption_ = paneo::findString(stopCaptionId);
    playCaption_ = paneo::findString(playCaptionId);
    const size_t count = ports::outputDeviceCount();
    defaultPort = 0;
    fillPortList();
    if (count == 0) {
        if (portCombo_) portCombo_->disable();
        if (playButton_) playButton_->disable();
    }
    showPlayCaption();
    if (portCombo_ && !portsWatch_) {
        // The window the chooser sits in, whichever container holds it.
        auto* window = dynamic_cast<paneo::CallbackWindow*>(portCombo_->topLevel());
        portsWatch_ = ports::watchPortTables([window] { paneo::postMessage(window, bridge::kPortListMessage); });
    }
}

PlayerWindow::~PlayerWindow() {
    if (portsWatch_) ports::unwatchPortTables(portsWatch_);
}

void PlayerWindow::fillPortList() {
    if (!portCombo_) return;
    const int chosen = portCombo_->getCurSel() >= 0 ? portCombo_->getCurSel() : int(defaultPort);
    const size_t count = ports::outputDeviceCount();
    portCombo_->clear();
    for (size_t i = 0; i < count; ++i) portCombo_->addString(ports::outputDeviceLabel(i));
    if (count > 0) portCombo_->setCurSel(size_t(chosen) < count ? chosen : 0);
}

bool PlayerWindow::handlePortListMessage(uint32_t message) {
    if (message != bridge::kPortListMessage) return false;
    fillPortList();
    return true;
}

size_t PlayerWindow::chosenPort() const {
    return portCombo_ && portCombo_->getCurSel() >= 0 ? size_t(portCombo_->getCurSel()) : defaultPort;
}

bool PlayerWindow::choosePort(size_t port) {
    if (port >= ports::outputDeviceCount()) return false;
    if (portCombo_) portCombo_->setCurSel(int(port));
    defaultPort = port;
    return true;
}

bool PlayerWindow::selectAndOpenPort() {
    if (portCombo_ && portCombo_->getCurSel() >= 0) defaultPort = size_t(portCombo_->getCurSel());
    return ports::openOutputDevice(defaultPort);
}

void PlayerWindow::showStopCaption() {
    if (!playButton_) return;
    playButton_->setText(stopCaption_);
    // The stop caption is shown while the player runs: the button says so by its colour too.
    if (auto* b = dynamic_cast<paneo::PushButton*>(playButton_)) {
        b->setSymbol(paneo::ButtonSymbol::stop);
        b->setLook(paneo::ButtonLook::playing);
    }
}

void PlayerWindow::showPlayCaption() {
    if (!playButton_) return;
    playButton_->setText(playCaption_);
    if (auto* b = dynamic_cast<paneo::PushButton*>(playButton_)) {
        b->setSymbol(paneo::ButtonSymbol::play);
        b->setLook(paneo::ButtonLook::normal);
    }
}

bool PlayerWindow::openSongFile(paneo::CallbackWindow* owner, paneo::BasicWindow* tempoEdit,
                                const tix::STRING& fileName, const std::vector<int>& filterIds) {
    tix::STRING path = fileName;
    if (path.empty()) {
        std::vector<std::string> extensions;
        for (int id : filterIds) extensions.push_back(id == midiFilterId ? "mid" : "");
        paneo::OpenFileDialog dialog(openTitleId, filterIds, extensions);
        if (!songFileName.empty()) dialog.setFileName(songFileName);
        if (!dialog.execute(owner)) return false;
        path = dialog.fileName();
    }
    songFileName = path;
    int result = 0;
    try {
        // Only a regular file of a sane size is read; a device or pipe is refused with its reason.
        result = midi::readMidiFile(song, path.str());
    } catch (const tix::OpenReadError& e) {
        paneo::messageBox(owner, tix::STRING(e.what()), tix::STRING(""), paneo::mbOk | paneo::mbIconError);
        return false;
    }
    if (result != midi::midiFileOk) {
        paneo::messageBox(owner, paneo::findString(result), tix::STRING(""), paneo::mbOk | paneo::mbIconError);
        if (result != midi::midiFileBadTrack) return false;
    }
    if (tempoEdit) tempoEdit->setText(tix::intToString(song.tempo));
    return true;
}

void PlayerWindow::startPlayer(const tix::Ref<MidiPlayerThread>& thread) {
    player_ = thread;
    player_->StartThread();
}

void PlayerWindow::stopPlayer() {
    if (!player_) return;
    // Forgotten first: an end-of-song report dispatched while waiting is then no longer the
    // current player's and changes nothing.
    tix::Ref<MidiPlayerThread> stopping = std::move(player_);
    player_.reset();
    tix::StopAndDispatch(stopping);
    // Its thread has returned: reap it now rather than at the next thread's start, which may never
    // come (a player stopped last would otherwise stay unjoined until the process ends).
    tix::purgeFinishedThreads();
}

void PlayerWindow::showStoredCheck(paneo::BasicWindow* checkBox, const char* name) {
    auto* box = dynamic_cast<paneo::Button*>(checkBox);
    if (!box) return;
    box->setCheck(platform::SettingsStore::instance().getInt(clockSettingsSection, name, 0) != 0 ? 1 : 0);
}

void PlayerWindow::storeCheck(paneo::BasicWindow* checkBox, const char* name) {
    if (!dynamic_cast<paneo::Button*>(checkBox)) return;
    // A settings file that cannot be written keeps the choice for this run; nothing else is lost.
    platform::SettingsStore::instance().setInt(clockSettingsSection, name, checkState(checkBox) ? 1 : 0);
}

bool PlayerWindow::checkState(paneo::BasicWindow* checkBox) {
    auto* box = dynamic_cast<paneo::Button*>(checkBox);
    return box && box->isChecked();
}

}  // namespace player::gui

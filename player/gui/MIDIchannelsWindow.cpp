/*
 * Runs the channel settings window: it fills its controls, binds the port's voice table to the
 * group and voice boxes, and turns user actions into stores into the port table plus MIDI messages
 * to the recorder's default port. Control filling runs under a FillGuard on showing_, and the
 * selection, scroll and active box handlers check that flag, so the notifications caused by
 * filling never become edits. Edits go through chosenChannels(), so one channel or all sixteen
 * change alike, and they end in markModified. pointAt swaps the port, its voice table and
 * instrument name.
 */
#include "player/gui/MIDIchannelsWindow.h"

#include <algorithm>

#include "bridge/WindowKit.h"
#include "foundation/Convert.h"
#include "midi/MidiData.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "player/ChannelSettingSend.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/OutputDevice.h"

namespace player::gui {

namespace ids = paneoGUI::channels;
using paneo::ComboBox;
using paneo::ProcessStatus;
using paneo::TrackBar;
using tix::STRING;

namespace {

using bridge::FillGuard;

// Control change status byte for a channel 0..15, for example channel 3 gives 0xB3.
uint8_t controlChange(uint8_t channel) { return uint8_t(0xB0 | channel); }

}  // namespace

// Only the port's voices file and instrument name are taken here; the voice table is loaded in
// handleCreate, once the controls exist.
MIDIchannelsWindow::MIDIchannelsWindow(MIDIrecorderWindow& recorder, size_t port)
    : recorder_(recorder),
      port_(port),
      voicesFile_(ports::outputDeviceVoicesFile(port)),
      instrument_(ports::outputDeviceInstrument(port)) {}

bool MIDIchannelsWindow::open(paneo::CallbackWindow* owner) { return build(owner); }

void MIDIchannelsWindow::showWindow() {
    show();
    focus();
}

ProcessStatus MIDIchannelsWindow::handleCreate() {
    // The guard spans the whole creation, so setCurSel and the slider ranges set below never reach
    // the edit handlers.
    FillGuard guard(showing_);
    if (auto* c = control<ComboBox>(ids::kChannelCombo)) {
        c->clear();
        // Entries 0..15 show channels 1..16; the entry added next is index 16, allChannelsEntry.
        for (int channel = 1; channel <= 16; ++channel) c->addString(tix::intToString(channel));
        c->addString(paneo::findString(allChannelsTextId));
        c->setCurSel(0);
    }
    if (auto* s = control<TrackBar>(ids::kVolumeSlider)) s->setRange(0, 127);
    if (auto* s = control<TrackBar>(ids::kExpressionSlider)) s->setRange(0, 127);
    if (auto* s = control<TrackBar>(ids::kStereoSlider)) {
        // Stereo runs from -64 to 63 with its tick at the centre 0; the sound sliders tick at 64,
        // the value reset gives them.
        s->setRange(-64, 63);
        s->setTick(0);
    }
    for (int id : ids::kEffectSliders)
        if (auto* s = control<TrackBar>(id)) s->setRange(0, 127);
    for (int id : ids::kSoundSliders)
        if (auto* s = control<TrackBar>(id)) {
            s->setRange(0, 127);
            s->setTick(64);
        }
    // The voices must be loaded before showChannel, because a channel without a voice is given the
    // voice chosen in the table.
    loadVoices();
    showInstrument();
    showChannel(0);
    return paneo::psProcessed;
}

// --- the voice chooser ---

void MIDIchannelsWindow::loadVoices() {
    midi::loadVoiceTable(voices_, voicesFile_.str());
    // A freshly loaded table always starts at group 0, or -1 when it has no groups.
    voices_.selectedGroup = voices_.groups.empty() ? -1 : 0;
    midi::selectVoiceGroup(voices_);
    fillGroups();
    fillVoices();
}

void MIDIchannelsWindow::fillGroups() {
    auto* c = control<ComboBox>(ids::kVoiceGroupCombo);
    if (!c) return;
    FillGuard guard(showing_);
    c->clear();
    for (const STRING& group : voices_.groups) c->addString(group);
    c->setCurSel(voices_.selectedGroup);
}

void MIDIchannelsWindow::fillVoices() {
    auto* c = control<ComboBox>(ids::kVoiceCombo);
    if (!c) return;
    FillGuard guard(showing_);
    c->clear();
    for (const STRING& voice : voices_.voices) c->addString(voice);
    c->setCurSel(voices_.selectedVoiceIndex);
}

void MIDIchannelsWindow::showInstrument() {
    if (paneo::BasicWindow* label = control(ids::kInstrumentLabel)) label->setText(instrument_);
}

void MIDIchannelsWindow::pointAt(size_t port) {
    // For the same port the loaded table and its current selection stay as they are.
    if (port == port_) return;
    port_ = port;
    voicesFile_ = ports::outputDeviceVoicesFile(port);
    instrument_ = ports::outputDeviceInstrument(port);
    loadVoices();
    showInstrument();
    showSelectedChannel();
}

// --- channels ---

std::vector<uint8_t> MIDIchannelsWindow::chosenChannels() const {
    auto* c = control<ComboBox>(ids::kChannelCombo);
    const int selected = c ? c->getCurSel() : 0;
    std::vector<uint8_t> channels;
    // A missing box or no selection (-1) clamps to channel 0; an entry beyond 16 clamps to 15.
    if (selected == allChannelsEntry) {
        for (uint8_t channel = 0; channel < 16; ++channel) channels.push_back(channel);
    } else {
        channels.push_back(uint8_t(std::clamp(selected, 0, 15)));
    }
    return channels;
}

void MIDIchannelsWindow::showSelectedChannel() {
    auto* c = control<ComboBox>(ids::kChannelCombo);
    showChannel(c ? c->getCurSel() : 0);
}

void MIDIchannelsWindow::setSlider(int id, int value) {
    if (auto* s = control<TrackBar>(id)) s->setPosition(value);
}

void MIDIchannelsWindow::showChannel(int channel) {
    // The all-channels entry (16) arrives here from showSelectedChannel, so that view shows
    // channel 0.
    if (channel < 0 || channel > 15) channel = 0;
    // A port no longer in the table leaves the controls as they are.
    if (port_ >= ports::outputDeviceCount()) return;
    FillGuard guard(showing_);
    ports::ChannelSetting s = ports::channelSetting(port_, uint8_t(channel));
    // Only a channel with both names selects that voice in the table and refills the boxes.
    if (!s.group.empty() && !s.voice.empty()) {
        midi::selectVoice(voices_, s.group, s.voice);
        fillGroups();
        fillVoices();
    } else {
        // A channel without a voice takes the one chosen now.
        applyVoice();
        s = ports::channelSetting(port_, uint8_t(channel));
    }
    setSlider(ids::kStereoSlider, s.stereoPos);
    setSlider(ids::kVolumeSlider, s.volume);
    for (size_t k = 0; k < 5; ++k) {
        setSlider(ids::kEffectSliders[k], s.effects[k]);
        setSlider(ids::kSoundSliders[k], s.sounds[k]);
    }
    setSlider(ids::kExpressionSlider, s.expression);
    if (auto* b = control<paneo::Button>(ids::kActiveCheck)) b->setCheck(s.active ? 1 : 0);
}

void MIDIchannelsWindow::sendToDefaultPort(uint32_t message) {
    // The messages go to the recorder's default port, not to port_; when that index is outside the
    // table the message is dropped.
    const size_t port = recorder_.defaultPort;
    if (port < ports::outputDeviceCount()) ports::sendShortMessage(port, message);
}

void MIDIchannelsWindow::markModified() { recorder_.settingsModified = true; }

void MIDIchannelsWindow::applyVoice() {
    midi::VoiceSelection chosen;
    try {
        // An empty table throws IndexError: nothing is sent, stored or marked modified.
        chosen = midi::selectedVoice(voices_);
    } catch (const tix::IndexError&) {
        return;  // an empty voice table: nothing to choose
    }
    // The names are stored next to program and bank so that showChannel can select the voice again
    // later.
    const STRING group = voices_.groups[size_t(voices_.selectedGroup)];
    const STRING voice = voices_.voices[size_t(voices_.selectedVoiceIndex)];
    // The metronome switches the program of its own channel; a voice chosen meanwhile is only stored.
    const bool metronomeRuns = recorder_.metronomeChannel() >= 0;
    for (uint8_t channel : chosenChannels()) {
        if (!metronomeRuns) {
            // A table entry without a bank (or program) holds 255: such a value is not MIDI and stays unsent.
            if (chosen.bankMsb < 128) sendToDefaultPort(midi::packMessage(controlChange(channel), 0, chosen.bankMsb));
            if (chosen.bankLsb < 128) sendToDefaultPort(midi::packMessage(controlChange(channel), 32, chosen.bankLsb));
            if (chosen.program < 128) sendToDefaultPort(midi::packMessage(uint8_t(0xC0 | channel), chosen.program));
        }
        // The voice is stored whether or not it was sent.
        ports::ChannelSetting s = ports::channelSetting(port_, channel);
        s.group = group;
        s.voice = voice;
        s.program = chosen.program;
        s.bankMsb = chosen.bankMsb;
        s.bankLsb = chosen.bankLsb;
        ports::setChannelSetting(port_, channel, s);
    }
    markModified();
}

void MIDIchannelsWindow::sliderChanged(int id, int position) {
    std::vector<std::pair<uint8_t, uint8_t>> controllers;  // number, value
    // Controller numbers: volume 7, expression 11, stereo 8 and 10 with the same value, effect k
    // 91+k, sound k 70+k; effect slider 2 gives controller 93.
    auto store = [&](ports::ChannelSetting& s) {
        // Every slider except stereo is clamped to 0..127; stereo uses its own -64..63 range
        // below.
        const uint8_t value = uint8_t(std::clamp(position, 0, 127));
        if (id == ids::kVolumeSlider) {
            s.volume = value;
            controllers = {{7, value}};
        } else if (id == ids::kExpressionSlider) {
            s.expression = value;
            controllers = {{11, value}};
        } else if (id == ids::kStereoSlider) {
            s.stereoPos = int8_t(std::clamp(position, -64, 63));
            const uint8_t pan = stereoControllerValue(s.stereoPos);
            controllers = {{8, pan}, {10, pan}};
        } else {
            for (uint8_t k = 0; k < 5; ++k) {
                if (id == ids::kEffectSliders[k]) {
                    s.effects[k] = value;
                    controllers = {{uint8_t(91 + k), value}};
                } else if (id == ids::kSoundSliders[k]) {
                    s.sounds[k] = value;
                    controllers = {{uint8_t(70 + k), value}};
                }
            }
        }
    };
    for (uint8_t channel : chosenChannels()) {
        ports::ChannelSetting s = ports::channelSetting(port_, channel);
        store(s);
        // An id that matches no slider leaves the list empty on the first channel, so the method
        // returns before any store, the label update or the modified mark.
        if (controllers.empty()) return;  // not a slider of this window
        ports::setChannelSetting(port_, channel, s);
        // Each chosen channel gets its own control changes, so the all-channels entry sends
        // sixteen of each.
        for (const auto& [number, value] : controllers)
            sendToDefaultPort(midi::packMessage(controlChange(channel), number, value));
    }
    // The label shows the raw position, so stereo can read negative.
    if (paneo::BasicWindow* label = control(ids::kValueLabel)) label->setText(tix::intToString(position));
    markModified();
}

void MIDIchannelsWindow::reset() {
    // Voice, program and bank are kept; the recorder then applies each reset channel instead of
    // this window sending controllers.
    for (uint8_t channel : chosenChannels()) {
        ports::ChannelSetting s = ports::channelSetting(port_, channel);
        s.stereoPos = 0;
        s.effects.fill(0);
        s.sounds.fill(64);
        s.volume = 127;
        s.expression = 127;
        s.active = true;
        ports::setChannelSetting(port_, channel, s);
        recorder_.applyChannelSetting(port_, channel);
    }
    showSelectedChannel();
    markModified();
}

// --- slots ---

ProcessStatus MIDIchannelsWindow::handleCommand(int id) {
    switch (id) {
        case ids::kResetButton:
            reset();
            break;
        case ids::kActiveCheck: {
            // A check set while filling is not a user change.
            if (showing_) break;
            auto* box = control<paneo::Button>(ids::kActiveCheck);
            // A missing box reads as unchecked and makes the chosen channels inactive.
            const bool on = box && box->isChecked();
            // Only stored: nothing is sent for the active state.
            for (uint8_t channel : chosenChannels()) {
                ports::ChannelSetting s = ports::channelSetting(port_, channel);
                s.active = on;
                ports::setChannelSetting(port_, channel, s);
            }
            markModified();
            break;
        }
        default:
            return MIDIchannelsWindow_form::handleCommand(id);
    }
    return paneo::psProcessed;
}

ProcessStatus MIDIchannelsWindow::handleSelectionChange(int id) {
    // Selections made while filling controls are ignored.
    if (showing_) return paneo::psProcessed;
    switch (id) {
        case ids::kChannelCombo:
            showSelectedChannel();
            break;
        case ids::kVoiceGroupCombo: {
            auto* c = control<ComboBox>(ids::kVoiceGroupCombo);
            if (!c || c->getCurSel() < 0) break;
            // A new group refills the voice list, then its selected voice is sent and stored at
            // once.
            voices_.selectedGroup = c->getCurSel();
            midi::selectVoiceGroup(voices_);
            fillVoices();
            applyVoice();
            break;
        }
        case ids::kVoiceCombo: {
            auto* c = control<ComboBox>(ids::kVoiceCombo);
            if (!c || c->getCurSel() < 0) break;
            voices_.selectedVoiceIndex = c->getCurSel();
            applyVoice();
            break;
        }
        default:
            return MIDIchannelsWindow_form::handleSelectionChange(id);
    }
    return paneo::psProcessed;
}

ProcessStatus MIDIchannelsWindow::handleHorizScroll(int code, int position, paneo::BasicWindow* control) {
    // Each action ends with an end-of-scroll report that carries no new value.
    if (showing_ || !control || code == paneo::scEndScroll) return paneo::psProcessed;
    sliderChanged(control->getId(), position);
    return paneo::psProcessed;
}

ProcessStatus MIDIchannelsWindow::handleVertScroll(int code, int position, paneo::BasicWindow* control) {
    // Vertical sliders take the same path as horizontal ones.
    return handleHorizScroll(code, position, control);
}

// Closing only hides: the recorder keeps the window and shows it again.
ProcessStatus MIDIchannelsWindow::handleCancel() {
    // Hiding keeps the window object, its voice table and its selections for the next showWindow.
    hide();
    return paneo::psProcessed;
}

ProcessStatus MIDIchannelsWindow::handleOk() {
    hide();
    return paneo::psProcessed;
}

ProcessStatus MIDIchannelsWindow::handleClose() {
    hide();
    return paneo::psProcessed;
}

}  // namespace player::gui

// The channel settings window (form "MIDIchannelsWindow"): the sixteen channel settings of one
// output port, the recorder's default port, edited in place in the port table.
//
// A popup owned by the recorder window, created on first use and kept: closing it only hides it,
// and the recorder points it at another port when its default port changed. The channel chooser
// picks one channel or, with its last entry, all sixteen ("the chosen channels"). Choosing a voice
// stores it into the chosen channels and sends bank and program to the recorder's default port at
// once (not while the metronome runs); every slider change stores its value and sends its
// controller(s) at once; reset puts the chosen channels back to their defaults and applies them.
// Every change marks the recorder's settings as modified. The active box only stores.
//
// The voice chooser is the port's voice table (its voicesFile) bound to the group and voice boxes.
//
// Threads: window thread only. The settings live in the port table (ports::channelSetting), so the
// player and the metronome see each change at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/String.h"
#include "midi/VoiceTable.h"
#include "paneoGUI/ChannelsIds.h"
#include "paneoGUI/Forms.h"

namespace player::gui {

class MIDIrecorderWindow;

class MIDIchannelsWindow : public paneoGUI::MIDIchannelsWindow_form {
public:
    // The entry of the channel chooser that stands for all sixteen channels.
    static constexpr int allChannelsEntry = 16;
    // Interface text of that entry.
    static constexpr int allChannelsTextId = 339;

    // recorder must outlive the window (it owns it); port: the output port whose settings it edits.
    MIDIchannelsWindow(MIDIrecorderWindow& recorder, size_t port);

    // Builds the window over owner (hidden until showWindow). False when the form is missing.
    bool open(paneo::CallbackWindow* owner);
    // Shows the window and brings it to the front.
    void showWindow();
    // Edits another port from now on: its settings, its voice table (group 0 chosen) and its
    // instrument name, then shows the chosen channel. Nothing happens for the port it edits already.
    void pointAt(size_t port);
    size_t port() const { return port_; }

    // Shows channel c (above 15: channel 0): selects its voice when it has one, else applies the
    // voice chosen now to it; then sets the sliders and the active box from its setting.
    void showChannel(int channel);
    // Shows the channel chosen in the channel chooser again (after a settings file was loaded).
    void showSelectedChannel();
    // The chosen channels: the one of the channel chooser, or all sixteen.
    std::vector<uint8_t> chosenChannels() const;
    // The voice chosen in the voice boxes to every chosen channel: bank MSB, bank LSB and program
    // sent to the recorder's default port (unless the metronome runs), and stored.
    void applyVoice();
    // Stereo 0, effects 0, sounds 64, volume and expression 127, active, for every chosen channel,
    // each then applied by the recorder; then the channel shown again.
    void reset();

    const midi::VoiceTable& voiceTable() const { return voices_; }

    paneo::ProcessStatus handleCreate() override;
    paneo::ProcessStatus handleCommand(int id) override;
    paneo::ProcessStatus handleSelectionChange(int id) override;
    paneo::ProcessStatus handleHorizScroll(int code, int position, paneo::BasicWindow* control) override;
    paneo::ProcessStatus handleVertScroll(int code, int position, paneo::BasicWindow* control) override;
    paneo::ProcessStatus handleCancel() override;
    paneo::ProcessStatus handleOk() override;
    // The frame's close box hides (canClose stays true, so the recorder can close with it).
    paneo::ProcessStatus handleClose() override;

private:
    MIDIrecorderWindow& recorder_;
    size_t port_;
    tix::STRING voicesFile_;
    tix::STRING instrument_;
    midi::VoiceTable voices_;
    bool showing_ = false;  // controls are being filled: their notifications are ignored

    void loadVoices();
    // The group and voice boxes from the table's lists and selections.
    void fillGroups();
    void fillVoices();
    void showInstrument();
    void setSlider(int id, int value);
    // A slider moved: store and send for every chosen channel.
    void sliderChanged(int id, int position);
    void sendToDefaultPort(uint32_t message);
    void markModified();
};

}  // namespace player::gui

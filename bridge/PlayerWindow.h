// PlayerWindow: what the recorder, drum and loop windows share: the output port chooser, the play
// button with its play and stop captions, the window's song and the player thread that plays it.
//
// A mix-in without virtual operations; the window that derives from it passes its own controls to
// initPlayerControls and calls the rest from its handlers. Players never read `song` itself: they
// get a snapshot (player::makeSongSnapshot) when they start, so the window may edit its song while
// one plays.
//
// Threads: window thread only. The player's reports come back as posted messages
// (PostedPlayerEvents, dispatchPlayerMessage); isCurrentPlayer tells a report of the running player
// from one of a player that was already replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/String.h"
#include "foundation/Thread.h"
#include "midi/MidiData.h"
#include "player/MidiPlayerThread.h"

namespace paneo {
class BasicWindow;
class CallbackWindow;
class ComboBox;
}  // namespace paneo

namespace player::gui {

class PlayerWindow {
public:
    // Interface text ids of the two captions of the play button.
    static constexpr int stopCaptionId = 335;
    static constexpr int playCaptionId = 336;
    // Title of the open dialog and the MIDI file filter.
    static constexpr int openTitleId = 320;
    static constexpr int midiFilterId = 346;

    // Keeps the two controls; lists every output port's instrument name in table order and selects
    // the first; without ports both controls are disabled. Loads both captions and shows the play
    // caption. Either control may be null (a form without it). From then on, when the port tables
    // change, bridge::kPortListMessage is posted to the chooser's window, which passes it to
    // handlePortListMessage.
    void initPlayerControls(paneo::ComboBox* combo, paneo::BasicWindow* button);
    ~PlayerWindow();
    // Window thread: on bridge::kPortListMessage, lists the ports again (an absent one as
    // "<instrument> (absent)"), keeping the choice; true when it was that message.
    bool handlePortListMessage(uint32_t message);
    // Fills the chooser from the port tables, keeping the chosen index.
    void fillPortList();

    // The port the chooser shows (defaultPort without a chooser).
    size_t chosenPort() const;
    // Shows port in the chooser and makes it defaultPort; false when there is no such port.
    bool choosePort(size_t port);

    // defaultPort := the chooser's selection; opens that port. False when it does not open.
    bool selectAndOpenPort();

    void showStopCaption();
    void showPlayCaption();

    // The open command: unless fileName is given, an open dialog (title 320, the filters named,
    // starting beside the current file or in the remembered folder) asks for it. The file is read
    // into `song` with the MIDI file reader; a reader error is shown with the text of its result
    // code (326, 327) in an error box with an empty title. 326 leaves the song unchanged and gives
    // false. After 327 the tracks read so far are the song: that is a load too (true), so the caller
    // shows the song's tempo, signature and state, and a later tempo change starts from the right
    // tempo. A file that cannot be opened is reported with the system's reason and gives false, the
    // song unchanged. When the song was loaded tempoEdit (may be null) shows the song's tempo.
    bool openSongFile(paneo::CallbackWindow* owner, paneo::BasicWindow* tempoEdit, const tix::STRING& fileName,
                      const std::vector<int>& filterIds = {midiFilterId});

    // --- the running player ---
    // Starts thread and keeps a counted reference to it, replacing (not stopping) the previous one.
    void startPlayer(const tix::Ref<MidiPlayerThread>& thread);
    // Stops the held player and dispatches window messages until it has ended (the player may wait
    // for the window thread meanwhile); then forgets it. Nothing happens when none is held.
    void stopPlayer();
    bool holdsPlayer() const { return bool(player_); }
    // True when serial is that of the player held now.
    bool isCurrentPlayer(uint64_t serial) const { return player_ && player_->serial() == serial; }
    // The held player (null when none).
    const tix::Ref<MidiPlayerThread>& player() const { return player_; }
    // Forgets the held player once it has ended by itself.
    void releaseEndedPlayer() { player_.reset(); }

    // --- check boxes kept in the settings store (section "MIDI clock"), like "Send clock" ---
    // Shows the state stored under name on the check box (unchecked when none is stored).
    static void showStoredCheck(paneo::BasicWindow* checkBox, const char* name);
    // Stores the check box's state under name.
    static void storeCheck(paneo::BasicWindow* checkBox, const char* name);
    // The check box's state; false for a form without it.
    static bool checkState(paneo::BasicWindow* checkBox);
    static constexpr const char* clockSettingsSection = "MIDI clock";

    size_t defaultPort = 0;
    midi::MidiData song;
    // The file the song was last loaded from or saved to ("" when none).
    tix::STRING songFileName;

protected:
    paneo::ComboBox* portCombo_ = nullptr;
    paneo::BasicWindow* playButton_ = nullptr;
    tix::STRING playCaption_;
    tix::STRING stopCaption_;

private:
    tix::Ref<MidiPlayerThread> player_;
    int portsWatch_ = 0;
};

}  // namespace player::gui

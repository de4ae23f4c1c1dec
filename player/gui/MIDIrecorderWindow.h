// MIDIrecorderWindow: the workbench's player and recorder, built from the form "MIDIrecorderWindow".
//
// It plays its song through a MidiPlayerThread, records what arrives on the input ports into the
// song, and passes input through to the outputs (MIDI through). Every event, played or received,
// goes through routeEvent and leaves through emitEvent, which shows it, records it while recording
// and sends it. Recording needs no thread: input ports post their messages to this window
// (bridge::PostedMidiInput), and recorded times are the input ports' time stamps, which count
// from the start of the recording because the inputs are reopened when it starts.
//
// States: idle, playing, recording. While recording the output and input choosers and the play
// button are disabled; play ends a recording first, record ends a playback first.
//
// Threads: every operation runs on the window thread, except the event path's routeEvent and
// emitEvent, which the player thread also calls for played events, and the hooks they call
// (reportNote, recordingSong). Those read only the state atomic and report notes by posting
// (PostedPlayerEvents); the song is changed on the window thread only, and only while recording,
// when no player runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "paneoGUI/Forms.h"
#include "player/MetronomThread.h"
#include "player/RecorderEventPath.h"
#include "bridge/PlayerWindow.h"
#include "bridge/PostedMidiInput.h"
#include "bridge/PostedPlayerEvents.h"
#include "bridge/SongHost.h"
#include "ports/InputDevice.h"
#include "ports/PortHolds.h"

namespace paneo {
class Button;
class ComboBox;
}  // namespace paneo

namespace player::gui {

class MIDIchannelsWindow;
class MIDIfilterWindow;
class MetronomWindow;
class PianoArea;
class RecorderSettingsTarget;

class MIDIrecorderWindow : public paneoGUI::MIDIrecorderWindow_form,
                           public PlayerWindow,
                           public RecorderHooks,
                           public bridge::PostedMidiInput,
                           public PlayerView,
                           public SongHost {
public:
    enum State : int { idle = 0, playing = 1, recording = 2 };

    // Interface texts by id.
    static constexpr int midiFileReadTitleId = 320;
    static constexpr int saveTitleId = 321;
    static constexpr int noInputTextId = 328;
    static constexpr int noOutputTextId = 329;
    static constexpr int saveRecordingQuestionId = 330;
    static constexpr int recordCaptionId = 337;
    static constexpr int allInputsTextId = 340;
    static constexpr int standardOutputTextId = 341;
    static constexpr int midiFilterId = 346;
    static constexpr int csvFilterId = 347;
    static constexpr int badTempoTextId = 360;
    static constexpr int badSignatureTextId = 361;
    static constexpr int saveFailedTextId = 362;
    static constexpr int loadSettingsTitleId = 322;
    static constexpr int saveSettingsTitleId = 323;
    static constexpr int saveSettingsQuestionId = 331;
    static constexpr int settingsFilterId = 351;
    static constexpr int settingsSaveFailedTextId = 363;
    static constexpr int settingsLoadFailedTextId = 364;
    // The position and length display (a label of the form; a form without it shows none).
    static constexpr int positionLabelId = 1501;
    // The settings name of the "Send clock" check box's state.
    static constexpr const char* sendClockSetting = "sendClockRecorder";
    // How often the caption, the position display and the record button follow the state.
    static constexpr unsigned statusPeriodMs = 100;
    static constexpr int settingsEmptyTextId = 365;
    static constexpr int settingsNotXmlTextId = 366;
    static constexpr int settingsWrongRootTextId = 367;

    MIDIrecorderWindow();
    ~MIDIrecorderWindow() override;

    // Builds the window from its form over owner (may be null) and shows it. False when the form is
    // missing or the window cannot be created.
    bool open(paneo::CallbackWindow* owner);

    // --- actions (window thread) ---
    void togglePlay();
    void stopPlayback();
    void toggleRecord();
    void stopRecording();
    // --- the song lent to the event editor ---
    void stopUsingSong() override;
    midi::MidiData& hostedSong() override { return song; }
    size_t hostedSongPort() const override { return defaultPort; }
    void markHostedSongModified() override { songModified = true; }
    paneo::CallbackWindow& hostWindow() override { return *this; }

    // Opens the inputs chosen in the input chooser for this window and closes the others; enables
    // the through box, record button and input chooser when it owns at least one. Returns how many
    // it owns.
    size_t openSelectedInputs() override;
    // Lists the inputs (an absent one marked) and "all inputs"; allInputsIndex: where "all inputs"
    // stood before, so that choice is kept.
    void fillInputList(size_t allInputsIndex);
    // The through box's state to the event path, then its applyThrough with the default port.
    void applyThrough();
    // Creates the filter window on first use and shows it.
    void showFilterWindow();
    // Creates the channel settings window for the default port on first use, else points it at the
    // default port; shows it.
    void showChannelsWindow();
    // Asks for a file name and writes the settings file; settingsModified is cleared. A file that
    // cannot be written is reported and leaves settingsModified set. True when written.
    bool saveSettings();
    // Writes the settings file to path without asking, remembered as the window's settings file;
    // settingsModified is cleared. False with errno set (nothing shown) when it cannot be written.
    bool writeSettingsFile(const tix::STRING& path);
    // Asks to save changed settings first (text 331), then reads the settings file fileName (a
    // dialog asks when it is empty). A file without a settings root loads nothing. A number the file
    // gets wrong ends the reading with a message naming its element and attribute; what was read
    // before stays in effect and settingsModified keeps its value. True when the file was read whole.
    bool loadSettings(const tix::STRING& fileName = {});
    // Button 250: stops playback; stops a running metronome, else starts one on the default port at
    // the tempo and time signature of the edits (tempo or numerator 0: nothing happens; a text that
    // is not an unsigned number throws the number-format error) with its sound window.
    void toggleMetronome();
    // Stops the metronome thread, gives the channel it clicked on its own setting back, resets the
    // ports, applies through again, and closes the metronome window. Nothing when none runs.
    void stopMetronome();
    bool metronomeRunning() const { return bool(metronome_); }
    // The channel index the running metronome clicks on (9 or 15), or -1 when none runs.
    int metronomeChannel() const { return metronome_ ? int(metronome_->metronomChannel()) : -1; }
    MetronomWindow* metronomWindow() const { return metronomWindow_; }
    // The posted report of the metronome thread that a beat used another sound than stored.
    static constexpr uint32_t metronomSoundMessage = bridge::kRecorderWindowMessages.at(20);
    // Posted to itself after a reset of its ports: the piano display forgets its notes once the
    // note reports queued before it have been shown.
    static constexpr uint32_t displayResetMessage = bridge::kRecorderWindowMessages.at(27);
    // The ports the window holds open for playing, for through and for the metronome.
    const ports::PortHolds& playPortHolds() const { return playPorts_; }
    const ports::PortHolds& metronomePortHolds() const { return metronomePorts_; }
    // Tempo and time signature from the edits (apply button). A text that is not an unsigned number
    // throws the number-format error; a tempo, numerator or denominator of 0 is refused with a
    // message and the old value kept.
    void applyTempo();
    // Stops, asks to save an unsaved recording, then reads the file (a dialog asks when fileName is
    // empty). True when a song was loaded.
    bool loadSong(const tix::STRING& fileName = tix::STRING());
    // Stops, asks for a file name (.mid or .csv) and writes the song. A failed write is reported and
    // leaves songModified set. True when written.
    bool saveRecording();
    // An unsaved song: question 330 (Yes/No), Yes saves. False when Yes was answered and nothing
    // was saved (dialog cancelled or the write failed): the caller keeps the song.
    bool saveSongFirst();
    // Writes the song as a Standard MIDI File to path without asking, as the window's file from now
    // on; songModified is cleared. False with errno set (nothing shown) when it cannot be written.
    bool writeSongFile(const tix::STRING& path);

    State state() const { return State(state_.load()); }
    bool songModified = false;
    bool settingsModified = false;
    // The metronome's sounds by drum-table name (empty: the table's first entry), kept with the
    // settings file. Window thread only; the metronome thread posts its changes here.
    tix::STRING firstMetronomSound;
    tix::STRING otherMetronomSound;

    // The event path every played and received event takes (filter rules, through, recording).
    RecorderEventPath& eventPath() { return path_; }
    // The piano display inside control 237 (null when the form has no such control).
    PianoArea* pianoArea() const { return piano_; }
    MIDIfilterWindow* filterWindow() const { return filterWindow_; }
    MIDIchannelsWindow* channelsWindow() const { return channelsWindow_; }
    // The last settings file name (start of the file dialogs).
    const tix::STRING& settingsFileName() const { return settingsFileName_; }

    // --- what the event path asks of the window ---
    void reportNote(uint32_t message, size_t port, NoteSide side) override;
    midi::MidiData* recordingSong() override;
    bool playingOrRecording() override;
    void closeInputs() override;
    void clearPianoDisplay() override;
    void applyChannelSetting(size_t port, uint8_t channel) override;
    void showNoInputError() override;

    // --- input ports: the platform's input thread; posts the message with its time stamp in the
    // word's upper half and its arrival as the long ---
    void shortMessage(size_t input, uint32_t message, uint32_t ms) override;
    void shortMessageAt(size_t input, uint32_t message, uint32_t ms, uint64_t arrivalMicroseconds) override;

    // --- player reports, on the window thread ---
    void songEnded(uint64_t player) override;
    void changeCaption(CaptionChange change) override;
    void showNote(uint32_t message, size_t port, NoteSide side) override;
    void showPosition(const tix::STRING& text, uint32_t eventTime) override;

    // Shows the state at a glance: the caption carries the song's file name and " *" while it is
    // modified, the position label the play position (or the recording time) and the song's
    // length, the record button its colour while recording. Runs on timer 1 and after commands.
    void refreshStatus();
    // The caption of the form, without file name and mark.
    const tix::STRING& baseCaption() const { return baseCaption_; }

    // --- handler slots ---
    paneo::ProcessStatus handleCreate() override;
    void handleTimer() override;
    paneo::ProcessStatus handleCommand(int id) override;
    paneo::ProcessStatus handleSelectionChange(int id) override;
    paneo::ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    paneo::ProcessStatus handleDestroy() override;
    // Stops playing and recording, then asks to save an unsaved recording and changed settings
    // (Yes, No, Cancel each).
    bool canClose() override;

private:
    std::atomic<int> state_{idle};
    RecorderEventPath path_;
    PostedPlayerEvents events_;
    PianoArea* piano_ = nullptr;
    MIDIfilterWindow* filterWindow_ = nullptr;
    MIDIchannelsWindow* channelsWindow_ = nullptr;
    tix::STRING settingsFileName_;
    uint64_t recordStartMs_ = 0;  // process clock when the recording started
    tix::Ref<MetronomThread> metronome_;
    // Each opener of the window lets go of its own opens only (through's are in the event path).
    ports::PortHolds playPorts_;
    ports::PortHolds metronomePorts_;
    MetronomWindow* metronomWindow_ = nullptr;
    paneo::Point metronomPosition_{100, 100};  // screen position of the metronome window
    // Counts metronome starts, so a late report of an earlier run changes nothing.
    uint64_t metronomRun_ = 0;
    std::shared_ptr<const MetronomSounds> metronomSounds_;  // the running (or last) run's sounds
    tix::STRING recordCaption_;
    tix::STRING baseCaption_;
    tix::STRING allInputsText_;
    tix::STRING standardOutputText_;

    paneo::ComboBox* combo(int id) const;
    paneo::Button* button(int id) const;
    bool isChecked(int id) const;
    void setRecordingControls(bool recordingNow);
    void initStatusDisplay();
    // One TrackInfo per output port: its index, its name as track and device name, its instrument.
    void setUpTracks();
    // The set-up of a port a play uses: local control off, then its channel setting, on every
    // channel; sent at every start, whoever opened the port first.
    void preparePort(size_t port);
    // The ports a play of the song uses: those of its events' tracks, and with the filter on the
    // ports its rules send to.
    std::vector<size_t> playPorts() const;
    // Resets the ports this window holds (playback, through, metronome), not other windows' ports;
    // the piano display forgets its notes once the reports queued before it have been shown.
    void resetOwnPorts();
    // time: milliseconds since the input was opened; arrival: when it arrived (the process clock),
    // which is when what through passes on is due.
    void handleInput(size_t input, uint32_t message, uint32_t time, platform::DueTime arrival);
    void handleInputDump(size_t input);
    void selectDenominator(uint32_t denominator);
    // The window of a metronome run is going: remember where it was and stop the run.
    void metronomWindowDestroyed();
    void metronomSoundUsed(uintptr_t wParam, intptr_t lParam);
    void error(int textId);

    friend class RecorderSettingsTarget;
};

}  // namespace player::gui

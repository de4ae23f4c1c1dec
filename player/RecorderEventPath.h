// The recorder's event path: every event the recorder window handles, from an input port or from
// its player, passes routeEvent, which picks the output port(s) with the filter rules (or, without
// them, by the input's instrument name), and emitEvent, which shows, records and sends it.
// applyThrough keeps the inputs open and the outputs ready for MIDI through while nothing plays.
//
// The recorder window owns one RecorderEventPath and implements RecorderHooks for what only a window
// can do (piano display, its song while recording, its input selection, channel settings, the
// error box).
//
// Threads: routeEvent and emitEvent run on the window thread for input events and on the player
// thread for played events; the switches are atomics and the rules a FilterRuleList (see
// FilterRule.h), so both may run at once while the filter window edits the rules. applyThrough and
// the setters run on the window thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/MidiData.h"
#include "player/EventPath.h"
#include "player/FilterRule.h"
#include "player/PlayerEvents.h"
#include "ports/PortHolds.h"

namespace player {

// What the event path needs from its window.
class RecorderHooks {
public:
    virtual ~RecorderHooks() = default;

    // --- any thread (window for input, player for played events); return at once ---
    // A note message for the piano display: input side with the input index, output side with the
    // output port index. Only note messages (0x8n, 0x9n) with note numbers 0..127 are reported.
    virtual void reportNote(uint32_t message, size_t port, NoteSide side) = 0;
    // The song to record into while the window records, else null. The window records only on its
    // own thread (players never run while it records), so a song is only returned there; the answer
    // must come from an atomic state, as the player thread asks too.
    virtual midi::MidiData* recordingSong() = 0;

    // --- window thread (applyThrough) ---
    // True while the window plays or records: through is then left alone.
    virtual bool playingOrRecording() = 0;
    // Opens the inputs chosen in the input combo box (closing the others) and returns how many this
    // window owns.
    virtual size_t openSelectedInputs() = 0;
    // closeInputDevices for this window.
    virtual void closeInputs() = 0;
    // Clears the piano display (with its note-offs).
    virtual void clearPianoDisplay() = 0;
    // Sends the port's channel setting of channel (0..15) when it is active.
    virtual void applyChannelSetting(size_t port, uint8_t channel) = 0;
    // No input could be opened: resource text 328 in an error box titled "MIDI Recorder".
    virtual void showNoInputError() = 0;
};

class RecorderEventPath : public EventPath {
public:
    // hooks must outlive the path.
    explicit RecorderEventPath(RecorderHooks& hooks) : hooks_(hooks) {}

    // The rules; the filter window and the settings file edit them (window thread), the event
    // path reads them on any thread.
    FilterRuleList& filterRules() { return rules_; }
    const FilterRuleList& filterRules() const { return rules_; }

    // Switches (set on the window thread, read on any thread).
    void setFilterEnabled(bool on) { filterEnabled_.store(on); }
    bool filterEnabled() const { return filterEnabled_.load(); }
    void setThroughEnabled(bool on) { throughEnabled_.store(on); }
    bool throughEnabled() const { return throughEnabled_.load(); }
    void setDropNoteOffs(bool on) { dropNoteOffs_.store(on); }
    bool dropNoteOffs() const { return dropNoteOffs_.load(); }

    // inputPort: the input index, or noInputPort for played events; outputPort: the caller's port
    // (the default port for input, the track's port for the player).
    //  1. With dropNoteOffs, a note-off (0x8n, or 0x9n with velocity 0) is discarded.
    //  2. Input events are reported as input of that input.
    //  3. With the filter on and rules present, the rules send; an input event goes no further, a
    //     played event only when no rule applied.
    //  4. Otherwise the event goes to the caller's port for played events; for input to the output
    //     port named like the input's instrument, else the caller's port.
    void routeEvent(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort) override;
    // The same; what it sends is due at due (played events), see EventPath.
    void routeEventAt(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort,
                      platform::DueTime due) override;

    //  1. With dropNoteOffs, a note-off is discarded.
    //  2. Note messages are reported as output of port.
    //  3. A note-on with velocity 0 becomes a note-off (0x8n, velocity 0).
    //  4. While recording: track := port, an unset sequence := the song's event count, inserted at
    //     its sorted position.
    //  5. Sent (ports::sendEvent, no drum redirect, due at due) when port is in the table.
    void emitEvent(size_t port, midi::MidiEvent event, platform::DueTime due = platform::dueNow);

    // Window thread. Nothing while playing or recording. Through off: inputs closed, piano
    // cleared, the ports through holds reset and let go. Through on: the selected inputs opened
    // (error 328 when none is), then the default port and the port of each open input's
    // instrument, or with the filter on every port, held and sent local control off and its channel
    // settings on each channel; ports through held before and no longer wants are let go. Through
    // holds each port once (PortHolds), and only its own opens: ports other windows or this
    // window's playback opened stay as they are.
    void applyThrough(size_t defaultPort);
    // The ports through holds now (window thread).
    const ports::PortHolds& throughPorts() const { return throughPorts_; }
    // Lets go of the ports through holds, without touching the inputs (window thread; the window's
    // destruction).
    void releaseThroughPorts() { throughPorts_.releaseAll(); }

private:
    RecorderHooks& hooks_;
    FilterRuleList rules_;
    std::atomic<bool> filterEnabled_{false};
    std::atomic<bool> throughEnabled_{false};
    std::atomic<bool> dropNoteOffs_{false};
    ports::PortHolds throughPorts_;  // window thread: the ports through opened
};

}  // namespace player

// MidiEditPlayerThread: plays the event editor's rows on one output port, so the user hears an
// edit before confirming it.
//
// It opens the port, sends every event of its play list when due (against a start time fixed when
// it begins, so lateness never adds up), waits a tail of twelve quarter bars after the last one,
// closes the port and reports the play caption back to its window. A port that does not open ends
// it at once, with the same report and no message. A stop request ends the wait in progress: the
// event waited for is still sent, nothing after it; the tail is skipped.
//
// The play list is an immutable snapshot (player::makeSongSnapshot) of the editor's own play list,
// made on the window thread before the start; the player is the only thread that reads it.
//
// Threads: constructed and started on the window thread; ExecuteThread is the player thread, which
// reports only through PlayerEvents (posted to the window thread).
#pragma once

#include <cstddef>

#include "foundation/Thread.h"
#include "player/MidiPlayerThread.h"
#include "player/PlayerEvents.h"

namespace editor {

class MidiEditPlayerThread : public tix::Thread {
public:
    static constexpr unsigned tailSteps = 12;

    // playList: what to play; port: output table index (one outside the table never opens);
    // events (may be null) receives captionChanged(playCaption) at the end and must outlive the run;
    // clock (null: the system clock) likewise.
    MidiEditPlayerThread(player::SongSnapshot playList, size_t port, player::PlayerEvents* events,
                         player::PlayerClock* clock = nullptr);

    void ExecuteThread() override;

    size_t port() const { return port_; }
    const player::SongSnapshot& playList() const { return playList_; }

private:
    const player::SongSnapshot playList_;
    const size_t port_;
    player::PlayerEvents* events_;
    player::SystemPlayerClock systemClock_;
    player::PlayerClock& clock_;
};

}  // namespace editor

// A player's reports as the window layer receives them (player::PlayerEvents): the end of the song,
// caption changes and note reports are posted to the player's window and return at once; the
// position text is a synchronous call that returns once the window has shown it.
//
// Threads: PostedPlayerEvents is called on player threads (and, for input notes, the window
// thread). PlayerView and dispatchPlayerMessage run on the window thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/String.h"
#include "player/PlayerEvents.h"
#include "foundation/MessageRanges.h"

namespace paneo {
class CallbackWindow;
}

namespace player::gui {

// Window thread: what a player window does with the reports.
class PlayerView {
public:
    virtual ~PlayerView() = default;
    // Idle state, play caption, MIDI through, piano redrawn; player: the ending player's serial.
    virtual void songEnded(uint64_t player) = 0;
    virtual void changeCaption(CaptionChange change) = 0;
    virtual void showNote(uint32_t message, size_t port, NoteSide side) = 0;
    virtual void showPosition(const tix::STRING& text, uint32_t eventTime) = 0;
};

class PostedPlayerEvents : public PlayerEvents {
public:
    // window: receives the posted reports and passes them to dispatchPlayerMessage; a report that
    // arrives after it is gone is dropped. view: shows the position text. The owner keeps both
    // alive while a player that reports here runs (it stops players with StopAndDispatch first).
    PostedPlayerEvents(paneo::CallbackWindow& window, PlayerView& view) : window_(window), view_(view) {}

    void songEnded(uint64_t player) override;
    void captionChanged(CaptionChange change) override;
    void noteReported(uint32_t message, size_t port, NoteSide side) override;
    void showPosition(const std::string& text, uint32_t eventTime) override;

private:
    paneo::CallbackWindow& window_;
    PlayerView& view_;
};

// Window thread, from the window's handleMessage. True when message was a player report; it has
// then been passed to view.
bool dispatchPlayerMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, PlayerView& view);

}  // namespace player::gui

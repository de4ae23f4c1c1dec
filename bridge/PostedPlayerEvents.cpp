/*
 * Carries a player's reports to its window. Three reports are posted, with their values packed
 * into the two message parameters, and return at once; the position text is handed to the window
 * thread as a call instead. dispatchPlayerMessage undoes the packing on the window thread and
 * calls the matching PlayerView method.
 */
#include "bridge/PostedPlayerEvents.h"

#include "paneo/MessageQueue.h"

namespace player::gui {

namespace {
constexpr unsigned sideShift = 32;
static_assert(sizeof(uintptr_t) >= 8, "a note report packs message and side into one parameter");
}

void PostedPlayerEvents::songEnded(uint64_t player) {
    paneo::postMessage(&window_, tix::kSongEndedMessage, static_cast<uintptr_t>(player));
}

void PostedPlayerEvents::captionChanged(CaptionChange change) {
    paneo::postMessage(&window_, tix::kCaptionChangeMessage, static_cast<uintptr_t>(change));
}

void PostedPlayerEvents::noteReported(uint32_t message, size_t port, NoteSide side) {
    // The message fills bits 0 to 31 and the side fills bit 32: a side of value 1 with message
    // 0x1234 packs to 0x100001234.
    const uintptr_t packed = static_cast<uintptr_t>(message) | (static_cast<uintptr_t>(side) << sideShift);
    paneo::postMessage(&window_, tix::kNoteReportMessage, packed, static_cast<intptr_t>(port));
}

void PostedPlayerEvents::showPosition(const std::string& text, uint32_t eventTime) {
    // The text becomes a STRING on the window thread: STRING counts its users without atomics.
    paneo::callOnWindowThread([this, &text, eventTime] { view_.showPosition(tix::STRING(text.c_str()), eventTime); });
}

bool dispatchPlayerMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, PlayerView& view) {
    switch (message) {
        case tix::kSongEndedMessage:
            view.songEnded(static_cast<uint64_t>(wParam));
            return true;
        case tix::kCaptionChangeMessage:
            view.changeCaption(static_cast<CaptionChange>(wParam));
            return true;
        case tix::kNoteReportMessage:
            view.showNote(static_cast<uint32_t>(wParam & 0xFFFFFFFFu), static_cast<size_t>(lParam),
                          static_cast<NoteSide>((wParam >> sideShift) & 1));
            return true;
        default:
            return false;
    }
}

}  // namespace player::gui

// The private message numbers of the system's windows, in one list: what workers post to windows
// through paneo's message queue (paneo::postMessage). Kept in the lowest window library so that
// every window library (synth, ports, player, editor, drums, loops, app) sees the same list.
//
// Parameters are named at each number. Window thread receives; any thread posts.
#pragma once

#include <cstdint>

#include "paneo/Message.h"

namespace winmsg {

// The block of the workers' reports, well above the first user messages.
constexpr uint32_t workerMessageBase = paneo::msgUser + 0x300;

enum WorkerMessage : uint32_t {
    // Synthesizer displays (synth/gui): wParam 1 after a start, 0 after the stop.
    msgSynthesizerDisplays = workerMessageBase,
    // Player reports (player/gui), see player/PlayerEvents.h.
    msgPlayerSongEnded,  // wParam: the ending player's serial
    msgPlayerCaption,    // wParam: player::CaptionChange
    msgPlayerNote,       // wParam: packed short message | side << 32; lParam: port index
    workerMessageEnd,
};

}  // namespace winmsg

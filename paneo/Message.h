// Window messages of the paneo layer: the numbers the window procedure dispatches to handler slots,
// the result every handler slot returns, and the packing of command and scroll parameters.
// Window thread only, except that posted messages (MessageQueue.h) are built on any thread.
#pragma once

#include <cstdint>

#include "paneo/MessageRange.h"

namespace paneo {

// What the window procedure does after a handler slot returned.
enum ProcessStatus : int {
    psProcessed = 0,     // done; the window procedure returns the window's reply value
    psDefault = 1,       // the platform's default processing runs (FLTK's own handling)
    psSendToParent = 2,  // the same message goes synchronously to the parent window
    psPostToParent = 3,  // the same message is posted to the parent window
};

// Message numbers. Values below msgUser belong to the layer (kFrameworkMessages); msgUser and above
// are the system's own user messages (they reach handleMessage), each taken from a range that the
// layers above assign: MIDI input, worker notifications, or the receiving window's own range.
enum MessageId : uint32_t {
    msgNone = 0,
    msgCreate,
    msgDestroy,
    msgSize,           // wParam: width, lParam: height (client size)
    msgPaint,
    msgEraseBackground,
    msgClose,
    msgShow,           // wParam: 1 shown, 0 hidden
    msgCommand,        // wParam: makeCommandParam(id, code); lParam: the control (BasicWindow*) or 0
    msgNotify,         // tree notifications: wParam as msgCommand
    msgVertScroll,     // wParam: makeScrollParam(code, position); lParam: the control or 0
    msgHorizScroll,
    msgTimer,          // wParam: timer id
    msgMouseMove,      // wParam: key flags; lParam: makePoint(x, y)
    msgLeftButtonDown,
    msgLeftButtonUp,
    msgLeftButtonDoubleClick,
    msgRightButtonDown,
    msgRightButtonUp,
    msgRightButtonDoubleClick,
    msgKeyDown,        // wParam: FLTK key code plus the modifier bits (FL_SHIFT, FL_CTRL, FL_ALT,
    msgKeyUp,          //   FL_META), written as FLTK shortcuts are, e.g. FL_CTRL + 'p'
    msgChar,           // wParam: the character (first byte of the typed text, Windows-1252)
    msgFocus,
    msgLostFocus,
    msgHelp,           // wParam: context type; lParam: control id
    msgDropFiles,      // lParam: the dropped text (const char*, file URIs or paths, one per line)
    msgCaptureChanged,
    msgDdeInitiate,    // lParam: const char* const[2] {application, topic}
    msgDdeExecute,     // lParam: const char* command
    msgUser = kFirstUserMessage,
};
static_assert(kFrameworkMessages.contains(msgDdeExecute) && msgUser == kFrameworkMessages.last + 1,
              "the layer's own messages lie below the first user message");

// Control notification codes carried in msgCommand.
enum NotifyCode : int {
    ncClicked = 0,
    ncSelectionChange = 1,
    ncEditChange = 5,       // text changed (single-line edit)
    ncEditUpdate = 768,     // text changed (multi-line edit)
    ncDoubleClick = 2,
    ncSetFocus = 3,
    ncKillFocus = 4,
    ncAccelerator = 1,      // command code of an accelerator (no control)
};

// Scroll codes carried in msgVertScroll / msgHorizScroll.
enum ScrollCode : int {
    scLineUp = 0,
    scLineDown = 1,
    scPageUp = 2,
    scPageDown = 3,
    scThumbPosition = 4,
    scThumbTrack = 5,
    scTop = 6,
    scBottom = 7,
    scEndScroll = 8,
};

// Mouse key flags in msgMouseMove and button messages.
enum KeyFlags : uint32_t {
    mkLeftButton = 0x0001,
    mkRightButton = 0x0002,
    mkShift = 0x0004,
    mkControl = 0x0008,
    mkMiddleButton = 0x0010,
};

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct Message {
    uint32_t id = msgNone;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

constexpr uintptr_t makeCommandParam(int id, int code) {
    return (static_cast<uintptr_t>(static_cast<uint16_t>(code)) << 16) | static_cast<uint16_t>(id);
}
constexpr int commandId(uintptr_t wParam) { return static_cast<int16_t>(wParam & 0xFFFF); }
constexpr int commandCode(uintptr_t wParam) { return static_cast<int>((wParam >> 16) & 0xFFFF); }
constexpr uintptr_t makeScrollParam(int code, int position) {
    return (static_cast<uintptr_t>(static_cast<uint32_t>(position)) << 16) | static_cast<uint16_t>(code);
}
constexpr int scrollCode(uintptr_t wParam) { return static_cast<int>(wParam & 0xFFFF); }
constexpr int scrollPosition(uintptr_t wParam) { return static_cast<int32_t>(static_cast<uint32_t>(wParam >> 16)); }
constexpr intptr_t makePoint(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(x));
}
constexpr Point pointOf(intptr_t lParam) {
    return Point{static_cast<int32_t>(static_cast<uint64_t>(lParam) & 0xFFFFFFFFu),
                 static_cast<int32_t>(static_cast<uint64_t>(lParam) >> 32)};
}

}  // namespace paneo

// Message boxes: modal popups with a text, a caption, an icon and a set of buttons. They are the
// system's only user-facing error channel. Tests answer them without a person: answerNextMessageBox
// queues the button that the next box presses itself (through its real button) once it is shown,
// and messageBoxHistory records every box shown. Window thread only.
#pragma once

#include <vector>

#include "foundation/String.h"

namespace paneo {

using tix::STRING;

class CallbackWindow;

enum MessageBoxFlags : unsigned {
    mbOk = 0x00,
    mbOkCancel = 0x01,
    mbYesNoCancel = 0x03,
    mbYesNo = 0x04,
    mbButtonMask = 0x0F,
    mbIconError = 0x10,
    mbIconQuestion = 0x20,
    mbIconWarning = 0x30,
    mbIconInformation = 0x40,
    mbIconMask = 0xF0,
};

enum DialogId : int { idOk = 1, idCancel = 2, idYes = 6, idNo = 7 };

// Shows the box modally over owner (null: no owner) and returns the button pressed: idOk, idCancel,
// idYes or idNo. Escape answers idCancel where there is a Cancel button (OK-only boxes: idOk);
// closing the box the same way.
int messageBox(CallbackWindow* owner, const STRING& text, const STRING& caption, unsigned flags);

struct MessageBoxRecord {
    STRING text;
    STRING caption;
    unsigned flags = 0;
    int result = 0;
};

// Tests: the next box shown presses this button (a DialogId; idCancel also works as Escape).
void answerNextMessageBox(int result);
const std::vector<MessageBoxRecord>& messageBoxHistory();
void clearMessageBoxHistory();

}  // namespace paneo

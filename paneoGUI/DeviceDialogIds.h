// Control ids of the form "MIDIdeviceDialog", and of the test buttons the dialog creates itself.
#pragma once

#include "paneoGUI/CommonIds.h"

namespace paneoGUI::deviceDialog {

using common::kOk;
using common::kCancel;
inline constexpr int kRowsHost = 172;  // the container the port rows are placed in
// The "Test" button of output port i has the id kFirstTestButton + i (not part of the form).
inline constexpr int kFirstTestButton = 1024;

}  // namespace paneoGUI::deviceDialog

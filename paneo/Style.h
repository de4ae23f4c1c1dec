// The meaning of the `style` bits of forms and controls on this platform (documented for the
// authors of GUI definition files in data/README-gui.md). Values are decimal in the file.
#pragma once

#include <cstdint>

namespace paneo {

enum StyleBits : uint32_t {
    // --- controls ---
    wsMultipleSelection = 0x0001,  // ListBox: several entries may be selected
    wsReadOnly = 0x0002,           // EditControl, MemoControl, editable ComboBox: no typing
    wsGroupStart = 0x0004,         // RadioButton: starts a new group (a group ends at the next start)
    wsToggle = 0x0008,             // PushButton: stays pressed until clicked again
    wsDefaultButton = 0x0010,      // PushButton: pressed by Enter in the window
    wsEditable = 0x0020,           // ComboBox: the text can be typed (else a drop-down list)
    wsBitmap = 0x0040,             // PushButton: shows the picture named by `name`
    wsVertical = 0x0080,           // ScrollBar, TrackBar: vertical (else horizontal)
    wsHidden = 0x0100,             // not shown when the window opens
    wsDisabled = 0x0200,           // disabled when the window opens
    wsNumber = 0x0400,             // EditControl: digits only
    wsAlignRight = 0x0800,         // Label, EditControl: text aligned right
    wsAlignCenter = 0x1000,        // Label: text centred
    wsNoTabStop = 0x2000,          // not reached with Tab
    wsBorder = 0x4000,             // Label, FrameChild: a sunken frame around it
    wsAutoBuddy = 0x8000,          // UpDownButton: the control created just before it shows its position
    // --- forms ---
    wsResizable = 0x0001,          // form: the user may resize the window
    wsToolCaption = 0x0002,        // form: shown as a utility window (small caption, no taskbar entry)
    // --- set by the layer itself ---
    wsChild = 0x40000000,          // created inside a parent window
    wsVisible = 0x10000000,        // shown on creation
};

// The style a control gets when its `child` element has no `style`: a visible child with tab stop.
constexpr uint32_t kDefaultControlStyle = wsChild | wsVisible;

}  // namespace paneo

// The geometry of a shown form window, written for the layout test of the real program: when the
// environment variable SONOLUX_LAYOUT_DUMP names a folder, every top-level window built from a form
// writes "<folder>/<form>.txt" each time it is shown or resized. Window thread only.
#pragma once

#include <string>

namespace paneo {

class BasicWindow;

// The folder named by SONOLUX_LAYOUT_DUMP, empty when the variable is not set.
const std::string& layoutDumpFolder();
// Writes the window's dump when a folder is named and the window is a top-level form window.
void dumpLayoutIfAsked(BasicWindow& window);
// The dump of a window as text (one line for the window, one per control; tab-separated):
//   window <form> <width> <height> <X window id, 0 before it is mapped>
//   control <index> <parent index, -1 = the window> <id> <class> <x> <y> <width> <height>
//           <shown 0/1> <holds controls 0/1> <in a scrolling container 0/1>
//           <caption area width> <caption area height> <caption width> <caption height> <caption>
// Positions are relative to the window's client area. The caption area is where the widget draws
// its caption and the caption size is the text measured as it is drawn there (wrapped when the
// control wraps); both are 0 for controls whose text is their content (edits, lists).
std::string layoutDump(BasicWindow& window);

}  // namespace paneo

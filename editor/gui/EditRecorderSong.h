// Opening the event editor over the recorder's song: what the recorder's button 253 does through
// the opener table (registered in app/OpenEditor.cpp).
//
// Threads: window thread only.
#pragma once

namespace player::gui {
class MIDIrecorderWindow;
}

namespace editor::gui {

// Stops the recorder's playback or recording, then runs the editor modally over its song, playing
// on the recorder's output port with that port's voice table. On OK the edited rows replace the
// song and it is marked modified. True when the editor was confirmed.
bool editRecorderSong(player::gui::MIDIrecorderWindow& recorder);

}  // namespace editor::gui

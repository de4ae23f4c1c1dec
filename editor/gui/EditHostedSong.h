// Opening the event editor over another window's song: what the recorder's button 253 does through
// the opener table (registered in app/OpenEditor.cpp).
//
// Threads: window thread only.
#pragma once

namespace player::gui {
class SongHost;
}

namespace editor::gui {

// Stops the host's playback or recording, then runs the editor modally over its song, playing on
// the host's output port with that port's voice table. On OK the edited rows replace the song and
// it is marked modified. True when the editor was confirmed.
bool editHostedSong(player::gui::SongHost& host);

}  // namespace editor::gui

#include "editor/gui/EditHostedSong.h"

#include "bridge/SongHost.h"
#include "editor/gui/MIDIeditorWindow.h"
#include "ports/OutputDevice.h"

namespace editor::gui {

bool editHostedSong(player::gui::SongHost& host) {
    // The editor rewrites the song: nothing may play or record it meanwhile.
    host.stopUsingSong();
    const size_t port = host.hostedSongPort();
    const tix::STRING voices =
        port < ports::outputDeviceCount() ? ports::outputDeviceVoicesFile(port) : tix::STRING("gm_voices.csv");
    MIDIeditorWindow editor(host.hostedSong(), voices, port, &host);
    if (!editor.open(&host.hostWindow())) return false;
    editor.runModal();
    if (!editor.confirmed()) return false;
    host.markHostedSongModified();
    return true;
}

}  // namespace editor::gui

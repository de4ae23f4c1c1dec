/*
 * Hands the recorder's song to a modal editor and returns whether it was confirmed; only then is
 * the song marked modified.
 */
#include "editor/gui/EditRecorderSong.h"

#include "editor/gui/MIDIeditorWindow.h"
#include "player/gui/MIDIrecorderWindow.h"
#include "ports/OutputDevice.h"

namespace editor::gui {

bool editRecorderSong(player::gui::MIDIrecorderWindow& recorder) {
    // The editor rewrites the song: nothing may play or record it meanwhile.
    if (recorder.state() == player::gui::MIDIrecorderWindow::recording) recorder.stopRecording();
    if (recorder.state() == player::gui::MIDIrecorderWindow::playing) recorder.stopPlayback();
    const size_t port = recorder.defaultPort;
    // A default port outside the output table falls back to the gm_voices.csv voice table.
    const tix::STRING voices =
        port < ports::outputDeviceCount() ? ports::outputDeviceVoicesFile(port) : tix::STRING("gm_voices.csv");
    MIDIeditorWindow editor(recorder.song, voices, port, &recorder);
    // When the form cannot be built, the song stays untouched and false is returned, as for a
    // cancel.
    if (!editor.open(&recorder)) return false;
    editor.runModal();
    if (!editor.confirmed()) return false;
    recorder.songModified = true;
    return true;
}

}  // namespace editor::gui

// A window whose song another window may edit in place: the recorder lends its song to the event
// editor, which reaches it through this interface and never through the recorder's own header.
// Window thread only.
#pragma once

#include <cstddef>

namespace midi {
class MidiData;
}
namespace paneo {
class CallbackWindow;
}

namespace player::gui {

class SongHost {
public:
    virtual ~SongHost() = default;
    // Ends a playback or recording of the song: nothing may play or record it while it is edited.
    virtual void stopUsingSong() = 0;
    virtual midi::MidiData& hostedSong() = 0;
    // The output table index the song plays on.
    virtual size_t hostedSongPort() const = 0;
    // The song was changed in place and must be saved before it is lost.
    virtual void markHostedSongModified() = 0;
    virtual paneo::CallbackWindow& hostWindow() = 0;
};

}  // namespace player::gui

// The output ports one user holds open: every opener (a recorder's playback, its MIDI through, its
// metronome, a drum or loop player, the editor's playback, the device dialog's test note) keeps its
// own PortHolds, so letting its ports go closes only what it opened, never another window's count.
//
// A holder counts each port once: holding a port it holds already opens nothing more, so a play
// pressed twice or through switched on twice still closes the port with one release.
//
// Threads: any thread; a holder's own record has its own lock, the ports theirs (OutputDevice.h).
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace ports {

class PortHolds {
public:
    PortHolds() = default;
    PortHolds(const PortHolds&) = delete;
    PortHolds& operator=(const PortHolds&) = delete;
    // Lets go of whatever is still held.
    ~PortHolds();

    // Opens port for this holder unless it holds it already. True when the holder holds it now;
    // false when the port does not open (or the index is out of the table).
    bool hold(size_t port);
    bool holds(size_t port) const;
    bool holdsAny() const;
    // The ports held, in index order.
    std::vector<size_t> held() const;
    // Closes this holder's open of port (the port closes when no other user holds it).
    void release(size_t port);
    // release for every port held but not in keep.
    void releaseAllBut(const std::vector<size_t>& keep);
    void releaseAll();
    // resetOutputDevice for every port held: all notes and sounds off on what this holder plays to.
    void resetHeld() const;

private:
    mutable std::mutex lock_;
    std::vector<size_t> ports_;  // sorted, each port once
};

}  // namespace ports

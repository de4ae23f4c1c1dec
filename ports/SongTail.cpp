/*
 * A port may still sound after a song only when it is the synthesizer, has a voice sounding and
 * its tail has not yet run out.
 */
#include "ports/SongTail.h"

#include "ports/OutputDevice.h"
#include "synth/MidiSynthesizer.h"

namespace ports {

bool maySoundAfterSong(bool isSynthesizer, uint32_t activeVoices, uint32_t elapsedMs) {
    return isSynthesizer && activeVoices != 0 && elapsedMs < maxSynthesizerTailMs;
}

bool outputDeviceMaySound(size_t index, uint32_t elapsedMs) {
    if (index >= outputDeviceCount()) return false;
    const bool synthesizer = isSynthesizerPort(index);
    // The synthesizer is asked for its voices only for its own entry; any other port passes 0 and
    // never sounds.
    return maySoundAfterSong(synthesizer, synthesizer ? synth::midiSynthesizer().activeVoiceMask() : 0, elapsedMs);
}

}  // namespace ports

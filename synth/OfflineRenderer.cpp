#include "synth/OfflineRenderer.h"

#include <vector>

#include "synth/WavFile.h"

namespace synth {

namespace {

constexpr size_t blockFrames = 4096;

// Renders frames into the file in blocks.
bool renderFrames(MidiSynth& synth, WavWriter& out, std::vector<Sample>& buffer, uint64_t frames, std::string& error) {
    while (frames > 0) {
        const size_t n = frames < blockFrames ? size_t(frames) : blockFrames;
        synth.render(buffer.data(), n);
        if (!out.write(buffer.data(), n, error)) return false;
        frames -= n;
    }
    return true;
}

}  // namespace

bool renderSongToWav(const midi::MidiData& song, MidiSynth& synth, const std::string& path, std::string& error,
                     const RenderProgress& progress, RenderStats* stats) {
    WavWriter out;
    if (!out.open(path, error)) return false;
    std::vector<Sample> buffer(2 * blockFrames);
    uint64_t position = 0;
    uint32_t sent = 0;
    const size_t count = song.eventCount();
    for (size_t i = 0; i < count; ++i) {
        const midi::MidiEvent& event = song.eventAt(i);
        const uint64_t due = sampleForTime(event.time);
        if (due > position) {
            if (!renderFrames(synth, out, buffer, due - position, error)) return false;
            position = due;
        }
        if (event.status() < 0xF0) {
            // Song time, not the clock: the render must not depend on how fast it runs.
            synth.sendToSynthesizer(event.message, event.time);
            ++sent;
        }
        if (progress && (i % 256 == 0)) progress(double(i) / double(count));
    }
    // The tail: until the last voice has died away (rendering stops after the very frame at which
    // it does, as frame by frame), at most maxTailMilliseconds.
    const uint64_t tailEnd = position + sampleForTime(maxTailMilliseconds);
    while (position < tailEnd) {
        const uint64_t left = tailEnd - position;
        const size_t n = synth.renderWhileSounding(buffer.data(), left < blockFrames ? size_t(left) : blockFrames);
        if (n == 0) break;
        if (!out.write(buffer.data(), n, error)) return false;
        position += n;
    }
    synth.allSoundOff();
    if (!out.commit(error)) return false;
    if (progress) progress(1.0);
    if (stats) {
        stats->frames = position;
        stats->events = sent;
    }
    return true;
}

}  // namespace synth

// Plays a song through the MIDI synthesizer offline, as fast as the machine allows, and writes the
// samples the audio device would get as a WAV file. An event at time t ms takes effect before
// sample floor(t x 44,100 / 1,000); after the last event rendering goes on until every voice is
// silent, at most 6 seconds. Note releases are stamped with their song time and the clock is never
// read, so the file depends only on the song and the patch: two renders give the same bytes. The
// caller's thread renders; the synthesizer must not be heard at the same time (the render would
// steal its samples).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "midi/MidiData.h"
#include "synth/MidiSynthesizer.h"

namespace synth {

struct RenderStats {
    uint64_t frames = 0;   // stereo samples written
    uint32_t events = 0;   // events handed to the synthesizer
};

// fraction 0..1 of the song's events done; called now and then from the rendering thread.
using RenderProgress = std::function<void(double fraction)>;

constexpr uint32_t maxTailMilliseconds = 6000;

// The sample before which an event at ms takes effect.
inline uint64_t sampleForTime(uint32_t ms) { return uint64_t(ms) * standardSampleRate / 1000; }

// How much a render writes. By default: up to the last event, then the ring-out of the voices.
// With lengthMs: exactly that much (a groove that must loop seamlessly), events from lengthMs on
// left out; the ring-out follows only with ringOut.
struct RenderSpan {
    uint32_t lengthMs = 0;  // 0: up to the last event
    bool ringOut = true;
};

// Renders song into path (replaced atomically). False with error naming the file and the cause;
// nothing is written then.
bool renderSongToWav(const midi::MidiData& song, MidiSynth& synth, const std::string& path, std::string& error,
                     const RenderProgress& progress = {}, RenderStats* stats = nullptr, const RenderSpan& span = {});

}  // namespace synth

// Writing 16-bit stereo 44,100 Hz PCM WAV files from synthesizer samples, streamed, replacing the
// target atomically: the samples go to a temporary file in the target's folder that is renamed over
// the target only when everything was written. Any one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/AtomicFile.h"
#include "synth/BaseProducer.h"

namespace synth {

// The device's 16-bit value of a 24-bit-scale sample: arithmetic shift right by 8, low 16 bits.
inline int16_t toDeviceSample(Sample s) { return static_cast<int16_t>(s >> 8); }

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter() = default;  // an uncommitted file is removed, the target left as it was

    // Creates the temporary file beside path (a new file gets 0666 less the umask, a replaced one
    // keeps its mode). False with error set (naming the file and the cause).
    bool open(const std::string& path, std::string& error);
    // frames stereo pairs, left first, on the 24-bit scale.
    bool write(const Sample* interleaved, size_t frames, std::string& error);
    // Completes the header, syncs to disk and renames the file over the target.
    bool commit(std::string& error);
    uint64_t framesWritten() const { return frames_; }

private:
    bool fail(std::string& error, const std::string& message);
    bool fail(std::string& error, int cause);

    std::string path_;
    std::unique_ptr<tix::AtomicFile> file_;
    uint64_t frames_ = 0;
};

}  // namespace synth

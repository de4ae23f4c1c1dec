/*
 * Streams 16-bit stereo PCM into a tix::AtomicFile behind a 44-byte RIFF/WAVE header. open writes
 * that header with a zero data size, and commit rewrites it with the real size. open must come
 * first; write may then be called any number of times, each call adding to frames_; commit patches
 * the header, commits the file and drops it. Any failure stores the message in error and drops the
 * file, so later write or commit calls fail with EBADF until open is called again.
 */
#include "synth/WavFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/Exceptions.h"

namespace synth {

namespace {

constexpr uint32_t channels = 2, bytesPerFrame = 4;
constexpr size_t headerSize = 44;
// The data chunk's size must fit its 32-bit field (with the RIFF size beside it).
constexpr uint64_t maxDataBytes = 0xFFFFFFFFull - headerSize;

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Fields are little-endian. The RIFF size counts everything after its own 8 bytes, so it is 36
// plus the data: 1000 frames give 4000 data bytes and 4036 there. The byte rate is
// standardSampleRate times 4 and the block align is 4.
void makeHeader(uint8_t* h, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);  // PCM format chunk
    put16(h + 20, 1);   // PCM
    put16(h + 22, channels);
    put32(h + 24, standardSampleRate);
    put32(h + 28, standardSampleRate * bytesPerFrame);
    put16(h + 32, bytesPerFrame);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

}  // namespace

bool WavWriter::fail(std::string& error, const std::string& message) {
    error = message;
    file_.reset();
    return false;
}

bool WavWriter::fail(std::string& error, int cause) {
    return fail(error, tix::WriteError(tix::STRING(path_.c_str()), cause).what());
}

bool WavWriter::open(const std::string& path, std::string& error) {
    file_.reset();
    path_ = path;
    frames_ = 0;
    try {
        file_ = std::make_unique<tix::AtomicFile>(path);
        uint8_t header[headerSize];
        makeHeader(header, 0);
        file_->write(header, headerSize);
    } catch (const tix::WriteError& e) {
        return fail(error, e.what());
    }
    return true;
}

bool WavWriter::write(const Sample* interleaved, size_t frames, std::string& error) {
    if (!file_) return fail(error, EBADF);
    // Checked before any byte of this block is written; the limit allows 1,073,741,812 frames in
    // all.
    if ((frames_ + frames) * bytesPerFrame > maxDataBytes) return fail(error, EFBIG);
    try {
        uint8_t bytes[4096];
        size_t done = 0;
        while (done < frames) {
            const size_t n = std::min(frames - done, sizeof bytes / bytesPerFrame);
            // Left then right of each frame; the cast to uint16_t keeps the 16-bit
            // two's-complement pattern, stored low byte first.
            for (size_t i = 0; i < 2 * n; ++i) put16(bytes + 2 * i, uint16_t(toDeviceSample(interleaved[2 * done + i])));
            file_->write(bytes, n * bytesPerFrame);
            done += n;
        }
    } catch (const tix::WriteError& e) {
        return fail(error, e.what());
    }
    frames_ += frames;
    return true;
}

bool WavWriter::commit(std::string& error) {
    if (!file_) return fail(error, EBADF);
    try {
        uint8_t header[headerSize];
        makeHeader(header, uint32_t(frames_ * bytesPerFrame));
        file_->writeAt(0, header, headerSize);
        file_->commit();
    } catch (const tix::WriteError& e) {
        return fail(error, e.what());
    }
    file_.reset();
    return true;
}

}  // namespace synth

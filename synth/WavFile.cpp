#include "synth/WavFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

WavWriter::~WavWriter() { discard(); }

void WavWriter::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool WavWriter::fail(std::string& error, int cause) {
    error = tix::WriteError(tix::STRING(path_.c_str()), cause).what();
    discard();
    return false;
}

bool WavWriter::open(const std::string& path, std::string& error) {
    discard();
    path_ = path;
    frames_ = 0;
    std::string pattern = path + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail(error, errno);
    temporary_ = pattern;
    // mkstemp creates 0600; a new file gets the usual mode, a replaced one keeps its own.
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0) {
        ::fchmod(fd, existing.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int cause = errno;
        ::close(fd);
        return fail(error, cause);
    }
    uint8_t header[headerSize];
    makeHeader(header, 0);
    if (std::fwrite(header, 1, headerSize, file_) != headerSize) return fail(error, errno);
    return true;
}

bool WavWriter::write(const Sample* interleaved, size_t frames, std::string& error) {
    if (!file_) return fail(error, EBADF);
    if ((frames_ + frames) * bytesPerFrame > maxDataBytes) return fail(error, EFBIG);
    uint8_t bytes[4096];
    size_t done = 0;
    while (done < frames) {
        const size_t n = frames - done < sizeof bytes / bytesPerFrame ? frames - done : sizeof bytes / bytesPerFrame;
        for (size_t i = 0; i < 2 * n; ++i) put16(bytes + 2 * i, uint16_t(toDeviceSample(interleaved[2 * done + i])));
        if (std::fwrite(bytes, bytesPerFrame, n, file_) != n) return fail(error, errno);
        done += n;
    }
    frames_ += frames;
    return true;
}

bool WavWriter::commit(std::string& error) {
    if (!file_) return fail(error, EBADF);
    uint8_t header[headerSize];
    makeHeader(header, uint32_t(frames_ * bytesPerFrame));
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, headerSize, file_) != headerSize ||
        std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0)
        return fail(error, errno);
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) return fail(error, errno);
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return fail(error, errno);
    temporary_.clear();
    return true;
}

}  // namespace synth

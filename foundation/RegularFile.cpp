#include "foundation/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/Exceptions.h"

namespace tix {

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe (FIFO)";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// Refuses what is not a regular file, or is one above the limit.
void check(const struct stat& info, const std::string& name, uint64_t maxBytes, const char* documentKind) {
    if (!S_ISREG(info.st_mode)) throw NotRegularFileError(STRING(name.c_str()), kindOf(info.st_mode));
    if (uint64_t(info.st_size) > maxBytes) throw FileTooLargeError(STRING(name.c_str()), documentKind, maxBytes);
}

// Reads to the end with readSome(buffer, size) -> bytes, 0 at the end, -1 with errno on failure. A
// file that grows beyond the limit while it is read is refused as well.
template <typename ReadSome>
std::string readAll(ReadSome readSome, const struct stat& info, const std::string& name, uint64_t maxBytes,
                    const char* documentKind) {
    std::string text;
    text.resize(size_t(info.st_size) + 1);
    size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            if (used > maxBytes) throw FileTooLargeError(STRING(name.c_str()), documentKind, maxBytes);
            text.resize(std::min<uint64_t>(uint64_t(text.size()) * 2, maxBytes + 1));
        }
        const ssize_t n = readSome(&text[used], text.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OpenReadError(STRING(name.c_str()), errno);
        }
        if (n == 0) break;
        used += size_t(n);
    }
    if (used > maxBytes) throw FileTooLargeError(STRING(name.c_str()), documentKind, maxBytes);
    text.resize(used);
    return text;
}

}  // namespace

std::string readRegularFile(const std::string& path, uint64_t maxBytes, const char* documentKind) {
    struct stat info {};
    // Looked at before opening: opening a pipe blocks until a writer comes, and opening a device
    // may already do something.
    if (::stat(path.c_str(), &info) != 0) throw OpenReadError(STRING(path.c_str()), errno);
    check(info, path, maxBytes, documentKind);
    // Non-blocking, in case the name is swapped for a pipe in between; checked again once open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw OpenReadError(STRING(path.c_str()), errno);
    try {
        if (::fstat(fd, &info) != 0) throw OpenReadError(STRING(path.c_str()), errno);
        check(info, path, maxBytes, documentKind);
        std::string text = readAll([fd](char* buffer, size_t size) { return ::read(fd, buffer, size); }, info, path,
                                   maxBytes, documentKind);
        ::close(fd);
        return text;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

std::string readRegularFile(std::FILE* file, const std::string& name, uint64_t maxBytes, const char* documentKind) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) throw OpenReadError(STRING(name.c_str()), errno);
    check(info, name, maxBytes, documentKind);
    auto readSome = [file](char* buffer, size_t size) -> ssize_t {
        const size_t n = std::fread(buffer, 1, size, file);
        if (n == 0 && std::ferror(file)) return -1;
        return ssize_t(n);
    };
    return readAll(readSome, info, name, maxBytes, documentKind);
}

}  // namespace tix

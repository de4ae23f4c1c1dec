/*
 * Replaces a file as a whole. The bytes go to a unique temporary file made by mkstemp from path
 * plus ".XXXXXX", which gets the target's mode and is flushed and closed. Only then is it renamed
 * over the target; any failure unlinks it and restores errno from the first failing step.
 */
#include "midi/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace midi {

namespace {

// umask can only be read by setting it, so the mask is set to 0 and put straight back.
mode_t currentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked; the loop continues where it stopped and retries
        // calls interrupted by a signal.
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const void* bytes, size_t size) {
    if (path.empty() || path.back() == '/') {
        errno = EISDIR;
        return false;
    }
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;

    struct stat existing;
    // The low 12 bits keep the permission, setuid, setgid and sticky bits of a file being
    // replaced.
    mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, static_cast<const char*>(bytes), size) && fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && std::rename(name.data(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(name.data());
        errno = savedErrno;
    }
    return ok;
}

}  // namespace midi

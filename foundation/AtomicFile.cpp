#include "foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/Exceptions.h"

namespace tix {

namespace {

// Small pieces are gathered into one write; larger ones go straight to the file.
constexpr size_t bufferCapacity = 64 * 1024;
// Leaves room for the "." prefix and the suffix within the usual 255-byte name limit.
constexpr size_t maxBaseNameInTemporary = 200;

// A name no other save uses at the same time: process id, a per-process counter and the clock.
std::string temporaryName(const std::string& folder, std::string base) {
    static std::atomic<unsigned> counter{0};
    if (base.size() > maxBaseNameInTemporary) base.resize(maxBaseNameInTemporary);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%x-%x-%lx~", unsigned(::getpid()), counter++,
                  static_cast<unsigned long>(now.tv_nsec));
    return (folder == "/" ? std::string() : folder) + "/." + base + suffix;
}

// The temporaries being written, for removePendingTemporaries: plain arrays and lock-free flags, as
// a signal handler may read them at any moment.
constexpr int pendingSlots = 16;
constexpr size_t pendingPathBytes = 4096;
struct PendingTemporary {
    std::atomic<bool> claimed{false};
    std::atomic<bool> ready{false};
    char path[pendingPathBytes];
};
PendingTemporary pendingTemporaries[pendingSlots];
static_assert(std::atomic<bool>::is_always_lock_free);

// Records path before the file is created; -1 when every slot is taken or the path is too long.
int trackPending(const std::string& path) {
    if (path.size() >= pendingPathBytes) return -1;
    for (int i = 0; i < pendingSlots; ++i) {
        bool expected = false;
        if (!pendingTemporaries[i].claimed.compare_exchange_strong(expected, true)) continue;
        std::memcpy(pendingTemporaries[i].path, path.c_str(), path.size() + 1);
        pendingTemporaries[i].ready.store(true);
        return i;
    }
    return -1;
}

void untrackPending(int& slot) {
    if (slot < 0) return;
    pendingTemporaries[slot].ready.store(false);
    pendingTemporaries[slot].claimed.store(false);
    slot = -1;
}

}  // namespace

void removePendingTemporaries() noexcept {
    for (PendingTemporary& p : pendingTemporaries)
        if (p.ready.load()) (void)::unlink(p.path);
}

void writeFileAtomically(const std::string& path, std::string_view bytes, unsigned newFileMode) {
    AtomicFile file(path, newFileMode);
    file.write(bytes);
    file.commit();
}

bool tryWriteFileAtomically(const std::string& path, std::string_view bytes, unsigned newFileMode) {
    try {
        writeFileAtomically(path, bytes, newFileMode);
        return true;
    } catch (const WriteError& e) {
        errno = e.errorNumber();
        return false;
    }
}

AtomicFile::AtomicFile(std::string path, unsigned newFileMode) : path_(std::move(path)), target_(path_) {
    if (path_.empty()) fail(ENOENT);
    if (path_.back() == '/') fail(EISDIR);

    // Saving through a link replaces the file it points to and keeps the link.
    struct stat existing {};
    if (::lstat(path_.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
        if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }
    bool replacing = false;
    if (::stat(target_.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) fail(EISDIR);
        // Renaming over a device or pipe would destroy it rather than write into it.
        if (!S_ISREG(existing.st_mode)) fail(EINVAL);
        replacing = true;
    } else if (errno != ENOENT) {
        fail(errno);
    }

    const size_t slash = target_.rfind('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // A replaced file's own mode is set below, after the owner; until then nobody else may read.
    const mode_t createMode = replacing ? S_IRUSR | S_IWUSR : mode_t(newFileMode & 07777);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporary_ = temporaryName(folder_, base);
        // Known before it exists, so that an interrupting signal never leaves it behind.
        pendingSlot_ = trackPending(temporary_);
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd_ < 0) {
            const int error = errno;
            untrackPending(pendingSlot_);
            if (error != EEXIST) {
                temporary_.clear();
                fail(error);
            }
        }
    }
    if (fd_ < 0) {
        temporary_.clear();
        fail(EEXIST);
    }
    if (replacing) {
        // The group matters to a mode such as 0640; the owner can only be kept by a privileged
        // process, the group by a member of it. Either failing leaves the saver's own.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) (void)::fchown(fd_, uid_t(-1), existing.st_gid);
        }
        if (::fchmod(fd_, existing.st_mode & 07777) != 0) fail(errno);
    }
}

AtomicFile::~AtomicFile() { abort(); }

void AtomicFile::abort() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    untrackPending(pendingSlot_);
    buffer_.clear();
}

void AtomicFile::fail(int errorNumber) {
    abort();
    throw WriteError(STRING(path_.c_str()), errorNumber);
}

void AtomicFile::writeOut(const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) fail(EIO);
        bytes += n;
        size -= size_t(n);
    }
}

void AtomicFile::flushBuffer() {
    if (buffer_.empty()) return;
    std::string pending;
    pending.swap(buffer_);
    writeOut(pending.data(), pending.size());
}

void AtomicFile::write(const void* bytes, size_t size) {
    if (fd_ < 0) fail(EBADF);
    const char* data = static_cast<const char*>(bytes);
    if (buffer_.size() + size > bufferCapacity) {
        flushBuffer();
        if (size >= bufferCapacity) {
            writeOut(data, size);
            size_ += size;
            return;
        }
    }
    if (buffer_.capacity() < bufferCapacity) buffer_.reserve(bufferCapacity);
    buffer_.append(data, size);
    size_ += size;
}

void AtomicFile::writeAt(uint64_t offset, const void* bytes, size_t size) {
    if (fd_ < 0) fail(EBADF);
    if (offset > size_ || size > size_ - offset) fail(EINVAL);
    flushBuffer();
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, data, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) fail(EIO);
        data += n;
        offset += uint64_t(n);
        size -= size_t(n);
    }
}

void AtomicFile::commit() {
    if (fd_ < 0) fail(EBADF);
    flushBuffer();
    if (::fsync(fd_) != 0) fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
    // Only now: a signal before the rename removes the temporary, one after it finds it gone.
    untrackPending(pendingSlot_);
    temporary_.clear();
    // Makes the rename durable. Some file systems cannot sync a folder; the save stands regardless.
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
}

}  // namespace tix

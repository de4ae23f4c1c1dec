// Saving files so that a failed or interrupted save never destroys the previous one. The bytes go to
// a temporary file in the target's folder (a hidden name beginning with "."), which is synced to
// disk and renamed over the target in one step; then the folder is synced so that the rename
// itself survives a crash. Every save of the program goes through here.
//
// Modes: a replaced file keeps its permission bits (and its group where the process may set it);
// a new file gets the caller's mode less the umask, as open() would give it. A symbolic link as
// target is kept: the file it points to is replaced.
//
// Failures throw WriteError: "File Write Failed", the target path as given, "Caused by: " and the C
// library's text; errorNumber() holds the errno. After a failure the temporary file is gone and an
// existing target is exactly as it was. A folder sync that fails after the rename is not reported:
// the new file is complete by then and the old one already replaced.
//
// Any thread; one AtomicFile object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tix {

// Mode bits of a new file before the umask: documents the usual 0666 (0644 under umask 022),
// private files (the settings store) 0600.
constexpr unsigned documentFileMode = 0666;
constexpr unsigned privateFileMode = 0600;

// Removes every temporary file an AtomicFile of this process is writing and has not committed yet.
// Async-signal-safe: for a handler that ends the process on Ctrl+C, so that no half-written file
// stays behind; the targets are untouched.
void removePendingTemporaries() noexcept;

// Creates or replaces path with exactly these bytes. Throws WriteError.
void writeFileAtomically(const std::string& path, std::string_view bytes, unsigned newFileMode = documentFileMode);
// The same for writers whose contract is a result: false with errno set to the cause instead of
// the exception (what the exception would say is WriteError(path, errno)).
bool tryWriteFileAtomically(const std::string& path, std::string_view bytes, unsigned newFileMode = documentFileMode);

// The streaming form: the temporary file is created at construction, written in pieces, and
// becomes the target only at commit(). Destroying the object (or abort()) before commit removes the
// temporary and leaves the target untouched.
class AtomicFile {
public:
    // Creates the temporary beside path. Throws WriteError when path is empty (ENOENT), names a
    // folder (EISDIR) or another non-regular file such as a device or pipe (EINVAL), its folder is
    // missing or not writable, or the temporary cannot be created.
    explicit AtomicFile(std::string path, unsigned newFileMode = documentFileMode);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends bytes (buffered). Throws WriteError; the temporary is removed then, and every later
    // call throws as well.
    void write(const void* bytes, size_t size);
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
    // Overwrites bytes already written, from offset on (a header completed at the end). The range
    // must lie within size(); a range past it throws WriteError with EINVAL.
    void writeAt(uint64_t offset, const void* bytes, size_t size);
    // Bytes written so far.
    uint64_t size() const { return size_; }

    // Writes out the buffer, syncs the data, renames the temporary over the target and syncs the
    // folder. Throws WriteError (temporary removed, target untouched).
    void commit();
    // Removes the temporary; the target stays as it was. Nothing happens after commit or a failure.
    void abort() noexcept;

    // The target as given.
    const std::string& path() const { return path_; }
    // True from construction until commit, abort or a failure.
    bool isOpen() const { return fd_ >= 0; }

private:
    [[noreturn]] void fail(int errorNumber);
    void flushBuffer();
    void writeOut(const char* bytes, size_t size);

    std::string path_;       // as given, for messages
    std::string target_;     // what the rename replaces (a link's destination)
    std::string folder_;     // target_'s folder, synced after the rename
    std::string temporary_;
    int fd_ = -1;
    int pendingSlot_ = -1;  // in the table removePendingTemporaries reads
    uint64_t size_ = 0;
    std::string buffer_;
};

}  // namespace tix

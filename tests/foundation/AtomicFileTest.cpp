/*
 * Tests the atomic file writer in both its forms: the one-call writeFileAtomically, and the
 * streaming AtomicFile with write, writeAt, commit and abort. Each test uses a fresh temporary
 * folder and checks the bytes and permission bits that end up at the target. It also uses names()
 * to show that no temporary is left after success or failure. Failures are compared on the exact
 * WriteError text and errno. The umask and the file size limit are changed only for a scope, and
 * the working folder is put back straight after use.
 */
#include "foundation/AtomicFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "foundation/Exceptions.h"

namespace {

namespace fs = std::filesystem;
using tix::AtomicFile;
using tix::WriteError;
using tix::writeFileAtomically;

class AtomicFileTest : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created folder's name
    // afterwards; the ASSERT stops the test before dir_ is used if creation fails.
    void SetUp() override {
        char pattern[] = "/tmp/sonolux-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Write permission is restored first because FailureLeavesThePreviousFileAndNoTemporary sets
    // the folder to 0500, and a test that stops early would otherwise leave remove_all unable to
    // delete the entries.
    void TearDown() override {
        ::chmod(dir_.c_str(), 0700);
        fs::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    static std::string readBytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void writeBytes(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits; a failed stat is reported and leaves st zeroed, so 0 is returned.
    static unsigned modeOf(const std::string& file) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
        return st.st_mode & 07777;
    }
    // Every name in the folder, hidden ones included.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto& entry : fs::directory_iterator(dir_)) result.insert(entry.path().filename().string());
        return result;
    }

    std::string dir_;
};

// Sets the umask for one scope.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }

private:
    mode_t previous_;
};

// Builds the exact text a WriteError must carry: the path and ": " are left out for an empty path,
// and strerror's text follows "Caused by: ". For example ("x", ENOENT) gives "File Write Failed:
// x: Caused by: No such file or directory".
std::string expectedMessage(const std::string& path, int errorNumber) {
    return "File Write Failed: " + (path.empty() ? "" : path + ": ") + "Caused by: " + std::strerror(errorNumber);
}

TEST_F(AtomicFileTest, WritesExactBytesAndReplacesLeavingOnlyTheTarget) {
    const std::string target = path("song.mid");
    // Passing the length keeps the embedded NUL bytes in the content instead of stopping at the
    // first one.
    const std::string binary("MThd\0\0\0\x06\r\n\xFF", 12);
    writeFileAtomically(target, binary);
    EXPECT_EQ(readBytes(target), binary);
    // Replacing with shorter and then empty content shows that no old bytes survive past the new
    // end.
    writeFileAtomically(target, "short");
    EXPECT_EQ(readBytes(target), "short");
    writeFileAtomically(target, "");
    EXPECT_EQ(readBytes(target), "");
    // Only the target remains, so each replacement removed its temporary.
    EXPECT_EQ(names(), std::set<std::string>{"song.mid"});

    // A bare name lands in the current folder.
    char previous[4096];
    // The working folder is process-wide, so it is restored right after the write, before the
    // checks that read the result.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    writeFileAtomically("bare.txt", "here");
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(readBytes(path("bare.txt")), "here");
    EXPECT_EQ(names(), (std::set<std::string>{"bare.txt", "song.mid"}));
}

TEST_F(AtomicFileTest, ReplacementKeepsTheExistingModeWhateverTheCallersMode) {
    const UmaskScope mask(022);
    // Each existing mode is paired with both caller modes, and both forms are tried, so the
    // caller's mode is shown to be ignored whenever the target already exists; 0444 shows that a
    // read-only target is still replaced.
    for (const unsigned existing : {0640u, 0600u, 0444u, 0755u}) {
        for (const unsigned callerMode : {tix::documentFileMode, tix::privateFileMode}) {
            const std::string target = path("kept");
            writeBytes(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), existing), 0);
            writeFileAtomically(target, "whole", callerMode);
            EXPECT_EQ(modeOf(target), existing) << std::oct << existing << " caller " << callerMode;
            EXPECT_EQ(readBytes(target), "whole");
            {
                AtomicFile file(target, callerMode);
                file.write("streamed");
                file.commit();
            }
            EXPECT_EQ(modeOf(target), existing) << std::oct << existing << " caller " << callerMode;
            EXPECT_EQ(readBytes(target), "streamed");
            // Removed so the next pass creates the file afresh and sets its mode.
            fs::remove(target);
        }
    }
}

// Each expected value is callerMode with the umask bits cleared: documentFileMode gives 0640 under
// 027 and 0666 under 0; privateFileMode gives 0600 under both 022 and 0.
TEST_F(AtomicFileTest, NewFileGetsTheCallersModeLessTheUmask) {
    const struct {
        mode_t umask;
        unsigned callerMode;
        unsigned expected;
    } cases[] = {
        {022, tix::documentFileMode, 0644}, {027, tix::documentFileMode, 0640}, {077, tix::documentFileMode, 0600},
        {0, tix::documentFileMode, 0666},   {022, tix::privateFileMode, 0600},  {0, tix::privateFileMode, 0600},
    };
    // n gives every case new file names, so no case replaces an existing file, which would keep
    // the old mode.
    int n = 0;
    for (const auto& c : cases) {
        const UmaskScope mask(c.umask);
        const std::string whole = path("whole" + std::to_string(n));
        const std::string streamed = path("streamed" + std::to_string(n++));
        writeFileAtomically(whole, "x", c.callerMode);
        AtomicFile file(streamed, c.callerMode);
        file.write("x");
        file.commit();
        EXPECT_EQ(modeOf(whole), c.expected) << "umask " << std::oct << c.umask << " caller " << c.callerMode;
        EXPECT_EQ(modeOf(streamed), c.expected) << "umask " << std::oct << c.umask << " caller " << c.callerMode;
    }
}

// The link is relative and resolves inside the folder. The save must follow it, keep the link
// itself, write into the real file with its 0640 mode intact, and leave no temporary beside
// either.
TEST_F(AtomicFileTest, SavingThroughALinkReplacesTheFileItPointsTo) {
    const std::string real = path("real.mset");
    const std::string link = path("link.mset");
    writeBytes(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.mset", link.c_str()), 0);
    writeFileAtomically(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(real), "new");
    EXPECT_EQ(modeOf(real), 0640u);
    EXPECT_EQ(names(), (std::set<std::string>{"link.mset", "real.mset"}));
}

TEST_F(AtomicFileTest, FailureLeavesThePreviousFileAndNoTemporary) {
    const std::string old = path("old.txt");
    writeBytes(old, "previous content");
    fs::create_directory(path("folder"));
    writeBytes(path("folder/inside"), "x");
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);

    const struct {
        std::string target;
        int errorNumber;
    } cases[] = {
        {path("missing/x.txt"), ENOENT},
        {path("folder"), EISDIR},          // a folder is never replaced, even with content
        {path("folder/"), EISDIR},
        {path("old.txt/x.txt"), ENOTDIR},  // a file where the folder should be
        {path("pipe"), EINVAL},            // a pipe or device would be destroyed, not written
        {"", ENOENT},
    };
    const std::set<std::string> before = names();
    // Every bad target is tried in the one-call form, in the streaming form, and through
    // tryWriteFileAtomically, which returns false with the same errno; the folder listing must be
    // unchanged after every attempt.
    for (const auto& c : cases) {
        for (const bool streaming : {false, true}) {
            try {
                if (streaming) {
                    AtomicFile file(c.target);
                    file.write("new");
                    file.commit();
                } else {
                    writeFileAtomically(c.target, "new");
                }
                ADD_FAILURE() << "no exception for " << c.target;
            } catch (const WriteError& e) {
                // For the empty target, expectedMessage leaves out the path part.
                EXPECT_EQ(std::string(e.what()), expectedMessage(c.target, c.errorNumber)) << c.target;
                EXPECT_EQ(e.errorNumber(), c.errorNumber) << c.target;
            }
            EXPECT_EQ(names(), before) << c.target;
        }
        // Cleared first so the check below sees a value set by the call, not one left over from
        // earlier.
        errno = 0;
        EXPECT_FALSE(tix::tryWriteFileAtomically(c.target, "new"));
        EXPECT_EQ(errno, c.errorNumber) << c.target;
        EXPECT_EQ(names(), before) << c.target;
    }
    EXPECT_EQ(readBytes(old), "previous content");
    EXPECT_EQ(readBytes(path("folder/inside")), "x");
    EXPECT_TRUE(fs::is_fifo(path("pipe")));

    // A folder the user may not write to (root may write anyway, so then there is nothing to see).
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    // Only the folder loses its write bit; old.txt itself stays writable, yet the save must still
    // fail with EACCES and keep the old content.
    if (::access(dir_.c_str(), W_OK) != 0) {
        try {
            writeFileAtomically(old, "new");
            ADD_FAILURE() << "no exception";
        } catch (const WriteError& e) {
            EXPECT_EQ(std::string(e.what()), expectedMessage(old, EACCES));
        }
        EXPECT_EQ(readBytes(old), "previous content");
    }
    ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
    EXPECT_EQ(names(), before);
}

// Lets writes beyond a size fail with EFBIG, as a full disk would fail them, for one scope.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, because exceeding RLIMIT_FSIZE sends that signal, and its default
    // action ends the process; ignored, the write fails with EFBIG instead. Only the soft limit is
    // lowered, so the destructor may raise it back to the saved value.
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the constructor's steps in reverse order.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    sighandler_t previousHandler_;
};

TEST_F(AtomicFileTest, WriteErrorLeavesThePreviousFileAndNoTemporary) {
    const std::string target = path("big.wav");
    writeBytes(target, "previous content");
    const std::set<std::string> before = names();
    const std::string big(256 * 1024, 'a');
    for (int form = 0; form < 3; ++form) {
        // The error is copied out so the checks below run after FileSizeLimit has restored the
        // limit and the signal handler.
        std::optional<WriteError> caught;
        {
            const FileSizeLimit limit(100 * 1024);
            try {
                if (form == 0) {
                    writeFileAtomically(target, big);
                } else {
                    AtomicFile file(target);
                    // Form 1 fails while writing (a piece larger than the buffer), form 2 only when
                    // the buffer is written out at commit.
                    if (form == 1) file.write(big);
                    // 40 × 3000 = 120000 bytes, above the 100 × 1024 = 102400-byte limit.
                    for (int i = 0; form == 2 && i < 40; ++i) file.write(big.data(), 3000);
                    file.commit();
                }
            } catch (const WriteError& e) {
                caught = e;
            }
        }
        ASSERT_TRUE(caught) << "form " << form;
        EXPECT_EQ(std::string(caught->what()), expectedMessage(target, EFBIG)) << "form " << form;
        EXPECT_EQ(readBytes(target), "previous content") << "form " << form;
        EXPECT_EQ(names(), before) << "form " << form;
    }
}

TEST_F(AtomicFileTest, StreamingBecomesTheTargetOnlyAtCommit) {
    const std::string target = path("render.wav");
    writeBytes(target, "previous content");
    const std::string big(100 * 1024, 'b');  // larger than the buffer: goes straight to the file
    AtomicFile file(target);
    file.write("HEAD----");
    file.write(big);
    file.write("tail");
    // size() counts every byte written so far, whether buffered or not: 8 + 102400 + 4 = 102412.
    EXPECT_EQ(file.size(), 8 + big.size() + 4);
    // Overwrites 4 bytes at offset 4, turning "HEAD----" into "HEADDONE"; the expected result
    // shows the later bytes are neither moved nor lost.
    file.writeAt(4, "DONE", 4);
    // Until the commit the target is untouched; the temporary is a hidden file in the same folder.
    EXPECT_EQ(readBytes(target), "previous content");
    const std::set<std::string> during = names();
    ASSERT_EQ(during.size(), 2u);
    // The temporary is the one name other than the target; the size ASSERT above ensures find_if
    // returns a real element before it is dereferenced.
    const std::string temporary = *std::find_if(during.begin(), during.end(),
                                                [](const std::string& n) { return n != "render.wav"; });
    EXPECT_EQ(temporary[0], '.');
    EXPECT_TRUE(file.isOpen());

    file.commit();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readBytes(target), "HEADDONE" + big + "tail");
    EXPECT_EQ(names(), std::set<std::string>{"render.wav"});
    EXPECT_THROW(file.write("more"), WriteError);  // committed: nothing more goes anywhere
    EXPECT_EQ(readBytes(target), "HEADDONE" + big + "tail");
}

TEST_F(AtomicFileTest, StreamingThatEndsWithoutCommitLeavesNoTemporary) {
    const std::string target = path("settings.mset");
    writeBytes(target, "previous content");
    const std::set<std::string> before = names();
    const std::string big(100 * 1024, 'c');

    {  // destroyed without commit, with bytes both buffered and written
        AtomicFile file(target);
        file.write(big);
        file.write("buffered");
        // While the file is open, exactly one extra entry, its temporary, exists.
        EXPECT_EQ(names().size(), before.size() + 1);
    }
    // The destructor removed the temporary and left the target as it was.
    EXPECT_EQ(names(), before);

    {  // aborted explicitly; a later commit has nothing to commit
        AtomicFile file(target);
        file.write("new");
        file.abort();
        EXPECT_EQ(names(), before);
        try {
            file.commit();
            ADD_FAILURE() << "commit after abort";
        } catch (const WriteError& e) {
            // A commit after abort fails with EBADF instead of replacing the target.
            EXPECT_EQ(e.errorNumber(), EBADF);
        }
    }

    try {  // an exception on the way out of the writing code
        AtomicFile file(target);
        file.write("half");
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(names(), before);

    {  // a write past the end is refused and ends the file
        AtomicFile file(target);
        file.write("1234");
        try {
            // Offset 2 plus 3 bytes reaches byte 5, past the current size of 4, so it is refused
            // with EINVAL; the checks below show the file is then closed and its temporary
            // removed.
            file.writeAt(2, "xyz", 3);
            ADD_FAILURE() << "writeAt past the end";
        } catch (const WriteError& e) {
            EXPECT_EQ(e.errorNumber(), EINVAL);
        }
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(names(), before);
        EXPECT_THROW(file.write("more"), WriteError);
    }
    EXPECT_EQ(readBytes(target), "previous content");
}

}  // namespace

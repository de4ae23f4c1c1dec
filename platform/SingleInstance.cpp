/*
 * Lets one process per user and display own a Unix-domain stream socket, and lets later processes
 * hand it a command. The free functions build the socket path in a private folder and run the
 * client side: a non-blocking connect, the command, a shutdown of the sending side and a wait for
 * the reply, all within one time limit. InstanceServer::start claims the socket while holding an
 * exclusive flock on a ".lock" file beside it, after first probing whether a live instance
 * answers. receive then serves one queued client per call. Descriptors are close-on-exec and are
 * held by a Descriptor, so every early return closes them.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Closes its descriptor when destroyed; release hands the number over without closing it, as the
// success paths do. It cannot be copied, so no descriptor is closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Milliseconds left until deadline (0 when passed).
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// The time left is recomputed on each EINTR retry, so interruptions do not stretch the wait. Any
// reported event counts as ready, errors and hang-ups included; the next call on the socket then
// reports the error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// sun_path must also hold the terminating zero. So an empty path, or one of sizeof sun_path bytes
// or more, fails with ENAMETOOLONG.
bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A connected, non-blocking client socket; -1 with errno (ECONNREFUSED, ENOENT: nobody listens).
int connectTo(const std::string& path, int timeoutMs) {
    sockaddr_un address;
    if (!fillAddress(path, address)) return -1;
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return -1;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A full backlog of a live listener says EAGAIN: wait for it like for a slow one.
        if (errno != EAGAIN && errno != EINPROGRESS) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!waitFor(fd.get(), POLLOUT, deadline)) {
            errno = ETIMEDOUT;
            return -1;
        }
        // Being writable only means the attempt has ended. SO_ERROR says whether it connected (0)
        // or which error ended it, and that error becomes errno.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            errno = error ? error : errno;
            return -1;
        }
    }
    return fd.release();
}

bool writeAll(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a peer that has gone away an EPIPE failure instead of a SIGPIPE. A
        // send of zero bytes, or an EAGAIN whose wait runs out, gives false.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline)) continue;
        return false;
    }
    return true;
}

// Reads until the peer closes its side; false on timeout, error or more than limit bytes.
bool readAll(int fd, std::string& out, size_t limit, std::chrono::steady_clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) return true;
        if (n > 0) {
            // The check comes before the append, so out never grows past limit: the receive that
            // would cross it fails the whole read.
            if (out.size() + size_t(n) > limit) return false;
            out.append(buffer, size_t(n));
            continue;
        }
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLIN, deadline)) continue;
        return false;
    }
}

bool makePrivateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // lstat judges a symbolic link itself, so a link in place of the folder fails the directory
    // test instead of being followed.
    if (::lstat(folder.c_str(), &st) != 0) return false;
    // Another user's folder (or a link planted in /tmp) would let them see or replace the socket.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EPERM;
        return false;
    }
    // mkdir's mode is reduced by the umask, and an existing folder may have any mode; both end at
    // exactly 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

// $XDG_RUNTIME_DIR is used only when it holds an absolute path. Otherwise the euid keeps users
// apart in /tmp, e.g. /tmp/sonolux-1000. The result is empty when makePrivateFolder refuses the
// folder.
std::string instanceFolder(const std::string& applicationName) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime && runtime[0] == '/') folder = std::string(runtime) + "/" + applicationName;
    else folder = "/tmp/" + applicationName + "-" + std::to_string(::geteuid());
    return makePrivateFolder(folder) ? folder : std::string();
}

std::string instanceSocketName(const char* display) {
    std::string name = "instance";
    if (!display || !*display) return name;
    std::string d = display;
    // Only a dot after the last colon starts a screen number: "host:10.0" gives "host:10", and a
    // name with no colon keeps its dots. Slashes become underscores, so the name adds no folders
    // to the path.
    const size_t colon = d.find_last_of(':');
    const size_t dot = d.find('.', colon == std::string::npos ? 0 : colon);
    if (colon != std::string::npos && dot != std::string::npos) d.resize(dot);
    for (char& c : d) {
        if (c == '/') c = '_';
    }
    return name + "-" + d;
}

std::string instanceSocketPath(const std::string& applicationName) {
    const std::string folder = instanceFolder(applicationName);
    return folder.empty() ? folder : folder + "/" + instanceSocketName(std::getenv("DISPLAY"));
}

bool parseOpenCommand(std::string_view command, std::string& path) {
    static constexpr std::string_view word = "open ";
    // A command of five bytes or fewer fails, so "open " alone gives false. Only ASCII capitals in
    // the word are folded; the path is taken byte for byte, blanks included.
    if (command.size() <= word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = command[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    path.assign(command.substr(word.size()));
    return true;
}

std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::string folder(4096, '\0');
    // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles from 4096
    // until the folder fits. Any other failure returns the path as given.
    while (!::getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE) return path;
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    std::string rest = path;
    while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
    return folder == "/" ? "/" + rest : folder + "/" + rest;
}

HandOff sendToRunningInstance(const std::string& socketPath, const std::string& command, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Descriptor fd(connectTo(socketPath, timeoutMs));
    // ECONNREFUSED (nobody listens on the file) and ENOENT (no file) mean no instance. Every other
    // failure, a timeout included, is failed.
    if (fd.get() < 0) return errno == ECONNREFUSED || errno == ENOENT ? HandOff::noInstance : HandOff::failed;
    if (command.size() > maxCommandBytes || !writeAll(fd.get(), command, deadline)) return HandOff::failed;
    ::shutdown(fd.get(), SHUT_WR);
    // The server reads until end of file, so the shutdown above is what ends the command. Any
    // reply other than exactly "ok\n", or one over 64 bytes, counts as failed.
    std::string reply;
    if (!readAll(fd.get(), reply, 64, deadline)) return HandOff::failed;
    return reply == "ok\n" ? HandOff::delivered : HandOff::failed;
}

bool peerUid(int socket, uid_t& uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    uid = credentials.uid;
    return true;
}

InstanceServer::InstanceServer(std::string socketPath, uid_t allowedUid)
    : path_(std::move(socketPath)), allowedUid_(allowedUid) {}

InstanceServer::InstanceServer(std::string socketPath) : InstanceServer(std::move(socketPath), ::geteuid()) {}

InstanceServer::~InstanceServer() {
    if (listener_ >= 0) ::close(listener_);
    // Only the socket this object bound: should another instance have replaced it meanwhile, its
    // file is a different inode and stays.
    struct stat st;
    if (bound_ && ::lstat(path_.c_str(), &st) == 0 && st.st_ino == boundInode_ && st.st_dev == boundDevice_)
        ::unlink(path_.c_str());
}

InstanceServer::Start InstanceServer::start() {
    sockaddr_un address;
    if (!fillAddress(path_, address)) return Start::failed;
    // The flock is held until lock closes when start returns. So only one starting process at a
    // time probes, removes and binds; the lock file itself stays.
    Descriptor lock(::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) return Start::failed;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return Start::failed;
    }
    {
        Descriptor probe(connectTo(path_, 1000));
        if (probe.get() >= 0) return Start::otherInstance;
        // Somebody holds the socket but does not accept in time: not ours to replace.
        if (errno == ETIMEDOUT || errno == EAGAIN) return Start::otherInstance;
    }
    // Any probe failure other than those above, ECONNREFUSED and ENOENT among them, counts as
    // nobody listening. Only a socket file is removed as stale; any other file fails with EEXIST
    // and stays.
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            return Start::failed;
        }
        ::unlink(path_.c_str());  // stale: its instance is gone
    }
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return Start::failed;
    // Bound with no permissions for anyone else from the first moment, then opened to the owner.
    const mode_t oldMask = ::umask(0177);
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(oldMask);
    if (bound != 0) return Start::failed;
    // bound_ is set right after bind, so the destructor removes the file even if chmod or listen
    // fail below. The recorded inode and device tell this file apart from one bound later.
    bound_ = true;
    if (::lstat(path_.c_str(), &st) == 0) {
        boundInode_ = st.st_ino;
        boundDevice_ = st.st_dev;
    }
    if (::chmod(path_.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) return Start::failed;
    // The listener stays non-blocking, so receive returns none instead of waiting when nobody is
    // queued.
    listener_ = fd.release();
    return Start::listening;
}

InstanceServer::Received InstanceServer::receive(std::string& command, uid_t* peer, int timeoutMs) {
    // Cleared first, so command is empty for every result other than command.
    command.clear();
    if (listener_ < 0) return Received::none;
    int accepted;
    for (;;) {
        accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted >= 0) break;
        // ECONNABORTED is a client that gave up while queued. EAGAIN and every other error mean
        // there is nothing to take.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return Received::none;
    }
    Descriptor client(accepted);
    uid_t uid = 0;
    const bool known = peerUid(client.get(), uid);
    // Filled whenever the kernel names the uid, refused peers included.
    if (peer && known) *peer = uid;
    if (!known || uid != allowedUid_) return Received::refused;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string text;
    // An empty command, one over maxCommandBytes, or one the client does not end within timeoutMs
    // is incomplete; the client is closed without a reply.
    if (!readAll(client.get(), text, maxCommandBytes, deadline) || text.empty()) return Received::incomplete;
    // The command is returned even when "ok\n" cannot be written; that client then reports failed
    // although the command was taken.
    writeAll(client.get(), "ok\n", deadline);
    command = std::move(text);
    return Received::command;
}

}  // namespace platform

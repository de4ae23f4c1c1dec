// One running workbench per user. The first instance listens on a Unix-domain socket in a folder of
// its own ($XDG_RUNTIME_DIR/<application>, else /tmp/<application>-<uid>; mode 0700, socket 0600);
// one socket per X display; a later `sonolux FILE` connects, sends "open " + the file's absolute path and exits when the
// running instance has acknowledged it. The receiver accepts only peers of its own uid
// (SO_PEERCRED); a socket left by a crashed instance (nobody answers) is replaced.
//
// Protocol: the client writes the command (at most maxCommandBytes) and shuts its sending side; the
// server replies "ok\n" when it took the command and closes. Nothing else is ever replied.
//
// Threads: InstanceServer is used by one thread (the window thread polls its descriptor); the free
// functions are thread-safe. No call blocks longer than its time limit.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr size_t maxCommandBytes = 64 * 1024;

// The folder of the instance socket for an application name; created with mode 0700 when
// missing. An existing folder must be a real folder owned by this user (its mode is set to 0700);
// empty (errno set) when it cannot be made safe.
std::string instanceFolder(const std::string& applicationName);
// instanceFolder + "/" + instanceSocketName($DISPLAY); empty when the folder cannot be made safe.
std::string instanceSocketPath(const std::string& applicationName);
// "instance", then "-" and the X display without its screen number when one is named (":0.1" and
// ":0" give "instance-:0"): a user's sessions on two displays each open documents on their own.
std::string instanceSocketName(const char* display);

// The open command: "open " in any case, then the path (the rest, unchanged). False for anything
// else, including "open " with an empty path.
bool parseOpenCommand(std::string_view command, std::string& path);

// An absolute form of a path given on the command line (relative to the current folder; no
// symbolic links are resolved, so the shell's spelling survives).
std::string absolutePath(const std::string& path);

enum class HandOff {
    delivered,   // the running instance acknowledged the command
    noInstance,  // nobody listens on the socket (missing or stale)
    failed       // somebody listens but refused or did not answer in time
};
// Connects to socketPath and hands the command over, waiting at most timeoutMs for the reply.
HandOff sendToRunningInstance(const std::string& socketPath, const std::string& command, int timeoutMs = 3000);

// The uid of the process at the other end of a connected Unix-domain socket; false when the
// kernel does not say.
bool peerUid(int socket, uid_t& uid);

class InstanceServer {
public:
    // allowedUid: whose commands are taken (the effective uid of this process unless a test says
    // otherwise).
    explicit InstanceServer(std::string socketPath, uid_t allowedUid);
    explicit InstanceServer(std::string socketPath);
    // Stops listening and removes the socket file when this object created it.
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    enum class Start {
        listening,      // this process is the instance now
        otherInstance,  // another instance answers on the socket
        failed          // the socket could not be made (errno set)
    };
    // Takes the socket under a lock file beside it, so two starting instances do not both replace
    // it: when another instance answers, otherInstance; a stale socket is removed and bound anew.
    Start start();
    // The listening descriptor (readable when a client connects), -1 before start.
    int descriptor() const { return listener_; }
    const std::string& socketPath() const { return path_; }

    enum class Received {
        command,     // a command of the allowed user was read and acknowledged
        refused,     // the peer is another user (or unknown): closed without reading
        incomplete,  // the peer sent nothing usable in time, or too much
        none         // nothing was waiting
    };
    // Accepts one waiting connection (non-blocking), checks the peer, reads its command (at most
    // timeoutMs) and acknowledges it. command receives the text for Received::command; peer the
    // uid the kernel reported (when it did).
    Received receive(std::string& command, uid_t* peer = nullptr, int timeoutMs = 1000);

private:
    std::string path_;
    uid_t allowedUid_;
    int listener_ = -1;
    bool bound_ = false;
    ino_t boundInode_ = 0;
    dev_t boundDevice_ = 0;
};

}  // namespace platform

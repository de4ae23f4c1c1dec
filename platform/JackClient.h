// The program's one JACK client: every JACK port of the program (MIDI and audio) lives in it, under
// its one process callback, so a patchbay shows one client with ports named by their role.
//
// Parts of the program that run in the process callback register a JackProcessPart. The callback
// takes no lock and allocates nothing: parts sit in a fixed table of atomic slots, and removing a
// part waits until the callback no longer runs it.
//
// Port registration notices from JACK only set a flag and wake a thread of this client, which calls
// the handlers registered with addPortsChangedHandler (a non-real-time thread, not JACK's
// notification thread, so handlers may call into JACK).
//
// The name: a session manager's client id wins (setJackSessionName), else setJackClientName (the
// command line), else the setting jackClientName in [MIDI], else "Sonolux". JACK may append "-01"
// when the name is taken; name() gives the name JACK gave.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _jack_client jack_client_t;

namespace platform {

// Runs inside the client's one process callback (no lock, no allocation, no blocking).
class JackProcessPart {
public:
    virtual ~JackProcessPart() = default;
    virtual void jackProcess(uint32_t nframes) noexcept = 0;
};

class JackClient {
public:
    // Opened and activated on first use; null when no server answers (a later call tries again).
    // Any non-real-time thread. The client stays open until the process ends.
    static JackClient* shared();

    jack_client_t* handle() const { return client_; }
    // The name JACK gave (may differ from the one asked for when that was taken).
    std::string name() const;
    uint32_t sampleRate() const;
    // Frames per period (follows the server when it changes).
    uint32_t bufferSize() const { return bufferSize_.load(std::memory_order_relaxed); }
    // True once the server has shut the client down; parts are not run any more.
    bool serverGone() const { return serverGone_.load(); }

    // The most parts the callback runs.
    static constexpr size_t maxParts = 64;
    // Any non-real-time thread; lock-free hand-over to the callback (fixed slots). A part added
    // twice runs once.
    void addProcessPart(JackProcessPart* part);
    // The same; false when every slot is taken.
    bool tryAddProcessPart(JackProcessPart* part);
    // Returns only when the callback no longer runs the part.
    void removeProcessPart(JackProcessPart* part);

    // Called on this client's notice thread after ports appeared or vanished (several changes in
    // quick succession give one call). A handler must not add or remove handlers.
    void addPortsChangedHandler(std::function<void()> handler);
    // The same, with a token for removePortsChangedHandler.
    int watchPorts(std::function<void()> handler);
    // Returns only when the handler is not running and will not run again.
    void removePortsChangedHandler(int token);

    // Returns when a cycle that was running at the call has ended: whatever the callback loaded
    // before the call is no longer in use. Not on the process thread.
    void waitForRunningCycle() const;

    // The number of process cycles run so far (tests and waits for a cycle to pass).
    uint64_t cycles() const { return cyclesEntered_.load(); }
    // Waits until at least `count` more process cycles have run; false when the server is gone or
    // the wait exceeds timeoutMs.
    bool waitCycles(uint64_t count, unsigned timeoutMs) const;

private:
    explicit JackClient(jack_client_t* client);
    static int process(uint32_t nframes, void* arg);
    static int bufferSizeChanged(uint32_t nframes, void* arg);
    static void portRegistered(uint32_t port, int registered, void* arg);
    static void portRenamed(uint32_t port, const char* oldName, const char* newName, void* arg);
    static void shutDown(void* arg);
    void noticeLoop();
    void wakeNoticeThread();

    jack_client_t* client_;
    std::atomic<JackProcessPart*> parts_[maxParts] = {};
    std::atomic<uint64_t> cyclesEntered_{0};
    std::atomic<uint64_t> cyclesLeft_{0};
    std::atomic<uint32_t> bufferSize_{0};
    std::atomic<bool> serverGone_{false};

    std::mutex partsLock_;  // serialises adders and removers, never taken by the callback

    // The notice thread and the handlers.
    std::atomic<bool> portsChanged_{false};
    std::mutex noticeLock_;
    std::condition_variable noticeWake_;
    std::mutex handlersLock_;  // held while handlers run, so removal waits for a running one
    std::vector<std::pair<int, std::function<void()>>> handlers_;
    int nextToken_ = 1;
    std::thread noticeThread_;
};

// The name asked for when the client opens: the command line (--jack-name) or the setting
// jackClientName in [MIDI]. Before first use of JackClient::shared().
void setJackClientName(const std::string& name);
// A session manager's client id; wins over setJackClientName. Before first use.
void setJackSessionName(const std::string& name);
// The name the client asks for with the rules above.
std::string requestedJackClientName();

}  // namespace platform

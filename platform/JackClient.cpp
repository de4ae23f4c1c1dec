#include "platform/JackClient.h"

#include <jack/jack.h>

#include <chrono>
#include <cstdio>

#include "platform/SettingsStore.h"

namespace platform {

namespace {

std::mutex nameLock;
std::string askedName;    // setJackClientName
std::string sessionName;  // setJackSessionName

std::mutex sharedLock;
JackClient* sharedClient = nullptr;

void silentJackMessage(const char*) {}

// Several port changes arrive together (a client registering its ports one by one): the handlers
// run once after this quiet time.
constexpr auto noticeQuiet = std::chrono::milliseconds(20);

}  // namespace

void setJackClientName(const std::string& name) {
    std::lock_guard<std::mutex> g(nameLock);
    askedName = name;
}

void setJackSessionName(const std::string& name) {
    std::lock_guard<std::mutex> g(nameLock);
    sessionName = name;
}

std::string requestedJackClientName() {
    {
        std::lock_guard<std::mutex> g(nameLock);
        if (!sessionName.empty()) return sessionName;
        if (!askedName.empty()) return askedName;
    }
    std::string setting = SettingsStore::instance().getString("MIDI", "jackClientName");
    return setting.empty() ? std::string("Sonolux") : setting;
}

JackClient* JackClient::shared() {
    std::lock_guard<std::mutex> g(sharedLock);
    if (sharedClient) return sharedClient;
    // libjack reports a missing server on stderr; here that is an answer, not an error.
    jack_set_error_function(silentJackMessage);
    jack_set_info_function(silentJackMessage);
    jack_status_t status;
    jack_client_t* client = jack_client_open(requestedJackClientName().c_str(), JackNoStartServer, &status);
    if (!client) return nullptr;
    // Never deleted: parts and ports of objects that end during the process's exit may still
    // unregister from it; the server drops the client when the process ends.
    auto* shared = new JackClient(client);
    if (jack_set_process_callback(client, &JackClient::process, shared) != 0 ||
        jack_set_buffer_size_callback(client, &JackClient::bufferSizeChanged, shared) != 0 ||
        jack_set_port_registration_callback(client, &JackClient::portRegistered, shared) != 0 ||
        jack_set_port_rename_callback(client, &JackClient::portRenamed, shared) != 0) {
        jack_client_close(client);
        delete shared;
        return nullptr;
    }
    jack_on_shutdown(client, &JackClient::shutDown, shared);
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        delete shared;
        return nullptr;
    }
    shared->noticeThread_ = std::thread([shared] { shared->noticeLoop(); });
    sharedClient = shared;
    return sharedClient;
}

JackClient::JackClient(jack_client_t* client) : client_(client) {
    bufferSize_.store(jack_get_buffer_size(client));
}

std::string JackClient::name() const { return jack_get_client_name(client_); }

uint32_t JackClient::sampleRate() const { return jack_get_sample_rate(client_); }

// The process thread. The cycle counters let removeProcessPart know when a part it took out of its
// slot cannot be running any more.
int JackClient::process(uint32_t nframes, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    const uint64_t cycle = self->cyclesEntered_.fetch_add(1) + 1;
    for (auto& slot : self->parts_)
        if (JackProcessPart* part = slot.load()) part->jackProcess(nframes);
    self->cyclesLeft_.store(cycle);
    return 0;
}

int JackClient::bufferSizeChanged(uint32_t nframes, void* arg) {
    static_cast<JackClient*>(arg)->bufferSize_.store(nframes, std::memory_order_relaxed);
    return 0;
}

void JackClient::portRegistered(uint32_t, int, void* arg) { static_cast<JackClient*>(arg)->wakeNoticeThread(); }

void JackClient::portRenamed(uint32_t, const char*, const char*, void* arg) {
    static_cast<JackClient*>(arg)->wakeNoticeThread();
}

void JackClient::shutDown(void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    self->serverGone_.store(true);
    self->wakeNoticeThread();
}

// JACK's notification thread (not the process thread), where a short lock is allowed.
void JackClient::wakeNoticeThread() {
    std::lock_guard<std::mutex> g(noticeLock_);
    portsChanged_.store(true);
    noticeWake_.notify_one();
}

void JackClient::noticeLoop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> g(noticeLock_);
            noticeWake_.wait(g, [this] { return portsChanged_.load(); });
        }
        std::this_thread::sleep_for(noticeQuiet);
        portsChanged_.store(false);
        std::lock_guard<std::mutex> g(handlersLock_);
        for (auto& [token, handler] : handlers_) handler();
    }
}

bool JackClient::tryAddProcessPart(JackProcessPart* part) {
    std::lock_guard<std::mutex> g(partsLock_);
    for (auto& slot : parts_)
        if (slot.load() == part) return true;
    for (auto& slot : parts_) {
        if (slot.load() == nullptr) {
            slot.store(part);
            return true;
        }
    }
    return false;
}

void JackClient::addProcessPart(JackProcessPart* part) {
    if (!tryAddProcessPart(part))
        std::fprintf(stderr, "sonolux: more than %zu parts in the JACK process callback\n", maxParts);
}

void JackClient::removeProcessPart(JackProcessPart* part) {
    std::lock_guard<std::mutex> g(partsLock_);
    bool found = false;
    for (auto& slot : parts_) {
        if (slot.load() == part) {
            slot.store(nullptr);
            found = true;
        }
    }
    if (found) waitForRunningCycle();
}

void JackClient::waitForRunningCycle() const {
    // A cycle that loaded something before the caller cleared it has entered already; wait until it
    // has left. A server that went away runs no more cycles, and a cycle cut short by it never leaves.
    const uint64_t entered = cyclesEntered_.load();
    while (cyclesLeft_.load() < entered && !serverGone_.load())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void JackClient::addPortsChangedHandler(std::function<void()> handler) { watchPorts(std::move(handler)); }

int JackClient::watchPorts(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(handlersLock_);
    const int token = nextToken_++;
    handlers_.emplace_back(token, std::move(handler));
    return token;
}

void JackClient::removePortsChangedHandler(int token) {
    std::lock_guard<std::mutex> g(handlersLock_);
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
        if (it->first == token) {
            handlers_.erase(it);
            return;
        }
    }
}

bool JackClient::waitCycles(uint64_t count, unsigned timeoutMs) const {
    const uint64_t target = cyclesLeft_.load() + count;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (cyclesLeft_.load() < target) {
        if (serverGone_.load() || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

}  // namespace platform

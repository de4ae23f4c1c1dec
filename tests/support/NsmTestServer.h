// A small NSM session manager for tests: an OSC server (liblo, UDP) that records what a client
// sends and sends it the manager's requests. The client is whoever announced last.
#pragma once

#include <lo/lo.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace testing_nsm {

struct OscMessage {
    std::string path;
    std::string types;
    std::vector<std::string> strings;  // the string arguments, in order
    std::vector<int> ints;             // the int arguments, in order
};

class NsmTestServer {
public:
    NsmTestServer() {
        server_ = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
        if (server_) lo_server_add_method(server_, nullptr, nullptr, &NsmTestServer::received, this);
    }
    ~NsmTestServer() {
        if (client_) lo_address_free(client_);
        if (server_) lo_server_free(server_);
    }
    NsmTestServer(const NsmTestServer&) = delete;
    NsmTestServer& operator=(const NsmTestServer&) = delete;

    bool ok() const { return server_ != nullptr; }
    // The value for NSM_URL.
    std::string url() const {
        return "osc.udp://127.0.0.1:" + std::to_string(lo_server_get_port(server_)) + "/";
    }

    // Waits until a message with this path arrives (within timeout); it and everything before it
    // is taken from the queue. False when none came.
    bool waitFor(const std::string& path, OscMessage& found, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (size_t i = 0; i < queue_.size(); ++i) {
                if (queue_[i].path == path) {
                    found = queue_[i];
                    queue_.erase(queue_.begin(), queue_.begin() + long(i) + 1);
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            lo_server_recv_noblock(server_, int(std::min<long>(left.count(), 100)));
        }
    }
    bool waitFor(const std::string& path, std::chrono::milliseconds timeout) {
        OscMessage ignored;
        return waitFor(path, ignored, timeout);
    }
    // Reads what arrives within the time and keeps it queued.
    void drain(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) lo_server_recv_noblock(server_, 20);
    }
    const std::vector<OscMessage>& queued() const { return queue_; }

    // Messages to the client that announced last.
    void send(const char* path) { lo_send_from(client_, server_, LO_TT_IMMEDIATE, path, ""); }
    void send(const char* path, const std::string& a, const std::string& b, const std::string& c) {
        lo_send_from(client_, server_, LO_TT_IMMEDIATE, path, "sss", a.c_str(), b.c_str(), c.c_str());
    }
    void acceptAnnouncement() {
        lo_send_from(client_, server_, LO_TT_IMMEDIATE, "/reply", "sss", "/nsm/server/announce", "Welcome",
                     "Test session manager");
    }

private:
    lo_server server_ = nullptr;
    lo_address client_ = nullptr;
    std::vector<OscMessage> queue_;

    static int received(const char* path, const char* types, lo_arg** argv, int argc, lo_message message, void* self) {
        auto* s = static_cast<NsmTestServer*>(self);
        OscMessage m{path, types ? types : "", {}, {}};
        for (int i = 0; i < argc; ++i) {
            if (types[i] == 's') m.strings.push_back(&argv[i]->s);
            if (types[i] == 'i') m.ints.push_back(argv[i]->i);
        }
        if (m.path == "/nsm/server/announce") {
            if (s->client_) lo_address_free(s->client_);
            lo_address from = lo_message_get_source(message);
            s->client_ = lo_address_new_with_proto(LO_UDP, lo_address_get_hostname(from), lo_address_get_port(from));
        }
        s->queue_.push_back(m);
        return 0;
    }
};

}  // namespace testing_nsm

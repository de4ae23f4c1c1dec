/*
 * Speaks the NSM session protocol over OSC through liblo. announce() resolves the manager address,
 * opens a reply socket and routes every incoming message through NsmDispatch into handle(), then
 * sends the announcement. The owner then calls poll(), which drains the socket. handle() records
 * the manager's answer and forwards open, save and GUI requests to the listener. Replies and state
 * reports leave from the same socket.
 */
#include "platform/NsmClient.h"

#include <lo/lo.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

// Given to liblo as the server's error handler, so socket errors are not reported; a failed server
// shows only as null.
void quietError(int, const char*, const char*) {}

}  // namespace

struct NsmDispatch {
    // Registered with a null path and type spec, so it receives every message. Each non-string
    // argument becomes an empty string, so each string keeps its index: an /error typed "sis"
    // yields {path, "", message}. Returning 0 tells liblo the message was handled.
    static int message(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
        std::vector<std::string> strings;
        for (int i = 0; i < argc; ++i) strings.push_back(types[i] == 's' ? std::string(&argv[i]->s) : std::string());
        static_cast<NsmClient*>(self)->handle(path, strings);
        return 0;
    }
};

std::string NsmClient::serverUrl() {
    const char* url = std::getenv("NSM_URL");
    return url ? std::string(url) : std::string();
}

std::unique_ptr<NsmClient> NsmClient::announce(const std::string& url, const std::string& applicationName,
                                               const std::string& capabilities, const std::string& executable,
                                               NsmListener& listener, std::string& error) {
    // On each early return the unique_ptr destroys the half-made client, and the destructor frees
    // only what was created.
    std::unique_ptr<NsmClient> client(new NsmClient(listener));
    client->manager_ = lo_address_new_from_url(url.c_str());
    if (!client->manager_) {
        error = "NSM_URL is no OSC address: " + url;
        return nullptr;
    }
    // The manager's protocol is UDP; answers go to this socket.
    client->server_ = lo_server_new_with_proto(nullptr, lo_address_get_protocol(client->manager_), quietError);
    if (!client->server_) {
        error = "cannot open a socket for the session manager at " + url;
        return nullptr;
    }
    // client.get() is the callback's user data; it stays valid because the destructor frees the
    // server before the object goes.
    lo_server_add_method(client->server_, nullptr, nullptr, &NsmDispatch::message, client.get());
    // The arguments are name, capabilities, executable, protocol version 1.2 and this process id.
    // Success here means only that the datagram left; the answer arrives later through poll().
    const int sent = lo_send_from(client->manager_, client->server_, LO_TT_IMMEDIATE, "/nsm/server/announce", "sssiii",
                                  applicationName.c_str(), capabilities.c_str(), executable.c_str(), 1, 2, int(::getpid()));
    if (sent < 0) {
        error = "cannot reach the session manager at " + url;
        return nullptr;
    }
    return client;
}

NsmClient::~NsmClient() {
    if (server_) lo_server_free(server_);
    if (manager_) lo_address_free(manager_);
}

int NsmClient::descriptor() const { return lo_server_get_socket_fd(server_); }

int NsmClient::poll(int timeoutMs) {
    int handled = 0;
    for (;;) {
        pollfd p{descriptor(), POLLIN, 0};
        // Only the first wait uses timeoutMs; after one message the timeout drops to 0, so the
        // call returns once the socket is empty.
        const int ready = ::poll(&p, 1, handled == 0 ? timeoutMs : 0);
        if (ready <= 0) break;
        if (lo_server_recv_noblock(server_, 0) <= 0) break;
        ++handled;
    }
    return handled;
}

void NsmClient::handle(const std::string& path, const std::vector<std::string>& strings) {
    const auto arg = [&strings](size_t i) { return i < strings.size() ? strings[i] : std::string(); };
    if (path == "/reply" && arg(0) == "/nsm/server/announce") {
        accepted_ = true;
        // In the announce reply the manager's name is the third argument, after the request path
        // and a message.
        managerName_ = arg(2);
    } else if (path == "/error" && arg(0) == "/nsm/server/announce") {
        refused_ = true;
        // The second argument of /error is the integer code, which reads as empty here; the third
        // is its message.
        refusal_ = strings.size() > 2 ? strings[2] : std::string("refused");
    } else if (path == "/nsm/client/open") {
        listener_.nsmOpen(arg(0), arg(1), arg(2));
    } else if (path == "/nsm/client/save") {
        listener_.nsmSave();
    } else if (path == "/nsm/client/show_optional_gui") {
        listener_.nsmShowGui(true);
    } else if (path == "/nsm/client/hide_optional_gui") {
        listener_.nsmShowGui(false);
    }
}

void NsmClient::send(const char* path, const std::string& a) {
    lo_send_from(manager_, server_, LO_TT_IMMEDIATE, path, "s", a.c_str());
}

void NsmClient::send(const char* path, const std::string& a, const std::string& b) {
    lo_send_from(manager_, server_, LO_TT_IMMEDIATE, path, "ss", a.c_str(), b.c_str());
}

void NsmClient::replyOk(const std::string& request, const std::string& message) { send("/reply", request, message); }

void NsmClient::replyError(const std::string& request, int code, const std::string& message) {
    lo_send_from(manager_, server_, LO_TT_IMMEDIATE, "/error", "sis", request.c_str(), code, message.c_str());
}

void NsmClient::reportDirty(bool dirty) {
    // dirtyReported_ starts at -1, which matches neither 0 nor 1, so the first call always sends;
    // repeating a state sends nothing.
    if (dirtyReported_ == int(dirty)) return;
    dirtyReported_ = int(dirty);
    lo_send_from(manager_, server_, LO_TT_IMMEDIATE, dirty ? "/nsm/client/is_dirty" : "/nsm/client/is_clean", "");
}

void NsmClient::reportGuiShown(bool shown) {
    if (guiReported_ == int(shown)) return;
    guiReported_ = int(shown);
    lo_send_from(manager_, server_, LO_TT_IMMEDIATE, shown ? "/nsm/client/gui_is_shown" : "/nsm/client/gui_is_hidden",
                 "");
}

}  // namespace platform

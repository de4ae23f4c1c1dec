// A client of the NSM session manager over OSC (liblo, UDP).
//
// The session manager starts the program with NSM_URL set. The client announces itself
// (/nsm/server/announce with the capabilities it has), then the manager names the session folder
// and the client id (/nsm/client/open), asks it to save (/nsm/client/save) and to show or hide its
// windows (/nsm/client/show_optional_gui, /nsm/client/hide_optional_gui). The client answers each
// open and save with /reply or /error, and reports its state with /nsm/client/is_dirty,
// /nsm/client/is_clean, /nsm/client/gui_is_shown and /nsm/client/gui_is_hidden.
//
// Messages are read only by poll(), on the thread that calls it (the window thread, woken through
// descriptor()); the listener runs inside poll(). Not thread-safe otherwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

typedef void* lo_server;
typedef void* lo_address;

namespace platform {

class NsmListener {
public:
    virtual ~NsmListener() = default;
    // The session: path is where the client keeps its files (a folder it creates), clientId the
    // name it goes by. Answer with NsmClient::replyOk or replyError for "/nsm/client/open".
    virtual void nsmOpen(const std::string& path, const std::string& displayName, const std::string& clientId) = 0;
    // Save everything; answer for "/nsm/client/save".
    virtual void nsmSave() = 0;
    virtual void nsmShowGui(bool show) = 0;
};

class NsmClient {
public:
    // Error codes of the protocol.
    static constexpr int errGeneral = -1;
    static constexpr int errBadProject = -9;
    static constexpr int errCreateFailed = -10;

    // The value of NSM_URL; empty when the program runs without a session manager.
    static std::string serverUrl();

    // Opens a UDP socket and sends the announcement. Null, with error set, when url is no OSC
    // address or the socket cannot be made.
    static std::unique_ptr<NsmClient> announce(const std::string& url, const std::string& applicationName,
                                               const std::string& capabilities, const std::string& executable,
                                               NsmListener& listener, std::string& error);
    ~NsmClient();
    NsmClient(const NsmClient&) = delete;
    NsmClient& operator=(const NsmClient&) = delete;

    // The socket to wait on for messages.
    int descriptor() const;
    // Handles every message waiting; waits up to timeoutMs for the first one (0: only what waits).
    // Returns the number handled.
    int poll(int timeoutMs);

    // The manager accepted the announcement (its /reply arrived), or refused it (/error).
    bool accepted() const { return accepted_; }
    bool refused() const { return refused_; }
    const std::string& managerName() const { return managerName_; }
    const std::string& refusal() const { return refusal_; }

    void replyOk(const std::string& request, const std::string& message);
    void replyError(const std::string& request, int code, const std::string& message);
    // Reported only when it changed since the last report (the first report always goes).
    void reportDirty(bool dirty);
    void reportGuiShown(bool shown);

private:
    NsmClient(NsmListener& listener) : listener_(listener) {}
    friend struct NsmDispatch;
    // One message from the manager, with its string arguments.
    void handle(const std::string& path, const std::vector<std::string>& strings);
    void send(const char* path, const std::string& a);
    void send(const char* path, const std::string& a, const std::string& b);

    NsmListener& listener_;
    lo_server server_ = nullptr;
    lo_address manager_ = nullptr;
    bool accepted_ = false;
    bool refused_ = false;
    std::string managerName_, refusal_;
    int dirtyReported_ = -1;  // -1: nothing reported yet
    int guiReported_ = -1;
};

}  // namespace platform

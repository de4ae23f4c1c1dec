/*
 * Tests the single-instance hand-off: a first process listens on a Unix-domain stream socket, and
 * a later launch passes its command, such as an open request, to it. Free functions parse open
 * commands, derive a socket name per display, make paths absolute and prepare a private socket
 * folder under XDG_RUNTIME_DIR. InstanceServer binds and listens in start and takes one command
 * per receive call, reporting the peer's uid. sendToRunningInstance is the client side and reports
 * whether the command was delivered, nobody was listening, or it failed. Each fixture test works
 * in a folder of its own.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using platform::HandOff;
using platform::InstanceServer;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and separate tests from sharing a
        // folder or socket.
        folder = fs::temp_directory_path() / ("sonolux-instance-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears leftovers from an earlier run that had the same pid.
        fs::remove_all(folder);
        fs::create_directories(folder);
        socketPath = (folder / "instance").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    // Serves one connection on a thread while the client hands its command over.
    static InstanceServer::Received serveOne(InstanceServer& server, std::string& command, uid_t* peer = nullptr) {
        // Up to 200 polls 10 ms apart, about two seconds, give the client thread time to connect;
        // a result of none means that call got nothing, so polling goes on.
        for (int i = 0; i < 200; ++i) {
            const InstanceServer::Received r = server.receive(command, peer);
            if (r != InstanceServer::Received::none) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return InstanceServer::Received::none;
    }

    fs::path folder;
    std::string socketPath;
};

TEST(OpenCommandTest, OpenInAnyCaseFollowedByAPathIsAnOpenCommand) {
    struct Case {
        const char* command;
        bool accepted;
        const char* path;
    };
    // Only the single space after "open" separates it from the path, so a second blank belongs to
    // the path; an empty path, a missing path or a longer word such as "opened" is rejected.
    const Case cases[] = {
        {"open /music/song.mid", true, "/music/song.mid"},
        {"OPEN /music/LIST.LOOP", true, "/music/LIST.LOOP"},
        {"oPeN /a b/c d.mset", true, "/a b/c d.mset"},
        {"open  /leading blank kept", true, " /leading blank kept"},
        {"open ", false, ""},
        {"open", false, ""},
        {"print /music/song.mid", false, ""},
        {"opened /x", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string path = "unchanged";
        EXPECT_EQ(platform::parseOpenCommand(c.command, path), c.accepted) << c.command;
        // The path is compared only on acceptance, so what a rejection leaves in it is not
        // checked.
        if (c.accepted) EXPECT_EQ(path, c.path) << c.command;
    }
}

TEST(OpenCommandTest, EachDisplayHasItsOwnSocketName) {
    // Unset or empty DISPLAY gives the plain name; the screen number after the dot is dropped and
    // slashes become underscores, so ":0.1" gives "instance-:0" and the name never leaves its
    // folder.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "instance"},          {"", "instance"},
        {":0", "instance-:0"},          {":0.1", "instance-:0"},
        {":99", "instance-:99"},        {"host:10.0", "instance-host:10"},
        {"/tmp/launch-x/org.x:0", "instance-_tmp_launch-x_org.x:0"},
    };
    for (const auto& [display, name] : cases)
        EXPECT_EQ(platform::instanceSocketName(display), name) << (display ? display : "(unset)");
}

TEST(OpenCommandTest, RelativePathsBecomeAbsoluteAgainstTheCurrentFolder) {
    const std::string cwd = fs::current_path().string();
    // A relative path is joined to the current folder with a leading "./" dropped; an absolute
    // path comes back as given.
    EXPECT_EQ(platform::absolutePath("song.mid"), cwd + "/song.mid");
    EXPECT_EQ(platform::absolutePath("./sub/song.mid"), cwd + "/sub/song.mid");
    EXPECT_EQ(platform::absolutePath("/abs/song.mid"), "/abs/song.mid");
}

TEST_F(SingleInstanceTest, FolderIsPrivateAndTheSocketOnlyForItsOwner) {
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    fs::create_directories(folder / "sonolux-test");
    // The folder is first opened to everyone, so the mode check below shows instanceSocketPath
    // tightens an existing folder to 0700 rather than only creating new ones that way.
    fs::permissions(folder / "sonolux-test", fs::perms::all);  // a folder left open is closed again
    const std::string path = platform::instanceSocketPath("sonolux-test");
    ::unsetenv("XDG_RUNTIME_DIR");
    // The socket name follows this process's DISPLAY, computed the same way the function under
    // test does.
    ASSERT_EQ(path, (folder / "sonolux-test" / platform::instanceSocketName(std::getenv("DISPLAY"))).string());
    struct stat st;
    ASSERT_EQ(::stat((folder / "sonolux-test").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    InstanceServer server(path);
    ASSERT_EQ(server.start(), InstanceServer::Start::listening);
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The socket file itself is limited to owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceTest, AFolderThatIsALinkIsRefused) {
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    fs::create_directories(folder / "elsewhere");
    // The expected folder is a symlink to a real folder; instanceSocketPath then returns an empty
    // string instead of a path inside it.
    fs::create_directory_symlink(folder / "elsewhere", folder / "sonolux-test");
    EXPECT_EQ(platform::instanceSocketPath("sonolux-test"), "");
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(SingleInstanceTest, CommandReachesTheRunningInstanceAndIsAcknowledged) {
    InstanceServer server(socketPath);
    ASSERT_EQ(server.start(), InstanceServer::Start::listening);
    // Spaces and a byte above 0x7F must arrive intact.
    const std::string sent = "open /music/a song \xE4.mid";
    // The client runs on its own thread because it waits for the acknowledgement, which only comes
    // once serveOne on this thread has taken the command.
    auto client = std::async(std::launch::async, [&] { return platform::sendToRunningInstance(socketPath, sent); });
    std::string command;
    uid_t peer = uid_t(-1);
    EXPECT_EQ(serveOne(server, command, &peer), InstanceServer::Received::command);
    EXPECT_EQ(command, sent);
    // The reported peer is the effective uid of the connecting process, here this same process.
    EXPECT_EQ(peer, ::geteuid());
    EXPECT_EQ(client.get(), HandOff::delivered);
}

TEST_F(SingleInstanceTest, NobodyListeningIsNoInstanceAndAStaleSocketIsReplaced) {
    // With no socket file at all the client reports noInstance.
    EXPECT_EQ(platform::sendToRunningInstance(socketPath, "open /x.mid"), HandOff::noInstance);
    {
        // An instance that crashed leaves its socket file behind, bound to nobody.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        // Binding creates the socket file; closing without unlinking leaves a file that nobody
        // listens on.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::exists(socketPath));
    // A socket file without a listener also counts as noInstance, not failed.
    EXPECT_EQ(platform::sendToRunningInstance(socketPath, "open /x.mid"), HandOff::noInstance);
    InstanceServer server(socketPath);
    // start succeeds on the stale path, so the server replaces the leftover file.
    ASSERT_EQ(server.start(), InstanceServer::Start::listening);
    auto client = std::async(std::launch::async, [&] { return platform::sendToRunningInstance(socketPath, "open /y.mid"); });
    std::string command;
    EXPECT_EQ(serveOne(server, command), InstanceServer::Received::command);
    EXPECT_EQ(client.get(), HandOff::delivered);
}

TEST_F(SingleInstanceTest, SecondServerSeesTheFirstAndLeavesItsSocketAlone) {
    auto first = std::make_unique<InstanceServer>(socketPath);
    ASSERT_EQ(first->start(), InstanceServer::Start::listening);
    {
        InstanceServer second(socketPath);
        // The second start finds a live listener and reports otherInstance instead of taking over
        // the path.
        EXPECT_EQ(second.start(), InstanceServer::Start::otherInstance);
    }
    EXPECT_TRUE(fs::exists(socketPath)) << "the second server removed the first one's socket";
    // Destroying the first server removes its socket file.
    first.reset();
    EXPECT_FALSE(fs::exists(socketPath)) << "the socket stays after its instance ended";
}

TEST_F(SingleInstanceTest, AnotherUsersConnectionIsRefusedUnread) {
    // The credential check: a server that accepts only some other uid refuses this process.
    InstanceServer server(socketPath, ::geteuid() + 1);
    ASSERT_EQ(server.start(), InstanceServer::Start::listening);
    auto client = std::async(std::launch::async, [&] { return platform::sendToRunningInstance(socketPath, "open /x.mid"); });
    std::string command;
    uid_t peer = uid_t(-1);
    // The peer is identified but nothing is read from it, so command stays empty and the client
    // sees failed rather than delivered.
    EXPECT_EQ(serveOne(server, command, &peer), InstanceServer::Received::refused);
    EXPECT_EQ(peer, ::geteuid());
    EXPECT_TRUE(command.empty());
    EXPECT_EQ(client.get(), HandOff::failed);
}

TEST_F(SingleInstanceTest, ARealOtherUserIsRefused) {
    // Switching to another uid needs root, so other users skip this test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another uid";
    InstanceServer server(socketPath);
    ASSERT_EQ(server.start(), InstanceServer::Start::listening);
    // Opened up so the other user can reach it at all: the credential check is all that is left.
    fs::permissions(folder, fs::perms::all);
    ::chmod(socketPath.c_str(), 0666);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed before the user because, once setuid has given up root, setgid
        // would no longer be allowed; exit code 3 marks this step failing.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // The child ends with _exit and a code that encodes the hand-off result, so it runs none
        // of the inherited test framework's exit handlers.
        const HandOff result = platform::sendToRunningInstance(socketPath, "open /etc/shadow.mid", 3000);
        ::_exit(result == HandOff::failed ? 0 : result == HandOff::delivered ? 1 : 2);
    }
    std::string command;
    uid_t peer = 0;
    EXPECT_EQ(serveOne(server, command, &peer), InstanceServer::Received::refused);
    EXPECT_EQ(peer, uid_t(65534));
    EXPECT_TRUE(command.empty());
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: delivered, 2: no instance, 3: could not drop root";
}

TEST_F(SingleInstanceTest, AClientThatSendsNothingDoesNotHoldTheServer) {
    InstanceServer server(socketPath);
    ASSERT_EQ(server.start(), InstanceServer::Start::listening);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string command;
    // receive stops waiting on the silent client and reports incomplete, so one client that never
    // writes cannot block the server.
    EXPECT_EQ(server.receive(command, nullptr, 100), InstanceServer::Received::incomplete);
    ::close(fd);
    // The next client is served normally.
    auto client = std::async(std::launch::async, [&] { return platform::sendToRunningInstance(socketPath, "open /z.loop"); });
    EXPECT_EQ(serveOne(server, command), InstanceServer::Received::command);
    EXPECT_EQ(command, "open /z.loop");
    EXPECT_EQ(client.get(), HandOff::delivered);
}

}  // namespace

// Reading documents only from regular files of a sane size: devices, pipes, sockets, folders and
// links to them are refused before anything is read, with the reason; so is a file above the limit,
// before anything is allocated for it. The XML reader and the MIDI file reader go through here.
#include "foundation/RegularFile.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/Exceptions.h"
#include "foundation/Xml.h"

namespace fs = std::filesystem;

namespace {

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/sonolux-regularfile-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

std::string message(const std::function<void()>& read) {
    try {
        read();
    } catch (const tix::OpenReadError& e) {
        return e.what();
    }
    return "read";
}

}  // namespace

TEST_F(RegularFileTest, OnlyRegularFilesAreRead) {
    const std::string fifo = dir + "/pipe.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir + "/zero.xml";
    fs::create_symlink("/dev/zero", link);
    const std::string socketPath = dir + "/socket.xml";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string folder = dir + "/folder.xml";
    fs::create_directory(folder);

    const struct {
        std::string path;
        std::string kind;
    } cases[] = {
        {"/dev/zero", "a character device"}, {fifo, "a pipe (FIFO)"},   {link, "a character device"},
        {socketPath, "a socket"},            {folder, "a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string expected =
            "File Open For Read Failed: " + c.path + ": Caused by: " + c.kind + ", not a regular file";
        EXPECT_EQ(message([&] { tix::readRegularFile(c.path, 1 << 20, "a test file"); }), expected);
        EXPECT_EQ(message([&] { tix::xml::readXmlFile(tix::STRING(c.path.c_str())); }), expected);
        try {
            tix::readRegularFile(c.path, 1 << 20, "a test file");
        } catch (const tix::NotRegularFileError& e) {
            EXPECT_EQ(e.errorNumber(), EINVAL);
        }
    }
    ::close(s);

    // A link to a regular file counts as that file.
    const std::string real = dir + "/real.xml";
    std::FILE* f = std::fopen(real.c_str(), "wb");
    std::fputs("<A b=\"1\"/>", f);
    std::fclose(f);
    fs::create_symlink(real, dir + "/link.xml");
    EXPECT_EQ(tix::readRegularFile(dir + "/link.xml", 1 << 20, "a test file"), "<A b=\"1\"/>");
}

TEST_F(RegularFileTest, AFileAboveTheLimitIsRefusedBeforeItIsRead) {
    const std::string path = dir + "/big.mid";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fclose(f);
    // Sparse: larger than the XML limit without taking the disk.
    fs::resize_file(path, tix::maxXmlFileBytes + 1);
    try {
        tix::xml::readXmlFile(tix::STRING(path.c_str()));
        ADD_FAILURE() << "read";
    } catch (const tix::FileTooLargeError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "File Open For Read Failed: " + path + ": Caused by: larger than the 64 MB an XML document may have");
        EXPECT_EQ(e.errorNumber(), EFBIG);
    }
    // Exactly at a limit is read; one byte more is not.
    fs::resize_file(path, 100);
    EXPECT_EQ(tix::readRegularFile(path, 100, "a test file").size(), 100u);
    fs::resize_file(path, 101);
    EXPECT_THROW(tix::readRegularFile(path, 100, "a test file"), tix::FileTooLargeError);
    // A missing file still says why with the C library's words.
    EXPECT_EQ(message([&] { tix::readRegularFile(dir + "/missing", 100, "a test file"); }),
              "File Open For Read Failed: " + dir + "/missing: Caused by: No such file or directory");
}

// The executable's own options: help, version and the usage error for an unknown option.
#include <gtest/gtest.h>

#include "support/CommandRunner.h"

using testing_cli::runSonolux;

TEST(CliBasics, HelpVersionAndUnknownOptions) {
    auto help = runSonolux({}, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: sonolux"), std::string::npos);
    for (const char* mode : {"--info", "--export-csv", "--render", "--play", "--list-ports", "--measure-speed"})
        EXPECT_NE(help.out.find(mode), std::string::npos) << mode;

    auto version = runSonolux({}, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("sonolux ", 0), 0u) << version.out;

    auto unknown = runSonolux({}, {"--no-such-mode"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown option --no-such-mode"), std::string::npos) << unknown.err;
    EXPECT_TRUE(unknown.out.empty());
}

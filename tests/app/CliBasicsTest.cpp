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

// The short options are the long ones: -h prints the same help, -V the same version, both on
// standard output with status 0; an unknown letter is a usage error like an unknown long option.
TEST(CliBasics, ShortHelpAndVersionAreTheLongOnes) {
    const auto longHelp = runSonolux({}, {"--help"});
    const auto shortHelp = runSonolux({}, {"-h"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, longHelp.out);
    EXPECT_NE(shortHelp.out.find("--help, -h"), std::string::npos) << shortHelp.out;
    EXPECT_NE(shortHelp.out.find("--version, -V"), std::string::npos) << shortHelp.out;
    EXPECT_EQ(shortHelp.err, "");

    const auto longVersion = runSonolux({}, {"--version"});
    const auto shortVersion = runSonolux({}, {"-V"});
    EXPECT_EQ(shortVersion.status, 0);
    EXPECT_EQ(shortVersion.out, longVersion.out);
    EXPECT_EQ(shortVersion.out.rfind("sonolux ", 0), 0u) << shortVersion.out;

    const auto unknown = runSonolux({}, {"-x"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown option -x"), std::string::npos) << unknown.err;
    EXPECT_TRUE(unknown.out.empty());
}

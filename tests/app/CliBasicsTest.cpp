// The executable's own options: help, version and the usage error for an unknown option.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// --jack-name NAME comes before a mode or document; a missing, empty or too long name is a usage
// error with its own message, and a good one lets the mode run.
TEST(CliBasics, JackNameBeforeTheModeOrAUsageError) {
    const std::vector<std::string> noServer{"SONOLUX_MIDI_API=none",
                                            "JACK_DEFAULT_SERVER=sonolux-nobody-" + std::to_string(::getpid())};
    const auto help = runSonolux({}, {"--help"});
    EXPECT_NE(help.out.find("--jack-name NAME"), std::string::npos) << help.out;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--jack-name"}, {"--jack-name", ""}, {"--jack-name", std::string(64, 'x'), "--list-ports"}}) {
        const auto r = runSonolux(noServer, args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err.find("--jack-name needs a name"), std::string::npos) << r.err;
    }
    const auto ok = runSonolux(noServer, {"--jack-name", "My Sonolux", "--list-ports"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("Dideduvoderuzuv"), std::string::npos) << ok.out;
}

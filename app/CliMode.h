// Command-line modes of the sonolux executable. Each mode lives in its own source file in app/ and
// registers itself with a static CliRegistrar; main() dispatches on the first argument.
#pragma once

#include <string>
#include <vector>

namespace app {

// Exit codes shared by every mode.
constexpr int exitOk = 0;
constexpr int exitFailure = 1;  // one clear line on stderr naming the file and the reason
constexpr int exitUsage = 2;    // usage printed on stderr

// args: the arguments after the mode's flag. Returns the process exit code.
using CliHandler = int (*)(const std::vector<std::string>& args);

struct CliMode {
    std::string flag;   // e.g. "--info"
    std::string usage;  // e.g. "--info IN.mid"
    std::string help;   // one line of explanation for --help
    CliHandler run;
};

struct CliRegistrar {
    CliRegistrar(const char* flag, const char* usage, const char* help, CliHandler run);
};

// Modes in registration order (sorted by flag for stable help output).
std::vector<CliMode> cliModes();

// Prints "usage: sonolux MODE" for the given mode on stderr and returns exitUsage.
int usageError(const std::string& flag, const std::string& message = {});

// Prints "sonolux: MESSAGE" on stderr and returns exitFailure.
int failure(const std::string& message);

}  // namespace app

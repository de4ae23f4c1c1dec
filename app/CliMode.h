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
    std::string usage;  // e.g. "--info IN.mid"; one line per form where a mode's options depend on its input
    std::string help;   // one line of explanation for --help
    CliHandler run;
};

struct CliRegistrar {
    CliRegistrar(const char* flag, const char* usage, const char* help, CliHandler run);
};

// Modes in registration order (sorted by flag for stable help output).
std::vector<CliMode> cliModes();

// The mode's usage forms, one per line of usage; each lists exactly the options that form takes.
std::vector<std::string> usageForms(const CliMode& mode);

// Prints "usage: sonolux MODE" (one line per form) for the given mode on stderr and returns exitUsage.
int usageError(const std::string& flag, const std::string& message = {});

// Prints "sonolux: MESSAGE" on stderr and returns exitFailure.
int failure(const std::string& message);

}  // namespace app

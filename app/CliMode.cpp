/*
 * Each mode's static CliRegistrar adds it to a vector that lives inside registry(), so the vector
 * exists whenever a registrar's constructor runs, whatever order the source files initialize in.
 * cliModes hands out a copy sorted by flag. usageError looks the flag up and prints each usage
 * line, and failure prints one message line.
 */
#include "app/CliMode.h"

#include <algorithm>
#include <cstdio>

namespace app {

namespace {
// A function-local static is built on first call, which may come from another file's static
// initializer.
std::vector<CliMode>& registry() {
    static std::vector<CliMode> modes;
    return modes;
}
}  // namespace

CliRegistrar::CliRegistrar(const char* flag, const char* usage, const char* help, CliHandler run) {
    registry().push_back(CliMode{flag, usage, help, run});
}

std::vector<CliMode> cliModes() {
    std::vector<CliMode> modes = registry();
    // The sort works on a copy, so registry() keeps its registration order; flags compare as
    // std::string.
    std::sort(modes.begin(), modes.end(), [](const CliMode& a, const CliMode& b) { return a.flag < b.flag; });
    return modes;
}

std::vector<std::string> usageForms(const CliMode& mode) {
    std::vector<std::string> forms;
    size_t start = 0;
    // The <= gives an empty usage one empty form; "a\nb" yields "a" then "b", and a trailing
    // newline yields a final empty form.
    while (start <= mode.usage.size()) {
        const size_t end = mode.usage.find('\n', start);
        forms.push_back(mode.usage.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return forms;
}

int usageError(const std::string& flag, const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "sonolux: %s\n", message.c_str());
    // A flag that matches no mode prints only the message, and the result is still exitUsage.
    for (const CliMode& m : registry()) {
        if (m.flag != flag) continue;
        bool first = true;
        for (const std::string& form : usageForms(m)) {
            std::fprintf(stderr, "%s sonolux %s\n", first ? "usage:" : "      ", form.c_str());
            first = false;
        }
    }
    return exitUsage;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "sonolux: %s\n", message.c_str());
    return exitFailure;
}

}  // namespace app

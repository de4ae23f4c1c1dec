#include "app/CliMode.h"

#include <algorithm>
#include <cstdio>

namespace app {

namespace {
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
    std::sort(modes.begin(), modes.end(), [](const CliMode& a, const CliMode& b) { return a.flag < b.flag; });
    return modes;
}

int usageError(const std::string& flag, const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "sonolux: %s\n", message.c_str());
    for (const CliMode& m : registry())
        if (m.flag == flag) std::fprintf(stderr, "usage: sonolux %s\n", m.usage.c_str());
    return exitUsage;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "sonolux: %s\n", message.c_str());
    return exitFailure;
}

}  // namespace app

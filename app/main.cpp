// Entry point: dispatches to a command-line mode, or starts the workbench.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/CliMode.h"
#include "app/CliSignals.h"
#include "app/Workbench.h"

namespace {

void printHelp(std::FILE* out) {
    std::fprintf(out,
                 "Sonolux %s - MIDI workbench\n\n"
                 "usage: sonolux [FILE]\n"
                 "       sonolux MODE [ARGS]\n\n"
                 "modes:\n",
                 SONOLUX_VERSION);
    for (const app::CliMode& m : app::cliModes()) {
        bool first = true;
        for (const std::string& form : app::usageForms(m)) {
            std::fprintf(out, "  sonolux %-44s %s\n", form.c_str(), first ? m.help.c_str() : "");
            first = false;
        }
    }
    std::fprintf(out, "  sonolux %-44s %s\n", "--help", "print this help");
    std::fprintf(out, "  sonolux %-44s %s\n", "--version", "print the version");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return app::runWorkbench(argv[0], std::string());
    const std::string& first = args.front();
    if (first == "--help" || first == "-h") {
        printHelp(stdout);
        return app::exitOk;
    }
    if (first == "--version") {
        std::printf("sonolux %s\n", SONOLUX_VERSION);
        return app::exitOk;
    }
    for (const app::CliMode& m : app::cliModes()) {
        if (m.flag == first) {
            std::vector<std::string> rest(args.begin() + 1, args.end());
            app::installStopSignalHandlers();
            return m.run(rest);
        }
    }
    if (first.rfind("-", 0) == 0) {
        std::fprintf(stderr, "sonolux: unknown option %s\n\n", first.c_str());
        printHelp(stderr);
        return app::exitUsage;
    }
    if (args.size() > 1) {
        std::fprintf(stderr, "sonolux: only one document can be opened at start (got %zu)\n\n", args.size());
        printHelp(stderr);
        return app::exitUsage;
    }
    return app::runWorkbench(argv[0], first);
}

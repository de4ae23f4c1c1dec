// Entry point: dispatches to a command-line mode, or starts the workbench.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/CliArgs.h"
#include "app/CliMode.h"
#include "app/CliSignals.h"
#include "app/Workbench.h"

namespace {

void printHelp(std::FILE* out) {
    std::fprintf(out,
                 "Sonolux %s - MIDI workbench\n\n"
                 "usage: sonolux [--jack-name NAME] [FILE]\n"
                 "       sonolux [--jack-name NAME] MODE [ARGS]\n\n"
                 "modes:\n",
                 SONOLUX_VERSION);
    for (const app::CliMode& m : app::cliModes()) {
        bool first = true;
        for (const std::string& form : app::usageForms(m)) {
            std::fprintf(out, "  sonolux %-44s %s\n", form.c_str(), first ? m.help.c_str() : "");
            first = false;
        }
    }
    std::fprintf(out, "  sonolux %-44s %s\n", "--jack-name NAME ...", "name the program's JACK client (default: Sonolux)");
    std::fprintf(out, "  sonolux %-44s %s\n", "--help, -h", "print this help");
    std::fprintf(out, "  sonolux %-44s %s\n", "--version, -V", "print the version");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return app::runWorkbench(argv[0], std::string());
    // The first option picks what to do: help, version, or a mode, which parses the arguments after
    // its flag itself. '+' stops at the first document, so that it keeps the rest.
    const std::vector<app::CliMode> modes = app::cliModes();
    enum { help = 'h', version = 'V', jackName = 999, firstMode = 1000 };
    std::vector<option> table{{"help", no_argument, nullptr, help},
                              {"version", no_argument, nullptr, version},
                              {"jack-name", required_argument, nullptr, jackName}};
    for (size_t i = 0; i < modes.size(); ++i)
        table.push_back({modes[i].flag.c_str() + 2, no_argument, nullptr, firstMode + int(i)});
    table.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    int c = getopt_long(argc, argv, "+hV", table.data(), nullptr);
    // The client name comes before the mode or document it applies to.
    for (; c == jackName; c = getopt_long(argc, argv, "+hV", table.data(), nullptr)) {
        if (!app::takeJackName(optarg ? optarg : "")) {
            std::fprintf(stderr, "sonolux: %s\n\n", app::jackNameProblem);
            printHelp(stderr);
            return app::exitUsage;
        }
    }
    if (c == help) {
        printHelp(stdout);
        return app::exitOk;
    }
    if (c == version) {
        std::printf("sonolux %s\n", SONOLUX_VERSION);
        return app::exitOk;
    }
    if (c >= firstMode) {
        const std::vector<std::string> rest(argv + optind, argv + argc);
        app::installStopSignalHandlers();
        return modes[size_t(c - firstMode)].run(rest);
    }
    if (c == '?' && optopt == jackName) {
        std::fprintf(stderr, "sonolux: %s\n\n", app::jackNameProblem);
        printHelp(stderr);
        return app::exitUsage;
    }
    if (c == '?') {
        // An unknown or ambiguous long option has been stepped over; an unknown letter is optopt.
        const std::string stepped = optind > 1 ? argv[optind - 1] : "";
        const std::string option = stepped.rfind("--", 0) == 0 ? stepped : std::string("-") + char(optopt);
        std::fprintf(stderr, "sonolux: unknown option %s\n\n", option.c_str());
        printHelp(stderr);
        return app::exitUsage;
    }
    // Documents: everything from the first argument that is no option ("--" lets one begin with '-').
    const std::vector<std::string> documents(argv + optind, argv + argc);
    if (documents.size() > 1) {
        std::fprintf(stderr, "sonolux: only one document can be opened at start (got %zu)\n\n", documents.size());
        printHelp(stderr);
        return app::exitUsage;
    }
    return app::runWorkbench(argv[0], documents.empty() ? std::string() : documents.front());
}

#include "app/CliArgs.h"

#include <getopt.h>

#include <cctype>
#include <cstring>

#include "platform/JackClient.h"
#include "ports/OutputDevice.h"
#include "ports/PortText.h"

namespace app {

bool CliArgs::has(const std::string& option) const {
    for (const auto& [name, value] : options)
        if (name == option) return true;
    return false;
}

std::string CliArgs::value(const std::string& option) const {
    std::string result;
    for (const auto& [name, value] : options)
        if (name == option) result = value;
    return result;
}

std::string CliArgs::firstOptionBut(std::initializer_list<const char*> allowed) const {
    for (const auto& option : options) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || option.first == a;
        if (!ok) return option.first;
    }
    return {};
}

namespace {
// getopt_long returns an option's val: its place in the table from here on, above every character.
constexpr int firstVal = 1000;
}  // namespace

bool parseCliArgs(const std::vector<std::string>& args, std::initializer_list<CliOption> options, CliArgs& parsed,
                  std::string& problem) {
    std::vector<option> table;
    for (const CliOption& o : options)
        table.push_back({o.name, *o.missingValue ? required_argument : no_argument, nullptr, firstVal + int(table.size())});
    table.push_back({nullptr, 0, nullptr, 0});
    // getopt_long reorders the pointers, never the texts: it works on copies of args.
    std::vector<std::string> texts{"sonolux"};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    // The messages are the mode's own (opterr 0, ':' to tell a missing value from an unknown
    // option); optind 0 starts a fresh scan, as each mode parses once after main's own parse.
    opterr = 0;
    optind = 0;
    const int argc = int(argv.size() - 1);
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv.data(), ":", table.data(), &index);
        if (c == -1) break;
        if (c == ':') {
            // optopt is the option's val.
            problem = (options.begin() + (optopt - firstVal))->missingValue;
            return false;
        }
        if (c == '?') {
            if (optopt >= firstVal)
                problem = std::string("--") + table[size_t(optopt - firstVal)].name + " takes no value";
            else if (optopt != 0)
                problem = std::string("unknown option -") + char(optopt);
            else  // a long option that is unknown or ambiguous, stepped over: the one before optind
                problem = std::string("unknown option ") + argv[size_t(optind - 1)];
            return false;
        }
        parsed.options.emplace_back(std::string("--") + table[size_t(c - firstVal)].name, optarg ? optarg : "");
    }
    for (int i = optind; i < argc; ++i) parsed.files.push_back(argv[size_t(i)]);
    return true;
}

bool hasExtension(const std::string& path, const char* extension) {
    const size_t n = std::strlen(extension);
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(extension[i])))
            return false;
    return true;
}

InputKind inputKind(const std::string& path) {
    if (hasExtension(path, ".drum")) return InputKind::drum;
    if (hasExtension(path, ".loop")) return InputKind::loop;
    return InputKind::midi;
}

const char* const jackNameProblem = "--jack-name needs a name of at most 63 characters";

bool takeJackName(const std::string& name) {
    // JACK's own limit is at least this long; one limit for every server keeps the message true.
    if (name.empty() || name.size() > 63) return false;
    platform::setJackClientName(name);
    return true;
}

const char* const passesProblem = "--passes needs a whole number of at least 1";

bool parsePasses(const std::string& text, unsigned& passes) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    passes = unsigned(std::stoul(text));
    return passes > 0;
}

bool resolvePort(const std::string& text, size_t& port, std::string& problem) {
    const size_t count = ports::outputDeviceCount();
    bool digits = !text.empty();
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        port = text.size() > 9 ? count : std::stoul(text);
        if (port < count) return true;
        problem = "no output port " + text + " (ports are 0 to " + std::to_string(count - 1) +
                  "; see sonolux --list-ports)";
        return false;
    }
    // The terminal's text against the platform's names, compared as characters.
    port = ports::findOutputDevice(ports::externalText(text));
    if (port != ports::noPort) return true;
    problem = "no output port named \"" + text + "\" (see sonolux --list-ports)";
    return false;
}

}  // namespace app

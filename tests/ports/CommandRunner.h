// Runs the sonolux executable the way a user would, with extra environment, and collects its exit
// status, standard output and standard error.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_cli {

struct Result {
    int status = -1;
    std::string out, err;
};

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// env: "NAME=value" entries; args: the arguments after the program name; wrapper: a command put
// before the program (e.g. "timeout -s INT --preserve-status 2").
inline Result runSonolux(const std::vector<std::string>& env, const std::vector<std::string>& args,
                         const std::string& wrapper = {}) {
    static int serial = 0;
    const std::string base = "/tmp/sonolux-cli-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    std::string command = "env";
    for (const auto& e : env) command += " " + quote(e);
    if (!wrapper.empty()) command += " " + wrapper;
    command += " " + quote(std::string(SONOLUX_BIN_DIR) + "/sonolux");
    for (const auto& a : args) command += " " + quote(a);
    command += " >" + base + ".out 2>" + base + ".err </dev/null";
    Result r;
    int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(base + ".out");
    r.err = slurp(base + ".err");
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return r;
}

// Splits text into lines (without their line ends).
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

}  // namespace testing_cli

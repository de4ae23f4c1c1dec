// What the command-line modes share about their arguments: the options parsed with glibc's
// getopt_long (so "--port=3", "--port 3", abbreviations and "--" behave as in other GNU tools),
// the kind of an input file by its extension, and the values --passes and --port take.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace app {

// One long option of a mode. missingValue: the usage message when a value is missing (empty: the
// option takes no value).
struct CliOption {
    const char* name;  // without the leading "--"
    const char* missingValue = "";
};

struct CliArgs {
    std::vector<std::pair<std::string, std::string>> options;  // "--name" and value, in the order given
    std::vector<std::string> files;                            // the arguments that are no options
    bool has(const std::string& option) const;
    std::string value(const std::string& option) const;  // the last value given ("" if none)
    // The first option given that is not among allowed ("" if none).
    std::string firstOptionBut(std::initializer_list<const char*> allowed) const;
};

// Parses args (those after the mode's flag). Options may come before, between or after the files;
// "--" ends the options. False with problem set to the usage message on an unknown option or a
// missing value.
bool parseCliArgs(const std::vector<std::string>& args, std::initializer_list<CliOption> options, CliArgs& parsed,
                  std::string& problem);

// True when path ends with extension (".loop", ".drum", ...), compared without regard to case.
bool hasExtension(const std::string& path, const char* extension);

// The kinds of input the playing and rendering modes take, told apart by extension; anything else is
// read as a MIDI file.
enum class InputKind { midi, drum, loop };
InputKind inputKind(const std::string& path);

// The usage message for a --passes value that is no whole number from 1 on.
extern const char* const passesProblem;
// "--passes N": N a whole number from 1 on.
bool parsePasses(const std::string& text, unsigned& passes);

// "--jack-name NAME", given before a mode or document: the name of the program's JACK client.
extern const char* const jackNameProblem;
// Takes NAME for the JACK client when it is usable (not empty, within JACK's limit); false otherwise.
bool takeJackName(const std::string& name);

// An output port by index digits, else by a port's name or instrument name; false with problem
// saying why none fits. The output table must have been built.
bool resolvePort(const std::string& text, size_t& port, std::string& problem);

}  // namespace app

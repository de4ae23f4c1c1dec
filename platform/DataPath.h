// Where the program's data files are found: GUI definitions, the default voice and drum tables and
// the language modules. A relative name is looked for in the current folder, then beside the
// executable, then in an installed-layout folder relative to the executable (../share/sonolux for
// data, ../lib/sonolux for modules). Paths are the platform's bytes. Any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The running executable (from /proc/self/exe); empty when it cannot be determined.
std::string executablePath();
// Its folder without a trailing "/" ("/" for the root); empty when unknown.
std::string executableDirectory();

// Resolves a file name against a base folder: a name beginning with "/" is used as it is;
// otherwise each leading "../" (or "..\" from another system's settings) removes one more level of
// the base folder, and the rest is appended after a "/".
std::string makeFullPath(const std::string& name, const std::string& baseDirectory);
// The same against the executable's folder (the current folder when that is unknown).
std::string makeFullPath(const std::string& name);

constexpr const char* installedDataFolder = "../share/sonolux";
constexpr const char* installedModuleFolder = "../lib/sonolux";

// The paths a relative name is looked for at, in order: "./" + name, then name resolved beside
// executableFolder and in executableFolder + "/" + installedFolder. An empty executableFolder
// leaves only the current folder; an absolute name gives just itself.
std::vector<std::string> dataFileCandidates(const std::string& name, const std::string& executableFolder,
                                            const std::string& installedFolder = installedDataFolder);

// The first readable candidate of dataFileCandidates(name, executableFolder). When none is, the
// name beside the executable is returned (so a message names the expected place), or name when
// the executable's folder is unknown.
std::string findDataFile(const std::string& name, const std::string& executableFolder);
// The same for the running executable's folder.
std::string findDataFile(const std::string& name);

}  // namespace platform

// Where the program's data files (voice and drum tables) are found.
#pragma once

#include <string>

namespace midi {

// The folder of the running executable (from /proc/self/exe), without a trailing "/"; the current
// folder when it cannot be determined.
std::string executableDirectory();

// Resolves a table file name against a base folder: a name beginning with "/" is used as it is;
// otherwise each leading "../" (or "..\" from another system's settings) removes one more level of
// the base folder, and the rest is appended after a "/".
std::string makeFullPath(const std::string& name, const std::string& baseDirectory);
// The same against the executable's folder.
std::string makeFullPath(const std::string& name);

// Finds a data file: an absolute name as it is; a relative one in the current folder, then beside
// the executable (makeFullPath), then in ../share/sonolux/ relative to the executable (the
// installed layout). When none exists, the name beside the executable is returned.
std::string findDataFile(const std::string& name);

}  // namespace midi

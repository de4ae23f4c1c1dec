/*
 * Turns data file names into paths. executableDirectory reads the /proc/self/exe link, and
 * makeFullPath climbs one folder per leading "../" or "..\" before joining. findDataFile tries the
 * current folder, then the executable's folder, then the installed share folder.
 */
#include "midi/DataPath.h"

#include <unistd.h>

#include <vector>

namespace midi {

namespace {

bool fileExists(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }

// "/a/b" gives "/a", "/a" and "/" give "/", and a name without a slash gives an empty string.
std::string parentDirectory(const std::string& directory) {
    size_t slash = directory.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return directory.substr(0, slash);
}

}  // namespace

std::string executableDirectory() {
    std::vector<char> buffer(4096);
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return ".";
    std::string path(buffer.data(), size_t(n));
    std::string directory = parentDirectory(path);
    return directory.empty() ? "." : directory;
}

std::string makeFullPath(const std::string& name, const std::string& baseDirectory) {
    if (!name.empty() && name[0] == '/') return name;
    std::string directory = baseDirectory;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    size_t start = 0;
    // Example: "../../x" against "/a/b/c" climbs to "/a" and gives "/a/x"; climbing past "/" stays
    // at "/".
    while (name.compare(start, 3, "../") == 0 || name.compare(start, 3, "..\\") == 0) {
        directory = parentDirectory(directory);
        start += 3;
    }
    std::string rest = name.substr(start);
    if (directory.empty() || directory == "/") return "/" + rest;
    return directory + "/" + rest;
}

std::string makeFullPath(const std::string& name) { return makeFullPath(name, executableDirectory()); }

std::string findDataFile(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    if (fileExists(name)) return name;
    std::string directory = executableDirectory();
    std::string beside = makeFullPath(name, directory);
    if (fileExists(beside)) return beside;
    std::string installed = makeFullPath(name, parentDirectory(directory) + "/share/sonolux");
    if (fileExists(installed)) return installed;
    // The path beside the executable is returned even though no file exists there.
    return beside;
}

}  // namespace midi

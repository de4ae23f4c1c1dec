/*
 * Builds absolute paths from relative names and lists where a data file may lie. The executable's
 * folder comes from the /proc/self/exe link. makeFullPath resolves names against a base folder,
 * dataFileCandidates orders the places to look, and findDataFile picks the first readable one.
 */
#include "platform/DataPath.h"

#include <unistd.h>

namespace platform {

namespace {

// An empty path is never readable. Otherwise access() with R_OK checks read permission.
bool readable(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }

// For example, "/usr/bin" gives "/usr", "/usr" gives "/", and a text with no slash gives an empty
// string.
std::string parentDirectory(const std::string& directory) {
    const size_t slash = directory.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return directory.substr(0, slash);
}

}  // namespace

std::string executablePath() {
    char buffer[4096];
    // readlink does not terminate the text, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, size_t(n));
}

std::string executableDirectory() { return parentDirectory(executablePath()); }

std::string makeFullPath(const std::string& name, const std::string& baseDirectory) {
    if (!name.empty() && name[0] == '/') return name;
    std::string directory = baseDirectory;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    size_t start = 0;
    // For example, "../share/x" against "/opt/app/bin" steps up to "/opt/app" and gives
    // "/opt/app/share/x".
    while (name.compare(start, 3, "../") == 0 || name.compare(start, 3, "..\\") == 0) {
        directory = parentDirectory(directory);
        start += 3;
    }
    const std::string rest = name.substr(start);
    if (directory.empty() || directory == "/") return "/" + rest;
    return directory + "/" + rest;
}

std::string makeFullPath(const std::string& name) {
    const std::string directory = executableDirectory();
    return makeFullPath(name, directory.empty() ? "." : directory);
}

std::vector<std::string> dataFileCandidates(const std::string& name, const std::string& executableFolder,
                                            const std::string& installedFolder) {
    if (!name.empty() && name[0] == '/') return {name};
    std::vector<std::string> candidates{"./" + name};
    if (!executableFolder.empty()) {
        candidates.push_back(makeFullPath(name, executableFolder));
        const std::string installed =
            executableFolder == "/" ? "/" + installedFolder : executableFolder + "/" + installedFolder;
        candidates.push_back(makeFullPath(name, installed));
    }
    return candidates;
}

std::string findDataFile(const std::string& name, const std::string& executableFolder) {
    const std::vector<std::string> candidates = dataFileCandidates(name, executableFolder);
    for (const std::string& candidate : candidates) {
        if (readable(candidate)) return candidate;
    }
    // Index 1 is the path beside the executable. When the executable's folder is unknown, only
    // "./" + name exists, so the bare name is returned instead.
    return candidates.size() > 1 ? candidates[1] : name;
}

std::string findDataFile(const std::string& name) { return findDataFile(name, executableDirectory()); }

}  // namespace platform

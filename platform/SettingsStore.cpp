/*
 * Keeps settings in two INI-style files: a per-user file that is read and written, and a
 * machine-wide fallback that is only read. instance() builds one shared store from paths fixed
 * before its first call. Each file is parsed into a list of section, name and value entries,
 * matched without regard to ASCII case. Lookups try the user list, then the fallback. Every change
 * rewrites the whole user file from memory, with values escaped so that any byte reads back
 * unchanged.
 */
#include "platform/SettingsStore.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "foundation/AtomicFile.h"

namespace platform {

namespace {

// Guards the globals below, which set the shared store's paths; instance() reads them once, on its
// first call.
std::mutex nameLock;
std::string applicationName = "sonolux";
bool explicitPaths = false;
std::string explicitPath, explicitFallbackPath;
bool instanceMade = false;

// Only A to Z are folded, so bytes above 127 compare exactly; every section and name match goes
// through this.
bool equalsAsciiNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Escapes what the line format cannot hold; `special` is the one extra delimiter of the field.
std::string escape(const std::string& text, char special) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Blanks at either end are escaped because parseInto trims them; the value " a" is written
        // as \x20a.
        bool edgeBlank = isBlank(c) && (i == 0 || i + 1 == text.size());
        // A leading ';', '#' or '[' would read back as a comment or header. A backslash is escaped
        // so that literal text such as \x41 is written as \x5Cx41 and reads back unchanged.
        if (c == '\\' || c == '\n' || c == '\r' || c == '\0' || c == special || edgeBlank ||
            (i == 0 && (c == ';' || c == '#' || c == '['))) {
            unsigned char u = static_cast<unsigned char>(c);
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unknown escapes are kept as written, so hand-edited files lose nothing.
std::string unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // All four characters are needed; a truncated form such as \x4 at the end is copied as it
        // stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
            hexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string trimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Reads "[section]" and "name=value" lines; comment lines start with ';' or '#'. A missing or
// unreadable file reads as empty.
std::vector<std::string> readLines(const std::string& path) {
    // Splits on '\n' only; parseInto strips a trailing '\r', and a last line without a newline is
    // still kept.
    std::vector<std::string> lines;
    if (path.empty()) return lines;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return lines;
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(f);
    return lines;
}

template <typename Entries>
void parseInto(const std::string& path, Entries& entries) {
    entries.clear();
    std::string section;
    // Lines before the first header belong to a section with an empty name.
    for (std::string line : readLines(path)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = trimBlanks(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            // The last ']' closes the header, so "[a]b]" names section a]b and anything after it
            // is dropped.
            size_t close = t.rfind(']');
            if (close == std::string::npos || close == 0) continue;
            section = unescape(t.substr(1, close - 1));
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        // Only the first '=' splits a line, so values may hold '=' unescaped; names cannot, which
        // is why save escapes '=' in names.
        std::string name = unescape(trimBlanks(t.substr(0, eq)));
        std::string value = unescape(trimBlanks(t.substr(eq + 1)));
        bool replaced = false;
        for (auto& e : entries) {
            if (equalsAsciiNoCase(e.section, section) && equalsAsciiNoCase(e.name, name)) {
                e.value = value;  // the last of duplicate lines wins
                replaced = true;
                break;
            }
        }
        if (!replaced) entries.push_back({section, name, value});
    }
}

// The return type follows the constness of entries, so getString and names() get a const pointer.
template <typename Entries>
auto findEntry(Entries& entries, const std::string& section, const std::string& name) -> decltype(&entries[0]) {
    for (auto& e : entries)
        if (equalsAsciiNoCase(e.section, section) && equalsAsciiNoCase(e.name, name)) return &e;
    return nullptr;
}

// Creates every missing folder of path's parent.
void makeParentFolders(const std::string& path) {
    // Starts at index 1 so the root of an absolute path is skipped. For a/b/c.ini it makes a and
    // a/b. mkdir errors such as an existing folder are ignored; the later write reports real
    // failures.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        ::mkdir(path.substr(0, pos).c_str(), 0700);
}

std::string userConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require; without HOME
    // the path falls under /tmp.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/.config";
}

std::string machineConfigDir() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    // Only the first entry of the colon-separated list is used, and only when it is absolute.
    if (dirs && dirs[0] == '/') {
        std::string first(dirs);
        size_t colon = first.find(':');
        if (colon != std::string::npos) first.resize(colon);
        if (!first.empty()) return first;
    }
    return "/etc/xdg";
}

}  // namespace

SettingsStore& SettingsStore::instance() {
    // The lambda runs once, thread-safely, on the first call. It sets instanceMade so that a later
    // setInstancePaths redirects the existing store instead of only storing paths.
    static SettingsStore store = [] {
        std::string app;
        {
            std::lock_guard<std::mutex> g(nameLock);
            instanceMade = true;
            if (explicitPaths) return SettingsStore(explicitPath, explicitFallbackPath);
            app = applicationName;
        }
        // With application demo, HOME=/home/u and no XDG variables set, the user file lies under
        // /home/u/.config and the fallback under /etc/xdg, both in the same folder and named
        // demo.ini.
        return SettingsStore(userConfigHome() + "/ORVEX/" + app + ".ini",
                             machineConfigDir() + "/ORVEX/" + app + ".ini");
    }();
    return store;
}

// Takes effect only before the first instance() call; after that the store keeps the paths it was
// built with.
void SettingsStore::setApplicationName(const std::string& name) {
    std::lock_guard<std::mutex> g(nameLock);
    applicationName = name;
}

void SettingsStore::setInstancePaths(const std::string& path, const std::string& fallbackPath) {
    bool made;
    {
        std::lock_guard<std::mutex> g(nameLock);
        explicitPaths = true;
        explicitPath = path;
        explicitFallbackPath = fallbackPath;
        made = instanceMade;
    }
    // Called after nameLock is released, so nameLock is never held while usePaths takes lock_ and
    // reloads both files.
    if (made) instance().usePaths(path, fallbackPath);
}

void SettingsStore::usePaths(const std::string& path, const std::string& fallbackPath) {
    std::lock_guard<std::mutex> g(lock_);
    path_ = path;
    fallbackPath_ = fallbackPath;
    entries_.clear();
    fallbackEntries_.clear();
    load();
}

SettingsStore::SettingsStore(std::string path, std::string fallbackPath)
    : path_(std::move(path)), fallbackPath_(std::move(fallbackPath)) {
    load();
}

// Takes no lock: the constructor runs before the store is shared, and usePaths and reload already
// hold lock_.
void SettingsStore::load() {
    parseInto(path_, entries_);
    parseInto(fallbackPath_, fallbackEntries_);
}

void SettingsStore::reload() {
    std::lock_guard<std::mutex> g(lock_);
    load();
}

std::string SettingsStore::getString(const std::string& section, const std::string& name,
                                     const std::string& defaultValue) const {
    std::lock_guard<std::mutex> g(lock_);
    // A user entry wins even when its value is empty.
    if (const Entry* e = findEntry(entries_, section, name)) return e->value;
    if (const Entry* e = findEntry(fallbackEntries_, section, name)) return e->value;
    return defaultValue;
}

int64_t SettingsStore::getInt(const std::string& section, const std::string& name, int64_t defaultValue) const {
    std::string text = getString(section, name);
    text = trimBlanks(text);
    if (text.empty()) return defaultValue;
    int64_t value = 0;
    // from_chars accepts only an optional '-' and decimal digits, so "12abc", "+5" and numbers
    // outside the int64 range give defaultValue, as does a blank or missing entry.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return defaultValue;
    return value;
}

// Changes only the user list; a fallback entry of the same name stays, hidden. The change stays in
// memory even if save() fails, and the result tells whether the file was written.
bool SettingsStore::setString(const std::string& section, const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> g(lock_);
    if (Entry* e = findEntry(entries_, section, name))
        e->value = value;
    else
        entries_.push_back({section, name, value});
    return save();
}

bool SettingsStore::setInt(const std::string& section, const std::string& name, int64_t value) {
    return setString(section, name, std::to_string(value));
}

// Removing a user entry lets a fallback value of the same name show through again. A name that is
// absent returns true without writing.
bool SettingsStore::remove(const std::string& section, const std::string& name) {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (equalsAsciiNoCase(it->section, section) && equalsAsciiNoCase(it->name, name)) {
            entries_.erase(it);
            return save();
        }
    }
    return true;
}

// User names come first, in file order, then fallback names that the user list does not override.
// parseInto already merged duplicates within each file, so each name appears once.
std::vector<std::string> SettingsStore::names(const std::string& section) const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::string> result;
    for (const auto& e : entries_)
        if (equalsAsciiNoCase(e.section, section)) result.push_back(e.name);
    for (const auto& e : fallbackEntries_)
        if (equalsAsciiNoCase(e.section, section) && !findEntry(entries_, section, e.name)) result.push_back(e.name);
    return result;
}

// Writes the per-user values, grouped by section in first-seen order, atomically: an interrupted
// save leaves the old file whole. A new file is private to the user (0600); a replaced one keeps
// the mode the user gave it.
bool SettingsStore::save() const {
    std::string text;
    std::vector<std::string> sections;
    for (const auto& e : entries_) {
        bool seen = false;
        // Sections are compared without case, so [Audio] and [audio] entries are written together
        // under the first spelling seen.
        for (const auto& s : sections) seen = seen || equalsAsciiNoCase(s, e.section);
        if (!seen) sections.push_back(e.section);
    }
    for (const auto& s : sections) {
        if (!text.empty()) text += '\n';
        text += '[' + escape(s, ']') + "]\n";
        for (const auto& e : entries_)
            if (equalsAsciiNoCase(e.section, s)) text += escape(e.name, '=') + '=' + escape(e.value, '\0') + '\n';
    }

    // Missing folders are made with mode 0700; the result comes from the file write alone.
    makeParentFolders(path_);
    return tix::tryWriteFileAtomically(path_, text, tix::privateFileMode);
}

}  // namespace platform

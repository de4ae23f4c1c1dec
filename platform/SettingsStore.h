// The per-user settings store: an INI file $XDG_CONFIG_HOME/ORVEX/<application>.ini (default
// ~/.config), read with a fallback to /etc/xdg/ORVEX/<application>.ini (the first folder of
// $XDG_CONFIG_DIRS when that is set). "[section]" and "name=value" lines; saves are atomic (temporary
// file renamed over the target).
// Section and value names compare without regard to ASCII case, as the settings registry they
// replace did. Bytes that would break the line format (CR, LF, '\', '=' in names, ']' in sections,
// leading or trailing blanks) are written as \xHH escapes and read back unchanged.
// Window thread and workers alike; every call takes the store's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class SettingsStore {
public:
    // The process-wide store of the application ("sonolux" unless set before first use).
    static SettingsStore& instance();
    static void setApplicationName(const std::string& name);
    // Puts the process-wide store on explicit files instead of the user's (a session manager's
    // session folder); fallbackPath may be empty. Before first use nothing else is ever read; after
    // it the store re-reads from the new files.
    static void setInstancePaths(const std::string& path, const std::string& fallbackPath);

    // A store on an explicit file (tests); fallbackPath may be empty.
    SettingsStore(std::string path, std::string fallbackPath);

    // Values are 8-bit text as stored; a missing value gives defaultValue.
    std::string getString(const std::string& section, const std::string& name,
                          const std::string& defaultValue = {}) const;
    // A value that is not a whole decimal number gives defaultValue.
    int64_t getInt(const std::string& section, const std::string& name, int64_t defaultValue) const;
    // Sets and saves at once; false with errno set when the file could not be written (the value
    // stays set in memory). A new file gets mode 0600, a replaced one keeps its mode.
    bool setString(const std::string& section, const std::string& name, const std::string& value);
    bool setInt(const std::string& section, const std::string& name, int64_t value);
    // Removes the per-user value (a per-machine value then shows through again); saves when
    // something was removed. False when the file could not be written.
    bool remove(const std::string& section, const std::string& name);
    // Names of the section's values, per-user ones first, then per-machine ones not overridden.
    std::vector<std::string> names(const std::string& section) const;
    const std::string& path() const { return path_; }
    // Re-reads the file (another process may have changed it).
    void reload();

private:
    struct Entry {
        std::string section, name, value;
    };
    std::string path_;
    std::string fallbackPath_;
    std::vector<Entry> entries_;
    std::vector<Entry> fallbackEntries_;
    mutable std::mutex lock_;

    void load();
    bool save() const;
    void usePaths(const std::string& path, const std::string& fallbackPath);
};

}  // namespace platform

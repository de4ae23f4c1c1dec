// Small MIDI files for the loop tests, written with the system's own writer into a private folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "midi/MidiData.h"
#include "midi/MidiFile.h"

namespace looptest {

inline midi::MidiEvent event(uint32_t time, uint32_t message) {
    midi::MidiEvent e;
    e.time = time;
    e.message = message;
    return e;
}

// A private folder, removed with the object.
struct TempFolder {
    explicit TempFolder(const std::string& name) {
        path = (std::filesystem::temp_directory_path() / ("sonolux-" + name + "-" + std::to_string(::getpid())))
                   .string();
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Writes a format 1 file with the events at tempo; returns its path.
inline std::string writeSong(const std::string& path, int32_t tempo,
                             std::initializer_list<std::pair<uint32_t, uint32_t>> events) {
    midi::MidiData song;
    song.tempo = tempo;
    for (const auto& [time, message] : events) song.addEvent(event(time, message));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (!midi::writeMidiFile(song, path, false)) return {};
    return path;
}

// The example of the loop player: a.mid three bars at 120 (a program change and notes 60..62 on
// channel 1, the last event in bar 3), b.mid one bar (note 72).
inline std::string writeThreeBars(const std::string& path) {
    return writeSong(path, 120, {{0, 0x0005C0}, {0, 0x643C90}, {500, 0x003C80}, {2000, 0x643D90}, {2500, 0x003D80},
                                 {4000, 0x643E90}, {5500, 0x003E80}});
}
inline std::string writeOneBar(const std::string& path) {
    return writeSong(path, 120, {{0, 0x644890}, {1500, 0x004880}});
}

}  // namespace looptest

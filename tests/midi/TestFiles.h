// Helpers for the MIDI tests: building Standard MIDI File bytes by hand and private temporary folders.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace testfiles {

using Bytes = std::vector<uint8_t>;

inline void append(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }
inline void append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Appends the low n bytes of value, most significant first; be(out, 0x1E0, 2) appends 0x01 0xE0.
inline void be(Bytes& out, uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// Builds an MThd chunk with its fixed length 6. Division passes through int16_t, so -1 is written
// as 0xFF 0xFF.
inline Bytes header(int format, int tracks, int division) {
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    be(out, uint32_t(format), 2);
    be(out, uint32_t(tracks), 2);
    be(out, uint32_t(uint16_t(int16_t(division))), 2);
    return out;
}

// A track chunk around the given event bytes; lengthOverride replaces the true length.
inline Bytes track(const Bytes& events, int64_t lengthOverride = -1) {
    Bytes out = {'M', 'T', 'r', 'k'};
    // A non-negative override is written in place of the size, so a test can build a chunk whose
    // stated length differs from its bytes.
    be(out, lengthOverride >= 0 ? uint32_t(lengthOverride) : uint32_t(events.size()), 4);
    append(out, events);
    return out;
}

// Splits the value into 7-bit groups, most significant first, with the high bit set on all but the
// last. For example, 200 gives 0x81 0x48. The do loop runs at least once, so 0 gives the single
// byte 0x00.
inline Bytes quantity(uint32_t value) {
    Bytes groups;
    do {
        groups.insert(groups.begin(), uint8_t(value & 0x7F));
        value >>= 7;
    } while (value);
    for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
    return groups;
}

// Builds a Set Tempo meta event: the delta, then FF 51 03, then the microseconds in three bytes.
inline Bytes tempoEvent(uint32_t delta, uint32_t microseconds) {
    Bytes out = quantity(delta);
    append(out, {0xFF, 0x51, 0x03});
    be(out, microseconds, 3);
    return out;
}

// A zero delta followed by the End of Track meta event.
inline Bytes endOfTrack() { return {0x00, 0xFF, 0x2F, 0x00}; }

// A fresh folder of its own for each test (tests run in parallel); removed with the object.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sonolux-midi-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkdtemp replaces the XXXXXX in the buffer itself, which is why a writable,
        // zero-terminated copy is made.
        path_ = mkdtemp(name.data());
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A file that cannot be opened is skipped without error, so the test then finds it missing.
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline void writeText(const std::string& path, const std::string& text) {
    writeBytes(path, Bytes(text.begin(), text.end()));
}

inline std::string readText(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as an empty string.
    if (!f) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

}  // namespace testfiles

// Reading a whole document into memory, safely: only a regular file is read (a symbolic link counts
// as the file it points to), so a device such as /dev/zero, a pipe that never ends or blocks, a
// socket or a folder is refused at once; and only up to a limit per kind of document, far above any
// real one, checked before anything is allocated for the content, so endless or huge input cannot
// take the machine's memory.
//
// Any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tix {

// Limits per kind of document.
constexpr uint64_t maxMidiFileBytes = uint64_t(256) << 20;  // MIDI files and drum patterns
constexpr uint64_t maxXmlFileBytes = uint64_t(64) << 20;    // settings, loop lists, GUI definitions
constexpr uint64_t maxTableFileBytes = uint64_t(64) << 20;  // voice and drum tables (CSV)

// The whole content of path. documentKind names the kind in messages ("a MIDI file").
// Throws NotRegularFileError, FileTooLargeError, or OpenReadError with the C library's reason.
std::string readRegularFile(const std::string& path, uint64_t maxBytes, const char* documentKind);

// The same for a file the caller opened already; name is used in messages. The file is read from its
// current position and left open.
std::string readRegularFile(std::FILE* file, const std::string& name, uint64_t maxBytes, const char* documentKind);

}  // namespace tix

// Saving a whole file so that a failed or interrupted save never destroys the previous one.
#pragma once

#include <cstddef>
#include <string>

namespace midi {

// Writes the bytes to a temporary file in the target's folder, flushes it to disk and renames it
// over path. Returns false with errno set to the cause when any step fails; the temporary file is
// removed then and an existing target stays as it was. New files get the usual 0666 & ~umask mode;
// a replaced file keeps its mode.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t size);

}  // namespace midi

// The synthesizer settings file: the whole patch as 132 text lines (CR LF), one value per line,
// between "Vela synthesizer Settings" and "Vela synthesizer Settings (END)". Values use the standard
// stream formatting (bools 0/1, doubles with 6 significant digits). Banner and block lines are
// written for people and skipped, not checked, when reading; LF and CR LF line ends both read.
// Window thread (and the command line); the functions touch no synthesizer state themselves.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "synth/SynthPatch.h"

namespace synth {

constexpr const char* synthSettingsBanner = "Vela synthesizer Settings";

// The file's exact text.
std::string synthSettingsText(const SynthPatch& patch);

// Reads the values in the file's order. On a value that cannot be read or lies outside its range
// it returns false with a message naming the value and its line, and leaves patch untouched.
bool parseSynthSettings(std::string_view text, SynthPatch& patch, std::string& error);

// Writes a temporary file beside path and renames it over path. False with a message naming the
// file and the cause when that fails; an existing file is then left as it was.
bool saveSynthSettings(const std::string& path, const SynthPatch& patch, std::string& error);

// Why loadSynthSettings refused a file.
enum class SynthLoadFailure { none, unreadable, empty, damaged };
// Reads and parses the file. False with a message naming the file and the cause (and, when failure
// is given, its kind). Only a regular file of at most 1 MB is read: a device or pipe is refused.
bool loadSynthSettings(const std::string& path, SynthPatch& patch, std::string& error,
                       SynthLoadFailure* failure = nullptr);

}  // namespace synth

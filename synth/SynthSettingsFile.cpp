/*
 * Turns a SynthPatch into the settings file's text and back, and saves and loads that file.
 * synthSettingsText writes the two master values and then each module's block through writeModule;
 * parseSynthSettings reads the same sequence through a ValueReader into a scratch patch and copies
 * it out only when no value failed. loadSynthSettings reads the file, sorts a refusal into
 * unreadable, empty or damaged, and builds the message. saveSynthSettings hands the text to the
 * atomic write helper and turns its error into a message.
 */
#include "synth/SynthSettingsFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <sstream>

#include "foundation/AtomicFile.h"
#include "foundation/Exceptions.h"
#include "foundation/RegularFile.h"

namespace synth {

namespace {

// Reading accepts LF alone as well: skipLine stops at the line feed, and extraction skips a
// leftover CR as whitespace.
constexpr const char* lineEnd = "\r\n";
// Far more than any settings file; a bigger file is something else.
constexpr uint64_t maxFileSize = 1 << 20;

// The heading and value order here must match readModule step by step, because the reader skips
// lines by count and checks no headings.
void writeModule(std::ostream& out, unsigned m, const ModulePatch& module) {
    out << "Synthesis Module " << m << lineEnd;
    out << int(module.off) << lineEnd << module.volume << lineEnd << module.pan << lineEnd << module.tuning
        << lineEnd << module.mainPhase << lineEnd;
    for (unsigned k = 0; k < 2; ++k) {
        const SubOscillatorSettings& sub = module.sub[k];
        out << "Sub Oscilator Module " << m << "." << k << lineEnd;
        out << sub.phase << lineEnd << sub.volume << lineEnd << sub.semitones << lineEnd;
    }
    out << "AM modulator " << m << lineEnd;
    out << module.am.waveform << lineEnd << module.am.frequency << lineEnd << module.am.minimum << lineEnd
        << module.am.maximum << lineEnd;
    out << "FM modulator " << m << lineEnd;
    // The relative flag and the FM frequency share one line; the reader takes them as two
    // extractions, so the space is enough to separate them.
    out << module.fm.waveform << lineEnd << int(module.fm.relative) << " " << module.fm.frequency << lineEnd
        << module.fm.depth << lineEnd;
    const EnvelopeSettings& e = module.envelope;
    out << "Envelope " << m << lineEnd;
    out << int(e.enabled) << lineEnd << e.delay << lineEnd << e.attack << lineEnd << e.decay << lineEnd
        << e.startLevel << lineEnd << e.sustainLevel << lineEnd << e.sustainTime << lineEnd << e.releaseTime
        << lineEnd;
}

// Stream extraction over the text, remembering the first value that could not be read or was out
// of range. After a failure every later read takes no value.
class ValueReader {
public:
    // The stream parses its own string, and text_ only locates errors, so the caller's text must
    // outlive the reader.
    explicit ValueReader(std::string_view text) : text_(text), in_(std::string(text)) {}

    // Discards up to 1,024 characters through the next line feed.
    void skipLine() { in_.ignore(1024, '\n'); }

    template <typename T>
    void read(T& value, const std::string& what) {
        if (failed()) return;
        // Taken before extraction, so an error can point at the offending token rather than past
        // it.
        const auto position = in_.tellg();
        in_ >> value;
        // A bool accepts only 0 or 1, and an int16_t out of range also fails here.
        if (in_.fail()) fail(what + " cannot be read", position);
    }

    template <typename T>
    void read(T& value, const std::string& what, double lo, double hi) {
        const auto position = in_.tellg();
        read(value, what);
        // The range check runs only on a value that was actually read; it produces, for example,
        // "module 0 volume 1.5 is outside 0..1".
        if (failed() || (value >= lo && value <= hi)) return;
        std::ostringstream message;
        message << what << " " << value << " is outside " << lo << ".." << hi;
        fail(message.str(), position);
    }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

private:
    void fail(const std::string& message, std::streampos position) {
        // A negative position counts as the end of the text. Whitespace is skipped so that the
        // line reported is the token's own: after "0.5\r\n" the position sits at the CR of the
        // previous line.
        size_t at = position < 0 ? text_.size() : size_t(position);
        while (at < text_.size() && std::isspace(static_cast<unsigned char>(text_[at]))) ++at;
        if (at >= text_.size()) {
            // Cutting at " cannot" turns "module 2 pan cannot be read" into "the file ends before
            // the module 2 pan".
            error_ = "the file ends before the " + message.substr(0, message.find(" cannot"));
            return;
        }
        size_t line = 1;
        // Lines are numbered from 1 by counting line feeds before the token.
        for (size_t i = 0; i < at; ++i) line += text_[i] == '\n';
        error_ = "line " + std::to_string(line) + ": " + message;
        // failed() depends on error_ alone, so the end-of-file branch, which returns before this
        // line, still stops every later read.
        in_.setstate(std::ios::failbit);
    }

    std::string_view text_;
    std::istringstream in_;
    std::string error_;
};

void readModule(ValueReader& in, unsigned m, ModulePatch& module) {
    using namespace patchLimits;
    const std::string name = "module " + std::to_string(m) + " ";
    // The first skip ends the previous value's line and the second passes over the block heading;
    // the same pair precedes every block below.
    in.skipLine();
    in.skipLine();
    in.read(module.off, name + "off flag");
    in.read(module.volume, name + "volume", 0, 1);
    in.read(module.pan, name + "pan", -1, 1);
    in.read(module.tuning, name + "tuning", -maxTuning, maxTuning);
    in.read(module.mainPhase, name + "main phase", 0, maxPhase);
    for (unsigned k = 0; k < 2; ++k) {
        const std::string sub = name + "sub-oscillator " + std::to_string(k) + " ";
        in.skipLine();
        in.skipLine();
        in.read(module.sub[k].phase, sub + "phase", 0, maxPhase);
        in.read(module.sub[k].volume, sub + "volume", 0, 1);
        in.read(module.sub[k].semitones, sub + "semitones", -maxSemitones, maxSemitones);
    }
    in.skipLine();
    in.skipLine();
    module.am.minimum = -1;
    module.am.maximum = 1;
    in.read(module.am.waveform, name + "AM waveform");
    in.read(module.am.frequency, name + "AM frequency", 0, maxFrequency);
    in.read(module.am.minimum, name + "AM minimum", -maxAmLevel, maxAmLevel);
    in.read(module.am.maximum, name + "AM maximum", -maxAmLevel, maxAmLevel);
    in.skipLine();
    in.skipLine();
    module.fm.depth = 0;
    in.read(module.fm.waveform, name + "FM waveform");
    in.read(module.fm.relative, name + "FM relative flag");
    in.read(module.fm.frequency, name + "FM frequency", 0, maxFrequency);
    in.read(module.fm.depth, name + "FM depth", 0, maxFmDepth);
    in.skipLine();
    in.skipLine();
    EnvelopeSettings& e = module.envelope;
    in.read(e.enabled, name + "envelope flag");
    in.read(e.delay, name + "envelope delay");
    in.read(e.attack, name + "envelope attack");
    in.read(e.decay, name + "envelope decay");
    in.read(e.startLevel, name + "envelope start level", 0, 1);
    in.read(e.sustainLevel, name + "envelope sustain level", 0, 1);
    in.read(e.sustainTime, name + "envelope sustain time");
    in.read(e.releaseTime, name + "envelope release time");
}

}  // namespace

std::string synthSettingsText(const SynthPatch& patch) {
    std::ostringstream out;
    out << synthSettingsBanner << lineEnd;
    out << patch.masterVolume << lineEnd << patch.keyExponent << lineEnd;
    for (unsigned m = 0; m < 4; ++m) writeModule(out, m, patch.modules[m]);
    out << synthSettingsBanner << " (END)" << lineEnd;
    return out.str();
}

bool parseSynthSettings(std::string_view text, SynthPatch& patch, std::string& error) {
    // The values go into a default patch, so a failure leaves the caller's patch as it was.
    SynthPatch read;
    ValueReader in(text);
    // The banner line is skipped without being checked.
    in.skipLine();
    in.read(read.masterVolume, "master volume", 0, 1);
    in.read(read.keyExponent, "key exponent", -patchLimits::maxKeyExponent, patchLimits::maxKeyExponent);
    for (unsigned m = 0; m < 4; ++m) readModule(in, m, read.modules[m]);
    if (in.failed()) {
        error = in.error();
        return false;
    }
    patch = read;
    return true;
}

bool saveSynthSettings(const std::string& path, const SynthPatch& patch, std::string& error) {
    try {
        // Only tix::WriteError becomes a false return; any other exception passes to the caller.
        tix::writeFileAtomically(path, synthSettingsText(patch));
        return true;
    } catch (const tix::WriteError& e) {
        error = e.what();
        return false;
    }
}

bool loadSynthSettings(const std::string& path, SynthPatch& patch, std::string& error, SynthLoadFailure* failure) {
    SynthLoadFailure kind = SynthLoadFailure::none;
    std::string text;
    try {
        text = tix::readRegularFile(path, maxFileSize, "a synthesizer settings file");
    } catch (const tix::OpenReadError& e) {
        error = e.what();
        kind = SynthLoadFailure::unreadable;
    }
    if (kind == SynthLoadFailure::none) {
        std::string why;
        // A file with nothing but whitespace is reported as empty rather than damaged.
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
            error = path + ": not a synthesizer settings file: the file is empty";
            kind = SynthLoadFailure::empty;
        } else if (!parseSynthSettings(text, patch, why)) {
            error = path + ": not a usable synthesizer settings file: " + why;
            kind = SynthLoadFailure::damaged;
        }
    }
    // The failure kind is optional; the return value alone tells success.
    if (failure) *failure = kind;
    return kind == SynthLoadFailure::none;
}

}  // namespace synth

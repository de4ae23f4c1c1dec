// Drum patterns on the command line: --play and --render of a .drum file, with the drum player and
// the pattern model the drum window uses. The kit is the drum table of the port played to (for
// --render the synthesizer's default, gm_drums.csv): it decides the rows' voices and whether the
// hits go out on channel 10.
#include "app/CliDrums.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "app/CliMode.h"
#include "app/CliSignals.h"
#include "drums/DrumFile.h"
#include "drums/DrumPattern.h"
#include "drums/DrumPlayerThread.h"
#include "foundation/Clock.h"
#include "foundation/Exceptions.h"
#include "platform/MidiBackend.h"
#include "ports/OutputDevice.h"
#include "ports/PortText.h"
#include "ports/SongTail.h"
#include "synth/AudioThread.h"
#include "synth/MidiSynthesizer.h"
#include "synth/OfflineRenderer.h"
#include "synth/SynthSettingsFile.h"

namespace app {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The options that take a value, in every mode that hands files here.
bool takesValue(const std::string& option) {
    return option == "--port" || option == "--passes" || option == "--synth-settings";
}

// "--passes N": N from 1 on.
bool parsePasses(const std::string& text, unsigned& passes) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    passes = unsigned(std::stoul(text));
    return passes > 0;
}

// Index digits, else a port's name or instrument name.
bool resolvePort(const std::string& text, size_t& port, std::string& problem) {
    const size_t count = ports::outputDeviceCount();
    bool digits = !text.empty();
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        port = text.size() > 9 ? count : std::stoul(text);
        if (port < count) return true;
        problem = "no output port " + text + " (ports are 0 to " + std::to_string(count - 1) +
                  "; see sonolux --list-ports)";
        return false;
    }
    port = ports::findOutputDevice(ports::externalText(text));
    if (port != ports::noPort) return true;
    problem = "no output port named \"" + text + "\" (see sonolux --list-ports)";
    return false;
}

std::string lengthProblem(const drums::DrumPattern& pattern) {
    return pattern.patternLength() == 0 ? "the pattern has no length (a tempo or time signature of 0)" : "";
}

}  // namespace

bool namesDrumFile(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (takesValue(args[i])) {
            ++i;
            continue;
        }
        if (args[i].size() > 1 && args[i][0] == '-') continue;
        return endsWith(args[i], ".drum") || endsWith(args[i], ".DRUM");
    }
    return false;
}

int playDrumFile(const std::vector<std::string>& args) {
    const char* const flag = "--play";
    // While it plays, Ctrl+C and SIGTERM are taken here with sigtimedwait, blocked before any other
    // thread exists.
    sigset_t stopSignals = blockStopSignals();

    std::string path, portText;
    unsigned passes = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port") {
            if (i + 1 >= args.size()) return usageError(flag, "--port needs an index or a name");
            portText = args[++i];
        } else if (args[i] == "--passes") {
            if (i + 1 >= args.size() || !parsePasses(args[i + 1], passes))
                return usageError(flag, "--passes needs a number of at least 1");
            ++i;
        } else if (path.empty() && !(args[i].size() > 1 && args[i][0] == '-')) {
            path = args[i];
        } else {
            return usageError(flag, "unexpected argument " + args[i]);
        }
    }
    if (path.empty()) return usageError(flag, "--play needs a pattern file");

    ports::buildOutputDevices();
    size_t port = ports::outputDeviceCount() - 1;
    std::string problem;
    if (!portText.empty() && !resolvePort(portText, port, problem)) return failure(path + ": " + problem);

    drums::DrumPattern pattern;
    std::string error;
    {
        // Reading ends the process at once on a stop signal.
        EndOnStopSignals endOnSignals;
        if (!drums::loadDrumFile(pattern, path, error, ports::outputDeviceDrumsFile(port).str())) return failure(error);
    }
    try {
        pattern.selectPort(port);  // the port's channel-10 mode follows its kit
    } catch (const tix::LibraryException& e) {
        return failure(ports::outputDeviceDrumsFile(port).str() + ": " + e.what());
    }
    if (!(problem = lengthProblem(pattern)).empty()) return failure(path + ": " + problem);

    if (!ports::openOutputDevice(port)) {
        if (ports::isSynthesizerPort(port))
            return failure(path + ": the synthesizer cannot play: " + synth::synthesizerFailure());
        return failure(path + ": output port \"" + ports::outputDeviceName(port).str() + "\" could not be opened");
    }
    tix::Ref<drums::DrumPlayerThread> thread(new drums::DrumPlayerThread(pattern.feed(), pattern.patternLength(), port));
    thread->setPasses(passes);
    thread->StartThread();
    bool interrupted = false;
    const bool toSynthesizer = ports::isSynthesizerPort(port);
    auto stopRequested = [&] {
        timespec slice{0, 50 * 1000 * 1000};
        const int sig = sigtimedwait(&stopSignals, nullptr, &slice);
        return sig == SIGINT || sig == SIGTERM || (toSynthesizer && synth::synthesizerLatency() < 0);
    };
    while (thread->isRunning.load()) {
        if (stopRequested()) {
            interrupted = true;
            thread->StopThread();
        }
    }
    thread->WaitForThread();
    thread.reset();
    // After the last pass the synthesizer's voices may still ring out (6 s at most).
    const uint64_t tailStart = tix::processMilliseconds();
    while (!interrupted && ports::outputDeviceMaySound(port, uint32_t(tix::processMilliseconds() - tailStart))) {
        if (stopRequested()) interrupted = true;
    }
    const bool synthFailed = toSynthesizer && synth::synthesizerLatency() < 0;
    const std::string failureText = synthFailed ? synth::synthesizerFailure() : std::string();
    if (interrupted) ports::resetAllOutputDevices();
    ports::releaseAllOutputDevices();
    platform::setMidiBackend(nullptr);
    if (synthFailed) return failure(path + ": the synthesizer stopped playing: " + failureText);
    return exitOk;
}

int renderDrumFile(const std::vector<std::string>& args) {
    const char* const flag = "--render";
    std::vector<std::string> files;
    std::string settingsPath;
    unsigned passes = 4;
    bool tail = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--tail") {
            tail = true;
        } else if (args[i] == "--synth-settings") {
            if (i + 1 >= args.size()) return usageError(flag, "--synth-settings needs a file");
            settingsPath = args[++i];
        } else if (args[i] == "--passes") {
            if (i + 1 >= args.size() || !parsePasses(args[i + 1], passes))
                return usageError(flag, "--passes needs a number of at least 1");
            ++i;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return usageError(flag, "unknown option " + args[i]);
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) return usageError(flag);
    const std::string& in = files[0];
    const std::string& out = files[1];

    drums::DrumPattern pattern;
    std::string error;
    if (!drums::loadDrumFile(pattern, in, error)) return failure(error);
    if (const std::string problem = lengthProblem(pattern); !problem.empty()) return failure(in + ": " + problem);
    // What the drum player would send to the synthesizer, pass after pass, as one song.
    const midi::MidiData song = drums::expandPasses(pattern, passes, pattern.kit().channelTenMode);

    synth::MidiSynth& synthesizer = synth::midiSynthesizer();
    synthesizer.initializeSynthesizer();
    if (!settingsPath.empty()) {
        synth::SynthPatch patch;
        if (!synth::loadSynthSettings(settingsPath, patch, error)) return failure(error);
        synthesizer.applyPatch(patch);
    }
    synth::RenderProgress progress;
    if (::isatty(STDERR_FILENO))
        progress = [](double fraction) {
            std::fprintf(stderr, "\r%3d%%", int(fraction * 100 + 0.5));
            if (fraction >= 1.0) std::fputc('\n', stderr);
            std::fflush(stderr);
        };
    // Exactly the passes, so that the file loops seamlessly; the sound ringing past the last pass's
    // end only with --tail.
    synth::RenderSpan span;
    span.lengthMs = uint32_t(std::min<uint64_t>(uint64_t(pattern.patternLength()) * passes, UINT32_MAX));
    span.ringOut = tail;
    if (!synth::renderSongToWav(song, synthesizer, out, error, progress, nullptr, span)) return failure(error);
    return exitOk;
}

}  // namespace app

// Loop lists on the command line: the list is read and built exactly as the loop editor builds it
// (same reader, same builder), then played with the loop player, rendered offline or exported.
#include "app/CliLoops.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "app/CliMode.h"
#include "app/CliSignals.h"
#include "foundation/Clock.h"
#include "foundation/Exceptions.h"
#include "foundation/Thread.h"
#include "foundation/Xml.h"
#include "loops/LoopBuilder.h"
#include "loops/LoopList.h"
#include "loops/MidiLoopPlayerThread.h"
#include "midi/CsvExport.h"
#include "midi/MidiFile.h"
#include "platform/MidiBackend.h"
#include "ports/OutputDevice.h"
#include "ports/PortText.h"
#include "ports/SongTail.h"
#include "synth/AudioThread.h"
#include "synth/MidiSynthesizer.h"
#include "synth/OfflineRenderer.h"
#include "synth/SynthSettingsFile.h"

namespace app {

std::string firstFileArgument(const std::vector<std::string>& args, std::initializer_list<const char*> valueOptions) {
    for (size_t i = 0; i < args.size(); ++i) {
        bool takesValue = false;
        for (const char* option : valueOptions) takesValue = takesValue || args[i] == option;
        if (takesValue) {
            ++i;
            continue;
        }
        if (args[i].size() > 1 && args[i][0] == '-') continue;
        return args[i];
    }
    return {};
}

bool hasExtension(const std::string& path, const char* extension) {
    const size_t n = std::strlen(extension);
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(extension[i])))
            return false;
    return true;
}

namespace {

// Reads and builds a loop list; false with problem naming the file and the reason.
bool buildLoop(const std::string& path, midi::MidiData& built, loops::LoopBuild& build, std::string& problem) {
    loops::LoopList list;
    try {
        list.loadLoopFile(path);
    } catch (const tix::xml::WrongDocumentError& e) {
        problem = e.what();  // names the file
        return false;
    } catch (const tix::OpenReadError& e) {
        problem = e.what();  // names the file
        return false;
    } catch (const std::exception& e) {
        problem = path + ": " + e.what();
        return false;
    }
    int32_t tempo = 0;
    if (!loops::parseLoopTempo(list.tempo, tempo)) {
        problem = path + ": the tempo \"" + list.tempo.str() + "\" is not a whole number of beats per minute from 1 to " +
                  std::to_string(loops::maxLoopTempo);
        return false;
    }
    build = loops::buildLoopEvents(list, tempo, built);
    if (build.limit != loops::LoopLimit::none) {
        problem = path + ": " + loops::loopLimitText(build);
        return false;
    }
    // As in the editor's status line: the user learns why a song is missing.
    for (const std::string& s : build.skipped)
        std::fprintf(stderr, "sonolux: %s: skipped, not a readable MIDI file\n", s.c_str());
    for (const std::string& s : build.missing) std::fprintf(stderr, "sonolux: %s: not found, plays nothing\n", s.c_str());
    for (const std::string& s : build.refusedReasons) std::fprintf(stderr, "sonolux: %s; plays nothing\n", s.c_str());
    return true;
}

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

// The count-in on the terminal instead of the window's flashes.
class TerminalReports : public loops::LoopPlayerReports {
public:
    void countIn(unsigned beat, bool on) override {
        if (!on) return;
        std::printf("count-in %u/%u\n", beat, loops::MidiLoopPlayerThread::countInBars);
        std::fflush(stdout);
    }
    void countInEnded() override {}
    void position(uint32_t, uint32_t, uint32_t) override {}
};

}  // namespace

int playLoopFile(const std::vector<std::string>& args) {
    const char* const flag = "--play";
    // While it plays, Ctrl+C and SIGTERM are taken by this thread; blocked before any MIDI or audio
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
                return usageError(flag, "--passes needs a whole number of at least 1");
            ++i;
        } else if (path.empty() && !(args[i].size() > 1 && args[i][0] == '-')) {
            path = args[i];
        } else {
            return usageError(flag, "unexpected argument " + args[i]);
        }
    }
    if (path.empty()) return usageError(flag, "--play needs a file");

    midi::MidiData built;
    loops::LoopBuild build;
    std::string problem;
    {
        // Reading and building end the process at once on a stop signal.
        EndOnStopSignals endOnSignals;
        if (!buildLoop(path, built, build, problem)) return failure(problem);
    }

    ports::buildOutputDevices();
    size_t port = ports::outputDeviceCount() - 1;
    if (!portText.empty() && !resolvePort(portText, port, problem)) return failure(path + ": " + problem);
    // Like the play button: a list without events plays nothing.
    if (built.eventCount() == 0) return exitOk;
    if (!ports::openOutputDevice(port)) {
        if (ports::isSynthesizerPort(port))
            return failure(path + ": the synthesizer cannot play: " + synth::synthesizerFailure());
        return failure(path + ": output port \"" + ports::outputDeviceName(port).str() + "\" could not be opened");
    }

    TerminalReports reports;
    tix::Ref<loops::MidiLoopPlayerThread> thread(
        new loops::MidiLoopPlayerThread(player::makeSongSnapshot(built), build.startTime, port, &reports));
    thread->setPassLimit(passes);
    thread->StartThread();
    bool interrupted = false;
    const bool toSynthesizer = ports::isSynthesizerPort(port);
    auto waitSlice = [&] {
        timespec slice{0, 50 * 1000 * 1000};
        const int sig = sigtimedwait(&stopSignals, nullptr, &slice);
        return sig == SIGINT || sig == SIGTERM || (toSynthesizer && synth::synthesizerLatency() < 0);
    };
    while (thread->isRunning.load()) {
        if (waitSlice()) {
            interrupted = true;
            thread->StopThread();
        }
    }
    thread->WaitForThread();
    thread.reset();
    // After the last pass the synthesizer's voices die away before the program ends.
    if (!interrupted && toSynthesizer) {
        const uint64_t tailStart = tix::processMicroseconds();
        while (ports::outputDeviceMaySound(port, uint32_t((tix::processMicroseconds() - tailStart) / 1000)))
            if (waitSlice()) break;
    }

    const bool synthFailed = toSynthesizer && synth::synthesizerLatency() < 0;
    const std::string failed = synthFailed ? synth::synthesizerFailure() : std::string();
    ports::resetAllOutputDevices();
    ports::releaseAllOutputDevices();
    platform::setMidiBackend(nullptr);
    if (synthFailed) return failure(path + ": the synthesizer stopped playing: " + failed);
    return exitOk;
}

int renderLoopFile(const std::vector<std::string>& args) {
    const char* const flag = "--render";
    std::vector<std::string> files;
    std::string settingsPath;
    unsigned passes = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--synth-settings") {
            if (i + 1 >= args.size()) return usageError(flag, "--synth-settings needs a file");
            settingsPath = args[++i];
        } else if (args[i] == "--passes") {
            if (i + 1 >= args.size() || !parsePasses(args[i + 1], passes))
                return usageError(flag, "--passes needs a whole number of at least 1");
            ++i;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return usageError(flag, "unknown option " + args[i]);
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) return usageError(flag, "--render needs a loop list and a WAV file");
    midi::MidiData built;
    loops::LoopBuild build;
    std::string problem;
    if (!buildLoop(files[0], built, build, problem)) return failure(problem);
    bool limited = false;
    const midi::MidiData song = loops::unrollLoopPasses(built, build.startTime, passes, &limited);
    if (limited)
        return failure(files[0] + ": " + std::to_string(passes) +
                       " passes of the loop would last more than 24 hours or have more than " +
                       std::to_string(loops::maxLoopEvents) + " events");

    synth::MidiSynth& synthesizer = synth::midiSynthesizer();
    synthesizer.initializeSynthesizer();
    if (!settingsPath.empty()) {
        synth::SynthPatch patch;
        if (!synth::loadSynthSettings(settingsPath, patch, problem)) return failure(problem);
        synthesizer.applyPatch(patch);
    }
    if (!synth::renderSongToWav(song, synthesizer, files[1], problem)) return failure(problem);
    return exitOk;
}

int exportLoopCsv(const std::vector<std::string>& args) {
    if (args.size() != 2) return usageError("--export-csv", "--export-csv needs a loop list and a CSV file");
    midi::MidiData built;
    loops::LoopBuild build;
    std::string problem;
    if (!buildLoop(args[0], built, build, problem)) return failure(problem);
    if (!midi::exportCsv(built, args[1]))
        return failure(args[1] + ": cannot write the CSV file: " + std::strerror(errno));
    return exitOk;
}

int exportLoopMid(const std::string& in, const std::string& out) {
    midi::MidiData built;
    loops::LoopBuild build;
    std::string problem;
    if (!buildLoop(in, built, build, problem)) return failure(problem);
    if (!midi::writeMidiFile(built, out, true)) return failure(out + ": cannot write the MIDI file: " + std::strerror(errno));
    return exitOk;
}

}  // namespace app

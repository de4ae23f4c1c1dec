// sonolux --play IN.mid [--port N|NAME]: plays a MIDI file in real time to one output port (by
// index, name or instrument name; by default the built-in synthesizer) with the same player thread
// the windows use, and exits when the song has ended: at once for a MIDI port, whose note-offs have
// left with the last events, and once the synthesizer's voices are silent (6 s at most). Ctrl+C (or
// SIGTERM) stops at once: every port is reset (all notes and sounds off) and closed before the
// program exits.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/CliLoops.h"
#include "app/CliDrums.h"
#include "app/CliMode.h"
#include "app/CliSignals.h"
#include "foundation/Exceptions.h"
#include "foundation/Thread.h"
#include "midi/MidiFile.h"
#include "platform/MidiBackend.h"
#include "player/EventPath.h"
#include "player/MidiPlayerThread.h"
#include "ports/OutputDevice.h"
#include "ports/PortText.h"
#include "ports/SongTail.h"
#include "synth/AudioThread.h"

namespace {

const char* const flag = "--play";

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
    // The terminal's text against the platform's names, compared as characters.
    port = ports::findOutputDevice(ports::externalText(text));
    if (port != ports::noPort) return true;
    problem = "no output port named \"" + text + "\" (see sonolux --list-ports)";
    return false;
}

int run(const std::vector<std::string>& args) {
    // Other kinds of file are played by their own modes, chosen by extension.
    if (app::hasExtension(app::firstFileArgument(args, {"--port", "--passes"}), ".loop")) return app::playLoopFile(args);
    if (app::namesDrumFile(args)) return app::playDrumFile(args);
    // While it plays, Ctrl+C and SIGTERM are taken by this thread with sigtimedwait. Blocked before
    // any MIDI or audio thread exists, so that every such thread inherits the mask and none of them
    // can be the one the signal's handler ends the process from.
    sigset_t stopSignals = app::blockStopSignals();

    std::string path, portText;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port") {
            if (i + 1 >= args.size()) return app::usageError(flag, "--port needs an index or a name");
            portText = args[++i];
        } else if (path.empty() && !(args[i].size() > 1 && args[i][0] == '-')) {
            path = args[i];
        } else {
            return app::usageError(flag, "unexpected argument " + args[i]);
        }
    }
    if (path.empty()) return app::usageError(flag, "--play needs a MIDI file");

    midi::MidiData song;
    try {
        // Reading ends the process at once on a stop signal.
        app::EndOnStopSignals endOnSignals;
        int result = midi::readMidiFile(song, path);
        if (result != midi::midiFileOk) return app::failure(path + ": " + midi::midiFileResultText(result));
    } catch (const tix::LibraryException& e) {
        return app::failure(e.what());
    }
    // Every track plays on the chosen port, whatever ports the file names.
    for (size_t t = 0; t < song.trackInfoCount(); ++t) song.setTrackPort(t, -1);

    ports::buildOutputDevices();
    size_t port = ports::outputDeviceCount() - 1;
    std::string problem;
    if (!portText.empty() && !resolvePort(portText, port, problem)) return app::failure(path + ": " + problem);
    // Like the play button: a song without events plays nothing.
    if (song.eventCount() == 0) return app::exitOk;


    if (!ports::openOutputDevice(port)) {
        if (ports::isSynthesizerPort(port))
            return app::failure(path + ": the synthesizer cannot play: " + synth::synthesizerFailure() +
                                " (latency " + std::to_string(int(synth::synthesizerLatency())) + ")");
        return app::failure(path + ": output port \"" + ports::outputDeviceName(port).str() +
                            "\" could not be opened");
    }

    player::DirectEventPath eventPath;
    tix::Ref<player::MidiPlayerThread> thread(new player::MidiPlayerThread(eventPath, player::makeSongSnapshot(song), port, false));
    // No window shows the end of the song here: end it once nothing can sound any more.
    thread->setTailCondition([port](uint32_t elapsedMs) { return ports::outputDeviceMaySound(port, elapsedMs); });
    thread->StartThread();
    bool interrupted = false;
    const bool toSynthesizer = ports::isSynthesizerPort(port);
    while (thread->isRunning.load()) {
        timespec slice{0, 50 * 1000 * 1000};
        int sig = sigtimedwait(&stopSignals, nullptr, &slice);
        // A sound device that fails while playing leaves nothing to listen to: stop as for Ctrl+C.
        if (sig == SIGINT || sig == SIGTERM || (toSynthesizer && synth::synthesizerLatency() < 0)) {
            interrupted = true;
            thread->StopThread();
        }
    }
    thread->WaitForThread();
    thread.reset();

    const bool synthFailed = toSynthesizer && synth::synthesizerLatency() < 0;
    const std::string failure = synthFailed ? synth::synthesizerFailure() : std::string();
    // A stopped song was not reset by the player: reset here, then close (which resets again).
    if (interrupted) ports::resetAllOutputDevices();
    ports::releaseAllOutputDevices();
    // The MIDI system's clients (JACK's run threads of their own) close now, while the program
    // still runs, rather than among the static objects at exit.
    platform::setMidiBackend(nullptr);
    if (synthFailed) return app::failure(path + ": the synthesizer stopped playing: " + failure);
    return app::exitOk;
}

const app::CliRegistrar registrar(flag,
                                  "--play IN.mid [--port N|NAME]\n"
                                  "--play IN.drum [--port N|NAME] [--passes N]\n"
                                  "--play IN.loop [--port N|NAME] [--passes N]",
                                  "play a MIDI file in real time to an output port (default: the synthesizer)", &run);

}  // namespace

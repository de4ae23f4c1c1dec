// sonolux --play IN.mid|IN.drum|IN.loop [--port N|NAME] [--passes N] [--clock]: the one way the command
// line plays to an output port (by index, name or instrument name; by default the built-in
// synthesizer), with --clock sending MIDI clock to that port along with the play (a loop's from the
// first bar after the count-in).
// Each kind of input is read as its window reads it and played by its window's player thread; the
// rest is the same for all three:
// - Ctrl+C and SIGTERM are taken by this thread while it plays and stop the player at once;
// - after a normal end the program waits only while the built-in synthesizer still sounds (6 s at
//   most): a MIDI port's note-offs have already left with the last events;
// - only a stopped run resets the ports (all notes and sounds off), since a player that ends by
//   itself has already released its notes; closing the ports at the end resets them as always.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/CliArgs.h"
#include "app/CliDrums.h"
#include "app/CliLoops.h"
#include "app/CliMode.h"
#include "app/CliSignals.h"
#include "drums/DrumPattern.h"
#include "drums/DrumPlayerThread.h"
#include "foundation/Clock.h"
#include "foundation/Exceptions.h"
#include "foundation/Thread.h"
#include "loops/LoopBuilder.h"
#include "loops/MidiLoopPlayerThread.h"
#include "midi/MidiFile.h"
#include "platform/MidiBackend.h"
#include "player/EventPath.h"
#include "player/MidiPlayerThread.h"
#include "ports/OutputDevice.h"
#include "ports/SongTail.h"
#include "synth/AudioThread.h"

namespace {

const char* const flag = "--play";

// The count-in on the terminal instead of the loop editor's flashes.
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

// The one tail rule: after the last event only the built-in synthesizer can still sound.
bool stillSounds(size_t port, uint32_t elapsedMs) {
    return ports::isSynthesizerPort(port) && ports::outputDeviceMaySound(port, elapsedMs);
}

// An input read for one port, and what its player needs for the run.
struct PlayInput {
    app::InputKind kind = app::InputKind::midi;
    midi::MidiData song;  // a MIDI file, or the built loop list
    loops::LoopBuild build;
    drums::DrumPattern pattern;
    player::DirectEventPath eventPath;
    TerminalReports reports;
};

// Reads path for port; false with problem naming the file and the reason.
bool readInput(PlayInput& in, const std::string& path, size_t port, std::string& problem) {
    switch (in.kind) {
        case app::InputKind::drum:
            return app::loadDrumPatternForPort(path, port, in.pattern, problem);
        case app::InputKind::loop:
            return app::buildLoop(path, in.song, in.build, problem);
        case app::InputKind::midi:
            try {
                const int result = midi::readMidiFile(in.song, path);
                if (result != midi::midiFileOk) {
                    problem = path + ": " + midi::midiFileResultText(result);
                    return false;
                }
            } catch (const tix::LibraryException& e) {
                problem = e.what();
                return false;
            }
            // Every track plays on the chosen port, whatever ports the file names.
            for (size_t t = 0; t < in.song.trackInfoCount(); ++t) in.song.setTrackPort(t, -1);
            return true;
    }
    return false;
}

// The input's player for port (null when there is nothing to play: like the play button, an empty
// song or list plays nothing).
tix::Ref<tix::Thread> makePlayer(PlayInput& in, size_t port, unsigned passes, bool clock) {
    const std::vector<size_t> clockPorts = clock ? std::vector<size_t>{port} : std::vector<size_t>{};
    switch (in.kind) {
        case app::InputKind::drum: {
            tix::Ref<drums::DrumPlayerThread> thread(
                new drums::DrumPlayerThread(in.pattern.feed(), in.pattern.patternLength(), port));
            thread->setPasses(passes);
            thread->setClockPorts(clockPorts);
            return thread;
        }
        case app::InputKind::loop: {
            if (in.song.eventCount() == 0) return {};
            tix::Ref<loops::MidiLoopPlayerThread> thread(
                new loops::MidiLoopPlayerThread(player::makeSongSnapshot(in.song), in.build.startTime, port, &in.reports));
            thread->setPassLimit(passes);
            thread->setClockPorts(clockPorts);
            return thread;
        }
        case app::InputKind::midi: {
            if (in.song.eventCount() == 0) return {};
            tix::Ref<player::MidiPlayerThread> thread(
                new player::MidiPlayerThread(in.eventPath, player::makeSongSnapshot(in.song), port, false));
            // The song player resets its ports at the end of the song, so the tail is waited for
            // inside it, before that reset.
            thread->setTailCondition([port](uint32_t elapsedMs) { return stillSounds(port, elapsedMs); });
            thread->setClockPorts(clockPorts);
            return thread;
        }
    }
    return {};
}

// Closes the ports and the MIDI system once the output table has been built, on every way out: the
// MIDI system's clients (JACK's run threads of their own) close while the program still runs,
// rather than among the static objects at exit.
struct PortsInUse {
    PortsInUse() { ports::buildOutputDevices(); }
    ~PortsInUse() {
        ports::releaseAllOutputDevices();
        platform::setMidiBackend(nullptr);
    }
    PortsInUse(const PortsInUse&) = delete;
    PortsInUse& operator=(const PortsInUse&) = delete;
};

int run(const std::vector<std::string>& args) {
    // While it plays, Ctrl+C and SIGTERM are taken by this thread with sigtimedwait. Blocked before
    // any MIDI or audio thread exists, so that every such thread inherits the mask and none of them
    // can be the one the signal's handler ends the process from.
    const sigset_t stopSignals = app::blockStopSignals();

    app::CliArgs parsed;
    std::string problem;
    if (!app::parseCliArgs(args, {{"port", "--port needs an index or a name"}, {"passes", app::passesProblem}, {"clock"}},
                           parsed, problem))
        return app::usageError(flag, problem);
    if (parsed.files.empty()) return app::usageError(flag, "--play needs a file");
    if (parsed.files.size() > 1) return app::usageError(flag, "unexpected argument " + parsed.files[1]);
    const std::string& path = parsed.files[0];
    PlayInput in;
    in.kind = app::inputKind(path);
    // A MIDI file plays once: --passes is for patterns and loop lists.
    if (in.kind == app::InputKind::midi && parsed.has("--passes"))
        return app::usageError(flag, "unexpected argument --passes");
    unsigned passes = 0;  // until stopped
    if (parsed.has("--passes") && !app::parsePasses(parsed.value("--passes"), passes))
        return app::usageError(flag, app::passesProblem);

    const PortsInUse portsInUse;
    size_t port = ports::synthesizerPortIndex();
    if (parsed.has("--port") && !app::resolvePort(parsed.value("--port"), port, problem))
        return app::failure(path + ": " + problem);
    // The synthesizer has no use for a clock: asked for with it, the clock would go nowhere.
    if (parsed.has("--clock") && ports::isSynthesizerPort(port))
        return app::usageError(flag, "--clock needs a MIDI output port (--port N|NAME), not the synthesizer");
    {
        // Reading ends the process at once on a stop signal.
        app::EndOnStopSignals endOnSignals;
        if (!readInput(in, path, port, problem)) return app::failure(problem);
    }
    tix::Ref<tix::Thread> thread = makePlayer(in, port, passes, parsed.has("--clock"));
    if (!thread) return app::exitOk;

    const bool toSynthesizer = ports::isSynthesizerPort(port);
    if (!ports::openOutputDevice(port)) {
        if (toSynthesizer)
            return app::failure(path + ": the synthesizer cannot play: " + synth::synthesizerFailure() + " (latency " +
                                std::to_string(int(synth::synthesizerLatency())) + ")");
        return app::failure(path + ": output port \"" + ports::outputDeviceName(port).str() + "\" could not be opened");
    }
    // Waits a slice for a stop signal; a sound device that fails while playing leaves nothing to
    // listen to, and stops the run as Ctrl+C does.
    auto stopRequested = [&] {
        timespec slice{0, 50 * 1000 * 1000};
        const int sig = sigtimedwait(&stopSignals, nullptr, &slice);
        return sig == SIGINT || sig == SIGTERM || (toSynthesizer && synth::synthesizerLatency() < 0);
    };
    bool interrupted = false;
    thread->StartThread();
    while (thread->isRunning.load()) {
        if (stopRequested() && !interrupted) {
            interrupted = true;
            thread->StopThread();
        }
    }
    thread->WaitForThread();
    thread.reset();
    // After the last pass the synthesizer's voices ring out before the program ends.
    const uint64_t tailStart = tix::processMilliseconds();
    while (!interrupted && stillSounds(port, uint32_t(tix::processMilliseconds() - tailStart)))
        interrupted = stopRequested();

    const bool synthFailed = toSynthesizer && synth::synthesizerLatency() < 0;
    if (interrupted) ports::resetAllOutputDevices();
    if (synthFailed) return app::failure(path + ": the synthesizer stopped playing: " + synth::synthesizerFailure());
    return app::exitOk;
}

const app::CliRegistrar registrar(flag,
                                  "--play IN.mid [--port N|NAME] [--clock]\n"
                                  "--play IN.drum [--port N|NAME] [--passes N] [--clock]\n"
                                  "--play IN.loop [--port N|NAME] [--passes N] [--clock]",
                                  "play a MIDI file, drum pattern or loop list in real time to an output port "
                                  "(default: the synthesizer); --clock sends MIDI clock to that port with it",
                                  &run);

}  // namespace

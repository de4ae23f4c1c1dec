// The synthesizer heard through JACK: two audio ports, "synth_left" and "synth_right", of the
// program's one JACK client (platform::JackClient), played at the server's rate.
//
// The synthesizer renders ahead on the audio thread (play()) into a lock-free ring; the client's
// process callback (jackProcess) only copies what the ring holds into the two port buffers and
// wakes the renderer. So the callback never waits on the synthesizer's lock, which note and patch
// operations of other threads hold while they change the voices. The renderer keeps the ring
// filled to leadFrames() ahead of what the callback reads.
//
// Real-time rule: jackProcess takes no lock, allocates nothing, and makes no system call but a
// semaphore post; a frame missing from the ring is played as silence and counted.
//
// The ports are made on the first start and stay registered while the program runs, so a
// patchbay's wiring survives stops and starts of the synthesizer; between runs they play silence.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/JackClient.h"
#include "synth/LevelRing.h"
#include "synth/MidiSynthesizer.h"
#include "synth/StereoFrameRing.h"

typedef struct _jack_port jack_port_t;

namespace synth {

class JackSynthOutput : public platform::JackProcessPart {
public:
    static constexpr size_t ringFrames = 16384;
    static constexpr const char* leftPortName = "synth_left";
    static constexpr const char* rightPortName = "synth_right";

    // What made shared() fail.
    enum class Failure { none, noServer, ports };

    // The process-wide output, made on first use: the ports registered in the program's JACK
    // client and connected as platform::audioConnections() says (a connection JACK refuses is left
    // out: the user can still wire the port by hand). Null when no JACK server answers or the
    // ports cannot be registered; failure says which. Non-real-time threads; lives until exit.
    static JackSynthOutput* shared(Failure& failure);

    // The client's process callback.
    void jackProcess(uint32_t nframes) noexcept override;

    uint32_t sampleRate() const;
    uint32_t bufferSize() const;
    // The SCHED_FIFO priority of the client's process thread; 0 when JACK runs it without
    // real-time scheduling.
    int realTimePriority() const;
    // How far the renderer keeps ahead of the callback: leadPeriods periods.
    static size_t leadFrames(uint32_t period, unsigned leadPeriods);
    // The full names of the two ports ("Sonolux:synth_left").
    std::string portName(unsigned channel) const;

    // Renders synthesizer into the ring, leadPeriods periods ahead of the callback, until stop is
    // set, handing every rendered pair to meter (dropped when it is full). Waits for the callback
    // between refills. Returns 0 after a stop, or timeoutResult when no process cycle came for
    // 2,000 ms (the server stopped or went away). One renderer at a time.
    static constexpr int32_t timeoutResult = 1460;
    int32_t play(MidiSynth& synthesizer, LevelRing& meter, const std::atomic<bool>& stop, unsigned leadPeriods);

    // Cycles that lacked frames while a renderer played (each counted once), since the last play().
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // Process cycles run since the output was made.
    uint64_t cycles() const { return cycles_.load(std::memory_order_relaxed); }

    // The callback's own time per cycle, in nanoseconds, for benchmarks: startTiming() begins a
    // record of at most timingCapacity cycles, timings() reads what was recorded so far.
    static constexpr size_t timingCapacity = 1 << 16;
    void startTiming();
    size_t timings(uint32_t* out, size_t max) const;

private:
    JackSynthOutput(platform::JackClient& client, jack_port_t* left, jack_port_t* right);
    ~JackSynthOutput() override = default;  // never destroyed: the callback may run until exit
    void connect();
    // Waits at most ms for a process cycle to read from the ring; false on time-out.
    bool waitForCycle(unsigned ms);

    platform::JackClient& client_;
    jack_port_t* ports_[2];
    StereoFrameRing ring_{ringFrames};
    sem_t cycleDone_;
    std::atomic<bool> playing_{false};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<bool> timing_{false};
    std::atomic<size_t> timingCount_{0};
    uint32_t times_[timingCapacity] = {};
};

}  // namespace synth

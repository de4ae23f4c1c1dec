/*
 * Implements the JACK output: shared() registers the two output ports once under a lock and adds
 * the object to the client's process parts. play() then runs on the rendering thread, filling the
 * frame ring ahead of jackProcess(), which empties it into the port buffers and posts a semaphore
 * after every cycle. waitForCycle() lets the renderer sleep on that semaphore between refills. The
 * underrun, cycle and timing counters are atomics shared by the two threads, so the callback
 * itself takes no lock.
 */
#include "synth/JackSynthOutput.h"

#include <jack/jack.h>
#include <jack/thread.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/AudioApi.h"

namespace synth {

namespace {

// Serialises shared(), so two threads asking at the same time cannot register the ports twice.
std::mutex sharedLock;
JackSynthOutput* sharedOutput = nullptr;

uint64_t monotonicNanoseconds() noexcept {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Whole seconds scaled to nanoseconds plus the fraction: 2 s and 5 ns give 2000000005.
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// The 24-bit scale onto JACK's -1..1.
constexpr float sampleScale = 1.0f / 8388608.0f;

}  // namespace

JackSynthOutput* JackSynthOutput::shared(Failure& failure) {
    std::lock_guard<std::mutex> g(sharedLock);
    failure = Failure::none;
    if (sharedOutput) return sharedOutput;
    platform::JackClient* client = platform::JackClient::shared();
    if (!client) {
        failure = Failure::noServer;
        return nullptr;
    }
    jack_port_t* left = jack_port_register(client->handle(), leftPortName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_port_t* right = jack_port_register(client->handle(), rightPortName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // A half-made pair is undone, so a later call starts again with both port names free.
    if (!left || !right) {
        if (left) jack_port_unregister(client->handle(), left);
        if (right) jack_port_unregister(client->handle(), right);
        failure = Failure::ports;
        return nullptr;
    }
    // The object is added to the client before connecting, so the ports already play silence from
    // the empty ring when wiring goes up.
    sharedOutput = new JackSynthOutput(*client, left, right);
    client->addProcessPart(sharedOutput);
    sharedOutput->connect();
    return sharedOutput;
}

JackSynthOutput::JackSynthOutput(platform::JackClient& client, jack_port_t* left, jack_port_t* right)
    : client_(client), ports_{left, right} {
    // Unshared between processes and starting at 0; each process cycle posts it once.
    sem_init(&cycleDone_, 0, 0);
}

void JackSynthOutput::connect() {
    const platform::AudioConnections wanted = platform::audioConnections();
    if (wanted.none) return;
    std::vector<std::string> targets = wanted.ports;
    // An empty port list with connections wanted means the first two physical playback inputs.
    if (targets.empty()) {
        const char** physical = jack_get_ports(client_.handle(), nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsPhysical | JackPortIsInput);
        for (size_t i = 0; physical && physical[i] && targets.size() < 2; ++i) targets.push_back(physical[i]);
        if (physical) jack_free(physical);
        // A mono device takes both channels.
        if (targets.size() == 1) targets.push_back(targets[0]);
    }
    // With one target only the left port is connected; a refused jack_connect is not retried.
    for (size_t c = 0; c < 2 && c < targets.size(); ++c)
        jack_connect(client_.handle(), jack_port_name(ports_[c]), targets[c].c_str());
}

// Any channel maps onto a port: 2 is left and 3 is right.
std::string JackSynthOutput::portName(unsigned channel) const { return jack_port_name(ports_[channel & 1]); }

uint32_t JackSynthOutput::sampleRate() const { return client_.sampleRate(); }
uint32_t JackSynthOutput::bufferSize() const { return client_.bufferSize(); }

int JackSynthOutput::realTimePriority() const {
    if (!jack_is_realtime(client_.handle())) return 0;
    const int priority = jack_client_real_time_priority(client_.handle());
    return priority > 0 ? priority : 0;
}

size_t JackSynthOutput::leadFrames(uint32_t period, unsigned leadPeriods) {
    // A lead of 0 periods counts as 1. Period 4096 with 4 periods gives 16384, capped at 16384 -
    // 4096 = 12288.
    const size_t lead = size_t(period) * std::max(leadPeriods, 1u);
    // The callback reads a period while the renderer may be filling: both must fit.
    return std::min(lead, ringFrames - period);
}

void JackSynthOutput::jackProcess(uint32_t nframes) noexcept {
    const bool timing = timing_.load(std::memory_order_relaxed);
    const uint64_t start = timing ? monotonicNanoseconds() : 0;
    auto* left = static_cast<float*>(jack_port_get_buffer(ports_[0], nframes));
    auto* right = static_cast<float*>(jack_port_get_buffer(ports_[1], nframes));
    const size_t got = ring_.read(left, right, nframes);
    if (got < nframes) {
        std::fill(left + got, left + nframes, 0.0f);
        std::fill(right + got, right + nframes, 0.0f);
        // Counted only while play() runs, so the silence between runs is no underrun.
        if (playing_.load(std::memory_order_relaxed)) underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    cycles_.fetch_add(1, std::memory_order_relaxed);
    // Posted after the ring was read, so the renderer wakes to space it can fill.
    sem_post(&cycleDone_);
    if (timing) {
        const size_t n = timingCount_.load(std::memory_order_relaxed);
        // One writer, the callback: the time is stored before the count is published with release
        // order, and the record stops at capacity.
        if (n < timingCapacity) {
            times_[n] = uint32_t(std::min<uint64_t>(monotonicNanoseconds() - start, UINT32_MAX));
            timingCount_.store(n + 1, std::memory_order_release);
        }
    }
}

bool JackSynthOutput::waitForCycle(unsigned ms) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    // sem_timedwait takes an absolute CLOCK_REALTIME deadline. With 1500 ms at 700,000,000 ns,
    // nanoseconds become 1,200,000,000, then seconds grow by 1 + 1 and 200,000,000 ns remain.
    until.tv_nsec += long(ms % 1000) * 1000000L;
    until.tv_sec += ms / 1000 + until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    while (sem_timedwait(&cycleDone_, &until) != 0) {
        // An interrupted wait retries against the same deadline; any other error, such as a
        // time-out, gives false.
        if (errno != EINTR) return false;
    }
    // Cycles that passed while rendering need no second wake-up: the ring is refilled in one go.
    while (sem_trywait(&cycleDone_) == 0) {
    }
    return true;
}

int32_t JackSynthOutput::play(MidiSynth& synthesizer, LevelRing& meter, const std::atomic<bool>& stop,
                              unsigned leadPeriods) {
    constexpr size_t chunkFrames = 1024;
    std::vector<Sample> mix(2 * chunkFrames);
    std::vector<float> frames(2 * chunkFrames);
    underruns_.store(0, std::memory_order_relaxed);
    playing_.store(true, std::memory_order_relaxed);
    constexpr unsigned sliceMs = 20;  // how soon a stop request is seen while no cycle comes
    unsigned waitedMs = 0;
    int32_t result = 0;
    while (!stop.load()) {
        // Recomputed every round, so a changed server buffer size takes effect without a restart.
        const size_t lead = leadFrames(client_.bufferSize(), leadPeriods);
        for (size_t held = ring_.size(); held < lead && !stop.load(); held = ring_.size()) {
            const size_t n = std::min(lead - held, chunkFrames);
            synthesizer.render(mix.data(), n);
            for (size_t i = 0; i < n; ++i) {
                meter.push(mix[2 * i], mix[2 * i + 1]);
                // The full 24-bit value 8388607 becomes about 0.99999988.
                frames[2 * i] = float(mix[2 * i]) * sampleScale;
                frames[2 * i + 1] = float(mix[2 * i + 1]) * sampleScale;
            }
            ring_.write(frames.data(), n);
        }
        if (waitForCycle(sliceMs)) {
            waitedMs = 0;
        } else if ((waitedMs += sliceMs) >= 2000 || client_.serverGone()) {
            result = timeoutResult;
            break;
        }
    }
    playing_.store(false, std::memory_order_relaxed);
    return result;
}

void JackSynthOutput::startTiming() {
    // Recording is turned off while the count returns to 0, so the new record starts at slot 0.
    timing_.store(false);
    timingCount_.store(0);
    timing_.store(true);
}

size_t JackSynthOutput::timings(uint32_t* out, size_t max) const {
    // The acquire load pairs with the callback's release store, so every counted time is visible.
    const size_t n = std::min(max, timingCount_.load(std::memory_order_acquire));
    std::copy(times_, times_ + n, out);
    return n;
}

}  // namespace synth

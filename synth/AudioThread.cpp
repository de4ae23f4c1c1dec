#include "synth/AudioThread.h"

#include <alsa/asoundlib.h>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>

#include "foundation/Clock.h"
#include "platform/AlsaPlayback.h"
#include "platform/AudioApi.h"
#include "synth/JackSynthOutput.h"
#include "synth/MidiSynthesizer.h"

namespace synth {

namespace {

const char* stepName(int32_t step) {
    switch (step) {
        case 1: return "opening the device";
        case 2: return "reading the device's parameters";
        case 3: return "16-bit stereo at 44,100 Hz";
        case 4: return "reading the minimum period";
        case 5: return "setting period and buffer size";
        case 6: return "installing the parameters";
        case 7: return "setting the wake-up per period";
        case 8: return "preparing the stream";
        case 9: return "writing a buffer";
        case 12: return "starting the stream";
        case 13: return "waiting for the device";
        case AudioThread::jackServerStep: return "opening the JACK client";
        case AudioThread::jackPortsStep: return "registering the JACK ports synth_left and synth_right";
        default: return "setting up the device";
    }
}

void check(int result, int32_t step) {
    if (result < 0) throw AudioThread::AudioException(step, result);
}

// Real-time scheduling for the audio thread while it plays; restored when it leaves. Without the
// right to it the thread plays at normal priority.
class RealTimeScheduling {
public:
    // priority: the SCHED_FIFO priority; 0 leaves the thread as it is.
    explicit RealTimeScheduling(int priority = sched_get_priority_min(SCHED_FIFO) + 10) {
        if (priority <= 0 || pthread_getschedparam(pthread_self(), &oldPolicy_, &oldParam_) != 0) return;
        sched_param param{};
        param.sched_priority = priority;
        granted_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }
    ~RealTimeScheduling() {
        if (granted_) pthread_setschedparam(pthread_self(), oldPolicy_, &oldParam_);
    }
    bool granted() const { return granted_; }

private:
    int oldPolicy_ = SCHED_OTHER;
    sched_param oldParam_{};
    bool granted_ = false;
};

// A device that takes every period at once (ALSA's "null") never makes the thread wait, and the
// thread would render as fast as the processor runs. Over each tenth of a second of audio this
// measures how long the device took; when it took less than half the audio's own time, the thread
// waits out the rest by the clock. A device that paces itself is never slowed.
class ClockPacing {
public:
    ClockPacing(tix::Thread& thread, unsigned rate) : thread_(thread), rate_(rate) {}

    // Audio thread, after each written period.
    void written(size_t frames) {
        const uint64_t now = tix::processMicroseconds();
        if (frames_ == 0) startUs_ = now;
        frames_ += frames;
        if (frames_ < rate_ / 10) return;
        const uint64_t audioUs = uint64_t(frames_) * 1000000 / rate_;
        const uint64_t elapsedUs = now - startUs_;
        frames_ = 0;
        if (elapsedUs * 2 >= audioUs) return;
        // A stop request ends the wait at once.
        thread_.waitForWakeup(static_cast<unsigned>((audioUs - elapsedUs) / 1000));
    }

private:
    tix::Thread& thread_;
    const unsigned rate_;
    size_t frames_ = 0;
    uint64_t startUs_ = 0;
};

std::mutex startStopLock;  // useCount, the current thread, the displays
tix::Ref<AudioThread> currentThread;
int64_t useCount = 0;
double lastLatency = 0.0;
std::string lastFailure;
SynthesizerDisplays* displays = nullptr;

// How long startSynthesizer waits for the device to start or fail. Opening goes through
// sound servers and plugins that can take longer than a fixed short pause.
constexpr unsigned startWaitMs = 3000;

}  // namespace

LevelRing& levelRing() {
    static LevelRing ring;
    return ring;
}

AudioThread::AudioException::AudioException(int32_t step_, int32_t result_) : step(step_), result(result_) {
    std::string reason;
    if (step == 13)
        reason = "no buffer request within 2000 ms";
    else if (step == jackServerStep)
        reason = "no JACK server answers";
    else
        reason = snd_strerror(result);
    text_ = std::string(stepName(step)) + " failed (" + reason + ")";
}

AudioThread::AudioThread(std::string device) {
    if (device.empty() && platform::audioApiName() == "jack") {
        jack_ = true;
        device_ = "JACK";
    } else {
        device_ = device.empty() ? platform::audioDeviceName() : std::move(device);
    }
}

void AudioThread::ExecuteThread() {
    try {
        if (jack_)
            jackRun();
        else
            outputRun();
    } catch (const AudioException& e) {
        failedStep_.store(e.step, std::memory_order_release);
        failedResult_.store(e.result, std::memory_order_release);
        latency_.store(-1.0, std::memory_order_release);
    } catch (...) {
        failedStep_.store(-1, std::memory_order_release);
        latency_.store(-1.0, std::memory_order_release);
    }
    setupDone_.store(true, std::memory_order_release);
}

void AudioThread::convertFrames(const Sample* samples, int16_t* out, size_t frames, LevelRing& ring) noexcept {
    for (size_t i = 0; i < frames; ++i) {
        Sample left = samples[2 * i], right = samples[2 * i + 1];
        ring.push(left, right);
        // The 24-bit scale maps exactly onto 16 bits; the low 16 bits of the shifted value are kept.
        out[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(left >> 8) & 0xFFFF));
        out[2 * i + 1] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(right >> 8) & 0xFFFF));
    }
}

void AudioThread::fill(int16_t* out, size_t frames) noexcept {
    midiSynthesizer().render(mix_.data(), frames);
    convertFrames(mix_.data(), out, frames, levelRing());
}

void AudioThread::jackRun() {
    JackSynthOutput::Failure failure;
    JackSynthOutput* output = JackSynthOutput::shared(failure);
    if (!output) {
        if (failure == JackSynthOutput::Failure::noServer) throw AudioException(jackServerStep, -ECONNREFUSED);
        throw AudioException(jackPortsStep, -EBUSY);
    }
    // The server's rate: the synthesizer renders at it, so every note keeps its pitch.
    const uint32_t rate = output->sampleRate();
    midiSynthesizer().changeSampleRate(rate);
    const uint32_t period = output->bufferSize();
    latency_.store(1000.0 * double(JackSynthOutput::leadFrames(period, jackLeadPeriods) + period) / rate,
                   std::memory_order_release);
    // Just below JACK's process thread, never above it: the callback must run when its cycle comes.
    // Without real-time scheduling in JACK the renderer stays at normal priority too.
    RealTimeScheduling scheduling(output->realTimePriority() > 1 ? output->realTimePriority() - 1 : 0);
    realTime_.store(scheduling.granted(), std::memory_order_release);
    setupDone_.store(true, std::memory_order_release);
    if (output->play(midiSynthesizer(), levelRing(), terminated, jackLeadPeriods) != 0)
        throw AudioException(13, timeoutResult);
}

void AudioThread::outputRun() {
    // The device plays at 44,100 Hz; so does the synthesizer.
    midiSynthesizer().changeSampleRate(outputFormat.samplesPerSecond);
    platform::AlsaPlayback pcm;
    check(pcm.open(device_), 1);
    check(pcm.beginParameters(), 2);
    check(pcm.setFormat(outputFormat.channels, outputFormat.samplesPerSecond), 3);
    size_t period = 0;
    check(pcm.minimumPeriod(period), 4);
    check(pcm.setPeriod(period, 2), 5);
    check(pcm.applyParameters(), 6);
    const size_t periodFrames = pcm.periodFrames();
    const size_t bufferFrames = pcm.bufferFrames();
    if (periodFrames == 0 || bufferFrames < periodFrames) throw AudioException(5, -EINVAL);
    latency_.store(1000.0 * static_cast<double>(periodFrames) / outputFormat.samplesPerSecond,
                   std::memory_order_release);
    check(pcm.setWakeupPerPeriod(), 7);
    check(pcm.prepare(), 8);

    // Everything the loop needs is allocated here, before the stream starts.
    mix_.assign(bufferFrames * outputFormat.channels, 0);
    std::vector<int16_t> out(bufferFrames * outputFormat.channels, 0);

    // Pre-roll: a full buffer, silent when a stop was requested already.
    const bool stopEarly = terminated.load();
    if (!stopEarly) fill(out.data(), bufferFrames);
    check(pcm.write(out.data(), bufferFrames), 9);

    RealTimeScheduling scheduling;
    realTime_.store(scheduling.granted(), std::memory_order_release);
    check(pcm.start(), 12);
    setupDone_.store(true, std::memory_order_release);

    bool silentReleased = stopEarly;
    ClockPacing pacing(*this, outputFormat.samplesPerSecond);
    while (!silentReleased) {
        int ready = pcm.waitReady(static_cast<int>(bufferWaitMs));
        if (ready <= 0) {
            pcm.stop();
            throw AudioException(13, timeoutResult);
        }
        if (terminated.load()) {
            std::fill(out.begin(), out.begin() + static_cast<long>(periodFrames * outputFormat.channels), 0);
            silentReleased = true;
        } else {
            fill(out.data(), periodFrames);
        }
        int written = pcm.write(out.data(), periodFrames);
        if (written < 0) {
            pcm.stop();
            throw AudioException(9, written);
        }
        pacing.written(periodFrames);
    }
    // Let the last sounding period play; a pending stop request ends the wait at once.
    waitForWakeup(static_cast<unsigned>(periodFrames * 1000 / outputFormat.samplesPerSecond));
    pcm.stop();
}

namespace {

// Under startStopLock: a new audio thread, running once its device has started. False (nothing
// runs, the failure recorded) when the device could not be used.
bool startAudioThreadLocked() {
    tix::Ref<AudioThread> thread(new AudioThread());
    currentThread = thread;
    thread->StartThread();
    const uint64_t until = tix::processMilliseconds() + startWaitMs;
    while (thread->isRunning.load() && !thread->setupDone() && tix::processMilliseconds() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!thread->isRunning.load() || thread->latency() < 0) {
        thread->WaitForThread();
        lastLatency = -1.0;
        lastFailure = "audio device \"" + thread->device() + "\": ";
        if (thread->failedStep() > 0)
            lastFailure += AudioThread::AudioException(thread->failedStep(), thread->failedResult()).what();
        else
            lastFailure += "the audio output could not be started";
        currentThread.reset();
        return false;
    }
    lastFailure.clear();
    return true;
}

// Under startStopLock: silences the synthesizer and ends the audio thread, if one runs.
void stopAudioThreadLocked() {
    if (!currentThread) return;
    midiSynthesizer().allSoundOff();
    currentThread->StopThread();
    currentThread->WaitForThread();
    lastLatency = currentThread->latency();
    if (lastLatency < 0) {
        lastFailure = "audio device \"" + currentThread->device() + "\": " +
                      AudioThread::AudioException(currentThread->failedStep(), currentThread->failedResult()).what();
    }
    currentThread.reset();
}

}  // namespace

bool startSynthesizer() {
    std::unique_lock<std::mutex> g(startStopLock);
    midiSynthesizer().initializeSynthesizer();
    if (!currentThread || !currentThread->isRunning.load()) {
        if (!startAudioThreadLocked()) return false;
    }
    ++useCount;
    // Told with no lock held: the displays belong to the window thread, which may be waiting for the
    // synthesizer port that this thread holds, or for this lock.
    SynthesizerDisplays* shown = displays;
    g.unlock();
    if (shown) shown->startDisplays();
    return true;
}

void stopSynthesizer() {
    std::unique_lock<std::mutex> g(startStopLock);
    if (useCount > 0) {
        --useCount;
        if (useCount > 0) return;
    }
    stopAudioThreadLocked();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tix::purgeFinishedThreads();
    SynthesizerDisplays* shown = displays;
    g.unlock();
    if (shown) shown->stopDisplays();
}

double synthesizerLatency() {
    std::lock_guard<std::mutex> g(startStopLock);
    return currentThread ? currentThread->latency() : lastLatency;
}

std::string synthesizerFailure() {
    std::lock_guard<std::mutex> g(startStopLock);
    if (currentThread && currentThread->latency() < 0)
        return "audio device \"" + currentThread->device() + "\": " +
               AudioThread::AudioException(currentThread->failedStep(), currentThread->failedResult()).what();
    return lastFailure;
}

int64_t synthesizerUseCount() {
    std::lock_guard<std::mutex> g(startStopLock);
    return useCount;
}

bool synthesizerRunning() {
    std::lock_guard<std::mutex> g(startStopLock);
    return currentThread && currentThread->isRunning.load();
}

double measureSynthesizerSpeed() {
    std::unique_lock<std::mutex> g(startStopLock);
    const bool inUse = useCount > 0;
    stopAudioThreadLocked();
    MidiSynth& synthesizer = midiSynthesizer();
    synthesizer.initializeSynthesizer();
    const double ms = synthesizer.measureSpeed();
    bool restartFailed = false;
    if (inUse) restartFailed = !startAudioThreadLocked();
    tix::purgeFinishedThreads();
    SynthesizerDisplays* shown = displays;
    g.unlock();
    if (restartFailed && shown) shown->stopDisplays();
    return ms;
}

void setSynthesizerDisplays(SynthesizerDisplays* d) {
    std::lock_guard<std::mutex> g(startStopLock);
    displays = d;
}

}  // namespace synth

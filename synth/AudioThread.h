// The audio output of the built-in synthesizer: a worker that plays midiSynthesizer() through an
// ALSA PCM device (platform::audioDeviceName(): SONOLUX_AUDIO_DEVICE, the setting "audioDevice",
// else "default") as 16-bit stereo at 44,100 Hz, one period at a time, or, when
// platform::audioApiName() says "jack", through the JACK ports of JackSynthOutput at the server's
// rate; it hands every sample pair it renders to levelRing(). Also the synthesizer port's start
// and stop entries.
//
// Threads: ExecuteThread is the audio thread; startSynthesizer/stopSynthesizer are called by the
// window thread and by player threads that open or close the synthesizer port (serialised here);
// latency() may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/SharedObject.h"
#include "foundation/Thread.h"
#include "synth/BaseProducer.h"
#include "synth/LevelRing.h"

namespace synth {

class AudioThread : public tix::Thread {
public:
    // A failed step of the output run. The steps keep the numbers of the audio service the
    // synthesizer was first written for; on ALSA they are:
    //   1 opening the device, 2 reading its hardware parameters, 3 16-bit stereo at 44,100 Hz
    //   refused, 4 reading the minimum period, 5 setting period and buffer size, 6 installing the
    //   hardware parameters, 7 setting the wake-up per period, 8 preparing the stream, 9 writing a
    //   buffer, 12 starting the stream, 13 no period became writable within 2,000 ms (code 1460).
    // Real-time scheduling (the old step 11) is only tried: a refusal is not a failure.
    class AudioException : public std::exception {
    public:
        AudioException(int32_t step, int32_t result);
        const char* what() const noexcept override { return text_.c_str(); }
        int32_t step;
        int32_t result;  // a negated errno of ALSA, or 1460 for the time-out

    private:
        std::string text_;
    };

    static constexpr int32_t timeoutResult = 1460;
    // On JACK: 21 no server answers, 22 the two audio ports cannot be registered, 13 no process
    // cycle within 2,000 ms.
    static constexpr int32_t jackServerStep = 21;
    static constexpr int32_t jackPortsStep = 22;
    // Periods the renderer keeps ahead of JACK's process callback (see JackSynthOutput).
    static constexpr unsigned jackLeadPeriods = 2;
    static constexpr unsigned bufferWaitMs = 2000;

    // The device's sample format, in the wave-format record's terms.
    struct OutputFormat {
        uint16_t formatTag = 1;  // PCM
        uint16_t channels = 2;
        uint32_t samplesPerSecond = 44100;
        uint32_t averageBytesPerSecond = 176400;
        uint16_t blockAlign = 4;
        uint16_t bitsPerSample = 16;
        uint16_t extraSize = 0;
    };

    // Empty: the audio system platform::audioApiName() chooses, on ALSA the device
    // platform::audioDeviceName(). A named device is an ALSA device.
    explicit AudioThread(std::string device = {});

    void ExecuteThread() override;

    // ms of one device period once the device runs; 0 before; -1 after any failure.
    double latency() const { return latency_.load(std::memory_order_acquire); }
    // The step and result of the failure that set the latency to -1 (0, 0 when none).
    int32_t failedStep() const { return failedStep_.load(std::memory_order_acquire); }
    int32_t failedResult() const { return failedResult_.load(std::memory_order_acquire); }
    // The set-up has ended: the stream runs, or the run has failed.
    bool setupDone() const { return setupDone_.load(std::memory_order_acquire); }
    // The ALSA device, or "JACK".
    const std::string& device() const { return device_; }
    bool onJack() const { return jack_; }
    // Whether the audio thread got real-time scheduling.
    bool realTime() const { return realTime_.load(std::memory_order_acquire); }

    const OutputFormat outputFormat;

    // Converts frames of interleaved 24-bit-scale samples to the device's 16-bit values (arithmetic
    // shift right by 8, low 16 bits) and offers each pair to the ring (dropped when it is full).
    static void convertFrames(const Sample* samples, int16_t* out, size_t frames, LevelRing& ring) noexcept;

private:
    void outputRun();
    // The JACK output: renders ahead into JackSynthOutput's ring until stopped.
    void jackRun();
    void fill(int16_t* out, size_t frames) noexcept;

    std::string device_;
    bool jack_ = false;
    std::atomic<double> latency_{0.0};
    std::atomic<int32_t> failedStep_{0};
    std::atomic<int32_t> failedResult_{0};
    std::atomic<bool> setupDone_{false};
    std::atomic<bool> realTime_{false};
    std::vector<Sample> mix_;  // sized once before the stream starts
};

// Starts the synthesizer's audio output (and, through the display hook, its meters) unless it runs,
// and counts the start. False when the audio device could not be used: then nothing runs and the
// count is unchanged.
bool startSynthesizer();
// Counts a stop; the stop that matches the last start (or any stop while the count is 0) silences
// the synthesizer and ends the audio output.
void stopSynthesizer();
// The current audio thread's latency in ms; -1 when the last start failed or the device failed
// while running; 0 when nothing has run yet.
double synthesizerLatency();
// A one-line reason for the last failure ("" when none), for messages.
std::string synthesizerFailure();
// Starts not yet matched by stops.
int64_t synthesizerUseCount();
// Whether an audio thread runs now.
bool synthesizerRunning();
// Window thread. The synthesizer's speed measurement (MidiSynth::measureSpeed, which refits the
// voice count) with the audio output stopped for its length: a running output is stopped, the
// synthesizer initialised and measured, and the output started again with its use count kept, all
// under the start/stop lock, so no port starts or stops the output in between and the displays
// stay as they are. When the restart fails the use count is kept (the users stay silent until
// their next stop and start, as after a device failure) and the displays are told the output
// stopped. Returns the measured milliseconds.
double measureSynthesizerSpeed();

// The synthesizer window layer's level meter and status displays. startSynthesizer calls
// startDisplays after every successful start; the stop that stops the audio calls stopDisplays
// after it. Both are called after the start/stop lock is released, from whichever thread starts or
// stops the synthesizer, possibly while the caller holds the synthesizer port's lock: they must
// return at once (the window layer posts the work to the window thread, which shows the windows
// and starts the meter threads, or stops the threads and hides the windows). Calls from two threads
// may arrive in either order; the window side compares with synthesizerRunning().
class SynthesizerDisplays {
public:
    virtual ~SynthesizerDisplays() = default;
    virtual void startDisplays() = 0;
    virtual void stopDisplays() = 0;
};
// Installs the displays (null: none, as in command-line use). A start or stop already past the lock
// may still call the previous object: keep it until no thread starts or stops the synthesizer.
void setSynthesizerDisplays(SynthesizerDisplays* displays);

}  // namespace synth

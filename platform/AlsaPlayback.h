// An ALSA PCM playback stream: 16-bit little-endian interleaved frames at a fixed rate, the
// smallest period the device grants, written one period at a time after waiting on the device.
//
// Each call returns 0 or a negative error code of ALSA (a negated errno), so that the caller can
// tell which step failed. Used by the audio output thread only (one thread per object).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct _snd_pcm snd_pcm_t;
typedef struct _snd_pcm_hw_params snd_pcm_hw_params_t;

namespace platform {

// The device to play on: the environment variable SONOLUX_AUDIO_DEVICE, else the setting
// "audioDevice" (section "Audio"), else "default".
std::string audioDeviceName();

class AlsaPlayback {
public:
    AlsaPlayback();
    ~AlsaPlayback();  // stops the stream at once and closes the device
    AlsaPlayback(const AlsaPlayback&) = delete;
    AlsaPlayback& operator=(const AlsaPlayback&) = delete;

    // Opens the device for playback (non-blocking writes are not used).
    int open(const std::string& device);
    // Starts a fresh set of hardware parameters from everything the device offers.
    int beginParameters();
    // Interleaved S16_LE with the given channels and exactly the given rate.
    int setFormat(unsigned channels, unsigned rate);
    // The smallest period the device allows, in frames.
    int minimumPeriod(size_t& frames);
    // Asks for that period (the device may round it) and a buffer of `periods` periods.
    int setPeriod(size_t frames, unsigned periods);
    // Installs the parameters; afterwards periodFrames() and bufferFrames() hold what was granted.
    int applyParameters();
    // Wakes the waiter whenever a full period can be written, and starts only on start().
    int setWakeupPerPeriod();
    int prepare();
    // Writes all frames (blocking while the device is full); an underrun is recovered once.
    int write(const int16_t* interleaved, size_t frames);
    int start();
    // Waits at most ms milliseconds until a period can be written: 1 ready, 0 time-out, < 0 error.
    int waitReady(int ms);
    // Frames that can be written now (negative: error).
    long writableFrames();
    // Stops at once, dropping what is still queued.
    int stop();

    size_t periodFrames() const { return periodFrames_; }
    size_t bufferFrames() const { return bufferFrames_; }
    unsigned channels() const { return channels_; }

private:
    snd_pcm_t* pcm_ = nullptr;
    snd_pcm_hw_params_t* hw_ = nullptr;
    size_t periodFrames_ = 0;
    size_t bufferFrames_ = 0;
    unsigned channels_ = 2;
};

}  // namespace platform

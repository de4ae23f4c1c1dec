#include "platform/AlsaPlayback.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>

#include "platform/SettingsStore.h"

namespace platform {

namespace {

// ALSA prints its own diagnostics on stderr; failures reach the user through the caller instead.
void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}
// The JACK plugin reports a missing server through libjack's own message functions.
void silentJackMessage(const char*) {}

}  // namespace

std::string audioDeviceName() {
    if (const char* env = std::getenv("SONOLUX_AUDIO_DEVICE"); env && env[0]) return env;
    std::string device = SettingsStore::instance().getString("Audio", "audioDevice");
    return device.empty() ? "default" : device;
}

AlsaPlayback::AlsaPlayback() = default;

AlsaPlayback::~AlsaPlayback() {
    if (hw_) snd_pcm_hw_params_free(hw_);
    if (pcm_) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
}

int AlsaPlayback::open(const std::string& device) {
    snd_lib_error_set_handler(silentAlsaError);
    jack_set_error_function(silentJackMessage);
    jack_set_info_function(silentJackMessage);
    return snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
}

int AlsaPlayback::beginParameters() {
    if (!pcm_) return -EBADF;
    if (!hw_) {
        int err = snd_pcm_hw_params_malloc(&hw_);
        if (err < 0) return err;
    }
    return snd_pcm_hw_params_any(pcm_, hw_);
}

int AlsaPlayback::setFormat(unsigned channels, unsigned rate) {
    if (!pcm_ || !hw_) return -EBADF;
    channels_ = channels;
    int err = snd_pcm_hw_params_set_access(pcm_, hw_, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0) err = snd_pcm_hw_params_set_format(pcm_, hw_, SND_PCM_FORMAT_S16_LE);
    if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm_, hw_, channels);
    if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm_, hw_, rate, 0);
    return err < 0 ? err : 0;
}

int AlsaPlayback::minimumPeriod(size_t& frames) {
    if (!pcm_ || !hw_) return -EBADF;
    snd_pcm_uframes_t min = 0;
    int dir = 0;
    int err = snd_pcm_hw_params_get_period_size_min(hw_, &min, &dir);
    if (err < 0) return err;
    // Some devices report a minimum of a frame or two that they cannot run at; a millisecond is
    // the finest step any caller schedules in anyway.
    frames = min < 32 ? 32 : min;
    return 0;
}

int AlsaPlayback::setPeriod(size_t frames, unsigned periods) {
    if (!pcm_ || !hw_) return -EBADF;
    snd_pcm_uframes_t period = frames;
    int dir = 0;
    int err = snd_pcm_hw_params_set_period_size_near(pcm_, hw_, &period, &dir);
    if (err < 0) return err;
    snd_pcm_uframes_t buffer = period * periods;
    err = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw_, &buffer);
    return err < 0 ? err : 0;
}

int AlsaPlayback::applyParameters() {
    if (!pcm_ || !hw_) return -EBADF;
    int err = snd_pcm_hw_params(pcm_, hw_);
    if (err < 0) return err;
    snd_pcm_uframes_t period = 0, buffer = 0;
    int dir = 0;
    err = snd_pcm_hw_params_get_period_size(hw_, &period, &dir);
    if (err >= 0) err = snd_pcm_hw_params_get_buffer_size(hw_, &buffer);
    if (err < 0) return err;
    periodFrames_ = period;
    bufferFrames_ = buffer;
    return 0;
}

int AlsaPlayback::setWakeupPerPeriod() {
    if (!pcm_) return -EBADF;
    snd_pcm_sw_params_t* sw = nullptr;
    int err = snd_pcm_sw_params_malloc(&sw);
    if (err < 0) return err;
    err = snd_pcm_sw_params_current(pcm_, sw);
    if (err >= 0) err = snd_pcm_sw_params_set_avail_min(pcm_, sw, periodFrames_);
    // Never start by itself: the stream starts after the pre-roll, on start().
    if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(pcm_, sw, LONG_MAX);
    if (err >= 0) err = snd_pcm_sw_params(pcm_, sw);
    snd_pcm_sw_params_free(sw);
    return err < 0 ? err : 0;
}

int AlsaPlayback::prepare() { return pcm_ ? snd_pcm_prepare(pcm_) : -EBADF; }

int AlsaPlayback::write(const int16_t* interleaved, size_t frames) {
    if (!pcm_) return -EBADF;
    bool recovered = false;
    while (frames > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_, interleaved, frames);
        if (n == -EAGAIN || n == -EINTR) continue;
        if (n < 0) {
            // An underrun (the thread was late) or a suspend: restart the stream once and go on.
            if (recovered) return static_cast<int>(n);
            int err = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
            if (err < 0) return err;
            if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
            recovered = true;
            continue;
        }
        interleaved += static_cast<size_t>(n) * channels_;
        frames -= static_cast<size_t>(n);
    }
    return 0;
}

int AlsaPlayback::start() { return pcm_ ? snd_pcm_start(pcm_) : -EBADF; }

int AlsaPlayback::waitReady(int ms) {
    if (!pcm_) return -EBADF;
    int r = snd_pcm_wait(pcm_, ms);
    if (r == -EPIPE || r == -ESTRPIPE) {
        // Late by more than a buffer: writing recovers the stream, so report it as ready.
        return 1;
    }
    return r;
}

long AlsaPlayback::writableFrames() {
    if (!pcm_) return -EBADF;
    return snd_pcm_avail_update(pcm_);
}

int AlsaPlayback::stop() { return pcm_ ? snd_pcm_drop(pcm_) : -EBADF; }

}  // namespace platform

// The running synthesizer's two displays: the level meter window "Main Level", fed by the
// LevelMeterThread from levelRing(), and the "Status" window with the sounding voices and their
// oscillators, fed by the StatusThread. Both are shown by every start of the synthesizer's audio
// output and hidden by the last stop, wherever the start or stop comes from (the synthesizer
// window, or a player opening the synthesizer port): installSynthesizerDisplays() hooks them into
// the audio output once, at program start.
//
// Threads: the meter threads never touch a window. Each computes what its window shows, leaves it
// in a small shared slot and posts one repaint message to the window (no second one while the
// first is pending, so a busy window thread never finds a backlog); the window draws the latest
// slot on the window thread. Everything else here runs on the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/Thread.h"
#include "paneo/PopupWindow.h"
#include "synth/LevelRing.h"
#include "synth/MidiSynthesizer.h"
#include "bridge/PostedSynthesizerDisplays.h"

namespace synth::gui {

// What the level meter shows: the largest absolute sample of the last cycle and the held peak
// of each side (24-bit scale; a peak of 0 is none).
struct LevelFrame {
    int32_t left = 0, right = 0;
    int32_t leftPeak = 0, rightPeak = 0;
    bool operator==(const LevelFrame&) const = default;
};

// The meter's arithmetic, free of threads and clocks (times in ms of the process clock).
class LevelMeter {
public:
    static constexpr uint64_t peakHoldMs = 3000;
    // A cycle begins: a held peak older than peakHoldMs is dropped, each side on its own.
    void beginCycle(uint64_t now);
    // A cycle ends with these largest absolute values: a larger one becomes its side's held peak.
    void endCycle(int32_t leftMax, int32_t rightMax, uint64_t now);
    const LevelFrame& frame() const { return frame_; }

    // The x of value v on a meter of client width w: 2w/3 (the full-scale mark) x sqrt(|v|) /
    // sqrt(8,388,607), truncated.
    static int scale(int32_t v, int width);

private:
    LevelFrame frame_;
    uint64_t leftPeakTime_ = 0, rightPeakTime_ = 0;
};

// The latest thing a display thread computed, handed to the window thread. T is copied under a
// small lock of its own (never the synthesizer's); `pending` keeps at most one repaint in the queue.
template <class T>
struct DisplaySlot {
    std::mutex mutex;
    T value{};
    std::atomic<bool> pending{false};

    void store(const T& v) {
        std::lock_guard<std::mutex> g(mutex);
        value = v;
    }
    T load() {
        std::lock_guard<std::mutex> g(mutex);
        return value;
    }
};

// The repaint message both display windows receive from their threads.
inline constexpr uint32_t kDisplayRepaintMessage = tix::kMeterWindowMessages.at(0);

// "Main Level": 256 x 100 (at uiScale 1); "L" and "R" name the two bars, the left channel above,
// the right one below; each bar reaches the cycle's largest value on the square-root scale of
// LevelMeter::scale over the bars' width, green up to -6 dB, yellow to full scale; a line at each
// held peak and one at full scale; under the bars a scale in dB. Colours from the palette.
class LevelMeterWindow : public paneo::ToolWindow {
public:
    static constexpr const char* caption = "Main Level";
    static constexpr int width = 256, height = 100;
    // The decibel marks of the scale.
    static constexpr int scaleMarks[] = {-24, -12, -6, -3, 0};

    // Where things lie in a client area of w x h (pixels).
    struct Geometry {
        int barsLeft = 0, barsWidth = 0;  // the bars' area; LevelMeter::scale is taken over barsWidth
        int leftTop = 0, leftBottom = 0, rightTop = 0, rightBottom = 0;
        int scaleTop = 0;                 // the dB scale runs from here to the bottom
        int fullScaleX = 0;               // the full-scale mark
        // The x of a level in dB (0: full scale).
        int xOfDecibels(double db) const;
        int xOf(int32_t value) const;
    };
    static Geometry geometry(int w, int h);

    // Creates the window (hidden). False when it cannot be created.
    bool createWindow();
    std::shared_ptr<DisplaySlot<LevelFrame>> slot() const { return slot_; }
    // The frame drawn last (tests).
    LevelFrame shownFrame() const { return shown_; }

    paneo::ProcessStatus handleRepaint() override;
    paneo::ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // The close box hides the window; the next start of the synthesizer shows it again.
    paneo::ProcessStatus handleClose() override;

private:
    std::shared_ptr<DisplaySlot<LevelFrame>> slot_ = std::make_shared<DisplaySlot<LevelFrame>>();
    LevelFrame shown_;
};

// Every voice's sounding flag and its twelve oscillators.
struct VoiceStatusFrame {
    MidiSynth::VoiceStatus voices[MidiSynth::voices];
    uint64_t serial = 0;  // counts the frames taken
};

// "Status": 1064 x 500 (at uiScale 1); one column per voice with a green (sounding) or red circle
// and, for each module's main oscillator and two sub-oscillators, the frequency and the volume.
class StatusWindow : public paneo::ToolWindow {
public:
    static constexpr const char* caption = "Status";
    static constexpr int width = 1064, height = 500;

    bool createWindow();
    std::shared_ptr<DisplaySlot<VoiceStatusFrame>> slot() const { return slot_; }
    // The serial of the frame drawn last (tests).
    uint64_t shownSerial() const { return shownSerial_; }

    paneo::ProcessStatus handleRepaint() override;
    paneo::ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    paneo::ProcessStatus handleClose() override;

private:
    std::shared_ptr<DisplaySlot<VoiceStatusFrame>> slot_ = std::make_shared<DisplaySlot<VoiceStatusFrame>>();
    uint64_t shownSerial_ = 0;
};

// Reads levelRing() in cycles of at least 10 ms and reports each cycle to the meter window. The
// window must outlive the thread (the displays stop the thread before anything deletes it).
class LevelMeterThread : public tix::Thread {
public:
    static constexpr unsigned cycleMs = 10;
    LevelMeterThread(LevelMeterWindow& window, LevelRing& ring);
    void ExecuteThread() override;

private:
    paneo::CallbackWindow& window_;
    std::shared_ptr<DisplaySlot<LevelFrame>> slot_;
    LevelRing& ring_;
};

// Every 10 ms copies the voices' state and reports it to the status window (which must outlive
// the thread).
class StatusThread : public tix::Thread {
public:
    static constexpr unsigned periodMs = 10;
    StatusThread(StatusWindow& window, MidiSynth& synthesizer);
    void ExecuteThread() override;

private:
    paneo::CallbackWindow& window_;
    std::shared_ptr<DisplaySlot<VoiceStatusFrame>> slot_;
    MidiSynth& synthesizer_;
};

// The two windows and their threads as the synthesizer's start and stop reports reach them on the
// window thread (dispatchDisplaysMessage). The object is only a message target: it has no widget.
class SynthesizerDisplayWindows : public paneo::CallbackWindow, public MeterDisplays {
public:
    ~SynthesizerDisplayWindows() override;
    paneo::ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void showAndStart() override;
    void stopAndHide() override;

    // Null until the first start created them.
    LevelMeterWindow* levelMeter() const { return levelMeter_.get(); }
    StatusWindow* statusWindow() const { return status_.get(); }
    bool threadsRunning() const;

private:
    std::unique_ptr<LevelMeterWindow> levelMeter_;
    std::unique_ptr<StatusWindow> status_;
    tix::Ref<LevelMeterThread> levelThread_;
    tix::Ref<StatusThread> statusThread_;
    bool placed_ = false;
};

// Installs the displays into the synthesizer's audio output (once; later calls do nothing). Safe
// before main() runs: it creates no window and touches neither FLTK nor the settings; the windows
// are created by the first start, on the window thread.
void installSynthesizerDisplays();
// The installed displays (null before installSynthesizerDisplays). Window thread.
SynthesizerDisplayWindows* synthesizerDisplays();
// Window thread, before the program ends: closes every open synthesizer window (each gives back
// its use of the synthesizer), then stops the meter threads and hides their windows.
void shutDownSynthesizerWindows();

}  // namespace synth::gui

/*
 * Runs the synthesizer's two displays: a level meter fed from the level ring and a status window
 * fed from the synthesizer's voice state. Each display has a background thread that computes a
 * frame, stores it in its window's DisplaySlot and posts a repaint message only when none is
 * pending. The window thread clears the flag, reads the slot and repaints.
 * SynthesizerDisplayWindows creates both windows on the first start and starts any thread that is
 * not running on each start. On stop it stops and joins the threads before hiding the windows,
 * which it keeps for reuse. installSynthesizerDisplays creates the single instance and its posting
 * adapter.
 */
#include "synth/gui/SynthesizerMeters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/Clock.h"
#include "foundation/Convert.h"
#include "paneo/MessageQueue.h"
#include "paneo/Painter.h"
#include "paneo/Palette.h"
#include "paneo/Scale.h"
#include "synth/AudioThread.h"
#include "synth/gui/MIDIsynthesizerWindow.h"

namespace synth::gui {

using paneo::ProcessStatus;

// ------------------------------------------------------------------ level meter arithmetic

void LevelMeter::beginCycle(uint64_t now) {
    // The unsigned difference assumes now is not earlier than the stored time. With a peak taken
    // at 1000, a cycle starting at 4000 keeps it (3000 is not above 3000), and one starting at
    // 4001 drops it.
    if (frame_.leftPeak != 0 && now - leftPeakTime_ > peakHoldMs) frame_.leftPeak = 0;
    if (frame_.rightPeak != 0 && now - rightPeakTime_ > peakHoldMs) frame_.rightPeak = 0;
}

// Only a strictly larger value replaces the peak and renews its time, so a steady level does not
// keep its peak alive. Once the peak expires, the next cycle's value becomes the new peak.
void LevelMeter::endCycle(int32_t leftMax, int32_t rightMax, uint64_t now) {
    frame_.left = leftMax;
    frame_.right = rightMax;
    if (leftMax > frame_.leftPeak) {
        frame_.leftPeak = leftMax;
        leftPeakTime_ = now;
    }
    if (rightMax > frame_.rightPeak) {
        frame_.rightPeak = rightMax;
        rightPeakTime_ = now;
    }
}

int LevelMeter::scale(int32_t v, int width) {
    const int x0 = 2 * width / 3;
    const double magnitude = std::fabs(double(v));
    return int(x0 * std::sqrt(magnitude) / std::sqrt(fullScale));
}

namespace {

// Hands a new value to the window thread: at most one repaint message waits in the queue.
template <class T>
void report(paneo::CallbackWindow& window, DisplaySlot<T>& slot, const T& value) {
    // The value is stored before pending is checked, and only the caller that flips pending from
    // false to true posts.
    slot.store(value);
    if (!slot.pending.exchange(true)) paneo::postMessage(&window, kDisplayRepaintMessage);
}

bool createToolWindow(paneo::ToolWindow& window, const char* caption, int width, int height, int x, int y) {
    window.setText(caption);
    window.move(paneo::scaled(x), paneo::scaled(y), paneo::scaled(width), paneo::scaled(height));
    // The window has no owner and stays hidden until showAndStart shows it.
    if (!window.create(nullptr)) return false;
    window.hide();
    return true;
}

}  // namespace

// ------------------------------------------------------------------ the level meter window

bool LevelMeterWindow::createWindow() { return createToolWindow(*this, caption, width, height, 40, 40); }

ProcessStatus LevelMeterWindow::handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message != kDisplayRepaintMessage) return paneo::ToolWindow::handleMessage(message, wParam, lParam);
    // Pending is cleared before the slot is read, so a frame stored after the read posts a new
    // message instead of being lost.
    slot_->pending.store(false);
    const LevelFrame latest = slot_->load();
    // Repaints only when the frame differs from the one last drawn, so steady silence causes no
    // redraws. A hidden window is never invalidated.
    if (!(latest == shown_) && isVisible()) invalidate(false);
    return paneo::psProcessed;
}

// Worked example for a 256 × 100 client at scale 1: barsLeft 16, barsWidth 238, scaleTop 82, gap
// 3, barHeight (82 − 9) / 2 = 36. The left bar spans 3–39, the right bar 42–78, and fullScaleX is
// 16 + 476/3 = 174.
LevelMeterWindow::Geometry LevelMeterWindow::geometry(int w, int h) {
    Geometry g;
    g.barsLeft = paneo::scaled(16);
    // The floor of 1 keeps the bars' width positive in a very narrow window.
    g.barsWidth = std::max(1, w - g.barsLeft - paneo::scaled(2));
    g.scaleTop = h - paneo::scaled(18);
    const int gap = paneo::scaled(3);
    const int barHeight = std::max(1, (g.scaleTop - 3 * gap) / 2);
    g.leftTop = gap;
    g.leftBottom = g.leftTop + barHeight;
    g.rightTop = g.leftBottom + gap;
    g.rightBottom = g.rightTop + barHeight;
    g.fullScaleX = g.barsLeft + 2 * g.barsWidth / 3;
    return g;
}

int LevelMeterWindow::Geometry::xOf(int32_t value) const { return barsLeft + LevelMeter::scale(value, barsWidth); }

// Worked example with barsWidth 238: −6 dB gives 158 × 10^−0.15 ≈ 111.8, so x = 127. 0 dB gives
// exactly fullScaleX.
int LevelMeterWindow::Geometry::xOfDecibels(double db) const {
    // The square-root scale: a level of 10^(db/20) of full scale lies at 10^(db/40) of its mark.
    return barsLeft + int((2 * barsWidth / 3) * std::pow(10.0, db / 40.0));
}

ProcessStatus LevelMeterWindow::handleRepaint() {
    // Reads the slot again rather than reusing what handleMessage compared, so the newest frame is
    // drawn, and records it for the next comparison.
    shown_ = slot_->load();
    const paneo::Size client = clientSize();
    const int w = client.width, h = client.height;
    const paneo::Palette& colours = paneo::palette();
    const Geometry g = geometry(w, h);
    paneo::Painter painter(*this);
    painter.fillRect(0, 0, w, h, colours.face);
    painter.setFont(paneo::WindowFont{1 /* FL_HELVETICA_BOLD */, paneo::scaled(11)});
    painter.setTextColor(colours.text);
    const int warnX = g.xOfDecibels(-6);
    const struct {
        int32_t value, peak;
        int top, bottom;
        const char* name;
    } sides[2] = {{shown_.left, shown_.leftPeak, g.leftTop, g.leftBottom, "L"},
                  {shown_.right, shown_.rightPeak, g.rightTop, g.rightBottom, "R"}};
    for (const auto& side : sides) {
        painter.textInRect(paneo::Rect{0, side.top, g.barsLeft, side.bottom - side.top}, side.name, 0);
        painter.setPen(colours.faint);
        painter.setBrush(colours.meterBack);
        painter.rectangle(g.barsLeft, side.top, g.barsLeft + g.barsWidth, side.bottom);
        const int x = g.xOf(side.value);
        // A value of 0 draws no bar, only the empty frame.
        if (side.value != 0) {
            // Three segments: meterLow up to the −6 dB mark, meterHigh from there to full scale,
            // and meterClip beyond full scale.
            painter.fillRect(g.barsLeft + 1, side.top + 1, std::min(x, warnX), side.bottom - 1, colours.meterLow);
            if (x > warnX) painter.fillRect(warnX, side.top + 1, std::min(x, g.fullScaleX), side.bottom - 1, colours.meterHigh);
            if (x > g.fullScaleX) painter.fillRect(g.fullScaleX, side.top + 1, x, side.bottom - 1, colours.meterClip);
        }
        // A peak of 0 means none, so no peak line is drawn.
        if (side.peak != 0) {
            const int px = g.xOf(side.peak);
            // The pen is at least one pixel wide, whatever the scale.
            painter.setPen(colours.meterPeak, std::max(1, paneo::scaled(2)));
            painter.line(px, side.top + 1, px, side.bottom - 2);
        }
    }
    painter.setPen(colours.ink);
    // This single line crosses both bars and the gap between them.
    painter.line(g.fullScaleX, g.leftTop, g.fullScaleX, g.rightBottom);
    // The scale: a tick and the level in dB under each mark, "dB" after full scale.
    painter.setFont(paneo::WindowFont{0 /* FL_HELVETICA */, paneo::scaled(10)});
    painter.setTextColor(colours.meterScale);
    painter.setPen(colours.meterScale);
    const int labelWidth = paneo::scaled(24);
    // Each label box is labelWidth wide and centred on its tick.
    for (int db : scaleMarks) {
        const int x = g.xOfDecibels(db);
        painter.line(x, g.scaleTop, x, g.scaleTop + paneo::scaled(3));
        painter.textInRect(paneo::Rect{x - labelWidth / 2, g.scaleTop + paneo::scaled(3), labelWidth, h - g.scaleTop - paneo::scaled(3)},
                           tix::intToString(db), 0);
    }
    // The 0 dB label is centred on fullScaleX, so this box starts where that label's box ends.
    painter.textInRect(paneo::Rect{g.fullScaleX + labelWidth / 2, g.scaleTop + paneo::scaled(3), labelWidth,
                                   h - g.scaleTop - paneo::scaled(3)},
                       "dB", 0);
    return paneo::psProcessed;
}

// Hides the window instead of destroying it, so the thread's slot and window stay valid. While
// hidden, reports cause no invalidation.
ProcessStatus LevelMeterWindow::handleClose() {
    saveWindowState();
    hide();
    return paneo::psProcessed;
}

// ------------------------------------------------------------------ the status window

bool StatusWindow::createWindow() { return createToolWindow(*this, caption, width, height, 40, 190); }

ProcessStatus StatusWindow::handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message != kDisplayRepaintMessage) return paneo::ToolWindow::handleMessage(message, wParam, lParam);
    slot_->pending.store(false);
    // Unlike the meter, every report while visible invalidates; there is no comparison with the
    // frame last drawn.
    if (isVisible()) invalidate(false);
    return paneo::psProcessed;
}

ProcessStatus StatusWindow::handleRepaint() {
    const VoiceStatusFrame frame = slot_->load();
    // Records which frame was drawn, using the counter the status thread increments.
    shownSerial_ = frame.serial;
    const paneo::Size client = clientSize();
    paneo::Painter painter(*this);
    const paneo::Palette& colours = paneo::palette();
    painter.fillRect(0, 0, client.width, client.height, colours.canvas);
    // The oscillator rows: per module its main oscillator and its sub-oscillators, 40 pixels apart.
    constexpr unsigned rowsPerModule = 1 + MidiSynth::subOscillators;
    painter.setFont(paneo::WindowFont{4 /* FL_COURIER */, paneo::scaled(11)});
    painter.setTextColor(colours.ink);
    static const char* const moduleNames[] = {"A", "B", "C", "D"};
    for (unsigned m = 0; m < MidiSynth::modules; ++m) {
        for (unsigned o = 0; o < rowsPerModule; ++o) {
            // Each row is 40 pixels apart. With rowsPerModule 3, module 1's second sub-oscillator
            // is row 5, at y = 16 + 200 = 216.
            const int y = paneo::scaled(16 + int(m * rowsPerModule + o) * 40);
            painter.text(paneo::scaled(2), y, o == 0 ? moduleNames[m] : tix::intToString(int(o)).c_str());
        }
    }
    painter.setPen(colours.ink);
    for (unsigned i = 0; i < MidiSynth::voices; ++i) {
        const MidiSynth::VoiceStatus& voice = frame.voices[i];
        // Columns are 64 pixels apart, starting at 32, so voice 2's column is at x = 160.
        const int x = paneo::scaled(int(i) * 64 + 32);
        painter.setBrush(voice.sounding ? colours.good : colours.warning);
        painter.ellipse(x, 0, x + paneo::scaled(16), paneo::scaled(16));
        for (unsigned m = 0; m < MidiSynth::modules; ++m) {
            for (unsigned o = 0; o < rowsPerModule; ++o) {
                const MidiSynth::OscillatorStatus& osc = voice.oscillators[m][o];
                const int y = paneo::scaled(16 + int(m * rowsPerModule + o) * 40);
                painter.text(x, y, tix::floatToString(osc.frequency, 8, 1));
                // The volume is shown as a percentage, 20 pixels under the frequency.
                painter.text(x, y + paneo::scaled(20), tix::floatToString(osc.volume * 100, 8, 3));
            }
        }
    }
    return paneo::psProcessed;
}

ProcessStatus StatusWindow::handleClose() {
    saveWindowState();
    hide();
    return paneo::psProcessed;
}

// ------------------------------------------------------------------ the threads

LevelMeterThread::LevelMeterThread(LevelMeterWindow& window, LevelRing& ring)
    : window_(window), slot_(window.slot()), ring_(ring) {}

// The LevelMeter lives only on this thread, so its peak state needs no lock.
void LevelMeterThread::ExecuteThread() {
    LevelMeter meter;
    while (!terminated.load()) {
        const uint64_t start = tix::processMilliseconds();
        meter.beginCycle(start);
        int32_t leftMax = 0, rightMax = 0;
        LevelPair pair;
        // At most what the audio runs in two cycles: a producer that runs ahead of the clock (a
        // device that never waits) then cannot keep this thread busy; it waits out the cycle.
        size_t taken = 0;
        // 2 × 10 × 44100 / 1000 = 882 pairs per cycle. Pairs left in the ring are read in later
        // cycles.
        constexpr size_t mostPerCycle = 2 * cycleMs * 44100 / 1000;
        while (!terminated.load() && tix::processMilliseconds() - start < cycleMs) {
            // When the cap is reached or the ring is empty, the thread waits a millisecond. It
            // keeps looping until cycleMs has passed, so every cycle lasts at least 10 ms.
            if (taken >= mostPerCycle || !ring_.pop(pair)) {
                waitForWakeup(1);
                continue;
            }
            ++taken;
            // std::abs(INT32_MIN) would overflow, so that sample counts as INT32_MAX.
            leftMax = std::max(leftMax, pair.left == INT32_MIN ? INT32_MAX : std::abs(pair.left));
            rightMax = std::max(rightMax, pair.right == INT32_MIN ? INT32_MAX : std::abs(pair.right));
        }
        meter.endCycle(leftMax, rightMax, tix::processMilliseconds());
        report(window_, *slot_, meter.frame());
    }
}

StatusThread::StatusThread(StatusWindow& window, MidiSynth& synthesizer)
    : window_(window), slot_(window.slot()), synthesizer_(synthesizer) {}

void StatusThread::ExecuteThread() {
    // Kept off the stack of the loop: the frame is a few kilobytes.
    auto frame = std::make_unique<VoiceStatusFrame>();
    while (!terminated.load()) {
        synthesizer_.voiceStatus(frame->voices);
        // The serial lets the window record which frame it drew.
        ++frame->serial;
        report(window_, *slot_, *frame);
        // The period is 10 ms plus the time the copy takes.
        waitForWakeup(periodMs);
    }
}

// ------------------------------------------------------------------ the displays

SynthesizerDisplayWindows::~SynthesizerDisplayWindows() { stopAndHide(); }

ProcessStatus SynthesizerDisplayWindows::handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The start and stop reports are consumed here; any other message goes to the base handler.
    if (dispatchDisplaysMessage(message, *this)) return paneo::psProcessed;
    return paneo::CallbackWindow::handleMessage(message, wParam, lParam);
}

void SynthesizerDisplayWindows::showAndStart() {
    if (!levelMeter_) {
        auto meter = std::make_unique<LevelMeterWindow>();
        auto status = std::make_unique<StatusWindow>();
        // If either window fails to be created, both are dropped and no thread starts. The next
        // start tries again.
        if (!meter->createWindow() || !status->createWindow()) return;
        levelMeter_ = std::move(meter);
        status_ = std::move(status);
    }
    // Only the first show restores the saved position. Later shows reuse where the windows were
    // last left.
    if (!placed_) {
        // Where the user last left them; restorePosition also shows them.
        levelMeter_->restorePosition();
        status_->restorePosition();
        placed_ = true;
    } else {
        levelMeter_->show();
        status_->show();
    }
    if (!levelThread_ || !levelThread_->isRunning.load()) {
        // Clearing the ring before a new level thread starts keeps samples queued before the last
        // stop out of the first frames.
        levelRing().clear();
        levelThread_ = tix::Ref<LevelMeterThread>(new LevelMeterThread(*levelMeter_, levelRing()));
        levelThread_->StartThread();
    }
    if (!statusThread_ || !statusThread_->isRunning.load()) {
        statusThread_ = tix::Ref<StatusThread>(new StatusThread(*status_, midiSynthesizer()));
        statusThread_->StartThread();
    }
}

void SynthesizerDisplayWindows::stopAndHide() {
    // The threads only post; they never wait for this thread, so a plain wait cannot block.
    for (tix::Thread* thread : {static_cast<tix::Thread*>(levelThread_.get()), static_cast<tix::Thread*>(statusThread_.get())}) {
        if (!thread) continue;
        thread->StopThread();
        thread->WaitForThread();
    }
    levelThread_.reset();
    statusThread_.reset();
    for (paneo::CallbackWindow* window : {static_cast<paneo::CallbackWindow*>(levelMeter_.get()),
                                          static_cast<paneo::CallbackWindow*>(status_.get())}) {
        // Skips windows never created. Only a visible window saves its state here; a window hidden
        // by its close box already saved it in handleClose.
        if (!window || !window->isCreated()) continue;
        if (window->isVisible()) window->saveWindowState();
        window->hide();
    }
}

bool SynthesizerDisplayWindows::threadsRunning() const {
    // True only when both threads exist and are running.
    return levelThread_ && levelThread_->isRunning.load() && statusThread_ && statusThread_->isRunning.load();
}

namespace {

SynthesizerDisplayWindows* installedWindows = nullptr;

}  // namespace

void installSynthesizerDisplays() {
    if (installedWindows) return;
    // Never deleted: the audio output may report to them until the process ends.
    installedWindows = new SynthesizerDisplayWindows;
    // The static adapter is built once, holds the single instance and posts to it.
    static PostedSynthesizerDisplays* adapter = new PostedSynthesizerDisplays(*installedWindows);
    setSynthesizerDisplays(adapter);
}

SynthesizerDisplayWindows* synthesizerDisplays() { return installedWindows; }

// Destroys every synthesizer window that is not yet destroyed. The displays are then stopped
// whether or not the audio output still runs.
void shutDownSynthesizerWindows() {
    for (MIDIsynthesizerWindow* window : MIDIsynthesizerWindow::openWindows()) {
        if (!window->isDestroyed()) window->destroyWindow();
    }
    if (installedWindows) installedWindows->stopAndHide();
}

}  // namespace synth::gui

#include "player/MidiPlayerThread.h"

#include <atomic>
#include <ctime>
#include <utility>

#include "foundation/Clock.h"
#include "ports/OutputDevice.h"

namespace player {

uint64_t SystemPlayerClock::nowMicroseconds() { return tix::processMicroseconds(); }

bool SystemPlayerClock::wait(tix::Thread& thread, unsigned ms) { return thread.waitForWakeup(ms); }

bool PlayerClock::waitUntil(tix::Thread& thread, uint64_t moment) {
    const uint64_t now = nowMicroseconds();
    if (moment <= now) return false;
    const uint64_t ms = (moment - now + 500) / 1000;
    return ms > 0 && wait(thread, static_cast<unsigned>(ms));
}

void SystemPlayerClock::setLeadForPorts(const std::vector<size_t>& ports) {
    lead_ = ports::sendLeadMicroseconds(ports);
}

bool SystemPlayerClock::waitUntil(tix::Thread& thread, uint64_t moment) {
    moment = moment > lead_ ? moment - lead_ : 0;
    uint64_t now = nowMicroseconds();
    if (moment <= now) return false;
    if (moment - now >= 1000 && thread.waitForWakeup(static_cast<unsigned>((moment - now) / 1000))) return true;
    now = nowMicroseconds();
    if (moment > now && moment - now < 2000) {
        const timespec rest{0, static_cast<long>((moment - now) * 1000)};
        nanosleep(&rest, nullptr);
    }
    return false;
}

namespace {
std::atomic<uint64_t> lastSerial{0};
}  // namespace

SongSnapshot makeSongSnapshot(const midi::MidiData& song) {
    // A plain copy keeps the events exactly as they stand (also an unsorted list after quantizing);
    // the texts it shares are then dropped here, on the window thread that owns them.
    auto copy = std::make_shared<midi::MidiData>(song);
    for (size_t t = 0; t < copy->trackInfoCount(); ++t) {
        copy->setTrackName(t, tix::STRING());
        copy->setInstrumentName(t, tix::STRING());
        copy->setDeviceName(t, tix::STRING());
    }
    return copy;
}

MidiPlayerThread::MidiPlayerThread(EventPath& owner, SongSnapshot song, size_t defaultPort, bool repeatNotes,
                                   PlayerEvents* events, PlayerClock* clock)
    : owner_(owner),
      song_(song ? std::move(song) : std::make_shared<const midi::MidiData>()),
      events_(events),
      serial_(lastSerial.fetch_add(1) + 1),
      defaultPort_(defaultPort),
      repeatNotes_(repeatNotes),
      clock_(clock ? *clock : systemClock_) {}

void MidiPlayerThread::setTailCondition(TailCondition stillSounding, unsigned checkMs) {
    tailCondition_ = std::move(stillSounding);
    tailCheckMs_ = checkMs > 0 ? checkMs : 1;
}

void MidiPlayerThread::repeatNote(const midi::MidiEvent& event, size_t port, uint64_t start, uint32_t nextTime) {
    const uint32_t rhythm[rhythmLength] = {step_, halfStep_, step_, halfStep_, halfStep_, halfStep_, 0};
    const uint64_t deadline = start + uint64_t(nextTime) * 1000;
    uint64_t t = clock_.nowMicroseconds();
    size_t next = 0;
    while (!terminated.load()) {
        if (rhythm[next] == 0) next = 0;  // the end mark: the rhythm starts again
        t += uint64_t(rhythm[next++]) * 1000;
        if (t >= deadline) break;
        if (clockOut_.waitUntil(*this, t - 2000) && terminated.load()) break;
        midi::MidiEvent off = event;
        off.message = midi::packMessage(uint8_t(0x80 | event.channel()), event.data1(), repeatReleaseVelocity);
        owner_.routeEvent(off, noInputPort, port);
        clock_.wait(*this, 2);
        midi::MidiEvent on = event;
        on.message = midi::packMessage(uint8_t(0x90 | event.channel()), event.data1(), event.data2());
        owner_.routeEvent(on, noInputPort, port);
    }
}

namespace {

// The port an event of song plays on: its track's port when the table has it, else defaultPort.
size_t eventPort(const midi::MidiData& song, const midi::MidiEvent& event, size_t defaultPort, size_t portCount) {
    const midi::TrackInfo* info = song.findTrackInfo(event.track);
    if (info && info->port >= 0 && static_cast<uint64_t>(info->port) < portCount) return static_cast<size_t>(info->port);
    return defaultPort;
}

}  // namespace

std::vector<size_t> songPorts(const midi::MidiData& song, size_t defaultPort) {
    const size_t portCount = ports::outputDeviceCount();
    std::vector<bool> used(portCount, false);
    for (size_t e = 0; e < song.eventCount(); ++e) {
        const size_t port = eventPort(song, song.eventAt(e), defaultPort, portCount);
        if (port < portCount) used[port] = true;
    }
    std::vector<size_t> result;
    for (size_t port = 0; port < portCount; ++port)
        if (used[port]) result.push_back(port);
    return result;
}

void MidiPlayerThread::ExecuteThread() {
    tix::raiseToTimingPriority();
    bar_ = song_->barLength();
    step_ = bar_ / 4;
    halfStep_ = bar_ / 8;
    const size_t portCount = ports::outputDeviceCount();
    {
        // Filter rules may send to any open port, so every open one bounds the lead.
        std::vector<size_t> open;
        for (size_t port = 0; port < portCount; ++port)
            if (ports::isOutputDeviceOpen(port)) open.push_back(port);
        systemClock_.setLeadForPorts(open);
    }
    const uint64_t start = clock_.nowMicroseconds() + clock_.leadMicroseconds();
    startedAt_.store(start);
    const size_t count = song_->eventCount();

    clockOut_.setTimeline(ClockTimeline(song_->tempoMap, double(song_->tempo)));
    if (count > 0) clockOut_.start(start);
    uint64_t lastDue = start;
    if (!terminated.load()) {
        for (size_t e = 0; e < count; ++e) {
            const midi::MidiEvent event = song_->eventAt(e);
            const size_t port = eventPort(*song_, event, defaultPort_, portCount);
            if (port < portCount && ports::isOutputDeviceOpen(port)) {
                const uint64_t due = start + uint64_t(event.time) * 1000;
                const bool stopped = clockOut_.waitUntil(*this, due);
                lastDue = due;
                // Passed on even when a stop ended the wait: the event waited for still sounds, at
                // once then, so the stop's reset does not queue behind it. Otherwise it carries the
                // moment it was due, for ports that place each message at its own frame.
                owner_.routeEventAt(event, noInputPort, port, stopped ? platform::dueNow : due);
                // With no usable bar (tempo or signature 0) there is no rhythm to repeat in.
                if (repeatNotes_ && (event.status() & 0xF0) == 0x90 && e + 1 < count && step_ > 0)
                    repeatNote(event, port, start, song_->eventAt(e + 1).time);
            }
            if (terminated.load()) break;
        }
    }
    // The clock ends with the song (or at once when stopped).
    clockOut_.stop(terminated.load() ? platform::dueNow : lastDue);
    // Stopped by the window: its stopPlayback cleans up.
    if (terminated.load()) return;

    if (tailCondition_) {
        const uint64_t tailStart = clock_.nowMicroseconds();
        while (tailCondition_(static_cast<uint32_t>((clock_.nowMicroseconds() - tailStart) / 1000)))
            if (clock_.wait(*this, tailCheckMs_)) break;
    } else {
        for (unsigned i = 0; i < tailSteps && step_ > 0; ++i)
            if (clock_.wait(*this, step_)) break;
    }

    // The ports are reset here; the window does the rest on its own thread.
    if (resetGiven_) {
        for (size_t port : resetPorts_) ports::resetOutputDevice(port);
    } else {
        ports::resetAllOutputDevices();
    }
    if (events_) events_->songEnded(serial_);
}

}  // namespace player

/*
 * Turns a drum table into a list of metronome sounds with two atomically stored choices, and runs
 * the click loop on the metronome thread. Each beat the loop first lets the MIDI clock output wait
 * until the beat's moment, sending clock ticks on the way. It then reads the choice for the beat
 * kind, reports a sound whose name changed, and sends bank and program only when they differ from
 * the last ones sent. Finally it sends a note-on due at the beat and a note-off due one click
 * length later. Beat moments are counted from the first reading, so a late wake-up never shifts
 * later beats.
 */
#include "player/MetronomThread.h"

#include "midi/MidiData.h"
#include "ports/OutputDevice.h"

namespace player {

// Names are copied out of the table's STRINGs with their character set, so the metronome thread
// holds no STRING of the window thread.
std::shared_ptr<MetronomSounds> MetronomSounds::fromDrumTable(const midi::DrumTable& table) {
    std::vector<MetronomSound> sounds;
    sounds.reserve(table.entries.count());
    for (size_t i = 0; i < table.entries.count(); ++i) {
        const midi::DrumTableEntry& e = table.entries[i];
        sounds.push_back(MetronomSound{e.name.str(), e.name.charSet(), e.program, e.bankMsb, e.bankLsb, e.note});
    }
    return std::make_shared<MetronomSounds>(std::move(sounds));
}

// Stored atomically; the metronome thread picks it up at the next beat of that kind.
void MetronomSounds::choose(bool firstBeat, int index) {
    if (index < 0 || size_t(index) >= sounds_.size()) index = none;
    (firstBeat ? first_ : other_).store(index);
}

int MetronomSounds::chosen(bool firstBeat) const { return (firstBeat ? first_ : other_).load(); }

MetronomThread::MetronomThread(std::shared_ptr<const MetronomSounds> sounds, size_t port, uint32_t tempo,
                               uint32_t beatsPerBar, uint32_t denominator, std::string firstName, std::string otherName,
                               SoundReport report, PlayerClock* clock)
    : sounds_(std::move(sounds)),
      port_(port),
      tempo_(tempo),
      beatsPerBar_(beatsPerBar),
      denominator_(denominator),
      knownName_{std::move(otherName), std::move(firstName)},
      report_(std::move(report)),
      clock_(clock ? clock : &systemClock_) {}

// Example: tempo 120, denominator 4 gives 240000 / 120 = 2000, then 2000 / 4 = 500 ms. Each
// division truncates: tempo 7, denominator 3 gives 34285 / 3 = 11428.
uint32_t MetronomThread::beatInterval(uint32_t tempo, uint32_t denominator) {
    if (tempo == 0 || denominator == 0) return 0;
    return 240000u / tempo / denominator;
}

// Bank MSB (controller 0), bank LSB (controller 32) and program go out on channel 16 (status 0xBF
// / 0xCF). A value of 128 or more is skipped. channel_ is switched to 15 before the send, so the
// click that follows goes to the same channel.
void MetronomThread::sendVoice(const MetronomSound& sound, uint8_t& lastProgram, uint8_t& lastMsb, uint8_t& lastLsb) {
    auto send = [&](uint32_t message) {
        midi::MidiEvent event;
        event.message = message;
        ports::sendEvent(port_, event, false);
    };
    if (sound.bankMsb < 128 && sound.bankMsb != lastMsb) {
        channel_.store(15);
        send(midi::packMessage(0xBF, 0, sound.bankMsb));
    }
    if (sound.bankLsb < 128 && sound.bankLsb != lastLsb) {
        channel_.store(15);
        send(midi::packMessage(0xBF, 32, sound.bankLsb));
    }
    if (sound.program < 128 && sound.program != lastProgram) {
        channel_.store(15);
        send(midi::packMessage(0xCF, sound.program));
    }
}

void MetronomThread::ExecuteThread() {
    // Every run starts on channel 10 again, even if an earlier run had switched to 16.
    channel_.store(9);
    const uint32_t interval = beatInterval(tempo_, denominator_);
    // Nothing is sent and the thread's priority is not raised when there is no beat length, no
    // beats per bar or no sound list.
    if (interval == 0 || beatsPerBar_ == 0 || !sounds_) return;
    tix::raiseToTimingPriority();
    systemClock_.setLeadForPorts({port_});
    // The first click is due one output lead from now, which is also where the clock's Start tick
    // lies.
    uint64_t next = clock_->nowMicroseconds() + clock_->leadMicroseconds();
    uint64_t beat = 0;
    // 255 matches no valid value, so the first sound with a bank or program always sends it.
    uint8_t lastProgram = 255, lastMsb = 255, lastLsb = 255;
    clockOut_.setTimeline(ClockTimeline(double(tempo_)));
    clockOut_.start(next);
    const ClockStopGuard clockStop(clockOut_);
    while (!terminated.load()) {
        if (clockOut_.waitUntil(*this, next) || terminated.load()) break;
        // Example in 3/4: beats 0, 3, 6 and so on take the first-beat sound.
        const bool firstBeat = beat % beatsPerBar_ == 0;
        const int index = sounds_->chosen(firstBeat);
        // Without a sound (an empty drum table) the beat passes in silence.
        if (index != MetronomSounds::none) {
            const MetronomSound& sound = sounds_->sounds()[size_t(index)];
            // The known names start as the names given to the constructor, so a sound matching its
            // stored name is never reported.
            std::string& known = knownName_[firstBeat ? 1 : 0];
            if (sound.name != known) {
                known = sound.name;
                if (report_) report_(firstBeat, index);
            }
            sendVoice(sound, lastProgram, lastMsb, lastLsb);
            // Read after sendVoice, so a switch to channel 16 already applies to this click.
            const uint8_t channel = channel_.load();
            // Each with the moment it is due, so a port that places messages at their frame clicks
            // exactly on the beat.
            ports::sendShortMessage(port_, midi::packMessage(uint8_t(0x90 | channel), sound.note,
                                                             firstBeat ? strongVelocity : weakVelocity), next);
            // A stop request cuts the click short but never leaves the note sounding.
            const bool stopped = clockOut_.sending()
                                     ? clockOut_.waitUntil(*this, next + uint64_t(clickLengthMs) * 1000, false)
                                     : clock_->wait(*this, clickLengthMs);
            // A stopped wait sends the note-off at once; otherwise it is due exactly one click
            // length after the beat.
            ports::sendShortMessage(port_, midi::packMessage(uint8_t(0x80 | channel), sound.note, releaseVelocity),
                                    stopped ? platform::dueNow : next + uint64_t(clickLengthMs) * 1000);
            // Kept even when they are 255, so a later sound with a real value sends it again.
            lastProgram = sound.program;
            lastMsb = sound.bankMsb;
            lastLsb = sound.bankLsb;
        }
        // Example at 500 ms per beat: beats are due at start + 0, 500000, 1000000 microseconds,
        // however late each wake-up was.
        next += uint64_t(interval) * 1000;
        ++beat;
    }
}

}  // namespace player

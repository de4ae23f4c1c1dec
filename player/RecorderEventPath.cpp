#include "player/RecorderEventPath.h"

#include <vector>

#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace player {

namespace {

bool reportable(uint32_t message) { return isNoteMessage(message) && ((message >> 8) & 0xFF) <= 127; }

}  // namespace

void RecorderEventPath::routeEvent(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort) {
    routeEventAt(event, inputPort, outputPort, platform::dueNow);
}

void RecorderEventPath::routeEventAt(const midi::MidiEvent& event, int64_t inputPort, size_t outputPort,
                                     platform::DueTime due) {
    if (dropNoteOffs_.load() && isNoteOff(event.message)) return;
    if (inputPort != noInputPort && reportable(event.message)) {
        hooks_.reportNote(event.message, size_t(inputPort), NoteSide::input);
    }
    if (filterEnabled_.load() && !rules_.empty()) {
        // One list per thread (player or window), reused: routing an event allocates nothing once
        // the list has grown to the number of rules that apply at once.
        thread_local std::vector<RuleEmission> sends;
        sends.clear();
        const bool applied = rules_.apply(event, inputPort, sends);
        // Sent after the rule lock is gone: a port lock is never taken under it.
        for (RuleEmission& send : sends) {
            emitEvent(ruleTarget(send.outputPort, inputPort, outputPort), std::move(send.event), due);
        }
        sends.clear();  // no system-exclusive block stays held between events
        if (inputPort != noInputPort || applied) return;
    }
    size_t target = outputPort;
    if (inputPort != noInputPort) target = ruleTarget(controllerOutput, inputPort, outputPort);
    emitEvent(target, event, due);
}

void RecorderEventPath::emitEvent(size_t port, midi::MidiEvent event, platform::DueTime due) {
    if (dropNoteOffs_.load() && isNoteOff(event.message)) return;
    if (reportable(event.message)) hooks_.reportNote(event.message, port, NoteSide::output);
    if ((event.message & 0xF0) == 0x90 && event.data2() == 0) {
        event.message = midi::packMessage(uint8_t(0x80 | event.channel()), event.data1(), 0);
    }
    if (midi::MidiData* song = hooks_.recordingSong()) {
        event.track = uint16_t(port);
        if (event.sequence < 0) event.sequence = int32_t(song->eventCount());
        song->insertEventAt(event, song->findInsertPosition(event));
    }
    if (port < ports::outputDeviceCount()) ports::sendEvent(port, event, false, due);
}

void RecorderEventPath::applyThrough(size_t defaultPort) {
    if (hooks_.playingOrRecording()) return;
    if (!throughEnabled_.load()) {
        hooks_.closeInputs();
        hooks_.clearPianoDisplay();
        throughPorts_.resetHeld();
        throughPorts_.releaseAll();
        return;
    }
    if (hooks_.openSelectedInputs() == 0) {
        hooks_.showNoInputError();
        return;
    }
    const size_t count = ports::outputDeviceCount();
    // Without the filter an input's events go to the port named like the input's instrument
    // (routeEvent), so that port opens with the default port: else a keyboard would never reach its
    // own sound module.
    std::vector<bool> wanted(count, filterEnabled_.load());
    if (defaultPort < count) wanted[defaultPort] = true;
    for (size_t input = 0; input < ports::inputDeviceCount(); ++input) {
        if (!ports::isInputDeviceOpen(input)) continue;
        const size_t port = ports::findOutputDevice(ports::inputDeviceInstrument(input));
        if (port < count) wanted[port] = true;
    }
    std::vector<size_t> keep;
    for (size_t port = 0; port < count; ++port)
        if (wanted[port]) keep.push_back(port);
    throughPorts_.releaseAllBut(keep);
    for (size_t port : keep) {
        if (!throughPorts_.hold(port)) continue;
        for (uint8_t channel = 0; channel < 16; ++channel) {
            ports::sendShortMessage(port, midi::packMessage(uint8_t(0xB0 | channel), 122, 0));
            hooks_.applyChannelSetting(port, channel);
        }
    }
}

}  // namespace player

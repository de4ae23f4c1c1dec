// The one table of window message numbers above the window framework's own: the MIDI input
// notifications of the input ports, the notifications posted by worker threads, and one private
// range per window kind. A window that picks its own messages from its range can never take a MIDI
// input or a worker notification for one of its own, whatever the number of input ports. Adding a
// window kind adds its range here. Constants only; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "paneo/MessageRange.h"
#include "ports/InputDevice.h"

namespace bridge {

using paneo::kFirstUserMessage;
using paneo::kFrameworkMessages;
using paneo::MessageRange;

// An input port has two message numbers (PostedMidiInput.h): its short messages at
// kMidiInputMessages.first + index and its system-exclusive notification at
// kMidiInputMessages.first + number of inputs + index, so the range needs two per port.
inline constexpr uint32_t kMaxMidiInputPorts = uint32_t(ports::maxInputDevices);

// Private ranges are this large; a window needing more takes two neighbouring ones.
inline constexpr uint32_t kWindowRangeSize = 64;

inline constexpr MessageRange kMidiInputMessages{"MIDI input", kFirstUserMessage,
                                                 kFirstUserMessage + 2 * kMaxMidiInputPorts - 1};
// Notifications that player and meter threads post to their windows: song ended, caption change,
// note report for the piano display, start and stop of the meter windows, position text of the loop
// player.
inline constexpr MessageRange kWorkerNotifications{"worker notifications", kMidiInputMessages.last + 1,
                                                   kMidiInputMessages.last + kWindowRangeSize};

// One number for each worker notification.
inline constexpr uint32_t kSongEndedMessage = kWorkerNotifications.at(0);
inline constexpr uint32_t kCaptionChangeMessage = kWorkerNotifications.at(1);
inline constexpr uint32_t kNoteReportMessage = kWorkerNotifications.at(2);
inline constexpr uint32_t kMeterStartMessage = kWorkerNotifications.at(3);
inline constexpr uint32_t kMeterStopMessage = kWorkerNotifications.at(4);
inline constexpr uint32_t kLoopPositionMessage = kWorkerNotifications.at(5);
// The port tables changed (a port appeared, vanished or returned): port lists are filled again.
inline constexpr uint32_t kPortListMessage = kWorkerNotifications.at(6);

namespace detail {
constexpr MessageRange windowRange(const char* owner, uint32_t slot) {
    const uint32_t first = kWorkerNotifications.last + 1 + slot * kWindowRangeSize;
    return MessageRange{owner, first, first + kWindowRangeSize - 1};
}
}  // namespace detail

// Each window kind's own messages (those it posts to itself or its children post to it).
inline constexpr MessageRange kRecorderWindowMessages = detail::windowRange("recorder window", 0);
inline constexpr MessageRange kFilterWindowMessages = detail::windowRange("filter window", 1);
inline constexpr MessageRange kChannelsWindowMessages = detail::windowRange("channel settings window", 2);
inline constexpr MessageRange kMetronomWindowMessages = detail::windowRange("metronome window", 3);
inline constexpr MessageRange kEditorWindowMessages = detail::windowRange("event editor", 4);
inline constexpr MessageRange kInstrumentWindowMessages = detail::windowRange("instrument window", 5);
inline constexpr MessageRange kDrumWindowMessages = detail::windowRange("drum window", 6);
inline constexpr MessageRange kLoopEditorMessages = detail::windowRange("loop editor", 7);
inline constexpr MessageRange kSynthesizerWindowMessages = detail::windowRange("synthesizer window", 8);
inline constexpr MessageRange kMeterWindowMessages = detail::windowRange("meter windows", 9);
inline constexpr MessageRange kDeviceDialogMessages = detail::windowRange("device dialog", 10);
inline constexpr MessageRange kToolWindowMessages = detail::windowRange("tool window", 11);

// The whole table, in ascending order.
inline constexpr std::array kMessageRanges{
    kFrameworkMessages,
    kMidiInputMessages,
    kWorkerNotifications,
    kRecorderWindowMessages,
    kFilterWindowMessages,
    kChannelsWindowMessages,
    kMetronomWindowMessages,
    kEditorWindowMessages,
    kInstrumentWindowMessages,
    kDrumWindowMessages,
    kLoopEditorMessages,
    kSynthesizerWindowMessages,
    kMeterWindowMessages,
    kDeviceDialogMessages,
    kToolWindowMessages,
};

// True when every range is well formed and starts after the previous one ends.
template <size_t N>
constexpr bool rangesAscendAndAreDisjoint(const std::array<MessageRange, N>& ranges) {
    for (size_t i = 0; i < N; ++i) {
        if (ranges[i].last < ranges[i].first) return false;
        if (i > 0 && ranges[i].first <= ranges[i - 1].last) return false;
    }
    return true;
}

// The range that holds message, or nullptr when none does.
constexpr const MessageRange* findMessageRange(uint32_t message) {
    for (const MessageRange& r : kMessageRanges)
        if (r.contains(message)) return &r;
    return nullptr;
}

static_assert(rangesAscendAndAreDisjoint(kMessageRanges), "message ranges overlap");
static_assert(kMidiInputMessages.first == kFirstUserMessage, "MIDI input numbers start at the first user message");
static_assert(kMidiInputMessages.size() == 2 * kMaxMidiInputPorts, "two numbers per input port");

}  // namespace bridge

// Filter rules: which events of the recorder's event path go where, on which channel, transposed
// and with which velocity.
//
// A rule listens to one input (or any) and one channel (or any); for note messages it applies when
// the note number meets its condition against `note`, for every other message only with the
// condition notNote. An applying rule sends a changed copy of the event to its output: re-channelled
// (never a system message), transposed by `noteOffset`, its velocity re-scaled by `newVolume`:
//   "+n" / "-n"   v + n
//   "n%"          v * n / 100, rounded
//   "Auto..."     v * autoFactor / 100, rounded; the factor starts where the first velocity maps to
//                 127 and falls whenever a louder one would exceed 127 (text becomes "Auto <factor>")
//   "n"           n
//   empty         v unchanged
// A note-on with velocity 0 keeps it; results are limited to 0..127. A note offset that moves the
// note outside 0..127 drops that message (the rule still applies, so a stop flag still ends the
// list): note-on and note-off of one key meet the same rule, so no note is left hanging and no port
// or display ever sees a note number above 127.
//
// Threads: FilterRule and the free functions are plain values, for one thread at a time.
// FilterRuleList is the one list the recorder's player thread and window thread share. It holds a
// mutex around the rules, taken briefly per event by apply() (which only computes what to send;
// sending happens after the lock is released) and per edit by the window. Every text in the list
// owns its own STRING block: texts enter and leave the list as private copies, because STRING
// counts its users without atomics. So apply() may change a rule's autoFactor and newVolume while
// the filter window edits another field, without a data race.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/String.h"
#include "midi/MidiData.h"

namespace player {

// inputIndex: any input.
constexpr int32_t anyInput = -1;
// outputPort: the port whose name or instrument is the input's instrument (the caller's port for
// played events and when none matches); shown as "Controller".
constexpr int32_t controllerOutput = -1;
// outputPort: the caller's port (the window's default port for input); shown as resource text 341.
constexpr int32_t standardOutput = -2;
// channel: any channel; actionChannel: keep the channel.
constexpr uint8_t anyChannel = 16;
constexpr uint8_t keepChannel = 16;

// Condition of a rule (`condition`): for notes, the event's note number against `note`.
enum FilterCondition : int32_t {
    noteBelow = 0,
    noteAtMost = 1,
    noteEqual = 2,
    noteAtLeast = 3,
    noteAbove = 4,
    notNote = 5,  // every message that is not a note message
};

struct FilterRule {
    tix::STRING name;        // shown in the rule list; defaults are looked up by name
    tix::STRING inputName;   // an input's instrument, or the all-inputs text (340)
    tix::STRING outputName;  // a port's instrument, "Controller" or "Standard" (341)
    int32_t inputIndex = anyInput;          // input port index, or anyInput
    int32_t outputPort = controllerOutput;  // port index, controllerOutput or standardOutput
    uint8_t channel = anyChannel;           // 0..15, or anyChannel
    uint8_t note = 0;                       // 0..127, for condition
    int32_t condition = noteAtLeast;        // FilterCondition
    uint8_t actionChannel = keepChannel;    // 0..15, or keepChannel
    int8_t noteOffset = 0;                  // added to note numbers
    bool stopFlag = false;                  // no later rule after this one applied
    tix::STRING newVolume;                  // velocity rule; empty = keep
    double autoFactor = 0;                  // percent of the "Auto" rule; 0 = not yet set
};

// Note messages are statuses 0x8n and 0x9n; a note-off is 0x8n or 0x9n with velocity 0.
bool isNoteMessage(uint32_t message) noexcept;
bool isNoteOff(uint32_t message) noexcept;

// The same rule with texts that share no STRING block with rule's (safe to hand to another thread).
FilterRule privateCopy(const FilterRule& rule);

// The velocity rule of rule for velocity v (1..127); "Auto" updates autoFactor and newVolume.
// Returns 0..127. An empty newVolume returns v.
uint8_t applyVelocityRule(FilterRule& rule, uint8_t velocity);

// What applying one rule to an event gives.
struct RuleOutcome {
    bool applies = false;   // the rule took the event
    bool dropped = false;   // it applied but sends nothing (note moved outside 0..127)
    midi::MidiEvent event;  // the changed copy to send when applies && !dropped
};
// Applies rule to event from inputPort (-1: played). Changes only the rule's Auto state.
RuleOutcome applyRule(FilterRule& rule, const midi::MidiEvent& event, int64_t inputPort);

// Where an applying rule sends: outputPort when >= 0; callerPort for standardOutput, and for
// controllerOutput with a played event (inputPort -1); for controllerOutput with input, the output
// port named like the input's instrument, else callerPort. Other negative values: ports::noPort.
// Calls the port tables (the input's instrument): window thread for input events.
size_t ruleTarget(int32_t outputPort, int64_t inputPort, size_t callerPort);

// Integer and decimal value of a text as the C library reads them: leading blanks, sign, digits
// (and for the decimal a fraction), stopping at the first other character; 0 when there are none.
// Saturates instead of overflowing.
int64_t leadingInteger(const char* text) noexcept;
double leadingDecimal(const char* text) noexcept;

// One send that the rules asked for.
struct RuleEmission {
    int32_t outputPort;     // the rule's outputPort, resolved by ruleTarget after the lock is gone
    midi::MidiEvent event;  // the changed copy
};

class FilterRuleList {
public:
    // --- any thread ---
    size_t size() const;
    bool empty() const { return size() == 0; }
    // Applies the rules in order to event (Algorithms of the filter): appends what to send to out,
    // returns true when at least one rule applied. Takes the lock for the time of the computation.
    bool apply(const midi::MidiEvent& event, int64_t inputPort, std::vector<RuleEmission>& out);

    // --- window thread (the filter window, the settings file) ---
    // Private copies of all rules / of one (index must be valid).
    std::vector<FilterRule> rules() const;
    FilterRule rule(size_t index) const;
    // Replaces all rules / appends / replaces one with private copies of the given ones.
    void assign(const std::vector<FilterRule>& rules);
    void append(const FilterRule& rule);
    void set(size_t index, const FilterRule& rule);
    // Changes rule index in place under the lock (fn must not call back into the list); the
    // rule's texts are made private afterwards. False when index is out of range.
    bool update(size_t index, const std::function<void(FilterRule&)>& fn);
    // Removes rule index; false when out of range.
    bool remove(size_t index);
    // Swaps rule index with the one before it; false when index is 0 or out of range.
    bool moveUp(size_t index);
    // Index of the first rule named name, or SIZE_MAX.
    size_t find(const tix::STRING& name) const;
    // For each channel c = 0..15: a rule noteRuleName + (c + 1) (condition noteAtLeast, note 0) and
    // a rule "Control" + (c + 1) (condition notNote), each unless one of that name exists; channel =
    // actionChannel = c, stop set, velocity newVolume, any input, output "Controller". inputName is
    // allInputsText. Returns the number of rules added.
    size_t addDefaults(const tix::STRING& noteRuleName, const tix::STRING& newVolume,
                       const tix::STRING& allInputsText);

private:
    mutable std::mutex lock_;
    std::vector<FilterRule> rules_;
};

}  // namespace player

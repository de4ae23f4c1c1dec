/*
 * Rewrites MIDI events according to filter rules, and keeps the ordered rule list that the event
 * path consults. A rule matches by input port and channel, then by a note condition (other
 * messages match only notNote). A matching rule may move the channel, transpose the note and
 * rewrite the velocity, and ruleTarget turns its output field into a port. FilterRuleList guards
 * its rules with one mutex. apply works on the stored rules themselves, because an Auto velocity
 * rule keeps adjusting its factor; each rule passing in or out is made private.
 */
#include "player/FilterRule.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "foundation/Convert.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace player {

namespace {

// Rebuilds the text from its characters, length and character set instead of assigning it; a null
// text becomes a default STRING.
tix::STRING privateText(const tix::STRING& text) {
    if (text.isNull()) return {};
    return tix::STRING(text.c_str(), text.length(), text.charSet());
}

void makePrivate(FilterRule& rule) {
    rule.name = privateText(rule.name);
    rule.inputName = privateText(rule.inputName);
    rule.outputName = privateText(rule.outputName);
    rule.newVolume = privateText(rule.newVolume);
}

const char* skipBlanks(const char* p) noexcept {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    return p;
}

bool startsWithAuto(const tix::STRING& text) noexcept {
    const char* p = text.c_str();
    static const char kAuto[] = "auto";
    // Stops at the text's end: the terminating zero never equals a letter of "auto", so a shorter
    // text fails before any read past it.
    for (size_t i = 0; i < 4; ++i) {
        if (std::tolower(static_cast<unsigned char>(p[i])) != kAuto[i]) return false;
    }
    return true;
}

// "Auto " followed by the factor (at most 15 significant digits, no trailing zeros).
tix::STRING autoText(double factor) { return tix::STRING("Auto ") + tix::floatToString(factor, 0, -1); }

uint8_t limitVelocity(double value) noexcept {
    if (!(value > 0)) return 0;  // also NaN
    if (value > 127) return 127;
    return static_cast<uint8_t>(value);
}

}  // namespace

bool isNoteMessage(uint32_t message) noexcept {
    const uint32_t kind = message & 0xF0;
    return kind == 0x80 || kind == 0x90;
}

bool isNoteOff(uint32_t message) noexcept {
    const uint32_t kind = message & 0xF0;
    // Velocity sits in bits 16–23; a note-on with velocity 0 is a note-off too.
    return kind == 0x80 || (kind == 0x90 && ((message >> 16) & 0xFF) == 0);
}

FilterRule privateCopy(const FilterRule& rule) {
    FilterRule copy = rule;
    makePrivate(copy);
    return copy;
}

int64_t leadingInteger(const char* text) noexcept {
    if (!text) return 0;
    const char* p = skipBlanks(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 10 - 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // value stops growing once it reaches limit, so a long run of digits never overflows; the
        // digits are still read.
        if (value < limit) value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

double leadingDecimal(const char* text) noexcept {
    if (!text) return 0;
    const char* p = skipBlanks(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    double value = 0;
    // No exponent is read; "12.5%" gives 12.5, and a text without digits gives 0.
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    if (*p == '.') {
        double scale = 0.1;
        for (++p; *p >= '0' && *p <= '9'; ++p, scale /= 10) value += (*p - '0') * scale;
    }
    return negative ? -value : value;
}

uint8_t applyVelocityRule(FilterRule& rule, uint8_t velocity) {
    const tix::STRING& text = rule.newVolume;
    if (text.empty()) return velocity;
    const double v = velocity;
    const char first = text.c_str()[0];
    // The forms are tried in order: a sign means an offset, a final '%' a scale, "auto" the
    // adjusted factor, and anything else a fixed velocity. The sign wins, so "+50%" adds 50. For
    // example, "-20" on 100 gives 80, and "50%" on 101 gives trunc(50.5 + 0.5) = 51.
    if (first == '+' || first == '-') return limitVelocity(v + double(leadingInteger(text.c_str())));
    if (text.lastChar() == '%') return limitVelocity(std::trunc(v * leadingDecimal(text.c_str()) / 100 + 0.5));
    if (startsWithAuto(text)) {
        if (velocity == 0) return 0;
        // autoFactor 0 means no factor yet. The first velocity sets the factor that lifts it to
        // 127: 100 gives 127 and the text "Auto 127", and a later 80 then gives trunc(101.6 + 0.5)
        // = 102.
        if (rule.autoFactor == 0) {
            rule.autoFactor = 12700.0 / v;
            rule.newVolume = autoText(rule.autoFactor);
        }
        double r = std::trunc(v * rule.autoFactor / 100 + 0.5);
        // A velocity louder than any seen before would pass 127, so the factor is lowered to fit
        // it: 110 gives 127, with a factor of about 115.45 from then on. The factor only ever
        // falls.
        if (r > 127) {
            rule.autoFactor = 12700.0 / v;
            rule.newVolume = autoText(rule.autoFactor);
            r = 127;
        }
        return limitVelocity(r);
    }
    return limitVelocity(double(leadingInteger(text.c_str())));
}

RuleOutcome applyRule(FilterRule& rule, const midi::MidiEvent& event, int64_t inputPort) {
    RuleOutcome outcome;
    // A rule for another input port or channel leaves the event untouched.
    if (rule.inputIndex != anyInput && int64_t(rule.inputIndex) != inputPort) return outcome;
    if (rule.channel != anyChannel && rule.channel != event.channel()) return outcome;

    midi::MidiEvent copy = event;
    const uint8_t status = event.status();
    // Only channel messages (status below 0xF0) take the action channel, and only when it names
    // one of the 16 channels; a larger value keeps the event's channel.
    if (rule.actionChannel < 16 && status < 0xF0) {
        copy.message = (copy.message & ~uint32_t(0x0F)) | rule.actionChannel;
    }
    if (isNoteMessage(event.message)) {
        const uint8_t note = event.data1();
        bool holds = false;
        // For notes, notNote and any unknown condition never hold.
        switch (rule.condition) {
            case noteBelow: holds = note < rule.note; break;
            case noteAtMost: holds = note <= rule.note; break;
            case noteEqual: holds = note == rule.note; break;
            case noteAtLeast: holds = note >= rule.note; break;
            case noteAbove: holds = note > rule.note; break;
            default: holds = false; break;
        }
        if (!holds) return outcome;
        outcome.applies = true;
        const int moved = int(note) + rule.noteOffset;
        if (moved < 0 || moved > 127) {
            // A note number the ports and the display cannot take: the message is dropped. Its
            // note-off meets the same rule, so nothing is left sounding.
            outcome.dropped = true;
            return outcome;
        }
        uint8_t velocity = event.data2();
        // A velocity of 0 stays 0, so a note-on used as a note-off still ends its note. The low
        // status byte already carries the new channel.
        if (velocity != 0 && !rule.newVolume.empty()) velocity = applyVelocityRule(rule, velocity);
        copy.message = midi::packMessage(uint8_t(copy.message & 0xFF), uint8_t(moved), velocity);
    } else {
        if (rule.condition != notNote) return outcome;
        outcome.applies = true;
    }
    outcome.event = std::move(copy);
    return outcome;
}

// A port of zero or more is used as it is, and standardOutput is the caller's port.
// controllerOutput is the output device found for the instrument of the event's input device.
// Played events (input -1), unknown inputs and instruments without an output fall back to the
// caller's port. Any other negative value gives noPort.
size_t ruleTarget(int32_t outputPort, int64_t inputPort, size_t callerPort) {
    if (outputPort >= 0) return size_t(outputPort);
    if (outputPort == standardOutput) return callerPort;
    if (outputPort != controllerOutput) return ports::noPort;
    if (inputPort < 0 || size_t(inputPort) >= ports::inputDeviceCount()) return callerPort;
    const size_t found = ports::findOutputDevice(ports::inputDeviceInstrument(size_t(inputPort)));
    return found == ports::noPort ? callerPort : found;
}

// --- FilterRuleList ---

size_t FilterRuleList::size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rules_.size();
}

bool FilterRuleList::apply(const midi::MidiEvent& event, int64_t inputPort, std::vector<RuleEmission>& out) {
    std::lock_guard<std::mutex> guard(lock_);
    bool anyApplied = false;
    // Each rule sees the original event, not the previous rule's result. Every applying rule that
    // does not drop the event adds one emission, and a stop flag ends the scan even if its rule
    // dropped the event. The result is true whenever any rule applied, so out may still be empty;
    // out is appended to, never cleared.
    for (FilterRule& rule : rules_) {
        RuleOutcome outcome = applyRule(rule, event, inputPort);
        if (!outcome.applies) continue;
        anyApplied = true;
        if (!outcome.dropped) out.push_back({rule.outputPort, std::move(outcome.event)});
        if (rule.stopFlag) break;
    }
    return anyApplied;
}

std::vector<FilterRule> FilterRuleList::rules() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<FilterRule> copies;
    copies.reserve(rules_.size());
    for (const FilterRule& rule : rules_) copies.push_back(privateCopy(rule));
    return copies;
}

FilterRule FilterRuleList::rule(size_t index) const {
    std::lock_guard<std::mutex> guard(lock_);
    return privateCopy(rules_.at(index));
}

void FilterRuleList::assign(const std::vector<FilterRule>& rules) {
    // The copies are made before the lock is taken, so other threads wait only for the swap.
    std::vector<FilterRule> copies;
    copies.reserve(rules.size());
    for (const FilterRule& rule : rules) copies.push_back(privateCopy(rule));
    std::lock_guard<std::mutex> guard(lock_);
    rules_.swap(copies);
    // copies (the old rules) go when the lock is gone; their blocks are private to the list.
}

void FilterRuleList::append(const FilterRule& rule) {
    FilterRule copy = privateCopy(rule);
    std::lock_guard<std::mutex> guard(lock_);
    rules_.push_back(std::move(copy));
}

void FilterRuleList::set(size_t index, const FilterRule& rule) {
    FilterRule copy = privateCopy(rule);
    std::lock_guard<std::mutex> guard(lock_);
    if (index < rules_.size()) std::swap(rules_[index], copy);
}

// fn runs under the list's mutex, so it must not call back into this list; the strings it sets are
// made private afterwards.
bool FilterRuleList::update(size_t index, const std::function<void(FilterRule&)>& fn) {
    std::lock_guard<std::mutex> guard(lock_);
    if (index >= rules_.size()) return false;
    fn(rules_[index]);
    makePrivate(rules_[index]);
    return true;
}

bool FilterRuleList::remove(size_t index) {
    // removed is declared before the guard, so the removed rule is destroyed after the lock is
    // released, as the replaced rule in set is.
    FilterRule removed;
    std::lock_guard<std::mutex> guard(lock_);
    if (index >= rules_.size()) return false;
    removed = std::move(rules_[index]);
    rules_.erase(rules_.begin() + std::ptrdiff_t(index));
    return true;
}

bool FilterRuleList::moveUp(size_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    if (index == 0 || index >= rules_.size()) return false;
    std::swap(rules_[index], rules_[index - 1]);
    return true;
}

// Names compare byte for byte; the first match wins.
size_t FilterRuleList::find(const tix::STRING& name) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < rules_.size(); ++i) {
        if (rules_[i].name.view() == name.view()) return i;
    }
    return SIZE_MAX;
}

size_t FilterRuleList::addDefaults(const tix::STRING& noteRuleName, const tix::STRING& newVolume,
                                   const tix::STRING& allInputsText) {
    size_t added = 0;
    // Each channel gets two rules, numbered 1 to 16. One is a note rule (noteAtLeast 0, so every
    // note), the other a "Control" rule for other messages; both send to controllerOutput and stop
    // the scan. Names already present are skipped, so a repeat call adds only what is missing; the
    // count is 0 to 32.
    for (uint8_t c = 0; c < 16; ++c) {
        const tix::STRING number = tix::intToString(c + 1);
        const tix::STRING names[2] = {privateText(noteRuleName) + number, tix::STRING("Control") + number};
        for (int kind = 0; kind < 2; ++kind) {
            if (find(names[kind]) != SIZE_MAX) continue;
            FilterRule rule;
            rule.name = names[kind];
            rule.inputName = allInputsText;
            rule.outputName = "Controller";
            rule.inputIndex = anyInput;
            rule.outputPort = controllerOutput;
            rule.channel = c;
            rule.actionChannel = c;
            rule.note = 0;
            rule.condition = kind == 0 ? noteAtLeast : notNote;
            rule.noteOffset = 0;
            rule.stopFlag = true;
            rule.newVolume = newVolume;
            rule.autoFactor = 0;
            append(rule);
            ++added;
        }
    }
    return added;
}

}  // namespace player

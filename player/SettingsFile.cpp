/*
 * Saves and loads the recorder's settings as an XML document whose root element is MIDI_SETTINGS.
 * buildSettingsDocument writes the switches, the player and recorder choices, one CHANNEL_SETTINGS
 * element per output port, the filter rules and the metronome sounds. readSettingsDocument reads
 * them back into a SettingsTarget in the same order, matching port names first exactly and then
 * ignoring case. Numbers are read through Reader, so a bad value throws with the element and
 * attribute named. When a throw ends the reading of channels or filters, the matching Loaded call
 * still runs before the error goes on, so the window shows what was read.
 */
#include "player/SettingsFile.h"

#include <cerrno>
#include <string>

#include "foundation/Convert.h"
#include "foundation/Exceptions.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace player {

using tix::STRING;
using tix::xml::Any;
using tix::xml::Element;

namespace {

constexpr uint8_t channelCount = 16;

STRING boolText(bool value) { return STRING(value ? "true" : "false"); }

// An empty name matches nothing, not even another empty name, so ports without a name or
// instrument are never chosen by it.
bool sameNameIgnoringCase(const STRING& a, const STRING& b) {
    if (a.empty() || b.empty()) return false;
    return a.toUtf8().equalsIgnoreCase(b.toUtf8());
}

// Numbers of the file. Each names the element and the attribute when it fails, so the user learns
// where the file is wrong.
class Reader {
public:
    explicit Reader(const Element& element) : element_(element) {}

    STRING text(const char* attribute) const { return element_.getAttribute(attribute); }

    // Returns whatever convert returns. It rethrows the same error object after adding where it
    // came from, so the caller still sees the converter's own detail first.
    template <class Convert>
    auto guarded(const char* attribute, Convert convert) const {
        const STRING value = text(attribute);
        try {
            return convert(value);
        } catch (tix::BadNumericFormatError& e) {
            e.addDetail(STRING(("in element " + element_.getTag().str() + ", attribute " + attribute).c_str()));
            throw;
        }
    }

    uint8_t u8(const char* attribute) const {
        return guarded(attribute, [&](const STRING& t) { return tix::toUint8Checked(t.c_str()); });
    }
    int8_t s8(const char* attribute) const {
        return guarded(attribute, [&](const STRING& t) { return tix::toInt8Checked(t.c_str()); });
    }
    // An empty value is refused here with the detail "(empty)", and guarded then adds the element
    // and attribute to it.
    uint32_t u32(const char* attribute) const {
        return guarded(attribute, [&](const STRING& t) {
            if (t.empty()) {
                tix::BadNumericFormatError empty;
                empty.addDetail("(empty)");
                throw empty;
            }
            return tix::toUint32(t.c_str());
        });
    }
    bool boolean(const char* attribute) const {
        return guarded(attribute, [&](const STRING& t) { return settingsBool(t); });
    }

private:
    const Element& element_;
};

// Written attribute names match readChannels: EFFECT_k and SOUND_k for each index k of the
// setting's arrays, for example EFFECT_0, EFFECT_1.
void addChannel(Any& parent, uint8_t channel, const ports::ChannelSetting& s) {
    auto* e = new Any("CHANNEL");
    e->setAttribute("CHANNEL", tix::uintToString(channel));
    e->setAttribute("ACTIVE", boolText(s.active));
    e->setAttribute("GROUP", s.group);
    e->setAttribute("VOICE", s.voice);
    e->setAttribute("PROGRAM", tix::uintToString(s.program));
    e->setAttribute("BANK_MSB", tix::uintToString(s.bankMsb));
    e->setAttribute("BANK_LSB", tix::uintToString(s.bankLsb));
    e->setAttribute("STEREO_POS", tix::intToString(s.stereoPos));
    e->setAttribute("VOLUME", tix::uintToString(s.volume));
    e->setAttribute("EXPRESSION", tix::uintToString(s.expression));
    for (size_t k = 0; k < s.effects.size(); ++k)
        e->setAttribute(STRING(("EFFECT_" + std::to_string(k)).c_str()), tix::uintToString(s.effects[k]));
    for (size_t k = 0; k < s.sounds.size(); ++k)
        e->setAttribute(STRING(("SOUND_" + std::to_string(k)).c_str()), tix::uintToString(s.sounds[k]));
    parent.addObject(e);
}

void addFilter(Any& parent, const FilterRule& rule, const SettingsTexts& texts) {
    auto* e = new Any("FILTER");
    e->setAttribute("NAME", rule.name);
    // The all-inputs choice is saved as allInputsWord whether the rule holds the window's own text
    // or the word itself. A file read in another language then still finds it, because
    // readFilterSettings maps the word back to texts.allInputs.
    const bool allInputs = sameNameIgnoringCase(rule.inputName, texts.allInputs) ||
                           sameNameIgnoringCase(rule.inputName, STRING(allInputsWord));
    e->setAttribute("FILTER_MIDI_IN", allInputs ? STRING(allInputsWord) : rule.inputName);
    e->setAttribute("FILTER_CHANNEL", tix::uintToString(rule.channel));
    e->setAttribute("CONDITION", tix::intToString(rule.condition));
    e->setAttribute("NOTE", tix::uintToString(rule.note));
    // A rule counts as standard by its port value or by its shown name, so both forms are saved as
    // standardOutputWord.
    const bool standard = rule.outputPort == standardOutput ||
                          sameNameIgnoringCase(rule.outputName, texts.standardOutput);
    e->setAttribute("FILTER_MIDI_OUT", standard ? STRING(standardOutputWord) : rule.outputName);
    e->setAttribute("ACTION_CHANNEL", tix::uintToString(rule.actionChannel));
    e->setAttribute("NOTE_OFFSET", tix::intToString(rule.noteOffset));
    e->setAttribute("NEW_VOLUME", rule.newVolume);
    // Saved as 1 or 0, and read back with u32, so any nonzero number loads as set.
    e->setAttribute("STOP_FLAG", STRING(rule.stopFlag ? "1" : "0"));
    parent.addObject(e);
}

void readChannels(const Element& element, size_t port, SettingsTarget& target);

void readChannelSettings(const Element& element, SettingsTarget& target) {
    const Reader attributes(element);
    // The port comes from the instrument name, else the device name, else the target's default
    // port.
    size_t port = ports::noPort;
    if (const STRING instrument = attributes.text("instrument"); !instrument.empty())
        port = findOutputByName(instrument);
    if (port == ports::noPort) {
        if (const STRING device = attributes.text("device"); !device.empty()) port = findOutputByName(device);
    }
    if (port == ports::noPort || port >= ports::outputDeviceCount()) port = target.defaultPort();
    // Reached only when even the default port is out of the table, for example when there are no
    // output ports at all.
    if (port >= ports::outputDeviceCount()) return;  // no port at all to hold them

    // Every channel is made inactive first, so a channel without a CHANNEL element in the file
    // ends up inactive. The rest of its stored setting is kept.
    for (uint8_t c = 0; c < channelCount; ++c) {
        ports::ChannelSetting s = ports::channelSetting(port, c);
        s.active = false;
        ports::setChannelSetting(port, c, s);
    }
    // The channel settings window shows what was read, also when a bad number ends the reading.
    try {
        readChannels(element, port, target);
    } catch (...) {
        target.channelSettingsLoaded(port);
        throw;
    }
    target.channelSettingsLoaded(port);
}

void readChannels(const Element& element, size_t port, SettingsTarget& target) {
    for (size_t i = 0; i < element.getNumObjects(); ++i) {
        const Element* child = element.getElement(i);
        if (child && child->getTag() == "CHANNEL") {
            const Reader r(*child);
            const uint8_t channel = r.u8("CHANNEL");
            ports::ChannelSetting s;
            // A CHANNEL without ACTIVE counts as active, so files that lack the attribute still
            // turn their channels on.
            s.active = r.text("ACTIVE").empty() ? true : r.boolean("ACTIVE");
            s.group = r.text("GROUP");
            s.voice = r.text("VOICE");
            s.program = r.u8("PROGRAM");
            s.bankMsb = r.u8("BANK_MSB");
            s.bankLsb = r.u8("BANK_LSB");
            s.volume = r.u8("VOLUME");
            s.expression = r.u8("EXPRESSION");
            // The attribute names are built the same way addChannel writes them. Any missing or
            // bad one throws and ends the reading of this element.
            for (size_t k = 0; k < s.effects.size(); ++k) s.effects[k] = r.u8(("EFFECT_" + std::to_string(k)).c_str());
            for (size_t k = 0; k < s.sounds.size(); ++k) s.sounds[k] = r.u8(("SOUND_" + std::to_string(k)).c_str());
            s.stereoPos = r.s8("STEREO_POS");
            // A port has sixteen channels: a setting for any other is not stored anywhere.
            if (channel < channelCount) ports::setChannelSetting(port, channel, s);
        }
        if (ports::isOutputDeviceOpen(port))
            for (uint8_t c = 0; c < channelCount; ++c) target.applyChannelSetting(port, c);
    }
}

void readFilterSettings(const Element& element, SettingsTarget& target, const SettingsTexts& texts) {
    FilterRuleList& list = target.filterRules();
    // The old rules are cleared before reading. If a bad number throws, the list keeps only the
    // rules appended so far.
    list.assign({});
    for (size_t i = 0; i < element.getNumObjects(); ++i) {
        const Element* child = element.getElement(i);
        if (!child || child->getTag() != "FILTER") continue;
        const Reader r(*child);
        FilterRule rule;
        rule.name = r.text("NAME");
        const STRING in = r.text("FILTER_MIDI_IN");
        if (in.equalsIgnoreCase(STRING(allInputsWord))) {
            rule.inputName = texts.allInputs;
            // An input name not found among the ports keeps its text but gets anyInput, so the
            // rule applies to every input.
            rule.inputIndex = anyInput;
        } else {
            rule.inputName = in;
            const size_t input = findInputByName(in);
            rule.inputIndex = input == SIZE_MAX ? anyInput : int32_t(input);
        }
        rule.channel = r.u8("FILTER_CHANNEL");
        rule.condition = int32_t(r.u32("CONDITION"));
        rule.note = r.u8("NOTE");
        const STRING out = r.text("FILTER_MIDI_OUT");
        if (out.equalsIgnoreCase(STRING(controllerWord))) {
            rule.outputName = out;
            rule.outputPort = controllerOutput;
        } else if (out.equalsIgnoreCase(STRING(standardOutputWord))) {
            rule.outputName = texts.standardOutput;
            rule.outputPort = standardOutput;
        } else {
            rule.outputName = out;
            const size_t port = findOutputByName(out);
            // An output name not found keeps its text, but the rule sends to controllerOutput
            // instead.
            rule.outputPort = port == ports::noPort ? controllerOutput : int32_t(port);
        }
        rule.actionChannel = r.u8("ACTION_CHANNEL");
        rule.noteOffset = r.s8("NOTE_OFFSET");
        rule.newVolume = r.text("NEW_VOLUME");
        // autoFactor is not saved, so every loaded rule starts with 0.
        rule.autoFactor = 0;
        rule.stopFlag = r.text("STOP_FLAG").empty() ? false : r.u32("STOP_FLAG") != 0;
        list.append(rule);
    }
}

}  // namespace

// For example, "t" and "True" give true, "F" gives false, and "1" gives true through toInt32.
// boolText writes "true" or "false", which the first two tests accept.
bool settingsBool(const STRING& text) {
    if (text.equalsIgnoreCase(STRING("T")) || text.equalsIgnoreCase(STRING("TRUE"))) return true;
    if (text.equalsIgnoreCase(STRING("F")) || text.equalsIgnoreCase(STRING("FALSE"))) return false;
    return tix::toInt32(text.c_str()) != 0;
}

// The exact match of findOutputDevice wins. Otherwise the ports are scanned from the last down, by
// device name or instrument ignoring case. With matches at ports 1 and 3, the result is 3.
size_t findOutputByName(const STRING& text) {
    if (text.empty()) return ports::noPort;
    const size_t exact = ports::findOutputDevice(text);
    if (exact != ports::noPort) return exact;
    for (size_t i = ports::outputDeviceCount(); i-- > 0;) {
        if (sameNameIgnoringCase(ports::outputDeviceName(i), text) ||
            sameNameIgnoringCase(ports::outputDeviceInstrument(i), text))
            return i;
    }
    return ports::noPort;
}

// The same search as findOutputByName over the inputs, returning SIZE_MAX when nothing matches.
size_t findInputByName(const STRING& text) {
    if (text.empty()) return SIZE_MAX;
    const size_t exact = ports::findInputDevice(text);
    if (exact != SIZE_MAX) return exact;
    for (size_t i = ports::inputDeviceCount(); i-- > 0;) {
        if (sameNameIgnoringCase(ports::inputDeviceName(i), text) ||
            sameNameIgnoringCase(ports::inputDeviceInstrument(i), text))
            return i;
    }
    return SIZE_MAX;
}

std::unique_ptr<Any> buildSettingsDocument(const RecorderSettings& settings, const std::vector<FilterRule>& rules,
                                           const SettingsTexts& texts) {
    auto root = std::make_unique<Any>("MIDI_SETTINGS");
    root->setAttribute("FILTER_ENABLED", boolText(settings.filterEnabled));
    root->setAttribute("MIDI_THROUGH", boolText(settings.throughEnabled));
    root->setAttribute("MIDI_PLAYER", settings.playerText);
    root->setAttribute("MIDI_RECORDER", settings.allInputsSelected ? STRING(allInputsWord) : settings.recorderText);
    // Every output port gets an element, even one with no channel in it, so its instrument and
    // device names are always written.
    for (size_t port = 0; port < ports::outputDeviceCount(); ++port) {
        auto* element = new Any("CHANNEL_SETTINGS");
        element->setAttribute("instrument", ports::outputDeviceInstrument(port));
        element->setAttribute("device", ports::outputDeviceName(port));
        for (uint8_t c = 0; c < channelCount; ++c) {
            const ports::ChannelSetting s = ports::channelSetting(port, c);
            // A channel is written only when both group and voice are set. Others are left out and
            // load as inactive.
            if (!s.group.empty() && !s.voice.empty()) addChannel(*element, c, s);
        }
        root->addObject(element);
    }
    auto* filters = new Any("FILTER_SETTINGS");
    for (const FilterRule& rule : rules) addFilter(*filters, rule, texts);
    root->addObject(filters);
    auto* metronome = new Any("METRONOM_SETTINGS");
    metronome->setAttribute("FIRST_METRONOM", settings.firstMetronomSound);
    metronome->setAttribute("OTHER_METRONOM", settings.otherMetronomSound);
    root->addObject(metronome);
    return root;
}

bool saveSettingsFile(const STRING& path, const RecorderSettings& settings, const std::vector<FilterRule>& rules,
                      const SettingsTexts& texts) {
    const std::unique_ptr<Any> root = buildSettingsDocument(settings, rules, texts);
    return tix::xml::writeXmlFile(path, *root);
}

void readSettingsDocument(const Element& root, SettingsTarget& target, const SettingsTexts& texts) {
    const Reader r(root);
    if (const STRING recorder = r.text("MIDI_RECORDER"); !recorder.empty()) {
        if (recorder.equalsIgnoreCase(STRING(allInputsWord))) {
            // Selecting the index just past the last input stands for the all-inputs choice. With
            // three inputs, that index is 3.
            target.selectInput(ports::inputDeviceCount());
        } else {
            const size_t input = findInputByName(recorder);
            // An unknown input name falls back to input 0, not to the all-inputs choice.
            target.selectInput(input == SIZE_MAX ? 0 : input);
        }
    }
    if (const STRING player = r.text("MIDI_PLAYER"); !player.empty()) {
        const size_t port = findOutputByName(player);
        target.selectOutputPort(port == ports::noPort ? 0 : port);
    }
    // A missing attribute leaves the switch as it is, instead of turning it off.
    if (!r.text("FILTER_ENABLED").empty()) target.setFilterEnabled(r.boolean("FILTER_ENABLED"));
    if (!r.text("MIDI_THROUGH").empty()) target.setThrough(r.boolean("MIDI_THROUGH"));

    // Channel settings are read before the filters, and each CHANNEL_SETTINGS element finds its
    // own port, so two elements naming the same port both apply to it in file order.
    for (size_t i = 0; i < root.getNumObjects(); ++i) {
        const Element* child = root.getElement(i);
        if (child && child->getTag() == "CHANNEL_SETTINGS") readChannelSettings(*child, target);
    }
    if (const Element* filters = root.getElement(STRING("FILTER_SETTINGS"))) {
        // The filter window shows what was read, also when a bad number ends the reading.
        try {
            readFilterSettings(*filters, target, texts);
        } catch (...) {
            target.filterRulesLoaded();
            throw;
        }
        target.filterRulesLoaded();
    }
    if (const Element* metronome = root.getElement(STRING("METRONOM_SETTINGS"))) {
        target.setMetronomeSounds(metronome->getAttribute("FIRST_METRONOM"), metronome->getAttribute("OTHER_METRONOM"));
    }
}

// readXmlDocument is given the expected root tag MIDI_SETTINGS and a description of the file. It
// sets root through its last argument, and the document is held until the read ends.
bool loadSettingsFile(const STRING& path, SettingsTarget& target, const SettingsTexts& texts) {
    const Element* root = nullptr;
    const std::unique_ptr<tix::xml::Document> document =
        tix::xml::readXmlDocument(path, "MIDI_SETTINGS", "a settings file", root);
    readSettingsDocument(*root, target, texts);
    return true;
}

}  // namespace player

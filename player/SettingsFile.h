// The recorder's settings file (".mset"): the whole live set-up in one XML document with the root
// MIDI_SETTINGS: the default output port and the input choice, the filter and through switches, the
// channel settings of every output port, the filter rules and the metronome's two sounds.
//
// Ports and inputs are stored by name (a port's instrument or its platform name, an input's
// instrument), never by index, so a file stays valid when ports come and go. The words "Alle" (all
// inputs), "Standard" (the default output) and "Controller" are fixed in the file; the texts the
// windows show for them (which depend on the language) are mapped to and from them. Names are
// compared without regard to case.
//
// The document, in the order it is written:
//   MIDI_SETTINGS  FILTER_ENABLED MIDI_THROUGH MIDI_PLAYER MIDI_RECORDER
//     CHANNEL_SETTINGS instrument device        (one per output port, in table order)
//       CHANNEL CHANNEL ACTIVE GROUP VOICE PROGRAM BANK_MSB BANK_LSB STEREO_POS VOLUME EXPRESSION
//               EFFECT_0..EFFECT_4 SOUND_0..SOUND_4   (channels with a group and a voice)
//     FILTER_SETTINGS
//       FILTER NAME FILTER_MIDI_IN FILTER_CHANNEL CONDITION NOTE FILTER_MIDI_OUT ACTION_CHANNEL
//              NOTE_OFFSET NEW_VOLUME STOP_FLAG
//     METRONOM_SETTINGS FIRST_METRONOM OTHER_METRONOM
//
// Threads: window thread (the channel settings' texts belong to it; see ports/OutputDevice.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/String.h"
#include "foundation/Xml.h"
#include "player/FilterRule.h"

namespace player {

// The fixed words of the file.
inline constexpr const char* allInputsWord = "Alle";
inline constexpr const char* standardOutputWord = "Standard";
inline constexpr const char* controllerWord = "Controller";

// The texts the windows show for all inputs (text 340) and the default output (text 341).
struct SettingsTexts {
    tix::STRING allInputs;
    tix::STRING standardOutput;
};

// What the recorder window contributes besides the port table and its rules.
struct RecorderSettings {
    bool filterEnabled = false;
    bool throughEnabled = false;
    tix::STRING playerText;          // the port chooser's text: the default port's instrument
    tix::STRING recorderText;        // the input chooser's text: an input's instrument
    bool allInputsSelected = false;  // the input chooser's all-inputs entry (written as "Alle")
    tix::STRING firstMetronomSound;
    tix::STRING otherMetronomSound;
};

// The document for settings, rules and the channel settings of every port of the output table.
// The caller owns the result.
std::unique_ptr<tix::xml::Any> buildSettingsDocument(const RecorderSettings& settings,
                                                     const std::vector<FilterRule>& rules,
                                                     const SettingsTexts& texts);

// Writes the document to path through the atomic save: the XML declaration (version 1.0, encoding
// "iso-8859-1") on its own line, then the root. False with errno set when the file cannot be
// written; an existing file is then left as it was.
bool saveSettingsFile(const tix::STRING& path, const RecorderSettings& settings,
                      const std::vector<FilterRule>& rules, const SettingsTexts& texts);

// What loading changes, called in the order the file is read. Window thread.
class SettingsTarget {
public:
    virtual ~SettingsTarget() = default;
    // MIDI_RECORDER: select entry of the input chooser (the input index; inputDeviceCount() is the
    // all-inputs entry), then open the selected inputs whatever the through switch says.
    virtual void selectInput(size_t entry) = 0;
    // MIDI_PLAYER: select port in the port chooser; it becomes the default port.
    virtual void selectOutputPort(size_t port) = 0;
    // The default port (after selectOutputPort): channel settings of unknown ports go there.
    virtual size_t defaultPort() const = 0;
    // FILTER_ENABLED: the switch and its check box.
    virtual void setFilterEnabled(bool on) = 0;
    // MIDI_THROUGH: the check box, then MIDI through applied.
    virtual void setThrough(bool on) = 0;
    // After each child of a CHANNEL_SETTINGS element, for channels 0..15 of an open port.
    virtual void applyChannelSetting(size_t port, uint8_t channel) = 0;
    // After a CHANNEL_SETTINGS element: the channel settings window shows its channel again.
    virtual void channelSettingsLoaded(size_t port) = 0;
    // FILTER_SETTINGS: the list to fill (emptied first), and afterwards the filter window refreshed.
    virtual FilterRuleList& filterRules() = 0;
    virtual void filterRulesLoaded() = 0;
    // METRONOM_SETTINGS: the two sound names (empty when absent).
    virtual void setMetronomeSounds(const tix::STRING& first, const tix::STRING& other) = 0;
};

// Reads a settings document whose root is root (tag MIDI_SETTINGS is not checked here) into
// target and the port table, in this order: MIDI_RECORDER, MIDI_PLAYER, FILTER_ENABLED,
// MIDI_THROUGH (each only when not empty), every CHANNEL_SETTINGS child, FILTER_SETTINGS,
// METRONOM_SETTINGS.
// - CHANNEL_SETTINGS: the port named by "instrument", else by "device", else the default port; all
//   sixteen of its settings made inactive, then each CHANNEL child stored into its channel. A
//   CHANNEL attribute outside 0..15 skips that child. A missing ACTIVE reads as true.
// - FILTER: "Alle" -> inputName allInputs and any input; "Controller" -> outputPort -1; "Standard"
//   -> outputName standardOutput and outputPort -2; other names looked up (none: -1). autoFactor 0.
// A number that is missing, empty or malformed throws the conversion error (BadNumericFormatError,
// IntegerOverflowError, IntegerUnderflowError) with a detail naming the element and the attribute;
// everything read before it stays in effect.
void readSettingsDocument(const tix::xml::Element& root, SettingsTarget& target, const SettingsTexts& texts);

// Parses path and reads its MIDI_SETTINGS root; true when it was read. A file that is empty, not XML
// or has another root throws tix::xml::WrongDocumentError with nothing changed. Throws
// OpenReadError when the file cannot be read, and what readSettingsDocument throws.
bool loadSettingsFile(const tix::STRING& path, SettingsTarget& target, const SettingsTexts& texts);

// Boolean attribute values: "T", "TRUE", "F", "FALSE" in any case, else a decimal integer that is
// true when not 0 (a malformed one throws BadNumericFormatError).
bool settingsBool(const tix::STRING& text);

// Port and input lookup by name for the file: the exact lookup of the port tables first, then the
// last entry whose name or instrument matches without regard to case. SIZE_MAX when none.
size_t findOutputByName(const tix::STRING& text);
size_t findInputByName(const tix::STRING& text);

}  // namespace player

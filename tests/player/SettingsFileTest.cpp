// The settings file on loopback ports: the exact document, a save-load-save round trip that gives
// the same bytes, the fixed words "Alle", "Standard" and "Controller" in either language, the
// fallbacks for names that match nothing, and a bad number that stops the reading where it is.
// Also the messages a channel setting sends.
#include "player/SettingsFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/Exceptions.h"
#include "midi/MidiData.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "player/ChannelSettingSend.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace fs = std::filesystem;
using player::FilterRule;
using player::RecorderSettings;
using player::SettingsTexts;
using tix::STRING;

namespace {

// The window side of loading: records what the reading asks, in order.
class TestTarget : public player::SettingsTarget {
public:
    // Each override appends one readable line to calls, so a test can check the whole order of
    // what the reading asked for with a single vector comparison.
    void selectInput(size_t entry) override { calls.push_back("input " + std::to_string(entry)); }
    // The chosen port is also kept, so defaultPort() answers with the port the file selected. In
    // the hand-written file, unmatched channels fall to port 0 because MIDI_PLAYER picked port 0.
    void selectOutputPort(size_t port) override {
        calls.push_back("port " + std::to_string(port));
        defaultPort_ = port;
    }
    size_t defaultPort() const override { return defaultPort_; }
    void setFilterEnabled(bool on) override { calls.push_back(std::string("filter ") + (on ? "on" : "off")); }
    void setThrough(bool on) override { calls.push_back(std::string("through ") + (on ? "on" : "off")); }
    // Channel applications go into their own list of (port, channel) pairs because they come in
    // runs of sixteen. Mixing them into calls would bury the order checks.
    void applyChannelSetting(size_t port, uint8_t channel) override { applied.push_back({port, channel}); }
    void channelSettingsLoaded(size_t port) override { calls.push_back("channels " + std::to_string(port)); }
    // The reading fills this list directly and then calls filterRulesLoaded, which only records
    // "rules". The tests read the loaded rules from here.
    player::FilterRuleList& filterRules() override { return rules; }
    void filterRulesLoaded() override { calls.push_back("rules"); }
    void setMetronomeSounds(const STRING& first, const STRING& other) override {
        calls.push_back("metronome " + first.str() + " / " + other.str());
    }

    // Every call except applyChannelSetting, in the order the reading made them.
    std::vector<std::string> calls;
    std::vector<std::pair<size_t, uint8_t>> applied;
    player::FilterRuleList rules;
    // Starts at 0, so port 0 is the default until the file selects another port.
    size_t defaultPort_ = 0;
};

// Builds an active setting with group, voice, program and bank. Every other field keeps its
// ChannelSetting default.
ports::ChannelSetting voiceSetting(const char* group, const char* voice, uint8_t program, uint8_t msb, uint8_t lsb) {
    ports::ChannelSetting s;
    s.active = true;
    s.group = group;
    s.voice = voice;
    s.program = program;
    s.bankMsb = msb;
    s.bankLsb = lsb;
    return s;
}

// Reads in binary mode so the CRLF line ends of a saved file are compared byte for byte. If the
// file cannot be opened, nothing is inserted and the result is empty.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh temporary folder, a store and the port lists built from loopback devices.
// Channel settings live with the output devices, so TearDown releases them before the next test.
class SettingsFileTest : public ::testing::Test {
protected:
    // Ports: 0 "Out A" (instrument "Grand"), 1 "Out B", 2 the synthesizer. Inputs: 0 "Keys"
    // (instrument "Stage Keys"), 1 "Pads".
    void SetUp() override {
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        // mkdtemp replaces the XXXXXX in place and returns null on failure. The ASSERT then ends
        // SetUp, and the test body is skipped.
        char tmpl[] = "/tmp/sonolux-settingsfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // These instrument names are what the file writes and matches against. Port 0 is saved as
        // instrument "Grand", and input 0 is known by its recorder name "Stage Keys".
        std::ofstream(dir + "/s.ini") << "[Out A]\nplayInstrument=Grand\n[Keys]\nrecInstrument=Stage Keys\n";
        // Two loopback outputs and two inputs. The built output list has a third port after them,
        // which appears as the third CHANNEL_SETTINGS element of a saved document.
        backend = std::make_unique<platform::LoopbackMidiBackend>(std::vector<std::string>{"Out A", "Out B"},
                                                                  std::vector<std::string>{"Keys", "Pads"});
        store = std::make_unique<platform::SettingsStore>(dir + "/s.ini", "");
        ports::buildOutputDevices(*backend, *store);
        ports::buildInputDevices(*backend, *store);
    }
    void TearDown() override {
        ports::releaseAllOutputDevices();
        // Deletes the folder together with every file a test wrote into it.
        fs::remove_all(dir);
    }
    std::string file(const char* name) { return dir + "/" + name; }
    // Binary mode writes hand-made documents exactly as given, with no line-end translation.
    void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // An ASSERT inside a helper returns only from the helper. A failed load is reported, but the
    // calling test goes on with its checks.
    void load(const std::string& path, TestTarget& target, const SettingsTexts& texts) {
        ASSERT_TRUE(player::loadSettingsFile(STRING(path.c_str()), target, texts));
    }

    // The display names for the all-inputs entry and the default output in each language. The file
    // itself stores fixed words instead, as the tests below show.
    const SettingsTexts english{"All inputs", "Default output"};
    const SettingsTexts german{"Alle Eingänge", "Standardausgang"};
    std::string dir;
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::unique_ptr<platform::SettingsStore> store;
};

// Pins the exact bytes. CRLF after every line but the last, attributes in a fixed order, & escaped
// as &amp;, and an empty element for each port that has no voiced channel. Out B's instrument
// falls back to its device name.
TEST_F(SettingsFileTest, TheDocumentHasItsElementsAndAttributesInTheirOrder) {
    ports::ChannelSetting piano = voiceSetting("Piano", "Grand & Co", 0, 128, 128);
    // The stereo position is written as the stored -64. Conversion to a controller value happens
    // only when messages are built.
    piano.stereoPos = -64;
    piano.effects = {1, 2, 3, 4, 5};
    piano.sounds = {6, 7, 8, 9, 10};
    piano.volume = 100;
    piano.expression = 90;
    ports::setChannelSetting(0, 3, piano);
    // A setting without a voice is not written, however it is set.
    ports::ChannelSetting half = voiceSetting("Strings", "", 48, 0, 0);
    // Port 1 therefore gets an empty CHANNEL_SETTINGS element, although its setting has a group
    // and a program.
    ports::setChannelSetting(1, 0, half);

    RecorderSettings s;
    s.filterEnabled = true;
    s.throughEnabled = false;
    s.playerText = "Grand";
    s.recorderText = "Stage Keys";
    s.firstMetronomSound = "High Wood Block";
    s.otherMetronomSound = "Low Wood Block";
    FilterRule a;
    a.name = "Split";
    a.inputName = "Stage Keys";
    a.inputIndex = 0;
    a.channel = 16;
    a.condition = player::noteAtLeast;
    a.note = 60;
    a.outputName = "Default output";
    // With outputPort set to standardOutput, the file writes the fixed word "Standard" rather than
    // the English outputName.
    a.outputPort = player::standardOutput;
    a.actionChannel = 2;
    a.noteOffset = -12;
    a.newVolume = "Auto 127";
    a.stopFlag = true;
    const std::string path = file("order.mset");
    // The English texts let the save recognise "Default output" as the standard output's display
    // name.
    ASSERT_TRUE(player::saveSettingsFile(STRING(path.c_str()), s, {a}, english));
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n"
        "<MIDI_SETTINGS FILTER_ENABLED=\"true\" MIDI_THROUGH=\"false\" MIDI_PLAYER=\"Grand\" "
        "MIDI_RECORDER=\"Stage Keys\">\r\n"
        "<CHANNEL_SETTINGS instrument=\"Grand\" device=\"Out A\">\r\n"
        "<CHANNEL CHANNEL=\"3\" ACTIVE=\"true\" GROUP=\"Piano\" VOICE=\"Grand &amp; Co\" PROGRAM=\"0\" "
        "BANK_MSB=\"128\" BANK_LSB=\"128\" STEREO_POS=\"-64\" VOLUME=\"100\" EXPRESSION=\"90\" EFFECT_0=\"1\" "
        "EFFECT_1=\"2\" EFFECT_2=\"3\" EFFECT_3=\"4\" EFFECT_4=\"5\" SOUND_0=\"6\" SOUND_1=\"7\" SOUND_2=\"8\" "
        "SOUND_3=\"9\" SOUND_4=\"10\" />\r\n"
        "</CHANNEL_SETTINGS>\r\n"
        "<CHANNEL_SETTINGS instrument=\"Out B\" device=\"Out B\" />\r\n"
        "<CHANNEL_SETTINGS instrument=\"Dideduvoderuzuv\" device=\"Dideduvoderuzuv\" />\r\n"
        "<FILTER_SETTINGS>\r\n"
        "<FILTER NAME=\"Split\" FILTER_MIDI_IN=\"Stage Keys\" FILTER_CHANNEL=\"16\" CONDITION=\"3\" NOTE=\"60\" "
        "FILTER_MIDI_OUT=\"Standard\" ACTION_CHANNEL=\"2\" NOTE_OFFSET=\"-12\" NEW_VOLUME=\"Auto 127\" "
        "STOP_FLAG=\"1\" />\r\n"
        "</FILTER_SETTINGS>\r\n"
        "<METRONOM_SETTINGS FIRST_METRONOM=\"High Wood Block\" OTHER_METRONOM=\"Low Wood Block\" />\r\n"
        "</MIDI_SETTINGS>";
    // The whole document is compared in one string, so any change of order, spacing or escaping
    // fails here.
    EXPECT_EQ(readAll(path), expected);
}

TEST_F(SettingsFileTest, SaveLoadSaveGivesTheSameBytes) {
    ports::ChannelSetting organ = voiceSetting("Organ", "Drawbar Organ", 16, 0, 3);
    organ.stereoPos = 20;
    organ.sounds = {64, 70, 64, 10, 64};
    ports::setChannelSetting(0, 0, organ);
    ports::ChannelSetting bass = voiceSetting("Bass", "Fretless Bass", 35, 121, 0);
    // An inactive setting that has a voice is still saved. It reads back inactive, as checked
    // below.
    bass.active = false;
    ports::setChannelSetting(1, 15, bass);
    RecorderSettings s;
    s.throughEnabled = true;
    s.playerText = "Out B";
    // The all-inputs entry is selected under its German name, so the file stores "Alle". Loading
    // selects entry 2, the one after the two real inputs.
    s.allInputsSelected = true;
    s.recorderText = "Alle Eingänge";
    s.firstMetronomSound = "Claves";
    // One rule for each kind of output: the standard output, the word "Controller", and a port
    // named by its device.
    FilterRule any, controller, port;
    any.name = "All";
    any.inputName = german.allInputs;
    any.outputName = german.standardOutput;
    any.outputPort = player::standardOutput;
    any.newVolume = "50%";
    controller.name = "Keys to their sound";
    controller.inputName = "Stage Keys";
    controller.inputIndex = 0;
    controller.outputName = "Controller";
    controller.condition = player::notNote;
    controller.channel = 9;
    port.name = "To B";
    port.inputName = "Pads";
    port.inputIndex = 1;
    port.outputName = "Out B";
    port.outputPort = 1;
    port.noteOffset = 7;
    const std::string first = file("first.mset"), second = file("second.mset");
    ASSERT_TRUE(player::saveSettingsFile(STRING(first.c_str()), s, {any, controller, port}, german));

    // Everything the file holds is wiped before it is read back.
    for (size_t p = 0; p < ports::outputDeviceCount(); ++p)
        for (uint8_t c = 0; c < 16; ++c) ports::setChannelSetting(p, c, ports::ChannelSetting{});
    // Loading goes through a fresh target after every channel was wiped, so all the checks below
    // see only what came from the file.
    TestTarget target;
    load(first, target, german);
    // The reading reports in a fixed order: input, port, filter, through, each port's channels in
    // file order, rules, then metronome. The second metronome sound was left empty.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"input 2", "port 1", "filter off", "through on", "channels 0",
                                                      "channels 1", "channels 2", "rules",
                                                      "metronome Claves / "}));
    // rules() returns a copy, which is saved again below without touching the target.
    const std::vector<FilterRule> rules = target.rules.rules();
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].inputName.str(), german.allInputs.str());
    EXPECT_EQ(rules[0].inputIndex, player::anyInput);
    EXPECT_EQ(rules[0].outputPort, player::standardOutput);
    EXPECT_EQ(rules[1].inputIndex, 0);
    EXPECT_EQ(rules[1].outputPort, player::controllerOutput);
    EXPECT_EQ(rules[2].outputPort, 1);
    EXPECT_EQ(ports::channelSetting(0, 0).voice.str(), "Drawbar Organ");
    EXPECT_FALSE(ports::channelSetting(1, 15).active);

    // The same RecorderSettings, but the rules as they were loaded. Equal bytes show that loading
    // kept everything the save writes.
    ASSERT_TRUE(player::saveSettingsFile(STRING(second.c_str()), s, rules, german));
    const std::string a = readAll(first), b = readAll(second);
    // Without this check, two empty files would pass the comparison.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

// The same file name is reused, so each language overwrites the previous iteration's file.
TEST_F(SettingsFileTest, AlleMeansAllInputsInEitherLanguage) {
    for (const SettingsTexts& texts : {english, german}) {
        SCOPED_TRACE(texts.allInputs.str());
        RecorderSettings s;
        s.allInputsSelected = true;
        s.recorderText = texts.allInputs;
        FilterRule rule;
        rule.name = "r";
        rule.inputName = texts.allInputs;
        const std::string path = file("alle.mset");
        ASSERT_TRUE(player::saveSettingsFile(STRING(path.c_str()), s, {rule}, texts));
        const std::string text = readAll(path);
        // The stored word is "Alle" whichever language's display name was given.
        EXPECT_NE(text.find("MIDI_RECORDER=\"Alle\""), std::string::npos) << text;
        EXPECT_NE(text.find("FILTER_MIDI_IN=\"Alle\""), std::string::npos) << text;

        TestTarget target;
        load(path, target, texts);
        ASSERT_FALSE(target.calls.empty());
        EXPECT_EQ(target.calls[0], "input 2");  // the all-inputs entry comes after the two inputs
        ASSERT_EQ(target.rules.size(), 1u);
        EXPECT_EQ(target.rules.rule(0).inputName.str(), texts.allInputs.str());
        EXPECT_EQ(target.rules.rule(0).inputIndex, player::anyInput);
    }
}

// The attributes come in an order the save never uses, with a comment node, lower-case names and
// missing attributes. The expected calls show the reading does not depend on attribute order.
TEST_F(SettingsFileTest, AHandWrittenFileLoadsWithItsEdgeCases) {
    // Port 1 had an active voice: its empty element makes all sixteen inactive.
    ports::setChannelSetting(1, 4, voiceSetting("Brass", "Trumpet", 56, 0, 0));
    // Only an open port has its channels applied, which is what produces the 32 applications
    // checked below.
    ASSERT_TRUE(ports::openOutputDevice(0));
    const std::string path = file("hand.mset");
    write(path,
          "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
          "<!-- written by hand -->\n"
          "<MIDI_SETTINGS MIDI_PLAYER=\"grand\" MIDI_RECORDER=\"Nobody\" MIDI_THROUGH=\"T\" FILTER_ENABLED=\"0\">\n"
          "  <CHANNEL_SETTINGS instrument=\"Out B\" device=\"\"/>\n"
          "  <CHANNEL_SETTINGS instrument=\"Theremin\" device=\"Nowhere\">\n"
          "    <CHANNEL CHANNEL=\"2\" GROUP=\"Synth Lead\" VOICE=\"Square\" PROGRAM=\"+80\" BANK_MSB=\"128\"\n"
          "             BANK_LSB=\"0\" STEREO_POS=\"-10\" VOLUME=\"90\" EXPRESSION=\"127\" EFFECT_0=\"40\"\n"
          "             EFFECT_1=\"0\" EFFECT_2=\"0\" EFFECT_3=\"0\" EFFECT_4=\"0\" SOUND_0=\"64\" SOUND_1=\"64\"\n"
          "             SOUND_2=\"64\" SOUND_3=\"64\" SOUND_4=\"64\"/>\n"
          "    <CHANNEL CHANNEL=\"16\" GROUP=\"X\" VOICE=\"Y\" PROGRAM=\"1\" BANK_MSB=\"0\" BANK_LSB=\"0\" STEREO_POS=\"0\"\n"
          "             VOLUME=\"1\" EXPRESSION=\"1\" EFFECT_0=\"0\" EFFECT_1=\"0\" EFFECT_2=\"0\" EFFECT_3=\"0\"\n"
          "             EFFECT_4=\"0\" SOUND_0=\"0\" SOUND_1=\"0\" SOUND_2=\"0\" SOUND_3=\"0\" SOUND_4=\"0\"/>\n"
          "  </CHANNEL_SETTINGS>\n"
          "  <FILTER_SETTINGS>\n"
          "    <FILTER NAME=\"Louder\" FILTER_MIDI_IN=\"pads\" FILTER_CHANNEL=\"0\" CONDITION=\"3\" NOTE=\"0\"\n"
          "            FILTER_MIDI_OUT=\"standard\" ACTION_CHANNEL=\"16\" NOTE_OFFSET=\"0\" NEW_VOLUME=\"Auto 127\"/>\n"
          "    <FILTER NAME=\"Lost\" FILTER_MIDI_IN=\"Nobody\" FILTER_CHANNEL=\"16\" CONDITION=\"5\" NOTE=\"0\"\n"
          "            FILTER_MIDI_OUT=\"Theremin\" ACTION_CHANNEL=\"16\" NOTE_OFFSET=\"-128\" NEW_VOLUME=\"\"\n"
          "            STOP_FLAG=\"7\"/>\n"
          "  </FILTER_SETTINGS>\n"
          "</MIDI_SETTINGS>\n");
    TestTarget target;
    // There is no METRONOM_SETTINGS element, so setMetronomeSounds is not called. Through "T"
    // reads as on and filter "0" as off.
    load(path, target, german);
    // Unknown input: entry 0; "grand" is port 0's instrument in another case.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"input 0", "port 0", "filter off", "through on", "channels 1",
                                                      "channels 0", "rules"}));
    for (uint8_t c = 0; c < 16; ++c) EXPECT_FALSE(ports::channelSetting(1, c).active) << int(c);
    // The instrument and the device match no port: the default port (0) takes the channel.
    const ports::ChannelSetting lead = ports::channelSetting(0, 2);
    EXPECT_TRUE(lead.active);  // no ACTIVE attribute
    EXPECT_EQ(lead.voice.str(), "Square");
    // The leading plus in "+80" is accepted as part of the number.
    EXPECT_EQ(lead.program, 80);
    EXPECT_EQ(lead.bankMsb, 128);
    EXPECT_EQ(lead.stereoPos, -10);
    EXPECT_EQ(lead.effects[0], 40);
    // Channel 16 does not exist: nothing stored, not even into a neighbour.
    for (size_t p = 0; p < ports::outputDeviceCount(); ++p)
        for (uint8_t c = 0; c < 16; ++c) EXPECT_NE(ports::channelSetting(p, c).voice.str(), "Y");
    // Port 0 is open: after each of its two children every channel was applied.
    ASSERT_EQ(target.applied.size(), 32u);
    EXPECT_EQ(target.applied.front(), (std::pair<size_t, uint8_t>{0, 0}));
    EXPECT_EQ(target.applied.back(), (std::pair<size_t, uint8_t>{0, 15}));

    const std::vector<FilterRule> rules = target.rules.rules();
    ASSERT_EQ(rules.size(), 2u);
    // "standard" in lower case also means the standard output. Its name is replaced by the German
    // display text.
    EXPECT_EQ(rules[0].inputIndex, 1);  // "pads" finds input "Pads"
    EXPECT_EQ(rules[0].outputPort, player::standardOutput);
    EXPECT_EQ(rules[0].outputName.str(), german.standardOutput.str());
    EXPECT_EQ(rules[0].newVolume.str(), "Auto 127");
    EXPECT_EQ(rules[0].autoFactor, 0.0);
    EXPECT_FALSE(rules[0].stopFlag);  // absent
    // An input name that matches nothing becomes anyInput, but the name is kept as written.
    EXPECT_EQ(rules[1].inputIndex, player::anyInput);
    EXPECT_EQ(rules[1].inputName.str(), "Nobody");
    // "Theremin" is no port, so this rule goes to the controller output. STOP_FLAG "7" reads as
    // true.
    EXPECT_EQ(rules[1].outputPort, player::controllerOutput);
    EXPECT_EQ(rules[1].noteOffset, -128);
    EXPECT_TRUE(rules[1].stopFlag);

    // An Auto rule loaded with factor 0 starts again from the next velocity: 50 maps to 127.
    FilterRule loaded = rules[0];
    EXPECT_EQ(player::applyVelocityRule(loaded, 50), 127);
    EXPECT_EQ(loaded.newVolume.str(), "Auto 254");
}

// Each case puts one bad value into the second CHANNEL element. The cases are a word, an
// out-of-range 300, an empty value, -200 for stereo, a non-boolean ACTIVE and -1 for a sound.
TEST_F(SettingsFileTest, ABadNumberStopsTheReadingAndNamesWhereItIs) {
    struct Case {
        const char* attribute;  // of the second CHANNEL element
        const char* value;
    };
    const std::string good = "CHANNEL=\"0\" GROUP=\"Piano\" VOICE=\"Grand\" PROGRAM=\"0\" BANK_MSB=\"0\" "
                             "BANK_LSB=\"0\" STEREO_POS=\"0\" VOLUME=\"99\" EXPRESSION=\"127\" EFFECT_0=\"0\" "
                             "EFFECT_1=\"0\" EFFECT_2=\"0\" EFFECT_3=\"0\" EFFECT_4=\"0\" SOUND_0=\"64\" "
                             "SOUND_1=\"64\" SOUND_2=\"64\" SOUND_3=\"64\" SOUND_4=\"64\"";
    const Case cases[] = {
        {"VOLUME", "loud"}, {"VOLUME", "300"}, {"VOLUME", ""}, {"STEREO_POS", "-200"},
        {"ACTIVE", "maybe"}, {"SOUND_4", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + "=" + c.value);
        // Port 0 is cleared each round, so the checks below see only what this round's file
        // stored.
        for (uint8_t ch = 0; ch < 16; ++ch) ports::setChannelSetting(0, ch, ports::ChannelSetting{});
        std::string second = good;
        // 11 is the length of CHANNEL="0", so the second element is for channel 1.
        second.replace(second.find("CHANNEL=\"0\""), 11, "CHANNEL=\"1\"");
        const std::string key = std::string(" ") + c.attribute + "=\"";
        // The leading space keeps the key from matching inside a longer attribute name. Searching
        // in " " + second shifts indices by one: if VOLUME starts at i in second, at is i, and
        // start = i + 9 - 1 is the value's first character.
        if (const size_t at = (" " + second).find(key); at != std::string::npos) {
            const size_t start = at + key.size() - 1, end = second.find('"', start);
            second.replace(start, end - start, c.value);
        } else {
            // ACTIVE is not in good, so it is appended rather than replaced.
            second += key + c.value + "\"";
        }
        const std::string expectedDetail = std::string("in element CHANNEL, attribute ") + c.attribute;
        const std::string path = file("bad.mset");
        // MIDI_PLAYER "Out B" gives "port 1". The element with only device "Out A" goes to port 0.
        // There is no MIDI_RECORDER, FILTER_ENABLED or MIDI_THROUGH, so no input, filter or
        // through call is made.
        write(path, std::string("<MIDI_SETTINGS MIDI_PLAYER=\"Out B\">") +
                        "<CHANNEL_SETTINGS device=\"Out A\"><CHANNEL " + good + "/><CHANNEL " + second +
                        "/></CHANNEL_SETTINGS><FILTER_SETTINGS/><METRONOM_SETTINGS FIRST_METRONOM=\"x\"/>"
                        "</MIDI_SETTINGS>");
        TestTarget target;
        // One rule is set beforehand. A size of 1 afterwards shows the empty FILTER_SETTINGS after
        // the error was never read.
        target.rules.assign({FilterRule{}});
        try {
            player::loadSettingsFile(STRING(path.c_str()), target, english);
            ADD_FAILURE() << "no error";
        } catch (const tix::BadNumericFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(expectedDetail), std::string::npos) << e.what();
        }
        // What came before stays: the port choice and channel 0; nothing after it was read.
        EXPECT_EQ(target.calls, (std::vector<std::string>{"port 1", "channels 0"}));
        EXPECT_EQ(ports::channelSetting(0, 0).volume, 99);
        EXPECT_TRUE(ports::channelSetting(0, 0).active);
        EXPECT_TRUE(ports::channelSetting(0, 1).voice.empty());
        EXPECT_EQ(target.rules.size(), 1u);
    }
}

// The empty CONDITION in rule two is the bad number.
TEST_F(SettingsFileTest, ABadFilterNumberKeepsTheRulesReadBefore) {
    const std::string path = file("badrule.mset");
    write(path,
          "<MIDI_SETTINGS><FILTER_SETTINGS>"
          "<FILTER NAME=\"one\" FILTER_MIDI_IN=\"Alle\" FILTER_CHANNEL=\"16\" CONDITION=\"3\" NOTE=\"0\" "
          "FILTER_MIDI_OUT=\"Controller\" ACTION_CHANNEL=\"16\" NOTE_OFFSET=\"0\" NEW_VOLUME=\"\" STOP_FLAG=\"0\"/>"
          "<FILTER NAME=\"two\" FILTER_MIDI_IN=\"Alle\" FILTER_CHANNEL=\"16\" CONDITION=\"\" NOTE=\"0\" "
          "FILTER_MIDI_OUT=\"Controller\" ACTION_CHANNEL=\"16\" NOTE_OFFSET=\"0\" NEW_VOLUME=\"\" STOP_FLAG=\"0\"/>"
          "</FILTER_SETTINGS></MIDI_SETTINGS>");
    TestTarget target;
    // The inner try checks the message and rethrows, so EXPECT_THROW still sees the exception
    // type.
    EXPECT_THROW(
        {
            try {
                player::loadSettingsFile(STRING(path.c_str()), target, english);
            } catch (const tix::BadNumericFormatError& e) {
                EXPECT_NE(std::string(e.what()).find("in element FILTER, attribute CONDITION"), std::string::npos)
                    << e.what();
                throw;
            }
        },
        tix::BadNumericFormatError);
    // The rule read before the failure is kept, and "rules" is still reported.
    ASSERT_EQ(target.rules.size(), 1u);
    EXPECT_EQ(target.rules.rule(0).name.str(), "one");
    // The filter window is refreshed with what was read.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"rules"}));
}

// Each kind of file that is not a settings file is refused with its own reason, and nothing of the
// set-up changes.
TEST_F(SettingsFileTest, AFileThatIsNotASettingsFileIsRefusedWithItsReason) {
    // Each case pairs a content with the RootProblem and the exact reason text the refusal must
    // carry.
    struct Case {
        const char* name;
        std::string content;
        tix::xml::RootProblem problem;
        const char* reason;
    };
    std::string randomBytes;
    // Any byte value equal to '<' becomes 'x', so the bytes never open an element.
    for (int i = 0; i < 512; ++i) randomBytes += char((i * 73 + 11) % 251 == '<' ? 'x' : (i * 73 + 11) % 251);
    const Case cases[] = {
        {"empty.mset", "", tix::xml::RootProblem::empty, "the file is empty"},
        {"blank.mset", " \r\n\t\n", tix::xml::RootProblem::empty, "the file is empty"},
        {"other.mset", "<MIDI_LOOP><CHANNEL_SETTINGS device=\"Out A\"/></MIDI_LOOP>", tix::xml::RootProblem::wrongRoot,
         "the root element is <MIDI_LOOP>, not <MIDI_SETTINGS>"},
        {"random.mset", randomBytes, tix::xml::RootProblem::notXml, "not an XML document"},
        {"text.mset", "FILTER_ENABLED=true\n", tix::xml::RootProblem::notXml, "not an XML document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ports::setChannelSetting(0, 0, voiceSetting("Piano", "Grand", 0, 0, 0));
        const std::string path = file(c.name);
        write(path, c.content);
        TestTarget target;
        try {
            player::loadSettingsFile(STRING(path.c_str()), target, english);
            ADD_FAILURE() << "loaded";
        } catch (const tix::xml::WrongDocumentError& e) {
            EXPECT_EQ(e.problem(), c.problem);
            // The message is "Not a settings file: ", then the path, then ": " and the case's
            // reason.
            EXPECT_EQ(std::string(e.what()), "Not a settings file: " + path + ": " + c.reason);
        }
        EXPECT_TRUE(target.calls.empty());
        EXPECT_TRUE(ports::channelSetting(0, 0).active);
    }
}

TEST_F(SettingsFileTest, AFileThatCannotBeWrittenLeavesTheOldOneAndSaysWhy) {
    const std::string path = file("kept.mset");
    // This file is never a save target. Its content is checked at the end.
    write(path, "old");
    fs::create_directory(file("locked"));
    // Read and execute only, so no file can be created inside it.
    fs::permissions(file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    // Reset so that the value checked next comes from this save alone.
    errno = 0;
    EXPECT_FALSE(player::saveSettingsFile(STRING((dir + "/no/such/folder/x.mset").c_str()), {}, {}, english));
    EXPECT_EQ(errno, ENOENT);
    // A folder that cannot be written (root may write anyway).
    if (::geteuid() != 0) {
        EXPECT_FALSE(player::saveSettingsFile(STRING(file("locked/x.mset").c_str()), {}, {}, english));
    }
    // Write permission is restored so that TearDown's remove_all can delete the folder.
    fs::permissions(file("locked"), fs::perms::owner_all);
    EXPECT_EQ(readAll(path), "old");
}

TEST(ChannelSettingMessagesTest, WhatASettingSends) {
    ports::ChannelSetting s;
    s.active = true;
    s.group = "Piano";
    s.voice = "Grand";
    s.program = 5;
    s.bankMsb = 1;
    s.bankLsb = 2;
    s.volume = 100;
    s.stereoPos = -64;
    s.effects = {10, 11, 12, 13, 14};
    s.sounds = {20, 21, 22, 23, 24};
    s.expression = 90;
    // 0xB3 is a MIDI control change on the fourth channel (index 3). 0xC3 below is a program
    // change on the same channel.
    auto cc = [](uint8_t n, uint8_t v) { return midi::packMessage(0xB3, n, v); };
    // Controllers follow in this order: volume 7, pan 10, 8, effects 91 to 95, sound controllers
    // 70 to 74, and expression 11 last. Stereo -64 gives pan 0.
    const std::vector<uint32_t> controllers{cc(7, 100),  cc(10, 0),   cc(8, 0),    cc(91, 10), cc(92, 11),
                                            cc(93, 12),  cc(94, 13),  cc(95, 14),  cc(70, 20), cc(71, 21),
                                            cc(72, 22),  cc(73, 23),  cc(74, 24),  cc(11, 90)};
    // A full setting sends bank MSB (controller 0), then bank LSB (32), then the program, then the
    // controllers.
    std::vector<uint32_t> full{cc(0, 1), cc(32, 2), midi::packMessage(0xC3, 5)};
    full.insert(full.end(), controllers.begin(), controllers.end());
    EXPECT_EQ(player::channelSettingMessages(s, 3, false), full);
    // The metronome's channel keeps its voice but gets its controllers.
    EXPECT_EQ(player::channelSettingMessages(s, 3, true), controllers);

    struct Case {
        const char* what;
        std::function<void(ports::ChannelSetting&)> change;
        std::vector<uint32_t> head;  // what comes before the controllers
    };
    // Bank values of 128 and above, and program 128, drop their own message only. The controllers
    // are still sent.
    const Case cases[] = {
        {"bank MSB 128: no controller 0, the program still", [](auto& x) { x.bankMsb = 128; },
         {cc(32, 2), midi::packMessage(0xC3, 5)}},
        {"no bank at all", [](auto& x) { x.bankMsb = 200, x.bankLsb = 255; }, {midi::packMessage(0xC3, 5)}},
        {"no program", [](auto& x) { x.program = 128; }, {cc(0, 1), cc(32, 2)}},
    };
    for (const Case& c : cases) {
        ports::ChannelSetting t = s;
        c.change(t);
        std::vector<uint32_t> expected = c.head;
        expected.insert(expected.end(), controllers.begin(), controllers.end());
        EXPECT_EQ(player::channelSettingMessages(t, 3, false), expected) << c.what;
    }
    // Nothing at all unless active with a group and a voice.
    for (auto change : {+[](ports::ChannelSetting& x) { x.active = false; },
                        +[](ports::ChannelSetting& x) { x.group = ""; },
                        +[](ports::ChannelSetting& x) { x.voice = ""; }}) {
        ports::ChannelSetting t = s;
        change(t);
        EXPECT_TRUE(player::channelSettingMessages(t, 3, false).empty());
    }
    // The position is shifted by 64: 0 gives 64, 63 gives 127, and -64 gives the pan 0 seen above.
    EXPECT_EQ(player::stereoControllerValue(63), 127);
    EXPECT_EQ(player::stereoControllerValue(0), 64);
}

}  // namespace

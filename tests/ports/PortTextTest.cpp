// Port names with letters beyond ASCII: the MIDI system names ports in UTF-8, the XML files that
// store them are written as ISO-8859-1 and settings files may hold either; lookups compare texts.
#include "ports/PortText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "foundation/Xml.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace fs = std::filesystem;

namespace {

// The UTF-8 names become port names of the loopback backend in the fixture. The Windows-1252 name
// is only ever written into the settings file, and its UTF-8 twin is what the tests look it up by.
const std::string mullerUtf8 = "M\xC3\xBCller Synth";  // as the MIDI system names it
const std::string keysUtf8 = "K\xC3\xA4stchen Keys";
const std::string buhneAnsi = "B\xFChne";  // Windows-1252, as an old settings file may hold it
const std::string buhneUtf8 = "B\xC3\xBChne";

// Bytes with a character-set tag (a literal with a tag would pick the byte-count constructor).
tix::STRING text(std::string_view bytes, int32_t charSet) { return tix::STRING(bytes, charSet); }

// externalText only chooses a tag. ASCII-only bytes get csAscii and well-formed UTF-8 with high
// bytes gets csUtf8. Any malformed UTF-8 (a cut-short sequence, an overlong form, a surrogate or a
// value past the range) falls back to csAnsi. The bytes are left as they are, which the str()
// check confirms.
TEST(PortText, ExternalTextTagsValidUtf8AsUtf8AndOtherHighBytesAsWindows1252) {
    struct Case {
        std::string bytes;
        int32_t charSet;
    };
    const Case cases[] = {
        {"Piano", tix::csAscii},
        {mullerUtf8, tix::csUtf8},
        {"\xE2\x99\xAA Synth", tix::csUtf8},  // a character Windows-1252 does not have
        {buhneAnsi, tix::csAnsi},
        {"\xC3", tix::csAnsi},              // a sequence cut short
        {"\xC0\xBC", tix::csAnsi},          // an overlong form
        {"\xED\xA0\x80", tix::csAnsi},      // a surrogate
        {"\xF4\x90\x80\x80", tix::csAnsi},  // above U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const tix::STRING text = ports::externalText(c.bytes);
        EXPECT_EQ(text.charSet(), c.charSet);
        EXPECT_EQ(text.str(), c.bytes) << "tagging never changes the bytes";
    }
}

TEST(PortText, SameTextComparesCharactersWhateverTheCharacterSets) {
    struct Case {
        tix::STRING a, b;
        bool same;
    };
    // The cases show that the comparison decodes each side by its own tag. Equal characters in
    // different sets, including csUnknown and csOem, match. Equal bytes under different tags do
    // not. A default-constructed string equals an empty UTF-8 one.
    const Case cases[] = {
        {text(mullerUtf8, tix::csUtf8), text("M\xFCller Synth", tix::csAnsi), true},
        {text(mullerUtf8, tix::csUtf8), text("M\xFCller Synth", tix::csUnknown), true},
        {text(mullerUtf8, tix::csUtf8), text(mullerUtf8, tix::csUtf8), true},
        {text(mullerUtf8, tix::csUtf8), text("M\x81ller Synth", tix::csOem), true},  // code page 850
        {text(mullerUtf8, tix::csUtf8), tix::STRING("Muller Synth"), false},
        {text(mullerUtf8, tix::csUtf8), text("M\xDCller Synth", tix::csAnsi), false},  // case differs
        // The same bytes in different character sets are different texts.
        {text(mullerUtf8, tix::csUtf8), text(mullerUtf8, tix::csAnsi), false},
        {tix::STRING("Piano"), text("Piano", tix::csUtf8), true},
        {tix::STRING(), text("", tix::csUtf8), true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Each case is checked in both argument orders, so sameText has to be symmetric.
        EXPECT_EQ(ports::sameText(cases[i].a, cases[i].b), cases[i].same);
        EXPECT_EQ(ports::sameText(cases[i].b, cases[i].a), cases[i].same);
    }
}

// SetUp builds the tables from a loopback backend with three output ports and two input ports.
// Output 0 is the ASCII look-alike of output 1. The settings file is written before the
// SettingsStore and the tables are built, so the Windows-1252 playInstrument text becomes output
// 2's instrument.
class PortNameFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array rather
        // than a string literal.
        char tmpl[] = "/tmp/sonolux-portnames-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        backend = std::make_unique<platform::LoopbackMidiBackend>(
            std::vector<std::string>{"Muller Synth", mullerUtf8, "Piano"}, std::vector<std::string>{keysUtf8, "Pads"});
        // A settings file in Windows-1252, as another program may have left it.
        std::ofstream(dir + "/s.ini") << "[Piano]\nplayInstrument=" << buhneAnsi << "\n";
        settings = std::make_unique<platform::SettingsStore>(dir + "/s.ini", "");
        ports::buildOutputDevices(*backend, *settings);
        ports::buildInputDevices(*backend, *settings);
    }
    void TearDown() override {
        ports::releaseAllOutputDevices();
        fs::remove_all(dir);
    }
    // The file is read in binary mode so that the encoding checks see exactly the bytes that
    // writeXmlFile produced.
    std::string bytesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir;
    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::unique_ptr<platform::SettingsStore> settings;
};

TEST_F(PortNameFileTest, NamesWrittenToAnXmlFileFindTheirPortsAgain) {
    ASSERT_EQ(ports::findOutputDevice(text(mullerUtf8, tix::csUtf8)), 1u);
    ASSERT_EQ(ports::findInputDevice(text(keysUtf8, tix::csUtf8)), 0u);

    // The ports chosen are stored by name in an XML file and read back, as settings files do.
    tix::xml::Any root("MIDI_SETTINGS");
    // The elements are handed to root through addObject and are not deleted here.
    auto* out = new tix::xml::Any("OUTPUT");
    out->setAttribute("NAME", ports::outputDeviceName(1));
    root.addObject(out);
    auto* in = new tix::xml::Any("INPUT");
    in->setAttribute("NAME", ports::inputDeviceName(0));
    root.addObject(in);
    auto* instrument = new tix::xml::Any("INSTRUMENT");
    // Output 2's instrument came from the Windows-1252 settings text, so this element carries a
    // name that started in that encoding.
    instrument->setAttribute("NAME", ports::outputDeviceInstrument(2));
    root.addObject(instrument);
    const std::string path = dir + "/ports.mset";
    ASSERT_TRUE(tix::xml::writeXmlFile(tix::STRING(path.c_str()), root));
    const std::string written = bytesOf(path);
    EXPECT_NE(written.find("M\xFCller Synth"), std::string::npos) << "the file holds ISO-8859-1: " << written;
    EXPECT_NE(written.find("K\xE4stchen Keys"), std::string::npos) << written;

    tix::Array<tix::STRING> errors;
    std::unique_ptr<tix::xml::Document> doc = tix::xml::readXmlFile(tix::STRING(path.c_str()), &errors);
    ASSERT_NE(doc, nullptr);
    tix::xml::Element* readRoot = doc->getElement("MIDI_SETTINGS");
    ASSERT_NE(readRoot, nullptr);
    const tix::STRING outName = readRoot->getElement("OUTPUT")->getAttribute("NAME");
    const tix::STRING inName = readRoot->getElement("INPUT")->getAttribute("NAME");
    const tix::STRING instrumentName = readRoot->getElement("INSTRUMENT")->getAttribute("NAME");
    // This check makes sure the lookups that follow really have to compare characters and not
    // bytes.
    ASSERT_NE(outName.view(), mullerUtf8) << "the test needs a name that came back in another encoding";

    // The expected indices show that a lookup by text neither folds accents nor matches the ASCII
    // look-alike. The plain name still finds port 0, and a text that no port has gives noPort.
    EXPECT_EQ(ports::findOutputDevice(outName), 1u) << "not the ASCII look-alike at 0";
    EXPECT_EQ(ports::findInputDevice(inName), 0u);
    EXPECT_EQ(ports::findOutputDevice(instrumentName), 2u);
    EXPECT_EQ(ports::findOutputDevice(text(buhneUtf8, tix::csUtf8)), 2u) << "the settings file's text";
    EXPECT_EQ(ports::findOutputDevice(tix::STRING("Muller Synth")), 0u);
    EXPECT_EQ(ports::findOutputDevice(text("M\xFCller Keys", tix::csAnsi)), ports::noPort);
}

// A name set as Windows-1252 text is stored as UTF-8 bytes. Rebuilding the tables from a fresh
// store of the same file must give back a text equal to the one that was set.
TEST_F(PortNameFileTest, StoredInstrumentNamesAreUtf8AndReadBackAsTheSameText) {
    ports::setOutputDeviceInstrument(1, text("Fl\xFCgel", tix::csAnsi));
    ASSERT_TRUE(ports::storeOutputDeviceSettings(1, *settings));
    EXPECT_NE(bytesOf(dir + "/s.ini").find("playInstrument=Fl\xC3\xBCgel"), std::string::npos) << bytesOf(dir + "/s.ini");

    platform::SettingsStore reread(dir + "/s.ini", "");
    // The tables are rebuilt from the file as just written. Port 2 keeps the instrument that SetUp
    // read in Windows-1252, which now has to compare equal to its UTF-8 form.
    ports::buildOutputDevices(*backend, reread);
    EXPECT_TRUE(ports::sameText(ports::outputDeviceInstrument(1), text("Fl\xFCgel", tix::csAnsi)));
    EXPECT_TRUE(ports::sameText(ports::outputDeviceInstrument(2), text(buhneUtf8, tix::csUtf8)));
    EXPECT_EQ(ports::findOutputDevice(text("Fl\xFCgel", tix::csAnsi)), 1u);
}

}  // namespace

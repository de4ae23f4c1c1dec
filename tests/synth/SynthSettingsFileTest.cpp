/*
 * Tests the text form of a synthesizer patch and the files that hold it. synthSettingsText writes
 * a SynthPatch as CR LF lines, parseSynthSettings reads such text back and reports the first line
 * it cannot use, and saveSynthSettings and loadSynthSettings carry the same text to and from disk
 * with an error naming the file. The layout checked is three header lines (banner, master volume,
 * key exponent), four blocks of 32 lines, one per module, and an end banner. Expected values come
 * from defaultPatch, the patch of a freshly initialised MidiSynth, and richPatch, which sets every
 * field.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "synth/MidiSynthesizer.h"
#include "synth/SynthSettingsFile.h"

namespace synth {
namespace {

// Splits at CR LF only, so a bare LF stays inside a line and fails the comparisons. A last
// fragment without CR LF is kept with the "<no CR LF>" marker: "a\r\nb" gives {"a", "b<no CR
// LF>"}. Text ending in CR LF adds no empty element, because the loop stops once start reaches the
// size.
std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Builds a new synthesizer on every call, so the comparisons never depend on an instance that
// another test has changed.
SynthPatch defaultPatch() {
    MidiSynth synth;
    synth.initializeSynthesizer();
    return synth.patch();
}

// A patch using every field, with values that 6 significant digits hold exactly.
SynthPatch richPatch() {
    SynthPatch p;
    p.masterVolume = 0.85;
    p.keyExponent = -0.25;
    for (unsigned m = 0; m < 4; ++m) {
        ModulePatch& module = p.modules[m];
        module.off = m == 2;
        module.volume = 0.125 * (m + 1);
        module.pan = -0.5 + 0.25 * m;
        module.tuning = int16_t(m * 7 - 12);
        module.mainPhase = 1.5708;
        module.sub[0] = SubOscillatorSettings{0.25, 0.5, 12};
        module.sub[1] = SubOscillatorSettings{3.14159, 0.333333, -7.5};
        // Module 3's tremolo lies above half the sample rate: switched off, but kept as given.
        module.am = AmSettings{int32_t(m), m == 3 ? 30000 : 5.5, 0.2, 0.9};
        module.fm = FmSettings{square, 1.5, m % 2 == 1, 0.75};
        module.envelope = EnvelopeSettings{m != 3, uint16_t(m * 10), 0.05, 120, 300, 0.6, 65535, uint16_t(1000 + m)};
    }
    return p;
}

TEST(SynthSettingsFile, DefaultPatchLines) {
    const std::vector<std::string> lines = splitCrLf(synthSettingsText(defaultPatch()));
    // 132 lines = 3 header lines + 4 modules × 32 lines + 1 end banner.
    ASSERT_EQ(lines.size(), 132u);
    EXPECT_EQ(lines[0], "Vela synthesizer Settings");
    EXPECT_EQ(lines[1], "1");
    EXPECT_EQ(lines[2], "0");
    EXPECT_EQ(lines[131], "Vela synthesizer Settings (END)");
    for (unsigned m = 0; m < 4; ++m) {
        const std::string n = std::to_string(m);
        const std::vector<std::string> expected = {
            "Synthesis Module " + n, m == 0 ? "0" : "1", "1", "0", "0", "0",  //
            "Sub Oscilator Module " + n + ".0", "0", "0", "0",                 //
            "Sub Oscilator Module " + n + ".1", "0", "0", "0",                 //
            "AM modulator " + n, "0", "0", "1", "1",                           //
            "FM modulator " + n, "0", "0 0", "0",                              //
            "Envelope " + n, "0", "0", "0", "0", "0", "1", "65535", "0"};
        // Guards the hand-built list, so a missing or extra entry fails here rather than as every
        // later line shifted by one.
        ASSERT_EQ(expected.size(), 32u);
        for (size_t i = 0; i < 32; ++i) EXPECT_EQ(lines[3 + 32 * m + i], expected[i]) << "module " << m << " line " << i;
    }
}

// Six significant digits, with exponent form for small values: 0.123456789 is written "0.123457",
// 0.00001 "1e-05" and 2/3 "0.666667".
TEST(SynthSettingsFile, NumbersUseSixSignificantDigits) {
    SynthPatch p = defaultPatch();
    p.masterVolume = 0.123456789;
    p.keyExponent = 0.00001;
    p.modules[1].tuning = -12;
    p.modules[1].fm = FmSettings{sine, 440, true, 2};
    p.modules[1].envelope.sustainLevel = 2.0 / 3;
    const std::vector<std::string> lines = splitCrLf(synthSettingsText(p));
    EXPECT_EQ(lines[1], "0.123457");
    EXPECT_EQ(lines[2], "1e-05");
    // 35 is module 1's first line. Offset +4 is the tuning; +21 is the FM line, holding the
    // relative flag and the frequency ("1 440"); +29 is the envelope sustain level.
    EXPECT_EQ(lines[35 + 4], "-12");
    EXPECT_EQ(lines[35 + 21], "1 440");
    EXPECT_EQ(lines[35 + 29], "0.666667");
}

// richPatch's values survive six digits, so the parsed patch compares exactly equal. Applying it
// and reading patch() back checks that applyPatch sets every field that patch() reports.
TEST(SynthSettingsFile, WrittenPatchReadsBackAndAppliesEverySetting) {
    const SynthPatch original = richPatch();
    SynthPatch read;
    std::string error;
    ASSERT_TRUE(parseSynthSettings(synthSettingsText(original), read, error)) << error;
    EXPECT_EQ(read, original);

    MidiSynth synth;
    synth.initializeSynthesizer();
    synth.applyPatch(read);
    EXPECT_EQ(synth.patch(), original);
    // Module 0's tuning is 0·7 − 12 = −12 semitones, so the factor is 2^(−12/12) = 0.5. Voice 7
    // shows that the patch reached a voice other than the first.
    EXPECT_NEAR(synth.voice(7).frequencyFactor(0), 0.5, 1e-12) << "tuning -12 is the factor 0.5";
}

// Every '\r' is stripped, and every line that starts with a label word is replaced by unrelated
// text. Both variants must still parse to the same patch, so the parser reads neither the line
// ends nor the words on the title lines.
TEST(SynthSettingsFile, LineEndsAndLabelLinesDoNotMatter) {
    const SynthPatch original = richPatch();
    std::string text = synthSettingsText(original);
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    // Other words on every banner and block line.
    std::istringstream in(lf);
    std::string line, relabelled;
    const std::vector<std::string> labels = {"Vela", "Synthesis", "Sub", "AM", "FM", "Envelope"};
    while (std::getline(in, line)) {
        bool label = false;
        // rfind(l, 0) only matches at position 0, so this is a prefix test.
        for (const std::string& l : labels) label = label || line.rfind(l, 0) == 0;
        relabelled += (label ? std::string("Klangeinstellungen fuer Modul") : line) + "\n";
    }
    for (const std::string& variant : {lf, relabelled}) {
        SynthPatch read;
        std::string error;
        ASSERT_TRUE(parseSynthSettings(variant, read, error)) << error;
        EXPECT_EQ(read, original);
    }
}

TEST(SynthSettingsFile, DamagedTextIsRejectedWithItsLineAndChangesNothing) {
    const std::string good = synthSettingsText(richPatch());
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> l;
        std::istringstream in(good);
        std::string s;
        while (std::getline(in, s)) l.push_back(s + "\n");
        return l;
    }();
    // Rebuilds the text with one line replaced; the replacement also ends in CR LF.
    auto with = [&](size_t lineIndex, const std::string& value) {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) text += i == lineIndex ? value + "\r\n" : lines[i];
        return text;
    };
    // Keeps only the first n lines, so the parser meets the end of the text mid-block.
    auto firstLines = [&](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += lines[i];
        return text;
    };
    struct Case {
        std::string text, error;
    };
    // Empty and cut-short texts name the missing value without a line number. The others name the
    // line and field, and for range errors the value, as the parser re-prints it (2e6 becomes
    // "2e+06"). 70000 for a delay and "nan" for the master volume are expected to be reported as
    // unreadable, not as out of range.
    const Case cases[] = {
        {"", "the file ends before the master volume"},
        {firstLines(40), "the file ends before the module 1 main phase"},
        {with(5, "loud"), "line 6: module 0 volume cannot be read"},
        {with(5, "1.5"), "line 6: module 0 volume 1.5 is outside 0..1"},
        {with(4, "2"), "line 5: module 0 off flag cannot be read"},
        {with(35 + 4, "40"), "line 40: module 1 tuning 40 is outside -36..36"},
        {with(35 + 21, "0 2e6"), "line 57: module 1 FM frequency 2e+06 is outside 0..1e+06"},
        {with(67 + 25, "70000"), "line 93: module 2 envelope delay cannot be read"},
        {with(1, "nan"), "line 2: master volume cannot be read"},
    };
    for (const Case& c : cases) {
        SynthPatch patch = defaultPatch();
        std::string error;
        EXPECT_FALSE(parseSynthSettings(c.text, patch, error)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(patch, defaultPatch());
    }
}

// Gives each file test its own folder from mkdtemp; TearDown removes it with a shell rm -rf on the
// single-quoted path.
class SynthSettingsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/synth-settings-XXXXXX";
        // mkdtemp fills in the XXXXXX in the buffer itself, so dir_ is copied from pattern only
        // after the call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string dir_;
};

// The second save goes over an existing file. The bytes are read in binary mode, so they must
// equal the generated text exactly. The final shell check counts the entries in the folder, so any
// temporary file left behind by the replacement fails it.
TEST_F(SynthSettingsFiles, SaveReplacesAtomicallyAndLoadReadsIt) {
    const std::string path = dir_ + "/organ.synth";
    std::string error;
    ASSERT_TRUE(saveSynthSettings(path, defaultPatch(), error)) << error;
    ASSERT_TRUE(saveSynthSettings(path, richPatch(), error)) << error;
    SynthPatch read;
    ASSERT_TRUE(loadSynthSettings(path, read, error)) << error;
    EXPECT_EQ(read, richPatch());
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, synthSettingsText(richPatch()));
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(SynthSettingsFiles, FailuresNameTheFileAndTheCause) {
    std::string error;
    // The folder "missing" does not exist, so the save cannot create the file. The error must hold
    // the full path and the system's reason after "Caused by:".
    EXPECT_FALSE(saveSynthSettings(dir_ + "/missing/organ.synth", richPatch(), error));
    EXPECT_NE(error.find(dir_ + "/missing/organ.synth"), std::string::npos) << error;
    EXPECT_NE(error.find("Caused by: No such file or directory"), std::string::npos) << error;

    SynthPatch patch = defaultPatch();
    EXPECT_FALSE(loadSynthSettings(dir_ + "/none.synth", patch, error));
    EXPECT_NE(error.find("none.synth"), std::string::npos) << error;
    EXPECT_NE(error.find("Caused by: No such file or directory"), std::string::npos) << error;

    const std::string damaged = dir_ + "/damaged.synth";
    // The fifth line, "yes", is the module 0 off flag. The load fails there, and the message is
    // the parse error prefixed with the path.
    std::ofstream(damaged) << "Vela synthesizer Settings\n1\n0\nSynthesis Module 0\nyes\n";
    EXPECT_FALSE(loadSynthSettings(damaged, patch, error));
    EXPECT_EQ(error, damaged + ": not a usable synthesizer settings file: line 5: module 0 off flag cannot be read");
    EXPECT_EQ(patch, defaultPatch());

    // A write-protected folder: the save fails and the existing file stays.
    const std::string kept = dir_ + "/kept.synth";
    ASSERT_TRUE(saveSynthSettings(kept, defaultPatch(), error));
    // Mode 0500 takes write permission from the folder, so no new file can be created in it. The
    // save must fail, and the earlier file must still load as the default patch.
    chmod(dir_.c_str(), 0500);
    if (access(dir_.c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_FALSE(saveSynthSettings(kept, richPatch(), error));
        EXPECT_NE(error.find("Caused by: Permission denied"), std::string::npos) << error;
        SynthPatch read;
        ASSERT_TRUE(loadSynthSettings(kept, read, error));
        EXPECT_EQ(read, defaultPatch());
    }
    // Write permission is given back so that TearDown's rm -rf can empty the folder.
    chmod(dir_.c_str(), 0700);
}

// Reads a file from the test data folder that has LF line ends and was not made by
// synthSettingsText, and checks a sample of its values.
TEST(SynthSettingsFile, HandWrittenFileWithLfLineEnds) {
    SynthPatch patch;
    std::string error;
    ASSERT_TRUE(loadSynthSettings(std::string(SONOLUX_TEST_DATA) + "/synth/bell.synth", patch, error)) << error;
    EXPECT_EQ(patch.masterVolume, 0.8);
    EXPECT_EQ(patch.modules[0].envelope, (EnvelopeSettings{true, 0, 0.3, 5, 200, 0.4, 1500, 800}));
    EXPECT_EQ(patch.modules[1].tuning, 12);
    EXPECT_EQ(patch.modules[1].fm, (FmSettings{triangle, 2, true, 0.5}));
    EXPECT_TRUE(patch.modules[3].off);
}

}  // namespace
}  // namespace synth

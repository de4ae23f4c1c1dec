// The loop list: editing rules, the lines of the list box, and the .loop file with its relative
// entry names, read back on this and from another system.
#include "loops/LoopList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/Exceptions.h"
#include "foundation/Xml.h"
#include "LoopFixtures.h"

using loops::LoopList;
using looptest::TempFolder;

namespace {

// Reads the file in binary so the CRLF line ends that saveLoopFile writes reach the comparisons
// unchanged.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode writes the text byte for byte, CRLF included; the temporary stream is flushed and
// closed at the end of the statement, before the file is loaded.
void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

// A name is stored relative only when the loop file and the entry share a folder below the root.
// For example, /home/u/Music/Loops and /home/v share /home, so the name goes up three folders
// (Loops, Music, u) and down into v. /srv shares only the root, so its name stays absolute.
TEST(LoopEntryNames, AreRelativeWhereTheLoopFileAndTheEntryShareAFolderOtherThanTheRoot) {
    struct Case {
        const char* loop;
        const char* entry;
        const char* stored;
    };
    const Case cases[] = {
        {"/home/u/Music/Loops/set.loop", "/home/u/Music/Loops/a.mid", "a.mid"},
        {"/home/u/Music/Loops/set.loop", "/home/u/Music/Loops/drums/b.drum", "drums/b.drum"},
        {"/home/u/Music/Loops/set.loop", "/home/u/Music/Other/c.mid", "../Other/c.mid"},
        {"/home/u/Music/Loops/set.loop", "/home/v/x.mid", "../../../v/x.mid"},
        {"/home/u/Music/Loops/set.loop", "/srv/x.mid", "/srv/x.mid"},
        {"/set.loop", "/a.mid", "/a.mid"},
        // Linux folder names differ in case.
        {"/home/u/MUSIC/loops/set.loop", "/home/u/Music/Loops/a.mid", "../../Music/Loops/a.mid"},
        // A folder name that is only the start of another is not that folder.
        {"/home/u/Music/set.loop", "/home/u/Musical/a.mid", "../Musical/a.mid"},
    };
    // Each case checks both directions, so every stored name must resolve back to exactly the
    // entry it came from.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.loop) + " " + c.entry);
        EXPECT_EQ(loops::relativeEntryName(c.loop, c.entry), c.stored);
        EXPECT_EQ(loops::resolveEntryName(c.loop, c.stored), c.entry);
    }
}

// Backslashes are read as folder separators. Going up stops at the root: five levels up from the
// four folders of /home/u/Music/Loops gives /x.mid. A drive letter is dropped and the rest is
// taken from the root. With no loop path, the name is left as it is.
TEST(LoopEntryNames, FromAnotherSystemAcceptBackslashesAndDriveLetters) {
    const std::string loop = "/home/u/Music/Loops/set.loop";
    EXPECT_EQ(loops::resolveEntryName(loop, "drums\\b.drum"), "/home/u/Music/Loops/drums/b.drum");
    EXPECT_EQ(loops::resolveEntryName(loop, "..\\Other\\c.mid"), "/home/u/Music/Other/c.mid");
    EXPECT_EQ(loops::resolveEntryName(loop, "..\\..\\..\\..\\..\\x.mid"), "/x.mid");
    EXPECT_EQ(loops::resolveEntryName(loop, "D:\\x.mid"), "/x.mid");
    EXPECT_EQ(loops::resolveEntryName(loop, "c:\\Music\\y.mid"), "/Music/y.mid");
    EXPECT_EQ(loops::resolveEntryName("", "a.mid"), "a.mid");
}

// The extension check ignores case, and a name without a dot, such as /m/mid, is refused. A line
// of the list box is the name, a tab and the counter in two digits.
TEST(LoopListEditing, AddsOnlyMidiAndDrumFilesAndSelectsTheNewLine) {
    LoopList list;
    EXPECT_TRUE(list.addLoopEntry("/m/a.MID"));
    EXPECT_TRUE(list.addLoopEntry("/m/b.Drum"));
    EXPECT_FALSE(list.addLoopEntry("/m/c.wav"));
    EXPECT_FALSE(list.addLoopEntry("/m/mid"));
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.startEntry, 1);
    EXPECT_TRUE(list.modified);
    EXPECT_EQ(list.lineText(0), "/m/a.MID\t01");

    // The path is 1 + 75 + 4 = 80 characters, which is kept whole. The 81-character path is shown
    // as three dots followed by its last 80 characters.
    const std::string p80 = "/" + std::string(75, 'x') + ".mid";  // 80 characters
    const std::string p81 = "/" + std::string(76, 'y') + ".mid";
    list.addLoopEntry(p80);
    list.addLoopEntry(p81);
    EXPECT_EQ(list.entries[2].displayName.str(), p80);
    EXPECT_EQ(list.entries[3].displayName.str(), "..." + p81.substr(1));
}

// Counters stay within 0..99, and changeCounter returns false at a limit or for an index outside
// the list.
TEST(LoopListEditing, CountersStopAt99And0AndSwapsMoveTheSelection) {
    LoopList list;
    list.addLoopEntry("/a.mid");
    list.addLoopEntry("/b.mid");
    // This is cleared so that the check further down shows the counter changes set it again.
    list.modified = false;
    for (int i = 0; i < 120; ++i) list.changeCounter(0, +1);
    EXPECT_EQ(list.entries[0].counter, 99);
    EXPECT_EQ(list.lineText(0), "/a.mid\t99");
    EXPECT_FALSE(list.changeCounter(0, +1));
    for (int i = 0; i < 120; ++i) list.changeCounter(1, -1);
    EXPECT_EQ(list.entries[1].counter, 0);
    EXPECT_EQ(list.lineText(1), "/b.mid\t00");
    EXPECT_TRUE(list.modified);
    EXPECT_FALSE(list.changeCounter(5, +1));

    // The first line has no previous line and the last has no next, so both swaps are refused.
    EXPECT_FALSE(list.swapWithPrevious(0));
    EXPECT_FALSE(list.swapWithNext(1));
    // The selection follows the entry named by the index: a moves from 0 to 1 and startEntry
    // becomes 1, and swapping it back makes it 0.
    EXPECT_TRUE(list.swapWithNext(0));
    EXPECT_EQ(list.entries[0].fileName, "/b.mid");
    EXPECT_EQ(list.entries[1].counter, 99);
    EXPECT_EQ(list.startEntry, 1);
    EXPECT_TRUE(list.swapWithPrevious(1));
    EXPECT_EQ(list.entries[0].fileName, "/a.mid");
    EXPECT_EQ(list.startEntry, 0);
}

TEST(LoopFile, RoundTripKeepsEntriesInTheSameFolderASubFolderASiblingAndElsewhere) {
    TempFolder root("loopfile");
    const std::string loopFile = root / "Music/Loops/set.loop";
    std::filesystem::create_directories(root / "Music/Loops");
    const std::vector<std::string> paths = {root / "Music/Loops/a.mid", root / "Music/Loops/drums/b.drum",
                                            root / "Music/Other/c.mid", "/srv/sonolux-elsewhere/d.mid"};
    LoopList list;
    for (const auto& p : paths) list.addLoopEntry(p);
    list.addLoopEntry(root / "Music/Loops/silent.mid");
    // The entry was added with counter 1, so one step down leaves it at 0.
    list.changeCounter(4, -1);  // counter 0: not written
    list.changeCounter(1, +1);
    list.tempo = "96";
    list.startEntry = 2;
    ASSERT_TRUE(list.saveLoopFile(loopFile));
    EXPECT_FALSE(list.modified);

    const std::string text = readAll(loopFile);
    const std::string expected =
        "<MIDI_LOOP BPM=\"96\" START=\"2\">\r\n"
        "<LOOP_ENTRY FILE_NAME=\"a.mid\" COUNTER=\"1\" />\r\n"
        "<LOOP_ENTRY FILE_NAME=\"drums/b.drum\" COUNTER=\"2\" />\r\n"
        "<LOOP_ENTRY FILE_NAME=\"../Other/c.mid\" COUNTER=\"1\" />\r\n"
        "<LOOP_ENTRY FILE_NAME=\"/srv/sonolux-elsewhere/d.mid\" COUNTER=\"1\" />\r\n"
        "</MIDI_LOOP>";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // rfind with position 0 matches only at the start, so the XML declaration must open the file.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"", 0), 0u) << text;

    LoopList back;
    back.tempo = "120";
    ASSERT_TRUE(back.loadLoopFile(loopFile));
    ASSERT_EQ(back.entries.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(back.entries[i].fileName.str(), paths[i]);
    EXPECT_EQ(back.entries[1].counter, 2);
    EXPECT_EQ(back.tempo, "96");
    EXPECT_EQ(back.startEntry, 2);
    EXPECT_FALSE(back.modified);
    EXPECT_EQ(back.fileName, loopFile);
}

// Element names are matched without regard to case, and an unknown element such as COMMENT_ENTRY
// is skipped. A leading plus sign is accepted. The drive-letter path resolves from the root, and a
// counter of 150 is kept even though editing stops at 99.
TEST(LoopFile, WrittenOnAnotherSystemLoads) {
    TempFolder root("loopforeign");
    const std::string loopFile = root / "set.loop";
    writeAll(loopFile,
             "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
             "<midi_loop BPM=\"100\" START=\"-1\">\r\n"
             "<LOOP_ENTRY FILE_NAME=\"drums\\b.drum\" COUNTER=\"+3\"/>\r\n"
             "<COMMENT_ENTRY FILE_NAME=\"x.mid\" COUNTER=\"1\"/>\r\n"
             "<loop_entry FILE_NAME=\"C:\\Music\\x.mid\" COUNTER=\"150\"/>\r\n"
             "</midi_loop>\r\n");
    LoopList list;
    ASSERT_TRUE(list.loadLoopFile(loopFile));
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].fileName.str(), root / "drums/b.drum");
    EXPECT_EQ(list.entries[0].counter, 3);
    EXPECT_EQ(list.entries[1].fileName.str(), "/Music/x.mid");
    EXPECT_EQ(list.entries[1].counter, 150);  // not limited when read
    EXPECT_EQ(list.lineText(1), "/Music/x.mid\t150");
    EXPECT_EQ(list.startEntry, -1);
    EXPECT_EQ(list.tempo, "100");
}

// Only this first part saves a list. Every later part writes the file by hand and checks how
// loadLoopFile reads it.
TEST(LoopFile, EdgeCasesOfTheFormat) {
    TempFolder root("loopedges");
    const std::string loopFile = root / "edge.loop";

    // Only entries with counter 0: a root without children; no line selected: START -1.
    LoopList silent;
    silent.addLoopEntry(root / "a.mid");
    silent.changeCounter(0, -1);
    silent.startEntry = -1;
    silent.tempo = "120";
    ASSERT_TRUE(silent.saveLoopFile(loopFile));
    // With no entry written, the root element closes itself and still carries BPM and START.
    EXPECT_NE(readAll(loopFile).find("<MIDI_LOOP BPM=\"120\" START=\"-1\" />"), std::string::npos) << readAll(loopFile);

    // An empty BPM keeps the tempo field as it was.
    writeAll(loopFile, "<MIDI_LOOP BPM=\"\" START=\"0\"><LOOP_ENTRY FILE_NAME=\"a.mid\" COUNTER=\"2\"/></MIDI_LOOP>");
    LoopList list;
    list.tempo = "133";
    ASSERT_TRUE(list.loadLoopFile(loopFile));
    EXPECT_EQ(list.tempo, "133");
    EXPECT_EQ(list.startEntry, 0);

    // Another root element, an empty file or one without XML changes nothing and says why.
    const std::pair<std::string, std::string> wrong[] = {
        {"<MIDI_SETTINGS BPM=\"90\"><LOOP_ENTRY FILE_NAME=\"b.mid\" COUNTER=\"1\"/></MIDI_SETTINGS>",
         "the root element is <MIDI_SETTINGS>, not <MIDI_LOOP>"},
        {"", "the file is empty"},
        {"BPM=90 a.mid 1", "not an XML document"},
    };
    for (const auto& [text, reason] : wrong) {
        SCOPED_TRACE(text);
        writeAll(loopFile, text);
        // A load that throws nothing is a failure. An exception of another type escapes the catch
        // and fails the test.
        try {
            list.loadLoopFile(loopFile);
            ADD_FAILURE() << "loaded";
        } catch (const tix::xml::WrongDocumentError& e) {
            EXPECT_EQ(std::string(e.what()), "Not a loop list: " + loopFile + ": " + reason);
        }
        // The list still holds the single a.mid entry and the tempo of the earlier BPM="" load, so
        // a refused document leaves everything as it was.
        ASSERT_EQ(list.entries.size(), 1u);
        EXPECT_EQ(list.tempo, "133");
    }

    // A bad counter stops the load; what was read before it stays, and the list is not the file.
    for (const char* bad : {"x", "-1", "", "1.5"}) {
        SCOPED_TRACE(bad);
        writeAll(loopFile, std::string("<MIDI_LOOP BPM=\"90\"><LOOP_ENTRY FILE_NAME=\"a.mid\" COUNTER=\"1\"/>"
                                       "<LOOP_ENTRY FILE_NAME=\"b.mid\" COUNTER=\"") +
                               bad + "\"/><LOOP_ENTRY FILE_NAME=\"c.mid\" COUNTER=\"1\"/></MIDI_LOOP>");
        LoopList partial;
        // Each of the four counters makes the load throw at b.mid. a.mid, read before it, stays in
        // the list, and modified stays true because the list no longer matches the file.
        EXPECT_THROW(partial.loadLoopFile(loopFile), tix::BadNumericFormatError);
        ASSERT_EQ(partial.entries.size(), 1u);
        EXPECT_EQ(partial.entries[0].fileName.str(), root / "a.mid");
        EXPECT_TRUE(partial.modified);
    }
    writeAll(loopFile, "<MIDI_LOOP BPM=\"90\" START=\"first\"></MIDI_LOOP>");
    EXPECT_THROW(list.loadLoopFile(loopFile), tix::BadNumericFormatError);
    EXPECT_THROW(list.loadLoopFile(root / "missing.loop"), tix::OpenReadError);
}

TEST(LoopFile, AFailedSaveKeepsTheListModifiedAndTheOldFile) {
    TempFolder root("loopsavefail");
    const std::string loopFile = root / "keep.loop";
    LoopList list;
    list.tempo = "120";
    list.addLoopEntry(root / "a.mid");
    ASSERT_TRUE(list.saveLoopFile(loopFile));
    const std::string before = readAll(loopFile);
    list.addLoopEntry(root / "b.mid");
    // The save fails because the folder is missing; fileName keeps the earlier path, and modified
    // stays set because b.mid is still unsaved.
    EXPECT_FALSE(list.saveLoopFile(root / "no/such/folder/x.loop"));
    EXPECT_TRUE(list.modified);
    EXPECT_EQ(list.fileName, loopFile);
    // A folder as target: refused, nothing half-written beside the old file.
    EXPECT_FALSE(list.saveLoopFile(root.path));
    EXPECT_EQ(readAll(loopFile), before);
    size_t files = 0;
    // Only regular files are counted, so the folder's only file must be the old keep.loop, with no
    // temporary file left beside it.
    for (const auto& e : std::filesystem::directory_iterator(root.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

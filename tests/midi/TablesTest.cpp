/*
 * Writes small CSV drum and voice tables into a temporary folder and loads them. The tests check
 * header columns and separators, the value 255 for absent numbers, the errors for bad numbers,
 * group order, voice selection and lookup. They also load the shipped General MIDI tables.
 */
#include <gtest/gtest.h>

#include "foundation/Exceptions.h"
#include "midi/DrumTable.h"
#include "midi/VoiceTable.h"
#include "TestFiles.h"

using testfiles::TempDir;
using testfiles::writeText;

namespace {

// With no PROGRAM column, the table is a channel 10 kit. Every entry's program and bank bytes stay
// at 255.
TEST(DrumTable, SemicolonTableWithoutProgramIsAChannelTenKit) {
    TempDir dir;
    writeText(dir.file("d.csv"), "Voice;Note\nKick;36\nSnare;38\n");
    midi::DrumTable table;
    midi::loadDrumTable(table, dir.file("d.csv"));
    ASSERT_EQ(table.entries.count(), 2u);
    EXPECT_TRUE(table.channelTenMode);
    EXPECT_STREQ(table.entries[0].name.c_str(), "Kick");
    EXPECT_EQ(table.entries[0].note, 36);
    EXPECT_EQ(table.entries[1].note, 38);
    for (const midi::DrumTableEntry& e : table.entries) {
        EXPECT_EQ(e.program, 255);
        EXPECT_EQ(e.bankMsb, 255);
        EXPECT_EQ(e.bankLsb, 255);
    }
}

// With a PROGRAM column, an empty bank field becomes 0 when the row has a program (row A: MSB 0).
// When the program itself is empty, the row keeps 255 (row B: program 255, MSB 255 although "7" is
// given).
TEST(DrumTable, ProgramDecidesBankDefaults) {
    TempDir dir;
    writeText(dir.file("d.csv"), "VOICE,PROGRAM,BANK_MSB,BANK_LSB,NOTE\nA,0,,5,40\nB,,7,7,41\n");
    midi::DrumTable table;
    midi::loadDrumTable(table, dir.file("d.csv"));
    ASSERT_EQ(table.entries.count(), 2u);
    EXPECT_FALSE(table.channelTenMode);
    EXPECT_EQ(table.entries[0].program, 0);
    EXPECT_EQ(table.entries[0].bankMsb, 0);
    EXPECT_EQ(table.entries[0].bankLsb, 5);
    EXPECT_EQ(table.entries[1].program, 255);
    EXPECT_EQ(table.entries[1].bankMsb, 255);
}

// Drum numbers are strict: 300 overflows a byte and "3x" is not a number. Each load throws after
// keeping the rows read before the bad one, so only A remains.
TEST(DrumTable, BadNumbersThrowAndKeepEarlierEntries) {
    TempDir dir;
    writeText(dir.file("over.csv"), "VOICE,NOTE\nA,36\nB,300\nC,37\n");
    writeText(dir.file("text.csv"), "VOICE,NOTE\nA,36\nB,3x\n");
    midi::DrumTable table;
    EXPECT_THROW(midi::loadDrumTable(table, dir.file("over.csv")), tix::IntegerOverflowError);
    EXPECT_EQ(table.entries.count(), 1u);
    EXPECT_THROW(midi::loadDrumTable(table, dir.file("text.csv")), tix::BadNumericFormatError);
    EXPECT_EQ(table.entries.count(), 1u);
    // A missing file throws nothing; it empties the table and leaves channelTenMode true.
    midi::loadDrumTable(table, dir.file("missing.csv"));
    EXPECT_EQ(table.entries.count(), 0u);
    EXPECT_TRUE(table.channelTenMode);
}

// The rows exercise a quoted comma, a blank group, a blank voice, out-of-range numbers, and a last
// row with no line feed.
const char* voiceText =
    "VOICE_GROUP,VOICE,PROGRAM,BANK_MSB,BANK_LSB\n"
    "Piano,Grand,0,,\n"
    "Organ,Drawbar,16, 8,1x\n"
    "Piano,\"Bright, warm\",1,0,0\n"
    ",NoGroup,5,,\n"
    "Organ,,6,,\n"
    "Organ,Rock,-1,300,\n"
    "Strings,Violin,40,,\n"
    "Strings,Viola,41,,";  // no line feed: lost

TEST(VoiceTable, LoadsGroupsInOrderOfFirstAppearance) {
    TempDir dir;
    writeText(dir.file("v.csv"), voiceText);
    midi::VoiceTable table;
    midi::loadVoiceTable(table, dir.file("v.csv"));
    // Five rows are kept: Grand, Drawbar, "Bright, warm", Rock and Violin. The rows with a blank
    // group or voice are skipped, and Viola is lost with the missing line feed.
    ASSERT_EQ(table.entries.count(), 5u);
    ASSERT_EQ(table.groups.size(), 3u);
    EXPECT_STREQ(table.groups[0].c_str(), "Piano");
    EXPECT_STREQ(table.groups[1].c_str(), "Organ");
    EXPECT_STREQ(table.groups[2].c_str(), "Strings");
    EXPECT_STREQ(table.entries[2].voice.c_str(), "Bright, warm");
    // Lenient numbers: leading digits, modulo 256; empty is 255.
    EXPECT_EQ(table.entries[0].bankMsb, 255);
    EXPECT_EQ(table.entries[1].bankMsb, 8);
    EXPECT_EQ(table.entries[1].bankLsb, 1);
    EXPECT_EQ(table.entries[3].program, 255);
    // Entry 3 is Rock: "-1" gives 255, and 300 gives 300 mod 256 = 44.
    EXPECT_EQ(table.entries[3].bankMsb, 44);
    // Loading selects no group, so voices is empty and asking for the selected voice throws
    // IndexError.
    EXPECT_TRUE(table.voices.empty());
    EXPECT_THROW(midi::selectedVoice(table), tix::IndexError);
}

TEST(VoiceTable, SelectingAndFindingVoices) {
    TempDir dir;
    writeText(dir.file("v.csv"), voiceText);
    midi::VoiceTable table;
    midi::loadVoiceTable(table, dir.file("v.csv"));

    // Organ lists its voices in file order, Drawbar then Rock, so Rock is index 1.
    midi::selectVoice(table, "Organ", "Rock");
    EXPECT_EQ(table.selectedGroup, 1);
    ASSERT_EQ(table.voices.size(), 2u);
    EXPECT_STREQ(table.voices[0].c_str(), "Drawbar");
    EXPECT_EQ(table.selectedVoiceIndex, 1);
    midi::VoiceSelection v = midi::selectedVoice(table);
    EXPECT_EQ(v.program, 255);
    EXPECT_EQ(v.bankMsb, 44);

    midi::selectVoice(table, "Piano", "Unknown");  // the group's first voice stays selected
    EXPECT_EQ(table.selectedVoiceIndex, 0);
    EXPECT_EQ(midi::selectedVoice(table).program, 0);

    // An empty group name gives group 0, Piano, whose voices are Grand and "Bright, warm".
    midi::selectVoice(table, "", "Viola");
    EXPECT_EQ(table.selectedGroup, 0);
    EXPECT_STREQ(table.voices[1].c_str(), "Bright, warm");

    // After selectedGroup is set by hand, selectVoiceGroup rebuilds voices. Strings holds only
    // Violin, with program 40.
    table.selectedGroup = 2;
    midi::selectVoiceGroup(table);
    ASSERT_EQ(table.voices.size(), 1u);
    EXPECT_EQ(midi::selectedVoice(table).program, 40);

    // Matches program and both bank bytes and returns the entry index, or -1 when none matches.
    EXPECT_EQ(midi::findVoice(table, 1, 0, 0), 2);
    EXPECT_EQ(midi::findVoice(table, 16, 8, 1), 1);
    EXPECT_EQ(midi::findVoice(table, 99, 0, 0), -1);

    // A missing voice file clears entries and groups and resets the selection to -1.
    midi::loadVoiceTable(table, dir.file("missing.csv"));
    EXPECT_EQ(table.entries.count(), 0u);
    EXPECT_TRUE(table.groups.empty());
    EXPECT_EQ(table.selectedGroup, -1);
}

TEST(DefaultTables, GeneralMidiVoicesAndDrums) {
    midi::VoiceTable voices;
    // The GM voice table holds 128 programs in program order, in 16 groups of 8, with no bank
    // bytes.
    midi::loadVoiceTable(voices, SONOLUX_SOURCE_DATA "/gm_voices.csv");
    ASSERT_EQ(voices.entries.count(), 128u);
    EXPECT_EQ(voices.groups.size(), 16u);
    for (size_t i = 0; i < 128; ++i) {
        EXPECT_EQ(voices.entries[i].program, i);
        EXPECT_EQ(voices.entries[i].bankMsb, 255);
        EXPECT_EQ(voices.entries[i].bankLsb, 255);
        EXPECT_EQ(voices.entries[i].group, voices.groups[i / 8]);
    }
    midi::DrumTable drums;
    midi::loadDrumTable(drums, SONOLUX_SOURCE_DATA "/gm_drums.csv");
    // The GM drum table has no PROGRAM column, and its 47 notes run without gaps from 35 to 81.
    ASSERT_EQ(drums.entries.count(), 47u);
    EXPECT_TRUE(drums.channelTenMode);
    for (size_t i = 0; i < 47; ++i) EXPECT_EQ(drums.entries[i].note, 35 + i);
    EXPECT_STREQ(drums.entries[3].name.c_str(), "Acoustic Snare");
}

}  // namespace

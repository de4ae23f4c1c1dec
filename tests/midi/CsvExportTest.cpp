/*
 * Checks the CSV text that formatCsv builds from a MidiData list and the file that exportCsv
 * writes. The output is a fixed header row, then one CRLF-ended row per event with track, channel,
 * time, sequence, the status high nibble in hex, names and data bytes. System-exclusive events
 * instead get a hex and character dump of their block.
 */
#include "midi/CsvExport.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

using midi::MidiData;
using midi::MidiEvent;
using midi::packMessage;

namespace {

const std::string headerLine =
    "Track,Channel,TimeCode,Index,MessageCode,MessageText,Data1,Note,Controller Text,Data2,SysEx\r\n";

// Sets only the fields the rows print; the sequence given here is what appears in the Index
// column.
MidiEvent event(uint32_t time, uint32_t message, uint16_t track, int32_t sequence) {
    MidiEvent e;
    e.time = time;
    e.message = message;
    e.track = track;
    e.sequence = sequence;
    return e;
}

TEST(CsvExport, EmptyListGivesTheHeaderOnly) { EXPECT_EQ(midi::formatCsv(MidiData()), headerLine); }

TEST(CsvExport, ChannelEventLines) {
    MidiData d;
    // Status 0x92 gives channel 2 and message code 9, and note 60 is named C3; note 0 in the 0x8F
    // row below is C-2.
    d.addEvent(event(250, packMessage(0x92, 60, 100), 1, 7));
    d.addEvent(event(300, packMessage(0xB0, 7, 90), 1, 8));
    // Controller 3 has no name of its own, so it is shown by number.
    d.addEvent(event(310, packMessage(0xB0, 3, 1), 1, 9));
    d.addEvent(event(320, packMessage(0x8F, 0, 0), 1, 10));
    d.addEvent(event(330, packMessage(0xE5, 0, 64), 1, 11));
    EXPECT_EQ(midi::formatCsv(d), headerLine +
                                      "1,2,250,7,9,\"Note On\",60,\"C3\",\"\",100\r\n"
                                      "1,0,300,8,B,\"Control Change\",7,\"\",\"Channel Volume MSB\",90\r\n"
                                      "1,0,310,9,B,\"Control Change\",3,\"\",\"Controller 3\",1\r\n"
                                      "1,15,320,10,8,\"Note Off\",0,\"C-2\",\"\",0\r\n"
                                      "1,5,330,11,E,\"Pitch Wheel\",0,\"\",\"\",64\r\n");
}

TEST(CsvExport, SysexDumpBreaksAfterTheFirstAndEvery80thByte) {
    MidiData d;
    MidiEvent sysex = event(40, 0xF0, 2, 0);
    const uint8_t bytes[] = {0xF0, 0x41, 0xF7};
    sysex.sysexData = midi::makeSysexBlock(bytes, sizeof bytes);
    d.addEvent(sysex);
    // Each byte is two hex digits followed by the byte itself, so 0x41 reads 41A. The line breaks
    // after the first byte, and the row still ends with CRLF.
    EXPECT_EQ(midi::formatCsv(d), headerLine + "2,,40,,F,\"System Exclusive\",,,,,F0\xF0\r\n41AF7\xF7\r\n");

    std::vector<uint8_t> longBlock(162, 0x20);  // space and below print as a point
    longBlock[0] = 0xF0;
    longBlock[81] = 0x00;
    MidiData big;
    sysex.sysexData = midi::makeSysexBlock(longBlock.data(), longBlock.size());
    big.addEvent(sysex);
    std::string dump = "F0\xF0\r\n";
    // Byte 81 is zero, so its pair reads 00. Breaks follow bytes 80 and 160, and byte 161 ends on
    // the row's own CRLF.
    for (int i = 1; i < 162; ++i) {
        dump += i == 81 ? "00." : "20.";
        if (i % 80 == 0) dump += "\r\n";
    }
    EXPECT_EQ(midi::formatCsv(big), headerLine + "2,,40,,F,\"System Exclusive\",,,,," + dump + "\r\n");
}

TEST(CsvExport, WritesTheFileAndReportsFailure) {
    testfiles::TempDir dir;
    MidiData d;
    d.addEvent(event(0, packMessage(0xC3, 12), 0, 0));
    std::string path = dir.file("out.csv");
    testfiles::writeText(path, "previous");
    // The text written just before is replaced, not appended to.
    ASSERT_TRUE(midi::exportCsv(d, path));
    EXPECT_EQ(testfiles::readText(path), headerLine + "0,3,0,0,C,\"Program Change\",12,\"\",\"\",0\r\n");
    // A folder that does not exist makes the export report false instead of creating it.
    EXPECT_FALSE(midi::exportCsv(d, dir.file("missing/out.csv")));
}

}  // namespace

/*
 * Drives tix::CsvReader over in-memory text. readAll gathers raw records through nextRecord, and a
 * table of cases pins down separator choice, carriage returns, quoting, backslash escapes, empty
 * fields and records without a final line feed. The header test covers readHeader, case-blind
 * column lookup and per-row access by name or index.
 */
#include "foundation/CsvReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Records = std::vector<std::vector<std::string>>;

// Copies each record's tix::STRING fields into std::string, so whole record lists can be compared
// with EXPECT_EQ.
Records readAll(const std::string& text) {
    tix::CsvReader reader(text);
    Records out;
    std::vector<tix::STRING> fields;
    while (reader.nextRecord(fields)) {
        std::vector<std::string> record;
        for (const tix::STRING& f : fields) record.push_back(f.str());
        out.push_back(record);
    }
    return out;
}

TEST(CsvReader, RecordRules) {
    const struct {
        const char* what;
        std::string text;
        Records records;
    } cases[] = {
        {"plain", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"carriage returns dropped", "a,b\r\nc\r,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"semicolon first wins", "a;b,c\n", {{"a", "b,c"}}},
        {"comma first wins", "a,b;c\nd;e\n", {{"a", "b;c"}, {"d;e"}}},
        {"quoted separator and line feed", "\"a,b\nc\",d\n", {{"a,b\nc", "d"}}},
        {"doubled quote", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}},
        {"text after closing quote dropped", "\"ab\"cd,e\n", {{"ab", "e"}}},
        {"quote inside a field is text", "ab\"c,d\n", {{"ab\"c", "d"}}},
        {"backslash takes the next character", "a\\,b,c\n", {{"a,b", "c"}}},
        {"backslash joins lines", "a,b\\\nc\n", {{"a", "bc"}}},
        {"escaped quote does not open quoting", "\\\"a,b\n", {{"\"a", "b"}}},
        {"empty last field not counted", "a,b,\n", {{"a", "b"}}},
        {"empty fields inside counted", "a,,b\n", {{"a", "", "b"}}},
        {"empty line has no fields", "\nx\n", {{}, {"x"}}},
        {"last record needs a line feed", "a,b\nc,d", {{"a", "b"}}},
        {"open quote at the end", "a\n\"b,c\n", {{"a"}}},
        {"empty text", "", {}},
    };
    // The separator is fixed once, from the first comma or semicolon in the text, and holds for
    // all later lines. A record is returned only after its line feed has been read.
    for (const auto& c : cases) EXPECT_EQ(readAll(c.text), c.records) << c.what;
}

TEST(CsvReader, HeaderMatchesColumnsByPositionWithoutCase) {
    // Columns are matched by their position in the header line; the first data row has no third
    // field at all.
    tix::CsvReader reader("Voice;NOTE;Extra\nKick;36\nSnare;38;x;ignored\n");
    ASSERT_TRUE(reader.readHeader());
    EXPECT_EQ(reader.separator(), ';');
    EXPECT_EQ(reader.column("VOICE"), 0);
    EXPECT_EQ(reader.column("note"), 1);
    EXPECT_EQ(reader.column("PROGRAM"), -1);
    ASSERT_TRUE(reader.nextRow());
    EXPECT_STREQ(reader.value("voice").c_str(), "Kick");
    EXPECT_STREQ(reader.value("Note").c_str(), "36");
    EXPECT_TRUE(reader.value("Extra").empty());
    EXPECT_TRUE(reader.value("PROGRAM").empty());
    ASSERT_TRUE(reader.nextRow());
    EXPECT_STREQ(reader.value("Extra").c_str(), "x");
    // The second row has a fourth field, but with no header column for it, value(3) is empty.
    EXPECT_TRUE(reader.value(3).empty());  // beyond the header
    EXPECT_FALSE(reader.nextRow());
}

}  // namespace

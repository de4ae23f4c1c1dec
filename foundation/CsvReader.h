// The foundation's reader of comma-separated tables (voice and drum tables and other user-edited
// lists).
//
// Rules: a record ends at a line feed outside quotes; carriage returns are dropped everywhere. The
// first "," or ";" outside quotes in the text becomes the separator; the other one is then ordinary
// text. A field that begins with a double quote is quoted: separators and line feeds inside are
// text, "" gives one quote, a quote followed by anything else closes the field and what follows up
// to the next separator is dropped. A double quote elsewhere is ordinary text. A backslash takes the
// next character literally; before a line feed it joins the two lines. An empty last field of a
// record is not counted (an empty line is a record without fields). A record is complete only when
// a line feed ends it: text after the last line feed is not a record.
// The first record is the header; later records are matched to it by position, column names
// without regard to case.
#pragma once

#include <string>
#include <vector>

#include "foundation/String.h"

namespace tix {

class CsvReader {
public:
    // Reads from text held in memory.
    explicit CsvReader(std::string text);
    // Reads the whole file; false (errno set) when it cannot be opened or read.
    bool loadFile(const std::string& path);

    // The next complete record's fields; false when no complete record is left.
    bool nextRecord(std::vector<STRING>& fields);
    // The separator once one has been seen, else '\0'.
    char separator() const noexcept { return separator_; }

    // Reads the first record as the header; false when there is none.
    bool readHeader();
    const std::vector<STRING>& header() const noexcept { return header_; }
    // Index of the named column (case-insensitive), or -1.
    int column(const char* name) const;
    // Reads the next record for value(); false when none is left.
    bool nextRow();
    const std::vector<STRING>& row() const noexcept { return row_; }
    // The current row's field in the named column; empty when the column or the field is missing.
    STRING value(const char* columnName) const;
    STRING value(int column) const;

private:
    std::string text_;
    size_t pos_ = 0;
    char separator_ = '\0';
    std::vector<STRING> header_;
    std::vector<STRING> row_;
};

}  // namespace tix

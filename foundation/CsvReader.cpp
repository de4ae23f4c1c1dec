/*
 * Splits comma- or semicolon-separated text into records of STRING fields. The text comes either
 * from the constructor or from a whole file read by loadFile. nextRecord is the only parser: it
 * walks text_ from pos_, fixes the separator the first time it meets one, and moves pos_ past each
 * complete record, so records come out in order and none is read twice. readHeader and nextRow
 * keep their records in header_ and row_, where column and value look fields up.
 */
#include "foundation/CsvReader.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "foundation/Exceptions.h"
#include "foundation/RegularFile.h"

namespace tix {

CsvReader::CsvReader(std::string text) : text_(std::move(text)) {}

bool CsvReader::loadFile(const std::string& path) {
    std::string text;
    try {
        text = readRegularFile(path, maxTableFileBytes, "a table file");
    } catch (const OpenReadError& e) {
        // NotRegularFileError and FileTooLargeError derive from OpenReadError, so they land here
        // as well and set errno to EINVAL or EFBIG. On failure the earlier text and reading
        // position stay in place.
        errno = e.errorNumber();
        return false;
    }
    text_ = std::move(text);
    pos_ = 0;
    separator_ = '\0';
    header_.clear();
    row_.clear();
    return true;
}

bool CsvReader::nextRecord(std::vector<STRING>& fields) {
    enum class Mode { plain, quoted, afterQuote };
    fields.clear();
    std::string field;
    bool fieldStarted = false;  // a character of the field has been read (a quote only counts first)
    Mode mode = Mode::plain;
    // The parser works on a local position: pos_ moves only when a whole record ends, or to the
    // end when no complete record is left.
    size_t p = pos_;
    const size_t end = text_.size();

    auto nextChar = [&](char& c) {
        while (p < end) {
            c = text_[p++];
            if (c != '\r') return true;
        }
        return false;
    };
    auto isSeparator = [&](char c) {
        if (separator_) return c == separator_;
        if (c != ',' && c != ';') return false;
        separator_ = c;
        return true;
    };
    auto endField = [&] {
        fields.emplace_back(std::string_view(field));
        field.clear();
        fieldStarted = false;
        mode = Mode::plain;
    };

    char c;
    while (nextChar(c)) {
        // This is tested before the mode switch, so a backslash escapes inside quotes too; in
        // afterQuote mode the escaped character is dropped. A backslash as the last character of
        // the text leaves the record incomplete.
        if (c == '\\') {
            char literal;
            if (!nextChar(literal)) break;
            if (literal == '\n') continue;  // joins the two lines
            if (mode != Mode::afterQuote) field.push_back(literal);
            fieldStarted = true;
            continue;
        }
        switch (mode) {
            case Mode::quoted:
                if (c == '"') {
                    size_t save = p;
                    char following;
                    if (nextChar(following) && following == '"') {
                        field.push_back('"');
                    } else {
                        p = save;
                        mode = Mode::afterQuote;
                    }
                } else {
                    field.push_back(c);
                }
                break;
            case Mode::afterQuote:
            case Mode::plain:
                if (c == '\n') {
                    // Example: a,"b""c" followed by a line feed gives two fields, a and b"c. The
                    // doubled quote yields one quote, and the empty field after the last comma is
                    // not added.
                    if (!field.empty()) fields.emplace_back(std::string_view(field));
                    pos_ = p;
                    return true;
                }
                if (isSeparator(c)) {
                    endField();
                } else if (mode == Mode::plain) {
                    if (c == '"' && !fieldStarted) mode = Mode::quoted;
                    else field.push_back(c);
                    fieldStarted = true;
                }
                break;
        }
    }
    // The text ended inside the record: it is not complete.
    pos_ = end;
    fields.clear();
    return false;
}

bool CsvReader::readHeader() { return nextRecord(header_); }

int CsvReader::column(const char* name) const {
    STRING wanted(name);
    for (size_t i = 0; i < header_.size(); ++i)
        if (header_[i].equalsIgnoreCase(wanted)) return int(i);
    return -1;
}

bool CsvReader::nextRow() { return nextRecord(row_); }

STRING CsvReader::value(int column) const {
    // A field counts only when the header has that column too, so fields beyond the header's width
    // read as empty. A column of -1, which column returns for an unknown name, also gives an empty
    // STRING.
    if (column < 0 || size_t(column) >= row_.size() || size_t(column) >= header_.size()) return STRING();
    return row_[size_t(column)];
}

STRING CsvReader::value(const char* columnName) const { return value(column(columnName)); }

}  // namespace tix

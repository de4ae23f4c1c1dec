// STRING: the system's 8-bit text type.
//
// A handle of one pointer to a shared, copy-on-write block (reference count, capacity, length,
// minCapacity, charSet, then the NUL-terminated bytes). The null handle is the empty text. Every
// mutating operation first makes the block private. Reference counts are plain integers: a block
// must not be shared between threads while either side may modify or release it; threads that
// exchange text copy it (str()) or hand it over under the lock of the structure that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>
#include <string_view>

namespace tix {

// Character-set tag of a STRING's text.
enum CharSet : int32_t {
    csUnknown = 0,  // not determined
    csAscii = 1,    // no byte of 0x80 or above
    csOem = 2,      // OEM (console) code page: code page 850 here
    csAnsi = 3,     // Windows-1252, the user-visible code page
    csUtf8 = 4,
};

class STRING {
public:
    STRING() noexcept = default;
    // Copies C text (null pointer: null handle) and determines the character set: any byte of
    // 0x80 or above makes it ANSI, else ASCII.
    STRING(const char* text);  // NOLINT(google-explicit-constructor)
    // Copies n bytes (stopping at an embedded NUL) tagged with charSet; csUnknown/csAscii are
    // re-determined from the bytes, the other tags are kept.
    STRING(const char* bytes, size_t n, int32_t charSet = csUnknown);
    explicit STRING(std::string_view text, int32_t charSet = csUnknown);
    STRING(const STRING& other) noexcept;
    STRING(STRING&& other) noexcept;
    STRING& operator=(const STRING& other) noexcept;
    STRING& operator=(STRING&& other) noexcept;
    STRING& operator=(const char* text);
    ~STRING();

    // --- reading; the null handle reads as "" ---
    const char* c_str() const noexcept;
    operator const char*() const noexcept { return c_str(); }  // NOLINT(google-explicit-constructor)
    size_t length() const noexcept;
    bool empty() const noexcept { return length() == 0; }
    bool isNull() const noexcept { return block_ == nullptr; }
    std::string str() const { return std::string(c_str(), length()); }
    std::string_view view() const noexcept { return std::string_view(c_str(), length()); }
    int32_t charSet() const noexcept;
    size_t capacity() const noexcept;
    size_t minCapacity() const noexcept;
    int32_t refCount() const noexcept;  // 0 for the null handle
    bool sharesBlockWith(const STRING& other) const noexcept { return block_ && block_ == other.block_; }
    char lastChar() const noexcept;  // NUL when empty

    // Retags the text without converting it (e.g. after reading bytes known to be UTF-8).
    void setCharSet(int32_t charSet);

    // --- appending (character-set rules apply) ---
    // A NUL character or n = 0 changes nothing.
    STRING& append(char c, size_t n = 1);
    // C text counts as ANSI.
    STRING& append(const char* text);
    STRING& append(const STRING& other);
    STRING& operator+=(const STRING& other) { return append(other); }
    STRING& operator+=(const char* text) { return append(text); }
    STRING& operator+=(char c) { return append(c); }

    // --- parts; counts are clipped to the end, a position past the end gives "" ---
    STRING substr(size_t pos, size_t count = SIZE_MAX) const;
    STRING left(size_t count) const;
    STRING& removeLeading(size_t n);
    STRING& insert(size_t pos, const char* text);
    // A NUL character or n = 0 only re-terminates.
    STRING& insert(size_t pos, char c, size_t n);
    STRING& trim();  // space, tab, CR, LF, VT, FF at both ends

    // --- comparison ---
    // Byte equality (the character set is not compared).
    bool operator==(const STRING& other) const noexcept { return view() == other.view(); }
    bool operator==(const char* other) const noexcept { return view() == std::string_view(other ? other : ""); }
    // Upper-case forms under the Windows-1252 case mapping; a UTF-8 side makes both UTF-8 first.
    bool equalsIgnoreCase(const STRING& other) const;
    // Collation order (digits, letters with accented letters after their base letter, then
    // punctuation, space and control characters): negative, 0 or positive.
    int compare(const STRING& other) const;
    int compareIgnoreCase(const STRING& other) const;

    // --- character sets; a string already in the target set is shared, not copied ---
    STRING toOem() const;
    STRING toAnsi() const;
    STRING toUtf8() const;

    // Replaces the text by the bytes up to the first LF, CR or NUL or the end of the stream (the
    // ending byte is consumed, not stored); tags ANSI if any byte was >= 0x80, else ASCII.
    // Returns false when the stream was already at its end (the text is then empty).
    bool readLine(std::FILE* stream);
    bool readLine(std::istream& stream);

    // Sets minCapacity to n and sizes the block to exactly n bytes of text.
    void reserveExact(size_t n);

private:
    struct Block;
    Block* block_ = nullptr;

    void release() noexcept;
    void makePrivate();
    // Ensures room for n text bytes under the capacity rule; false (null handle) on allocation failure.
    bool resize(size_t n);
    void appendBytes(const char* bytes, size_t n);
    void redetermine();
};

STRING operator+(const STRING& a, const STRING& b);
STRING operator+(const STRING& a, const char* b);
STRING operator+(const char* a, const STRING& b);

// --- character helpers (Windows-1252) ---
// Unicode code point of a Windows-1252 byte; the unassigned 0x81, 0x8D, 0x8F, 0x90, 0x9D map to themselves.
uint32_t cp1252ToUnicode(unsigned char c);
// The Windows-1252 byte of a code point, or '?' when it has none.
unsigned char unicodeToCp1252(uint32_t codePoint);
unsigned char toUpperAnsi(unsigned char c);
unsigned char toLowerAnsi(unsigned char c);
// Collation weight of a byte; caseSensitive: all upper-case letters before all lower-case letters.
int collationWeight(unsigned char c, bool caseSensitive);

}  // namespace tix

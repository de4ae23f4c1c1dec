/*
 * Implements STRING, a copy-on-write byte string whose handle points at one malloc'd Block: a
 * header followed directly by the text. It also holds the conversions between Windows-1252, code
 * page 850 and UTF-8, and a collation order for sorting. Copies share a Block and raise its count,
 * and each method that changes the text calls makePrivate first, so a change never shows in other
 * copies. Every Block carries a character-set tag, which append, the comparisons and the
 * conversions read on both operands to bring the bytes into one encoding. The constructors give an
 * empty text as the null handle, with no Block.
 */
#include "foundation/String.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tix {

// capacity counts text bytes without the terminator, so each allocation is sizeof(Block) +
// capacity + 1. minCapacity is a floor set by reserveExact; resize does not shrink below it.
struct STRING::Block {
    int32_t refCount;
    uint64_t capacity;
    uint64_t length;
    uint64_t minCapacity;
    int32_t charSet;
    char* text() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

// Indexed by byte - 0x80, it gives the Unicode code point of bytes 0x80..0xFF; cp1252ToUnicode and
// unicodeToCp1252 read it.
constexpr uint16_t kCp1252High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};

// Code page 850 <-> Windows-1252 for bytes 0x80..0xFF; characters without a counterpart become '?'.
constexpr unsigned char kOemToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6,
    0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1,
    0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xC1, 0xC2, 0xC0, 0xA9,
    0x3F, 0x3F, 0x3F, 0x3F, 0xA2, 0xA5, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xE3, 0xC3, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0xA4, 0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x3F, 0xCD, 0xCE, 0xCF, 0x3F, 0x3F, 0x3F, 0x3F, 0xA6, 0xCC,
    0x3F, 0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4, 0xAD, 0xB1,
    0x3F, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x3F, 0xA0};
constexpr unsigned char kAnsiToOem[128] = {
    0x3F, 0x3F, 0x3F, 0x9F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE,
    0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE, 0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7,
    0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8, 0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3,
    0xDE, 0xD6, 0xD7, 0xD8, 0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8,
    0xE1, 0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B, 0xD0, 0xA4,
    0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98};

// The six characters are tested directly, so the result does not depend on the locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Rounds up to a multiple of 32: 1 gives 32, 32 stays 32, 33 gives 64, and 0 stays 0.
size_t roundCapacity(size_t n) { return n == 0 ? 0 : (n + 31) / 32 * 32; }

int32_t determine(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return csAnsi;
    return csAscii;
}

// Stops at the first NUL inside the n bytes, so these constructors never store an embedded NUL.
size_t boundedLength(const char* bytes, size_t n) {
    const void* nul = std::memchr(bytes, 0, n);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : n;
}

// Writes at most three bytes, which covers the code points below 0x10000 that cp1252ToUnicode
// returns. Example: 0xE9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
void encodeUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string ansiToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) encodeUtf8(cp1252ToUnicode(static_cast<unsigned char>(c)), out);
    return out;
}

// Decodes UTF-8; a malformed or truncated sequence yields '?' for its lead byte.
std::string utf8ToAnsi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        size_t extra;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // The whole sequence must lie inside the text. When it does not, or a following byte is
        // not of the form 10xxxxxx, only the lead byte turns into '?'. Stray continuation bytes
        // then each give '?' through the else branch above. Example: 0xC3 followed by 'A' gives
        // "?A".
        bool ok = i + extra < text.size();
        for (size_t k = 1; ok && k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        // A four-byte sequence decodes above 0xFFFF, which unicodeToCp1252 turns into '?'.
        out += static_cast<char>(unicodeToCp1252(cp));
        i += extra + 1;
    }
    return out;
}

std::string mapBytes(std::string_view text, const unsigned char (&table)[128]) {
    std::string out(text);
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80) c = static_cast<char>(table[u - 0x80]);
    }
    return out;
}

// Collation weights: digits, then letters (each accented letter right after its base letter),
// then punctuation and symbols, then space, then control characters.
struct Collation {
    int sensitive[256];
    int insensitive[256];
    Collation() {
        // Accented Windows-1252 letters by base letter, upper case then lower case.
        static const char* const upperAccents[26] = {
            "\xC0\xC1\xC2\xC3\xC4\xC5\xC6", "", "\xC7", "\xD0", "\xC8\xC9\xCA\xCB", "", "", "", "\xCC\xCD\xCE\xCF",
            "", "", "", "", "\xD1", "\xD2\xD3\xD4\xD5\xD6\xD8\x8C", "", "", "", "\x8A", "\xDE", "\xD9\xDA\xDB\xDC",
            "", "", "", "\xDD\x9F", "\x8E"};
        static const char* const lowerAccents[26] = {
            "\xE0\xE1\xE2\xE3\xE4\xE5\xE6", "", "\xE7", "\xF0", "\xE8\xE9\xEA\xEB", "\x83", "", "", "\xEC\xED\xEE\xEF",
            "", "", "", "", "\xF1", "\xF2\xF3\xF4\xF5\xF6\xF8\x9C", "", "", "", "\x9A\xDF", "\xFE", "\xF9\xFA\xFB\xFC",
            "", "", "", "\xFD\xFF", "\x9E"};
        // -1 marks a weight not yet assigned. Example of the passes below: '0' gets 1 and '9' gets
        // 10, then 'A' gets 11, and the bytes in 'A''s accent list follow it before 'B'. Whatever
        // is still -1 at the end, the bytes 0x00..0x1F and 0x7F, is weighed last, after space.
        for (int& w : sensitive) w = -1;
        int next = 1;
        for (int c = '0'; c <= '9'; ++c) sensitive[c] = next++;
        for (int pass = 0; pass < 2; ++pass) {
            for (int l = 0; l < 26; ++l) {
                sensitive[(pass == 0 ? 'A' : 'a') + l] = next++;
                for (const char* p = pass == 0 ? upperAccents[l] : lowerAccents[l]; *p; ++p)
                    sensitive[static_cast<unsigned char>(*p)] = next++;
            }
        }
        for (int c = 0x21; c < 256; ++c)
            if (sensitive[c] < 0 && c != 0x7F) sensitive[c] = next++;
        sensitive[0x20] = next++;  // space
        for (int c = 0; c < 256; ++c)
            if (sensitive[c] < 0) sensitive[c] = next++;  // control characters, DEL
        // Each byte takes the weight of its upper-case form, so 'a' and 'A' both weigh 11 here.
        for (int c = 0; c < 256; ++c) insensitive[c] = sensitive[toUpperAnsi(static_cast<unsigned char>(c))];
    }
};

const Collation& collation() {
    static const Collation table;
    return table;
}

int collate(std::string_view a, std::string_view b, bool caseSensitive) {
    // An empty side sorts first: both empty give 0, only a empty gives -1, and only b empty gives
    // 1.
    if (a.empty() || b.empty()) return (a.empty() ? 0 : 1) - (b.empty() ? 0 : 1);
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        int wa = collationWeight(static_cast<unsigned char>(a[i]), caseSensitive);
        int wb = collationWeight(static_cast<unsigned char>(b[i]), caseSensitive);
        // The result is a difference of weights, so only its sign is meaningful. Example: "B"
        // against "a" is negative case-sensitively, because every upper-case letter precedes all
        // lower case. It is positive case-insensitively, because 'a' takes 'A''s weight, which
        // lies below 'B''s.
        if (wa != wb) return wa - wb;
    }
    if (a.size() == b.size()) return 0;
    // When the texts are equal up to the shorter length, the shorter one sorts first.
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

uint32_t cp1252ToUnicode(unsigned char c) { return c < 0x80 ? c : kCp1252High[c - 0x80]; }

unsigned char unicodeToCp1252(uint32_t cp) {
    if (cp < 0x80) return static_cast<unsigned char>(cp);
    // Code points 0xA0..0xFF become the byte of the same value. Other code points are searched
    // among the 32 entries for 0x80..0x9F, and any that is not found, including any above 0xFFFF,
    // becomes '?'.
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<unsigned char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return '?';
}

unsigned char toUpperAnsi(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // This range maps onto 0xC0..0xDE except 0xD7, which toLowerAnsi maps back. The cases below
    // pair four bytes outside those ranges, and toLowerAnsi pairs the same four in the other
    // direction.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    switch (c) {
        case 0x9A: return 0x8A;
        case 0x9C: return 0x8C;
        case 0x9E: return 0x8E;
        case 0xFF: return 0x9F;
        default: return c;
    }
}

unsigned char toLowerAnsi(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    switch (c) {
        case 0x8A: return 0x9A;
        case 0x8C: return 0x9C;
        case 0x8E: return 0x9E;
        case 0x9F: return 0xFF;
        default: return c;
    }
}

int collationWeight(unsigned char c, bool caseSensitive) {
    return caseSensitive ? collation().sensitive[c] : collation().insensitive[c];
}

// ---------------------------------------------------------------------------------------------

STRING::STRING(const char* text) {
    // For an empty text appendBytes makes no Block, leaving the null handle; otherwise redetermine
    // tags the text csAscii or csAnsi from its bytes.
    if (text) appendBytes(text, std::strlen(text)), redetermine();
}

STRING::STRING(const char* bytes, size_t n, int32_t charSet) {
    if (!bytes) return;
    appendBytes(bytes, boundedLength(bytes, n));
    // The given tag is set only when some text was kept. redetermine then replaces a csUnknown or
    // csAscii tag with the scan result, while csAnsi, csOem and csUtf8 stay as given.
    if (block_) {
        block_->charSet = charSet;
        redetermine();
    }
}

STRING::STRING(std::string_view text, int32_t charSet) : STRING(text.data(), text.size(), charSet) {}

STRING::STRING(const STRING& other) noexcept : block_(other.block_) {
    if (block_) ++block_->refCount;
}

STRING::STRING(STRING&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }

STRING& STRING::operator=(const STRING& other) noexcept {
    // Assigning a copy that already shares this Block, including self-assignment, leaves the count
    // untouched.
    if (block_ == other.block_) return *this;
    if (other.block_) ++other.block_->refCount;
    release();
    block_ = other.block_;
    return *this;
}

STRING& STRING::operator=(STRING&& other) noexcept {
    if (this != &other) {
        release();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

STRING& STRING::operator=(const char* text) { return *this = STRING(text); }

STRING::~STRING() { release(); }

void STRING::release() noexcept {
    if (block_ && --block_->refCount == 0) std::free(block_);
    block_ = nullptr;
}

// The null handle reads as an empty C string, never as a null pointer.
const char* STRING::c_str() const noexcept { return block_ ? block_->text() : ""; }
size_t STRING::length() const noexcept { return block_ ? block_->length : 0; }
int32_t STRING::charSet() const noexcept { return block_ ? block_->charSet : csUnknown; }
size_t STRING::capacity() const noexcept { return block_ ? block_->capacity : 0; }
size_t STRING::minCapacity() const noexcept { return block_ ? block_->minCapacity : 0; }
int32_t STRING::refCount() const noexcept { return block_ ? block_->refCount : 0; }
char STRING::lastChar() const noexcept { return length() ? c_str()[length() - 1] : '\0'; }

void STRING::setCharSet(int32_t charSet) {
    if (!block_ || block_->charSet == charSet) return;
    // Unsharing first keeps the new tag out of the other copies of this Block.
    makePrivate();
    if (block_) block_->charSet = charSet;
}

void STRING::makePrivate() {
    if (!block_ || block_->refCount <= 1) return;
    Block* shared = block_;
    size_t cap = shared->capacity;
    // The copy gets the full capacity, not just the length, so later appends have the same room.
    auto* copy = static_cast<Block*>(std::malloc(sizeof(Block) + cap + 1));
    // The shared Block drops this holder before malloc's result is checked. On failure this handle
    // becomes null, while the other holders keep their text.
    --shared->refCount;
    block_ = copy;
    if (!copy) return;
    copy->refCount = 1;
    copy->capacity = cap;
    copy->length = shared->length;
    copy->minCapacity = shared->minCapacity;
    copy->charSet = shared->charSet;
    std::memcpy(copy->text(), shared->text(), shared->length + 1);
}

bool STRING::resize(size_t n) {
    makePrivate();
    size_t want = roundCapacity(n);
    // No reallocation happens when the rounded size equals the capacity or falls below the floor.
    // Example: with capacity 64, resize(40) rounds to 64 and changes nothing, while resize(10)
    // with floor 0 shrinks the Block to 32.
    if (block_ && (want == block_->capacity || want < block_->minCapacity)) return true;
    if (!block_ && want == 0) return true;
    auto* grown = static_cast<Block*>(std::realloc(block_, sizeof(Block) + want + 1));
    // On failure the text is freed, the handle becomes null and false is returned.
    if (!grown) {
        std::free(block_);
        block_ = nullptr;
        return false;
    }
    // Only a fresh Block gets these fields; a reallocated one keeps its count, length, floor and
    // tag.
    if (!block_) {
        grown->refCount = 1;
        grown->length = 0;
        grown->minCapacity = 0;
        grown->charSet = csUnknown;
    }
    block_ = grown;
    block_->capacity = want;
    if (block_->length > want) block_->length = want;
    block_->text()[block_->length] = '\0';
    return true;
}

void STRING::appendBytes(const char* bytes, size_t n) {
    if (n == 0) return;
    size_t old = length();
    if (block_) makePrivate();
    // Example: length 30 in a capacity of 32 plus 5 bytes needs 35, so resize rounds up to 64.
    if (!block_ || old + n > block_->capacity) {
        // An appended range may live inside this block: copy it before the block moves.
        std::string keep(bytes, n);
        if (!resize(old + n)) return;
        std::memcpy(block_->text() + old, keep.data(), n);
    } else {
        // No reallocation is needed here; memmove allows the source bytes to overlap this text.
        std::memmove(block_->text() + old, bytes, n);
    }
    block_->length = old + n;
    block_->text()[block_->length] = '\0';
}

void STRING::redetermine() {
    if (block_ && (block_->charSet == csUnknown || block_->charSet == csAscii))
        block_->charSet = determine(block_->text(), block_->length);
}

STRING& STRING::append(char c, size_t n) {
    if (c == '\0' || n == 0) return *this;
    unsigned char u = static_cast<unsigned char>(c);
    // A high byte is read as Windows-1252 and, in a UTF-8 string, stored n times as its UTF-8
    // encoding, so the csUtf8 tag stays true.
    if (u >= 0x80 && charSet() == csUtf8) {
        std::string one;
        encodeUtf8(cp1252ToUnicode(u), one);
        std::string many;
        for (size_t i = 0; i < n; ++i) many += one;
        appendBytes(many.data(), many.size());
        return *this;
    }
    std::string many(n, c);
    int32_t before = charSet();
    appendBytes(many.data(), many.size());
    if (!block_) return *this;
    // For raw bytes, a high byte turns a csUnknown or csAscii text into csAnsi, an ASCII byte tags
    // an untagged text csAscii, and any other tag is kept.
    if (u >= 0x80) {
        if (before == csUnknown || before == csAscii) block_->charSet = csAnsi;
    } else if (before == csUnknown) {
        block_->charSet = csAscii;
    }
    return *this;
}

STRING& STRING::append(const char* text) {
    if (!text || !*text) return *this;
    // The C text is tagged csAnsi, so the tag rules of append(const STRING&) apply with csAnsi on
    // the right.
    return append(STRING(text, std::strlen(text), csAnsi));
}

STRING& STRING::append(const STRING& other) {
    if (other.empty()) return *this;
    if (block_ == nullptr && other.block_) {
        // Appending to the null handle: the result is the other text with its tag (shared).
        *this = other;
        return *this;
    }
    int32_t mine = charSet();
    int32_t theirs = other.charSet();
    // An ASCII text takes the other side's tag; ASCII plus UTF-8, for instance, needs no
    // conversion and becomes UTF-8.
    if (mine == csAscii && theirs != csUnknown) mine = theirs;
    // When exactly one side is UTF-8, the other side is converted, with code page 850 going
    // through kOemToAnsi first and anything else read as Windows-1252. The result is UTF-8.
    // Example: the csAnsi byte 0xE9 plus a UTF-8 text becomes 0xC3 0xA9 followed by the UTF-8
    // bytes.
    if ((mine == csUtf8) != (theirs == csUtf8)) {
        if (mine == csUtf8) {
            std::string converted = theirs == csOem ? ansiToUtf8(mapBytes(other.view(), kOemToAnsi))
                                                    : ansiToUtf8(other.view());
            appendBytes(converted.data(), converted.size());
        } else {
            std::string self = mine == csOem ? ansiToUtf8(mapBytes(view(), kOemToAnsi)) : ansiToUtf8(view());
            self.append(other.view());
            *this = STRING(self.data(), self.size(), csUtf8);
        }
        if (block_) block_->charSet = csUtf8;
        return *this;
    }
    int32_t tagBefore = charSet();
    std::string copy(other.view());  // other may share this block
    appendBytes(copy.data(), copy.size());
    if (!block_) return *this;
    // An ASCII text takes the appended side's tag, and an untagged text is rescanned over the
    // joined bytes.
    if (tagBefore == csAscii && theirs != csUnknown) block_->charSet = theirs;
    if (tagBefore == csUnknown) {
        block_->charSet = csUnknown;
        redetermine();
    }
    return *this;
}

STRING STRING::substr(size_t pos, size_t count) const {
    size_t len = length();
    // A position at or past the end, or a zero count, gives the null handle; a count past the end
    // is clamped. Example: "hello".substr(3, 10) gives "lo".
    if (pos >= len) return STRING();
    if (count > len - pos) count = len - pos;
    if (count == 0) return STRING();
    STRING out(c_str() + pos, count, charSet() == csAscii ? csUnknown : charSet());
    return out;
}

STRING STRING::left(size_t count) const { return substr(0, count); }

STRING& STRING::removeLeading(size_t n) {
    size_t len = length();
    if (n == 0 || len == 0) return *this;
    makePrivate();
    if (!block_) return *this;
    // An n at or beyond the length leaves an empty text in the kept Block, not the null handle.
    // The move includes the terminator.
    if (n >= len) n = len;
    std::memmove(block_->text(), block_->text() + n, len - n + 1);
    block_->length = len - n;
    return *this;
}

STRING& STRING::insert(size_t pos, const char* text) {
    if (!text || !*text) return *this;
    size_t len = length();
    // A position past the end appends. The whole text is rebuilt with the inserted bytes taken as
    // they are; only an untagged or ASCII text gets a new tag from the scan.
    if (pos > len) pos = len;
    std::string joined(view());
    joined.insert(pos, text);
    int32_t tag = charSet();
    bool high = determine(text, std::strlen(text)) == csAnsi;
    *this = STRING(joined.data(), joined.size(), tag == csAscii || tag == csUnknown ? (high ? csAnsi : csAscii) : tag);
    return *this;
}

STRING& STRING::insert(size_t pos, char c, size_t n) {
    // A NUL or a zero count inserts nothing but still unshares the Block.
    if (c == '\0' || n == 0) {
        if (block_) {
            makePrivate();
            if (block_) block_->text()[block_->length] = '\0';
        }
        return *this;
    }
    std::string many(n, c);
    return insert(pos, many.c_str());
}

STRING& STRING::trim() {
    size_t len = length();
    if (len == 0) return *this;
    const char* t = c_str();
    // Example: " ab\t" gives b = 1 and e = 3, so "ab" moves to the front. An all-blank text ends
    // with b == e and becomes an empty text in its Block.
    size_t b = 0, e = len;
    while (b < e && isSpace(t[b])) ++b;
    while (e > b && isSpace(t[e - 1])) --e;
    // When nothing is stripped, the method returns before makePrivate, so a shared Block stays
    // shared.
    if (b == 0 && e == len) return *this;
    makePrivate();
    if (!block_) return *this;
    std::memmove(block_->text(), block_->text() + b, e - b);
    block_->length = e - b;
    block_->text()[e - b] = '\0';
    return *this;
}

namespace {
// Both operands as comparable bytes: when exactly one side is UTF-8 the other becomes UTF-8 too.
std::pair<std::string, std::string> comparable(const STRING& a, const STRING& b) {
    bool ua = a.charSet() == csUtf8, ub = b.charSet() == csUtf8;
    // toUtf8 returns the UTF-8 side unchanged, so only the other side is actually converted.
    if (ua == ub) return {a.str(), b.str()};
    return {a.toUtf8().str(), b.toUtf8().str()};
}
}  // namespace

bool STRING::equalsIgnoreCase(const STRING& other) const {
    // The case mapping is Windows-1252's: UTF-8 text is compared in that code page when it maps
    // there without loss; otherwise only ASCII letters fold.
    auto ansiForm = [](const STRING& s) {
        if (s.charSet() != csUtf8) return s.str();
        STRING ansi = s.toAnsi();
        // Example: UTF-8 "É" becomes one Windows-1252 byte and converts back to the same UTF-8, so
        // that byte is compared. Text that fails the round trip is compared by its UTF-8 bytes as
        // they stand.
        return ansi.toUtf8().view() == s.view() ? ansi.str() : s.str();
    };
    std::string a = ansiForm(*this), b = ansiForm(other);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (toUpperAnsi(static_cast<unsigned char>(a[i])) != toUpperAnsi(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int STRING::compare(const STRING& other) const {
    auto [a, b] = comparable(*this, other);
    // The order is collation order, not byte order: digits come before letters, and every
    // upper-case letter before any lower-case one.
    return collate(a, b, true);
}

int STRING::compareIgnoreCase(const STRING& other) const {
    auto [a, b] = comparable(*this, other);
    return collate(a, b, false);
}

STRING STRING::toOem() const {
    int32_t cs = charSet();
    // A null, csOem or csAscii text is returned sharing its Block. UTF-8 is converted to
    // Windows-1252 first, so characters outside it become '?' before the code page 850 mapping.
    if (cs == csOem || cs == csAscii || isNull()) return *this;
    std::string ansi = cs == csUtf8 ? utf8ToAnsi(view()) : str();
    return STRING(mapBytes(ansi, kAnsiToOem), csOem);
}

STRING STRING::toAnsi() const {
    int32_t cs = charSet();
    if (cs == csAnsi || cs == csAscii || isNull()) return *this;
    if (cs == csUtf8) return STRING(utf8ToAnsi(view()), csAnsi);
    if (cs == csOem) return STRING(mapBytes(view(), kOemToAnsi), csAnsi);
    // A csUnknown text is returned unchanged, bytes and tag alike.
    return *this;
}

STRING STRING::toUtf8() const {
    int32_t cs = charSet();
    if (cs == csUtf8 || isNull()) return *this;
    // Untagged and csAnsi bytes are read as Windows-1252.
    std::string ansi = cs == csOem ? mapBytes(view(), kOemToAnsi) : str();
    return STRING(ansiToUtf8(ansi), csUtf8);
}

bool STRING::readLine(std::FILE* stream) {
    std::string line;
    int c = std::fgetc(stream);
    // false only when nothing at all is left to read. An empty line also yields the null handle,
    // but returns true.
    if (c == EOF) {
        *this = STRING();
        return false;
    }
    // The stop byte is consumed and dropped, so "ab\r\ncd" reads "ab", then an empty line for the
    // '\n', then "cd". A last line with no line end still returns true.
    while (c != EOF && c != '\n' && c != '\r' && c != '\0') {
        line += static_cast<char>(c);
        c = std::fgetc(stream);
    }
    *this = STRING(line.data(), line.size(), csUnknown);
    return true;
}

// Same rules as the FILE* version, reading with stream.get().
bool STRING::readLine(std::istream& stream) {
    std::string line;
    int c = stream.get();
    if (c == std::char_traits<char>::eof()) {
        *this = STRING();
        return false;
    }
    while (c != std::char_traits<char>::eof() && c != '\n' && c != '\r' && c != '\0') {
        line += static_cast<char>(c);
        c = stream.get();
    }
    *this = STRING(line.data(), line.size(), csUnknown);
    return true;
}

void STRING::reserveExact(size_t n) {
    makePrivate();
    if (!block_ && n == 0) return;
    // Allocates exactly n text bytes, without resize's rounding, and records n as the floor. A
    // size below the length truncates the text; on failure the text is freed and the handle
    // becomes null.
    auto* grown = static_cast<Block*>(std::realloc(block_, sizeof(Block) + n + 1));
    if (!grown) {
        std::free(block_);
        block_ = nullptr;
        return;
    }
    if (!block_) {
        grown->refCount = 1;
        grown->length = 0;
        grown->charSet = csUnknown;
    }
    block_ = grown;
    block_->capacity = n;
    block_->minCapacity = n;
    if (block_->length > n) block_->length = n;
    block_->text()[block_->length] = '\0';
}

STRING operator+(const STRING& a, const STRING& b) {
    // r shares a's Block until append unshares it, so a itself is unchanged.
    STRING r(a);
    r.append(b);
    return r;
}
STRING operator+(const STRING& a, const char* b) {
    STRING r(a);
    r.append(b);
    return r;
}
STRING operator+(const char* a, const STRING& b) {
    // The C text goes through the scanning constructor and is tagged csAscii or csAnsi, whereas
    // append(const char*) always tags csAnsi.
    STRING r(a);
    r.append(b);
    return r;
}

}  // namespace tix

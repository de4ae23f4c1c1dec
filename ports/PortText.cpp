/*
 * externalText tags text by its bytes: pure ASCII stays ASCII, valid UTF-8 with a high byte
 * becomes UTF-8, anything else becomes ANSI. sameText compares bytes directly when both tags match
 * or neither text has a high byte, and otherwise converts both to UTF-8 first.
 */
#include "ports/PortText.h"

#include <cstdint>

namespace ports {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte at i + extra must exist: a lone 0xC3 gives 0 + 1 >= 1 and
        // fails.
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, so it is overlong; F4 90 80 80 decodes to 0x110000
        // and fails the range check.
        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

bool anyHighByte(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

}  // namespace

tix::STRING externalText(std::string_view bytes) {
    if (!anyHighByte(bytes)) return tix::STRING(bytes, tix::csAscii);
    return tix::STRING(bytes, validUtf8(bytes) ? tix::csUtf8 : tix::csAnsi);
}

bool sameText(const tix::STRING& a, const tix::STRING& b) {
    // Equal tags, or pure ASCII on both sides, mean equal characters are equal bytes.
    if (a.charSet() == b.charSet() || (!anyHighByte(a.view()) && !anyHighByte(b.view())))
        return a.view() == b.view();
    return a.toUtf8().view() == b.toUtf8().view();
}

}  // namespace ports

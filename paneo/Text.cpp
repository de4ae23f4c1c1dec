/*
 * Converts between STRING and FLTK's UTF-8: UTF-8 or ASCII text passes through unchanged, and
 * other text goes through toUtf8.
 */
#include "paneo/Text.h"

namespace paneo {

std::string toFltk(const STRING& text) {
    if (text.charSet() == tix::csUtf8 || text.charSet() == tix::csAscii) return text.str();
    return text.toUtf8().str();
}

STRING fromFltk(const char* utf8) {
    if (!utf8) return STRING();
    const std::string_view view(utf8);
    // A single byte of 0x80 or more tags the whole text UTF-8.
    for (unsigned char c : view) {
        if (c >= 0x80) return STRING(view, tix::csUtf8);
    }
    return STRING(view, tix::csAscii);
}

}  // namespace paneo

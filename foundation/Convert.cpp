/*
 * Converts between numbers and their text. Every integer reader goes through one scanner that
 * accepts an optional sign and digits or letters of the radix, and each reader applies its own
 * type's limits. Format errors throw BadNumericFormatError and out-of-range values throw
 * IntegerOverflowError or IntegerUnderflowError, each with the offending text as detail.
 * Formatting pads integers on the left to a width. Doubles are written either with a fixed number
 * of decimals or with up to 15 significant digits, and trailing zeros are dropped.
 */
#include "foundation/Convert.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/Exceptions.h"

namespace tix {

namespace {

template <typename E>
[[noreturn]] void fail(const char* text) {
    E error;
    error.addDetail(STRING(text));
    throw error;
}

std::string padLeft(std::string digits, int width, char fill) {
    if (width > 0 && static_cast<size_t>(width) > digits.size())
        digits.insert(0, static_cast<size_t>(width) - digits.size(), fill);
    return digits;
}

// Magnitude of an optionally signed decimal/radix text; throws the format errors, leaves range
// checks to the caller. negative reports a leading "-" (only when allowSign).
uint64_t parseMagnitude(const char* text, int radix, bool allowMinus, bool& negative, uint64_t limit) {
    negative = false;
    const char* p = text;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        if (!allowMinus) fail<BadNumericFormatError>(text);
        negative = true;
        ++p;
    }
    uint64_t value = 0;
    bool overflowed = false;
    for (; *p; ++p) {
        int digit;
        char c = *p;
        // Letters of either case count from 10, so radix 16 reads "fF" as 255 and rejects "g"
        // because its digit 16 is not below the radix.
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
        else fail<BadNumericFormatError>(text);
        if (digit >= radix) fail<BadNumericFormatError>(text);
        if (!overflowed) {
            value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
            if (value > limit) overflowed = true;  // keep scanning: a later bad digit is a format error
        }
    }
    // Returning limit + 1 lets the caller detect overflow with a single comparison against limit.
    return overflowed ? limit + 1 : value;
}

// Null text and empty text both give 0 here; only the Checked readers reject them. A leading minus
// is a format error, even in "-0".
uint64_t parseUnsigned(const char* text, uint64_t limit) {
    if (!text) return 0;
    bool negative;
    uint64_t v = parseMagnitude(text, 10, false, negative, limit);
    if (v > limit) fail<IntegerOverflowError>(text);
    return v;
}

int64_t parseSigned(const char* text, int radix, int64_t low, int64_t high) {
    if (!text) return 0;
    bool negative;
    // The negative limit is the magnitude of low, one more than high. For int8, "-128" passes,
    // while "200" stops at 129 and then fails the comparison with high as an overflow.
    uint64_t limit = static_cast<uint64_t>(-low);
    uint64_t v = parseMagnitude(text, radix, true, negative, limit);
    if (negative) {
        if (v > limit) fail<IntegerUnderflowError>(text);
        return -static_cast<int64_t>(v);
    }
    if (v > static_cast<uint64_t>(high)) fail<IntegerOverflowError>(text);
    return static_cast<int64_t>(v);
}

void checkPresent(const char* text) {
    if (!text) fail<BadNumericFormatError>("(null)");
    if (!*text) fail<BadNumericFormatError>("(empty)");
}

// Fixed-point text of v >= 0 with at most 15 significant digits, no trailing zeros.
std::string significant15(double v) {
    if (v == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);
    std::string s(buf);
    size_t e = s.find('e');
    int exponent = std::stoi(s.substr(e + 1));
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);  // 15 digits
    std::string out;
    if (exponent < 0) {
        out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
        out = digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
              digits.substr(static_cast<size_t>(exponent) + 1);
    }
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

}  // namespace

STRING intToString(int64_t value, int width, char fill) {
    if (value < 0) {
        // Computed as -(value + 1) + 1 so that the most negative int64 does not overflow. The
        // minus sign counts toward width, so -5 with width 3 and fill '0' gives "-05".
        uint64_t magnitude = static_cast<uint64_t>(-(value + 1)) + 1;
        return STRING(("-" + padLeft(std::to_string(magnitude), width - 1, fill)).c_str());
    }
    return STRING(padLeft(std::to_string(value), width, fill).c_str());
}

STRING uintToString(uint64_t value, int width, char fill) {
    return STRING(padLeft(std::to_string(value), width, fill).c_str());
}

STRING boolToString(bool value) { return STRING(value ? "true" : "false"); }

STRING floatToString(double value, int width, int precision) {
    if (std::isnan(value)) return STRING(padLeft("nan", width, ' ').c_str());
    if (std::isinf(value)) return STRING(padLeft(value < 0 ? "-inf" : "inf", width, ' ').c_str());
    bool negative = std::signbit(value) && value != 0;
    double magnitude = std::fabs(value);
    std::string text;
    if (precision < 0) {
        text = significant15(magnitude);
    } else {
        // Adding half a unit of the last kept decimal makes the digit-by-digit truncation below
        // round to nearest. With precision 2, 2.5 becomes 2.505, the loop yields "50", and the
        // result is "2.5".
        double rounded = magnitude + 5.0 * std::pow(10.0, -(precision + 1));
        double integerPart = std::floor(rounded);
        double fraction = rounded - integerPart;
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", integerPart);
        text = buf;
        std::string digits;
        for (int i = 0; i < precision && fraction != 0; ++i) {
            fraction *= 10;
            double d = std::floor(fraction);
            fraction -= d;
            digits += static_cast<char>('0' + static_cast<int>(d));
        }
        // The rounding addend leaves its own tail; digits past it are not part of the value.
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        if (!digits.empty()) text += "." + digits;
    }
    // Negative zero, and any value that rounds to zero such as -0.001 with precision 2, prints
    // without a minus.
    if (negative && text != "0") text.insert(0, "-");
    return STRING(padLeft(text, width, ' ').c_str());
}

uint8_t toUint8(const char* text) { return static_cast<uint8_t>(parseUnsigned(text, 255)); }
uint16_t toUint16(const char* text) { return static_cast<uint16_t>(parseUnsigned(text, 65535)); }
uint32_t toUint32(const char* text) { return static_cast<uint32_t>(parseUnsigned(text, 4294967295u)); }
int8_t toInt8(const char* text) { return static_cast<int8_t>(parseSigned(text, 10, -128, 127)); }

int32_t toInt32(const char* text, int radix) {
    // A radix outside 2..36 is rejected before parsing, since the digit scanner reads letters only
    // up to 'z'.
    if (radix < 2 || radix > 36) throw InvalidConversionError();
    return static_cast<int32_t>(parseSigned(text, radix, -2147483648LL, 2147483647LL));
}

// Unlike toUint8, null and empty text throw BadNumericFormatError with "(null)" or "(empty)" as
// detail instead of returning 0.
uint8_t toUint8Checked(const char* text) {
    checkPresent(text);
    return toUint8(text);
}

int8_t toInt8Checked(const char* text) {
    checkPresent(text);
    return toInt8(text);
}

}  // namespace tix

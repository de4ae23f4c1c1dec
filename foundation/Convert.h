// Numbers to text and text to numbers with the foundation's exact rules and errors.
// Text to number: an empty text or a lone sign converts to 0; the offending input becomes the
// exception's detail.
#pragma once

#include <cstdint>

#include "foundation/String.h"

namespace tix {

// Decimal digits of the magnitude, filled on the left to width; a negative value is "-" followed
// by the magnitude padded to width - 1.
STRING intToString(int64_t value, int width = 0, char fill = ' ');
STRING uintToString(uint64_t value, int width = 0, char fill = ' ');
STRING boolToString(bool value);
// precision >= 0: rounded at that decimal, no trailing zeros, no point for a whole number;
// precision -1: at most 15 significant digits. Padded on the left with spaces to width.
STRING floatToString(double value, int width = 0, int precision = -1);

// Optional "+", decimal digits. "-" or another non-digit: BadNumericFormatError; above the
// limit: IntegerOverflowError.
uint8_t toUint8(const char* text);
uint16_t toUint16(const char* text);
uint32_t toUint32(const char* text);
// Optional sign, decimal digits; IntegerUnderflowError below -128, IntegerOverflowError above 127.
int8_t toInt8(const char* text);
// Optional sign, digits 0-9 and letters A-Z in either case below the radix (2..36).
int32_t toInt32(const char* text, int radix = 10);
// As toUint8/toInt8, but a null pointer ("(null)") or an empty text ("(empty)") throws
// BadNumericFormatError.
uint8_t toUint8Checked(const char* text);
int8_t toInt8Checked(const char* text);

}  // namespace tix

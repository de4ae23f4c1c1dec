/*
 * Tests number-to-text and text-to-number conversion, the library's exception messages and
 * details, and the Array container's growth, insertion and copy rules. Parse failures go through
 * thrownMessage. It turns the message, a wrong exception type or a missing exception into text, so
 * one EXPECT_EQ covers all three outcomes.
 */
#include "foundation/Convert.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "foundation/Array.h"
#include "foundation/Exceptions.h"

using namespace tix;

TEST(Convert, NumbersToText) {
    EXPECT_EQ(intToString(7, 3, '0'), "007");
    // The width counts the sign, so -7 padded to 3 gives "-07".
    EXPECT_EQ(intToString(-7, 3, '0'), "-07");
    // The lowest 64-bit value is written as -max - 1 because its magnitude has no positive
    // literal; it must still print in full.
    EXPECT_EQ(intToString(-9223372036854775807LL - 1), "-9223372036854775808");
    // A width smaller than the number does not cut it.
    EXPECT_EQ(intToString(42, 1), "42");
    EXPECT_EQ(uintToString(18446744073709551615ULL), "18446744073709551615");
    EXPECT_EQ(boolToString(true), "true");
    EXPECT_EQ(boolToString(false), "false");
    // The rows fix the rounding rules. Halves round away from zero (2.5 and -2.5 at precision 0
    // give "3" and "-3"), and trailing zeros are dropped (3.0 at 2 gives "3"). A result that
    // rounds to zero loses its sign (-0.001 at 1 gives "0"). Precision -1 stops 1/3 after fifteen
    // 3s, and width pads on the left.
    struct {
        double value;
        int width, precision;
        const char* text;
    } floats[] = {
        {2.5, 0, 0, "3"},     {1.25, 0, -1, "1.25"}, {3.0, 0, 2, "3"},        {2.5, 0, 3, "2.5"},
        {-2.5, 0, 0, "-3"},   {0.1, 0, -1, "0.1"},   {1.0 / 3, 0, -1, "0.333333333333333"},
        {1.5, 6, 1, "   1.5"}, {123456789.0, 0, -1, "123456789"}, {1e20, 0, -1, "100000000000000000000"},
        {0.0, 0, 2, "0"},     {-0.001, 0, 1, "0"},   {0.29, 0, 2, "0.29"},
    };
    for (const auto& f : floats)
        EXPECT_EQ(floatToString(f.value, f.width, f.precision).str(), f.text) << f.value << " p" << f.precision;
}

namespace {
// Catch clauses are tried in order, so an exception derived from E is caught as E; any other
// std::exception is reported with a "wrong type: " prefix.
template <typename E, typename F>
std::string thrownMessage(F f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong type: ") + e.what();
    }
    return "no exception";
}
}  // namespace

TEST(Convert, TextToNumbers) {
    EXPECT_EQ(toUint8("255"), 255);
    EXPECT_EQ(toUint8("+7"), 7);
    // Empty text and a lone sign read as 0 here, while the Checked variants below reject null and
    // empty input.
    EXPECT_EQ(toUint8(""), 0);
    EXPECT_EQ(toUint8("+"), 0);
    EXPECT_EQ(toUint16("65535"), 65535);
    EXPECT_EQ(toUint32("4294967295"), 4294967295u);
    EXPECT_EQ(toInt8("-128"), -128);
    EXPECT_EQ(toInt8("-"), 0);
    // Base 16 accepts both letter cases, and base 36 maps 'z' to 35.
    EXPECT_EQ(toInt32("ff", 16), 255);
    EXPECT_EQ(toInt32("FF", 16), 255);
    EXPECT_EQ(toInt32("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(toInt32("z", 36), 35);

    EXPECT_EQ(thrownMessage<IntegerOverflowError>([] { toUint8("300"); }), "Integer Overflow: 300");
    // A minus sign for an unsigned type is a format error, not an underflow; every message is the
    // error's title followed by the rejected text.
    EXPECT_EQ(thrownMessage<BadNumericFormatError>([] { toUint8("-1"); }), "Bad Numeric Format: -1");
    EXPECT_EQ(thrownMessage<BadNumericFormatError>([] { toUint8("12a"); }), "Bad Numeric Format: 12a");
    EXPECT_EQ(thrownMessage<IntegerOverflowError>([] { toUint16("65536"); }), "Integer Overflow: 65536");
    EXPECT_EQ(thrownMessage<IntegerOverflowError>([] { toUint32("99999999999999999999999"); }),
              "Integer Overflow: 99999999999999999999999");
    EXPECT_EQ(thrownMessage<IntegerUnderflowError>([] { toInt8("-129"); }), "Integer Underflow: -129");
    EXPECT_EQ(thrownMessage<IntegerOverflowError>([] { toInt8("128"); }), "Integer Overflow: 128");
    EXPECT_EQ(thrownMessage<BadNumericFormatError>([] { toInt32("G", 16); }), "Bad Numeric Format: G");
    EXPECT_EQ(thrownMessage<IntegerOverflowError>([] { toInt32("2147483648"); }), "Integer Overflow: 2147483648");
    // Hex -80000001 is one below -0x80000000, the lowest 32-bit value, so it underflows.
    EXPECT_EQ(thrownMessage<IntegerUnderflowError>([] { toInt32("-80000001", 16); }),
              "Integer Underflow: -80000001");
    // Null and empty input are named in the message as "(null)" and "(empty)".
    EXPECT_EQ(thrownMessage<BadNumericFormatError>([] { toUint8Checked(nullptr); }), "Bad Numeric Format: (null)");
    EXPECT_EQ(thrownMessage<BadNumericFormatError>([] { toInt8Checked(""); }), "Bad Numeric Format: (empty)");
    // Overflow is a kind of format error: callers catching the base see it too.
    EXPECT_EQ(thrownMessage<BadNumericFormatError>([] { toUint8("256"); }), "Integer Overflow: 256");
}

TEST(Exceptions, MessagesAndDetails) {
    EXPECT_STREQ(AllocError().what(), "Memory Allocation Failed");
    EXPECT_STREQ(IndexError().what(), "Array Index Range Error");
    EXPECT_STREQ(InvalidConversionError().what(), "Invalid Conversion");
    EXPECT_STREQ(MathError().what(), "");
    BadNumericFormatError e;
    e.addDetail("  ");  // blank details add nothing
    // The detail is trimmed, so "  x " appears as "x" after the title.
    e.addDetail("  x ");
    EXPECT_STREQ(e.what(), "Bad Numeric Format: x");
    OpenReadError open("/no/such/file.mid", ENOENT);
    EXPECT_STREQ(open.what(), "File Open For Read Failed: /no/such/file.mid: Caused by: No such file or directory");
    // An error number of 0 leaves out the "Caused by" part.
    WriteError write("out.csv", 0);
    EXPECT_STREQ(write.what(), "File Write Failed: out.csv");
    const LibraryException& base = open;
    EXPECT_NE(dynamic_cast<const IOerror*>(&base), nullptr);
}

TEST(Array, IndexExtendsAndGrowthRule) {
    Array<int> a;
    // The non-const operator[] extends the array when writing past the end, setting the count to
    // index + 1, here 6, with the new elements default-constructed.
    a[5] = 1;
    EXPECT_EQ(a.count(), 6u);
    EXPECT_EQ(a.capacity(), 32u);
    EXPECT_EQ(a[0], 0);  // default-constructed
    int x = a[9];        // reading past the end extends too
    EXPECT_EQ(x, 0);
    EXPECT_EQ(a.count(), 10u);
    Array<int> b;
    b.reserve(33);
    EXPECT_EQ(b.capacity(), 64u);
    Array<int> c;
    c.reserve(1000);
    // reserve does not give the exact request: 33 becomes 64 and 1000 becomes 1125.
    EXPECT_EQ(c.capacity(), 1125u);
    EXPECT_EQ((Array<int>::grownCapacity(31, 32)), 32u);
    EXPECT_EQ((Array<int>::grownCapacity(32, 32)), 64u);
    const Array<int>& ca = a;
    // The const operator[] does not extend; index 10 equals the count, so it throws IndexError.
    EXPECT_THROW(ca[10], IndexError);
}

TEST(Array, InsertRemoveAndCopy) {
    Array<std::string> a;
    for (const char* s : {"a", "c", "d"}) a.append(s);
    a.insert(1, "b");
    // Inserting at the count, 4, appends; 9 lies past it and throws.
    a.insert(4, "e");
    EXPECT_THROW(a.insert(9, "x"), IndexError);
    a.remove(0);
    a.remove(99);  // beyond the count: nothing
    ASSERT_EQ(a.count(), 4u);
    EXPECT_EQ(a[0] + a[1] + a[2] + a[3], "bcde");
    // The copy is independent: changing it leaves a unchanged, and growing it by 100 keeps its
    // earlier elements in place.
    Array<std::string> copy = a;
    copy[0] = "z";
    EXPECT_EQ(a[0], "b");
    for (int i = 0; i < 100; ++i) copy.append("x");
    EXPECT_EQ(copy.count(), 104u);
    EXPECT_EQ(copy[3], "e");
    copy.clear();
    EXPECT_EQ(copy.count(), 0u);
    // clear releases the storage as well as the elements, dropping capacity to 0.
    EXPECT_EQ(copy.capacity(), 0u);
}

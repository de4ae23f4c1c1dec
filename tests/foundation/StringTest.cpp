#include "foundation/String.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using tix::STRING;

namespace {

std::string hex(const STRING& s) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < s.length(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(s.c_str()[i]));
        out += buf;
    }
    return out;
}

}  // namespace

TEST(String, NullHandleReadsEmptyAndStaysNull) {
    STRING s;
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.length(), 0u);
    s.append("");
    s.append('\0');
    s.append('x', 0);
    s.append(STRING());
    EXPECT_TRUE(s.isNull());
    EXPECT_TRUE(STRING(static_cast<const char*>(nullptr)).isNull());
}

TEST(String, SharingAndCopyOnWrite) {
    STRING a("hello");
    STRING b = a;
    EXPECT_TRUE(a.sharesBlockWith(b));
    EXPECT_EQ(a.refCount(), 2);
    b.append(" world");
    EXPECT_FALSE(a.sharesBlockWith(b));
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(b, "hello world");
    EXPECT_EQ(a.refCount(), 1);
    a = a;  // self-assignment changes nothing
    EXPECT_EQ(a, "hello");
    STRING c = b;
    c.trim();  // nothing to trim: stays shared
    EXPECT_TRUE(c.sharesBlockWith(b));
    c.append(b);  // appending a string to itself through a shared block
    EXPECT_EQ(c, "hello worldhello world");
    EXPECT_EQ(b, "hello world");
}

TEST(String, CapacityRoundsTo32AndRespectsMinCapacity) {
    STRING s("abc");
    EXPECT_EQ(s.capacity(), 32u);
    s.append('x', 30);
    EXPECT_EQ(s.capacity(), 64u);
    STRING r;
    r.reserveExact(100);
    EXPECT_EQ(r.capacity(), 100u);
    EXPECT_EQ(r.minCapacity(), 100u);
    r.append("short");
    EXPECT_EQ(r.capacity(), 100u);  // never shrinks below the reserved minimum
}

TEST(String, CharacterSetTagging) {
    STRING s("abc");
    EXPECT_EQ(s.charSet(), tix::csAscii);
    s.append('\xE9');
    EXPECT_EQ(s.charSet(), tix::csAnsi);
    EXPECT_EQ(hex(s), "616263E9");

    STRING u("x");
    u.setCharSet(tix::csUtf8);
    u.append('\xE9');  // é appended to UTF-8 becomes C3 A9
    EXPECT_EQ(hex(u), "78C3A9");
    u.append('\x80');  // the euro sign: three bytes
    EXPECT_EQ(hex(u), "78C3A9E282AC");

    STRING ansi("\xE4");  // ä
    STRING utf("z", 1, tix::csUtf8);
    utf.append(ansi);  // the ANSI side is converted before joining
    EXPECT_EQ(hex(utf), "7AC3A4");
    EXPECT_EQ(utf.charSet(), tix::csUtf8);

    STRING ansi2("\xE4");
    ansi2.append(STRING("\xC3\xB6", 2, tix::csUtf8));  // receiver converted in place
    EXPECT_EQ(hex(ansi2), "C3A4C3B6");
    EXPECT_EQ(ansi2.charSet(), tix::csUtf8);

    STRING ascii("a");
    ascii.append(STRING("\x84", 1, tix::csOem));  // ASCII receiver takes the other's tag
    EXPECT_EQ(ascii.charSet(), tix::csOem);
}

TEST(String, Conversions) {
    struct Case {
        const char* ansi;
        const char* utf8;
    } cases[] = {
        {"\xE4\xF6\xFC\xDF", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
        {"\x80", "\xE2\x82\xAC"},
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // unassigned map to themselves
        {"\x9F\x8A", "\xC5\xB8\xC5\xA0"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        STRING a(c.ansi);
        STRING u = a.toUtf8();
        EXPECT_EQ(u.str(), c.utf8) << c.ansi;
        EXPECT_EQ(u.charSet(), tix::csUtf8);
        STRING back = u.toAnsi();
        EXPECT_EQ(back.str(), c.ansi);
        EXPECT_EQ(back.charSet(), tix::csAnsi);  // decoded UTF-8 is always tagged ANSI
    }
    // Already in the target set: shared, not copied.
    STRING u = STRING("\xE4").toUtf8();
    EXPECT_TRUE(u.toUtf8().sharesBlockWith(u));
    // A code point without a Windows-1252 byte and broken UTF-8 become '?'.
    EXPECT_EQ(STRING("\xE2\x98\x83|\xC3", 5, tix::csUtf8).toAnsi().str(), "?|?");
    // OEM (code page 850) round trip through ANSI and to UTF-8.
    STRING oem = STRING("\xC4\xD6\xDC").toOem();
    EXPECT_EQ(oem.str(), "\x8E\x99\x9A");
    EXPECT_EQ(oem.toAnsi().str(), "\xC4\xD6\xDC");
    EXPECT_EQ(oem.toUtf8().str(), "\xC3\x84\xC3\x96\xC3\x9C");
}

TEST(String, CaseInsensitiveEquality) {
    EXPECT_TRUE(STRING("Hello").equalsIgnoreCase("hELLO"));
    EXPECT_TRUE(STRING("\xC4\x8A\x8C\x8E\x9F").equalsIgnoreCase("\xE4\x9A\x9C\x9E\xFF"));
    EXPECT_FALSE(STRING("\xD7").equalsIgnoreCase("\xF7"));  // × and ÷ are not letters
    EXPECT_FALSE(STRING("abc").equalsIgnoreCase("abcd"));
    EXPECT_TRUE(STRING("\xC4").equalsIgnoreCase(STRING("\xC3\xA4", 2, tix::csUtf8)));
}

TEST(String, CollationOrder) {
    auto less = [](const char* a, const char* b) { return STRING(a).compare(STRING(b)) < 0; };
    auto lessNoCase = [](const char* a, const char* b) { return STRING(a).compareIgnoreCase(STRING(b)) < 0; };
    EXPECT_TRUE(less("9", "A"));           // digits first
    EXPECT_TRUE(less("A", "\xC4"));        // Ä right after A
    EXPECT_TRUE(less("\xC4", "B"));        // ... and before B
    EXPECT_TRUE(less("Z", "a"));           // upper case before all lower case
    EXPECT_TRUE(less("z", " "));           // space after letters
    EXPECT_TRUE(less(" ", "\t"));          // control characters last
    EXPECT_TRUE(less("", "0"));            // empty before anything
    EXPECT_EQ(STRING("").compare(STRING()), 0);
    EXPECT_TRUE(lessNoCase("a", "B"));
    EXPECT_EQ(STRING("abc").compareIgnoreCase(STRING("ABC")), 0);
    EXPECT_TRUE(lessNoCase("\xE4", "b"));
    EXPECT_TRUE(less("ab", "abc"));
}

TEST(String, PartsAndEditing) {
    STRING s("Hello World");
    EXPECT_EQ(s.substr(6, 100), "World");
    EXPECT_TRUE(s.substr(20, 2).empty());
    EXPECT_EQ(s.left(5), "Hello");
    EXPECT_EQ(s.lastChar(), 'd');
    STRING t = s;
    t.removeLeading(6);
    EXPECT_EQ(t, "World");
    t.removeLeading(99);
    EXPECT_TRUE(t.empty());
    STRING i("ac");
    i.insert(1, "b");
    i.insert(99, "d");
    EXPECT_EQ(i, "abcd");
    i.insert(0, '-', 2);
    EXPECT_EQ(i, "--abcd");
    STRING w(" \t\r\n inner  text \v\f");
    w.trim();
    EXPECT_EQ(w, "inner  text");
    EXPECT_EQ(STRING("a") + STRING("b") + "c", "abc");
    EXPECT_EQ(s, "Hello World");  // operands unchanged
}

TEST(String, ReadLineStopsAtLineEndsAndTagsHighBytes) {
    std::istringstream in(std::string("one\r\ntw\xE9\nlast", 13));
    STRING line;
    ASSERT_TRUE(line.readLine(in));
    EXPECT_EQ(line, "one");
    EXPECT_EQ(line.charSet(), tix::csAscii);
    ASSERT_TRUE(line.readLine(in));
    EXPECT_TRUE(line.empty());  // the LF after CR ends an empty line
    ASSERT_TRUE(line.readLine(in));
    EXPECT_EQ(line, "tw\xE9");
    EXPECT_EQ(line.charSet(), tix::csAnsi);
    ASSERT_TRUE(line.readLine(in));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(line.readLine(in));

    std::FILE* f = std::tmpfile();
    std::fputs("a\nb", f);
    std::rewind(f);
    ASSERT_TRUE(line.readLine(f));
    EXPECT_EQ(line, "a");
    ASSERT_TRUE(line.readLine(f));
    EXPECT_EQ(line, "b");
    EXPECT_FALSE(line.readLine(f));
    std::fclose(f);
}

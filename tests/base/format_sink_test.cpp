/*
 * Checks a printf-like formatter that sends its output piece by piece to a sink, and the sinks
 * behind it: a fixed buffer, a counter and a growing string. The C library's snprintf serves as
 * the reference for ordinary conversions. The other tests fix what happens when room runs out, how
 * characters are encoded as UTF-8, and how unusual templates are treated.
 */
#include "base/format_sink.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace kiv::fmt {
namespace {

TEST(BufPrint, FailsWhenAPieceDoesNotFitAndKeepsTheEarlierPieces)
{
    char buffer[16];
    EXPECT_FALSE(buf_print(buffer, 4, "%d", 12345));
    EXPECT_FALSE(buf_print(buffer, 4, "abcde"));
    // The five bytes fill the given size exactly, as no room is kept for a terminator.
    EXPECT_EQ(buf_print(buffer, 5, "ab%dc", 12), "ab12c");

    // Pieces "ab", "1", "-" fit; "long" does not.
    FixedBufferSink sink(buffer, 6);
    EXPECT_FALSE(format(sink, "ab%d-%s", 1, "long"));
    EXPECT_EQ(sink.text(), "ab1-");
}

TEST(FixedBufferSink, ExactRoomThenNothing)
{
    char buffer[4];
    FixedBufferSink sink(buffer, sizeof buffer);
    EXPECT_TRUE(write_char(sink, U'\u00e9'));   // 2 bytes
    EXPECT_TRUE(sink.write("xy"));               // exactly the rest
    EXPECT_EQ(sink.text(), "\xc3\xa9xy");
    EXPECT_FALSE(sink.write("z"));
    EXPECT_FALSE(write_char(sink, U'a'));
    EXPECT_EQ(sink.text().size(), 4u);

    char small[3];
    FixedBufferSink partial(small, sizeof small);
    EXPECT_TRUE(partial.write("a"));
    EXPECT_FALSE(write_char(partial, U'\U0001F600'));   // 4 bytes never go in half
    EXPECT_EQ(partial.text(), "a");
}

TEST(CountingSink, CountsUtf8Lengths)
{
    struct Case {
        char32_t character;
        uint64_t length;
    } cases[] = {
        { U'a', 1 }, { 0x7F, 1 }, { 0x80, 2 }, { U'\u00e9', 2 }, { 0x7FF, 2 }, { 0x800, 3 }, { 0xFFFF, 3 },
        { 0x10000, 4 }, { U'\U0001F600', 4 }, { 0xD800, 3 }, { 0x110000, 3 },   // the last two as U+FFFD
    };
    for (const Case& c : cases) {
        CountingSink sink;
        EXPECT_TRUE(write_char(sink, c.character));
        EXPECT_EQ(sink.count, c.length) << uint32_t(c.character);
        // The length worked out ahead must agree with the bytes really written, also where a
        // character is replaced.
        EXPECT_EQ(utf8_length(c.character), c.length) << uint32_t(c.character);
    }
    CountingSink sink;
    EXPECT_TRUE(format(sink, "%s=%05d", "width", 42));
    // "width" is 5 bytes, "=" is 1 and "00042" is 5.
    EXPECT_EQ(sink.count, 11u);
}

TEST(Format, ConversionsMatchPrintf)
{
    struct Case {
        std::string expected;
        std::string actual;
    };
    auto both = [](const char* format, auto... args) {
        // A first snprintf with no buffer only returns the length. One byte is added for the
        // terminator that the second call writes, and pop_back removes it again.
        std::string reference(size_t(std::snprintf(nullptr, 0, format, args...)) + 1, '\0');
        std::snprintf(reference.data(), reference.size(), format, args...);
        reference.pop_back();
        StringSink sink;
        EXPECT_TRUE(fmt::format(sink, format, args...));
        return Case { reference, sink.text };
    };
    // The table includes narrowing (300 as %hhd is 44, 70000 as %hd is 4464), negative star
    // widths, which mean left alignment, null pointers, whose text is taken from the C library,
    // and output of 300 characters.
    Case cases[] = {
        both("plain text"),
        both("100%% sure"),
        both("%d|%i|%u|%x|%X|%o", -42, 7, 4000000000u, 255u, 255u, 8u),
        both("%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42),
        both("%ld %lld %zu %llu", -1L, LLONG_MIN, size_t(123), ULLONG_MAX),
        both("%hhd %hd", 300, 70000),
        both("%s|%10s|%-10s|%.3s|%*s|%-*s|%.*s", "abc", "abc", "abc", "abcdef", 6, "ab", 6, "ab", 2, "xyz"),
        both("%c%c", 'o', 'k'),
        both("%.2f %f %e %g %G %a", 3.14159, 2.5, 12345.678, 0.0001, 1e20, 1.0),
        both("%*d|%-*d|%*.*f", -4, 7, 3, 9, 8, 3, 1.5),
        both("%p", static_cast<void*>(nullptr)),
        both("%s", static_cast<const char*>(nullptr)),
        both("%s", std::string(300, 'w').c_str()),
        both("%300d", 1),
        both("%#x %#o", 255u, 8u),
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, OddTemplates)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    StringSink sink;
    // A lone percent sign at the end is copied as plain text.
    EXPECT_TRUE(format(sink, "tail %"));
    EXPECT_EQ(sink.text, "tail %");
    int stored = 5;
    StringSink skipped;
    // The pointer for %n must still be consumed, or the following %d would read it in place of the
    // 3.
    EXPECT_TRUE(format(skipped, "a%nb%d", &stored, 3));
#pragma GCC diagnostic pop
    EXPECT_EQ(skipped.text, "ab3");
    EXPECT_EQ(stored, 5);   // %n stores nothing
}

}
}

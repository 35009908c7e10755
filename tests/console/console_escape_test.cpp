/*
 * Feeds strings to the UTF-8 and Latin-1 console escapers and collects what they pass to a write
 * callback. The recorder keeps each write as a separate entry, so the tests can check the number
 * of writes as well as the joined text. It can also refuse a chosen write, which shows that an
 * error code stops the work and comes back to the caller.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_escape.h"

namespace kiv {
namespace {

// Records every call; fails the call numbered `fail_at` (0 = never) with code 7.
struct Recorder {
    std::vector<std::string> calls;
    size_t fail_at = 0;

    // Static because the escaper takes a plain function and hands the recorder back through the
    // untyped sink pointer.
    static uint16_t write(void* sink, const char* bytes, size_t length)
    {
        auto* self = static_cast<Recorder*>(sink);
        // The write in progress is number size + 1. A refused write is not recorded, so the joined
        // text holds just what went out before it.
        if (self->fail_at && self->calls.size() + 1 == self->fail_at)
            return 7;
        self->calls.emplace_back(bytes, length);
        return 0;
    }
    std::string joined() const
    {
        std::string out;
        for (const std::string& c : calls)
            out += c;
        return out;
    }
};

// Ordinary text goes out in one run and each escape as a write of its own: a"b is three writes.
// The characters $, ' and ` also break the run, though they come out unchanged.
TEST(ConsoleEscape, Utf8Table)
{
    // Inputs with a zero byte are built with an explicit length, since a string made from the bare
    // literal would end at that byte.
    struct Case {
        std::string in, out;
        size_t calls;
    };
    const Case cases[] = {
        {"plain text", "plain text", 1},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 1},
        {"a\"b", "a\\\"b", 3},
        {"line\n", "line\\n", 2},
        {std::string("\x07\x08\x09\x0B\x0C\x0D", 6), "\\x07\\b\\t\\v\\f\\r", 6},
        {std::string("\x00\x01\x1F", 3), "\\u0000\\u0001\\u001F", 3},
        {"back\\slash", "back\\\\slash", 3},
        {"$'`", "$'`", 3},
        {"\x7F", "\x7F", 1},
        {"x\xE2\x80\xA8y", "x\\u2028y", 3},
        {"\xE2\x80\xA9", "\\u2029", 1},
        {"\xEF\xBB\xBF", "\\uFEFF", 1},
        {"\xED\xA0\x80", "\\uD800", 1},
        {"\xFF", "\\u0000", 1},
        {"a\xC3(", "a\\u0000", 2},            // bad continuation: the whole announced sequence goes
        {"\xC0\xAF", "\\u0000", 1},            // overlong
        {"\xF4\x90\x80\x80", "\\u0000", 1},    // above U+10FFFF
        {"ab\xE2\x82", "ab\\u0000", 2},        // cut off by the end
        {"", "", 0},
    };
    for (const Case& c : cases) {
        Recorder r;
        EXPECT_EQ(ConsoleEscape::write_utf8(c.in.data(), c.in.size(), &r, Recorder::write), 0);
        EXPECT_EQ(r.joined(), c.out) << c.in;
        EXPECT_EQ(r.calls.size(), c.calls) << c.in;
    }
}

// Here every character is its own write. Bytes from 0x80 up turn into two UTF-8 bytes: 0xE9
// becomes 0xC3 0xA9.
TEST(ConsoleEscape, Latin1Table)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"ab", "ab"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\xFF\x80", "\xC3\xBF\xC2\x80"},
        {"\"\\\n", "\\\"\\\\\\n"},
        {std::string("\x00\x07\x1B\x7F", 4), "\\u0000\\x07\\u001B\x7F"},
        {"$'`", "$'`"},
    };
    for (const Case& c : cases) {
        Recorder r;
        EXPECT_EQ(ConsoleEscape::write_latin1(c.in.data(), c.in.size(), &r, Recorder::write), 0);
        EXPECT_EQ(r.joined(), c.out) << c.in;
        EXPECT_EQ(r.calls.size(), c.in.size()) << "one call per character: " << c.in;
    }
}

// The UTF-8 writes are a, the escaped newline, then b, so failing the third leaves the first two.
// For Latin-1 the second write, the newline, fails. The callback's 7 is returned unchanged.
TEST(ConsoleEscape, FirstFailedWriteStops)
{
    const std::string text = "a\nb\nc";
    Recorder utf8;
    utf8.fail_at = 3;
    EXPECT_EQ(ConsoleEscape::write_utf8(text.data(), text.size(), &utf8, Recorder::write), 7);
    EXPECT_EQ(utf8.joined(), "a\\n");
    Recorder latin1;
    latin1.fail_at = 2;
    EXPECT_EQ(ConsoleEscape::write_latin1(text.data(), text.size(), &latin1, Recorder::write), 7);
    EXPECT_EQ(latin1.joined(), "a");
}

} // namespace
} // namespace kiv

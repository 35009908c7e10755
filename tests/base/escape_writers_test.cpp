/*
 * Feeds three text writers from tables of input and expected bytes: one for JSON strings, one for
 * JavaScript string bodies and one for annotation text. Small helpers run a writer into memory and
 * return the text, so a table row only has to give input, options and result. Separate tests cover
 * a sink that refuses a write and UTF-16 input of odd length.
 */
#include "base/escape_writers.h"

#include <gtest/gtest.h>

#include <string>

using namespace kiv;
using fmt::TextEncoding;

namespace {

std::string json(std::string_view in, TextEncoding e)
{
    fmt::StringSink sink;
    EXPECT_TRUE(fmt::write_json_string(in, sink, e));
    return sink.text;
}

std::string js(std::string_view in, char quote, bool json_compatible, TextEncoding e = TextEncoding::utf8)
{
    ByteList out;
    fmt::write_js_string(in, out, quote, json_compatible, e);
    return std::string(out.view());
}

std::string annotation(std::string_view in)
{
    fmt::StringSink sink;
    EXPECT_TRUE(fmt::write_annotation_text(sink, in));
    return sink.text;
}

// A sink that fails after a number of writes.
struct FailingSink final : fmt::Sink {
    // Counts the writes still accepted. It goes on falling below zero, so once a write is refused
    // the later ones are refused too.
    int left;
    explicit FailingSink(int n) : left(n) {}
    bool write(std::string_view) override { return left-- > 0; }
};

} // namespace

TEST(EscapeWriters, JsonString)
{
    struct Case {
        std::string_view in;
        TextEncoding encoding;
        std::string_view out;
    };
    // Quotes, backslashes and bytes below 0x20 are escaped, while the slash and 0x7F pass through.
    // latin1 input is converted, so 0xFF becomes C3 BF; under utf8 the same lone byte is copied as
    // it stands.
    const Case cases[] = {
        {std::string_view("A\xE9\n\x01", 4), TextEncoding::latin1, "\"A\xC3\xA9\\n\\u0001\""},
        {"a/b\x7F", TextEncoding::utf8, "\"a/b\x7F\""},
        {"q\"b\\t\tf\fr\rb\b", TextEncoding::utf8, "\"q\\\"b\\\\t\\tf\\fr\\rb\\b\""},
        {"\x1F\xC3\xA9", TextEncoding::utf8, "\"\\u001f\xC3\xA9\""},
        {"", TextEncoding::utf8, "\"\""},
        // Longer than the eight-byte scan, escapes on both sides of a block edge.
        {"0123456\"89abcdef\x7F\\zz\x1F", TextEncoding::utf8, "\"0123456\\\"89abcdef\x7F\\\\zz\\u001f\""},
        {"abcdefgh\xFFijklmnop", TextEncoding::latin1, "\"abcdefgh\xC3\xBFijklmnop\""},
        {"abcdefgh\xFFijklmnop", TextEncoding::utf8, "\"abcdefgh\xFFijklmnop\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json(c.in, c.encoding), c.out) << c.in;
}

TEST(EscapeWriters, JsonStringStopsAtSinkFailure)
{
    // The quoted text takes more than two writes, so the refusal comes part way and has to reach
    // the caller as false.
    FailingSink sink(2);
    EXPECT_FALSE(fmt::write_json_string("a\nb\nc", sink, TextEncoding::utf8));
}

TEST(EscapeWriters, JsString)
{
    struct Case {
        std::string_view in;
        char quote;
        bool json_compatible;
        std::string_view out;
    };
    // Only the quote character in use is escaped. A backtick string keeps raw newlines and tabs
    // but escapes "${", which would otherwise start a substitution. In "a\xC3(" the byte C3
    // announces two bytes, so the "(" is swallowed with it; a lone 0x80 counts as one byte, so the
    // z survives.
    const Case cases[] = {
        {"a\"b'c", '\'', false, "a\"b\\'c"},
        {"a\"b'c", '"', false, "a\\\"b'c"},
        {"a\nb\tc", '`', false, "a\nb\tc"},
        {"a\nb\tc", '"', false, "a\\nb\\tc"},
        {"${x} $y `", '`', false, "\\${x} $y \\`"},
        {"${x}", '"', false, "${x}"},
        {"\x1B", '"', false, "\\x1B"},
        {"\x1B", '"', true, "\\u001B"},
        {"\x07", '"', true, "\\x07"},
        {"\x0B\x0C\r\x08", '"', false, "\\v\\f\\r\\b"},
        {"\\", '"', false, "\\\\"},
        {"\xE2\x80\xA8", '"', false, "\\u2028"},
        {"\xE2\x80\xA9\xEF\xBB\xBF", '"', false, "\\u2029\\uFEFF"},
        {"caf\xC3\xA9", '"', false, "caf\xC3\xA9"},
        // An invalid sequence reads as code point 0, skipped by its announced length.
        {"a\xC3(", '"', false, "a\\x00"},
        {"a\x80z", '"', false, "a\\x00z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(js(c.in, c.quote, c.json_compatible), c.out) << c.in;
}

TEST(EscapeWriters, JsStringLatin1AndUtf16)
{
    EXPECT_EQ(js(std::string_view("\xE9\x01", 2), '"', false, TextEncoding::latin1), "\xC3\xA9\\x01");
    const char16_t emoji[] = {0xD83D, 0xDE00, u'a', 0x00E9, 0x2028};
    // The writer takes bytes whatever the encoding, so the five 16-bit units are passed as a view
    // of 10 bytes.
    const std::string_view bytes(reinterpret_cast<const char*>(emoji), sizeof emoji);
    EXPECT_EQ(js(bytes, '"', false, TextEncoding::utf16), "\\uD83D\\uDE00a\xC3\xA9\\u2028");
    EXPECT_EQ(js("a\"", '"', false, TextEncoding::ascii), "a\\\"");
}

TEST(EscapeWritersDeathTest, JsStringRejectsOddUtf16)
{
    // Three bytes cannot be split into whole 16-bit units.
    EXPECT_DEATH(js("abc", '"', false, TextEncoding::utf16), "UTF-16");
}

TEST(EscapeWriters, AnnotationText)
{
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // A newline becomes %0A and a carriage return is dropped, so "\r\n" gives a single %0A. The
    // percent sign itself stays as it is. Tabs and UTF-8 text are kept, other control bytes are
    // removed, and a colour sequence goes as a whole when its m comes soon enough after the
    // bracket.
    const Case cases[] = {
        {"a\r\nb", "a%0Ab"},
        {"a\nb", "a%0Ab"},
        {"\x1B[31mword\x1B[0m", "word"},
        {"\x1B[1;31mx", "1;31mx"}, // the m is too far: only ESC and [ go
        {"a\rb", "ab"},
        {"100%", "100%"},
        {"tab\there", "tab\there"},
        {"caf\xC3\xA9\x01!", "caf\xC3\xA9!"},
        {"\x1B", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(annotation(c.in), c.out) << c.in;
}

/*
 * Checks the exact bytes that string escaping and a small output buffer produce. Each table case
 * goes through one helper that escapes into a new buffer, so no case sees what another wrote. The
 * second test instead keeps writing to the same buffers, because there it matters that output
 * accumulates and that finishing a writer twice changes nothing.
 */
#include "toolchain/string_writer.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

std::string escaped(std::string_view text, char quote, bool ascii_only = false, bool unicode = false)
{
    ByteList out;
    write_escaped_string(text, out, quote, ascii_only, unicode);
    return std::string(out.view());
}

TEST(StringWriter, EscapeTable)
{
    struct Case {
        std::string_view text;
        char quote;
        bool ascii_only;
        bool unicode;
        std::string_view out;
    } cases[] = {
        {"", '"', false, false, ""},
        {"plain ASCII letters", '"', false, false, "plain ASCII letters"},
        {"a\"b'c`d", '"', false, false, "a\\\"b'c`d"},
        {"a\"b'c`d", '\'', false, false, "a\"b\\'c`d"},
        {"a\"b'c`d", '`', false, false, "a\"b'c\\`d"},
        {"${x} $y", '`', false, false, "\\${x} $y"},
        {"${x}", '"', false, false, "${x}"},
        {"tab\tline\n", '`', false, false, "tab\tline\n"},
        {"tab\tline\n", '"', false, false, "tab\\tline\\n"},
        {"\x07\x08\x0B\x0C\x0D\x01", '"', false, false, "\\x07\\b\\v\\f\\r\\x01"},
        {"\x07\x0B\x01", '"', false, true, "\\x07\\v\\u0001"},
        {"back\\slash", '"', false, false, "back\\\\slash"},
        {"\x7F", '"', false, false, "\x7F"},
        {"\x7F", '"', true, false, "\\x7F"},
        {"caf\xC3\xA9", '"', false, false, "caf\xC3\xA9"},
        {"caf\xC3\xA9", '"', true, false, "caf\\xE9"},
        {"caf\xC3\xA9", '"', true, true, "caf\\u00E9"},
        {"\xF0\x9F\x98\x80", '"', true, false, "\\uD83D\\uDE00"},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9", '"', false, false, "a\\u2028b\\u2029"},
        {"\xEF\xBB\xBF", '"', false, false, "\\uFEFF"},
        {"\xE2\x82\xAC", '"', false, false, "\xE2\x82\xAC"},
        {"\xED\xA0\x80", '"', false, false, "\\uD800"},
        {"ok\xC3", '"', false, false, "ok\\x00"},
        {"ok\xE2\x82", '"', false, true, "ok\\u0000"},
        {"\xC0\x80x", '"', false, false, "\\x00x"}, // overlong
    };
    for (const Case& c : cases)
        EXPECT_EQ(escaped(c.text, c.quote, c.ascii_only, c.unicode), c.out) << c.text;
}

TEST(StringWriter, DoubleQuotedAndBufferWriter)
{
    ByteList out;
    write_double_quoted_string("", out, false);
    // Appends after the previous call's output, so the expected text starts with the two quotes of
    // the empty string.
    write_double_quoted_string("./a\"b\x01", out, false);
    EXPECT_EQ(out.view(), "\"\"\"./a\\\"b\\u0001\"");

    BufferWriter empty;
    empty.append_null_byte = true;
    empty.done();
    EXPECT_EQ(empty.buffer.size(), 1u);
    empty.done();
    EXPECT_EQ(empty.buffer.size(), 1u); // already ends in 0
    EXPECT_EQ(empty.written_text(), "");

    BufferWriter writer;
    writer.buffer.append("{}");
    writer.append_newline = true;
    writer.append_null_byte = true;
    writer.done();
    EXPECT_FALSE(writer.append_newline);
    // The buffer now ends in two zeros and `written` covers both, yet the text must stop after the
    // newline.
    writer.buffer.append_byte('\0');
    writer.written = writer.buffer.size();
    EXPECT_EQ(writer.written_text(), "{}\n");

    ByteList list;
    list.append("ab");
    char* tail = writable_tail(list, 3);
    std::memcpy(tail, "cde", 3);
    // The three bytes copied into the tail count as part of the list only once they are committed.
    list.commit(3);
    EXPECT_EQ(list.view(), "abcde");
}

} // namespace
} // namespace kiv

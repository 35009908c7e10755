// Message templates: "{}" places filled in order, doubled braces, unmatched braces as text, each
// argument kind's form, a failing sink, and the error line with its colour markup.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "install/template_message.h"

namespace kiv::install {
namespace {

using Arg = MessageArgument;

// Fills message templates into in-memory sinks and compares the text byte for byte. A
// TemplateMessage joins a template with its arguments, format writes it out piece by piece and
// returns false once the sink refuses a piece, and error_line puts the same text behind an error
// prefix. This helper serves the tests where writing must succeed; the failing-sink test calls
// format itself.
std::string filled(const TemplateMessage& message)
{
    fmt::StringSink sink;
    EXPECT_TRUE(message.format(sink));
    return sink.text;
}

TEST(TemplateMessage, FillsPlacesInOrder)
{
    struct Case {
        TemplateMessage message;
        std::string shown;
    };
    // Arguments go by position alone: a name inside the braces is ignored, a place with no
    // argument left prints nothing, and surplus arguments are dropped. Text turns the invalid byte
    // 0xFF into the three bytes of U+FFFD, while raw passes it through. Some literals are split
    // before "b" because the compiler would otherwise read it as another hex digit.
    const Case cases[] = {
        {TemplateMessage("a{{b}}c", {Arg::text("unused")}), "a{b}c"},
        {TemplateMessage("x {} y {} z", {Arg::text("T")}), "x T y  z"},
        {TemplateMessage("{}{}", {Arg::text("a"), Arg::text("b")}), "ab"},
        {TemplateMessage("{s} and {any}", {Arg::text("a"), Arg::text("b")}), "a and b"},
        {TemplateMessage("open {", {Arg::text("a")}), "open {"},
        {TemplateMessage("a } b", {Arg::text("a")}), "a } b"},
        {TemplateMessage("{abc", {Arg::text("a")}), "{abc"},
        {TemplateMessage("}{}", {Arg::text("a")}), "}a"},
        {TemplateMessage("Lockfile is malformed (dependency path is too long)"), "Lockfile is malformed (dependency path is too long)"},
        {TemplateMessage("only {}", {Arg::text("one"), Arg::text("two")}), "only one"},
        {TemplateMessage("bad {} byte", {Arg::text("a\xFF" "b")}), "bad a\xEF\xBF\xBD" "b byte"},
        {TemplateMessage("{} {}", {Arg::raw("\xFF"), Arg::path("/tmp/x y")}), "\xFF /tmp/x y"},
        {TemplateMessage("url: {}", {Arg::quoted("ftp://a\"b")}), "url: \"ftp://a\\\"b\""},
        {TemplateMessage("fd {} fd {}", {Arg::descriptor(7), Arg::descriptor(-1)}), "fd 7 fd [invalid_fd]"},
        {TemplateMessage("{} {} {}", {Arg::number(255), Arg::number(18446744073709551615ull), Arg::signed_number(-3)}),
            "255 18446744073709551615 -3"},
        {TemplateMessage("failed to write lockfile: {}", {Arg::system_error(ENOSPC)}), "failed to write lockfile: ENOSPC: No space left on device"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filled(c.message), c.shown) << c.message.text();
}

TEST(TemplateMessage, NestedMessagesFillInPlace)
{
    // The inner message has its own two places and two arguments, and they take nothing from the
    // outer list.
    const TemplateMessage inner("{}@{}", {Arg::text("left-pad"), Arg::text("1.3.0")});
    EXPECT_EQ(filled(TemplateMessage("failed to patch package: {}", {Arg::message(inner)})), "failed to patch package: left-pad@1.3.0");
}

TEST(TemplateMessage, StopsAtTheFirstFailedWrite)
{
    // Five bytes hold "abc" but not "abcxyz". The argument is refused whole, so the sink keeps
    // "abc" and not "abcxy".
    char buffer[5];
    fmt::FixedBufferSink sink(buffer, sizeof(buffer));
    EXPECT_FALSE(TemplateMessage("abc{}def", {Arg::text("xyz")}).format(sink));
    EXPECT_EQ(sink.text(), "abc");
    fmt::FixedBufferSink none(buffer, 0);
    EXPECT_FALSE(TemplateMessage("a").format(none));
}

TEST(TemplateMessage, ErrorLineConvertsMarkupAndDropsOneLineFeed)
{
    // Only the template's markup is converted; the <b> inside the argument stays as text with and
    // without colour. The template's line feed is dropped before the line gets its own, so just
    // one ends it, after the colour reset.
    const TemplateMessage message("failed to download <b>{}@{}<r>\n", {Arg::text("a<b>"), Arg::text("1.0.0")});
    EXPECT_EQ(error_line(message, false), "error: failed to download a<b>@1.0.0\n");
    EXPECT_EQ(error_line(message, true), "\x1b[0m\x1b[31merror\x1b[0m\x1b[2m:\x1b[0m failed to download \x1b[1ma<b>@1.0.0\x1b[0m\n");
}

} // namespace
} // namespace kiv::install

/*
 * Pins down how a package name pattern is classified and split around its `*`, and which bytes are
 * escaped for a JavaScript string literal. Both are checked as plain calls on strings, with no
 * files or shared state.
 */
#include <gtest/gtest.h>

#include "cli/project_text.h"

namespace kiv::cli {

namespace {

using Kind = PackageNamePattern::Kind;

TEST(PackageNamePattern, Kinds)
{
    struct Case {
        std::string_view pattern;
        Kind kind;
        std::string_view prefix, suffix, middle;
    };
    // One star gives prefix, suffix or both by its position. Two stars are understood only as an
    // outer pair around text, so "**" falls to other. An exact pattern leaves all three pieces
    // empty.
    const Case cases[] = {
        { "react", Kind::exact, "", "", "" },
        { "", Kind::exact, "", "", "" },
        { "react-*", Kind::prefix, "react-", "", "" },
        { "*", Kind::prefix, "", "", "" },
        { "*-lodash", Kind::suffix, "", "-lodash", "" },
        { "a*z", Kind::prefix_and_suffix, "a", "z", "" },
        { "ab*ba", Kind::prefix_and_suffix, "ab", "ba", "" },
        { "*lod*", Kind::contains, "", "", "lod" },
        { "*a*", Kind::contains, "", "", "a" },
        { "a*b*c", Kind::other, "", "", "" },
        { "*a*b", Kind::other, "", "", "" },
        { "**", Kind::other, "", "", "" },
        { "*a**", Kind::other, "", "", "" },
    };
    for (const auto& c : cases) {
        PackageNamePattern p = PackageNamePattern::parse(c.pattern);
        EXPECT_EQ(p.kind, c.kind) << c.pattern;
        EXPECT_EQ(p.prefix, c.prefix) << c.pattern;
        EXPECT_EQ(p.suffix, c.suffix) << c.pattern;
        EXPECT_EQ(p.middle, c.middle) << c.pattern;
    }
}

TEST(JsStringLiteralEscape, FiveSpecialBytes)
{
    EXPECT_EQ(js_string_literal_escape("/home/u/app/cron.ts"), "/home/u/app/cron.ts");
    // Each input byte is escaped separately: a backslash followed by a quote becomes three
    // backslashes and a quote.
    EXPECT_EQ(js_string_literal_escape("C:\\dir\\\"x\".ts"), "C:\\\\dir\\\\\\\"x\\\".ts");
    EXPECT_EQ(js_string_literal_escape("a\tb\nc\rd"), "a\\tb\\nc\\rd");
    // Other control bytes, UTF-8 and the single quote pass through unchanged.
    EXPECT_EQ(js_string_literal_escape("\x01\xc3\xa9'"), "\x01\xc3\xa9'");
    EXPECT_EQ(js_string_literal_escape(""), "");
}

}

}

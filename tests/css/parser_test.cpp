// The token parser: the expect_* family and its error locations, stop-before regions, nested
// blocks with the depth limit and the unclosed-block mark, and deep or unterminated input.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/arena.h"
#include "css/parser.h"

namespace kiv::css {
namespace {

// Runs short texts through the token parser and checks the tokens, the byte position, the error's
// kind and location, and the nesting state kept in ParserInput. Most tests build a Parse, whose
// members must stay in this order: the arena supplies the input's allocator and the parser reads
// through the input. The text comes in as a view, so a test that builds a std::string keeps it in
// a local that outlives the Parse. read_nested drives the depth tests by entering blocks
// recursively.
struct Parse {
    explicit Parse(std::string_view text)
        : input(text, arena.allocator())
        , parser(input)
    {
    }
    Arena arena;
    ParserInput input;
    Parser parser;
};

TEST(CssParser, ExpectIdentReportsWhereTheCallBegan)
{
    Parse ok("  foo");
    EXPECT_EQ(ok.parser.expect_ident().value(), "foo");

    Parse bad("  1");
    auto result = bad.parser.expect_ident();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(BasicParseErrorKind::UnexpectedToken));
    EXPECT_EQ(result.error().kind.token.kind, TokenKind::Number);
    // Lines count from 0 and columns from 1. The location is the start of the call, column 1, not
    // column 3 where the 1 stands after two spaces.
    EXPECT_EQ(result.error().location, (SourceLocation {0, 1}));
    EXPECT_EQ(result.error().message(), "unexpected token: 1");
}

TEST(CssParser, AnUnenteredBlockIsSkippedWhole)
{
    Parse p("foo(a, (b), c) d");
    // The name matches whatever its case. The parser now stands just inside "foo(", and since
    // nothing enters the block, the next read passes over the inner (b) to the matching ")" and
    // yields d.
    ASSERT_TRUE(p.parser.expect_function_matching("FOO"));
    EXPECT_EQ(p.parser.expect_ident().value(), "d");
}

TEST(CssParser, StopBeforeLooksLikeTheEnd)
{
    Parse p("a, b");
    auto inside = p.parser.parse_until_before(comma_delimiter, [](Parser& region) -> Status {
        EXPECT_EQ(region.expect_ident().value(), "a");
        auto end = region.next();
        EXPECT_FALSE(end);
        EXPECT_TRUE(end.error().is(BasicParseErrorKind::EndOfInput));
        // The comma sits at offset 1. Hitting the region's end must not move past it, since
        // expect_comma below still has to find it.
        EXPECT_EQ(region.position(), 1u);
        return {};
    });
    EXPECT_TRUE(inside);
    EXPECT_TRUE(p.parser.expect_comma());
    EXPECT_EQ(p.parser.expect_ident().value(), "b");
}

TEST(CssParser, UntilAfterConsumesTheDelimiterAndSkipsTheRest)
{
    // The semicolons at offsets 3 and 7 are inside blocks and do not count; the one at 11 is the
    // delimiter. The step reads only a, so everything from there through offset 11 is skipped.
    Parse p("a (;) [;] b; c");
    auto first = p.parser.parse_until_after(semicolon_delimiter, [](Parser& region) { return region.expect_ident(); });
    EXPECT_EQ(first.value(), "a");
    EXPECT_EQ(p.parser.expect_ident().value(), "c");
}

TEST(CssParser, CommaSeparatedLists)
{
    // The comma in (c, d) belongs to the block, so this is three items, not four.
    Parse three("a, b (c, d) , e");
    auto items = three.parser.parse_comma_separated([](Parser& item) -> Result<std::string_view> {
        auto name = item.expect_ident();
        if (name && *name == "b")
            item.next(); // leaves the block unread: it is skipped whole
        return name;
    });
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (std::vector<std::string_view> {"a", "b", "e"}));

    // An item must be read to its end, so "a b" fails on the b left over. A comma at either end
    // leaves an empty item, where expect_ident finds nothing.
    for (std::string_view bad : {"a b, c", "a,", ", a"}) {
        Parse p(bad);
        EXPECT_FALSE(p.parser.parse_comma_separated([](Parser& item) { return item.expect_ident(); })) << bad;
    }
}

TEST(CssParser, TryParseRewindsAndParseEntirelyDemandsTheEnd)
{
    // 12px is a single dimension token, so it is neither a number nor an identifier. Each failed
    // attempt puts the position back to 0, before the leading spaces.
    Parse p("  12px rest");
    auto number = p.parser.try_parse([](Parser& parser) { return parser.expect_number(); });
    EXPECT_FALSE(number);
    EXPECT_EQ(p.parser.position(), 0u);
    auto ident = p.parser.try_parse([](Parser& parser) { return parser.expect_ident(); });
    EXPECT_FALSE(ident);

    Parse whole("a b");
    auto first = whole.parser.parse_entirely([](Parser& parser) { return parser.expect_ident(); });
    ASSERT_FALSE(first);
    // The error names the first token left over. Trailing whitespace and comments do not count as
    // left over, as the next case shows.
    EXPECT_EQ(first.error().kind.token.text, "b");
    Parse single(" a /* c */ ");
    EXPECT_EQ(single.parser.parse_entirely([](Parser& parser) { return parser.expect_ident(); }).value(), "a");
}

TEST(CssParser, ExpectExhausted)
{
    Parse empty("  /* c */  ");
    EXPECT_TRUE(empty.parser.expect_exhausted());

    Parse more(" x");
    auto result = more.parser.expect_exhausted();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().location, (SourceLocation {0, 1}));
    // The check only looks ahead: on failure even the leading space is unread again.
    EXPECT_EQ(more.parser.position(), 0u);
}

TEST(CssParser, ExpectUrl)
{
    // Unquoted, the whole url is one token; quoted, it is a function with a string inside.
    // expect_url gives the same text for both.
    for (std::string_view text : {"url(a)", "url( \"a\" )", "URL('a')"}) {
        Parse p(text);
        EXPECT_EQ(p.parser.expect_url().value(), "a") << text;
    }
    Parse bad("url(\"a\" b)");
    auto result = bad.parser.expect_url();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind.token.kind, TokenKind::Ident);
    EXPECT_EQ(result.error().kind.token.text, "b");
}

TEST(CssParser, ExpectNoErrorToken)
{
    // The whole text is searched, nested blocks included: the bad url in the second row lies two
    // functions deep. A closer with no opener and a string cut off by a newline also count as
    // errors.
    struct Case {
        std::string_view text;
        bool ok;
    } cases[] = {
        {"a (b [c] {d}) e", true},
        {"f(g(url(a b)))", false},
        {"a }", false},
        {"'a\n", false},
    };
    for (const Case& c : cases) {
        Parse p(c.text);
        EXPECT_EQ(p.parser.expect_no_error_token().has_value(), c.ok) << c.text;
    }
}

TEST(CssParser, ConsumeUntilEndOfBlock)
{
    Arena arena;
    Tokenizer closes("a ] b ) c", arena.allocator());
    EXPECT_TRUE(consume_until_end_of_block(BlockType::Parenthesis, closes));
    // The stray "]" does not close a parenthesis block; the ")" at offset 6 does, and the position
    // ends just after it.
    EXPECT_EQ(closes.position(), 7u);
    Tokenizer open("a ( b )", arena.allocator());
    // The only ")" closes the inner "(", so none is left for the block being skipped.
    EXPECT_FALSE(consume_until_end_of_block(BlockType::Parenthesis, open));
}

// Enters every block it meets, one level deeper each time, and notes the deepest level reached.
Status read_nested(Parser& parser, uint32_t& deepest)
{
    // The depth is already raised when a nested step starts, so reading it on entry gives this
    // call's own level, 0 at the top.
    deepest = std::max(deepest, parser.input().nesting_depth);
    for (;;) {
        auto token = parser.next();
        // A failed read is taken as the end of this level; only errors from nested parses travel
        // up.
        if (!token)
            return {};
        BlockType type;
        // The nested parse has to follow the opening token directly, because another next() would
        // skip the block whole.
        if ((*token)->opens_block(type))
            if (auto inner = parser.parse_nested_block([&](Parser& p) { return read_nested(p, deepest); }); !inner)
                return inner;
    }
}

TEST(CssParser, NestingLimit)
{
    // One below the limit, the limit itself and one above it.
    for (uint32_t depth : {511u, 512u, 513u}) {
        std::string text = std::string(depth, '(') + "x" + std::string(depth, ')') + " after";
        Parse p(text);
        uint32_t deepest = 0;
        auto result = read_nested(p.parser, deepest);
        EXPECT_LE(deepest, max_nesting_depth);
        EXPECT_EQ(p.input.nesting_depth, 0u);
        if (depth <= max_nesting_depth) {
            EXPECT_TRUE(result) << depth;
            EXPECT_EQ(deepest, depth);
        } else {
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().is(CustomParseErrorKind::MaximumNestingDepth));
            EXPECT_EQ(result.error().message(), "Maximum CSS nesting depth exceeded");
            // The 513th "(" is read before the limit stops it from being entered, so the parser is
            // at offset 513, which is column 514.
            EXPECT_EQ(result.error().location, (SourceLocation {0, 514}));
        }
    }
}

TEST(CssParser, ParsingGoesOnAfterABlockTooDeep)
{
    std::string text = "(" + std::string(600, '[') + std::string(600, ']') + ") x";
    Parse p(text);
    ASSERT_TRUE(p.parser.expect_parenthesis_block());
    uint32_t deepest = 0;
    EXPECT_FALSE(p.parser.parse_nested_block([&](Parser& inner) { return read_nested(inner, deepest); }));
    // The failed nested parse still skips to the ")" that matches the outer "(", past brackets it
    // never entered.
    EXPECT_EQ(p.parser.expect_ident().value(), "x");
}

TEST(CssParser, UnclosedBlockMark)
{
    // The failed parse inside "c(" runs to the end without a ")": later nested parses starting
    // inside it fail at once at the end of the text.
    Parse p("a { b: c(d e");
    ASSERT_TRUE(p.parser.expect_ident());
    ASSERT_TRUE(p.parser.expect_curly_bracket_block());
    auto outer = p.parser.parse_nested_block([](Parser& block) -> Status {
        EXPECT_TRUE(block.expect_ident());
        EXPECT_TRUE(block.expect_colon());
        EXPECT_TRUE(block.expect_function_matching("c"));
        auto inner = block.parse_nested_block([](Parser& args) -> Status {
            EXPECT_TRUE(args.expect_ident());
            return std::unexpected(args.new_error_for_next_token());
        });
        EXPECT_FALSE(inner);
        return inner;
    });
    EXPECT_FALSE(outer);
    EXPECT_TRUE(p.input.has_unclosed_block);
    EXPECT_EQ(p.input.unclosed_start, 3u); // lowered to the start of the outer block
    // A new attempt inside the block fails without reading: the step never runs.
    p.parser.reset({{9, 0, 0}, 0, BlockType::Parenthesis});
    bool ran = false;
    auto again = p.parser.parse_nested_block([&](Parser&) -> Status {
        ran = true;
        return {};
    });
    EXPECT_FALSE(ran);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is(BasicParseErrorKind::EndOfInput));
    EXPECT_EQ(again.error().location, (SourceLocation {0, 13}));
    // Offset 9, just after "c(", lies beyond the mark at 3, so the attempt goes straight to the
    // end of the 12-byte text, which is column 13.
    EXPECT_EQ(p.parser.position(), 12u);
}

TEST(CssParser, AnUnclosedBlockThatParsesSetsNoMark)
{
    // Both blocks are closed by the end of the text. The mark takes a failed parse as well as a
    // missing closer, and here read_nested succeeds.
    Parse p("f(1px + (2px");
    ASSERT_TRUE(p.parser.expect_function());
    uint32_t deepest = 0;
    EXPECT_TRUE(p.parser.parse_nested_block([&](Parser& inner) { return read_nested(inner, deepest); }));
    EXPECT_FALSE(p.input.has_unclosed_block);
}

TEST(CssParser, ResetReusesTheCachedToken)
{
    Parse p("alpha beta");
    ParserState start = p.parser.state();
    ASSERT_TRUE(p.parser.next());
    const Token* first = &p.input.cached.token;
    p.parser.reset(start);
    auto again = p.parser.next();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, first);
    EXPECT_EQ((*again)->text, "alpha");
    // Taking alpha from the cache must still move the position past it, or this would read alpha
    // again.
    EXPECT_EQ(p.parser.expect_ident().value(), "beta");
}

// Deep and unterminated input: bounded depth, no crash, linear time.
TEST(CssParser, HostileNestingEndsInLinearTime)
{
    const size_t size = 8 * 1024 * 1024;
    std::string shapes[] = {
        std::string(size, '('),
        std::string(size / 2, '(') + std::string(size / 2, ')'),
        [&] {
            std::string s;
            // Whole pieces only, so the text may run past the size: 6 bytes at a time gives
            // 8388612 bytes, and 3 at a time in the next shape gives 8388609.
            while (s.size() < size)
                s += "a{b:c(";
            return s;
        }(),
        [&] {
            std::string s;
            while (s.size() < size)
                s += "[{(";
            return s;
        }(),
    };
    for (const std::string& text : shapes) {
        auto start = std::chrono::steady_clock::now();
        Parse p(text);
        uint32_t deepest = 0;
        auto result = read_nested(p.parser, deepest);
        EXPECT_LE(deepest, max_nesting_depth);
        EXPECT_EQ(p.input.nesting_depth, 0u);
        // The whole text must be passed over even when the depth limit stops the parse. Rescanning
        // the rest once for each enclosing block would multiply the time by the depth.
        EXPECT_TRUE(p.parser.tokenizer().at_end());
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 20.0) << text.substr(0, 8);
    }
}

}
}

// The generic rule readers on hostile sheets: deep nesting, unclosed blocks, declarations that
// fail into nested rules at every level, and a 50 MB line. Each must end, and in linear time.

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/arena.h"
#include "css/rule_list_reader.h"

namespace kiv::css {
namespace {

// Reads rule bodies recursively as a style sheet's nested rules would be read, counting what it finds.
struct CountingRules {
    using Item = int;
    using Prelude = int;
    using AtPrelude = int;
    size_t rules = 0;
    size_t declarations = 0;

    bool allows_declarations() const { return true; }
    bool allows_qualified_rules() const { return true; }

    static Result<int> consume(Parser& parser)
    {
        while (parser.next_including_whitespace_and_comments()) {
        }
        return 0;
    }
    Result<int> read_body(Parser& parser)
    {
        RuleBodyReader reader(parser, *this);
        while (auto item = reader.next()) {
        }
        return 0;
    }
    Result<int> parse_qualified_prelude(Parser& parser, const ParserState&) { return consume(parser); }
    Result<int> parse_qualified_block(int, const ParserState&, Parser& parser)
    {
        rules++;
        return read_body(parser);
    }
    Result<int> parse_at_rule_prelude(std::string_view, Parser& parser, const ParserState&) { return consume(parser); }
    Result<int> rule_without_block(int, const ParserState&) { return 0; }
    Result<int> parse_at_rule_block(int, const ParserState&, Parser& parser) { return read_body(parser); }
    // A value stops before "{", so "a:b{...}" is read again as a nested rule.
    Result<int> parse_declaration(std::string_view, Parser& parser, const ParserState&)
    {
        parser.parse_until_before(curly_bracket_block_delimiter, consume);
        if (auto end = parser.expect_exhausted(); !end)
            return std::unexpected(end.error());
        declarations++;
        return 0;
    }
};

double read_sheet(std::string_view text, CountingRules& handler)
{
    auto start = std::chrono::steady_clock::now();
    Arena arena;
    ParserInput input(text, arena.allocator());
    Parser parser(input);
    RuleListReader reader(parser, handler, true);
    while (auto item = reader.next()) {
    }
    EXPECT_TRUE(parser.tokenizer().at_end());
    EXPECT_EQ(input.nesting_depth, 0u);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string repeat(std::string_view piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; i++)
        out += piece;
    return out;
}

TEST(CssRuleReaders, NestedRulesAfterFailedDeclarationsAtEveryLevel)
{
    // Each level is first tried as a declaration whose region skips the whole nested rest, then
    // read again as a rule; remembered block ends keep the skips from re-reading the input.
    CountingRules handler;
    std::string text = repeat("a:b{", 200000) + "c:d" + std::string(200000, '}');
    double seconds = read_sheet(text, handler);
    EXPECT_EQ(handler.rules, max_nesting_depth);
    EXPECT_LT(seconds, 5.0);
}

TEST(CssRuleReaders, HostileSheetsEnd)
{
    struct Case {
        std::string text;
        size_t rules;
    } cases[] = {
        {repeat("a{", 1000000), max_nesting_depth},
        {repeat("a{b:c;d:(e;f)}", 50 * 1024 * 1024 / 14), 50 * 1024 * 1024 / 14},
        {"a{b:'c" + repeat("x", 1000000), 1},
        {"a{b:c/*" + repeat("x", 1000000), 1},
        {"a{b:url(" + repeat("x", 1000000), 1},
        {std::string(1000000, '\0'), 0},
        {repeat("@media x{", 100000), 0},
        {repeat("[{(", 300000), 0},
    };
    for (Case& c : cases) {
        CountingRules handler;
        double seconds = read_sheet(c.text, handler);
        std::printf("%.20s... %zu bytes: %.3f s\n", c.text.c_str(), c.text.size(), seconds);
        EXPECT_EQ(handler.rules, c.rules) << c.text.substr(0, 16);
        EXPECT_LT(seconds, 20.0) << c.text.substr(0, 16);
    }
}

}
}

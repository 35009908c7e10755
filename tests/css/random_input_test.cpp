// Random style-sheet text through every reader: the tokenizer, nested blocks, the rule readers and
// the math functions of each value type, printed back. Nothing may crash or hang, tokens must
// cover the input without gaps, and the nesting depth must be back at 0. The inputs are drawn
// from the bytes that matter to the grammar, with a fixed seed; KIV_CSS_RANDOM_CASES sets how many.

#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/arena.h"
#include "css/calc/calc_parser.h"
#include "css/calc/calc_printer.h"
#include "css/rule_list_reader.h"
#include "css/values/calc_values.h"

namespace kiv::css {
namespace {

// Joins random grammar fragments into texts and drives them through the tokenizer, a
// RuleListReader and the math parser of five value types, checking progress and final state rather
// than meaning. One generator is carried through all cases, so a given case is reached only by
// drawing those before it. Counter is the handler that drains whatever the rule reader passes it,
// and calc_round_trip parses at one position after another and prints each tree it gets.
std::string random_text(std::mt19937& random)
{
    // Some pieces are not valid UTF-8: a lone lead byte, an encoded surrogate and 0xFF. The NUL
    // needs its length spelled out, since a view made from the pointer alone would be empty.
    static const std::string_view pieces[] = {"calc(", "min(", "max(", "clamp(", "round(", "mod(", "sin(",
        "atan2(", "hypot(", "pow(", "log(", "(", ")", "[", "]", "{", "}", ",", ";", ":", "!", "+", "-", "*", "/",
        " ", "\n", "\r\n", "\\", "'", "\"", "/*", "*/", "url(", "#", "@", "e", "pi", "1", "0", ".5", "1e3", "-2",
        "px", "em", "%", "deg", "rad", "s", "ms", "in", "a", "--x", "<!--", "-->", "\xF0\x9F\x98\x80", "\xE9",
        "\xED\xA0\x80", std::string_view("\0", 1), "\xFF", "important", "n", "+n"};
    // The length counts pieces, not bytes, and 0 gives an empty text. Both bounds are inclusive,
    // hence the size less one.
    std::uniform_int_distribution<size_t> length(0, 40), pick(0, std::size(pieces) - 1);
    std::string text;
    for (size_t i = length(random); i > 0; i--)
        text += pieces[pick(random)];
    return text;
}

// The int items and preludes carry no data; they only fill the types the readers ask for.
struct Counter {
    using Item = int;
    using Prelude = int;
    using AtPrelude = int;
    bool allows_declarations() const { return true; }
    bool allows_qualified_rules() const { return true; }
    static Result<int> consume(Parser& parser)
    {
        // Reads to the end of the region it is given. Blocks are not entered here, so the next
        // read skips them whole.
        while (parser.next_including_whitespace_and_comments()) {
        }
        return 0;
    }
    Result<int> body(Parser& parser)
    {
        // Passing itself as the handler makes rules inside the block come back to body(), one
        // level deeper each time.
        RuleBodyReader reader(parser, *this);
        while (reader.next()) {
        }
        return 0;
    }
    Result<int> parse_qualified_prelude(Parser& parser, const ParserState&) { return consume(parser); }
    Result<int> parse_qualified_block(int, const ParserState&, Parser& parser) { return body(parser); }
    Result<int> parse_at_rule_prelude(std::string_view, Parser& parser, const ParserState&) { return consume(parser); }
    Result<int> rule_without_block(int, const ParserState&) { return 0; }
    Result<int> parse_at_rule_block(int, const ParserState&, Parser& parser) { return body(parser); }
    Result<int> parse_declaration(std::string_view, Parser& parser, const ParserState&)
    {
        // The sum must stop before a "{" at this level. Whether it parses does not matter: the
        // rest of the value is drained below either way.
        auto value = parser.parse_until_before(curly_bracket_block_delimiter, [](Parser& region) {
            return CalcParser<LengthPercentage>::parse_sum(region);
        });
        (void)value;
        return consume(parser);
    }
};

template <class V>
void calc_round_trip(std::string_view text)
{
    Arena arena;
    ParserInput input(text, arena.allocator());
    Parser parser(input);
    while (!parser.tokenizer().at_end()) {
        size_t before = parser.position();
        if (auto tree = CalcParser<V>::parse_with(parser)) {
            std::string out;
            StringSink sink(out);
            Printer printer(sink);
            EXPECT_TRUE(print_calc(*tree, printer));
        }
        // Holds after a failed parse too, which may have given up inside several open functions.
        EXPECT_EQ(input.nesting_depth, 0u);
        // An attempt that took nothing would repeat forever at the same position, so one token is
        // dropped before the next try.
        if (parser.position() == before && !parser.next_including_whitespace_and_comments())
            break;
    }
}

TEST(CssRandomInput, EveryReaderEnds)
{
    size_t cases = 4000;
    // Text that does not start with a number reads as 0, and then no case runs.
    if (const char* count = std::getenv("KIV_CSS_RANDOM_CASES"))
        cases = std::strtoull(count, nullptr, 10);
    std::mt19937 random(20261231);
    for (size_t i = 0; i < cases; i++) {
        std::string text = random_text(random);
        SCOPED_TRACE(testing::Message() << "case " << i);
        {
            Arena arena;
            Tokenizer tokenizer(text, arena.allocator());
            Token token;
            size_t start = 0;
            while (tokenizer.next_token(token)) {
                // Each token must take at least one byte, or this loop would not end.
                ASSERT_GT(tokenizer.position(), start);
                start = tokenizer.position();
            }
            // The last token ends where the text does; an empty text leaves start at 0.
            ASSERT_EQ(start, text.size());
        }
        {
            Arena arena;
            ParserInput input(text, arena.allocator());
            Parser parser(input);
            Counter handler;
            RuleListReader reader(parser, handler, true);
            while (reader.next()) {
            }
            EXPECT_TRUE(parser.tokenizer().at_end());
            EXPECT_EQ(input.nesting_depth, 0u);
        }
        calc_round_trip<LengthPercentage>(text);
        calc_round_trip<AnglePercentage>(text);
        calc_round_trip<CSSNumber>(text);
        calc_round_trip<Time>(text);
        calc_round_trip<Length>(text);
    }
}

}
}

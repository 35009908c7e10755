// Walking a raw value for its colours. Nested blocks recurse through the parser's nested blocks,
// so the depth is bounded by its limit of 512.

#include "css/color/raw_value_colors.h"

#include "base/arena.h"
#include "css/serialize.h"

namespace kiv::css {

namespace {

bool is_named(const Token& token, std::string_view lower)
{
    if (token.text.size() != lower.size())
        return false;
    for (size_t i = 0; i < lower.size(); i++) {
        char c = token.text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c | 0x20);
        if (c != lower[i])
            return false;
    }
    return true;
}

bool may_start_color(const Token& token)
{
    if (token.is(TokenKind::Hash) || token.is(TokenKind::IDHash))
        return true;
    if (!token.is(TokenKind::Function))
        return false;
    static constexpr std::string_view names[] = {"rgb", "rgba", "hsl", "hsla", "hwb", "lab", "lch", "oklab", "oklch",
        "color", "color-mix", "light-dark"};
    for (std::string_view name : names)
        if (is_named(token, name))
            return true;
    return false;
}

std::string_view closing_of(const Token& token)
{
    if (token.is(TokenKind::SquareBracketBlock))
        return "]";
    if (token.is(TokenKind::CurlyBracketBlock))
        return "}";
    return ")";
}

bool opens_block(const Token& token)
{
    return token.is(TokenKind::Function) || token.is(TokenKind::ParenthesisBlock)
        || token.is(TokenKind::SquareBracketBlock) || token.is(TokenKind::CurlyBracketBlock);
}

struct Walk {
    const Targets& targets;
    Printer* printer = nullptr;
    ColorFallbackKind level = fallback_none;
    unsigned possible = 0;

    PrintStatus write(std::string_view text) { return printer ? printer->write_str(text) : PrintStatus(); }

    // `fallback_list`: the block of var() or env(), whose fallback after the comma starts trimmed.
    Status run(Parser& parser, PrintStatus& printed, bool fallback_list = false)
    {
        bool pending_space = false;
        bool after_fallback_comma = false;
        for (;;) {
            ParserState start = parser.state();
            auto next = parser.next_including_whitespace_and_comments();
            if (!next)
                return {};
            Token token = **next;
            if (token.is(TokenKind::WhiteSpace)) {
                pending_space = !after_fallback_comma;
                continue;
            }
            after_fallback_comma = fallback_list && token.is(TokenKind::Comma);
            if (after_fallback_comma)
                fallback_list = false;
            if (pending_space && printed)
                printed = write(" ");
            pending_space = false;
            if (may_start_color(token)) {
                parser.reset(start);
                if (auto color = parser.try_parse([](Parser& p) { return CssColor::parse(p); })) {
                    possible |= color->possible_fallbacks(targets);
                    if (printer && printed) {
                        CssColor shown = level == fallback_none ? std::move(*color) : color->fallback(level);
                        printed = shown.to_css(*printer, targets);
                    }
                    continue;
                }
                if (auto again = parser.next_including_whitespace_and_comments(); !again)
                    return {};
            }
            if (printer && printed)
                printed = print_token(token, *printer);
            if (opens_block(token)) {
                bool is_variable = token.is(TokenKind::Function) && (is_named(token, "var") || is_named(token, "env"));
                auto inner = parser.parse_nested_block(
                    [&](Parser& block) -> Status { return run(block, printed, is_variable); });
                if (!inner)
                    return inner;
                if (printed)
                    printed = write(closing_of(token));
            }
        }
    }
};

Status walk_text(std::string_view text, Walk& walk, PrintStatus& printed)
{
    Arena arena;
    ParserInput input(text, arena.allocator());
    Parser parser(input);
    parser.skip_whitespace();
    return walk.run(parser, printed);
}

unsigned lowest_bit(unsigned set) { return set & (~set + 1); }

}

RawValueColorLevels raw_value_color_levels(std::string_view text, const Targets& targets)
{
    Walk walk {targets};
    PrintStatus printed;
    (void)walk_text(text, walk, printed);
    RawValueColorLevels levels;
    unsigned lowest = lowest_bit(walk.possible);
    unsigned rest = walk.possible & ~lowest;
    levels.lowest = ColorFallbackKind(lowest);
    levels.p3_copy = rest & fallback_p3;
    levels.lab_copy = rest & fallback_lab;
    return levels;
}

PrintStatus print_raw_value_colors(std::string_view text, Printer& printer, const Targets& targets,
    ColorFallbackKind level)
{
    Walk walk {targets, &printer, level};
    PrintStatus printed;
    (void)walk_text(text, walk, printed);
    return printed;
}

}

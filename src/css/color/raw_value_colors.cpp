// Walking a raw value for its colours. Nested blocks recurse through the parser's nested blocks,
// so the depth is bounded by its limit of 512.

#include "css/color/raw_value_colors.h"

#include <cmath>

#include "base/arena.h"
#include "css/serialize.h"
#include "css/values/calc_values.h"

namespace kiv::css {

namespace {

// Walks the tokens of a raw value, finds its colours, and either records the levels they could be
// lowered to or prints the value again with the colours rewritten. Walk::run does both jobs in one
// loop: without a printer it gathers bits in `possible`, with one it also writes. A token that may
// start a colour is tried as a complete CssColor, then as rgb() or hsl() with an unresolved alpha,
// and is otherwise printed as a token, its block walked by a nested run. Parser failures travel in
// the returned Status and printer failures in the shared `printed`, so the two stay apart.
bool is_named(const Token& token, std::string_view lower)
{
    if (token.text.size() != lower.size())
        return false;
    for (size_t i = 0; i < lower.size(); i++) {
        char c = token.text[i];
        // Folding applies to the token's side alone, so `lower` has to be given in lower case.
        // Setting 0x20 turns 'R' (0x52) into 'r' (0x72).
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c | 0x20);
        if (c != lower[i])
            return false;
    }
    return true;
}

// A cheap test made before the full parse. A true result promises nothing: `#main` passes here and
// then fails to parse as a colour.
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

// Expects a token for which opens_block() holds; functions and parenthesis blocks share the last
// case.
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

// The state of one walk, shared by its nested run() calls. `level` matters for printing only,
// while `possible` joins the bits of the colours met.
struct Walk {
    const Targets& targets;
    Printer* printer = nullptr;
    ColorFallbackKind level = fallback_none;
    unsigned possible = 0;

    // Without a printer this succeeds and writes nothing, so run() needs no separate path for
    // gathering levels.
    PrintStatus write(std::string_view text) { return printer ? printer->write_str(text) : PrintStatus(); }

    // rgb() or hsl() whose alpha is a token list (`rgb(1 2 3 / var(--a))`): the channels are read,
    // the alpha is walked like the rest of the value, and old targets get the comma form.
    bool unresolved_color(Parser& parser, const Token& function, PrintStatus& printed)
    {
        bool is_rgb = is_named(function, "rgb") || is_named(function, "rgba");
        if (!is_rgb && !is_named(function, "hsl") && !is_named(function, "hsla"))
            return false;
        // The function token is already consumed, so going back to this state after a failure lets
        // run() open the same block again and walk it as plain tokens.
        ParserState start = parser.state();
        float channels[3];
        auto read_channels = [&](Parser& block) -> Status {
            for (int i = 0; i < 3; i++) {
                // Channels other than the hue are brought to a 0 to 1 scale: 51 in rgb() gives
                // 0.2, and 50 in hsl() gives 0.5. A percentage in rgb() is refused, which leaves
                // the function to the plain token path.
                if (is_rgb || i > 0) {
                    // rgb() channels are numbers here; hsl() takes percentages or numbers.
                    if (auto n = block.try_parse([](Parser& p) { return CSSNumber::parse(p); }))
                        channels[i] = is_rgb ? n->value / 255.0f : n->value / 100.0f;
                    else if (auto pct = is_rgb ? Result<Percentage>(std::unexpected(block.new_custom_error(
                                                     CustomParseErrorKind::InvalidValue)))
                                               : block.try_parse([](Parser& p) { return Percentage::parse(p); }))
                        channels[i] = pct->value;
                    else
                        return std::unexpected(block.new_custom_error(CustomParseErrorKind::InvalidValue));
                    if (!is_rgb)
                        channels[i] = std::fmin(1.0f, std::fmax(0.0f, channels[i]));
                } else if (auto angle = block.try_parse([](Parser& p) { return Angle::parse_internal(p, false); })) {
                    // The hue stays in degrees and is not clamped, so `0.5turn` and a bare 180
                    // give the same channel.
                    channels[i] = angle->to_degrees();
                } else if (auto n = block.try_parse([](Parser& p) { return CSSNumber::parse(p); })) {
                    channels[i] = n->value;
                } else {
                    return std::unexpected(block.new_custom_error(CustomParseErrorKind::InvalidValue));
                }
            }
            // Failures up to here come before the first write, so the plain token path can take
            // over without a half-printed colour in the output. The comma form ends that way: in
            // `rgb(1, 2, 3, var(--a))` the second channel meets a comma.
            if (auto slash = block.expect_delim('/'); !slash)
                return slash;
            // Otherwise run() would note this space and print it behind the separator that
            // print_channels has just written.
            block.skip_whitespace();
            bool legacy = targets.should_compile(feature_flags::space_separated_color_notation,
                Feature::space_separated_color_notation);
            if (printer && printed)
                printed = print_channels(is_rgb, legacy, channels);
            Status rest = run(block, printed);
            if (printed)
                printed = write(")");
            return rest;
        };
        auto parsed = parser.parse_nested_block(read_channels);
        if (!parsed)
            parser.reset(start);
        return parsed.has_value();
    }

    // Needs a printer, since it uses the pointer directly. It writes the name, the channels and
    // the separator before the alpha; the caller adds the alpha and the closing bracket.
    PrintStatus print_channels(bool is_rgb, bool legacy, const float (&channels)[3])
    {
        PrintStatus status = write(is_rgb ? (legacy ? "rgba(" : "rgb(") : (legacy ? "hsla(" : "hsl("));
        for (int i = 0; i < 3 && status; i++) {
            if (i > 0)
                status = legacy ? printer->delim(',', false) : write(" ");
            if (!status)
                break;
            if (is_rgb) {
                unsigned byte = unit_to_byte(channels[i]);
                status = CSSNumber {float(byte)}.to_css(*printer);
            } else if (i == 0) {
                status = CSSNumber {channels[0]}.to_css(*printer);
            } else {
                status = Percentage {channels[i]}.to_css(*printer);
            }
        }
        if (status)
            status = legacy ? printer->delim(',', false) : printer->delim('/', true);
        return status;
    }

    // `fallback_list`: the block of var() or env(), whose fallback after the comma starts trimmed.
    Status run(Parser& parser, PrintStatus& printed, bool fallback_list = false)
    {
        // A space is noted first and written only ahead of the next token, so a run of them
        // becomes one and trailing space in a block vanishes.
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
            // Only the first comma opens the fallback: `var(--a, b, c)` prints as `var(--a,b, c)`,
            // the later comma keeping its space.
            after_fallback_comma = fallback_list && token.is(TokenKind::Comma);
            if (after_fallback_comma)
                fallback_list = false;
            if (pending_space && printed)
                printed = write(" ");
            pending_space = false;
            if (may_start_color(token)) {
                parser.reset(start);
                if (auto color = parser.try_parse([](Parser& p) { return CssColor::parse(p); })) {
                    // Has to come before the printing below, which may move the colour away.
                    possible |= color->possible_fallbacks(targets);
                    if (printer && printed) {
                        CssColor shown = level == fallback_none ? std::move(*color) : color->fallback(level);
                        printed = shown.to_css(*printer, targets);
                    }
                    continue;
                }
                // The failed try_parse went back to before the token. It is consumed once more
                // because parse_nested_block enters the block of the token read last.
                if (auto again = parser.next_including_whitespace_and_comments(); !again)
                    return {};
                if (token.is(TokenKind::Function) && unresolved_color(parser, token, printed))
                    continue;
            }
            if (printer && printed) {
                // Numbers print in their shortest form, as in every other value.
                if (token.is(TokenKind::Number))
                    printed = CSSNumber {token.value}.to_css(*printer);
                else if (token.is(TokenKind::Dimension))
                    printed = serialize_dimension(token.value, token.text, *printer);
                else
                    printed = print_token(token, *printer);
            }
            if (opens_block(token)) {
                bool is_variable = token.is(TokenKind::Function) && (is_named(token, "var") || is_named(token, "env"));
                // The nested run shares `printed` and `possible`, so a colour inside a var()
                // fallback counts and is lowered like one at the top.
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

// The arena and the parser end with this call, so Walk must not keep anything that points into
// them.
Status walk_text(std::string_view text, Walk& walk, PrintStatus& printed)
{
    Arena arena;
    ParserInput input(text, arena.allocator());
    Parser parser(input);
    parser.skip_whitespace();
    return walk.run(parser, printed);
}

// For 0b0110 this gives 0b0010; an empty set gives 0.
unsigned lowest_bit(unsigned set) { return set & (~set + 1); }

}

ColorFallbackKind raw_value_possible_fallbacks(std::string_view text, const Targets& targets)
{
    Walk walk {targets};
    PrintStatus printed;
    (void)walk_text(text, walk, printed);
    // A walk that stopped early still reports the levels found up to that point.
    return ColorFallbackKind(walk.possible);
}

RawValueColorLevels raw_value_color_levels(std::string_view text, const Targets& targets)
{
    unsigned possible = raw_value_possible_fallbacks(text, targets);
    RawValueColorLevels levels;
    // The lowest level is used for the value itself and leaves the set, so it gets no copy as
    // well. If fallback_p3 is the only bit, `lowest` is p3 and both copies are false.
    unsigned lowest = lowest_bit(possible);
    unsigned rest = possible & ~lowest;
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
    // A value nested past the parser's limit cannot be walked; the caller keeps its own tokens.
    if (auto walked = walk_text(text, walk, printed); !walked && printed)
        return printer.fail(PrinterErrorKind::FormattingError);
    // Either success or the printer's own error, which takes precedence over a failed walk.
    return printed;
}

}

// An+B: the cases of CSS Syntax's grammar, told apart by the first token's kind.

#include "css/selectors/an_plus_b.h"

#include <cstdio>

#include "base/arena.h"
#include "css/ascii_case.h"

namespace kiv::css {

namespace {

// Reads one An+B value by looking at its first token, then prints such values back in a short
// form. The tokenizer may glue parts together, so "2n-1" is one dimension with the unit "n-1"
// while "2n - 1" is three tokens; each spelling takes its own path to the same pair. A bare n part
// goes to parse_b, one ending in a dash to parse_signless_b, and one with digits attached to
// parse_n_dash_digits. Tokens that cannot continue the value are put back for the caller.
Result<AnPlusB> unexpected_here(Parser& parser, const Token& token)
{
    return std::unexpected(Parser::unexpected_token_error(token, parser.current_location()));
}

// After "n" and a sign: an integer written without a sign.
Result<AnPlusB> parse_signless_b(Parser& parser, int32_t a, int32_t sign)
{
    auto token = parser.next();
    if (!token)
        return std::unexpected(token.error());
    // A second sign is refused, so "2n - -3" fails. The product is taken unsigned to avoid signed
    // overflow: for "2n - 3", 4294967295 * 3 wraps to 4294967293, which converts to -3.
    if ((*token)->is(TokenKind::Number) && !(*token)->has_sign && (*token)->has_int_value)
        return AnPlusB {a, static_cast<int32_t>(static_cast<uint32_t>(sign) * static_cast<uint32_t>((*token)->int_value))};
    return unexpected_here(parser, **token);
}

// The optional "+ b" or "- b" after the n part.
Result<AnPlusB> parse_b(Parser& parser, int32_t a)
{
    // Saved so that a token which is no b part can be given back, such as the "of" in "2n of .a".
    ParserState start = parser.state();
    auto token = parser.next();
    if (token) {
        const Token& t = **token;
        // Covers "2n +3", where sign and digits form one number. In "2n 3" the number has no sign,
        // so it is put back and b is 0.
        if (t.is(TokenKind::Number) && t.has_sign && t.has_int_value)
            return AnPlusB {a, t.int_value};
        // A lone sign commits to a b part: from here a wrong token is an error and is not put
        // back.
        if (t.is_delim('+'))
            return parse_signless_b(parser, a, 1);
        if (t.is_delim('-'))
            return parse_signless_b(parser, a, -1);
    }
    parser.reset(start);
    return AnPlusB {a, 0};
}

// "n-" and digits, as in the unit of "2n-1": the digits read as an integer (saturating).
std::optional<int32_t> parse_n_dash_digits(std::string_view text)
{
    // Setting bit 0x20 folds "N" to "n". At least one digit must follow the dash; a bare "n-" is
    // handled by the callers.
    if (text.size() < 3 || (text[0] | 0x20) != 'n' || text[1] != '-')
        return std::nullopt;
    for (char c : text.substr(2))
        if (c < '0' || c > '9')
            return std::nullopt;
    Arena arena;
    // The dash stays in the text, so "n-1" is tokenized again as "-1" and b comes out as -1 with
    // its sign.
    ParserInput input(text.substr(1), arena.allocator());
    Parser parser(input);
    auto token = parser.next();
    if (!token || !(*token)->is(TokenKind::Number) || !(*token)->has_int_value)
        return std::nullopt;
    // Copied out before the parser is asked for more and before the local arena goes.
    int32_t value = (*token)->int_value;
    if (!parser.is_exhausted())
        return std::nullopt;
    return value;
}

// The rest is the identifier without its leading sign, which a already holds: "-n-3" arrives as a
// = -1 and "n-3", giving (-1, -3).
Result<AnPlusB> after_identifier(Parser& parser, const Token& token, int32_t a, std::string_view rest)
{
    if (auto b = parse_n_dash_digits(rest))
        return AnPlusB {a, *b};
    return unexpected_here(parser, token);
}

}

Result<AnPlusB> parse_nth(Parser& parser)
{
    auto next = parser.next();
    if (!next)
        return std::unexpected(next.error());
    const Token token = **next;
    switch (token.kind) {
    case TokenKind::Number:
        // A plain integer selects one position, so "5" gives (0, 5); "1.5" has no integer value
        // and is refused.
        if (token.has_int_value)
            return AnPlusB {0, token.int_value};
        return unexpected_here(parser, token);
    case TokenKind::Dimension: {
        if (!token.has_int_value)
            return unexpected_here(parser, token);
        if (equals_ignoring_ascii_case(token.text, "n"))
            return parse_b(parser, token.int_value);
        if (equals_ignoring_ascii_case(token.text, "n-"))
            return parse_signless_b(parser, token.int_value, -1);
        if (auto b = parse_n_dash_digits(token.text))
            return AnPlusB {token.int_value, *b};
        // The error names only the unit, as an identifier, not the whole dimension.
        return unexpected_here(parser, Token::make(TokenKind::Ident, token.text));
    }
    case TokenKind::Ident: {
        std::string_view text = token.text;
        if (equals_ignoring_ascii_case(text, "even"))
            return AnPlusB {2, 0};
        if (equals_ignoring_ascii_case(text, "odd"))
            return AnPlusB {2, 1};
        if (equals_ignoring_ascii_case(text, "n"))
            return parse_b(parser, 1);
        if (equals_ignoring_ascii_case(text, "-n"))
            return parse_b(parser, -1);
        if (equals_ignoring_ascii_case(text, "n-"))
            return parse_signless_b(parser, 1, -1);
        if (equals_ignoring_ascii_case(text, "-n-"))
            return parse_signless_b(parser, -1, -1);
        if (text.starts_with("-"))
            return after_identifier(parser, token, -1, text.substr(1));
        return after_identifier(parser, token, 1, text);
    }
    // "+n" arrives as a "+" and then an identifier, since no digit follows the sign.
    case TokenKind::Delim:
        if (token.delim == '+') {
            // Whitespace may not follow the "+": "+ n" is no An+B.
            auto after = parser.next_including_whitespace();
            if (!after)
                return std::unexpected(after.error());
            const Token word = **after;
            if (!word.is(TokenKind::Ident))
                return unexpected_here(parser, word);
            if (equals_ignoring_ascii_case(word.text, "n"))
                return parse_b(parser, 1);
            if (equals_ignoring_ascii_case(word.text, "n-"))
                return parse_signless_b(parser, 1, -1);
            // Handles "+n-3" as (1, -3). A word such as "-n" or "even" does not begin with "n-"
            // and digits, so it is refused after "+".
            return after_identifier(parser, word, 1, word.text);
        }
        return unexpected_here(parser, token);
    default:
        return unexpected_here(parser, token);
    }
}

PrintStatus write_an_plus_b(AnPlusB value, Printer& printer)
{
    // The longest text, "-2147483648n-2147483648", has 23 characters, so it fits with its
    // terminator.
    char text[40];
    int length;
    // A negative b brings its own minus from %d; only the plus has to be added.
    const char* sign = value.b >= 0 ? "+" : "";
    // Order matters: a zero a prints b alone, even when b is 0, and "odd" is taken before the
    // general form would give "2n+1".
    if (value.a == 0)
        length = std::snprintf(text, sizeof text, "%d", value.b);
    else if (value.a == 2 && value.b == 1)
        length = std::snprintf(text, sizeof text, "odd");
    else if (value.a == 1 || value.a == -1) {
        // A coefficient of 1 or -1 is not written: (-1, -2) gives "-n-2".
        const char* n = value.a == 1 ? "n" : "-n";
        length = value.b == 0 ? std::snprintf(text, sizeof text, "%s", n)
                              : std::snprintf(text, sizeof text, "%s%s%d", n, sign, value.b);
    } else {
        length = value.b == 0 ? std::snprintf(text, sizeof text, "%dn", value.a)
                              : std::snprintf(text, sizeof text, "%dn%s%d", value.a, sign, value.b);
    }
    return printer.write_str({text, static_cast<size_t>(length)});
}

}

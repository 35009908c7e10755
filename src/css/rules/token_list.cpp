// Token lists: reading a region flat and writing it back.

#include "css/rules/token_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/panic.h"
#include "css/color/color_keywords.h"
#include "css/color/css_color.h"
#include "css/serialize.h"
#include "css/values/value_printers.h"
#include "css/ascii_case.h"

namespace kiv::css {

bool TokenList::operator==(const TokenList& other) const
{
    if (tokens.size() != other.tokens.size())
        return false;
    for (size_t i = 0; i < tokens.size(); i++) {
        if (!tokens[i].eql(other.tokens[i]))
            return false;
    }
    return true;
}

namespace {

Token closing_token(BlockType type)
{
    switch (type) {
    case BlockType::Parenthesis:
        return Token::make(TokenKind::CloseParenthesis);
    case BlockType::SquareBracket:
        return Token::make(TokenKind::CloseSquareBracket);
    case BlockType::CurlyBracket:
        break;
    }
    return Token::make(TokenKind::CloseCurlyBracket);
}

// A comment at the end goes with the white space before it, so a value prints the same read again.
void drop_trailing_whitespace(std::vector<Token>& tokens, size_t floor)
{
    while (tokens.size() > floor && (tokens.back().is(TokenKind::WhiteSpace) || tokens.back().is(TokenKind::Comment)))
        tokens.pop_back();
}

size_t skip_blank(const std::vector<Token>& tokens, size_t i)
{
    while (i < tokens.size() && (tokens[i].is(TokenKind::WhiteSpace) || tokens[i].is(TokenKind::Comment)))
        i++;
    return i;
}

// check_variable over the tokens already read from `start`, without reading them again.
bool is_variable_reference(const std::vector<Token>& out, size_t start, bool dashed_idents)
{
    size_t at = skip_blank(out, start);
    if (at >= out.size())
        return false;
    const Token& name = out[at];
    if (!name.is(TokenKind::Ident) || name.text.size() < 2 || name.text[0] != '-' || name.text[1] != '-')
        return false;
    at = skip_blank(out, at + 1);
    if (dashed_idents && at < out.size() && out[at].is(TokenKind::Ident) && equals_ignoring_ascii_case(out[at].text, "from")) {
        at = skip_blank(out, at + 1);
        if (at >= out.size()
            || !(out[at].is(TokenKind::QuotedString) || (out[at].is(TokenKind::Ident) && equals_ignoring_ascii_case(out[at].text, "global"))))
            return false;
        at = skip_blank(out, at + 1);
    }
    return at >= out.size() || out[at].is(TokenKind::Comma);
}

// The arguments of var(): a custom property name, with CSS modules' dashed identifiers a "from"
// and a file or "global", then nothing or a comma and the fallback. Anything else makes the value
// invalid. Read for the check only: the parser goes back to where it was.
Status check_variable(Parser& parser)
{
    ParserState start = parser.state();
    auto check = [&]() -> Status {
        SourceLocation at = parser.current_location();
        auto name = parser.expect_ident();
        if (!name)
            return std::unexpected(std::move(name.error()));
        if (name->size() < 2 || (*name)[0] != '-' || (*name)[1] != '-')
            return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, *name), at));
        if (parser.css_module_dashed_idents && parser.try_parse([](Parser& p) { return p.expect_ident_matching("from"); })) {
            ParserState origin = parser.state();
            if (!parser.try_parse([](Parser& p) { return p.expect_string(); })) {
                parser.reset(origin);
                if (auto global = parser.expect_ident_matching("global"); !global)
                    return global;
            }
        }
        if (parser.try_parse([](Parser& p) { return p.expect_comma(); }))
            return {};
        return parser.expect_exhausted();
    };
    Status status = check();
    parser.reset(start);
    return status;
}

// Reads one block's contents into `out`; nesting is bounded by the parser's block limit.
Status read_into(Parser& parser, std::vector<Token>& out, bool trim)
{
    size_t floor = out.size();
    for (;;) {
        const Token* token = parser.read_token();
        if (!token)
            break;
        const Token& read = *token;
        if (trim && out.size() == floor && (read.is(TokenKind::WhiteSpace) || read.is(TokenKind::Comment)))
            continue;
        out.push_back(read);
        BlockType type;
        if (!read.opens_block(type))
            continue;
        bool is_function = read.is(TokenKind::Function);
        bool is_var = is_function && equals_ignoring_ascii_case(read.text, "var");
        size_t first = out.size();
        auto inner = parser.parse_nested_block([&](Parser& block) -> Status {
            ParserState start = block.state();
            if (auto status = read_into(block, out, is_function); !status)
                return status;
            if (!is_var || is_variable_reference(out, first, block.css_module_dashed_idents))
                return {};
            // Read again for the error at its token.
            block.reset(start);
            if (auto status = check_variable(block); !status)
                return status;
            return std::unexpected(block.new_error_for_next_token());
        });
        if (!inner)
            return inner;
        out.push_back(closing_token(type));
    }
    if (trim)
        drop_trailing_whitespace(out, floor);
    return {};
}

}

TokenList TokenList::copy(Allocator arena, const Token* tokens, size_t count)
{
    TokenList list;
    if (count == 0)
        return list;
    void* memory = arena.alloc(sizeof(Token) * count, 3);
    if (!memory)
        out_of_memory();
    std::memcpy(memory, tokens, sizeof(Token) * count);
    list.tokens = {static_cast<const Token*>(memory), static_cast<uint32_t>(count)};
    return list;
}

Result<TokenList> TokenList::parse(Parser& parser)
{
    // One scratch list per thread, shared by nested reads: each takes the part past where it began.
    thread_local std::vector<Token> scratch;
    size_t base = scratch.size();
    auto status = read_into(parser, scratch, true);
    TokenList list;
    if (status)
        list = copy(parser.tokenizer().arena(), scratch.data() + base, scratch.size() - base);
    scratch.resize(base);
    if (!status)
        return std::unexpected(std::move(status.error()));
    return list;
}

namespace {

bool is_variable_function(const Token& token)
{
    return token.is(TokenKind::Function) && (equals_ignoring_ascii_case(token.text, "var") || equals_ignoring_ascii_case(token.text, "env"));
}

bool closes_block(const Token& token)
{
    BlockType type;
    return token.closes_block(type);
}

bool may_be_color_function(const Token& token)
{
    static constexpr std::string_view names[] = {"rgb", "rgba", "hsl", "hsla", "hwb", "lab", "lch", "oklab", "oklch",
        "color", "color-mix", "light-dark"};
    if (!token.is(TokenKind::Function))
        return false;
    for (std::string_view name : names) {
        if (equals_ignoring_ascii_case(token.text, name))
            return true;
    }
    return false;
}

// The colour that the tokens from `index` spell, if they spell one; `last` is then its last token.
std::optional<CssColor> color_at(const TokenSpan& tokens, size_t index, size_t& last)
{
    const Token& first = tokens[index];
    if (first.is(TokenKind::Hash) || first.is(TokenKind::IDHash)) {
        last = index;
        // The common opaque forms without a parse of their own.
        if (first.text.size() == 3 || first.text.size() == 6) {
            auto hex = parse_hex_color(first.text);
            if (!hex)
                return std::nullopt;
            return CssColor::rgba(hex->rgb.red, hex->rgb.green, hex->rgb.blue);
        }
        char text[16];
        if (first.text.size() > 8)
            return std::nullopt;
        text[0] = '#';
        for (size_t i = 0; i < first.text.size(); i++)
            text[i + 1] = first.text[i];
        return CssColor::parse_text(std::string_view(text, first.text.size() + 1));
    }
    if (!may_be_color_function(first))
        return std::nullopt;
    size_t depth = 0;
    for (last = index; last < tokens.size(); last++) {
        // No colour reader takes a substitution, so the print and the parse would be wasted.
        if (is_variable_function(tokens[last]))
            return std::nullopt;
        BlockType type;
        if (tokens[last].opens_block(type))
            depth++;
        else if (closes_block(tokens[last]) && --depth == 0)
            break;
    }
    if (last == tokens.size())
        return std::nullopt;
    // Printed back to text for the colour parser; only colour functions pay for it.
    std::string text;
    StringSink sink(text);
    Printer plain(sink);
    for (size_t i = index; i <= last; i++) {
        if (!print_token(tokens[i], plain))
            return std::nullopt;
    }
    return CssColor::parse_text(text);
}

}

namespace {

// The string is the argument of url( "..." ).
bool follows_url_function(const TokenSpan& tokens, size_t index)
{
    while (index-- > 0) {
        const Token& token = tokens[index];
        if (token.is(TokenKind::WhiteSpace) || token.is(TokenKind::Comment))
            continue;
        return token.is(TokenKind::Function) && equals_ignoring_ascii_case(token.text, "url");
    }
    return false;
}

// Minified, a url's string goes unquoted unless escaping would make it longer than its quotes.
PrintStatus write_url_argument(std::string_view url, Printer& printer)
{
    if (printer.minify) {
        std::string unquoted;
        StringSink sink(unquoted);
        Printer plain(sink);
        if (serialize_unquoted_url(url, plain) && unquoted.size() <= url.size() + 2)
            return printer.write_str(unquoted);
    }
    return serialize_string(url, printer);
}

// For targets without clamp(): clamp(a, b, c) at `index` as max(a, min(b, c)), `close` set to its
// closing token; left at `index` when the block does not hold three arguments.
PrintStatus print_clamp_as_min_max(TokenSpan tokens, size_t index, size_t& close, Printer& printer, const Targets& targets)
{
    size_t depth = 0, commas[2], count = 0, end = tokens.size();
    for (size_t i = index + 1; i < tokens.size(); i++) {
        BlockType type;
        if (tokens[i].opens_block(type)) {
            depth++;
        } else if (tokens[i].closes_block(type)) {
            if (depth == 0) {
                end = i;
                break;
            }
            depth--;
        } else if (depth == 0 && tokens[i].is(TokenKind::Comma)) {
            if (count == 2)
                return {};
            commas[count++] = i;
        }
    }
    if (count != 2 || end == tokens.size())
        return {};
    auto argument = [&](size_t from, size_t to) -> PrintStatus {
        while (from < to && tokens[from].is(TokenKind::WhiteSpace))
            from++;
        while (to > from && tokens[to - 1].is(TokenKind::WhiteSpace))
            to--;
        return TokenList {TokenSpan {tokens.items + from, uint32_t(to - from)}}.to_css(printer, targets);
    };
    PrintStatus status = printer.write_str("max(");
    if (status)
        status = argument(index + 1, commas[0]);
    if (status)
        status = printer.delim(',', false);
    if (status)
        status = printer.write_str("min(");
    if (status)
        status = argument(commas[0] + 1, commas[1]);
    if (status)
        status = printer.delim(',', false);
    if (status)
        status = argument(commas[1] + 1, end);
    if (status)
        status = printer.write_str("))");
    close = end;
    return status;
}

}

namespace {

// Whether a number written "+1" keeps its "+": right after a name or another number it is what
// keeps the two apart ("a+1" is not "a1", "1+2" is not "12").
bool keeps_plus_sign(const TokenSpan& tokens, size_t index)
{
    const Token& token = tokens[index];
    if (!token.has_sign || token.value < 0 || std::signbit(token.value) || index == 0)
        return false;
    switch (tokens[index - 1].kind) {
    case TokenKind::Ident:
    case TokenKind::Number:
    case TokenKind::Dimension:
    case TokenKind::Percentage:
    case TokenKind::Hash:
    case TokenKind::IDHash:
    case TokenKind::AtKeyword:
        return true;
    default:
        return false;
    }
}

// Whether the space at `index` has a comma before or after it (comments aside), where no
// grammar reads it.
bool beside_comma(const TokenSpan& tokens, size_t index)
{
    for (size_t i = index; i-- > 0;) {
        if (tokens[i].is(TokenKind::Comment))
            continue;
        if (tokens[i].is(TokenKind::Comma))
            return true;
        break;
    }
    for (size_t i = index + 1; i < tokens.size(); i++) {
        if (tokens[i].is(TokenKind::Comment) || tokens[i].is(TokenKind::WhiteSpace))
            continue;
        return tokens[i].is(TokenKind::Comma);
    }
    return false;
}

}

PrintStatus TokenList::to_css(Printer& printer, const Targets& targets) const
{
    // Per open block (bounded by the parser's 512 levels): a var() or env() whose fallback comma
    // has not been met yet. Its comma prints as ", " (",", minified), without the space around it.
    bool awaiting_fallback[max_nesting_depth + 2] = {};
    uint32_t depth = 0;
    for (size_t index = 0; index < tokens.size(); index++) {
        const Token& token = tokens[index];
        if (printer.lower_clamp && token.is(TokenKind::Function) && equals_ignoring_ascii_case(token.text, "clamp")) {
            size_t close = index;
            if (auto status = print_clamp_as_min_max(tokens, index, close, printer, targets); !status)
                return status;
            if (close != index) {
                index = close;
                continue;
            }
        }
        BlockType type;
        if (token.opens_block(type)) {
            depth = std::min<uint32_t>(depth + 1, max_nesting_depth + 1);
            awaiting_fallback[depth] = is_variable_function(token);
        } else if (closes_block(token) && depth > 0) {
            awaiting_fallback[depth--] = false;
        }
        bool in_variable = awaiting_fallback[depth];
        if (in_variable && token.is(TokenKind::WhiteSpace)) {
            size_t next = index + 1;
            while (next < tokens.size() && (tokens[next].is(TokenKind::WhiteSpace) || tokens[next].is(TokenKind::Comment)))
                next++;
            if (next < tokens.size() && tokens[next].is(TokenKind::Comma))
                continue;
        }
        if (in_variable && token.is(TokenKind::Comma)) {
            awaiting_fallback[depth] = false;
            if (auto status = printer.delim(',', false); !status)
                return status;
            while (index + 1 < tokens.size() && tokens[index + 1].is(TokenKind::WhiteSpace))
                index++;
            continue;
        }
        if (token.is(TokenKind::Hash) || token.is(TokenKind::IDHash) || may_be_color_function(token)) {
            size_t last = index;
            if (auto color = color_at(tokens, index, last)) {
                if (auto status = color->to_css(printer, targets); !status)
                    return status;
                // The function's own block is left whole: its closing token is skipped with it.
                if (last != index && depth > 0)
                    awaiting_fallback[depth--] = false;
                index = last;
                continue;
            }
        }
        PrintStatus status;
        switch (token.kind) {
        case TokenKind::WhiteSpace:
            // Empty text: the optional space a written-back value puts after a comma or around a
            // "/", left out when minifying.
            if (token.text.empty()) {
                if (printer.minify)
                    continue;
                status = printer.write_char(' ');
                break;
            }
            if (printer.minify && !printer.in_custom_property && beside_comma(tokens, index))
                continue;
            status = printer.minify ? printer.write_char(' ') : printer.write_text_with_newlines(token.text);
            break;
        case TokenKind::Comment:
            if (printer.minify)
                continue;
            status = print_token(token, printer);
            break;
        case TokenKind::UnquotedUrl: {
            const std::string_view target = printer.urls ? printer.urls->rewrite(token.text) : token.text;
            // Unminified output quotes urls, as the reference does.
            if (!printer.minify) {
                if (status = printer.write_str("url("); status)
                    status = serialize_string(target, printer);
                if (status)
                    status = printer.write_char(')');
                break;
            }
            Token rewritten = token;
            rewritten.text = target;
            status = print_token(rewritten, printer);
            break;
        }
        case TokenKind::QuotedString:
            if ((printer.urls || printer.minify) && follows_url_function(tokens, index)) {
                status = write_url_argument(printer.urls ? printer.urls->rewrite(token.text) : token.text, printer);
                break;
            }
            status = print_token(token, printer);
            break;
        case TokenKind::Number:
            if (keeps_plus_sign(tokens, index))
                status = printer.write_char('+');
            // An integer keeps all its digits; the float would round past 2^24.
            if (status && token.has_int_value && token.int_value != INT32_MAX && token.int_value != INT32_MIN)
                status = printer.write_str(std::to_string(token.int_value));
            else if (status)
                status = write_css_number(token.value, printer);
            break;
        case TokenKind::Dimension:
            if (keeps_plus_sign(tokens, index))
                status = printer.write_char('+');
            if (status)
                status = serialize_dimension(token.value, token.text, printer);
            break;
        case TokenKind::Percentage:
            if (keeps_plus_sign(tokens, index))
                status = printer.write_char('+');
            if (status)
                status = write_css_number(token.value * 100.0f, printer);
            if (status)
                status = printer.write_char('%');
            break;
        case TokenKind::ParenthesisBlock:
            status = printer.write_char('(');
            break;
        case TokenKind::SquareBracketBlock:
            status = printer.write_char('[');
            break;
        case TokenKind::CurlyBracketBlock:
            status = printer.write_char('{');
            break;
        default:
            status = print_token(token, printer);
            break;
        }
        if (!status)
            return status;
    }
    return {};
}

}

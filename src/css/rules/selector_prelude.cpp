// Selector preludes kept as tokens.

#include "css/rules/selector_prelude.h"

#include "css/serialize.h"

namespace kiv::css {

Result<SelectorPrelude> SelectorPrelude::parse(Parser& parser)
{
    SelectorPrelude prelude;
    auto tokens = TokenList::parse(parser);
    if (!tokens)
        return std::unexpected(std::move(tokens.error()));
    if (tokens->empty()) {
        ParseError error = parser.new_custom_error(CustomParseErrorKind::SelectorError);
        error.kind.selector_kind = SelectorErrorKind::EmptySelectorNotAllowed;
        return std::unexpected(error);
    }
    for (const Token& token : tokens->tokens) {
        if (token.is(TokenKind::CurlyBracketBlock) || token.is(TokenKind::Semicolon) || token.is(TokenKind::BadString)
            || token.is(TokenKind::BadUrl))
            return std::unexpected(Parser::unexpected_token_error(token, parser.current_location()));
    }
    prelude.tokens = std::move(*tokens);
    return prelude;
}

namespace {

bool is_combinator(const Token& token)
{
    return token.is_delim('>') || token.is_delim('+') || token.is_delim('~') || token.is(TokenKind::Comma);
}

bool is_space(const Token& token)
{
    return token.is(TokenKind::WhiteSpace) || token.is(TokenKind::Comment);
}

bool closes(const Token& token)
{
    return token.is(TokenKind::CloseParenthesis) || token.is(TokenKind::CloseSquareBracket);
}

bool opens(const Token& token)
{
    return token.is(TokenKind::Function) || token.is(TokenKind::ParenthesisBlock) || token.is(TokenKind::SquareBracketBlock);
}

}

void SelectorPrelude::make_relative()
{
    std::vector<Token> out;
    out.reserve(tokens.tokens.size() + 4);
    const std::vector<Token>& list = tokens.tokens;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = start;
        int depth = 0;
        bool has_nesting = false;
        for (; end < list.size(); end++) {
            const Token& token = list[end];
            if (opens(token))
                depth++;
            else if (closes(token))
                depth--;
            else if (depth == 0 && token.is(TokenKind::Comma))
                break;
            if (token.is_delim('&'))
                has_nesting = true;
        }
        size_t first = start;
        while (first < end && is_space(list[first]))
            first++;
        if (!has_nesting) {
            out.push_back(Token::make_delim('&'));
            out.push_back(Token::make(TokenKind::WhiteSpace, " "));
        }
        for (size_t i = first; i < end; i++)
            out.push_back(list[i]);
        if (end >= list.size())
            break;
        out.push_back(list[end]);
        start = end + 1;
    }
    tokens.tokens = std::move(out);
}

PrintStatus SelectorPrelude::to_css(Printer& printer) const
{
    const std::vector<Token>& list = tokens.tokens;
    for (size_t i = 0; i < list.size(); i++) {
        const Token& token = list[i];
        if (is_space(token)) {
            // A run of white space is one descendant combinator, unless it only pads another
            // combinator or the inside of a bracket.
            size_t next = i;
            while (next < list.size() && is_space(list[next]))
                next++;
            bool padding = i == 0 || next == list.size() || is_combinator(list[next]) || is_combinator(list[i - 1])
                || closes(list[next]) || opens(list[i - 1]);
            if (!padding) {
                if (auto status = printer.write_char(' '); !status)
                    return status;
            }
            i = next - 1;
            continue;
        }
        PrintStatus status;
        if (token.is(TokenKind::Comma))
            status = printer.delim(',', false);
        else if (is_combinator(token))
            status = printer.minify ? printer.write_char(static_cast<char>(token.delim))
                                    : printer.delim(static_cast<char>(token.delim), i > 0);
        else
            status = print_token(token, printer);
        if (!status)
            return status;
    }
    return {};
}

}

#pragma once
// The generic readers of rule lists and block bodies, the CSS Syntax algorithms with CSS Nesting:
// they find where at-rules, qualified rules and declarations begin and end, and hand each piece to
// a handler that builds what the caller wants (the engine's rules, or a test's plain values).
//
// A handler provides:
//   using Item;         what one rule or declaration becomes
//   using Prelude;      a qualified rule's prelude
//   using AtPrelude;    an at-rule's prelude
//   Result<Prelude>   parse_qualified_prelude(Parser&, const ParserState& start)
//   Result<Item>      parse_qualified_block(Prelude, const ParserState& start, Parser&)
//   Result<AtPrelude> parse_at_rule_prelude(std::string_view name, Parser&, const ParserState& start)
//   Result<Item>      rule_without_block(AtPrelude, const ParserState& start)
//   Result<Item>      parse_at_rule_block(AtPrelude, const ParserState& start, Parser&)
//   Result<Item>      parse_declaration(std::string_view name, Parser&, const ParserState& start)
//   bool              allows_declarations() const, allows_qualified_rules() const
// Each block reader runs inside its block and must use it up; each prelude reader runs in a region
// that ends before the rule's "{" (or ";"), and a declaration reader in the region after its ":"
// that ends at the next top-level ";".

#include <optional>
#include <string_view>
#include <utility>

#include "css/parser.h"

namespace kiv::css {

namespace rule_reading {

template <class Handler>
using ItemResult = Result<typename Handler::Item>;

template <class Handler>
ItemResult<Handler> read_at_rule(Parser& parser, Handler& handler, std::string_view name, const ParserState& start)
{
    auto prelude = parser.parse_until_before(semicolon_delimiter | curly_bracket_block_delimiter,
        [&](Parser& region) { return handler.parse_at_rule_prelude(name, region, start); });
    // The region ended at ";", at "{" or at the end; a "{" block left unread is skipped on the next
    // read, so a failed prelude never loses its block.
    auto ending = parser.next();
    if (!prelude)
        return std::unexpected(std::move(prelude.error()));
    if (!ending || (*ending)->is(TokenKind::Semicolon))
        return handler.rule_without_block(std::move(*prelude), start);
    return parser.parse_nested_block([&](Parser& block) -> ItemResult<Handler> {
        auto item = handler.parse_at_rule_block(std::move(*prelude), start, block);
        if (!item)
            return item;
        if (auto end = block.expect_exhausted(); !end)
            return std::unexpected(std::move(end.error()));
        return item;
    });
}

template <class Handler>
ItemResult<Handler> read_qualified_rule(Parser& parser, Handler& handler, const ParserState& start, Delimiters stops)
{
    auto prelude = parser.parse_until_before(stops,
        [&](Parser& region) { return handler.parse_qualified_prelude(region, start); });
    // Consumed even when the prelude failed, so its block is skipped whole.
    auto brace = parser.expect_curly_bracket_block();
    if (!prelude)
        return std::unexpected(std::move(prelude.error()));
    if (!brace)
        return std::unexpected(std::move(brace.error()));
    return parser.parse_nested_block([&](Parser& block) -> ItemResult<Handler> {
        auto item = handler.parse_qualified_block(std::move(*prelude), start, block);
        if (!item)
            return item;
        if (auto end = block.expect_exhausted(); !end)
            return std::unexpected(std::move(end.error()));
        return item;
    });
}

template <class Handler>
ItemResult<Handler> read_declaration(Parser& parser, Handler& handler, std::string_view name, const ParserState& start)
{
    if (handler.allows_qualified_rules()) {
        // A name without a colon after it ("b {", "b.x {") starts a nested rule. Reading it as a
        // declaration first would skip to the next ";", past every rule after it in the block,
        // so a block of n such rules would cost n squared; the error is the one that read gives.
        SourceLocation location = parser.current_location();
        ParserState after_name = parser.state();
        auto next = parser.next();
        if (next && !(*next)->is(TokenKind::Colon) && !(*next)->is(TokenKind::Semicolon)) {
            ParseError error = Parser::unexpected_token_error(**next, location);
            parser.reset(start);
            auto rule = read_qualified_rule(parser, handler, start, curly_bracket_block_delimiter | semicolon_delimiter);
            if (rule)
                return rule;
            return std::unexpected(std::move(error));
        }
        parser.reset(after_name);
    }
    auto declaration = parser.parse_until_after(semicolon_delimiter, [&](Parser& region) -> ItemResult<Handler> {
        if (auto colon = region.expect_colon(); !colon)
            return std::unexpected(std::move(colon.error()));
        return handler.parse_declaration(name, region, start);
    });
    if (declaration || !handler.allows_qualified_rules())
        return declaration;
    // Not a declaration: perhaps a nested rule such as "a:hover { }"; the declaration's error
    // stands when it is not one either.
    parser.reset(start);
    auto rule = read_qualified_rule(parser, handler, start, curly_bracket_block_delimiter | semicolon_delimiter);
    if (rule)
        return rule;
    return declaration;
}

}

// The rules of a style sheet (top level: "<!--" and "-->" are skipped between rules) or of a
// plain rule list.
template <class Handler>
class RuleListReader {
public:
    RuleListReader(Parser& parser, Handler& handler, bool top_level)
        : m_parser(parser)
        , m_handler(handler)
        , m_top_level(top_level)
    {
    }

    // The next rule, or the error that made one invalid (the reader has skipped past it); nothing
    // at the end of the input.
    std::optional<rule_reading::ItemResult<Handler>> next()
    {
        Parser& parser = m_parser;
        parser.skip_whitespace();
        if (m_top_level)
            parser.tokenizer().skip_cdc_and_cdo();
        ParserState start = parser.state();
        auto token = parser.next_including_whitespace_and_comments();
        if (!token)
            return std::nullopt;
        if ((*token)->is(TokenKind::AtKeyword))
            return rule_reading::read_at_rule(parser, m_handler, (*token)->text, start);
        parser.reset(start);
        return rule_reading::read_qualified_rule(parser, m_handler, start, curly_bracket_block_delimiter);
    }

private:
    Parser& m_parser;
    Handler& m_handler;
    bool m_top_level;
};

// The inside of a block: declarations, at-rules and, where the handler allows them, nested
// qualified rules, read item by item.
template <class Handler>
class RuleBodyReader {
public:
    RuleBodyReader(Parser& parser, Handler& handler)
        : m_parser(parser)
        , m_handler(handler)
    {
    }

    std::optional<rule_reading::ItemResult<Handler>> next()
    {
        Parser& parser = m_parser;
        for (;;) {
            parser.skip_whitespace();
            ParserState start = parser.state();
            auto token = parser.next_including_whitespace_and_comments();
            if (!token)
                return std::nullopt;
            const Token& first = **token;
            switch (first.kind) {
            case TokenKind::CloseCurlyBracket:
            case TokenKind::WhiteSpace:
            case TokenKind::Semicolon:
            case TokenKind::Comment:
                continue;
            case TokenKind::AtKeyword:
                return rule_reading::read_at_rule(parser, m_handler, first.text, start);
            case TokenKind::Ident:
                if (m_handler.allows_declarations())
                    return rule_reading::read_declaration(parser, m_handler, first.text, start);
                break;
            default:
                break;
            }
            if (m_handler.allows_qualified_rules()) {
                parser.reset(start);
                Delimiters stops = curly_bracket_block_delimiter;
                if (m_handler.allows_declarations())
                    stops = stops | semicolon_delimiter;
                return rule_reading::read_qualified_rule(parser, m_handler, start, stops);
            }
            // Neither a declaration nor a rule here: drop everything up to the next ";".
            ParseError error = Parser::unexpected_token_error(first, start.source_location());
            parser.parse_until_after(semicolon_delimiter, [](Parser&) { return Status(); });
            return std::unexpected(std::move(error));
        }
    }

private:
    Parser& m_parser;
    Handler& m_handler;
};

}

// @supports conditions: reading and printing.

#include "css/rules/supports_condition.h"

#include "css/serialize.h"

namespace kiv::css {

namespace {

// Reads an @supports condition into a tree and prints the tree back. SupportsCondition::parse
// handles "not", "and" and "or" and takes each operand from parse_in_parens, which calls back into
// it for nested conditions and otherwise tries a declaration. Tests that fit neither are kept as
// raw tokens. Failed attempts rewind the parser to a saved state, so every fallback starts from
// the same token. Printing puts back the parentheses that the tree does not store.
bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Only A to Z are folded, by setting bit 0x20 ('A' 0x41 becomes 'a' 0x61); other bytes must
    // match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
    for (size_t i = 0; i < a.size(); i++) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

Result<SupportsCondition> parse_in_parens(Parser& parser)
{
    SourceLocation location = parser.current_location();
    ParserState start = parser.state();
    auto token = parser.next();
    if (!token)
        return std::unexpected(std::move(token.error()));
    const Token opening = **token;
    if (opening.is(TokenKind::Function)) {
        bool is_selector = equals_ignoring_ascii_case(opening.text, "selector");
        if (is_selector) {
            // The argument is kept as tokens and not checked as a selector. An error here is
            // returned directly, without the fallback to Unknown below.
            return parser.parse_nested_block([](Parser& block) -> Result<SupportsCondition> {
                SupportsCondition condition;
                condition.kind = SupportsCondition::Kind::Selector;
                auto tokens = TokenList::parse(block);
                if (!tokens)
                    return std::unexpected(std::move(tokens.error()));
                condition.tokens = std::move(*tokens);
                return condition;
            });
        }
    }
    if (!opening.is(TokenKind::ParenthesisBlock) && !opening.is(TokenKind::Function))
        return std::unexpected(Parser::unexpected_token_error(opening, location));
    if (opening.is(TokenKind::ParenthesisBlock)) {
        auto inner = parser.parse_nested_block([](Parser& block) -> Result<SupportsCondition> {
            // A nested condition is tried first and must use up the block. For "(display: grid)"
            // it fails at the identifier, try_parse rewinds, and the same tokens are read as a
            // declaration.
            if (auto nested = block.try_parse([](Parser& p) { return p.parse_entirely(SupportsCondition::parse); }))
                return nested;
            return block.parse_entirely(SupportsCondition::parse_declaration);
        });
        if (inner)
            return inner;
    }
    // Anything else in parentheses or a function is a test this engine does not know; it is
    // kept as written, so it prints back and reads as false in a browser.
    parser.reset(start);
    SupportsCondition unknown;
    unknown.kind = SupportsCondition::Kind::Unknown;
    auto again = parser.next();
    if (!again)
        return std::unexpected(std::move(again.error()));
    Token opening_again = **again;
    auto contents = parser.parse_nested_block(TokenList::parse);
    if (!contents)
        return std::unexpected(std::move(contents.error()));
    // The nested block yields only what lies between the parentheses, so the opening token and a
    // closing one are added back: "foo(x)" has one inner token and is stored as three. The vector
    // dies on return, hence the copy into the arena.
    std::vector<Token> whole;
    whole.reserve(contents->tokens.size() + 2);
    whole.push_back(opening_again);
    whole.insert(whole.end(), contents->tokens.begin(), contents->tokens.end());
    whole.push_back(Token::make(TokenKind::CloseParenthesis));
    unknown.tokens = TokenList::copy(parser.tokenizer().arena(), whole.data(), whole.size());
    return unknown;
}

}

// Expects to be inside the parentheses already; they are not recorded, and to_css writes them
// again.
Result<SupportsCondition> SupportsCondition::parse_declaration(Parser& parser)
{
    SupportsCondition condition;
    condition.kind = Kind::Declaration;
    auto name = parser.expect_ident();
    if (!name)
        return std::unexpected(std::move(name.error()));
    if (auto colon = parser.expect_colon(); !colon)
        return std::unexpected(std::move(colon.error()));
    condition.name = *name;
    auto value = TokenList::parse(parser);
    if (!value)
        return std::unexpected(std::move(value.error()));
    condition.tokens = std::move(*value);
    return condition;
}

Result<SupportsCondition> SupportsCondition::parse(Parser& parser)
{
    ParserState start = parser.state();
    // "not" takes a single operand and returns at once. In "not (a:b) and (c:d)" the rest from
    // "and" on is left to the caller, and a caller that wants the whole block consumed will reject
    // it.
    if (parser.expect_ident_matching("not")) {
        auto inner = parse_in_parens(parser);
        if (!inner)
            return inner;
        SupportsCondition condition;
        condition.kind = Kind::Not;
        condition.children.push_back(std::move(*inner));
        return condition;
    }
    parser.reset(start);
    auto first = parse_in_parens(parser);
    if (!first)
        return first;
    SupportsCondition operation;
    operation.children.push_back(std::move(*first));
    for (;;) {
        ParserState before = parser.state();
        auto word = parser.expect_ident();
        bool is_and = word && equals_ignoring_ascii_case(*word, "and");
        bool is_or = word && equals_ignoring_ascii_case(*word, "or");
        Kind joined = is_and ? Kind::And : Kind::Or;
        // Once two operands are held, the joining word may not change. "(a:b) and (c:d) or (e:f)"
        // stops with the two "and" operands and rewinds to before "or". With one operand the kind
        // is not settled yet, so it is not compared.
        if ((!is_and && !is_or) || (operation.children.size() > 1 && operation.kind != joined)) {
            parser.reset(before);
            break;
        }
        auto next = parse_in_parens(parser);
        if (!next) {
            // The word goes back too, so the caller finds it as leftover input and not as silently
            // consumed.
            parser.reset(before);
            break;
        }
        operation.kind = joined;
        // A declaration test met again in the same list says nothing new. Prefixed forms of one
        // property would merge too, but which prefixes a property takes needs the property table.
        bool repeated = false;
        if (next->kind == Kind::Declaration) {
            for (const SupportsCondition& earlier : operation.children) {
                if (earlier.kind == Kind::Declaration && same_name(earlier.name, next->name)
                    && earlier.tokens == next->tokens)
                    repeated = true;
            }
        }
        if (!repeated)
            operation.children.push_back(std::move(*next));
    }
    // A lone operand is returned without a wrapper, also when its repeats were dropped: "(display:
    // grid) and (DISPLAY: grid)" ends as one declaration. An And or Or built here therefore has at
    // least two children.
    if (operation.children.size() == 1)
        return std::move(operation.children.front());
    return operation;
}

namespace {

PrintStatus write_wrapped(const SupportsCondition& condition, Printer& printer)
{
    // These three kinds print without outer parentheses, while the others bring their own. Without
    // the wrap, a Not over an And would print as "not (a:b) and (c:d)", which no longer negates
    // the whole.
    bool wrap = condition.kind == SupportsCondition::Kind::And || condition.kind == SupportsCondition::Kind::Or
        || condition.kind == SupportsCondition::Kind::Not;
    if (wrap) {
        if (auto status = printer.write_char('('); !status)
            return status;
    }
    if (auto status = condition.to_css(printer); !status)
        return status;
    return wrap ? printer.write_char(')') : PrintStatus();
}

}

PrintStatus SupportsCondition::to_css(Printer& printer) const
{
    switch (kind) {
    case Kind::Not:
        if (auto status = printer.write_str("not "); !status)
            return status;
        // Relies on a Not having a child, as parse guarantees by adding one before returning.
        return write_wrapped(children.front(), printer);
    case Kind::And:
    case Kind::Or:
        for (size_t i = 0; i < children.size(); i++) {
            if (i > 0) {
                if (auto status = printer.write_str(kind == Kind::And ? " and " : " or "); !status)
                    return status;
            }
            if (auto status = write_wrapped(children[i], printer); !status)
                return status;
        }
        return {};
    case Kind::Declaration:
        if (auto status = printer.write_char('('); !status)
            return status;
        if (auto status = serialize_identifier(name, printer); !status)
            return status;
        if (auto status = printer.write_char(':'); !status)
            return status;
        if (auto status = printer.whitespace(); !status)
            return status;
        if (auto status = tokens.to_css(printer); !status)
            return status;
        return printer.write_char(')');
    case Kind::Selector:
        if (auto status = printer.write_str("selector("); !status)
            return status;
        if (auto status = tokens.to_css(printer); !status)
            return status;
        return printer.write_char(')');
    case Kind::Unknown:
        // The stored tokens already include the opening token and the closing parenthesis, so
        // nothing is added around them.
        return tokens.to_css(printer);
    }
    return {};
}

}

/*
 * Builds an expression tree from TOML tokens by recursive descent. parse() loops over the
 * document: a header in brackets picks or creates a table, and any other token before the end has
 * to start a key and value pair, which goes into the current table. parse_key() and parse_value()
 * begin at the lexer's current token and leave it on the first one behind what they read.
 * lexer.expected() only logs and parsing may go on after it, so a tree can come back while the log
 * holds errors; callers have to look at both.
 */
#include "formats/toml_parser.h"

#include "sys/stack_check.h"

namespace kiv {

using ast::EArray;
using ast::EObject;
using ast::EString;
using ast::Expr;
using ast::ExprTag;
using Token = toml::Token;

std::string_view strings::trim_right_ascii_whitespace(std::string_view text)
{
    while (!text.empty()) {
        const char c = text.back();
        if (c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != ' ')
            break;
        text.remove_suffix(1);
    }
    return text;
}

namespace {
constexpr uint32_t max_key_segments = 512;
}

formats::Result<Expr> TOMLParser::parse(const logger::Source& source, logger::Log& log, mi_heap_t* allocator,
                                        bool redact_messages)
{
    if (source.contents.empty())
        return ast::append_object(EObject {}, 0);
    // Checked before any scanning, since offsets are narrowed to int32_t from here on.
    if (source.contents.size() > formats::max_source_length) {
        log.add_error(nullptr, logger::Range {}, formats::source_too_large_text); // no location: too far to compute
        return std::unexpected(formats::syntax_error_code());
    }
    TOMLParser parser;
    parser.stack_limit = StackCheck::stack_limit();
    parser.allocator = allocator;
    parser.lexer.reset_at_start(source, log, allocator, redact_messages);
    if (auto status = parser.lexer.next(); !status)
        return std::unexpected(status.error());
    TOMLLexer& lexer = parser.lexer;
    Expr root = ast::append_object(EObject {}, int32_t(lexer.start));
    EObject* table = root.as<EObject>();
    for (;;) {
        switch (lexer.token) {
        case Token::t_end_of_file:
            return root;
        case Token::t_open_bracket:
        case Token::t_open_bracket_double: {
            const bool is_array = lexer.token == Token::t_open_bracket_double;
            const int32_t header_loc = int32_t(lexer.start);
            if (auto status = parser.advance(); !status)
                return std::unexpected(status.error());
            auto key = parser.parse_key();
            if (!key)
                return std::unexpected(key.error());
            const Token closing = is_array ? Token::t_close_bracket_double : Token::t_close_bracket;
            if (lexer.token != closing)
                lexer.expected(is_array ? "t_close_bracket_double" : "t_close_bracket");
            if (auto status = parser.advance(); !status)
                return std::unexpected(status.error());
            // By now the token after the header has been read, and the flag tells whether a line
            // break came before that token.
            if (!lexer.has_newline_before)
                lexer.expected("line break");
            if (!is_array) {
                // Header keys are full paths: "[a.b]" is looked up from the root, whichever table
                // was current.
                auto found = root.as<EObject>()->get_or_put_object(**key);
                if (!found) {
                    lexer.add_error(int32_t(lexer.start), "Table already defined");
                    return std::unexpected(formats::syntax_error_code());
                }
                table = found->as<EObject>();
            } else {
                auto found = root.as<EObject>()->get_or_put_array(**key);
                if (!found) {
                    lexer.add_error(int32_t(lexer.start), "Cannot overwrite table array");
                    return std::unexpected(formats::syntax_error_code());
                }
                // Each "[[x]]" adds a new object to the array, and table points to it, so the
                // pairs that follow fill that entry.
                Expr fresh = ast::append_object(EObject {}, header_loc);
                found->as<EArray>()->items.append(fresh);
                table = fresh.as<EObject>();
            }
            break;
        }
        default:
            if (auto status = parser.parse_assignment(*table); !status)
                return std::unexpected(status.error());
            break;
        }
    }
}

// Gives null, with nothing consumed and nothing logged, when the token cannot be a key; callers
// must tell this apart from an error. On success the lexer is on the token after the segment.
formats::Result<KeyPath*> TOMLParser::parse_key_segment()
{
    std::string_view text;
    switch (lexer.token) {
    case Token::t_identifier: text = lexer.identifier; break;
    case Token::t_string_literal: text = lexer.string_value; break;
    case Token::t_true: text = "true"; break;
    case Token::t_false: text = "false"; break;
    // A number used as a key keeps its spelling: 010 gives the key "010", though its value would
    // be 8. The text has to be read before advance() moves the token.
    case Token::t_numeric_literal: text = lexer.raw(); break;
    default: return nullptr;
    }
    auto* node = static_cast<KeyPath*>(ast_stores::allocate_from_heap(allocator, sizeof(KeyPath), alignof(KeyPath)));
    new (node) KeyPath {};
    node->head = ast::append_string(EString::from_utf8(text), int32_t(lexer.start));
    if (auto status = advance(); !status)
        return std::unexpected(status.error());
    return node;
}

// Links the segments in source order, so "a.b.c" gives a, b, c from the returned head. A missing
// first segment is an error here, so success means a head that is not null.
formats::Result<KeyPath*> TOMLParser::parse_key()
{
    auto first = parse_key_segment();
    if (!first)
        return first;
    if (!*first) {
        lexer.expected("key");
        return std::unexpected(formats::syntax_error_code());
    }
    KeyPath* head = *first;
    KeyPath* last = head;
    uint32_t count = 1;
    while (lexer.token == Token::t_dot) {
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        auto segment = parse_key_segment();
        if (!segment)
            return segment;
        if (!*segment)
            break;
        // The first segment is already counted, so 512 segments pass and the 513th fails.
        if (++count > max_key_segments) {
            lexer.add_error(int32_t(lexer.start), "Dotted key has too many segments");
            return std::unexpected(formats::syntax_error_code());
        }
        last->next = *segment;
        last = *segment;
    }
    return head;
}

formats::Result<void> TOMLParser::parse_assignment(EObject& table)
{
    // Turned off while the value's first token is still unread, so that in "a = [[1], [2]]" the
    // "[[" comes as two t_open_bracket.
    lexer.allow_double_bracket = false;
    const int32_t key_loc = int32_t(lexer.start);
    auto key = parse_key();
    if (!key)
        return std::unexpected(key.error());
    // Taken while the lexer stands on the token after the key. For "a = 1" at the start of the
    // text, key_loc is 0 and key_end 2, so the message text is "a " and needs the trim.
    const uint64_t key_end = lexer.start;
    if (lexer.token == Token::t_empty_array) {
        // "key[] = ..." stores nothing (an unsettled form); the value's tokens start the next pair.
        if (auto status = advance(); !status)
            return status;
        if (lexer.token != Token::t_equal && lexer.token != Token::t_colon)
            lexer.expected("t_equal");
        if (auto status = advance(); !status)
            return status;
        switch_double_brackets_on();
        return {};
    }
    if (lexer.token != Token::t_equal && lexer.token != Token::t_colon)
        lexer.expected("t_equal");
    if (auto status = advance(); !status)
        return status;
    auto value = parse_value();
    if (!value)
        return std::unexpected(value.error());
    if (!table.set_rope(**key, *value, allocator)) {
        std::string_view text = lexer.contents().substr(size_t(key_loc), size_t(key_end - uint64_t(key_loc)));
        lexer.add_error(key_loc, "Cannot redefine key '" + std::string(strings::trim_right_ascii_whitespace(text)) + "'");
        return std::unexpected(formats::syntax_error_code());
    }
    switch_double_brackets_on();
    return {};
}

formats::Result<Expr> TOMLParser::parse_value()
{
    // Nested arrays and inline tables recurse through here, so deep input could otherwise exhaust
    // the stack. Nothing is logged in this case; only the code tells.
    if (!StackCheck::is_safe_to_recurse(stack_limit))
        return std::unexpected(formats::stack_overflow_code());
    const int32_t loc = int32_t(lexer.start);
    // Has to come before the advance() calls below: the token after this value may be the "[[" of
    // a header on the next line.
    switch_double_brackets_on();
    switch (lexer.token) {
    case Token::t_true:
    case Token::t_false: {
        const bool value = lexer.token == Token::t_true;
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        return Expr::boolean(value, loc);
    }
    case Token::t_numeric_literal: {
        // Copied before advance(), which may overwrite lexer.number with that of the next token.
        const double value = lexer.number;
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        return Expr::number(value, loc);
    }
    // The lexer gives sign and digits as two tokens, so "-5" is t_minus and then 5. loc was taken
    // before and points at the sign.
    case Token::t_plus:
    case Token::t_minus: {
        const bool negative = lexer.token == Token::t_minus;
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        if (lexer.token != Token::t_numeric_literal)
            lexer.expected("t_numeric_literal");
        const double value = lexer.number;
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        return Expr::number(negative ? -value : value, loc);
    }
    case Token::t_string_literal: {
        EString string = EString::from_utf8(lexer.string_value);
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        return ast::append_string(string, loc);
    }
    case Token::t_identifier: {
        EString string = EString::from_utf8(lexer.identifier);
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        return ast::append_string(string, loc);
    }
    case Token::t_empty_array:
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        return ast::append_array(EArray {}, loc);
    case Token::t_open_bracket: {
        ++open_arrays;
        // Overrides the switch at the top of this function before the next token is read;
        // otherwise the inner "[[" of "[[[1]]]" would come as one token.
        lexer.allow_double_bracket = false;
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        Expr array = ast::append_array(EArray {}, loc);
        EArray* items = array.as<EArray>();
        // A trailing comma is allowed, as in "[1, 2,]". End of file cannot keep this loop going,
        // because parse_value() rejects that token.
        while (lexer.token != Token::t_close_bracket) {
            if (!items->items.empty()) {
                if (lexer.token != Token::t_comma)
                    lexer.expected("t_comma");
                if (auto status = advance(); !status)
                    return std::unexpected(status.error());
                if (lexer.token == Token::t_close_bracket)
                    break;
            }
            auto item = parse_value();
            if (!item)
                return item;
            items->items.append(*item);
        }
        --open_arrays;
        switch_double_brackets_on();
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        return array;
    }
    case Token::t_open_brace: {
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        Expr object = ast::append_object(EObject {}, loc);
        EObject* table = object.as<EObject>();
        // A pair in the "key[] =" form stores nothing, so an empty table does not prove that no
        // pair came before; the flag does.
        bool first = true;
        while (lexer.token != Token::t_close_brace) {
            if (!first) {
                if (lexer.token != Token::t_comma)
                    lexer.expected("t_comma");
                if (auto status = advance(); !status)
                    return std::unexpected(status.error());
                if (lexer.token == Token::t_close_brace)
                    break;
            }
            first = false;
            if (auto status = parse_assignment(*table); !status)
                return std::unexpected(status.error());
            // parse_assignment() ends by switching double brackets on, so they go off again before
            // the next token of this table is read.
            lexer.allow_double_bracket = false;
        }
        switch_double_brackets_on();
        if (auto status = advance(); !status)
            return std::unexpected(status.error());
        return object;
    }
    default:
        lexer.unexpected();
        return std::unexpected(formats::syntax_error_code());
    }
}

} // namespace kiv

#pragma once
// The JSON reader of the whole system: JSON and JSON with comments into syntax-tree expressions.
// Objects become e_object, arrays e_array, strings e_string (views into the source when they hold no
// escape), numbers, booleans and null their own tags. Never throws: messages go to the caller's log
// and a failure code comes back; a parse whose log gained errors is a failed parse for every caller,
// even when a value came back.

#include <cstdint>
#include <optional>

#include "formats/json_lexer.h"

namespace kiv {

// The indentation of a document the package manager rewrites.
struct Indentation {
    uint64_t scalar = 2;
    bool uses_spaces = true;
};

// Option presets of the entry points.
inline constexpr JSONOptions json_preset { .warn_duplicate_keys = true };
inline constexpr JSONOptions jsonc_preset { .allow_comments = true, .allow_trailing_commas = true,
                                            .warn_duplicate_keys = true };
inline constexpr JSONOptions define_value_preset { .allow_trailing_commas = true, .skip_leading_backslash = true,
                                                   .skip_trailing_escaped_quote = true, .warn_duplicate_keys = true };
inline constexpr JSONOptions macro_result_preset { .allow_comments = true, .allow_trailing_commas = true,
                                                   .from_macro = true };

// The value of a number (a leading minus included), `true`, `false` or `null` token, with the lexer
// moved past it; nothing when the current token starts no such value. Shared by every JSON walker.
[[gnu::always_inline]] inline std::optional<formats::Result<ast::Expr>> parse_json_literal(JSONLexer& lexer, int32_t loc)
{
    switch (lexer.token) {
    case json::Token::t_minus: {
        if (auto status = lexer.next(); !status)
            return std::unexpected(status.error());
        const double value = lexer.number;
        if (auto status = lexer.expect(json::Token::t_numeric_literal); !status)
            return std::unexpected(status.error());
        return ast::Expr::number(-value, loc);
    }
    case json::Token::t_true:
    case json::Token::t_false: {
        const bool value = lexer.token == json::Token::t_true;
        if (auto status = lexer.next(); !status)
            return std::unexpected(status.error());
        return ast::Expr::boolean(value, loc);
    }
    case json::Token::t_null:
        if (auto status = lexer.next(); !status)
            return std::unexpected(status.error());
        return ast::Expr::init_tag(ast::ExprTag::e_null, loc);
    case json::Token::t_numeric_literal: {
        const double value = lexer.number;
        if (auto status = lexer.next(); !status)
            return std::unexpected(status.error());
        return ast::Expr::number(value, loc);
    }
    default:
        return std::nullopt;
    }
}

struct JSONParser {
    using Token = json::Token;

    JSONLexer lexer;
    JSONOptions options;
    mi_heap_t* allocator = nullptr;
    uintptr_t stack_limit = 0;

    // Sets up the lexer on the source and reads the first token. The source and the log must outlive
    // the parser; string values may point into the source, which must outlive the tree.
    static formats::Result<JSONParser> init(JSONOptions options, mi_heap_t* allocator, const logger::Source& source,
                                            logger::Log& log);

    // One value; afterwards the lexer stands on the token after it. `auto_quote`: a line that starts
    // no value is taken as a string. `force_utf8`: keys and strings are never UTF-16.
    formats::Result<ast::Expr> parse_expr(bool auto_quote, bool force_utf8);

    enum class CommaAnswer : uint8_t { next_element, close };
    // Also clears `single_line` when a line break stands before the comma or the next element.
    formats::Result<CommaAnswer> parse_comma_or_close(Token closing, bool& single_line);

    // The entry points: empty contents give an empty object; only the token right after the value
    // is scanned, so other trailing text is ignored.
    static formats::Result<ast::Expr> parse_json(const logger::Source& source, logger::Log& log, mi_heap_t* allocator);
    static formats::Result<ast::Expr> parse_jsonc(const logger::Source& source, logger::Log& log, mi_heap_t* allocator);
    // A define value: JSON when it starts like JSON, the words true, false, null and undefined, or
    // else the first line as a string.
    static formats::Result<ast::Expr> parse_define_value(const logger::Source& source, logger::Log& log,
                                                         mi_heap_t* allocator);
    struct ExprWithIndentation {
        ast::Expr expr;
        Indentation indentation;
    };
    static formats::Result<ExprWithIndentation> parse_with_indentation(JSONOptions options, const logger::Source& source,
                                                                       logger::Log& log, mi_heap_t* allocator);

private:
    formats::Result<ast::Expr> parse_object(int32_t loc, bool force_utf8);
    formats::Result<ast::Expr> parse_array(int32_t loc, bool force_utf8);
    formats::Result<ast::Expr> parse_bare_text(bool force_utf8);
};

} // namespace kiv

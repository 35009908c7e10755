#pragma once
// Read-only tables of the script lexer: token kinds and their message names, the reserved words,
// the TypeScript declaration words, the identifier character classes (all of Unicode) and the
// named character references of JSX text. Shared by every parse; nothing here allocates.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::lexer {

// The order is fixed: kinds below 2 end a statement, 52 to 67 are "=" and the compound assignments,
// 71 to 106 are the reserved words in keyword-index order.
enum class TokenKind : uint8_t {
    t_end_of_file,
    t_close_brace,
    t_syntax_error,
    t_hashbang,

    t_no_substitution_template_literal,
    t_numeric_literal,
    t_string_literal,
    t_big_integer_literal,
    t_template_head,
    t_template_middle,
    t_template_tail,

    t_ampersand,
    t_ampersand_ampersand,
    t_asterisk,
    t_asterisk_asterisk,
    t_at,
    t_bar,
    t_bar_bar,
    t_caret,
    t_close_bracket,
    t_close_paren,
    t_colon,
    t_comma,
    t_dot,
    t_dot_dot_dot,
    t_equals_equals,
    t_equals_equals_equals,
    t_equals_greater_than,
    t_exclamation,
    t_exclamation_equals,
    t_exclamation_equals_equals,
    t_greater_than,
    t_greater_than_equals,
    t_greater_than_greater_than,
    t_greater_than_greater_than_greater_than,
    t_less_than,
    t_less_than_equals,
    t_less_than_less_than,
    t_minus,
    t_minus_minus,
    t_open_brace,
    t_open_bracket,
    t_open_paren,
    t_percent,
    t_plus,
    t_plus_plus,
    t_question,
    t_question_dot,
    t_question_question,
    t_semicolon,
    t_slash,
    t_tilde,

    t_ampersand_ampersand_equals,
    t_ampersand_equals,
    t_asterisk_asterisk_equals,
    t_asterisk_equals,
    t_bar_bar_equals,
    t_bar_equals,
    t_caret_equals,
    t_equals,
    t_greater_than_greater_than_equals,
    t_greater_than_greater_than_greater_than_equals,
    t_less_than_less_than_equals,
    t_minus_equals,
    t_percent_equals,
    t_plus_equals,
    t_question_question_equals,
    t_slash_equals,

    t_private_identifier,
    t_identifier,
    t_escaped_keyword,

    t_break,
    t_case,
    t_catch,
    t_class,
    t_const,
    t_continue,
    t_debugger,
    t_default,
    t_delete,
    t_do,
    t_else,
    t_enum,
    t_export,
    t_extends,
    t_false,
    t_finally,
    t_for,
    t_function,
    t_if,
    t_import,
    t_in,
    t_instanceof,
    t_new,
    t_null,
    t_return,
    t_super,
    t_switch,
    t_this,
    t_throw,
    t_true,
    t_try,
    t_typeof,
    t_var,
    t_void,
    t_while,
    t_with,
};

inline constexpr size_t token_kind_count = 107;
static_assert(size_t(TokenKind::t_with) + 1 == token_kind_count);

// The text an expected-token message shows for a kind ("end of file", "\":\"", "\"break\"", ...).
std::string_view token_message_name(TokenKind kind);

// The reserved words, position 0 ("break") to 35 ("with").
struct Keywords {
    static constexpr uint8_t count = 36;
    static constexpr uint8_t none = 0xff;
    // Position of the reserved word equal to `text`, or `none`: by length, then whole packed words.
    static uint8_t lookup(std::string_view text);
    static std::string_view word(uint8_t position);
    static TokenKind token(uint8_t position) { return TokenKind(uint8_t(TokenKind::t_break) + position); }
};

enum class TsDeclarationKeyword : uint8_t { type, namespace_, module, interface, abstract, global, declare };
std::optional<TsDeclarationKeyword> ts_declaration_keyword(std::string_view text);

// Identifier character classes: ASCII letters, "$" and "_" (digits too for parts), ID_Start and
// ID_Continue beyond ASCII (the system layer's Unicode 15.1 tables, without U+30FB and U+FF65 as
// parts). Whole texts are tested with kiv::is_identifier.
bool is_identifier_start_unicode(uint32_t code_point);
bool is_identifier_part_unicode(uint32_t code_point);

inline bool is_identifier_start(int32_t code_point)
{
    if (code_point < 0x80) {
        const uint32_t lower = uint32_t(code_point) | 0x20;
        return (lower >= 'a' && lower <= 'z') || code_point == '$' || code_point == '_';
    }
    return is_identifier_start_unicode(uint32_t(code_point));
}

inline bool is_identifier_part(int32_t code_point)
{
    if (code_point < 0x80) {
        const uint32_t lower = uint32_t(code_point) | 0x20;
        return (lower >= 'a' && lower <= 'z') || (code_point >= '0' && code_point <= '9') || code_point == '$'
            || code_point == '_';
    }
    return is_identifier_part_unicode(uint32_t(code_point));
}

// White space between tokens (line terminators are not white space).
inline bool is_whitespace(int32_t code_point)
{
    switch (code_point) {
    case 0x09: case 0x0b: case 0x0c: case 0x20: case 0xa0: case 0x1680: case 0x202f: case 0x205f: case 0x3000:
    case 0xfeff:
        return true;
    default:
        return code_point >= 0x2000 && code_point <= 0x200a;
    }
}

inline bool is_line_terminator(int32_t code_point)
{
    return code_point == '\n' || code_point == '\r' || code_point == 0x2028 || code_point == 0x2029;
}

// The code point of a named character reference of JSX text (the XHTML 1.0 set: the 252 of
// HTML 4.01 and "apos"), case-sensitive.
std::optional<uint32_t> jsx_entity(std::string_view name);

} // namespace kiv::lexer

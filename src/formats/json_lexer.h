#pragma once
// The JSON lexer: tokens of JSON and JSON with comments for the JSON parser and the package scanner.
// Whitespace, string escapes, numeric forms and identifiers follow the script language, so
// single-quoted strings, hexadecimal numbers and identifiers are tokens; the rest of the script
// language is refused with a message saying it is not allowed in JSON. Never throws: problems go
// to the log and a failure code comes back.

#include <cstdint>
#include <string>
#include <string_view>

#include <mimalloc.h>

#include "formats/format_errors.h"
#include "toolchain/ast.h"
#include "toolchain/logger.h"

namespace kiv {

// One-byte switches of one parse, passed by value.
struct JSONOptions {
    bool allow_comments = false;
    bool allow_trailing_commas = false;
    // A backslash at offset 0, or followed by exactly one more byte, is skipped like whitespace.
    bool skip_leading_backslash = false;
    // An escaped quote that is the last character of the input ends the string literal.
    bool skip_trailing_escaped_quote = false;
    bool warn_duplicate_keys = false;
    bool from_macro = false;
    bool guess_indentation = false;
};

namespace json {
enum class Token : uint8_t {
    t_end_of_file = 0,
    t_syntax_error = 1,
    t_open_brace = 2,
    t_close_brace = 3,
    t_open_bracket = 4,
    t_close_bracket = 5,
    t_comma = 6,
    t_colon = 7,
    t_minus = 8,
    t_true = 9,
    t_false = 10,
    t_null = 11,
    t_string_literal = 12,
    t_numeric_literal = 13,
    t_identifier = 14,
};
// The display name used in "Expected ..." messages (kinds 3 to 13; empty for the others).
std::string_view token_display_name(Token token);
} // namespace json

struct JSONLexer {
    using Token = json::Token;

    JSONOptions options;
    // The indentation guess: count, spaces (false: tabs), still open.
    uint64_t indent_count = 2;
    bool indent_uses_spaces = true;
    bool indent_open = true;
    const logger::Source* source = nullptr;
    mi_heap_t* allocator = nullptr;
    std::string_view identifier;
    std::string_view string_content;
    logger::Log* log = nullptr;
    uint64_t current = 0; // offset of the next byte to decode
    uint64_t start = 0;   // offset of the current token
    uint64_t end = 0;     // offset of the code point in hand, the end of the current token
    double number = 0;
    int32_t code_point = -1;
    int32_t prev_error_loc = -1;
    bool has_newline_before = true;
    bool string_needs_decoding = false;
    Token token = Token::t_end_of_file;

    using Status = formats::Result<void>;

    // Options, source, log and allocator set; positions at 0 and the first code point decoded.
    void reset_at_start(JSONOptions options, mi_heap_t* allocator, const logger::Source& source, logger::Log& log);

    Status next();
    // Reports a mismatch (and goes on), then advances.
    Status expect(Token kind);
    void expected_token(Token kind);
    void expected(std::string_view text);
    void unexpected();
    std::string_view raw() const;
    // With `prefer_utf8`, a string whose only reason for decoding is valid non-ASCII UTF-8 stays a
    // view of the source (the value a UTF-8 caller would get back from the UTF-16 form).
    formats::Result<ast::EString> to_estring(bool prefer_utf8 = false);
    // Decodes escapes of `content` into `out`; fails on escapes JSON does not accept.
    Status decode_escapes(std::string_view content, std::u16string& out);

    void add_range_error(int32_t offset, int32_t length, std::string text);
    void add_error(int32_t offset, std::string text) { add_range_error(offset, 0, std::move(text)); }
    AnyErrorCode fail_at(int32_t offset, std::string text);
    AnyErrorCode syntax_error();
    AnyErrorCode unterminated_string();
    AnyErrorCode add_unsupported_syntax(std::string_view text);

    std::string_view contents() const { return source->contents; }
    // Moves to the next code point: `end` becomes the offset of the new one.
    void step();
    // The first byte after the code point in hand, or -1 at the end.
    int peek_byte() const { return current < contents().size() ? uint8_t(contents()[current]) : -1; }

    // A string token from the token start to the next line feed (the define values' bare text).
    Status scan_bare_text();

private:
    Status scan_string(int32_t quote);
    Status scan_number();
    Status scan_escaped_identifier();
    Status scan_comment();
    void guess_indentation();
    Status finish_decimal(bool is_reread);
};

} // namespace kiv

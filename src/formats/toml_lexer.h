#pragma once
// The TOML lexer: a one-code-point-lookahead scanner for the TOML parser. Its dialect is looser than
// the TOML standard in places (bare words as values, ":" as an assignment sign, ";" comments at the
// start of a line, script-style escapes and number forms) and narrower in others (no date or time
// values, no inf or nan words, no \U escapes). Problems become messages in the log; the lexer then
// returns "SyntaxError".

#include <cstdint>
#include <string>
#include <string_view>

#include <mimalloc.h>

#include "formats/format_errors.h"
#include "toolchain/logger.h"

namespace kiv {

namespace toml {
enum class Token : uint8_t {
    t_end_of_file,
    t_open_bracket,
    t_open_bracket_double,
    t_close_bracket,
    t_close_bracket_double,
    t_open_brace,
    t_close_brace,
    t_numeric_literal,
    t_comma,
    t_string_literal,
    t_dot,
    t_equal,
    t_true,
    t_false,
    t_colon,
    t_identifier,
    t_plus,
    t_minus,
    t_empty_array,
};
} // namespace toml

struct TOMLLexer {
    using Token = toml::Token;
    using Status = formats::Result<void>;

    std::string_view identifier;
    std::string_view string_value;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t current = 0;
    double number = 0;
    const logger::Source* source = nullptr;
    logger::Log* log = nullptr;
    mi_heap_t* allocator = nullptr;
    int32_t code_point = -1;
    int32_t prev_error_offset = -1;
    Token token = Token::t_end_of_file;
    bool allow_double_bracket = true;
    bool has_newline_before = true;
    bool redact_messages = false;

    void reset_at_start(const logger::Source& source, logger::Log& log, mi_heap_t* allocator, bool redact);
    Status next();
    void expected(std::string_view text);
    void unexpected();
    std::string_view raw() const;
    void add_range_error(int32_t offset, int32_t length, std::string text);
    void add_error(int32_t offset, std::string text) { add_range_error(offset, 0, std::move(text)); }
    // "Syntax Error" at the token start unless the log already holds an error.
    AnyErrorCode gated_syntax_error();

    std::string_view contents() const { return source->contents; }
    void step();
    int peek_byte(size_t ahead = 0) const
    {
        return current + ahead < contents().size() ? uint8_t(contents()[current + ahead]) : -1;
    }

    // Escape decoding of the two basic-string forms into the allocator.
    formats::Result<std::string_view> decode_basic_escapes(std::string_view content);
    formats::Result<std::string_view> decode_multiline_escapes(std::string_view content);

private:
    Status scan_basic_string();
    Status scan_literal_string();
    Status scan_number();
    formats::Result<std::string_view> decode_escapes(std::string_view content, bool multiline);
};

} // namespace kiv

#pragma once
// The JSON5 reader: comments, trailing commas, identifier keys, single-quoted strings, hexadecimal
// numbers, Infinity and NaN into the shared syntax-tree shapes. The tokenizer works on bytes and
// decodes strings and identifiers into fresh buffers of the parse's allocator; the first problem
// ends the parse with exactly one message. Never throws; nesting is bounded by the remaining stack.

#include <cstdint>
#include <expected>
#include <string_view>

#include <mimalloc.h>

#include "base/baby_vec.h"
#include "formats/format_errors.h"
#include "toolchain/ast.h"
#include "toolchain/logger.h"

namespace kiv {

enum class JSON5Error : uint8_t {
    // The tokenizer's kinds, reported at its position.
    UnexpectedCharacter, UnterminatedString, UnterminatedComment, EndOfInputInEscape, InvalidNumber, LeadingZeros,
    InvalidHexNumber, InvalidHexEscape, InvalidUnicodeEscape, OctalEscape, InvalidIdentifierStart, EndOfInput,
    // The parser's kinds, reported at the current token.
    UnexpectedToken, ExpectedColon, ExpectedComma, ExpectedCloseBrace, ExpectedCloseBracket, UnterminatedObject,
    UnterminatedArray, TrailingToken,
    // Returned without a message.
    StackOverflow, OutOfMemory,
};

struct JSON5Parser {
    enum class Token : uint8_t {
        end_of_input, open_brace, close_brace, open_bracket, close_bracket, colon, comma, string, number, boolean,
        null, identifier,
    };

    Token token = Token::end_of_input;
    bool token_flag = false;
    std::string_view token_text; // strings and identifiers: the decoded bytes
    double token_number = 0;
    int32_t token_start = -1;
    bool any_token = false;
    std::string_view input;
    mi_heap_t* allocator = nullptr;
    uint64_t position = 0;
    uintptr_t stack_limit = 0;

    template<typename T>
    using Result = std::expected<T, JSON5Error>;

    static formats::Result<ast::Expr> parse(const logger::Source& source, logger::Log& log, mi_heap_t* allocator);

    Result<ast::Expr> parse_value();
    Result<void> next_token();
    Result<double> read_number();
    Result<double> read_signed_number(bool negative);
    Result<std::string_view> read_identifier();
    // The code point at `position` and its byte length; a malformed sequence is its first byte alone.
    std::pair<uint32_t, uint32_t> decode_code_point(uint64_t at) const;
    Result<uint32_t> read_hex4();

private:
    Result<std::string_view> read_string(char quote);
    Result<ast::Expr> parse_object(int32_t loc);
    Result<ast::Expr> parse_array(int32_t loc);
    // Whitespace other than ASCII: the byte length of the sequence at `at`, or 0.
    uint32_t unicode_space_length(uint64_t at) const;
    bool is_identifier_byte_at(uint64_t at) const;
    int byte_at(uint64_t at) const { return at < input.size() ? uint8_t(input[at]) : -1; }
};

// The logged text of a failure; empty for the two returned without a message.
std::string_view json5_error_message(JSON5Error error);

} // namespace kiv

#pragma once
// The script lexer: turns the UTF-8 text of one source into JavaScript, TypeScript and JSX tokens,
// one per call, for the parser that owns it. The parser reads the current token straight from the
// fields. Token texts are slices of the source; only escapes, numeric separators and JSX decoding
// make new text, which goes to the parse arena and lives as long as the parse.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mimalloc.h>

#include "sys/any_error.h"
#include "toolchain/lexer_tables.h"
#include "toolchain/logger.h"

namespace kiv::lexer {

// Failure kinds of lexer operations, in their fixed order. The lexer itself produces only
// SyntaxError (a problem was reported, or an earlier error already stands), UnexpectedSyntax and
// Backtrack (a check failed while reporting is disabled).
enum class LexerError : uint8_t {
    UTF8Fail,
    OutOfMemory,
    SyntaxError,
    UnexpectedSyntax,
    JSONStringsMustUseDoubleQuotes,
    ParserError,
    Backtrack,
};
std::string_view lexer_error_name(LexerError error);
// The program-wide error code of the same name.
AnyErrorCode to_any_error(LexerError error);

using LexerResult = std::expected<void, LexerError>;

// The argument of a comment pragma: a slice of the source with its offset and length.
struct PragmaSpan {
    std::string_view text;
    int32_t offset = 0;
    int32_t length = 0;
};

struct CommentRange {
    int32_t start = 0;
    int32_t length = 0;
};

struct PreservedComment {
    std::string_view text; // the whole comment, delimiters included
    int32_t start = 0;
};

struct RegExpFlags {
    uint16_t has_flags = 0;
    uint16_t flags_offset = 0; // of the first flag, from the literal's start
};

// A string literal's value: UTF-8 bytes, or UTF-16 units when some unit needs more than ASCII.
struct StringLiteralValue {
    const void* data = nullptr;
    size_t length = 0; // bytes for UTF-8, units for UTF-16
    bool is_utf16 = false;

    std::string_view utf8() const { return {static_cast<const char*>(data), is_utf16 ? 0 : length}; }
    std::u16string_view utf16() const { return {static_cast<const char16_t*>(data), is_utf16 ? length : 0}; }
};

// Every field a look-ahead must restore (plain data: a snapshot is one copy).
struct LexerState {
    size_t current = 0; // offset just after the code point in hand
    size_t end = 0;     // offset of the code point in hand; the token is start..end
    size_t start = 0;   // offset of the current token's first byte
    int32_t code_point = -1;
    uint32_t approximate_newline_count = 0;

    TokenKind token = TokenKind::t_end_of_file;
    bool has_newline_before = false;
    bool has_pure_comment_before = false;
    bool prev_token_was_await_keyword = false;
    bool is_legacy_octal_literal = false;
    bool in_template_continuation = false;
    bool is_log_disabled = false;
    bool preserve_all_comments = false;
    bool track_comment_ranges = false;

    std::string_view identifier;
    double number = 0;

    std::string_view string_literal_raw;
    // 0: the raw text is the value (UTF-8); 1: the raw text holds UTF-16 units; 2: needs decoding.
    uint8_t string_literal_form = 0;
    size_t string_literal_start = 0;

    RegExpFlags regexp_flags;

    std::optional<PragmaSpan> jsx_pragma;
    std::optional<PragmaSpan> jsx_frag_pragma;
    std::optional<PragmaSpan> jsx_runtime_pragma;
    std::optional<PragmaSpan> jsx_import_source_pragma;
    std::optional<PragmaSpan> source_mapping_url;

    logger::Range previous_backslash_quote_in_jsx;

    int32_t prev_error_loc = -2; // no real offset
    int32_t fn_or_arrow_start_loc = -1;
};

class Lexer : public LexerState {
public:
    struct Snapshot {
        LexerState state;
        size_t comment_ranges_length = 0;
        size_t comments_to_preserve_length = 0;
    };

    // The arena is a mimalloc heap, so the lexer runs on the thread that owns it; without one the
    // lexer makes its own, freed with the lexer. Nothing is read until `begin`.
    Lexer(logger::Log& log, const logger::Source& source, mi_heap_t* arena = nullptr);
    ~Lexer();
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // Steps to the first code point; refuses a text of 2 GiB or more (offsets are 32-bit).
    LexerResult begin();
    // `begin`, then the first token.
    LexerResult begin_and_next() { if (auto r = begin(); !r) return r; return next(); }

    std::string_view contents() const { return contents_; }
    const logger::Source& source() const { return *source_; }
    logger::Log& log() { return *log_; }
    mi_heap_t* arena() const { return arena_; }

    // Tokens.
    LexerResult next();
    LexerResult next_inside_jsx_element();
    LexerResult next_jsx_child();
    // With the cursor after the "/" (after the "=" for "/="): scans a regular expression literal.
    LexerResult scan_regexp();
    LexerResult scan_regexp_char();
    // The parser's template continuation: the current token is the "}" that closes a substitution.
    LexerResult rescan_close_brace_as_template();
    // The "=" left after splitting ">=" joins following "=" or ">".
    void rejoin_equals_after_split();
    // Consumes one ">" of the current token, splitting ">>", ">=" and the like.
    LexerResult expect_greater_than(bool is_inside_jsx_element);

    // Parser-facing checks.
    LexerResult expect(TokenKind kind);
    LexerResult expected_token(TokenKind kind);
    void expected(std::string_view text);
    void unexpected();
    LexerResult expect_or_insert_semicolon();
    // An IdentifierName (a property name, a member after "."): a name or a keyword, escaped or not.
    bool is_identifier_name() const
    {
        return token == TokenKind::t_identifier || token >= TokenKind::t_escaped_keyword;
    }
    bool is_contextual_keyword(std::string_view word) const
    {
        return token == TokenKind::t_identifier && raw() == word;
    }
    LexerResult expect_contextual_keyword(std::string_view word);
    std::string_view raw() const { return contents_.substr(start, end - start); }
    logger::Range range() const;
    std::string_view peek_two() const;

    Snapshot snapshot() const { return {static_cast<const LexerState&>(*this), comment_ranges.size(), comments_to_preserve.size()}; }
    void restore(const Snapshot& snapshot);

    // Values.
    std::expected<StringLiteralValue, LexerError> string_literal_value();
    std::expected<std::string_view, LexerError> string_literal_value_utf8();
    LexerResult decode_escape_sequences(size_t base_offset, std::string_view text, std::vector<char16_t>& out);
    std::string_view raw_template_contents();

    // JSX text.
    void fix_whitespace_and_decode_jsx_entities(std::string_view text, std::vector<char16_t>& out);
    void decode_jsx_entities(std::string_view text, std::vector<char16_t>& out);

    // Reporting: silent while reporting is disabled, and only the first error at one location.
    void add_error(size_t offset, std::string_view text);
    void add_range_error(size_t start, size_t length, std::string_view text);
    void add_range_error_with_notes(size_t start, size_t length, std::vector<logger::Data> notes);
    LexerResult add_unsupported_syntax(std::string_view text);
    LexerResult syntax_error();
    bool can_report(size_t offset) const { return !is_log_disabled && to_loc(offset) != prev_error_loc; }

    // Offsets leave the lexer as 32-bit locations; larger texts are refused by `begin`.
    static int32_t to_loc(size_t offset) { return int32_t(offset); }

    // Copies into the parse arena.
    std::string_view arena_copy(std::string_view text);
    char* arena_alloc(size_t bytes, size_t alignment = 1);

    std::vector<CommentRange> comment_ranges;
    std::vector<PreservedComment> comments_to_preserve;
    std::vector<char16_t> temp_buffer_u16;

private:
    [[gnu::always_inline]] void step()
    {
        if (current < contents_.size()) {
            end = current;
            const uint8_t byte = uint8_t(contents_[current]);
            if (byte < 0x80) {
                code_point = byte;
                current++;
                if (byte == '\n')
                    approximate_newline_count++;
                return;
            }
            step_multibyte();
        } else {
            end = contents_.size();
            code_point = -1;
        }
    }
    void step_multibyte();
    // Steps over the code point in hand when it is `c`: operator scanning reads as its grammar.
    [[gnu::always_inline]] bool eat(int32_t c)
    {
        const bool match = code_point == c;
        if (match)
            step();
        return match;
    }
    // The byte at `current` (the one after the code point in hand), or -1.
    int peek_byte() const { return current < contents_.size() ? uint8_t(contents_[current]) : -1; }
    int32_t peek_code_point() const;

    LexerResult scan_identifier();
    LexerResult scan_identifier_tail_unicode();
    LexerResult scan_identifier_with_escapes(bool is_private, std::string_view& text, TokenKind& kind);
    LexerResult scan_hash();
    LexerResult scan_number();
    LexerResult finish_number_text(bool has_separators, size_t separator_count, std::string_view& text);
    LexerResult scan_string_literal(char quote);
    LexerResult scan_template_literal();
    LexerResult scan_block_comment();
    void scan_single_line_comment();
    void finish_comment(bool multi_line);
    size_t scan_comment_pragma(size_t offset, std::string_view text, bool single_line);
    void skip_legacy_html_comment();
    LexerResult jsx_attribute_string(char quote);
    std::string_view copy_units_to_arena(const std::vector<char16_t>& units);

    logger::Log* log_;
    const logger::Source* source_;
    std::string_view contents_;
    mi_heap_t* arena_;
    bool owns_arena_ = false;
};

// Start and length of the identifier or private name at an offset, for message ranges: (-1, 0)
// for offset -1 or past the text, length 0 when no identifier starts there.
inline logger::Range range_of_identifier(std::string_view contents, int32_t offset)
{
    return logger::Source::identifier_range_at(contents, offset);
}

} // namespace kiv::lexer

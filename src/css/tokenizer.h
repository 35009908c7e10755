#pragma once
// The style-sheet tokenizer: UTF-8 bytes in, CSS Syntax tokens out, one per call. It never copies
// the input; a token's text is rewritten into the caller's arena only when an escape or a NUL
// forces it. Lines and columns come from the line number and the start of the current line, which
// the tokenizer shifts over non-ASCII bytes so that columns count UTF-16 code units.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/allocator.h"
#include "css/token.h"

namespace kiv::css {

// Line from 0; column from 1, in UTF-16 code units.
struct SourceLocation {
    uint32_t line = 0;
    uint32_t column = 1;
    bool operator==(const SourceLocation&) const = default;
};

// Everything a backtracking parser must save to re-read from a point: re-tokenizing from a saved
// state yields the same tokens.
struct TokenizerState {
    size_t position = 0;
    size_t line_start = 0;
    uint32_t line = 0;
};

// True for space, tab, line feed, form feed and carriage return.
inline bool is_css_whitespace(uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
}

class Tokenizer {
public:
    // `arena` holds rewritten token text and must outlive the tokens.
    Tokenizer(std::string_view input, Allocator arena);

    // The next token; false at the end of the input. Never fails: malformed input becomes
    // BadString, BadUrl, Delim or U+FFFD in the text.
    bool next_token(Token& token);

    // Before each top-level rule: spaces, line breaks, comments, "<!--" and "-->".
    void skip_cdc_and_cdo();
    // Spaces, line breaks and comments (directives still recorded). Inline up to the first byte:
    // most calls stand before a token with nothing to skip.
    void skip_whitespace_and_comments()
    {
        if (m_position < m_input.size() && may_start_whitespace_or_comment(static_cast<uint8_t>(m_input[m_position])))
            skip_whitespace_and_comments_from_here();
    }
    bool is_ident_start() const;
    bool starts_with(std::string_view bytes) const;
    // At "/*": the text up to "*/" (or the end), which is consumed.
    std::string_view consume_comment();

    TokenizerState state() const { return {m_position, m_line_start, m_line}; }
    void reset(const TokenizerState& state)
    {
        m_position = state.position;
        m_line_start = state.line_start;
        m_line = state.line;
    }
    size_t position() const { return m_position; }
    bool at_end() const { return m_position >= m_input.size(); }
    // The byte at the position, or -1 at the end.
    int next_byte() const { return at_end() ? -1 : static_cast<uint8_t>(m_input[m_position]); }
    std::string_view input() const { return m_input; }
    std::string_view slice_from(size_t start) const { return m_input.substr(start, m_position - start); }
    SourceLocation location() const { return location_of(state()); }
    // Inline: every failed try and every end of a region makes an error that carries one.
    static SourceLocation location_of(const TokenizerState& state)
    {
        size_t column = state.position - state.line_start + 1;
        if (column > UINT32_MAX) [[unlikely]]
            column_out_of_range();
        return {state.line, static_cast<uint32_t>(column)};
    }

    // The URL of the last source-map (or source-URL) directive comment; empty when none.
    std::string_view source_map_url() const { return m_source_map_url; }
    // The parse's arena: what readers build from the tokens may live there too.
    Allocator arena() const { return m_arena; }

private:
    [[noreturn]] static void column_out_of_range();
    static bool may_start_whitespace_or_comment(uint8_t b) { return is_css_whitespace(b) || b == '/'; }
    void skip_whitespace_and_comments_from_here();
    uint8_t byte(size_t offset = 0) const { return static_cast<uint8_t>(m_input[m_position + offset]); }
    bool has(size_t offset) const { return m_position + offset < m_input.size(); }
    bool has_newline_at(size_t offset) const;
    void consume_newline();
    // Steps over one byte of a name, string or url, shifting the line start over non-ASCII bytes.
    void step_byte();
    void consume_whitespace_run();

    std::string_view consume_name();
    uint32_t consume_escape();
    void consume_numeric(Token& token);
    void consume_ident_like(Token& token);
    void consume_quoted_string(Token& token, uint8_t quote);
    void consume_unquoted_url(Token& token);
    void consume_bad_url(Token& token, size_t start);
    void note_directive(std::string_view comment);

    // Rewritten text: the scratch buffer is reused across tokens; finished text is copied into
    // the arena with its exact length.
    void start_rewrite(std::string_view prefix);
    void append_code_point(uint32_t code_point);
    std::string_view finish_rewrite();

    std::string_view m_input;
    size_t m_position = 0;
    size_t m_line_start = 0;
    uint32_t m_line = 0;
    Allocator m_arena;
    std::string_view m_source_map_url;
    std::string m_scratch;
};


}

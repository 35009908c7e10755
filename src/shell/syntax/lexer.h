#pragma once
// The shell lexer: script text (with placeholders for interpolated values) to a flat token list and
// a string pool. It never fails on input: problems become messages in `errors`, and a non-empty list
// fails the lex. Subshells and substitutions are lexed by nested runs, at most 128 deep.

#include <cstdint>
#include <string_view>

#include "base/allocator.h"
#include "shell/syntax/arena_list.h"
#include "shell/syntax/token.h"

namespace kiv::shell {

struct PoolRange {
    uint32_t start;
    uint32_t end;
};

class Lexer {
public:
    enum class Result : uint8_t { success, SubshellDepthExceeded };
    static constexpr uint32_t max_depth = 128;

    // `strings` are the held interpolated strings as UTF-8, spliced in place of their placeholders;
    // `value_count` bounds the object placeholders.
    Lexer(Allocator allocator, std::string_view text, const std::string_view* strings, uint32_t string_count, uint32_t value_count);

    Result lex();

    ArenaList<char> string_pool;
    ArenaList<Token> tokens;
    ArenaList<PoolRange> errors;      // ranges of `messages`
    ArenaList<char> messages;
    ArenaList<PoolRange> interpolated_string_ranges;

    std::string_view pool_text(PoolRange range) const { return {string_pool.data() + range.start, range.end - range.start}; }
    std::string_view error_text(PoolRange range) const { return {messages.data() + range.start, range.end - range.start}; }
    std::string_view token_text(const Token& token) const { return {string_pool.data() + token.start, token.end - token.start}; }
    // The messages joined with no separator.
    std::string_view joined_errors(Allocator allocator) const;

private:
    enum class CharState : uint8_t { plain, escaped, end };
    struct Char {
        uint32_t cp = 0;
        CharState state = CharState::end;
        bool is(uint32_t c) const { return state == CharState::plain && cp == c; }
        bool is_end() const { return state == CharState::end; }
    };
    enum class Quote : uint8_t { none, single, double_ };
    enum class Nesting : uint8_t { subshell = 0, backtick = 1, dollar_paren = 2, none = 255 };
    // A run that stopped on an error returns `stopped`, which its caller takes as success.
    enum class RunResult : uint8_t { done, stopped, depth_exceeded };
    struct Saved {
        Char prev, current;
        uint32_t pos;
        uint32_t word_start, word_end;
    };

    RunResult run(Nesting nesting, uint32_t depth);
    Char read_at(uint32_t pos, uint32_t& width) const;
    uint32_t decode(uint32_t pos, uint32_t& width) const;
    Char peek() const
    {
        uint32_t width;
        return read_at(pos_, width);
    }
    Char next();

    void append_char(uint32_t cp);
    void append_bytes(const char* bytes, uint32_t length);
    void end_word(bool add_delimit, bool after_blank, bool after_operator);
    void push(Token token) { tokens.push(token); }
    void push_kind(Token::Kind kind) { tokens.push(Token::of(kind)); }
    bool last_is_word_part() const { return !tokens.empty() && tokens.back().is_word_part(); }
    bool last_is(Token::Kind kind) const { return !tokens.empty() && tokens.back().kind == kind; }
    void add_error(std::string_view message);
    void add_error(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {}, std::string_view e = {});

    Saved save() const { return {prev_, current_, pos_, word_start_, word_end_}; }
    void restore(const Saved& saved);

    void dollar_name();
    void ampersand();
    bool pipe();
    void descriptor_redirect(uint32_t digit);
    bool double_bracket(uint32_t bracket);
    void comment();
    // Reads the placeholder after a 0x08; false (with a message) when it is malformed.
    enum class Placeholder : uint8_t { none, string, object };
    Placeholder placeholder_kind() const;
    bool read_placeholder(Placeholder kind, uint64_t& index);
    void splice_string(uint32_t index);

    Allocator allocator_;
    const char* text_;
    uint32_t length_;
    bool utf8_;
    uint32_t pos_ = 0;
    Char prev_;
    Char current_;
    Quote quote_ = Quote::none;
    const std::string_view* strings_;
    uint32_t string_count_;
    uint32_t value_count_;
    uint32_t word_start_ = 0;
    uint32_t word_end_ = 0;
};

} // namespace kiv::shell

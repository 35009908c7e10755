#pragma once
// The token-level parser every style-sheet reader is written on. Over the tokenizer it adds a
// one-token cache (re-reading at the position where the last token began reuses it, so trying an
// alternative and resetting costs no re-tokenizing), stop-before delimiters that make a delimited
// region look like the end of the input, nested blocks that are entered explicitly and skipped
// whole when not, and errors that carry a line and column.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "css/parse_error.h"
#include "css/token.h"
#include "css/tokenizer.h"

namespace kiv::css {

template <class T>
using Result = std::expected<T, ParseError>;
using Status = std::expected<void, ParseError>;

// Bytes at which a parser reports the end of its input.
enum Delimiters : uint8_t {
    no_delimiters = 0,
    curly_bracket_block_delimiter = 0x01,
    semicolon_delimiter = 0x02,
    bang_delimiter = 0x04,
    comma_delimiter = 0x08,
    close_curly_bracket_delimiter = 0x10,
    close_square_bracket_delimiter = 0x20,
    close_parenthesis_delimiter = 0x40,
};
inline Delimiters operator|(Delimiters a, Delimiters b) { return static_cast<Delimiters>(uint8_t(a) | uint8_t(b)); }
// The delimiter a byte carries (none for most bytes and for the end of the input, -1).
Delimiters delimiter_of_byte(int byte);
Delimiters closing_delimiter(BlockType type);

// More nested blocks than this fail with "Maximum CSS nesting depth exceeded".
inline constexpr uint32_t max_nesting_depth = 512;

// A saved position of a parser.
struct ParserState {
    TokenizerState tokenizer;
    uint32_t import_record_count = 0;
    std::optional<BlockType> at_start_of;
    SourceLocation source_location() const { return Tokenizer::location_of(tokenizer); }
};

// Shared by a parser and every nested parse on it, for one parse of one text.
struct ParserInput {
    ParserInput(std::string_view text, Allocator arena)
        : tokenizer(text, arena)
    {
    }

    Tokenizer tokenizer;
    struct CachedToken {
        Token token;
        size_t start = 0;
        TokenizerState end;
        bool present = false;
    } cached;
    // Nested blocks being parsed now.
    uint32_t nesting_depth = 0;
    // Set once a nested parse failed in a block that runs to the end of the input: later nested
    // parses starting at or after `unclosed_start` fail at once instead of reading to the end again.
    bool has_unclosed_block = false;
    size_t unclosed_start = 0;
    TokenizerState unclosed_end;
    // Skips the rest of the block whose contents begin at `start` (the tokenizer stands somewhere
    // inside it); false when the input ended first. Blocks of more than a few hundred bytes found
    // on the way are remembered with their end, so that skipping one again, as a reader that
    // tries a declaration and then a nested rule over the same text does at every level, jumps
    // instead of re-reading: every byte is skipped over a bounded number of times.
    // A block found to run to the end of the input is remembered too, with the blocks open inside
    // it (as many as nested parsing can reach), so that nested readers of an unclosed sheet do not
    // read to its end once per level.
    bool skip_block(BlockType type, size_t start);
    struct BlockEnd {
        TokenizerState end;
        bool closed = true;
    };
    std::unordered_map<size_t, BlockEnd> block_ends;
    // Raised by the token-list parser on each failure, so a caller can tell a try failed inside it.
    uint64_t token_list_failures = 0;
    // Raised by the math-function readers.
    uint64_t math_function_count = 0;
};

// Skips raw tokens to the end of a block whose opening token was read; false when the input ended
// first. Inner blocks are tracked on an explicit stack, never by recursion.
bool consume_until_end_of_block(BlockType type, Tokenizer& tokenizer);

class Parser {
public:
    explicit Parser(ParserInput& input)
        : m_input(&input)
    {
    }

    ParserInput& input() const { return *m_input; }
    Tokenizer& tokenizer() const { return m_input->tokenizer; }
    Delimiters stop_before() const { return m_stop_before; }
    std::optional<BlockType> at_start_of() const { return m_at_start_of; }
    bool css_modules = false;
    // CSS modules with dashed identifiers local: var(--x from "./file") and var(--x from global)
    // read; otherwise a "from" in var() is an error.
    bool css_module_dashed_idents = false;
    // With CSS modules: the class and id names selectors declare, each to the symbol it prints as.
    uint32_t (*record_local_name)(void* listener, std::string_view name, bool is_id) = nullptr;
    void* local_name_listener = nullptr;

    Result<const Token*> next();
    Result<const Token*> next_including_whitespace();
    Result<const Token*> next_including_whitespace_and_comments()
    {
        if (const Token* token = read_token())
            return token;
        return end_of_input();
    }
    void skip_whitespace();

    // Inline, as every try saves one and every failed try puts it back.
    ParserState state() const { return {tokenizer().state(), 0, m_at_start_of}; }
    void reset(const ParserState& state)
    {
        tokenizer().reset(state.tokenizer);
        m_at_start_of = state.at_start_of;
    }
    size_t position() const { return tokenizer().position(); }
    SourceLocation current_location() const { return tokenizer().location(); }

    ParseError new_error(BasicParseErrorKind kind) const { return {ParseErrorKind::of(kind), current_location()}; }
    ParseError new_custom_error(CustomParseErrorKind kind) const
    {
        return {ParseErrorKind::of(kind), current_location()};
    }
    static ParseError unexpected_token_error(const Token& token, SourceLocation location);
    // The next token as an unexpected-token error located after it, or the failure to read it.
    ParseError new_error_for_next_token();

    Status expect_exhausted();
    bool is_exhausted() { return expect_exhausted().has_value(); }
    // Fails on a bad string, a bad url or an unmatched closing token anywhere in the rest,
    // nested blocks included.
    Status expect_no_error_token();

    Status expect_colon();
    Status expect_comma();
    Status expect_semicolon();
    Status expect_delim(uint32_t character);
    Result<std::string_view> expect_ident();
    Status expect_ident_matching(std::string_view name);
    Result<std::string_view> expect_function();
    Status expect_function_matching(std::string_view name);
    Result<float> expect_number();
    Result<int32_t> expect_integer();
    Result<float> expect_percentage();
    Result<std::string_view> expect_string();
    Result<std::string_view> expect_url();
    Result<std::string_view> expect_url_or_string();
    Status expect_parenthesis_block();
    Status expect_square_bracket_block();
    Status expect_curly_bracket_block();

    // Runs `step(parser)` inside the block whose opening token was just returned, with the
    // block's closing delimiter as the only stop; the rest of the block is skipped afterwards.
    template <class Step>
    auto parse_nested_block(Step&& step) -> std::invoke_result_t<Step, Parser&>;
    // Runs `step(parser)` in the region that ends before any of `delimiters` (or the outer stops),
    // then skips the rest of the region.
    template <class Step>
    auto parse_until_before(Delimiters delimiters, Step&& step) -> std::invoke_result_t<Step, Parser&>;
    // The same, then consumes the delimiter that ended the region ("{" with its block).
    template <class Step>
    auto parse_until_after(Delimiters delimiters, Step&& step) -> std::invoke_result_t<Step, Parser&>;

    // Runs `step` and puts the parser back where it was when the step fails, so the next
    // alternative starts from the same token.
    template <class Step>
    auto try_parse(Step&& step) -> std::invoke_result_t<Step, Parser&>
    {
        ParserState start = state();
        auto result = step(*this);
        if (!result)
            reset(start);
        return result;
    }
    // Runs `step`, then demands the end of the input; a value with something after it is dropped.
    template <class Step>
    auto parse_entirely(Step&& step) -> std::invoke_result_t<Step, Parser&>
    {
        auto result = step(*this);
        if (!result)
            return result;
        if (auto end = expect_exhausted(); !end)
            return std::unexpected(std::move(end.error()));
        return result;
    }

    // One or more items separated by top-level commas, each read by `step` in the region before
    // its comma and required to fill it; the list runs to the end of the input.
    template <class Step>
    auto parse_comma_separated(Step&& step)
        -> Result<std::vector<typename std::invoke_result_t<Step, Parser&>::value_type>>;

    // The token next_including_whitespace_and_comments returns, or null where it fails (a stop or
    // the end of the input): for loops that read to the end and need no error value.
    const Token* read_token();

private:
    [[gnu::cold]] Result<const Token*> end_of_input() const;
    void skip_pending_block();
    // The first half of a nested parse: the error that refuses it, if any; else the depth is raised.
    std::optional<ParseError> enter_nested_block(BlockType& type, size_t& start);
    void leave_nested_block(BlockType type, size_t start, Delimiters saved, bool failed);
    void note_unclosed_block(size_t start);
    void skip_region(Delimiters stops);
    void consume_region_delimiter();
    template <class T>
    Result<T> unexpected(const Token& token, SourceLocation location)
    {
        return std::unexpected(unexpected_token_error(token, location));
    }

    ParserInput* m_input;
    Delimiters m_stop_before = no_delimiters;
    std::optional<BlockType> m_at_start_of;
};

template <class Step>
auto Parser::parse_nested_block(Step&& step) -> std::invoke_result_t<Step, Parser&>
{
    using Out = std::invoke_result_t<Step, Parser&>;
    BlockType type;
    size_t start;
    if (auto refused = enter_nested_block(type, start))
        return Out(std::unexpect, std::move(*refused));
    Delimiters saved = std::exchange(m_stop_before, closing_delimiter(type));
    Out result = step(*this);
    leave_nested_block(type, start, saved, !result.has_value());
    return result;
}

template <class Step>
auto Parser::parse_until_before(Delimiters delimiters, Step&& step) -> std::invoke_result_t<Step, Parser&>
{
    using Out = std::invoke_result_t<Step, Parser&>;
    Delimiters saved = m_stop_before;
    m_stop_before = saved | delimiters;
    Out result = step(*this);
    skip_region(m_stop_before);
    m_stop_before = saved;
    return result;
}

template <class Step>
auto Parser::parse_comma_separated(Step&& step)
    -> Result<std::vector<typename std::invoke_result_t<Step, Parser&>::value_type>>
{
    using Item = typename std::invoke_result_t<Step, Parser&>::value_type;
    std::vector<Item> items;
    for (;;) {
        skip_whitespace();
        auto item = parse_until_before(comma_delimiter, [&](Parser& region) -> Result<Item> {
            auto value = step(region);
            if (!value)
                return value;
            if (auto end = region.expect_exhausted(); !end)
                return std::unexpected(std::move(end.error()));
            return value;
        });
        if (!item)
            return std::unexpected(std::move(item.error()));
        items.push_back(std::move(*item));
        // The region ended at its comma or at the end of the input.
        if (!next())
            return items;
    }
}

template <class Step>
auto Parser::parse_until_after(Delimiters delimiters, Step&& step) -> std::invoke_result_t<Step, Parser&>
{
    auto result = parse_until_before(delimiters, std::forward<Step>(step));
    consume_region_delimiter();
    return result;
}

}

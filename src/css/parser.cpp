// The token parser: the cache, stop-before delimiters, block skipping and the expect_* family.

#include "css/parser.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/panic.h"
#include "css/ascii_case.h"

namespace kiv::css {

namespace {

constexpr std::array<Delimiters, 256> delimiter_table = [] {
    std::array<Delimiters, 256> table {};
    table['{'] = curly_bracket_block_delimiter;
    table[';'] = semicolon_delimiter;
    table['!'] = bang_delimiter;
    table[','] = comma_delimiter;
    table['}'] = close_curly_bracket_delimiter;
    table[']'] = close_square_bracket_delimiter;
    table[')'] = close_parenthesis_delimiter;
    return table;
}();

// Open block types while skipping: sixteen inline, the rest on the heap only for deep input.
class BlockStack {
public:
    void push(BlockType type)
    {
        if (m_size < inline_capacity)
            m_inline[m_size] = type;
        else
            m_overflow.push_back(type);
        m_size++;
    }
    BlockType top() const { return m_size <= inline_capacity ? m_inline[m_size - 1] : m_overflow.back(); }
    void pop()
    {
        if (m_size > inline_capacity)
            m_overflow.pop_back();
        m_size--;
    }
    bool empty() const { return m_size == 0; }

private:
    static constexpr size_t inline_capacity = 16;
    BlockType m_inline[inline_capacity];
    std::vector<BlockType> m_overflow;
    size_t m_size = 0;
};

}

Delimiters delimiter_of_byte(int byte) { return byte < 0 ? no_delimiters : delimiter_table[byte & 0xFF]; }

Delimiters closing_delimiter(BlockType type)
{
    switch (type) {
    case BlockType::Parenthesis:
        return close_parenthesis_delimiter;
    case BlockType::SquareBracket:
        return close_square_bracket_delimiter;
    case BlockType::CurlyBracket:
        return close_curly_bracket_delimiter;
    }
    return no_delimiters;
}

bool consume_until_end_of_block(BlockType type, Tokenizer& tokenizer)
{
    BlockStack stack;
    stack.push(type);
    Token token;
    while (tokenizer.next_token(token)) {
        BlockType found;
        if (token.closes_block(found)) {
            if (found == stack.top()) {
                stack.pop();
                if (stack.empty())
                    return true;
            }
        } else if (token.opens_block(found)) {
            stack.push(found);
        }
    }
    return false;
}

namespace {

// Blocks shorter than this are cheap to read again and are not remembered.
constexpr size_t remembered_block_size = 256;

}

bool ParserInput::skip_block(BlockType type, size_t start)
{
    if (!block_ends.empty()) {
        if (auto known = block_ends.find(start); known != block_ends.end()) {
            tokenizer.reset(known->second.end);
            return known->second.closed;
        }
    }
    struct Open {
        BlockType type;
        size_t start;
    };
    // Sixteen levels inline; deeper input moves the stack to the heap.
    Open inline_stack[16];
    std::vector<Open> overflow;
    size_t depth = 0;
    auto push = [&](Open open) {
        if (depth < 16)
            inline_stack[depth] = open;
        else
            overflow.push_back(open);
        depth++;
    };
    auto top = [&]() -> Open& { return depth <= 16 ? inline_stack[depth - 1] : overflow.back(); };
    auto pop = [&] {
        if (depth > 16)
            overflow.pop_back();
        depth--;
    };
    push({type, start});
    // Only a block this scan read much of is worth remembering: a reader that has read a block
    // to its end, and skips just the closing token, records nothing.
    size_t scan_start = tokenizer.position();
    Token token;
    while (tokenizer.next_token(token)) {
        BlockType found;
        if (token.closes_block(found)) {
            if (found != top().type)
                continue;
            size_t opened = top().start;
            if (tokenizer.position() - std::max(opened, scan_start) > remembered_block_size)
                block_ends.emplace(opened, BlockEnd {tokenizer.state(), true});
            pop();
            if (depth == 0)
                return true;
        } else if (token.opens_block(found)) {
            size_t inner = tokenizer.position();
            if (!block_ends.empty()) {
                if (auto known = block_ends.find(inner); known != block_ends.end()) {
                    tokenizer.reset(known->second.end);
                    if (known->second.closed)
                        continue;
                    break;
                }
            }
            push({found, inner});
        }
    }
    // Every block still open runs to the end; the outermost ones are those a reader may skip again.
    size_t remembered = std::min<size_t>(depth, 2 * max_nesting_depth);
    for (size_t i = 0; i < remembered; i++) {
        size_t opened = i < 16 ? inline_stack[i].start : overflow[i - 16].start;
        block_ends.emplace(opened, BlockEnd {tokenizer.state(), false});
    }
    return false;
}

void Parser::skip_pending_block()
{
    // The tokenizer stands just after the opening token: `at_start_of` is set by reading it and
    // restored only together with that position.
    if (auto type = std::exchange(m_at_start_of, std::nullopt))
        m_input->skip_block(*type, tokenizer().position());
}

Result<const Token*> Parser::end_of_input() const { return std::unexpected(new_error(BasicParseErrorKind::EndOfInput)); }

const Token* Parser::read_token()
{
    skip_pending_block();
    Tokenizer& tokenizer = this->tokenizer();
    if (m_stop_before & delimiter_of_byte(tokenizer.next_byte()))
        return nullptr;
    auto& cached = m_input->cached;
    if (cached.present && cached.start == tokenizer.position()) {
        tokenizer.reset(cached.end);
    } else {
        size_t start = tokenizer.position();
        if (!tokenizer.next_token(cached.token))
            return nullptr;
        cached.start = start;
        cached.end = tokenizer.state();
        cached.present = true;
    }
    BlockType type;
    if (cached.token.opens_block(type))
        m_at_start_of = type;
    return &cached.token;
}

Result<const Token*> Parser::next_including_whitespace()
{
    for (;;) {
        const Token* token = read_token();
        if (!token)
            return end_of_input();
        if (!token->is(TokenKind::Comment))
            return token;
    }
}

void Parser::skip_whitespace()
{
    skip_pending_block();
    tokenizer().skip_whitespace_and_comments();
}

Result<const Token*> Parser::next()
{
    skip_whitespace();
    return next_including_whitespace_and_comments();
}


ParseError Parser::unexpected_token_error(const Token& token, SourceLocation location)
{
    ParseError error {ParseErrorKind::of(BasicParseErrorKind::UnexpectedToken), location};
    error.kind.token = token;
    return error;
}

ParseError Parser::new_error_for_next_token()
{
    auto token = next();
    if (!token)
        return token.error();
    return unexpected_token_error(**token, current_location());
}

Status Parser::expect_exhausted()
{
    ParserState start = state();
    Status result;
    // Mostly called at the end: the stop or the end of the input is seen without making the
    // end-of-input error that reading a token there returns.
    skip_whitespace();
    Tokenizer& tokenizer = this->tokenizer();
    if (tokenizer.at_end() || (m_stop_before & delimiter_of_byte(tokenizer.next_byte()))) {
        reset(start);
        return result;
    }
    auto token = next_including_whitespace_and_comments();
    if (token)
        result = std::unexpected(unexpected_token_error(**token, start.source_location()));
    else if (!token.error().is(BasicParseErrorKind::EndOfInput))
        panic_with_message("internal error: entered unreachable code: Unexpected error encountered: "
            + token.error().message());
    reset(start);
    return result;
}

Status Parser::expect_no_error_token()
{
    for (;;) {
        auto token = next_including_whitespace_and_comments();
        if (!token)
            return {};
        switch ((*token)->kind) {
        case TokenKind::Function:
        case TokenKind::ParenthesisBlock:
        case TokenKind::SquareBracketBlock:
        case TokenKind::CurlyBracketBlock:
            if (auto inner = parse_nested_block([](Parser& parser) { return parser.expect_no_error_token(); }); !inner)
                return inner;
            break;
        case TokenKind::BadUrl:
        case TokenKind::BadString:
        case TokenKind::CloseParenthesis:
        case TokenKind::CloseSquareBracket:
        case TokenKind::CloseCurlyBracket:
            return std::unexpected(unexpected_token_error(**token, current_location()));
        default:
            break;
        }
    }
}

#define KIV_CSS_EXPECT(accepted, value)                                                                      \
    SourceLocation location = current_location();                                                           \
    auto next_token = next();                                                                               \
    if (!next_token)                                                                                        \
        return std::unexpected(next_token.error());                                                         \
    const Token& token = **next_token;                                                                      \
    if (accepted)                                                                                           \
        return value;                                                                                       \
    return std::unexpected(unexpected_token_error(token, location))

Status Parser::expect_colon() { KIV_CSS_EXPECT(token.is(TokenKind::Colon), Status()); }
Status Parser::expect_comma() { KIV_CSS_EXPECT(token.is(TokenKind::Comma), Status()); }
Status Parser::expect_semicolon() { KIV_CSS_EXPECT(token.is(TokenKind::Semicolon), Status()); }
Status Parser::expect_delim(uint32_t character) { KIV_CSS_EXPECT(token.is_delim(character), Status()); }
Result<std::string_view> Parser::expect_ident() { KIV_CSS_EXPECT(token.is(TokenKind::Ident), token.text); }
Status Parser::expect_ident_matching(std::string_view name)
{
    KIV_CSS_EXPECT(token.is(TokenKind::Ident) && equals_ignoring_ascii_case(token.text, name), Status());
}
Result<std::string_view> Parser::expect_function() { KIV_CSS_EXPECT(token.is(TokenKind::Function), token.text); }
Status Parser::expect_function_matching(std::string_view name)
{
    KIV_CSS_EXPECT(token.is(TokenKind::Function) && equals_ignoring_ascii_case(token.text, name), Status());
}
Result<float> Parser::expect_number() { KIV_CSS_EXPECT(token.is(TokenKind::Number), token.value); }
Result<int32_t> Parser::expect_integer()
{
    KIV_CSS_EXPECT(token.is(TokenKind::Number) && token.has_int_value, token.int_value);
}
Result<float> Parser::expect_percentage() { KIV_CSS_EXPECT(token.is(TokenKind::Percentage), token.value); }
Result<std::string_view> Parser::expect_string() { KIV_CSS_EXPECT(token.is(TokenKind::QuotedString), token.text); }
Status Parser::expect_parenthesis_block() { KIV_CSS_EXPECT(token.is(TokenKind::ParenthesisBlock), Status()); }
Status Parser::expect_square_bracket_block() { KIV_CSS_EXPECT(token.is(TokenKind::SquareBracketBlock), Status()); }
Status Parser::expect_curly_bracket_block() { KIV_CSS_EXPECT(token.is(TokenKind::CurlyBracketBlock), Status()); }

#undef KIV_CSS_EXPECT

namespace {

Result<std::string_view> url_body(Parser& parser)
{
    auto text = parser.expect_string();
    if (!text)
        return text;
    if (auto end = parser.expect_exhausted(); !end)
        return std::unexpected(end.error());
    return text;
}

}

Result<std::string_view> Parser::expect_url()
{
    SourceLocation location = current_location();
    auto next_token = next();
    if (!next_token)
        return std::unexpected(next_token.error());
    const Token& token = **next_token;
    if (token.is(TokenKind::UnquotedUrl))
        return token.text;
    if (token.is(TokenKind::Function) && equals_ignoring_ascii_case(token.text, "url"))
        return parse_nested_block(url_body);
    return unexpected<std::string_view>(token, location);
}

Result<std::string_view> Parser::expect_url_or_string()
{
    SourceLocation location = current_location();
    auto next_token = next();
    if (!next_token)
        return std::unexpected(next_token.error());
    const Token& token = **next_token;
    if (token.is(TokenKind::UnquotedUrl) || token.is(TokenKind::QuotedString))
        return token.text;
    if (token.is(TokenKind::Function) && equals_ignoring_ascii_case(token.text, "url"))
        return parse_nested_block(url_body);
    return unexpected<std::string_view>(token, location);
}

std::optional<ParseError> Parser::enter_nested_block(BlockType& type, size_t& start)
{
    auto pending = std::exchange(m_at_start_of, std::nullopt);
    if (!pending)
        panic_with_message("\nA nested parser can only be created when a Function,\nParenthisisBlock, "
                           "SquareBracketBlock, or CurlyBracketBlock\ntoken was just consumed.");
    type = *pending;
    start = tokenizer().position();
    if (m_input->has_unclosed_block && start >= m_input->unclosed_start) {
        tokenizer().reset(m_input->unclosed_end);
        return new_error(BasicParseErrorKind::EndOfInput);
    }
    if (m_input->nesting_depth + 1 > max_nesting_depth) {
        ParseError error = new_custom_error(CustomParseErrorKind::MaximumNestingDepth);
        if (!m_input->skip_block(type, start))
            note_unclosed_block(start);
        return error;
    }
    m_input->nesting_depth++;
    return std::nullopt;
}

void Parser::leave_nested_block(BlockType type, size_t start, Delimiters saved, bool failed)
{
    skip_pending_block();
    m_stop_before = saved;
    if (!m_input->skip_block(type, start) && failed)
        note_unclosed_block(start);
    m_input->nesting_depth--;
}

void Parser::note_unclosed_block(size_t start)
{
    if (!m_input->has_unclosed_block) {
        m_input->has_unclosed_block = true;
        m_input->unclosed_start = start;
        m_input->unclosed_end = tokenizer().state();
    } else if (start < m_input->unclosed_start) {
        m_input->unclosed_start = start;
    }
}

void Parser::skip_region(Delimiters stops)
{
    skip_pending_block();
    Tokenizer& tokenizer = this->tokenizer();
    Token token;
    while (!(stops & delimiter_of_byte(tokenizer.next_byte())) && tokenizer.next_token(token)) {
        BlockType type;
        if (token.opens_block(type))
            m_input->skip_block(type, tokenizer.position());
    }
}

void Parser::consume_region_delimiter()
{
    Tokenizer& tokenizer = this->tokenizer();
    int byte = tokenizer.next_byte();
    if (byte < 0 || (m_stop_before & delimiter_of_byte(byte)))
        return;
    // The region stopped at one of its own delimiters, all of them single ASCII bytes.
    Token token;
    tokenizer.next_token(token);
    if (byte == '{')
        m_input->skip_block(BlockType::CurlyBracket, tokenizer.position());
}

}

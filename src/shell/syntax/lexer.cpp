/*
 * Turns shell text into tokens in one pass, copying word text into `string_pool` and letting
 * tokens refer to it by range. The main loop in `run` takes characters from `next`, collects the
 * pending word between `word_start_` and `word_end_`, and has `end_word` turn it into a token
 * before an operator, quote or variable is handled. Subshells and command substitutions call `run`
 * again on the same position, pool and token list, with a fresh quote state. Operators that need
 * lookahead save the state, read ahead and restore it when the form does not complete. Problems
 * are collected in `errors`, with their text in `messages`.
 */
#include "shell/syntax/lexer.h"

#include <cstring>

#include "base/simdutf.h"

namespace kiv::shell {

namespace {

// Bytes the ASCII fast path stops at: everything the main loop may treat as more than word text.
struct SpecialBytes {
    bool table[256] = {};
    constexpr SpecialBytes()
    {
        // A listed byte without a case in the main loop, such as `=`, costs just a slower trip
        // through the default case. A byte that has a case but is missing here would be copied as
        // plain text outside quotes.
        for (char c : std::string_view("\x08\n \"#$&'()*,;<=>[\\]`{|}~"))
            table[static_cast<uint8_t>(c)] = true;
        for (char c = '0'; c <= '9'; ++c)
            table[static_cast<uint8_t>(c)] = true;
    }
};
constexpr SpecialBytes special_bytes;

// Both follow a 0x08 byte and precede a decimal index. They differ at the sixth byte, `s` against
// `_`, so a text can match just one of them.
constexpr std::string_view string_prefix = "__kivstr_";
constexpr std::string_view object_prefix = "__kiv_";

bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
// Names are ASCII: a code point above 0x7F neither starts nor continues a variable name.
bool is_name_start(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(uint32_t c) { return is_name_start(c) || is_digit(c); }

bool is_ascii(std::string_view text)
{
    // Longer texts go to the library's vectorized check; up to 32 bytes a plain loop does.
    if (text.size() > 32)
        return simdutf::validate_ascii(text.data(), text.size());
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

// The text and the string table are kept as pointers, not copied, so both must outlive the lexing.
// `value_count` serves only to bound object indices. Whether the text is pure ASCII is settled
// once here; it turns off decoding and opens the bulk copy in `run`.
Lexer::Lexer(Allocator allocator, std::string_view text, const std::string_view* strings, uint32_t string_count, uint32_t value_count)
    : string_pool(allocator)
    , tokens(allocator)
    , errors(allocator)
    , messages(allocator)
    , interpolated_string_ranges(allocator)
    , allocator_(allocator)
    , text_(text.data())
    , length_(static_cast<uint32_t>(text.size()))
    , utf8_(!is_ascii(text))
    , strings_(strings)
    , string_count_(string_count)
    , value_count_(value_count)
{
}

// Only too deep nesting shows in the result. Other problems, such as a stray `)`, still give
// `success`, so a caller must also look at `errors`.
Lexer::Result Lexer::lex()
{
    return run(Nesting::none, 0) == RunResult::depth_exceeded ? Result::SubshellDepthExceeded : Result::success;
}

// Measures first, then copies into one block from the given allocator. The messages follow each
// other with no separator.
std::string_view Lexer::joined_errors(Allocator allocator) const
{
    size_t total = 0;
    for (uint32_t i = 0; i < errors.size(); ++i)
        total += errors[i].end - errors[i].start;
    // Asks for at least one byte, so that with no errors a null is still read as out of memory.
    char* joined = static_cast<char*>(allocator.alloc(total ? total : 1, plain_alignment_log2));
    if (!joined)
        out_of_memory();
    size_t at = 0;
    for (uint32_t i = 0; i < errors.size(); ++i) {
        std::string_view message = error_text(errors[i]);
        std::memcpy(joined + at, message.data(), message.size());
        at += message.size();
    }
    return {joined, total};
}

// One code point: bytes below 0x80 as they are; a valid sequence as its code point (surrogates
// accepted); an invalid sequence as U+FFFD over one byte; a stray continuation byte or 0xF8-0xFF as
// the code point of the same value.
uint32_t Lexer::decode(uint32_t pos, uint32_t& width) const
{
    auto byte = [&](uint32_t at) { return static_cast<uint8_t>(text_[at]); };
    uint8_t lead = byte(pos);
    width = 1;
    if (lead < 0x80 || !utf8_)
        return lead;
    if ((lead >= 0x80 && lead <= 0xBF) || lead >= 0xF8)
        return lead;
    // Checks the bound before reading, so a sequence cut off by the end of the text counts as
    // invalid.
    auto continuation = [&](uint32_t at) { return at < length_ && (byte(at) & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 could only start overlong forms and are left out. 0xC3 0xA9 gives (3 << 6) |
    // 0x29, which is U+00E9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (continuation(pos + 1)) {
            width = 2;
            return (uint32_t(lead & 0x1F) << 6) | (byte(pos + 1) & 0x3F);
        }
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        if (continuation(pos + 1) && continuation(pos + 2)) {
            uint32_t cp = (uint32_t(lead & 0x0F) << 12) | (uint32_t(byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F);
            // Rejects overlong forms: 0xE0 0x80 0x80 would decode to 0.
            if (cp >= 0x800) {
                width = 3;
                return cp;
            }
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        if (continuation(pos + 1) && continuation(pos + 2) && continuation(pos + 3)) {
            uint32_t cp = (uint32_t(lead & 0x07) << 18) | (uint32_t(byte(pos + 1) & 0x3F) << 12) | (uint32_t(byte(pos + 2) & 0x3F) << 6)
                | (byte(pos + 3) & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                width = 4;
                return cp;
            }
        }
    }
    // The width is still 1, so reading resumes at the next byte. A text ending in 0xE2 0x82 gives
    // U+FFFD and then, for the stray 0x82, U+0082.
    return 0xFFFD;
}

// Reads one logical character, with its backslash if it has one, and changes no state. What a
// backslash does depends on `quote_`, so the same position can read differently after the quote
// changes.
Lexer::Char Lexer::read_at(uint32_t pos, uint32_t& width) const
{
    if (pos >= length_) {
        width = 0;
        return {};
    }
    uint32_t first;
    uint32_t cp = decode(pos, first);
    if (cp != '\\' || quote_ == Quote::single) {
        width = first;
        return {cp, CharState::plain};
    }
    if (pos + first >= length_) {
        // A trailing backslash ends the text.
        width = first;
        return {};
    }
    uint32_t second;
    uint32_t escaped = decode(pos + first, second);
    // Outside quotes a backslash escapes whatever follows, and both are consumed together. An
    // escaped space thus reaches `run` marked as escaped and becomes word text instead of ending
    // the word.
    if (quote_ == Quote::none) {
        width = first + second;
        return {escaped, CharState::escaped};
    }
    // Within double quotes a backslash escapes just these characters. Before others it stands for
    // itself and the width covers it alone, so `"\n"` yields a backslash and then `n`.
    switch (escaped) {
    case '"':
    case '#':
    case '$':
    case '\\':
    case '`':
    case '\n':
        width = first + second;
        return {escaped, CharState::escaped};
    default:
        width = first;
        return {'\\', CharState::plain};
    }
}

// At the end of the text the width is 0, so repeated calls keep reporting the end without moving.
// `prev_` and `current_` are what `end_word` uses to spot an empty pair of quotes, and `prev_`
// decides whether `#` starts a comment.
Lexer::Char Lexer::next()
{
    uint32_t width;
    Char c = read_at(pos_, width);
    pos_ += width;
    prev_ = current_;
    current_ = c;
    return c;
}

// Keeps `word_end_` equal to the pool's size; `restore` relies on this when it truncates the pool
// to the saved end.
void Lexer::append_bytes(const char* bytes, uint32_t length)
{
    string_pool.append(bytes, length);
    word_end_ = string_pool.size();
}

// Encodes as UTF-8 without checking the value, so surrogates are written as three bytes and U+FFFD
// takes the place of an invalid byte. U+00E9 becomes 0xC3 0xA9.
void Lexer::append_char(uint32_t cp)
{
    char bytes[4];
    uint32_t n;
    if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    append_bytes(bytes, n);
}

void Lexer::add_error(std::string_view message) { add_error(message, {}); }

// Errors hold offsets into `messages` rather than pointers, so they stay valid when the buffer
// grows.
void Lexer::add_error(std::string_view a, std::string_view b, std::string_view c, std::string_view d, std::string_view e)
{
    uint32_t start = messages.size();
    for (std::string_view part : {a, b, c, d, e})
        messages.append(part.data(), static_cast<uint32_t>(part.size()));
    errors.push({start, messages.size()});
}

// Undoes lookahead done with `next`, along with text added since the save. Tokens, errors and
// `quote_` are not rolled back, so nothing may be pushed between saving and restoring.
void Lexer::restore(const Saved& saved)
{
    prev_ = saved.prev;
    current_ = saved.current;
    pos_ = saved.pos;
    word_start_ = saved.word_start;
    word_end_ = saved.word_end;
    string_pool.truncate(word_end_);
}

// The pending word becomes a token of the current quote's kind. An empty pair of quotes gives an
// empty token: the word is ended just before the closing quote is handled.
void Lexer::end_word(bool add_delimit, bool after_blank, bool after_operator)
{
    // `add_delimit` marks the end of an argument; without it the next token joins this one. `a"b"
    // c` gives Text `a`, DoubleQuotedText `b`, and then, at the space, the last branch adds the
    // Delimit, since no word is pending by then.
    if (word_end_ > word_start_) {
        Token::Kind kind = quote_ == Quote::none ? Token::Kind::Text
            : quote_ == Quote::single            ? Token::Kind::SingleQuotedText
                                                 : Token::Kind::DoubleQuotedText;
        push(Token::range(kind, word_start_, word_end_));
        if (add_delimit)
            push_kind(Token::Kind::Delimit);
    } else if (quote_ == Quote::single && current_.is('\'') && prev_.is('\'')) {
        push(Token::range(Token::Kind::SingleQuotedText, word_start_, word_start_));
        if (add_delimit)
            push_kind(Token::Kind::Delimit);
    } else if (quote_ == Quote::double_ && current_.is('"') && prev_.is('"')) {
        push(Token::range(Token::Kind::DoubleQuotedText, word_start_, word_start_));
        if (add_delimit)
            push_kind(Token::Kind::Delimit);
    } else if ((after_blank || after_operator) && last_is_word_part()) {
        push_kind(Token::Kind::Delimit);
    }
    // The next word starts where this one ended, so text already given to a token is not used
    // twice.
    word_start_ = word_end_;
}

// Reads until the closer that belongs to `nesting`, or the end of the text. `done` means it was
// closed, `stopped` that an error ended this level, and `depth_exceeded` is passed up through all
// levels.
Lexer::RunResult Lexer::run(Nesting nesting, uint32_t depth)
{
    auto open_nested = [&](Nesting kind) -> RunResult {
        // Checked before recursing, which bounds the native stack that nested input can use.
        if (depth >= max_depth) {
            add_error("Subshell nesting depth exceeded");
            return RunResult::depth_exceeded;
        }
        if (kind == Nesting::subshell) {
            push_kind(Token::Kind::OpenParen);
        } else {
            push_kind(Token::Kind::CmdSubstBegin);
            if (quote_ == Quote::double_)
                push_kind(Token::Kind::CmdSubstQuoted);
        }
        // Quotes inside are independent of those outside. In `"$(echo "a b")"` the inner pair
        // opens and closes its own string, and the last quote closes the outer one because the
        // state is put back here.
        Quote outer = quote_;
        quote_ = Quote::none;
        RunResult result = run(kind, depth + 1);
        quote_ = outer;
        // A level that stopped counts as done for its parent: the error is already recorded, and
        // the parent goes on from the current position.
        return result == RunResult::depth_exceeded ? result : RunResult::done;
    };

    for (;;) {
        // Bulk copy of ordinary word bytes. It needs pure ASCII, since a byte is taken for a whole
        // character, and no open quote.
        if (!utf8_ && quote_ == Quote::none) {
            uint32_t end = pos_;
            while (end < length_ && !special_bytes.table[static_cast<uint8_t>(text_[end])])
                ++end;
            if (uint32_t run_length = end - pos_) {
                append_bytes(text_ + pos_, run_length);
                // Leaves `prev_` and `current_` as if the bytes had been read one by one. In `a#b`
                // the `#` must see `a` before it, or the rest would be taken for a comment.
                prev_ = run_length >= 2 ? Char {static_cast<uint8_t>(text_[end - 2]), CharState::plain} : current_;
                current_ = {static_cast<uint8_t>(text_[end - 1]), CharState::plain};
                pos_ = end;
                continue;
            }
        }

        Char c = next();
        if (c.is_end()) {
            end_word(true, false, false);
            // A quote left open would silently swallow the rest of the script into one word; an
            // unclosed substitution around it has already said so.
            if (nesting == Nesting::none && errors.empty() && quote_ != Quote::none)
                add_error(quote_ == Quote::double_ ? "unexpected EOF while looking for matching `\"'" : "unexpected EOF while looking for matching `''");
            // Just the outermost level pushes Eof. An unclosed inner level returns, and its parent
            // then meets the same end of text and reports its own missing closer.
            switch (nesting) {
            case Nesting::none:
                push_kind(Token::Kind::Eof);
                return RunResult::done;
            case Nesting::subshell:
                add_error("Unclosed subshell");
                return RunResult::stopped;
            default:
                add_error("Unclosed command substitution");
                return RunResult::stopped;
            }
        }

        // Tested before quotes are looked at, so string placeholders work inside them too. If what
        // follows is no valid placeholder, the byte is kept as text, with an error recorded when
        // the prefix matched but the index was bad.
        if (c.cp == 0x08) {
            Placeholder kind = placeholder_kind();
            uint64_t index;
            if (kind != Placeholder::none && read_placeholder(kind, index)) {
                if (kind == Placeholder::string) {
                    splice_string(static_cast<uint32_t>(index));
                    continue;
                }
                if (quote_ == Quote::double_) {
                    add_error("JS object reference not allowed in double quotes");
                    return RunResult::stopped;
                }
                end_word(false, false, false);
                // The index was checked against a 32-bit count, so the cast loses nothing.
                push({Token::Kind::JSObjRef, 0, static_cast<uint32_t>(index), 0});
                continue;
            }
            append_char(0x08);
            continue;
        }

        if (c.state == CharState::escaped) {
            // Outside quotes an escaped newline ends the word as a blank does but pushes no
            // Newline, so the command goes on; inside double quotes it simply disappears.
            if (c.cp == '\n') {
                if (quote_ != Quote::double_)
                    end_word(true, true, false);
            } else {
                append_char(c.cp);
            }
            continue;
        }

        // From here `break` means the character is ordinary text and is appended after the switch,
        // while `continue` means the case has dealt with it.
        bool quoted = quote_ != Quote::none;
        switch (c.cp) {
        case '\n':
            if (quoted)
                break;
            end_word(true, true, false);
            push_kind(Token::Kind::Newline);
            continue;
        case ' ':
            if (quoted)
                break;
            end_word(true, true, false);
            continue;
        case '"':
            if (quote_ == Quote::single)
                break;
            // The word must end before `quote_` changes, because `end_word` takes the token's kind
            // from it.
            end_word(false, false, false);
            quote_ = quote_ == Quote::double_ ? Quote::none : Quote::double_;
            continue;
        case '\'':
            if (quote_ == Quote::double_)
                break;
            end_word(false, false, false);
            quote_ = quote_ == Quote::single ? Quote::none : Quote::single;
            continue;
        case '#':
            if (quoted)
                break;
            if (prev_.is_end() || prev_.is('\t') || prev_.is('\n') || prev_.is('\r') || prev_.is(' ')) {
                comment();
                continue;
            }
            break;
        case '$':
            if (quote_ == Quote::single)
                break;
            {
                Char after = peek();
                // Ended without a Delimit, so that `a$b` stays one argument made of Text `a` and
                // Var `b`.
                end_word(false, false, false);
                if (after.is('(')) {
                    next();
                    if (open_nested(Nesting::dollar_paren) == RunResult::depth_exceeded)
                        return RunResult::depth_exceeded;
                    continue;
                }
                dollar_name();
            }
            continue;
        case '`':
            if (quote_ == Quote::single)
                break;
            // The same character opens and closes, so the innermost level decides: directly within
            // backticks it closes, while inside a `$(` within them it opens a new level.
            if (nesting == Nesting::backtick) {
                end_word(true, false, true);
                if (!last_is(Token::Kind::Delimit))
                    push_kind(Token::Kind::Delimit);
                push_kind(Token::Kind::CmdSubstEnd);
                return RunResult::done;
            }
            end_word(false, false, false);
            if (open_nested(Nesting::backtick) == RunResult::depth_exceeded)
                return RunResult::depth_exceeded;
            continue;
        case '&':
            if (quoted)
                break;
            end_word(true, false, true);
            ampersand();
            continue;
        case '(':
            if (quoted)
                break;
            end_word(true, false, false);
            if (open_nested(Nesting::subshell) == RunResult::depth_exceeded)
                return RunResult::depth_exceeded;
            continue;
        case ')':
            if (quoted)
                break;
            if (nesting == Nesting::subshell) {
                end_word(true, false, false);
                push_kind(Token::Kind::CloseParen);
                return RunResult::done;
            }
            if (nesting == Nesting::dollar_paren) {
                end_word(true, false, false);
                // The last command inside must be terminated before CmdSubstEnd; a Delimit is
                // added unless a terminator already stands there.
                if (!last_is(Token::Kind::Semicolon) && !last_is(Token::Kind::Newline) && !last_is(Token::Kind::Delimit)
                    && !last_is(Token::Kind::Eof))
                    push_kind(Token::Kind::Delimit);
                push_kind(Token::Kind::CmdSubstEnd);
                return RunResult::done;
            }
            // The character is dropped and reading goes on, so later errors are reported as well.
            add_error("Unexpected ')'");
            continue;
        case '*':
            if (quoted)
                break;
            // Pairs are taken from the left: `***` gives DoubleAsterisk and then Asterisk.
            if (peek().is('*')) {
                next();
                end_word(false, false, false);
                push_kind(Token::Kind::DoubleAsterisk);
            } else {
                end_word(false, false, false);
                push_kind(Token::Kind::Asterisk);
            }
            continue;
        case ',':
        case '{':
        case '}':
            if (quoted)
                break;
            // These become tokens even where they form no brace group. The missing Delimit keeps
            // the pieces in one argument.
            end_word(false, false, false);
            push_kind(c.cp == ',' ? Token::Kind::Comma : c.cp == '{' ? Token::Kind::BraceBegin : Token::Kind::BraceEnd);
            continue;
        case ';':
            if (quoted)
                break;
            end_word(true, false, false);
            push_kind(Token::Kind::Semicolon);
            continue;
        case '<':
        case '>': {
            if (quoted)
                break;
            end_word(true, false, true);
            uint8_t flags = c.cp == '<' ? 1 : 2; // stdin, stdout
            if (peek().is(c.cp)) {
                next();
                // Doubling sets the same bit for both directions: `>>` gives 2 | 8 = 10 and `<<`
                // gives 1 | 8 = 9.
                flags |= 8; // append
            } else if (c.cp == '>' && peek().is('&')) {
                // `>&2` is `1>&2`, the usual way to write to standard error.
                Saved saved = save();
                next();
                if (peek().is('2')) {
                    next();
                    push({Token::Kind::Redirect, 4 | 16, 0, 0}); // stderr, duplicate_out
                    continue;
                }
                // For another target, such as `>&1`, the `&` is given back and read next as an
                // operator of its own.
                restore(saved);
            }
            push({Token::Kind::Redirect, flags, 0, 0});
            continue;
        }
        case '|':
            if (quoted)
                break;
            end_word(true, false, true);
            if (!pipe())
                return RunResult::stopped;
            continue;
        case '[':
        case ']':
            if (quoted || !double_bracket(c.cp))
                break;
            continue;
        case '0':
        case '1':
        case '2':
            if (quoted)
                break;
            descriptor_redirect(c.cp - '0');
            continue;
        default:
            break;
        }
        append_char(c.cp);
    }
}

// `$` and a name: one digit is a positional argument, a letter or `_` starts a name; anything else
// leaves a literal `$` (so `${x}` is `$`, a brace, `x` and a brace).
void Lexer::dollar_name()
{
    Char first = peek();
    // A variable inside double quotes marks its word as quoted, so "$empty" is still an argument.
    auto mark_quoted = [&] {
        if (quote_ == Quote::double_)
            push(Token::range(Token::Kind::DoubleQuotedText, word_start_, word_start_));
    };
    // Limited to the forms that produce a variable token; a literal `$` needs no marker, as its
    // own token already carries the quote's kind.
    if (!first.is_end() && (is_digit(first.cp) || first.cp == '?' || is_name_start(first.cp)))
        mark_quoted();
    if (!first.is_end() && is_digit(first.cp)) {
        // Takes a single digit, so `$12` is argument 1 followed by the text `2`. The digit also
        // goes into the pool, and moving `word_start_` past it keeps it out of the next word.
        next();
        append_char(first.cp);
        push({Token::Kind::VarArgv, static_cast<uint8_t>(first.cp - '0'), 0, 0});
        word_start_ = word_end_;
        return;
    }
    // `$?`, the last exit status, is a variable named "?" for the interpreter.
    if (!first.is_end() && first.cp == '?') {
        next();
        append_char('?');
        push(Token::range(Token::Kind::Var, word_start_, word_end_));
        word_start_ = word_end_;
        return;
    }
    if (first.is_end() || !is_name_start(first.cp)) {
        append_char('$');
        end_word(false, false, false);
        return;
    }
    for (;;) {
        Char c = peek();
        if (c.is_end() || !is_name_char(c.cp))
            break;
        next();
        append_char(c.cp);
    }
    push(Token::range(Token::Kind::Var, word_start_, word_end_));
    word_start_ = word_end_;
}

// The longest form wins: `&>` redirects both outputs (2 | 4 = 6, or 14 with `&>>`), then `&&`,
// then a lone `&`. The caller has already ended the word in front.
void Lexer::ampersand()
{
    Char after = peek();
    if (after.is('>')) {
        next();
        uint8_t flags = 2 | 4; // stdout, stderr
        if (peek().is('>')) {
            next();
            flags |= 8;
        }
        push({Token::Kind::Redirect, flags, 0, 0});
    } else if (after.is('&')) {
        next();
        push_kind(Token::Kind::DoubleAmpersand);
    } else {
        push_kind(Token::Kind::Ampersand);
    }
}

// Returns false after recording an error, which makes `run` stop its level. Otherwise exactly one
// operator token has been pushed.
bool Lexer::pipe()
{
    Char after = peek();
    if (after.is_end()) {
        add_error("Unexpected EOF");
        return false;
    }
    if (after.is('|')) {
        next();
        push_kind(Token::Kind::DoublePipe);
    } else if (after.is('&')) {
        add_error("Piping stdout and stderr (`|&`) is not supported yet. Please file an issue on GitHub.");
        return false;
    } else {
        push_kind(Token::Kind::Pipe);
    }
    return true;
}

// `0<`, `1>`, `2>>`, `2>&1`, `1>&2`: the digit names the stream even inside a word (`x2>f`). When
// the form does not complete, the digit is word text.
void Lexer::descriptor_redirect(uint32_t digit)
{
    // The same bit values as the literal flags in `run` and `ampersand`.
    constexpr uint8_t in = 1, out = 2, err = 4, append = 8, duplicate = 16;
    // No token is pushed until the whole form is known to be good, so `restore` can undo
    // everything read from here on.
    Saved saved = save();
    uint8_t flags = digit == 0 ? in : digit == 1 ? out : err;
    bool ok = true;
    Char after = peek();
    if (after.is('<')) {
        next();
        if (peek().is('<')) {
            next();
            flags |= append;
        }
    } else if (after.is('>')) {
        next();
        if (peek().is('>')) {
            next();
            flags |= append;
        }
        if (peek().is('&')) {
            next();
            Char target = peek();
            if (target.is_end()) {
            } else if (target.is('2')) {
                next();
                // Duplicating moves the redirect to the other stream: `1>&2` turns 2 into 4 | 16 =
                // 20, the same flags as `>&2`, and `2>&1` turns 4 into 2 | 16 = 18. `1>&1` does
                // not complete.
                if ((flags & out) && !(flags & err))
                    flags = static_cast<uint8_t>((flags & ~out) | err | duplicate);
                else
                    ok = false;
            } else if (target.is('1')) {
                next();
                if ((flags & err) && !(flags & out))
                    flags = static_cast<uint8_t>((flags & ~err) | out | duplicate);
                else
                    ok = false;
            } else {
                ok = false;
            }
        }
    } else {
        ok = false;
    }
    if (!ok) {
        // Goes back to just behind the digit, so the characters after it are read again by the
        // main loop.
        restore(saved);
        append_char('0' + digit);
        return;
    }
    // Ends the word before the digit: `x2>f` gives Text `x`, a Delimit and the Redirect. The digit
    // itself was not appended.
    end_word(true, false, false);
    push({Token::Kind::Redirect, flags, 0, 0});
}

// Needs the same bracket twice, then the end of the text or white space; `]]` may also be followed
// by `&`, `;`, `>` or `|`. In `[[a` the test fails, the position is restored, and both brackets
// end up as word text.
bool Lexer::double_bracket(uint32_t bracket)
{
    if (!peek().is(bracket))
        return false;
    Saved saved = save();
    next();
    Char after = peek();
    bool closes = after.is_end() || after.is('\t') || after.is('\n') || after.is('\r') || after.is(' ');
    if (bracket == ']')
        closes = closes || after.is('&') || after.is(';') || after.is('>') || after.is('|');
    if (!closes) {
        restore(saved);
        return false;
    }
    end_word(true, false, false);
    push_kind(bracket == '[' ? Token::Kind::DoubleBracketOpen : Token::Kind::DoubleBracketClose);
    return true;
}

// Up to the next plain newline, which is left to produce its Newline token.
void Lexer::comment()
{
    end_word(true, false, false);
    for (;;) {
        Char c = peek();
        if (c.is_end() || c.is('\n'))
            return;
        // `next` does not touch `quote_`, so quote marks within a comment open nothing.
        next();
    }
}

// Expects `pos_` just past the 0x08 byte. The extra 1 asks for a byte behind the prefix; whether
// it is a digit is left to `read_placeholder`.
Lexer::Placeholder Lexer::placeholder_kind() const
{
    uint32_t left = length_ - pos_;
    if (left >= string_prefix.size() + 1 && std::memcmp(text_ + pos_, string_prefix.data(), string_prefix.size()) == 0)
        return Placeholder::string;
    if (left >= object_prefix.size() + 1 && std::memcmp(text_ + pos_, object_prefix.data(), object_prefix.size()) == 0)
        return Placeholder::object;
    return Placeholder::none;
}

// Moves `pos_` only on success. On failure it records an error and leaves the position alone, so
// the main loop reads the prefix again as ordinary text.
bool Lexer::read_placeholder(Placeholder kind, uint64_t& index)
{
    std::string_view name = kind == Placeholder::string ? "JS string ref" : "JS object ref";
    uint32_t at = pos_ + static_cast<uint32_t>(kind == Placeholder::string ? string_prefix.size() : object_prefix.size());
    if (at >= length_ || !is_digit(static_cast<uint8_t>(text_[at]))) {
        add_error("Invalid ", name, " (no idx)");
        return false;
    }
    uint32_t start = at;
    // Takes at most 32 digits; a 33rd is reported as too high, with the digits read so far in the
    // message.
    while (at < length_ && at - start < 32 && is_digit(static_cast<uint8_t>(text_[at])))
        ++at;
    if (at < length_ && is_digit(static_cast<uint8_t>(text_[at]))) {
        add_error("Invalid ", name, " (number too high):  ", std::string_view(text_ + start, 32), std::string_view(text_ + at, 1));
        return false;
    }
    uint64_t value = 0;
    for (uint32_t i = start; i < at; ++i) {
        uint64_t digit = static_cast<uint8_t>(text_[i]) - '0';
        // Tests before multiplying, since 32 digits can exceed 64 bits. With value
        // 1844674407370955161 a digit of 5 just fits, reaching the 64-bit maximum, and a digit of
        // 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            add_error("Invalid ", name, " ref ");
            return false;
        }
        value = value * 10 + digit;
    }
    // `splice_string` indexes the table without a check of its own and depends on this one.
    if (kind == Placeholder::string && value >= string_count_) {
        add_error("Invalid JS string ref (out of bounds");
        return false;
    }
    if (kind == Placeholder::object && value >= value_count_) {
        add_error("Invalid JS object ref (out of bounds)");
        return false;
    }
    pos_ = at;
    // Makes the placeholder look like text that was read normally. A closing quote right after it
    // then sees a digit before it, not the opening quote, and adds no empty token.
    if (at - start >= 2)
        prev_ = {static_cast<uint8_t>(text_[at - 2]), CharState::plain};
    current_ = {static_cast<uint8_t>(text_[at - 1]), CharState::plain};
    index = value;
    return true;
}

// An interpolated string joins the pending word as text, never as syntax; an empty one still makes
// an argument, and one that starts with `~` is never tilde-expanded.
void Lexer::splice_string(uint32_t index)
{
    end_word(false, false, false);
    std::string_view value = strings_[index];
    if (value.empty()) {
        // A zero-length quoted token holds the argument's place; with no token at all it would
        // vanish.
        push(Token::range(Token::Kind::DoubleQuotedText, word_end_, word_end_));
        return;
    }
    uint32_t start = word_end_;
    // The bytes go straight to the pool and never pass through `run`, so a `$`, `;` or quote in
    // the value has no effect. The word stays pending, and text that follows can join the same
    // token.
    append_bytes(value.data(), static_cast<uint32_t>(value.size()));
    interpolated_string_ranges.push({start, word_end_});
    // Inside quotes the word gets a quoted kind anyway, so this is needed just outside them.
    // Moving `word_start_` makes the text that follows start a token of its own.
    if (quote_ == Quote::none && value[0] == '~') {
        push(Token::range(Token::Kind::DoubleQuotedText, start, word_end_));
        word_start_ = word_end_;
    }
}

} // namespace kiv::shell

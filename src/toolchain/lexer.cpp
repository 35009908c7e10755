// The token scanner: dispatch on the code point in hand, punctuators by longest match, identifiers
// and keywords, private names and the hashbang, string and template bodies, regular expressions,
// and the parser-facing expect operations and reporting.

#include "toolchain/lexer.h"

#include <algorithm>
#include <cstring>

#include "base/identifier.h"
#include "base/panic.h"
#include "base/strings.h"
#include "toolchain/lexer_utf8.h"

namespace kiv::lexer {

using enum TokenKind;

namespace {

// ASCII bytes that continue an identifier.
constexpr auto ascii_identifier_part = [] {
    // Has an entry for each byte value, so any byte cast to uint8_t is a valid index. Bytes from
    // 0x80 up stay false, which ends a fast ASCII run where decoding is needed.
    std::array<bool, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = true;
    table['$'] = true;
    table['_'] = true;
    return table;
}();

LexerResult fail(LexerError error) { return std::unexpected(error); }

} // namespace

// The names are also lookup keys: to_any_error() hands them to AnyError::from_name(), so changing
// the spelling here changes which error comes out there.
std::string_view lexer_error_name(LexerError error)
{
    switch (error) {
    case LexerError::UTF8Fail: return "UTF8Fail";
    case LexerError::OutOfMemory: return "OutOfMemory";
    case LexerError::SyntaxError: return "SyntaxError";
    case LexerError::UnexpectedSyntax: return "UnexpectedSyntax";
    case LexerError::JSONStringsMustUseDoubleQuotes: return "JSONStringsMustUseDoubleQuotes";
    case LexerError::ParserError: return "ParserError";
    case LexerError::Backtrack: return "Backtrack";
    }
    return "Unexpected";
}

AnyErrorCode to_any_error(LexerError error)
{
    if (error == LexerError::OutOfMemory)
        return AnyError::OutOfMemory;
    return AnyError::from_name(lexer_error_name(error));
}

Lexer::Lexer(logger::Log& log, const logger::Source& source, mi_heap_t* arena)
    : log_(&log)
    , source_(&source)
    , contents_(source.contents)
    , arena_(arena)
{
    // Without a heap from the caller the lexer makes its own and destroys it in the destructor.
    // Views of text copied to the arena then end with the lexer; with a caller's heap they last as
    // long as that heap.
    if (!arena_) {
        arena_ = mi_heap_new();
        if (!arena_)
            out_of_memory();
        owns_arena_ = true;
    }
}

Lexer::~Lexer()
{
    if (owns_arena_)
        mi_heap_destroy(arena_);
}

// Must run before the first next(): it loads the first code point but scans no token. Texts of 2
// GiB or more are refused because range lengths are held in int32_t, and the contents are emptied
// so that a later scan has nothing to read.
LexerResult Lexer::begin()
{
    if (contents_.size() >= (size_t(1) << 31)) {
        log_->add_message(logger::Kind::error, source_, logger::Range{}, "This file is too large to parse: its size is 2 GiB or more");
        contents_ = {};
        return fail(LexerError::SyntaxError);
    }
    current = 0;
    end = 0;
    step();
    return {};
}

char* Lexer::arena_alloc(size_t bytes, size_t alignment)
{
    // A request for 0 bytes is raised to 1, and a failed allocation goes to out_of_memory(), so
    // callers do not test for null.
    void* place = mi_heap_malloc_aligned(arena_, bytes ? bytes : 1, alignment);
    if (!place)
        out_of_memory();
    return static_cast<char*>(place);
}

std::string_view Lexer::arena_copy(std::string_view text)
{
    char* place = arena_alloc(text.size());
    if (!text.empty())
        std::memcpy(place, text.data(), text.size());
    return {place, text.size()};
}

// The view counts bytes, not units: three UTF-16 units give a view of 6 bytes. The place is
// aligned for char16_t, so the bytes can be read back as units.
std::string_view Lexer::copy_units_to_arena(const std::vector<char16_t>& units)
{
    char* place = arena_alloc(units.size() * 2, alignof(char16_t));
    if (!units.empty())
        std::memcpy(place, units.data(), units.size() * 2);
    return {place, units.size() * 2};
}

void Lexer::step_multibyte()
{
    const DecodedCodePoint d = decode_utf8(contents_.data() + current, contents_.size() - current);
    if (d.code_point < 0) {
        // A sequence cut off by the end of the text reads as the end of input.
        current = contents_.size();
        end = contents_.size();
        code_point = -1;
        return;
    }
    // The bytes from `end` to `current` belong to the code point in hand. Moving `current` by the
    // decoded width keeps that true, and the scanners and the flag message in scan_regexp() rely
    // on it.
    code_point = d.code_point;
    current += d.width;
}

int32_t Lexer::peek_code_point() const
{
    if (current >= contents_.size())
        return -1;
    return decode_utf8(contents_.data() + current, contents_.size() - current).code_point;
}

// Returns the bytes of up to two code points behind the one in hand, without moving. With the "!"
// of `<!--` in hand it returns "--"; near the end of the text the result is shorter or empty.
std::string_view Lexer::peek_two() const
{
    size_t at = current;
    for (int i = 0; i < 2 && at < contents_.size(); ++i) {
        const DecodedCodePoint d = decode_utf8(contents_.data() + at, contents_.size() - at);
        if (d.code_point < 0)
            break;
        at += d.width;
    }
    return contents_.substr(current, at - current);
}

// --- reporting --------------------------------------------------------------------------------

void Lexer::add_error(size_t offset, std::string_view text)
{
    add_range_error(offset, 0, text);
}

void Lexer::add_range_error(size_t start_offset, size_t length, std::string_view text)
{
    if (!can_report(start_offset))
        return;
    prev_error_loc = to_loc(start_offset);
    // The length is capped at 0x7fffffff before the cast, since a larger size_t would not fit
    // int32_t.
    log_->add_message(logger::Kind::error, source_,
                      logger::Range{to_loc(start_offset), int32_t(std::min<size_t>(length, 0x7fffffff))},
                      std::string(text));
}

// The message text is fixed to the "await" case; only the position and the notes vary.
void Lexer::add_range_error_with_notes(size_t start_offset, size_t length, std::vector<logger::Data> notes)
{
    if (!can_report(start_offset))
        return;
    prev_error_loc = to_loc(start_offset);
    log_->add_message(logger::Kind::error, source_,
                      logger::Range{to_loc(start_offset), int32_t(std::min<size_t>(length, 0x7fffffff))},
                      "\"await\" can only be used inside an \"async\" function", std::move(notes));
}

// Fails with SyntaxError even when can_report() holds the message back, so the caller stops in
// both cases. The message is placed at `end`, the offset of the code point in hand, not at the
// start of the token.
LexerResult Lexer::add_unsupported_syntax(std::string_view text)
{
    if (can_report(end)) {
        std::string message = "Unsupported syntax: ";
        message += text;
        add_error(end, message);
    }
    return fail(LexerError::SyntaxError);
}

LexerResult Lexer::syntax_error()
{
    // The general message is added only to a log without errors, so it does not follow a more
    // exact one. The failure is returned either way.
    if (!log_->has_errors())
        add_error(start, "Syntax Error");
    return fail(LexerError::SyntaxError);
}

logger::Range Lexer::range() const
{
    return logger::Range{to_loc(start), int32_t(std::min<size_t>(end - start, 0x7fffffff))};
}

// Takes the parser back to an earlier token by assigning the saved base state. The comment lists
// are not part of that copy; the snapshot holds their lengths, and entries added since are cut
// off. The log and the arena are left as they are.
void Lexer::restore(const Snapshot& snapshot)
{
    static_cast<LexerState&>(*this) = snapshot.state;
    if (comment_ranges.size() > snapshot.comment_ranges_length)
        comment_ranges.resize(snapshot.comment_ranges_length);
    if (comments_to_preserve.size() > snapshot.comments_to_preserve_length)
        comments_to_preserve.resize(snapshot.comments_to_preserve_length);
}

// --- parser-facing checks ---------------------------------------------------------------------

void Lexer::expected(std::string_view text)
{
    const logger::Range r = range();
    // next() clears this flag, so it holds only if it was set after the current token was scanned.
    // The usual "Expected ..." text is then replaced by the hint about "async", with a note at the
    // enclosing function when its location is known (not -1).
    if (prev_token_was_await_keyword) {
        if (!can_report(start))
            return;
        std::vector<logger::Data> notes;
        if (fn_or_arrow_start_loc != -1) {
            const logger::Range hint = range_of_identifier(contents_, fn_or_arrow_start_loc);
            notes.push_back(logger::Data::with_location(log_->position_cache, source_, hint,
                                                        "Consider adding the \"async\" keyword here"));
        }
        add_range_error_with_notes(start, size_t(r.length), std::move(notes));
        return;
    }
    if (!can_report(start))
        return;
    std::string message = "Expected ";
    message += text;
    if (start == contents_.size()) {
        message += " but found end of file";
    } else {
        message += " but found \"";
        message += raw();
        message += '"';
    }
    add_range_error(start, size_t(r.length), message);
}

LexerResult Lexer::expected_token(TokenKind kind)
{
    // While the log is disabled a mismatch is returned as Backtrack, so a trial parse can be given
    // up. Otherwise the error is logged and success is returned, which lets the parser go on and
    // find more errors.
    if (is_log_disabled)
        return fail(LexerError::Backtrack);
    expected(token_message_name(kind));
    return {};
}

// After a logged mismatch the wrong token is still skipped. If ")" is expected and ";" is found,
// the error names ";" and scanning goes on behind it. Only a failure from expected_token() leaves
// the token in place.
LexerResult Lexer::expect(TokenKind kind)
{
    if (token != kind) {
        if (auto r = expected_token(kind); !r)
            return r;
    }
    return next();
}

void Lexer::unexpected()
{
    // Both offsets are unsigned, so a start beyond the end would turn `end - start` below into a
    // huge length.
    start = std::min(start, end);
    if (!can_report(start))
        return;
    std::string message = "Unexpected ";
    if (start == contents_.size())
        message += "end of file";
    else
        message += raw();
    add_range_error(start, end - start, message);
}

LexerResult Lexer::expect_or_insert_semicolon()
{
    if (token == t_semicolon)
        return next();
    // JavaScript's automatic semicolon insertion: at the end of the file, before "}" or after a
    // line break the semicolon may be left out. The current token is not consumed, because it
    // belongs to what follows.
    if (token == t_end_of_file || token == t_close_brace || has_newline_before)
        return {};
    if (auto r = expected_token(t_semicolon); !r)
        return r;
    return next();
}

LexerResult Lexer::expect_contextual_keyword(std::string_view word)
{
    if (is_contextual_keyword(word))
        return next();
    if (can_report(start)) {
        std::string message = "Expected \"";
        message += word;
        message += "\" but found \"";
        message += raw();
        message += '"';
        add_error(start, message);
    }
    // Unlike expect(), a mismatch fails here, and the current token is not skipped.
    return fail(LexerError::UnexpectedSyntax);
}

void Lexer::rejoin_equals_after_split()
{
    // An "=" left over from splitting ">=" may begin a longer token, because the scan had stopped
    // at ">=". In `Foo<T>=> x` the rest "=" joins the next ">" into "=>", and in `a<b>==c` it
    // becomes "==".
    if (token != t_equals)
        return;
    if (eat('='))
        token = eat('=') ? t_equals_equals_equals : t_equals_equals;
    else if (eat('>'))
        token = t_equals_greater_than;
}

// Takes one ">" off the front of the token in hand, as closing a type argument list needs. For
// `A<B<C>>` the scan gives ">>"; the inner list takes the first half and leaves ">" for the outer
// one. The split cases move `start` by one byte and do not call next(), since the remainder is
// already the current token.
LexerResult Lexer::expect_greater_than(bool is_inside_jsx_element)
{
    switch (token) {
    case t_greater_than:
        return is_inside_jsx_element ? next_inside_jsx_element() : next();
    case t_greater_than_equals:
        token = t_equals;
        start++;
        rejoin_equals_after_split();
        return {};
    case t_greater_than_greater_than:
        token = t_greater_than;
        start++;
        return {};
    case t_greater_than_greater_than_greater_than:
        token = t_greater_than_greater_than;
        start++;
        return {};
    case t_greater_than_greater_than_equals:
        token = t_greater_than_equals;
        start++;
        return {};
    case t_greater_than_greater_than_greater_than_equals:
        token = t_greater_than_greater_than_equals;
        start++;
        return {};
    default:
        return expected_token(t_greater_than);
    }
}

// --- the token scan ---------------------------------------------------------------------------

LexerResult Lexer::next()
{
    // `end` is 0 only before the first token, which therefore counts as being at the start of a
    // line. Both this flag and `start` matter to the loop: the flag collects line breaks over all
    // skipped space, while `start` is set anew on each round.
    has_newline_before = end == 0;
    has_pure_comment_before = false;
    prev_token_was_await_keyword = false;

    for (;;) {
        start = end;
        // Set ahead of the switch, so the end of input can simply return; each further call at the
        // end gives the same token again.
        token = t_end_of_file;

        switch (code_point) {
        case -1:
            return {};

        case '\n': case '\r': case 0x2028: case 0x2029:
            has_newline_before = true;
            step();
            continue;

        case '\t': case 0x0b: case 0x0c: case ' ': {
            // Runs of spaces and tabs (indentation) are skipped without stepping each one.
            size_t at = current;
            while (at < contents_.size() && (contents_[at] == ' ' || contents_[at] == '\t'))
                ++at;
            // The code point in hand is already the first blank, so the run is counted from
            // `current`. The step() after it loads the first code point behind the run.
            current = at;
            step();
            continue;
        }

        case '(': step(); token = t_open_paren; return {};
        case ')': step(); token = t_close_paren; return {};
        case '[': step(); token = t_open_bracket; return {};
        case ']': step(); token = t_close_bracket; return {};
        case '{': step(); token = t_open_brace; return {};
        case '}': step(); token = t_close_brace; return {};
        case ',': step(); token = t_comma; return {};
        case ':': step(); token = t_colon; return {};
        case ';': step(); token = t_semicolon; return {};
        case '@': step(); token = t_at; return {};
        case '~': step(); token = t_tilde; return {};

        case '?':
            step();
            if (eat('?')) {
                token = eat('=') ? t_question_question_equals : t_question_question;
            } else if (code_point == '.') {
                // "a?.5:b" is a conditional; "?." at the very end leaves the "." for the next token.
                const int after = peek_byte();
                if (after == -1 || (after >= '0' && after <= '9')) {
                    token = t_question;
                } else {
                    step();
                    token = t_question_dot;
                }
            } else {
                token = t_question;
            }
            return {};

        case '%':
            step();
            token = eat('=') ? t_percent_equals : t_percent;
            return {};

        case '&':
            step();
            if (eat('='))
                token = t_ampersand_equals;
            else if (eat('&'))
                token = eat('=') ? t_ampersand_ampersand_equals : t_ampersand_ampersand;
            else
                token = t_ampersand;
            return {};

        case '|':
            step();
            if (eat('='))
                token = t_bar_equals;
            else if (eat('|'))
                token = eat('=') ? t_bar_bar_equals : t_bar_bar;
            else
                token = t_bar;
            return {};

        case '^':
            step();
            token = eat('=') ? t_caret_equals : t_caret;
            return {};

        case '+':
            step();
            if (eat('='))
                token = t_plus_equals;
            else if (eat('+'))
                token = t_plus_plus;
            else
                token = t_plus;
            return {};

        case '-':
            step();
            if (eat('=')) {
                token = t_minus_equals;
            } else if (eat('-')) {
                // "-->" opens a legacy HTML comment only where a line break, or the start of the
                // text, comes before it. In `x --> 0` on one line it stays "--" followed by ">".
                if (code_point == '>' && has_newline_before) {
                    skip_legacy_html_comment();
                    continue;
                }
                token = t_minus_minus;
            } else {
                token = t_minus;
            }
            return {};

        case '*':
            step();
            if (eat('='))
                token = t_asterisk_equals;
            else if (eat('*'))
                token = eat('=') ? t_asterisk_asterisk_equals : t_asterisk_asterisk;
            else
                token = t_asterisk;
            return {};

        case '/':
            step();
            if (code_point == '/') {
                scan_single_line_comment();
                finish_comment(false);
                continue;
            }
            if (eat('*')) {
                if (auto r = scan_block_comment(); !r)
                    return r;
                finish_comment(true);
                continue;
            }
            token = eat('=') ? t_slash_equals : t_slash;
            return {};

        case '=':
            step();
            if (eat('>'))
                token = t_equals_greater_than;
            else if (eat('='))
                token = eat('=') ? t_equals_equals_equals : t_equals_equals;
            else
                token = t_equals;
            return {};

        case '<':
            step();
            if (code_point == '!') {
                // The "!" is in hand but not consumed, so for `a<!b` the token is "<" and the next
                // scan starts at "!".
                if (peek_two() == "--")
                    return add_unsupported_syntax("Legacy HTML comments not implemented yet!");
                token = t_less_than;
            } else if (eat('=')) {
                token = t_less_than_equals;
            } else if (eat('<')) {
                token = eat('=') ? t_less_than_less_than_equals : t_less_than_less_than;
            } else {
                token = t_less_than;
            }
            return {};

        case '>':
            step();
            if (eat('=')) {
                token = t_greater_than_equals;
            } else if (eat('>')) {
                if (eat('='))
                    token = t_greater_than_greater_than_equals;
                else if (eat('>'))
                    token = eat('=') ? t_greater_than_greater_than_greater_than_equals
                                     : t_greater_than_greater_than_greater_than;
                else
                    token = t_greater_than_greater_than;
            } else {
                token = t_greater_than;
            }
            return {};

        case '!':
            step();
            if (eat('='))
                token = eat('=') ? t_exclamation_equals_equals : t_exclamation_equals;
            else
                token = t_exclamation;
            return {};

        case '\'':
        case '"':
            return scan_string_literal(char(code_point));
        case '`':
            return scan_template_literal();

        case '#':
            return scan_hash();

        case '.': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            return scan_number();

        case '\\': {
            std::string_view text;
            TokenKind kind = t_identifier;
            if (auto r = scan_identifier_with_escapes(false, text, kind); !r)
                return r;
            identifier = text;
            token = kind;
            return {};
        }

        case '$': case '_':
        case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h': case 'i': case 'j': case 'k':
        case 'l': case 'm': case 'n': case 'o': case 'p': case 'q': case 'r': case 's': case 't': case 'u': case 'v':
        case 'w': case 'x': case 'y': case 'z':
        case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': case 'H': case 'I': case 'J': case 'K':
        case 'L': case 'M': case 'N': case 'O': case 'P': case 'Q': case 'R': case 'S': case 'T': case 'U': case 'V':
        case 'W': case 'X': case 'Y': case 'Z':
            return scan_identifier();

        default:
            if (is_whitespace(code_point)) {
                step();
                continue;
            }
            if (code_point >= 0x80 && is_identifier_start(code_point)) {
                step();
                return scan_identifier_tail_unicode();
            }
            // An unknown code point is consumed and returned as a t_syntax_error token with a
            // successful result, so the scan moves forward and the parser does the reporting.
            step();
            token = t_syntax_error;
            return {};
        }
    }
}

LexerResult Lexer::scan_identifier()
{
    // Bytes after the first are read without decoding while they are ASCII identifier parts.
    size_t at = current;
    const size_t length = contents_.size();
    const char* bytes = contents_.data();
    while (at < length && ascii_identifier_part[uint8_t(bytes[at])])
        ++at;
    current = at;
    step();
    // The fast run stops at the first byte it does not know. A non-ASCII code point or a backslash
    // may continue the name, so the slower scan takes over from here with `start` unchanged.
    if (code_point >= 0x80 || code_point == '\\')
        return scan_identifier_tail_unicode();
    identifier = contents_.substr(start, end - start);
    const uint8_t position = Keywords::lookup(identifier);
    token = position == Keywords::none ? t_identifier : Keywords::token(position);
    return {};
}

// The rest of a name once it met a non-ASCII code point or a backslash; names that begin with a
// non-ASCII letter are never keywords, and neither are names with non-ASCII letters.
LexerResult Lexer::scan_identifier_tail_unicode()
{
    for (;;) {
        if (code_point == '\\') {
            std::string_view text;
            TokenKind kind = t_identifier;
            if (auto r = scan_identifier_with_escapes(false, text, kind); !r)
                return r;
            identifier = text;
            token = kind;
            return {};
        }
        // A negative code point means the end of input and is tested first, so it does not reach
        // is_identifier_part().
        if (code_point < 0 || !is_identifier_part(code_point))
            break;
        if (code_point < 0x80) {
            size_t at = current;
            while (at < contents_.size() && ascii_identifier_part[uint8_t(contents_[at])])
                ++at;
            current = at;
        }
        step();
    }
    identifier = contents_.substr(start, end - start);
    // The lookup is still needed here: a keyword directly followed by a non-ASCII space, such as
    // "return" before U+00A0, also comes this way and ends before the space.
    const uint8_t position = Keywords::lookup(identifier);
    token = position == Keywords::none ? t_identifier : Keywords::token(position);
    return {};
}

LexerResult Lexer::scan_identifier_with_escapes(bool is_private, std::string_view& text, TokenKind& kind)
{
    // Find the end of the name, checking the form of each escape.
    for (;;) {
        if (code_point == '\\') {
            step();
            if (code_point != 'u') {
                std::string_view message;
                switch (code_point) {
                case '"': message = "Unexpected escaped double quote '\"'"; break;
                case '\'': message = "Unexpected escaped single quote \"'\""; break;
                case '\\': message = "Unexpected escaped backslash '\\'"; break;
                case '`': message = "Unexpected escaped backtick '`'"; break;
                default: message = "Unexpected escape sequence"; break;
                }
                add_error(start, message);
                return fail(LexerError::SyntaxError);
            }
            step();
            const auto is_hex = [](int32_t c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            };
            if (code_point == '{') {
                step();
                while (code_point != '}') {
                    if (!is_hex(code_point))
                        return syntax_error();
                    step();
                }
                step();
            } else {
                for (int i = 0; i < 4; ++i) {
                    if (!is_hex(code_point))
                        return syntax_error();
                    step();
                }
            }
            continue;
        }
        if (code_point < 0 || !is_identifier_part(code_point))
            break;
        step();
    }

    // For a private name the "#" is left out of the decoding and put in front of the units by
    // hand, so `text` still begins with it.
    const size_t name_start = is_private ? start + 1 : start;
    // The shared buffer is moved out to reuse its memory and moved back on both the failing and
    // the normal path.
    std::vector<char16_t> units = std::move(temp_buffer_u16);
    units.clear();
    if (is_private)
        units.push_back(u'#');
    auto decoded = decode_escape_sequences(name_start, contents_.substr(name_start, end - name_start), units);
    if (!decoded) {
        temp_buffer_u16 = std::move(units);
        return decoded;
    }
    // UTF-8 of the units in the arena, unpaired surrogates as U+FFFD.
    char* place = arena_alloc(units.size() * 3);
    // Three bytes per unit are enough: one unit outside a surrogate pair needs at most 3 bytes in
    // UTF-8, and a pair needs 4 for its two units.
    const size_t written = strings::copy_utf16_into_utf8(units.data(), units.size(), std::span<char>(place, units.size() * 3)).written;
    temp_buffer_u16 = std::move(units);
    text = std::string_view(place, written);

    const std::string_view name = is_private ? text.substr(1) : text;
    // An escape can have the right form and still give a character that a name may not contain.
    // This is reported, but the token is returned so that parsing can go on.
    if (!kiv::is_identifier(name) && can_report(start)) {
        std::string message = "Invalid identifier: \"";
        message += text;
        message += '"';
        add_range_error(start, end - start, message);
    }
    kind = Keywords::lookup(text) == Keywords::none ? t_identifier : t_escaped_keyword;
    return {};
}

LexerResult Lexer::scan_hash()
{
    // A hashbang counts only at offset 0. The line terminator stays in hand, so the next scan sees
    // it and sets has_newline_before.
    if (start == 0 && contents_.size() >= 2 && contents_[1] == '!') {
        // The hashbang line, up to its line terminator.
        while (code_point != -1 && !is_line_terminator(code_point))
            step();
        identifier = contents_.substr(start, end - start);
        token = t_hashbang;
        return {};
    }
    step();
    if (code_point == '\\') {
        std::string_view text;
        TokenKind kind = t_identifier;
        if (auto r = scan_identifier_with_escapes(true, text, kind); !r)
            return r;
        identifier = text;
        token = t_private_identifier;
        return {};
    }
    // "#" must be followed directly by a letter that can start a name, so "#" alone or "#1" is a
    // syntax error. The identifier text includes the "#", and no keyword lookup takes place.
    if (code_point < 0 || !is_identifier_start(code_point))
        return syntax_error();
    step();
    for (;;) {
        if (code_point == '\\') {
            std::string_view text;
            TokenKind kind = t_identifier;
            if (auto r = scan_identifier_with_escapes(true, text, kind); !r)
                return r;
            identifier = text;
            token = t_private_identifier;
            return {};
        }
        if (code_point < 0 || !is_identifier_part(code_point))
            break;
        step();
    }
    identifier = contents_.substr(start, end - start);
    token = t_private_identifier;
    return {};
}

// --- string and template bodies ---------------------------------------------------------------

LexerResult Lexer::scan_string_literal(char quote)
{
    token = t_string_literal;
    step();
    bool needs_decoding = false;
    const char* bytes = contents_.data();
    const size_t length = contents_.size();
    for (;;) {
        switch (code_point) {
        case '\n':
        case '\r':
        case -1:
            if (can_report(start))
                add_error(start, "Unterminated string literal");
            return fail(LexerError::SyntaxError);
        case '\\':
            needs_decoding = true;
            step();
            // A backslash before CR LF covers both characters. If only the CR were taken, the LF
            // would end the string as unterminated. At the end of input nothing is consumed, and
            // the next round reports the error.
            if (code_point == '\r') {
                step();
                if (code_point == '\n')
                    step();
            } else if (code_point != -1) {
                step();
            }
            continue;
        default:
            if (code_point == quote) {
                step();
                // `end` is already behind the closing quote here. For 'ab' at offset 10 it is 14,
                // so the raw text starts at 11 and has 14 - 1 - 11 = 2 bytes. Escapes are kept as
                // written, and form 2 marks text that must be decoded before use.
                string_literal_raw = contents_.substr(start + 1, end - 1 - (start + 1));
                string_literal_form = needs_decoding ? 2 : 0;
                string_literal_start = start;
                return {};
            }
            if (code_point >= 0x80) {
                needs_decoding = true;
                step();
                continue;
            }
            // Plain ASCII runs are skipped byte by byte without decoding.
            {
                size_t at = current;
                while (at < length) {
                    const uint8_t b = uint8_t(bytes[at]);
                    // Control characters end the run, so a line break inside the string still
                    // reaches the switch and is reported.
                    if (b < 0x20 || b > 0x7e || b == uint8_t(quote) || b == '\\')
                        break;
                    ++at;
                }
                current = at;
            }
            step();
            continue;
        }
    }
}

LexerResult Lexer::scan_template_literal()
{
    // The token is a guess for the case that a backtick ends the text; meeting "${" changes it to
    // a head or, in a continuation, a middle.
    token = in_template_continuation ? t_template_tail : t_no_substitution_template_literal;
    step();
    bool needs_decoding = false;
    size_t delimiter = 1;
    const char* bytes = contents_.data();
    const size_t length = contents_.size();
    for (;;) {
        switch (code_point) {
        case '`':
            step();
            goto done;
        case '$':
            // Only the "$" is consumed before looking for "{". In `$${` the second "$" is
            // therefore examined again and still opens the substitution.
            step();
            if (code_point == '{') {
                step();
                token = in_template_continuation ? t_template_middle : t_template_head;
                delimiter = 2;
                goto done;
            }
            continue;
        case '\\':
            needs_decoding = true;
            step();
            if (code_point == '\r') {
                step();
                if (code_point == '\n')
                    step();
            } else if (code_point != -1) {
                step();
            }
            continue;
        case '\r':
            // In a template's value CR and CR LF both count as LF, so the raw bytes cannot be used
            // as they are.
            needs_decoding = true;
            step();
            continue;
        case -1:
            if (can_report(start))
                add_error(start, "Unterminated string literal");
            return fail(LexerError::SyntaxError);
        default:
            if (code_point >= 0x80) {
                needs_decoding = true;
                step();
                continue;
            }
            {
                size_t at = current;
                while (at < length) {
                    const uint8_t b = uint8_t(bytes[at]);
                    if (b < 0x20 || b > 0x7e || b == '`' || b == '$' || b == '\\')
                        break;
                    ++at;
                }
                current = at;
            }
            step();
            continue;
        }
    }
done:
    // The raw text drops one byte in front, the backtick or "}", and `delimiter` bytes behind. For
    // a template that starts "`a${" at offset 0, `end` is 4 and the length is 4 - 2 - 1 = 1.
    string_literal_raw = contents_.substr(start + 1, end - delimiter - (start + 1));
    string_literal_form = needs_decoding ? 2 : 0;
    string_literal_start = start;
    return {};
}

LexerResult Lexer::rescan_close_brace_as_template()
{
    // Reread from the "}" (the byte before the token's end) as a template continuation.
    in_template_continuation = true;
    // Needs "}" as the current token. `current` is set from `end` before `end` moves back, so the
    // "}" becomes the code point in hand, and posing as a backtick it makes next() call
    // scan_template_literal(). The flag is cleared after success and failure alike, or a later
    // template would be taken for a continuation.
    current = end;
    end = end - 1;
    code_point = '`';
    auto result = next();
    in_template_continuation = false;
    return result;
}

// --- regular expressions ----------------------------------------------------------------------

LexerResult Lexer::scan_regexp_char()
{
    // The character after a backslash is consumed without being looked at by the caller, so "\/"
    // does not end the expression and "\]" does not end a class. A line break is an error even
    // after a backslash, and the end of input fails too, which ends the caller's loops.
    if (code_point == '\\')
        step();
    if (code_point == -1 || is_line_terminator(code_point))
        return syntax_error();
    step();
    return {};
}

// Expects the parser to have "/" or "/=" as the current token. `start` stays at the slash, so an
// "=" already consumed remains part of the expression. A "/" inside brackets, as in `/[/]/`, does
// not end the body.
LexerResult Lexer::scan_regexp()
{
    regexp_flags = RegExpFlags{};
    for (;;) {
        if (code_point == '[') {
            step();
            while (code_point != ']') {
                if (auto r = scan_regexp_char(); !r)
                    return r;
            }
            step();
        } else if (code_point == '/') {
            step();
            break;
        } else {
            if (auto r = scan_regexp_char(); !r)
                return r;
        }
    }
    // One bit for each of the eight known flags, which exactly fill the byte.
    uint8_t seen = 0;
    while (code_point >= 0 && is_identifier_part(code_point)) {
        int bit = -1;
        switch (code_point) {
        case 'd': bit = 0; break;
        case 'g': bit = 1; break;
        case 'i': bit = 2; break;
        case 'm': bit = 3; break;
        case 's': bit = 4; break;
        case 'u': bit = 5; break;
        case 'v': bit = 6; break;
        case 'y': bit = 7; break;
        }
        if (bit >= 0) {
            if (!regexp_flags.has_flags) {
                regexp_flags.has_flags = 1;
                // `end` is the offset of the flag in hand. For `/ab/gi` the "g" gives 4, counted
                // from the opening slash. Later flags leave the value alone.
                regexp_flags.flags_offset = uint16_t(end - start);
            }
            // A repeated or unknown flag is reported and then skipped, so the scan still succeeds
            // and the token covers the whole flag list.
            if (seen & (1u << bit)) {
                if (can_report(current)) {
                    std::string message = "Duplicate flag \"";
                    message += char(code_point);
                    message += "\" in regular expression";
                    add_error(current, message);
                }
            }
            seen |= uint8_t(1u << bit);
        } else if (can_report(current)) {
            // The flag's own bytes (U+FFFD for malformed ones).
            const DecodedCodePoint d = decode_utf8(contents_.data() + end, contents_.size() - end);
            std::string message = "Invalid flag \"";
            message += d.invalid ? std::string_view("\xef\xbf\xbd") : contents_.substr(end, current - end);
            message += "\" in regular expression";
            add_error(current, message);
        }
        step();
    }
    return {};
}

} // namespace kiv::lexer

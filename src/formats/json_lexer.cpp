/*
 * Splits JSON text into tokens, with options for comments and for stray backslashes at the edges
 * of the input. It works one character ahead: after step(), `code_point` is the character at `end`
 * and `current` is the offset behind it, while `start` marks the token. reset_at_start() loads the
 * first character, and next() then yields one token per call. Strings take two passes: scanning
 * finds where they end, and to_estring() decodes them on request. Most errors go to the log
 * through one filter, which drops a repeat at the same offset.
 */
#include "formats/json_lexer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/simd_strings.h"
#include "base/simdutf.h"
#include "formats/format_lexer_support.h"
#include "toolchain/lexer_utf8.h"

namespace kiv {

using logger::Range;
using Token = json::Token;

std::string_view json::token_display_name(Token token)
{
    switch (token) {
    case Token::t_close_brace: return "\"}\"";
    case Token::t_open_bracket: return "\"[\"";
    case Token::t_close_bracket: return "\"]\"";
    case Token::t_comma: return "\",\"";
    case Token::t_colon: return "\":\"";
    case Token::t_minus: return "\"-\"";
    case Token::t_true: return "\"true\"";
    case Token::t_false: return "\"false\"";
    case Token::t_null: return "\"null\"";
    case Token::t_string_literal: return "string";
    case Token::t_numeric_literal: return "number";
    default: return {};
    }
}

namespace {

bool is_ident_char(int32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
}
bool is_ident_start(int32_t c) { return is_ident_char(c) && !(c >= '0' && c <= '9'); }
using formats::is_decimal_digit;
// Line ends are missing from this set because next() handles them first, to record that a newline
// came before the token.
bool is_whitespace(int32_t c)
{
    switch (c) {
    case '\t': case ' ': case 0x0b: case 0x0c: case 0xa0: case 0x1680: case 0x202f: case 0x205f:
    case 0x3000: case 0xfeff:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200a;
    }
}

Token keyword_of(std::string_view text)
{
    switch (text.size()) {
    case 4:
        if (text == "true")
            return Token::t_true;
        if (text == "null")
            return Token::t_null;
        break;
    case 5:
        if (text == "false")
            return Token::t_false;
        break;
    }
    return Token::t_identifier;
}

char* heap_copy(mi_heap_t* heap, const void* data, size_t size)
{
    // An empty copy still asks for one byte, so the caller gets a pointer to real storage.
    auto* out = static_cast<char*>(ast_stores::allocate_from_heap(heap, size == 0 ? 1 : size, 2));
    if (size)
        std::memcpy(out, data, size);
    return out;
}

// Decoding scratch shared by the thread's lexers: no allocation per escaped string once warm.
thread_local std::u16string decode_scratch;

} // namespace

// Leaves the lexer with the first character loaded but no token read; the caller has to call
// next() for that. Two spaces stand as the indentation until guess_indentation() finds another.
void JSONLexer::reset_at_start(JSONOptions opts, mi_heap_t* heap, const logger::Source& src, logger::Log& target)
{
    options = opts;
    indent_count = 2;
    indent_uses_spaces = true;
    indent_open = true;
    source = &src;
    allocator = heap;
    log = &target;
    current = start = end = 0;
    // No offset equals -1, so an error at offset 0 is not taken for a repeat.
    prev_error_loc = -1;
    has_newline_before = true;
    string_needs_decoding = false;
    token = Token::t_end_of_file;
    // Comes last because it reads through `source` and `current`, which must be set by then.
    step();
}

void JSONLexer::step()
{
    std::string_view text = contents();
    // The character about to be loaded starts where the previous one stopped. Setting `end` before
    // the length check also makes repeated calls at the end of the input harmless: `end` stays put
    // and code_point stays -1.
    end = current;
    if (current >= text.size()) {
        code_point = -1;
        return;
    }
    uint8_t first = uint8_t(text[current]);
    if (first < 0x80) {
        code_point = first;
        current += 1;
        return;
    }
    lexer::DecodedCodePoint d = lexer::decode_utf8(text.data() + current, text.size() - current);
    // Replaced by U+FFFD with a width of one byte, so scanning moves on and takes the next byte by
    // itself.
    if (d.code_point < 0) // a sequence cut off by the end of the input
        d = {0xfffd, 1, true};
    code_point = d.code_point;
    current += d.width;
}

std::string_view JSONLexer::raw() const { return formats::token_text(contents(), start, end); }

void JSONLexer::add_range_error(int32_t offset, int32_t length, std::string text)
{
    // Compares with the latest error only. This keeps one fault from being logged twice when
    // several layers notice it at the same offset.
    if (offset == prev_error_loc)
        return;
    prev_error_loc = offset;
    log->add_message(logger::Kind::error, source, Range {offset, length}, std::move(text));
}

AnyErrorCode JSONLexer::fail_at(int32_t offset, std::string text)
{
    add_error(offset, std::move(text));
    return formats::syntax_error_code();
}

AnyErrorCode JSONLexer::syntax_error()
{
    // The generic text is logged only while the whole log holds no error, so it does not pile on
    // top of a more precise message. The error code is returned either way.
    if (log->errors == 0)
        add_error(int32_t(start), "Syntax Error");
    return formats::syntax_error_code();
}

AnyErrorCode JSONLexer::unterminated_string()
{
    add_error(int32_t(start), "Unterminated string literal");
    return formats::syntax_error_code();
}

AnyErrorCode JSONLexer::add_unsupported_syntax(std::string_view text)
{
    // Placed at `end`; next() steps over the offending character first, so this is the offset
    // behind it.
    add_error(int32_t(end), "Unsupported syntax: " + std::string(text));
    return formats::syntax_error_code();
}

void JSONLexer::expected_token(Token kind) { expected(json::token_display_name(kind)); }

void JSONLexer::expected(std::string_view text)
{
    std::string message = "Expected ";
    message += text;
    if (start >= contents().size()) {
        message += " but found end of file";
    } else {
        message += " but found \"";
        message += raw();
        message += '"';
    }
    add_range_error(int32_t(start), int32_t(end > start ? end - start : 0), std::move(message));
}

void JSONLexer::unexpected()
{
    // Takes the smaller of the two offsets and, below, a length of 0 when the token is empty, so
    // the range is never negative.
    uint64_t from = start < end ? start : end;
    int32_t length = int32_t(end > start ? end - start : 0);
    if (start >= contents().size())
        add_range_error(int32_t(from), length, "Unexpected end of file");
    else
        add_range_error(int32_t(from), length, "Unexpected " + std::string(raw()));
}

JSONLexer::Status JSONLexer::expect(Token kind)
{
    // A mismatch is logged but does not fail the call: the lexer advances anyway, and the returned
    // status is that of next() alone.
    if (token != kind)
        expected_token(kind);
    return next();
}

// Runs right after a line feed. It passes empty lines, then counts how often the first space or
// tab repeats; a line starting with two spaces gives a count of 2. An unindented line leaves
// indent_open set, so a later line can still decide.
void JSONLexer::guess_indentation()
{
    while (code_point == '\n' || code_point == '\r')
        step();
    if (code_point == ' ' || code_point == '\t') {
        int32_t c = code_point;
        uint64_t count = 0;
        while (code_point == c) {
            ++count;
            step();
        }
        indent_open = false;
        indent_count = count;
        indent_uses_spaces = c == ' ';
    }
}

JSONLexer::Status JSONLexer::next()
{
    // True for the first token as well, since nothing has been consumed yet when `end` is 0.
    has_newline_before = end == 0;
    for (;;) {
        // Set again on each round, so that skipped whitespace and comments do not become part of
        // the token.
        start = end;
        token = Token::t_end_of_file;
        const int32_t c = code_point;
        switch (c) {
        case -1:
            return {};
        case '\n': case '\r': case 0x2028: case 0x2029:
            has_newline_before = true;
            step();
            // Only the line feed triggers the guess, so CR LF triggers it once, after both
            // characters are consumed.
            if (c == '\n' && options.guess_indentation && indent_open)
                guess_indentation();
            continue;
        case '{': step(); token = Token::t_open_brace; return {};
        case '}': step(); token = Token::t_close_brace; return {};
        case '[': step(); token = Token::t_open_bracket; return {};
        case ']': step(); token = Token::t_close_bracket; return {};
        case ',': step(); token = Token::t_comma; return {};
        case ':': step(); token = Token::t_colon; return {};
        // The minus is a token of its own and numbers are scanned without a sign, so whoever reads
        // the tokens has to negate the number that follows.
        case '-':
            step();
            if (code_point == '-' || code_point == '=')
                return std::unexpected(add_unsupported_syntax("Operators are not allowed in JSON"));
            token = Token::t_minus;
            return {};
        case '"': case '\'':
            return scan_string(c);
        case '.':
            // A point begins a number only when a digit follows it directly.
            if (peek_byte() >= '0' && peek_byte() <= '9')
                return scan_number();
            return std::unexpected(syntax_error());
        case '\\':
            // With the option set, a backslash is skipped at the very start of the input, or when
            // exactly one byte follows it: `current` is already the offset behind the backslash.
            if (options.skip_leading_backslash && (end == 0 || current == contents().size() - 1)) {
                step();
                continue;
            }
            return scan_escaped_identifier();
        case '/':
            if (peek_byte() == '/' || peek_byte() == '*') {
                Status status = scan_comment();
                if (!status)
                    return status;
                // A refused comment ends the token stream: the error is in the log and the caller
                // sees an end-of-file token with a successful status. The option must be tested
                // because `token` is end-of-file after an accepted comment too.
                if (token == Token::t_end_of_file && !options.allow_comments)
                    return {};
                continue;
            }
            step();
            return std::unexpected(add_unsupported_syntax("Operators are not allowed in JSON"));
        case '!': case '%': case '&': case '+': case '<': case '=': case '>': case '^': case '`': case '|':
            step();
            return std::unexpected(add_unsupported_syntax("Operators are not allowed in JSON"));
        case '#':
            step();
            return std::unexpected(add_unsupported_syntax("Private identifiers are not allowed in JSON"));
        case ';':
            step();
            return std::unexpected(add_unsupported_syntax("Semicolons are not allowed in JSON"));
        case '@':
            step();
            return std::unexpected(add_unsupported_syntax("Decorators are not allowed in JSON"));
        case '~':
            step();
            return std::unexpected(add_unsupported_syntax("~ is not allowed in JSON"));
        case '(': case ')': case '*': case '?':
            step();
            // Not an error at this level: the caller receives a syntax-error token and decides
            // what to do with it.
            token = Token::t_syntax_error;
            return {};
        default:
            break;
        }
        if (is_whitespace(c)) {
            step();
            continue;
        }
        if (is_decimal_digit(c))
            return scan_number();
        if (is_ident_start(c)) {
            while (is_ident_char(code_point))
                step();
            identifier = raw();
            token = keyword_of(identifier);
            return {};
        }
        // Starts no token: the token covers the character, which stays in hand.
        token = Token::t_syntax_error;
        end = current;
        return {};
    }
}

JSONLexer::Status JSONLexer::scan_comment()
{
    const uint64_t comment_start = end;
    step(); // "/"
    if (code_point == '/') {
        step();
        // Stops in front of the line end, which next() then handles, so has_newline_before is set
        // for the following token.
        while (code_point != -1 && code_point != '\n' && code_point != '\r' && code_point != 0x2028 &&
               code_point != 0x2029)
            step();
    } else {
        step(); // "*"
        for (;;) {
            if (code_point == -1)
                return std::unexpected(fail_at(int32_t(contents().size()),
                                               "Expected \"*/\" to terminate multi-line comment"));
            if (code_point == '*' && peek_byte() == '/') {
                step();
                step();
                break;
            }
            if (code_point == '\n' || code_point == '\r' || code_point == 0x2028 || code_point == 0x2029)
                has_newline_before = true;
            step();
        }
    }
    // A comment is scanned to its end before it is refused, so that the logged range covers all of
    // it.
    if (!options.allow_comments) {
        add_range_error(int32_t(comment_start), int32_t(end - comment_start), "JSON does not support comments");
        start = comment_start;
        token = Token::t_end_of_file;
    }
    return {};
}

// Finds the closing quote and notes whether decoding will be needed, working on byte offsets
// instead of step(). Escapes are skipped without being checked; a bad one comes to light when the
// string is decoded.
JSONLexer::Status JSONLexer::scan_string(int32_t quote)
{
    token = Token::t_string_literal;
    std::string_view text = contents();
    const size_t size = text.size();
    const char* bytes = text.data();
    size_t at = current; // first byte after the opening quote
    bool needs_decoding = false;
    for (;;) {
        if (at >= size)
            return std::unexpected(unterminated_string());
        uint8_t b = uint8_t(bytes[at]);
        if (b >= 0x20 && b <= 0x7e && b != uint8_t(quote) && b != '\\') {
            // Plain text: short runs byte by byte, long ones (with enough input left) by vector search.
            size_t limit = at + 16 < size ? at + 16 : size;
            do {
                ++at;
                // The 0 used at the end of the input fails the range test and stops the loop.
                b = at < size ? uint8_t(bytes[at]) : 0;
            } while (at < limit && b >= 0x20 && b <= 0x7e && b != uint8_t(quote) && b != '\\');
            // Stopping before the limit means that a special byte was found, which the next round
            // handles. Reaching the limit means that a longer plain run may follow, and the vector
            // search is tried if at least 4096 bytes remain.
            if (at < limit)
                continue;
            if (size - at >= 4096)
                at += simd_strings::index_of_needs_escape_for_js_string(bytes + at, size - at, char(quote));
            continue;
        }
        if (b == uint8_t(quote))
            break;
        if (b == '\n' || b == '\r')
            return std::unexpected(unterminated_string());
        if (b < 0x20)
            return std::unexpected(syntax_error());
        if (b == '\\') {
            needs_decoding = true;
            // A backslash as the last byte moves to the end, where the next round reports an
            // unterminated string.
            if (at + 1 >= size) {
                at += 1;
                continue;
            }
            const uint8_t escaped = uint8_t(bytes[at + 1]);
            // With both backslash options set, `\"abc\"` is read as a string: the first backslash
            // is skipped by next(), and the last two bytes match here. The content becomes `abc\`.
            if (options.skip_trailing_escaped_quote && escaped == uint8_t(quote) && at + 2 == size) {
                at += 1; // the content keeps the lone backslash; decoding drops it
                break;
            }
            // Steps over the escaped byte without looking at it, so an escaped quote does not end
            // the string.
            at += 2;
            continue;
        }
        if (b >= 0x80)
            needs_decoding = true;
        ++at;
    }
    string_content = text.substr(current, at - current);
    string_needs_decoding = needs_decoding;
    // Moves behind the closing quote, and the step() after it loads the next character, which
    // brings `end` and `code_point` back in line with `current`.
    current = at + 1 < size ? at + 1 : size;
    step();
    return {};
}

// Takes the rest of the line as an unquoted string. It restarts from the beginning of the current
// token, so text the lexer has already consumed is included. The line feed is not taken and
// becomes the next character in hand.
JSONLexer::Status JSONLexer::scan_bare_text()
{
    token = Token::t_string_literal;
    std::string_view text = contents();
    size_t at = start;
    bool needs_decoding = false;
    while (at < text.size() && text[at] != '\n') {
        const uint8_t b = uint8_t(text[at]);
        if (b == '\r')
            return std::unexpected(unterminated_string());
        if (b < 0x20)
            return std::unexpected(syntax_error());
        if (b == '\\') {
            needs_decoding = true;
            at += at + 1 < text.size() ? 2 : 1;
            continue;
        }
        if (b >= 0x80)
            needs_decoding = true;
        ++at;
    }
    if (at > text.size())
        at = text.size();
    string_content = text.substr(start, at - start);
    string_needs_decoding = needs_decoding;
    current = at;
    step();
    return {};
}

JSONLexer::Status JSONLexer::scan_escaped_identifier()
{
    // The raw text with its escapes, decoded afterwards.
    const uint64_t ident_start = end;
    while (is_ident_char(code_point) || code_point == '\\') {
        if (code_point != '\\') {
            step();
            continue;
        }
        step();
        if (code_point != 'u')
            return std::unexpected(syntax_error());
        step();
        if (code_point == '{') {
            step();
            while (strings::hex_digit_value(code_point) >= 0)
                step();
            if (code_point != '}')
                return std::unexpected(syntax_error());
            step();
        } else {
            for (int i = 0; i < 4; ++i) {
                if (strings::hex_digit_value(code_point) < 0)
                    return std::unexpected(syntax_error());
                step();
            }
        }
    }
    // The loop has left `end` behind the last identifier character, so this slice is the whole
    // name with its escapes.
    std::string_view escaped = contents().substr(ident_start, end - ident_start);
    std::u16string& units = decode_scratch;
    units.clear();
    Status decoded = decode_escapes(escaped, units);
    if (!decoded)
        return decoded;
    ast::EString wide = ast::EString::from_utf16(units.data(), uint32_t(units.size()));
    identifier = wide.slice(allocator);
    token = keyword_of(identifier);
    return {};
}

JSONLexer::Status JSONLexer::decode_escapes(std::string_view content, std::u16string& out)
{
    const char* bytes = content.data();
    const size_t size = content.size();
    size_t at = 0;
    // Appends one code point as UTF-16. U+1F600 less 0x10000 is 0xF600; its upper ten bits give
    // D83D and its lower ten give DE00.
    auto append = [&](uint32_t cp) {
        if (cp <= 0xffff) {
            out.push_back(char16_t(cp));
        } else {
            cp -= 0x10000;
            out.push_back(char16_t(0xd800 + (cp >> 10)));
            out.push_back(char16_t(0xdc00 + (cp & 0x3ff)));
        }
    };
    while (at < size) {
        const uint8_t b = uint8_t(bytes[at]);
        if (b != '\\') {
            if (b < 0x80) {
                out.push_back(char16_t(b));
                ++at;
                continue;
            }
            lexer::DecodedCodePoint d = lexer::decode_utf8(bytes + at, size - at);
            // A malformed sequence gives one U+FFFD and advances a single byte, so its remaining
            // bytes are judged one at a time.
            if (d.code_point < 0 || d.invalid) {
                append(0xfffd);
                ++at;
                continue;
            }
            append(uint32_t(d.code_point));
            at += d.width;
            continue;
        }
        if (at + 1 >= size)
            break; // a trailing lone backslash gives nothing
        const char e = bytes[at + 1];
        at += 2;
        switch (e) {
        case '"': case '/': case '\\': case '8': case '9':
            out.push_back(char16_t(e));
            break;
        case 'b': out.push_back(0x08); break;
        case 'f': out.push_back(0x0c); break;
        case 'n': out.push_back(0x0a); break;
        case 'r': out.push_back(0x0d); break;
        case 't': out.push_back(0x09); break;
        case 'v': out.push_back(0x0b); break;
        case 'x': {
            const int byte = formats::hex_byte_at(bytes, size, at);
            if (byte < 0)
                return std::unexpected(syntax_error());
            out.push_back(char16_t(byte));
            at += 2;
            break;
        }
        case 'u': {
            const int32_t unit = formats::hex_unit_at(bytes, size, at);
            if (unit < 0)
                return std::unexpected(syntax_error());
            // The two escapes of a pair land next to each other, which already makes them a pair
            // in UTF-16; no joining step is needed.
            out.push_back(char16_t(unit)); // surrogates pass through unpaired
            at += 4;
            break;
        }
        default:
            return std::unexpected(syntax_error());
        }
    }
    return {};
}

// Returns the cheapest form that holds the text: the source bytes when nothing needs decoding,
// else decoded text in single bytes if it is all ASCII, else UTF-16. It works on the latest
// scanned string, so it must be called before next() reaches another one.
formats::Result<ast::EString> JSONLexer::to_estring(bool prefer_utf8)
{
    if (!string_needs_decoding)
        return ast::EString::from_utf8(string_content);
    // Text without escapes can stay UTF-8 if the caller wants that, but only when it is valid;
    // malformed bytes must take the decoding path, which replaces them.
    if (prefer_utf8 && std::memchr(string_content.data(), '\\', string_content.size()) == nullptr &&
        simdutf::validate_utf8(string_content.data(), string_content.size()))
        return ast::EString::from_utf8(string_content);
    // The scratch is overwritten by the next decoding on this thread, so the result is copied to
    // the lexer's heap below and never points into it.
    std::u16string& units = decode_scratch;
    units.clear();
    Status decoded = decode_escapes(string_content, units);
    if (!decoded)
        return std::unexpected(decoded.error());
    bool ascii = true;
    for (char16_t unit : units) {
        if (unit > 0x7f) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        // The decoded text can be empty, for instance when the content is a lone trailing
        // backslash; one byte is then requested anyway.
        auto* out = static_cast<char*>(ast_stores::allocate_from_heap(allocator, units.empty() ? 1 : units.size(), 1));
        for (size_t i = 0; i < units.size(); ++i)
            out[i] = char(units[i]);
        return ast::EString::from_utf8(std::string_view(out, units.size()));
    }
    const char* copy = heap_copy(allocator, units.data(), units.size() * 2);
    return ast::EString::from_utf16(reinterpret_cast<const char16_t*>(copy), uint32_t(units.size()));
}

// Handles binary, octal and hexadecimal itself and passes the rest to finish_decimal(). The first
// character is consumed up front, so the second one can reveal the base.
JSONLexer::Status JSONLexer::scan_number()
{
    token = Token::t_numeric_literal;
    const int32_t first = code_point;
    step();
    int radix = 0;
    bool legacy_octal = false;
    if (first == '0') {
        switch (code_point) {
        case 'b': case 'B': radix = 2; break;
        case 'o': case 'O': radix = 8; break;
        case 'x': case 'X': radix = 16; break;
        default:
            // A zero followed by an octal digit is the old octal form: `010` runs through 1 and
            // then 1 * 8 + 0 = 8. An underscore is led here too, and the loop below refuses it.
            if (code_point == '_' || (code_point >= '0' && code_point <= '7')) {
                radix = 8;
                legacy_octal = true;
            }
        }
    }
    if (radix == 0)
        return finish_decimal(false);
    if (!legacy_octal)
        step();
    double value = 0;
    bool any_digit = false;
    bool last_underscore = false;
    for (;;) {
        const int32_t c = code_point;
        if (c == '_') {
            // An underscore may stand only between digits, so `0x_1` and `0x1__2` fail.
            if (legacy_octal || !any_digit || last_underscore)
                return std::unexpected(syntax_error());
            last_underscore = true;
            step();
            continue;
        }
        int digit = strings::hex_digit_value(c);
        // A letter in a number that is not hexadecimal ends the loop instead of failing here. The
        // identifier check after the loop then refuses `0b1a`.
        if (digit < 0 || (digit >= 10 && radix != 16))
            break;
        if (digit >= radix) {
            // An 8 or 9 shows that the text was not octal after all, as in `019`. The lexer goes
            // back to the token start, loads the first digit again and reads the whole text as
            // decimal.
            if (legacy_octal && digit >= 8 && digit <= 9) {
                current = start;
                step();
                return finish_decimal(true);
            }
            return std::unexpected(syntax_error());
        }
        // Accumulates in a double, so long literals do not wrap around but lose precision above
        // 2^53.
        value = value * radix + digit;
        any_digit = true;
        last_underscore = false;
        step();
    }
    if (!any_digit)
        return std::unexpected(syntax_error());
    if (last_underscore) {
        end -= 1;
        return std::unexpected(syntax_error());
    }
    if (is_ident_char(code_point))
        return std::unexpected(syntax_error());
    number = value;
    return {};
}

// The decimal form from the token start; `is_reread` for a legacy octal text that held 8 or 9.
JSONLexer::Status JSONLexer::finish_decimal(bool is_reread)
{
    std::string_view text = contents();
    // `code_point` is the character after the first one (the first was consumed), except on a
    // re-read, where the first is in hand.
    if (is_reread)
        step();
    // Read from the text because `code_point` has already moved past it.
    const int32_t first = uint8_t(text[start]);
    const bool zero_lead = first == '0' && (code_point == '8' || code_point == '9');
    formats::DecimalScan scan;
    if (!formats::scan_decimal_tail(*this, scan, first == '.', zero_lead, true))
        return std::unexpected(syntax_error());
    if (scan.last_underscore) {
        end -= 1;
        return std::unexpected(syntax_error());
    }
    // A name character directly behind the number is refused, so `12px` does not split into two
    // tokens.
    if (is_ident_char(code_point))
        return std::unexpected(syntax_error());

    // Taken after the tail has been scanned, when `end` marks the end of the literal.
    std::string_view literal = raw();
    auto value = formats::decimal_literal_value(literal, scan);
    if (!value) {
        if (is_reread)
            return std::unexpected(fail_at(int32_t(start), "Invalid number " + std::string(literal)));
        return std::unexpected(fail_at(int32_t(start), "Invalid number"));
    }
    number = *value;
    return {};
}

} // namespace kiv

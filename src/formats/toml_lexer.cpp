/*
 * Turns TOML text into tokens, one for each call of next(). After step(), code_point holds the
 * lookahead, end is its offset and current the offset behind it, so the token under way spans
 * start to end. reset_at_start() has to run first, since it binds the source and log and loads the
 * first lookahead. next() skips blanks and comments, reads words and punctuation itself and hands
 * quotes and digits to the scan functions, which leave their results in string_value or number.
 * Messages go to the log; a returned error code only tells the caller to stop.
 */
#include "formats/toml_lexer.h"

#include <cstring>

#include "base/baby_vec.h"
#include "base/text_convert.h"
#include "formats/format_lexer_support.h"
#include "toolchain/lexer_utf8.h"

namespace kiv {

using Token = toml::Token;

namespace {

bool is_digit(int32_t c) { return formats::is_decimal_digit(c); }
// '@' may begin a word but not continue one, while digits, '-' and ':' may continue one but not
// begin it, so "a:b-1" is a single word.
bool is_word_start(int32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' || c == '@';
}
bool is_word_char(int32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '-' ||
           c == ':' || c == '_';
}
bool is_line_break(int32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

void append_utf8(BabyVec<char>& out, uint32_t cp)
{
    char buf[4];
    out.append_bytes(std::string_view(buf, strings::encode_utf8(cp, buf)));
}

// One code point of `bytes` (at least one byte): a byte that begins no sequence stands for itself,
// a malformed or cut-off sequence is U+FFFD over one byte.
lexer::DecodedCodePoint decode_one(const char* bytes, size_t available, bool cut_off_is_end)
{
    const uint8_t first = uint8_t(bytes[0]);
    if (first < 0x80)
        return {first, 1, false};
    if (utf8_sequence_length(first) < 2)
        return {first, 1, true};
    lexer::DecodedCodePoint d = lexer::decode_utf8(bytes, available);
    // A negative code point is taken as a sequence that runs past the available bytes. step()
    // wants that as end of input; the escape decoder passes false and gets a width of 1, so its
    // loop keeps moving forward.
    if (d.code_point < 0)
        return cut_off_is_end ? lexer::DecodedCodePoint {-1, 0, false} : lexer::DecodedCodePoint {0xfffd, 1, true};
    if (d.invalid)
        return {0xfffd, 1, true};
    return d;
}

// A line feed, carriage return, or U+2028 / U+2029 in UTF-8, at `at` (inside `text`).
bool line_break_at(std::string_view text, size_t at)
{
    const uint8_t b = uint8_t(text[at]);
    return b == '\n' || b == '\r' ||
           (b == 0xe2 && at + 2 < text.size() && uint8_t(text[at + 1]) == 0x80 &&
            (uint8_t(text[at + 2]) == 0xa8 || uint8_t(text[at + 2]) == 0xa9));
}

// `at` stands after a string's first quote: two more quotes open the multi-line form; a single one
// closes an empty string, which finishes the token and gives false.
bool open_string(TOMLLexer& lexer, char quote, size_t& at, bool& multiline)
{
    std::string_view text = lexer.contents();
    if (at < text.size() && text[at] == quote) {
        // With "" and then a space, no third quote follows and the string is empty. With """ the
        // two further quotes are skipped and `at` lands on the first byte of content.
        if (at + 1 < text.size() && text[at + 1] == quote) {
            multiline = true;
            at += 2;
        } else {
            lexer.string_value = {};
            lexer.current = at + 1;
            lexer.step();
            return false;
        }
    }
    return true;
}

} // namespace

// Keeps pointers to the source, the log and the heap, so all three must outlive the use of the
// lexer. Only the lookahead is loaded here; the caller still has to call next() for the first
// token.
void TOMLLexer::reset_at_start(const logger::Source& src, logger::Log& target, mi_heap_t* heap, bool redact)
{
    source = &src;
    log = &target;
    allocator = heap;
    redact_messages = redact;
    // A byte-order mark is no part of the document (standard TOML allows one in front).
    current = end = start = src.contents.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    prev_error_offset = -1;
    allow_double_bracket = true;
    has_newline_before = true;
    token = Token::t_end_of_file;
    step();
}

// Moves the lookahead on by one code point. At the end of the text, or where the last sequence is
// cut off, code_point becomes -1 and end the text size; further calls leave that state as it is.
void TOMLLexer::step()
{
    std::string_view text = contents();
    end = current;
    if (current >= text.size()) {
        end = text.size();
        code_point = -1;
        return;
    }
    lexer::DecodedCodePoint d = decode_one(text.data() + current, text.size() - current, true);
    if (d.code_point < 0) {
        end = text.size();
        current = text.size();
        code_point = -1;
        return;
    }
    code_point = d.code_point;
    current += d.width;
}

std::string_view TOMLLexer::raw() const { return formats::token_text(contents(), start, end); }

void TOMLLexer::add_range_error(int32_t offset, int32_t length, std::string text)
{
    // A second error at the same offset as the last one, such as a follow-up at the same token
    // start, is dropped. An error elsewhere in between lifts this.
    if (offset == prev_error_offset)
        return;
    prev_error_offset = offset;
    log->add_message(logger::Kind::error, source, logger::Range {offset, length}, std::move(text), {}, false,
                     redact_messages);
}

AnyErrorCode TOMLLexer::gated_syntax_error()
{
    // Any error already in the log, even one from before this lexer ran, suppresses the generic
    // text. The code is returned either way.
    if (log->errors == 0)
        add_error(int32_t(start), "Syntax Error");
    return formats::syntax_error_code();
}

// Only logs. Nothing is returned, so a caller that does not fail by itself carries on with the
// current token.
void TOMLLexer::expected(std::string_view text)
{
    std::string message = "Expected ";
    message += text;
    message += " but found ";
    if (start >= contents().size())
        message += "end of file";
    else
        message += raw();
    add_range_error(int32_t(start), int32_t(end > start ? end - start : 0), std::move(message));
}

void TOMLLexer::unexpected()
{
    if (end < start)
        start = end;
    const int32_t length = int32_t(end - start);
    if (start >= contents().size())
        add_range_error(int32_t(start), length, "Unexpected end of file");
    else
        add_range_error(int32_t(start), length, "Unexpected " + std::string(raw()));
}

TOMLLexer::Status TOMLLexer::next()
{
    // True at offset 0, so that the first line may start with ';'. Later it becomes true only when
    // the loop below passes a line break before the token.
    has_newline_before = end == 0;
    for (;;) {
        start = end;
        token = Token::t_end_of_file;
        const int32_t c = code_point;
        switch (c) {
        case -1:
            return {};
        case '\t': case ' ':
            step();
            continue;
        case '\n': case '\r': case 0x2028: case 0x2029:
            step();
            has_newline_before = true;
            continue;
        case ';':
            if (!has_newline_before) {
                add_error(int32_t(start), "Unexpected semicolon");
                return std::unexpected(formats::syntax_error_code());
            }
            [[fallthrough]];
        case '#':
            // Stops in front of the line break, so that the next round sees it and sets
            // has_newline_before.
            while (code_point != -1 && !is_line_break(code_point))
                step();
            continue;
        case '=': step(); token = Token::t_equal; return {};
        case ':': step(); token = Token::t_colon; return {};
        case ',': step(); token = Token::t_comma; return {};
        case '+': step(); token = Token::t_plus; return {};
        case '-': step(); token = Token::t_minus; return {};
        case '{': step(); token = Token::t_open_brace; return {};
        case '}': step(); token = Token::t_close_brace; return {};
        case '[':
            step();
            // With the flag on, "[[" is one token for a table-array header. With it off, "[[1]]"
            // opens as two t_open_bracket, as nested arrays need. "[]" is one token, but "[ ]"
            // comes out as two.
            if (code_point == '[' && allow_double_bracket) {
                step();
                token = Token::t_open_bracket_double;
            } else if (code_point == ']') {
                step();
                token = Token::t_empty_array;
            } else {
                token = Token::t_open_bracket;
            }
            return {};
        case ']':
            step();
            if (code_point == ']' && allow_double_bracket) {
                step();
                token = Token::t_close_bracket_double;
            } else {
                token = Token::t_close_bracket;
            }
            return {};
        case '.':
            // current already lies behind the dot, so peek_byte() sees the byte after it: ".5" is
            // a number, ".a" a dot and then a word. At the end of the text the -1 is outside the
            // range and gives a dot.
            if (!(peek_byte() >= '0' && peek_byte() <= '9')) {
                step();
                token = Token::t_dot;
                return {};
            }
            return scan_number();
        case '"':
            return scan_basic_string();
        case '\'':
            return scan_literal_string();
        default:
            break;
        }
        if (is_digit(c))
            return scan_number();
        if (is_word_start(c)) {
            step();
            while (is_word_char(code_point))
                step();
            identifier = raw();
            token = identifier == "true" ? Token::t_true : identifier == "false" ? Token::t_false : Token::t_identifier;
            return {};
        }
        // Starts no token: report the character and end here.
        step();
        // The step above put the character between start and end, so the message can quote it. The
        // call still succeeds, with t_end_of_file: the caller sees the end of the text, and only
        // the log shows the failure.
        unexpected();
        token = Token::t_end_of_file;
        return {};
    }
}

// Finds the closing quote by bytes, without stepping, then sets current and steps once to bring
// the lookahead back in line. Bytes are enough because quotes, backslashes and line feeds never
// occur inside a multi-byte UTF-8 sequence.
TOMLLexer::Status TOMLLexer::scan_basic_string()
{
    token = Token::t_string_literal;
    std::string_view text = contents();
    const size_t size = text.size();
    size_t at = current; // after the opening quote
    bool multiline = false;
    if (!open_string(*this, '"', at, multiline))
        return {};
    const size_t content_start = at;
    bool has_escape = false;
    for (;;) {
        if (at >= size) {
            add_error(int32_t(start), "Unterminated basic string");
            return std::unexpected(formats::syntax_error_code());
        }
        const uint8_t b = uint8_t(text[at]);
        if (b == '\\') {
            has_escape = true;
            // Skipping the byte after a backslash keeps an escaped quote or backslash from ending
            // the string: in "a\"b" the inner quote is jumped over. The size check stops `at` from
            // passing the end.
            at += at + 1 < size ? 2 : 1;
            continue;
        }
        if (b == '"') {
            if (!multiline)
                break;
            if (at + 2 < size && text[at + 1] == '"' && text[at + 2] == '"')
                break;
            ++at;
            continue;
        }
        if (!multiline && line_break_at(text, at)) {
            add_error(int32_t(start), "Unterminated basic string (single-line)");
            return std::unexpected(formats::syntax_error_code());
        }
        ++at;
    }
    std::string_view content = text.substr(content_start, at - content_start);
    current = at + (multiline ? 3 : 1);
    step();
    // Without escapes the value is a view into the source; only a string with a backslash costs a
    // buffer.
    if (!has_escape) {
        string_value = content;
        return {};
    }
    auto decoded = multiline ? decode_multiline_escapes(content) : decode_basic_escapes(content);
    if (!decoded)
        return std::unexpected(decoded.error());
    string_value = *decoded;
    return {};
}

// Same byte scan as for basic strings, but a backslash is ordinary text, so 'C:\' ends at the
// quote after it. string_value needs no decoding and no buffer.
TOMLLexer::Status TOMLLexer::scan_literal_string()
{
    token = Token::t_string_literal;
    std::string_view text = contents();
    const size_t size = text.size();
    size_t at = current;
    bool multiline = false;
    if (!open_string(*this, '\'', at, multiline))
        return {};
    const size_t content_start = at;
    for (;;) {
        if (at >= size) {
            add_error(int32_t(start), "Unterminated string literal");
            return std::unexpected(formats::syntax_error_code());
        }
        const uint8_t b = uint8_t(text[at]);
        if (b == '\'') {
            if (!multiline)
                break;
            if (at + 2 < size && text[at + 1] == '\'' && text[at + 2] == '\'')
                break;
        } else if (!multiline && line_break_at(text, at)) {
            add_error(int32_t(start), "Unterminated string literal (single-line)");
            return std::unexpected(formats::syntax_error_code());
        }
        ++at;
    }
    string_value = text.substr(content_start, at - content_start);
    current = at + (multiline ? 3 : 1);
    step();
    return {};
}

formats::Result<std::string_view> TOMLLexer::decode_basic_escapes(std::string_view content)
{
    return decode_escapes(content, false);
}
formats::Result<std::string_view> TOMLLexer::decode_multiline_escapes(std::string_view content)
{
    return decode_escapes(content, true);
}

// Copies content into a heap buffer, replacing escapes and turning CR and CR LF into LF. content
// must be a slice of contents(), because error offsets come from the distance between the two
// pointers. On success the buffer stays allocated behind the returned view; on failure fail()
// frees it.
formats::Result<std::string_view> TOMLLexer::decode_escapes(std::string_view content, bool multiline)
{
    BabyVec<char> out;
    out.allocator = allocator ? allocator : mi_heap_get_default();
    out.grow(content.size());
    // The message has to be logged beforehand: this only frees the buffer and passes the code on.
    auto fail = [&](AnyErrorCode code) -> formats::Result<std::string_view> {
        mi_free(out.items);
        return std::unexpected(code);
    };
    const char* bytes = content.data();
    const size_t size = content.size();
    size_t at = 0;
    while (at < size) {
        const uint8_t b = uint8_t(bytes[at]);
        if (b != '\\') {
            if (b == '\r') {
                out.append('\n');
                at += (at + 1 < size && bytes[at + 1] == '\n') ? 2 : 1;
                continue;
            }
            if (b < 0x80) {
                out.append(char(b));
                ++at;
                continue;
            }
            lexer::DecodedCodePoint d = decode_one(bytes + at, size - at, false);
            append_utf8(out, uint32_t(d.code_point));
            at += d.width;
            continue;
        }
        const size_t escape_start = at;
        ++at;
        if (at >= size)
            break;
        const uint8_t e = uint8_t(bytes[at]);
        ++at;
        switch (e) {
        case 'b': out.append(8); break;
        case 'f': out.append(12); break;
        case 'n': out.append(10); break;
        case 'r': out.append(13); break;
        case 't': out.append(9); break;
        case 'v': out.append(11); break;
        case 'x': {
            if (multiline)
                return fail(gated_syntax_error());
            const int byte = formats::hex_byte_at(bytes, size, at);
            if (byte < 0)
                return fail(gated_syntax_error());
            // The value is a code point, not a raw byte: "\xe9" gives U+00E9, which is the two
            // bytes C3 A9 in the output.
            append_utf8(out, uint32_t(byte));
            at += 2;
            break;
        }
        case 'u': {
            if (at < size && bytes[at] == '{') {
                ++at;
                const size_t digits_start = at;
                uint64_t value = 0;
                bool too_big = false;
                while (at < size && bytes[at] != '}') {
                    int v = strings::hex_digit_value(uint8_t(bytes[at]));
                    if (v < 0)
                        return fail(gated_syntax_error());
                    value = value * 16 + uint64_t(v);
                    // Once raised, too_big stays set, so later digits that overflow value cannot
                    // hide the error. The largest accepted value is 10ffff; 110000 raises the
                    // flag.
                    if (value > 0x10ffff)
                        too_big = true;
                    ++at;
                }
                if (at == digits_start && at < size)
                    return fail(gated_syntax_error()); // "\u{}"
                const size_t digits_end = at;
                if (at < size)
                    ++at; // "}"
                if (too_big) {
                    // The range covers the digits alone, without the braces. The call then
                    // succeeds with the text decoded up to this escape; the rest of the content is
                    // dropped, and the error shows only in the log.
                    add_range_error(int32_t((content.data() - contents().data()) + digits_start),
                                    int32_t(digits_end - digits_start), "Unicode escape sequence is out of range");
                    string_value = std::string_view(out.items, out.len);
                    return std::string_view(out.items, out.len);
                }
                append_utf8(out, uint32_t(value));
                break;
            }
            const int32_t unit = formats::hex_unit_at(bytes, size, at);
            if (unit < 0)
                return fail(gated_syntax_error());
            at += 4;
            append_utf8(out, uint32_t(unit));
            break;
        }
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
            uint32_t value = e - '0';
            size_t digits = 1;
            // Takes up to three digits as long as the value stays below 256. "\101" runs through
            // 1, 8 and 65, an 'A'; "\400" stops at 32, since 32 * 8 is 256, and its last '0' stays
            // as text.
            while (digits < 3 && at < size && bytes[at] >= '0' && bytes[at] <= '7' &&
                   value * 8 + uint32_t(bytes[at] - '0') < 256) {
                value = value * 8 + uint32_t(bytes[at] - '0');
                ++at;
                ++digits;
            }
            if (at >= size && digits < 3 && !(digits == 1 && value == 0))
                return fail(gated_syntax_error());
            if (at < size && (bytes[at] == '8' || bytes[at] == '9')) {
                const int32_t offset = int32_t((content.data() - contents().data()) + escape_start);
                add_range_error(offset, int32_t(at - escape_start), "Invalid legacy octal literal");
            }
            append_utf8(out, value);
            break;
        }
        case '\n': case '\r':
            // scan_basic_string() jumps over the byte after a backslash, so an escaped line feed
            // in a single-line string is first caught here.
            if (!multiline) {
                add_error(int32_t(start), "Unexpected end of line");
                return fail(formats::syntax_error_code());
            }
            if (e == '\r' && at < size && bytes[at] == '\n')
                ++at;
            // The backslash and the line break go; following whitespace stays.
            break;
        default:
            if (e == 0xe2 && at + 1 < size && uint8_t(bytes[at]) == 0x80 &&
                (uint8_t(bytes[at + 1]) == 0xa8 || uint8_t(bytes[at + 1]) == 0xa9)) {
                if (!multiline) {
                    add_error(int32_t(start), "Unexpected end of line");
                    return fail(formats::syntax_error_code());
                }
                at += 2;
                break;
            }
            if (e < 0x80) {
                out.append(char(e)); // the character itself: quotes, backslash, "/", "8", "9", letters
            } else {
                // Backs up by one to decode from the lead byte, which `at` has already passed;
                // hence width - 1 below. For "\é" (C3 A9) the width is 2 and `at` moves by 1.
                lexer::DecodedCodePoint d = decode_one(bytes + at - 1, size - at + 1, false);
                append_utf8(out, uint32_t(d.code_point));
                at += d.width - 1;
            }
            break;
        }
    }
    return std::string_view(out.items, out.len);
}

// Entered with the lookahead on a digit or a dot. Prefixed and leading-zero forms are computed
// here digit by digit, the rest goes to the shared decimal helpers. The result is a double, so
// integers above 2^53 may lose their low digits.
TOMLLexer::Status TOMLLexer::scan_number()
{
    token = Token::t_numeric_literal;
    const int32_t first = code_point;
    step();
    const bool began_with_dot = first == '.';
    if (first == '0') {
        int base = 0;
        if (code_point == 'b' || code_point == 'B')
            base = 2;
        else if (code_point == 'o' || code_point == 'O')
            base = 8;
        else if (code_point == 'x' || code_point == 'X')
            base = 16;
        if (base) {
            step();
            int d = strings::hex_digit_value(code_point);
            if (d < 0 || d >= base)
                return std::unexpected(gated_syntax_error());
            double value = 0;
            bool last_underscore = false;
            for (;;) {
                if (code_point == '_') {
                    if (last_underscore)
                        return std::unexpected(gated_syntax_error());
                    last_underscore = true;
                    step();
                    continue;
                }
                d = strings::hex_digit_value(code_point);
                if (d < 0)
                    break;
                if (d >= base)
                    return std::unexpected(gated_syntax_error());
                // For "0x1_F" the value goes 1, then 1 * 16 + 15 = 31; the single underscore is
                // skipped without touching it.
                value = value * base + d;
                last_underscore = false;
                step();
            }
            number = value;
            return {};
        }
        if (code_point == '_' || (code_point >= '0' && code_point <= '7')) {
            double value = 0;
            bool decimal_digit = false;
            while (is_digit(code_point) || code_point == '_') {
                if (code_point == '_')
                    return std::unexpected(gated_syntax_error());
                // An 8 or 9 shows that the number is decimal after all: "017" is 1 * 8 + 7 = 15,
                // but "0189" is read again from raw() as a decimal.
                if (code_point >= '8')
                    decimal_digit = true;
                value = value * 8 + (code_point - '0');
                step();
            }
            if (code_point == 'n')
                return std::unexpected(gated_syntax_error());
            if (decimal_digit) {
                auto parsed = formats::decimal_to_double(raw());
                if (!parsed) {
                    add_error(int32_t(start), "Invalid number " + std::string(raw()));
                    return std::unexpected(formats::syntax_error_code());
                }
                value = *parsed;
            }
            number = value;
            return {};
        }
    }
    // "08" and "09" miss the octal branch above, whose test wants 0 to 7 as the second digit, and
    // reach the decimal scan with zero_lead set.
    const bool zero_lead = first == '0' && (code_point == '8' || code_point == '9');
    formats::DecimalScan scan;
    if (!formats::scan_decimal_tail(*this, scan, began_with_dot, zero_lead, !zero_lead))
        return std::unexpected(gated_syntax_error());
    auto value = formats::decimal_literal_value(raw(), scan);
    if (!value) {
        add_error(int32_t(start), "Invalid number");
        return std::unexpected(formats::syntax_error_code());
    }
    number = *value;
    return {};
}

} // namespace kiv

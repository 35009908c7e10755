// JSX tokens: names with "-" and one namespace colon and attribute strings without escapes inside
// a tag; raw text between tags with the JSX white-space rule and HTML character references.

#include <cstring>

#include "toolchain/lexer.h"
#include "toolchain/lexer_utf8.h"

namespace kiv::lexer {

using enum TokenKind;

namespace {

LexerResult fail(LexerError error) { return std::unexpected(error); }

// The two failures differ in the message logged by decode_jsx_entities; both put the same U+FFFD
// into the output.
enum class NumericEntity : uint8_t { ok, invalid, too_big };

// The digits of "&#...;" as a signed 32-bit value: an optional sign, "_" only between digits,
// letters as digits from 10 below the radix.
NumericEntity parse_numeric_entity(std::string_view digits, int radix, uint32_t& code_point)
{
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // The sign is already gone here, so "+", "_1" and "-1_" are refused, while "1_0" passes and
    // reads as 10.
    if (digits.empty() || digits.front() == '_' || digits.back() == '_')
        return NumericEntity::invalid;
    int64_t value = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c == '_')
            continue;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
            d = (c | 0x20) - 'a' + 10;
        else
            return NumericEntity::invalid;
        // Letters get a value before the radix has a say: in "1a" the "a" is 10, which radix 10
        // refuses and radix 16 accepts, giving 26.
        if (d >= radix)
            return NumericEntity::invalid;
        value = value * radix + d;
        // Clamping keeps a digit run of any length from overflowing the 64-bit value. The loop
        // still goes on, because a bad character further along makes the text invalid rather than
        // too big.
        if (value > int64_t(0x80000000))
            overflow = true, value = int64_t(0x80000000);
    }
    if (negative)
        value = -value;
    if (overflow || value > 0x7fffffff || value < -int64_t(0x80000000))
        return NumericEntity::too_big;
    // Taken as unsigned: every negative value but zero is beyond U+10FFFF.
    if (uint32_t(int32_t(value)) > 0x10ffff)
        return NumericEntity::too_big;
    code_point = uint32_t(value);
    return NumericEntity::ok;
}

} // namespace

// Appends `text` to `out` as UTF-16 in one pass, trying each "&" as a reference up to the next
// ";". A name that jsx_entity does not know is no error: the "&" stays as text. A bad numeric
// reference is logged where reporting is allowed and becomes U+FFFD, and since there is no failure
// result, decoding goes on after it.
void Lexer::decode_jsx_entities(std::string_view text, std::vector<char16_t>& out)
{
    size_t i = 0;
    while (i < text.size()) {
        const DecodedCodePoint d = decode_utf8(text.data() + i, text.size() - i);
        const int32_t c = d.code_point < 0 ? 0xfffd : d.code_point;
        // A negative code point takes the whole rest of the text as its width, so a single U+FFFD
        // is added and the loop ends.
        const size_t width = d.code_point < 0 ? text.size() - i : d.width;
        if (c != '&') {
            append_utf16(out, uint32_t(c));
            i += width;
            continue;
        }
        // With "&" as the last byte the search length is 0 and memchr returns null. "&;" is kept
        // as text too, so the name below has at least one character and name[0] can be read.
        const void* semicolon = std::memchr(text.data() + i + 1, ';', text.size() - i - 1);
        if (!semicolon || static_cast<const char*>(semicolon) == text.data() + i + 1) {
            out.push_back(u'&');
            i += 1;
            continue;
        }
        const size_t close = size_t(static_cast<const char*>(semicolon) - text.data());
        const std::string_view name = text.substr(i + 1, close - i - 1);
        if (name[0] == '#') {
            std::string_view digits = name.substr(1);
            int radix = 10;
            // A lowercase "x" selects radix 16, so "&#x41;" gives 65. The size test leaves "&#x;"
            // in radix 10, where "x" is not a digit and the reference is invalid.
            if (digits.size() > 1 && digits[0] == 'x') {
                radix = 16;
                digits.remove_prefix(1);
            }
            uint32_t value = 0;
            const NumericEntity result = parse_numeric_entity(digits, radix, value);
            if (result == NumericEntity::ok) {
                append_utf16(out, value);
            } else {
                // The error is placed at the start of the token, since this function gets a slice
                // without its offset in the source.
                if (can_report(start)) {
                    std::string message = result == NumericEntity::invalid ? "Invalid JSX entity escape: "
                                                                             : "JSX entity escape is too big: ";
                    message += name;
                    add_error(start, message);
                }
                out.push_back(u'\xfffd');
            }
            i = close + 1;
            continue;
        }
        if (const auto entity = jsx_entity(name)) {
            append_utf16(out, *entity);
            i = close + 1;
            continue;
        }
        // One byte is consumed, not the text up to the semicolon, so a reference in between is
        // still found: in "&x &lt;" the name "x &lt" fails, and the second "&" then gives "<".
        out.push_back(u'&');
        i += 1;
    }
}

// Splits the text at line terminators, trims the lines, drops those without content and joins the
// rest with one space, so a line break, "  Hello", a line break and "  world" give "Hello world".
// White space before the first line's content and after the last line's content is kept. If no
// line has content, `out` stays as it was.
void Lexer::fix_whitespace_and_decode_jsx_entities(std::string_view text, std::vector<char16_t>& out)
{
    const size_t initial = out.size();
    size_t content_start = 0; // the first line keeps its leading white space
    bool content_start_set = true;
    bool has_content = false;
    size_t last_non_whitespace_end = 0;
    size_t i = 0;
    while (i < text.size()) {
        const DecodedCodePoint d = decode_utf8(text.data() + i, text.size() - i);
        const int32_t c = d.code_point < 0 ? 0xfffd : d.code_point;
        const size_t width = d.code_point < 0 ? text.size() - i : d.width;
        if (is_line_terminator(c)) {
            if (has_content) {
                // Compared with the size at entry, not with zero, so units already in `out` do not
                // cause a joining space.
                if (out.size() != initial)
                    out.push_back(u' ');
                // Trimming comes before decoding: a reference such as "&#32;" counts as content by
                // its "&", and the space it stands for survives at the edge of a line.
                decode_jsx_entities(text.substr(content_start, last_non_whitespace_end - content_start), out);
            }
            content_start_set = false;
            has_content = false;
        } else if (!is_whitespace(c)) {
            if (!content_start_set) {
                content_start = i;
                content_start_set = true;
            }
            has_content = true;
            last_non_whitespace_end = i + width;
        }
        i += width;
    }
    // The last line has no terminator to trigger the branch above. Its slice runs to the end of
    // the text, so "a ", a line break and " b " give "a b ", with the final space kept.
    if (has_content) {
        if (out.size() != initial)
            out.push_back(u' ');
        decode_jsx_entities(text.substr(content_start), out);
    }
}

// Expects the opening quote as the current code point. Scans to the closing quote, noting on the
// way whether the bytes can be used as they are: if so the value is a view of the source (form 0),
// otherwise it is decoded to UTF-16 in the arena (form 1).
LexerResult Lexer::jsx_attribute_string(char quote)
{
    step();
    const size_t text_start = end;
    bool needs_decoding = false;
    for (;;) {
        if (code_point == -1) {
            start = text_start - 1;
            return syntax_error();
        }
        if (code_point == uint8_t(quote))
            break;
        // Form 0 hands the source bytes over unchanged as a byte string, so references and
        // characters beyond ASCII have to take the decoding path.
        if (code_point == '&' || code_point >= 0x80) {
            needs_decoding = true;
        } else if (code_point == '\\') {
            const int after = peek_byte();
            if (after == 'u' || after == 0 || after == 0x08 || after == 0x09 || after == 0x0b || after == 0x0c)
                needs_decoding = true;
            // The backslash does not escape the quote, which closes the string on the next turn of
            // the loop. The range kept here covers both bytes, starting at the backslash.
            if (after == uint8_t(quote)) {
                previous_backslash_quote_in_jsx = logger::Range{to_loc(end), 2};
            }
        }
        step();
    }
    // `end` is still at the closing quote, so the text has to be taken before the next step moves
    // past it.
    const std::string_view text = contents().substr(text_start, end - text_start);
    step();
    token = t_string_literal;
    string_literal_start = text_start - 1;
    if (!needs_decoding) {
        string_literal_raw = text;
        string_literal_form = 0;
        return {};
    }
    // The scratch vector is moved out and put back afterwards, which keeps its capacity for the
    // next literal. The token's value refers to the arena copy, not to this buffer.
    std::vector<char16_t> units = std::move(temp_buffer_u16);
    units.clear();
    fix_whitespace_and_decode_jsx_entities(text, units);
    string_literal_raw = copy_units_to_arena(units);
    string_literal_form = 1;
    temp_buffer_u16 = std::move(units);
    return {};
}

// Reads one token between "<" and ">" of a tag. White space, line ends and comments go back to the
// top of the loop, where `start` is set again, so the token does not include them, while
// has_newline_before is cleared once and collects the line breaks of everything skipped.
// Punctuation is taken one character at a time: "</" is two tokens.
LexerResult Lexer::next_inside_jsx_element()
{
    has_newline_before = false;
    for (;;) {
        start = end;
        token = t_end_of_file;
        switch (code_point) {
        case -1:
            return {};
        case '\n': case '\r': case 0x2028: case 0x2029:
            step();
            has_newline_before = true;
            continue;
        case '.': step(); token = t_dot; return {};
        case '<': step(); token = t_less_than; return {};
        case '=': step(); token = t_equals; return {};
        case '>': step(); token = t_greater_than; return {};
        case '{': step(); token = t_open_brace; return {};
        case '}': step(); token = t_close_brace; return {};
        case '/':
            step();
            if (code_point == '/') {
                // The line terminator is left in place, so the next turn of the outer loop
                // consumes it and sets has_newline_before.
                while (code_point != -1 && !is_line_terminator(code_point))
                    step();
                continue;
            }
            if (code_point == '*') {
                step();
                for (;;) {
                    if (code_point == -1) {
                        start = end;
                        add_error(start, "Expected \"*/\" to terminate multi-line comment");
                        return fail(LexerError::SyntaxError);
                    }
                    if (code_point == '*') {
                        step();
                        if (code_point == '/') {
                            step();
                            break;
                        }
                        continue;
                    }
                    if (is_line_terminator(code_point))
                        has_newline_before = true;
                    step();
                }
                continue;
            }
            token = t_slash;
            return {};
        case '"':
        case '\'':
            return jsx_attribute_string(char(code_point));
        default:
            if (is_whitespace(code_point)) {
                step();
                continue;
            }
            if (code_point >= 0 && is_identifier_start(code_point)) {
                step();
                while (code_point == '-' || (code_point >= 0 && is_identifier_part(code_point)))
                    step();
                if (code_point == ':') {
                    step();
                    // The part after the colon has to begin like a name, so "a:" and "a:-b" fail.
                    // A second colon is not taken: "a:b:c" ends its token after "a:b".
                    if (code_point < 0 || !is_identifier_start(code_point)) {
                        if (can_report(end)) {
                            std::string message = "Expected identifier after \"";
                            message += contents().substr(start, end - start);
                            message += "\" in namespaced JSX name";
                            add_error(end, message);
                        }
                        return fail(LexerError::SyntaxError);
                    }
                    step();
                    while (code_point == '-' || (code_point >= 0 && is_identifier_part(code_point)))
                        step();
                }
                identifier = contents().substr(start, end - start);
                token = t_identifier;
                return {};
            }
            // A character that fits nothing else is consumed and returned as a t_syntax_error
            // token with a successful result, so the caller has to look at the token.
            step();
            token = t_syntax_error;
            return {};
        }
    }
}

// Reads one child between tags: "<", "{" or a run of text. Other characters, such as ">", "}" and
// quotes, are part of the text. End of input is a token when no text precedes it and a syntax
// error when it cuts a run short.
LexerResult Lexer::next_jsx_child()
{
    has_newline_before = false;
    for (;;) {
        start = end;
        token = t_end_of_file;
        switch (code_point) {
        case -1:
            return {};
        case '<':
            step();
            token = t_less_than;
            return {};
        case '{':
            step();
            token = t_open_brace;
            return {};
        default:
            break;
        }
        bool needs_decoding = false;
        const char* bytes = contents().data();
        const size_t length = contents().size();
        while (code_point != '<' && code_point != '{') {
            if (code_point == -1)
                return syntax_error();
            if (code_point == '&' || code_point >= 0x80 || is_line_terminator(code_point)) {
                needs_decoding = true;
            } else {
                // Plain ASCII text is skipped without decoding (line feeds still go through `step`).
                size_t at = current;
                while (at < length) {
                    const uint8_t b = uint8_t(bytes[at]);
                    if (b == '<' || b == '{' || b == '&' || b == '\n' || b == '\r' || b >= 0x80)
                        break;
                    ++at;
                }
                // `current` is the offset after the code point already read. Moving it to the next
                // byte of interest makes the step below land there: from the "h" of "hello<" it
                // goes straight to "<".
                current = at;
            }
            step();
        }
        const std::string_view text = contents().substr(start, end - start);
        token = t_string_literal;
        string_literal_start = start;
        if (!needs_decoding) {
            string_literal_raw = text;
            string_literal_form = 0;
            return {};
        }
        std::vector<char16_t> units = std::move(temp_buffer_u16);
        units.clear();
        fix_whitespace_and_decode_jsx_entities(text, units);
        // The run folded to nothing, so it yields no token. The code point is now "<" or "{",
        // which the next turn returns with has_newline_before set.
        if (units.empty()) {
            temp_buffer_u16 = std::move(units);
            has_newline_before = true;
            continue;
        }
        string_literal_raw = copy_units_to_arena(units);
        string_literal_form = 1;
        temp_buffer_u16 = std::move(units);
        return {};
    }
}

} // namespace kiv::lexer

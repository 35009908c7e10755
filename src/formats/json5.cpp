// The JSON5 tokenizer and parser.

#include "formats/json5.h"

#include <cmath>
#include <vector>

#include "base/identifier.h"
#include "sys/stack_check.h"
#include "base/text_helpers.h"
#include "base/text_convert.h"

namespace kiv {

using ast::EArray;
using ast::EObject;
using ast::EString;
using ast::Expr;
using ast::ExprTag;
using Token = JSON5Parser::Token;

namespace {

bool is_hex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for characters that passed is_hex. Digits sort below letters, and the OR with 0x20
// folds upper case to lower: 'B' (0x42) becomes 'b' (0x62), which gives 11.
int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_identifier_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_'; }

void append_code_point(BabyVec<uint8_t>& out, uint32_t cp)
{
    // Surrogates too, as their three-byte form.
    char buf[4];
    out.append_bytes(std::string_view(buf, strings::encode_utf8(cp, buf)));
}

// The view points into the buffer's own storage; nothing is copied. read_string and
// read_identifier return it without freeing the buffer, and free by hand only on their failure
// paths.
std::string_view view_of(const BabyVec<uint8_t>& bytes)
{
    // A buffer that was never written to may have no storage, so the empty case gets a literal
    // with a non-null pointer.
    if (bytes.len == 0)
        return std::string_view("", 0);
    return std::string_view(reinterpret_cast<const char*>(bytes.items), bytes.len);
}

// Depends on the order of the enumerators: kinds up to InvalidIdentifierStart are placed at the
// read position. EndOfInput comes after that boundary and has its own branch in parse(). A new
// kind that should point at where scanning stopped must be declared before the boundary.
bool reported_at_scan(JSON5Error error) { return error <= JSON5Error::InvalidIdentifierStart; }

} // namespace

std::string_view json5_error_message(JSON5Error error)
{
    switch (error) {
    case JSON5Error::UnexpectedCharacter: return "Unexpected character";
    case JSON5Error::UnterminatedString: return "Unterminated string";
    case JSON5Error::UnterminatedComment: return "Unterminated multi-line comment";
    case JSON5Error::EndOfInputInEscape: return "Unexpected end of input in escape sequence";
    case JSON5Error::InvalidNumber: return "Invalid number";
    case JSON5Error::LeadingZeros: return "Leading zeros are not allowed in JSON5";
    case JSON5Error::InvalidHexNumber: return "Invalid hex number";
    case JSON5Error::InvalidHexEscape: return "Invalid hex escape";
    case JSON5Error::InvalidUnicodeEscape: return "Invalid unicode escape: expected 4 hex digits";
    case JSON5Error::OctalEscape: return "Octal escape sequences are not allowed in JSON5";
    case JSON5Error::InvalidIdentifierStart: return "Invalid identifier start character";
    case JSON5Error::EndOfInput: return "Unexpected end of input";
    case JSON5Error::UnexpectedToken: return "Unexpected token";
    case JSON5Error::ExpectedColon: return "Expected ':' after object key";
    case JSON5Error::ExpectedComma: return "Expected ','";
    case JSON5Error::ExpectedCloseBrace: return "Expected '}'";
    case JSON5Error::ExpectedCloseBracket: return "Expected ']'";
    case JSON5Error::UnterminatedObject: return "Unterminated object";
    case JSON5Error::UnterminatedArray: return "Unterminated array";
    case JSON5Error::TrailingToken: return "Unexpected token after JSON5 value";
    case JSON5Error::StackOverflow:
    case JSON5Error::OutOfMemory: return {};
    }
    return {};
}

// ---- tokenizer ----

std::pair<uint32_t, uint32_t> JSON5Parser::decode_code_point(uint64_t at) const
{
    const int first = byte_at(at);
    // A length of 0 means there is nothing at this offset. The other results have a length of at
    // least 1, so a caller that advances by it cannot get stuck.
    if (first < 0)
        return {0, 0};
    if (first < 0x80)
        return {uint32_t(first), 1};
    uint32_t length = first >= 0xF0 && first <= 0xF4 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 && first < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the input falls back to its first byte, as does a byte that
    // cannot lead a sequence.
    if (length == 0 || at + length > input.size())
        return {uint32_t(first), 1};
    uint32_t cp = uint32_t(first) & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (uint32_t i = 1; i < length; i++) {
        const int c = byte_at(at + i);
        if ((c & 0xC0) != 0x80)
            return {uint32_t(first), 1};
        // Each continuation byte adds six bits. E2 80 A8 starts as 2, becomes 0x80 after the
        // second byte and 0x2028 after the third.
        cp = (cp << 6) | uint32_t(c & 0x3F);
    }
    // Rejects forms longer than the value needs, and four-byte values past U+10FFFF. Two-byte
    // forms need no test because lead bytes C0 and C1 were given no length above. Surrogates are
    // not tested for and pass through.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    if (overlong)
        return {uint32_t(first), 1};
    return {cp, length};
}

uint32_t JSON5Parser::unicode_space_length(uint64_t at) const
{
    const int c = byte_at(at);
    // Leaves early for the end of input (-1), for ASCII, which next_token handles itself, and for
    // bytes too low to lead a multi-byte character.
    if (c < 0xC2)
        return 0;
    auto [cp, length] = decode_code_point(at);
    // When decoding falls back to the lead byte alone, the value is between 0xC2 and 0xFF and
    // matches none of these cases, so a stray byte is not skipped as a space.
    switch (cp) {
    case 0x00A0: case 0xFEFF: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return length;
    default:
        return cp >= 0x2000 && cp <= 0x200A ? length : 0;
    }
}

bool JSON5Parser::is_identifier_byte_at(uint64_t at) const
{
    const int c = byte_at(at);
    return c >= 0x80 || is_ascii_identifier_start(c) || is_digit(c) || c == '\\';
}

JSON5Parser::Result<uint32_t> JSON5Parser::read_hex4()
{
    if (position + 4 > input.size())
        return std::unexpected(JSON5Error::InvalidUnicodeEscape);
    uint32_t cp = 0;
    for (int i = 0; i < 4; i++) {
        const int c = byte_at(position + uint64_t(i));
        if (!is_hex(c))
            return std::unexpected(JSON5Error::InvalidUnicodeEscape);
        cp = cp * 16 + uint32_t(hex_value(c));
    }
    // Moves only once all four digits are good, so after a failure the position still stands where
    // the digits should begin. `00e9` builds up as 0, 0, 14, 233.
    position += 4;
    return cp;
}

// Skips whitespace and comments, records where the token starts, then picks a reader by the first
// byte. On success the position is just past the token. On failure `token` keeps its previous
// kind, and parse() relies on that when it words an end-of-input error.
JSON5Parser::Result<void> JSON5Parser::next_token()
{
    for (;;) {
        const int c = byte_at(position);
        if (c == ' ' || (c >= 9 && c <= 13)) {
            position++;
            continue;
        }
        if (const uint32_t length = unicode_space_length(position)) {
            position += length;
            continue;
        }
        if (c == '/') {
            const int next = byte_at(position + 1);
            if (next == '*') {
                const size_t close = input.find("*/", position + 2);
                if (close == std::string_view::npos) {
                    // Moves to the end so that the error is reported there and not at the opening
                    // of the comment.
                    position = input.size();
                    return std::unexpected(JSON5Error::UnterminatedComment);
                }
                position = close + 2;
                continue;
            }
            if (next == '/') {
                position += 2;
                // Stops in front of the line end, which the outer loop then skips as whitespace.
                // The three-byte test covers U+2028 (E2 80 A8) and U+2029 (E2 80 A9).
                while (position < input.size()) {
                    const int b = byte_at(position);
                    if (b == '\n' || b == '\r')
                        break;
                    if (b == 0xE2 && byte_at(position + 1) == 0x80
                        && (byte_at(position + 2) == 0xA8 || byte_at(position + 2) == 0xA9))
                        break;
                    position++;
                }
                continue;
            }
            return std::unexpected(JSON5Error::UnexpectedCharacter);
        }
        break;
    }
    token_start = int32_t(position);
    const int c = byte_at(position);
    // The end of input is an ordinary token, not a failure; the parser decides whether it is
    // allowed at that point. The position does not move, so asking again gives the same token.
    if (c < 0) {
        token = Token::end_of_input;
        any_token = true;
        return {};
    }
    auto single = [&](Token kind) -> Result<void> {
        token = kind;
        position++;
        any_token = true;
        return {};
    };
    switch (c) {
    case '{': return single(Token::open_brace);
    case '}': return single(Token::close_brace);
    case '[': return single(Token::open_bracket);
    case ']': return single(Token::close_bracket);
    case ':': return single(Token::colon);
    case ',': return single(Token::comma);
    case '"':
    case '\'': {
        auto text = read_string(char(c));
        if (!text)
            return std::unexpected(text.error());
        token = Token::string;
        token_text = *text;
        any_token = true;
        return {};
    }
    default: break;
    }
    if (is_digit(c) || c == '.' || c == '+' || c == '-') {
        // The sign is consumed before the call, so read_signed_number starts right behind it. That
        // reader skips no whitespace and takes no second sign, which makes `- 1` and `+-1`
        // unexpected characters.
        Result<double> number = c == '+' || c == '-' ? (position++, read_signed_number(c == '-')) : read_number();
        if (!number)
            return std::unexpected(number.error());
        token = Token::number;
        token_number = *number;
        any_token = true;
        return {};
    }
    auto keyword = [&](std::string_view word) {
        // The byte after the word must not continue a name; otherwise `nullable` would split into
        // a keyword and a rest.
        return input.substr(position).starts_with(word) && !is_identifier_byte_at(position + word.size());
    };
    if (c == 't' && keyword("true")) {
        position += 4;
        token = Token::boolean;
        token_flag = true;
        any_token = true;
        return {};
    }
    if (c == 'f' && keyword("false")) {
        position += 5;
        token = Token::boolean;
        token_flag = false;
        any_token = true;
        return {};
    }
    if (c == 'n' && keyword("null")) {
        position += 4;
        token = Token::null;
        any_token = true;
        return {};
    }
    // Infinity and NaN have no token kind of their own and come out here as identifiers.
    // parse_value turns them into numbers, while parse_object can still take them as plain keys.
    if (is_ascii_identifier_start(c) || c == '\\'
        || (c >= 0x80 && is_identifier_start(decode_code_point(position).first))) {
        auto name = read_identifier();
        if (!name)
            return std::unexpected(name.error());
        token = Token::identifier;
        token_text = *name;
        any_token = true;
        return {};
    }
    return std::unexpected(JSON5Error::UnexpectedCharacter);
}

// Decodes into a fresh buffer, alternating between runs of plain bytes and single escapes until
// the matching quote. The other kind of quote is ordinary content. Bytes from 0x80 up are copied
// as they are, without a check that they form valid UTF-8.
JSON5Parser::Result<std::string_view> JSON5Parser::read_string(char quote)
{
    BabyVec<uint8_t> out;
    out.allocator = allocator;
    position++;
    auto fail = [&](JSON5Error error) -> Result<std::string_view> {
        if (out.items)
            mi_free(out.items);
        return std::unexpected(error);
    };
    for (;;) {
        const int c = byte_at(position);
        if (c < 0 || c == '\n' || c == '\r')
            return fail(JSON5Error::UnterminatedString);
        if (c == quote) {
            position++;
            break;
        }
        if (c != '\\') {
            // A run of plain bytes is copied in one step.
            const uint64_t run = position;
            // Starts one byte further on because the tests above already showed the current byte
            // to be plain; each run is therefore at least one byte long and the loop makes
            // progress.
            for (position++; position < input.size(); position++) {
                const char b = input[position];
                if (b == quote || b == '\\' || b == '\n' || b == '\r')
                    break;
            }
            out.append_bytes(input.substr(run, position - run));
            continue;
        }
        position++;
        const int e = byte_at(position);
        if (e < 0)
            return fail(JSON5Error::EndOfInputInEscape);
        position++;
        switch (e) {
        // A backslash before a line end continues the line and adds nothing to the text. CR LF
        // counts as one line end, so the LF is consumed as well; left in place, it would end the
        // string as unterminated.
        case '\n': break;
        case '\r':
            if (byte_at(position) == '\n')
                position++;
            break;
        case 'b': out.append(8); break;
        case 'f': out.append(12); break;
        case 'n': out.append(10); break;
        case 'r': out.append(13); break;
        case 't': out.append(9); break;
        case 'v': out.append(11); break;
        case '0':
            // `\0` gives a zero byte only when no digit follows, because `\01` would read as an
            // octal escape.
            if (is_digit(byte_at(position)))
                return fail(JSON5Error::OctalEscape);
            out.append(0);
            break;
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            // Steps back onto the digit so that the error points at it.
            position--;
            return fail(JSON5Error::OctalEscape);
        case 'x': {
            // byte_at gives -1 past the end, which is_hex refuses, so a truncated escape needs no
            // separate length check.
            if (!is_hex(byte_at(position)) || !is_hex(byte_at(position + 1)))
                return fail(JSON5Error::InvalidHexEscape);
            // The two digits name a code point, not a raw byte: `\xe9` is 14 * 16 + 9 = 233,
            // U+00E9, and is written as the two bytes C3 A9.
            append_code_point(out, uint32_t(hex_value(byte_at(position)) * 16 + hex_value(byte_at(position + 1))));
            position += 2;
            break;
        }
        case 'u': {
            auto high = read_hex4();
            if (!high)
                return fail(high.error());
            uint32_t cp = *high;
            if (cp >= 0xD800 && cp <= 0xDBFF && byte_at(position) == '\\' && byte_at(position + 1) == 'u') {
                position += 2;
                auto low = read_hex4();
                if (!low)
                    return fail(low.error());
                if (*low >= 0xDC00 && *low <= 0xDFFF) {
                    // Each half carries ten bits. For D83D and DE00 this is 0x10000 + 0x3D * 0x400
                    // + 0x200 = 0x1F600.
                    cp = 0x10000 + (cp - 0xD800) * 0x400 + (*low - 0xDC00);
                } else {
                    // The second escape was no low surrogate: the first value is written by
                    // itself, and the second takes its place for the shared append below.
                    append_code_point(out, cp);
                    cp = *low;
                }
            }
            append_code_point(out, cp);
            break;
        }
        default:
            if (e == 0xE2 && byte_at(position) == 0x80 && (byte_at(position + 1) == 0xA8 || byte_at(position + 1) == 0xA9)) {
                position += 2; // an escaped line or paragraph separator continues the line
                break;
            }
            // For a multi-byte character only the lead byte is written here. The next round copies
            // the remaining bytes as a plain run, so the character still comes out whole.
            out.append(uint8_t(e)); // any other escaped byte stands for itself
            break;
        }
    }
    return view_of(out);
}

// Reads an unsigned number: hexadecimal after `0x`, otherwise decimal. The digits are checked by
// hand first, and only text already known to have the right shape goes to the conversion.
JSON5Parser::Result<double> JSON5Parser::read_number()
{
    const uint64_t start = position;
    const int first = byte_at(position);
    if (first == '0' && (byte_at(position + 1) == 'x' || byte_at(position + 1) == 'X')) {
        position += 2;
        uint64_t value = 0;
        uint64_t digits = 0;
        while (is_hex(byte_at(position))) {
            const uint64_t d = uint64_t(hex_value(byte_at(position)));
            // Tests before multiplying whether value * 16 + d still fits in 64 bits. Sixteen F
            // digits pass, and one more digit after them fails; leading zeros do not count against
            // the limit.
            if (value > (UINT64_MAX - d) / 16)
                return std::unexpected(JSON5Error::InvalidHexNumber);
            value = value * 16 + d;
            position++;
            digits++;
        }
        if (digits == 0)
            return std::unexpected(JSON5Error::InvalidHexNumber);
        return double(value);
    }
    if (first == '0' && is_digit(byte_at(position + 1))) {
        // Moves to the second digit, so the error for `01` points at the 1.
        position++;
        return std::unexpected(JSON5Error::LeadingZeros);
    }
    uint64_t int_digits = 0;
    while (is_digit(byte_at(position)))
        position++, int_digits++;
    if (byte_at(position) == '.') {
        position++;
        uint64_t frac_digits = 0;
        while (is_digit(byte_at(position)))
            position++, frac_digits++;
        // One side of the point may be empty, so `5.` and `.5` are both numbers, but a lone `.` is
        // not.
        if (int_digits == 0 && frac_digits == 0)
            return std::unexpected(JSON5Error::InvalidNumber);
    } else if (int_digits == 0) {
        return std::unexpected(JSON5Error::InvalidNumber);
    }
    if (byte_at(position) == 'e' || byte_at(position) == 'E') {
        position++;
        if (byte_at(position) == '+' || byte_at(position) == '-')
            position++;
        uint64_t exp_digits = 0;
        while (is_digit(byte_at(position)))
            position++, exp_digits++;
        // Once the `e` is read, at least one exponent digit is required; `1e` and `1e+` are
        // refused.
        if (exp_digits == 0)
            return std::unexpected(JSON5Error::InvalidNumber);
    }
    auto value = strings::parse_double_prefix(input.substr(start, position - start));
    if (!value)
        return std::unexpected(JSON5Error::InvalidNumber);
    return *value;
}

JSON5Parser::Result<double> JSON5Parser::read_signed_number(bool negative)
{
    const int c = byte_at(position);
    if (is_digit(c) || c == '.') {
        auto value = read_number();
        if (!value)
            return value;
        // The sign is applied to the finished value, so it also works for hexadecimal (`-0x10` is
        // -16), and `-0` gives negative zero.
        return negative ? -*value : *value;
    }
    auto word = [&](std::string_view text) {
        return input.substr(position).starts_with(text) && !is_identifier_byte_at(position + text.size());
    };
    if (word("Infinity")) {
        position += 8;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (word("NaN")) {
        position += 3;
        return negative ? -std::nan("") : std::nan("");
    }
    // Nothing follows the sign. parse() reports this kind at token_start, which is the sign
    // itself.
    if (c < 0)
        return std::unexpected(JSON5Error::EndOfInput);
    return std::unexpected(JSON5Error::UnexpectedCharacter);
}

JSON5Parser::Result<std::string_view> JSON5Parser::read_identifier()
{
    BabyVec<uint8_t> out;
    out.allocator = allocator;
    bool first = true;
    for (;;) {
        const int c = byte_at(position);
        uint32_t cp;
        uint32_t length;
        bool escaped = false;
        if (c == '\\') {
            if (byte_at(position + 1) != 'u') {
                if (out.items)
                    mi_free(out.items);
                position++;
                return std::unexpected(JSON5Error::InvalidUnicodeEscape);
            }
            const uint64_t saved = position;
            position += 2;
            auto value = read_hex4();
            if (!value) {
                if (out.items)
                    mi_free(out.items);
                return std::unexpected(value.error());
            }
            cp = *value;
            length = uint32_t(position - saved);
            // Goes back to the backslash until the code point has been judged, so that a bad first
            // character is reported at the start of its escape. The saved length of 6 lets the
            // code below step over the escape.
            position = saved;
            escaped = true;
        } else if (c < 0) {
            // A length of 0 fails the test below, so the end of input closes a name in the same
            // way as an unsuitable character.
            cp = 0;
            length = 0;
        } else {
            std::tie(cp, length) = decode_code_point(position);
        }
        // Digits and the two joiners U+200C and U+200D are accepted only after the first
        // character. ASCII is decided by the local tests, and the Unicode tables are asked only
        // from 0x80 up.
        const bool ok = length != 0
            && (first ? (cp < 0x80 ? is_ascii_identifier_start(int(cp)) : is_identifier_start(cp))
                      : (cp < 0x80 ? is_ascii_identifier_start(int(cp)) || is_digit(int(cp))
                                   : is_identifier_part(cp) || cp == 0x200C || cp == 0x200D));
        if (!ok) {
            if (first) {
                if (out.items)
                    mi_free(out.items);
                return std::unexpected(JSON5Error::InvalidIdentifierStart);
            }
            if (escaped)
                position += length; // an escape outside the set ends the name and is dropped
            break;
        }
        if (escaped)
            append_code_point(out, cp);
        else
            out.append_bytes(input.substr(position, length));
        position += length;
        first = false;
    }
    return view_of(out);
}

// ---- parser ----

formats::Result<Expr> JSON5Parser::parse(const logger::Source& source, logger::Log& log, mi_heap_t* allocator)
{
    if (source.contents.size() > formats::max_source_length) {
        log.add_error(nullptr, logger::Range {}, formats::source_too_large_text); // no location: too far to compute
        return std::unexpected(formats::syntax_error_code());
    }
    JSON5Parser parser;
    parser.input = source.contents;
    // A byte 0 is an ordinary byte: content inside a string, an unexpected character elsewhere.
    parser.allocator = allocator ? allocator : mi_heap_get_default();
    parser.stack_limit = StackCheck::stack_limit();
    auto result = [&]() -> Result<Expr> {
        // parse_value expects the first token of the value to be current, so one is read ahead
        // here. When it returns, the token after the value is current, and that has to be the end
        // of input.
        auto first = parser.next_token();
        if (!first)
            return std::unexpected(first.error());
        auto value = parser.parse_value();
        if (!value)
            return value;
        if (parser.token != Token::end_of_input)
            return std::unexpected(JSON5Error::TrailingToken);
        return value;
    }();
    if (result)
        return *result;
    JSON5Error error = result.error();
    if (error == JSON5Error::StackOverflow)
        return std::unexpected(formats::stack_overflow_code());
    if (error == JSON5Error::OutOfMemory)
        return std::unexpected(formats::out_of_memory_code());
    std::string_view text = json5_error_message(error);
    uint64_t at;
    // This kind has two sources. If the parser met the end, `token` is end_of_input and the text
    // stays. If a sign was the last character, as in `[-`, `token` still holds the earlier bracket
    // and the text becomes "Unexpected token". For a lone `-` no token was read yet, so the
    // end-of-input text stays.
    if (error == JSON5Error::EndOfInput) {
        if (parser.any_token && parser.token != Token::end_of_input)
            text = json5_error_message(JSON5Error::UnexpectedToken);
        at = parser.token_start < 0 ? 0 : uint64_t(parser.token_start);
    } else if (reported_at_scan(error)) {
        at = parser.position;
    } else {
        at = parser.token_start < 0 ? 0 : uint64_t(parser.token_start);
    }
    log.add_error_at(&source, int32_t(std::min<uint64_t>(at, source.contents.size())), text);
    return std::unexpected(formats::syntax_error_code());
}

// On entry the current token is the first of the value; on success the current token is the one
// after it. parse_object and parse_array keep the same contract, which lets the three call each
// other freely.
JSON5Parser::Result<Expr> JSON5Parser::parse_value()
{
    // Arrays and objects come back here for each nested value, so this one check bounds the whole
    // recursion.
    if (!StackCheck::is_safe_to_recurse(stack_limit))
        return std::unexpected(JSON5Error::StackOverflow);
    // Saved before next_token() overwrites token_start. The value is likewise built from the token
    // fields before the next token is read.
    const int32_t loc = token_start;
    Expr value;
    switch (token) {
    case Token::string: value = ast::append_string(EString::from_utf8(token_text), loc); break;
    case Token::number: value = Expr::number(token_number, loc); break;
    case Token::boolean: value = Expr::boolean(token_flag, loc); break;
    case Token::null: value = Expr::init_tag(ExprTag::e_null, loc); break;
    case Token::identifier:
        if (token_text == "Infinity")
            value = Expr::number(HUGE_VAL, loc);
        else if (token_text == "NaN")
            value = Expr::number(std::nan(""), loc);
        else
            return std::unexpected(JSON5Error::UnexpectedToken);
        break;
    // The containers step past their own closing token, so they return directly and skip the
    // shared next_token() below.
    case Token::open_brace: return parse_object(loc);
    case Token::open_bracket: return parse_array(loc);
    case Token::end_of_input: return std::unexpected(JSON5Error::EndOfInput);
    default: return std::unexpected(JSON5Error::UnexpectedToken);
    }
    auto next = next_token();
    if (!next)
        return std::unexpected(next.error());
    return value;
}

// Runs a step and passes its error on from the enclosing function, whatever value type that
// function returns. The do/while form makes it a single statement.
#define JSON5_TRY_VOID(expression)                                                                                     \
    do {                                                                                                               \
        auto try_result_ = (expression);                                                                               \
        if (!try_result_)                                                                                              \
            return std::unexpected(try_result_.error());                                                               \
    } while (0)

namespace {
// Chooses the message after a finished value. In `[1 2]` the next token could begin a value, so a
// comma is missing; in `[1 }` it could not, so the closing bracket is.
bool begins_value(Token token)
{
    switch (token) {
    case Token::open_brace: case Token::open_bracket: case Token::string: case Token::number: case Token::boolean:
    case Token::null: case Token::identifier:
        return true;
    default:
        return false;
    }
}
} // namespace

JSON5Parser::Result<Expr> JSON5Parser::parse_object(int32_t loc)
{
    JSON5_TRY_VOID(next_token());
    std::vector<ast::Property> properties;
    if (token != Token::close_brace) {
        for (;;) {
            ast::Property property;
            // Quoted and bare keys both become strings from their decoded text. The words true,
            // false and null arrive as their own token kinds and are stored as boolean or null
            // expressions, not as strings. A number is refused as a key.
            switch (token) {
            case Token::string:
            case Token::identifier: property.key = ast::append_string(EString::from_utf8(token_text), token_start); break;
            case Token::boolean: property.key = Expr::boolean(token_flag, token_start); break;
            case Token::null: property.key = Expr::init_tag(ExprTag::e_null, token_start); break;
            case Token::end_of_input: return std::unexpected(JSON5Error::EndOfInput);
            default: return std::unexpected(JSON5Error::InvalidIdentifierStart);
            }
            JSON5_TRY_VOID(next_token());
            if (token != Token::colon)
                return std::unexpected(JSON5Error::ExpectedColon);
            JSON5_TRY_VOID(next_token());
            auto value = parse_value();
            if (!value)
                return value;
            property.value = *value;
            // Properties are kept in source order, and repeated keys are not looked for: each one
            // is stored.
            properties.push_back(property);
            if (token == Token::comma) {
                JSON5_TRY_VOID(next_token());
                // A closing brace right after the comma is a trailing comma and ends the object;
                // otherwise the loop expects another key.
                if (token == Token::close_brace)
                    break;
                continue;
            }
            if (token == Token::close_brace)
                break;
            if (begins_value(token))
                return std::unexpected(JSON5Error::ExpectedComma);
            if (token == Token::end_of_input)
                return std::unexpected(JSON5Error::UnterminatedObject);
            return std::unexpected(JSON5Error::ExpectedCloseBrace);
        }
    }
    JSON5_TRY_VOID(next_token());
    EObject object;
    // The collected properties are copied into a list because the vector ends with this call.
    object.properties = ast::List<ast::Property>::copy_of(properties.data(), uint32_t(properties.size()));
    return ast::append_object(object, loc);
}

JSON5Parser::Result<Expr> JSON5Parser::parse_array(int32_t loc)
{
    JSON5_TRY_VOID(next_token());
    std::vector<Expr> items;
    while (token != Token::close_bracket) {
        // A comma where an item should start is refused, so arrays have no holes: `[,1]` and
        // `[1,,2]` both fail here.
        if (token == Token::comma)
            return std::unexpected(JSON5Error::UnexpectedToken);
        auto item = parse_value();
        if (!item)
            return item;
        items.push_back(*item);
        if (token == Token::comma) {
            JSON5_TRY_VOID(next_token());
            // Goes back to the loop condition, which accepts a closing bracket and so allows a
            // trailing comma. If the input ends after the comma, parse_value reports the end of
            // input instead of an unterminated array.
            continue;
        }
        if (token == Token::close_bracket)
            break;
        if (begins_value(token))
            return std::unexpected(JSON5Error::ExpectedComma);
        if (token == Token::end_of_input)
            return std::unexpected(JSON5Error::UnterminatedArray);
        return std::unexpected(JSON5Error::ExpectedCloseBracket);
    }
    JSON5_TRY_VOID(next_token());
    EArray array;
    array.items = ast::List<Expr>::copy_of(items.data(), uint32_t(items.size()));
    return ast::append_array(array, loc);
}

} // namespace kiv

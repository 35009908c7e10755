// The CSS Syntax tokenizer over UTF-8 bytes: a switch on the first byte of each token, byte-wise
// scans for names, numbers, whitespace and comments, and decoding only inside escapes.

#include "css/tokenizer.h"

#include <array>

#include <cmath>
#include <cstring>

#include "base/format_sink.h"
#include "base/panic.h"

namespace kiv::css {

namespace {

// Turns style-sheet bytes into tokens, one per `next_token` call, which picks a consumer from the
// first byte. The consumer moves `m_position` forward and fills the caller's token. Text stays a
// slice of the input until an escape or a NUL turns up; from there it is built in `m_scratch` and
// copied to the arena by `finish_rewrite`. Line breaks go through `consume_newline` and non-ASCII
// bytes through `step_byte`, which keep `m_line` and `m_line_start` right for locations. `byte`
// does no bounds check, so `has` must hold before it is called.
constexpr uint32_t replacement_character = 0xFFFD;

bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool is_hex_digit(uint8_t byte)
{
    return is_digit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}
// Expects a byte that `is_hex_digit` accepts. Setting bit 0x20 folds upper case onto lower, so "F"
// is read as "f" and gives 102 - 97 + 10 = 15.
uint32_t hex_value(uint8_t byte)
{
    if (is_digit(byte))
        return byte - '0';
    return (byte | 0x20) - 'a' + 10;
}
bool is_letter(uint8_t byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; }
bool is_newline(uint8_t byte) { return byte == '\n' || byte == '\f' || byte == '\r'; }
// Letters, digits, "-", "_" and every non-ASCII byte.
bool is_name_byte(uint8_t byte) { return is_letter(byte) || is_digit(byte) || byte == '-' || byte == '_' || byte >= 0x80; }
// NUL counts as a name start because `consume_name` turns it into U+FFFD, a non-ASCII character.
// Digits and "-" are left out; `is_ident_start` decides about "-" from the byte after it.
bool is_name_start_byte(uint8_t byte) { return is_letter(byte) || byte == '_' || byte == 0 || byte >= 0x80; }

// `lower` must already be in lower case, since only `text` is folded. The range test keeps the
// folding to letters; setting bit 0x20 on "@" would change it into another character.
bool equals_ascii_lowercase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); i++) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c >= 'A' && c <= 'Z')
            c |= 0x20;
        if (c != static_cast<uint8_t>(lower[i]))
            return false;
    }
    return true;
}

}

// Both the tokenizer and the unrewritten token text point into `input`, so its bytes must stay
// alive and unchanged as long as either is used.
Tokenizer::Tokenizer(std::string_view input, Allocator arena)
    : m_input(input)
    , m_arena(arena)
{
}

void Tokenizer::column_out_of_range() { panic_with_message("style-sheet column beyond 32 bits"); }

// False at the end of the input, so a final backslash still counts as the start of an escape,
// which `consume_escape` resolves to U+FFFD.
bool Tokenizer::has_newline_at(size_t offset) const { return has(offset) && is_newline(byte(offset)); }

// Must stand on a line break. CR LF is passed as one break so that the line number rises once, and
// the line start moves to the byte after it, where the column is 1 again.
void Tokenizer::consume_newline()
{
    if (byte() == '\r' && has(1) && byte(1) == '\n')
        m_position += 2;
    else
        m_position += 1;
    m_line++;
    m_line_start = m_position;
}

// The column is `m_position - m_line_start + 1`, so shifting the line start changes the width of
// what was passed. A three-byte character advances 3 and shifts the start by 2, leaving 1 unit; a
// four-byte one shifts it by -1 + 3 = 2, leaving 2. On the first line the decrement can wrap below
// zero, which the unsigned subtraction cancels out. Line breaks must not come through here, as
// they would not be counted.
void Tokenizer::step_byte()
{
    uint8_t b = byte();
    // A continuation byte adds no UTF-16 unit; a four-byte lead adds two units for four bytes.
    if ((b & 0xC0) == 0x80)
        m_line_start++;
    else if (b >= 0xF0)
        m_line_start--;
    m_position++;
}

void Tokenizer::consume_whitespace_run()
{
    while (has(0)) {
        uint8_t b = byte();
        if (b == ' ' || b == '\t')
            m_position++;
        else if (is_newline(b))
            consume_newline();
        else
            break;
    }
}

bool Tokenizer::starts_with(std::string_view bytes) const
{
    // The start is clamped because `substr` throws when it lies beyond the end of the view.
    return m_input.substr(m_position < m_input.size() ? m_position : m_input.size()).starts_with(bytes);
}

// Only looks ahead and moves nothing. A lone "-" or "-5" does not start a name, while "-a" and
// "--" do.
bool Tokenizer::is_ident_start() const
{
    if (!has(0))
        return false;
    uint8_t b = byte();
    if (is_name_start_byte(b))
        return true;
    if (b == '\\')
        return !has_newline_at(1);
    if (b == '-') {
        if (!has(1))
            return false;
        uint8_t next = byte(1);
        return is_name_start_byte(next) || next == '-' || next == '\\';
    }
    return false;
}

// `prefix` is the text already passed unchanged. The scratch buffer is shared by all consumers, so
// one rewrite must be finished before the next one starts.
void Tokenizer::start_rewrite(std::string_view prefix)
{
    m_scratch.clear();
    m_scratch.append(prefix);
}

void Tokenizer::append_code_point(uint32_t c)
{
    // Surrogates and values past U+10FFFF become U+FFFD there.
    char bytes[4];
    m_scratch.append(bytes, kiv::fmt::encode_utf8(char32_t(c), bytes));
}

std::string_view Tokenizer::finish_rewrite()
{
    // A rewrite can end up empty, for example a string holding nothing but an escaped line break;
    // no arena memory is asked for then.
    if (m_scratch.empty())
        return {};
    if (m_scratch.size() > UINT32_MAX)
        panic_with_message("style-sheet token text beyond 32 bits");
    void* memory = m_arena.alloc(m_scratch.size(), 0);
    if (!memory)
        out_of_memory();
    // The copy is needed because the next rewrite overwrites `m_scratch`, while the token's view
    // has to stay valid.
    std::memcpy(memory, m_scratch.data(), m_scratch.size());
    return {static_cast<const char*>(memory), m_scratch.size()};
}

namespace {

// The ASCII bytes of a name (letters, digits, "-" and "_"), looked up in one load per byte.
constexpr auto ascii_name_bytes = [] {
    // Entries from 128 up stay false, so the fast loop in `consume_name` stops at a non-ASCII byte
    // and leaves it to `step_byte`, which corrects the column.
    std::array<bool, 256> table {};
    for (int b = 0; b < 128; b++)
        table[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '_';
    return table;
}();

}

// Works in up to three passes: a table-driven run over ASCII, a slower one that also takes
// non-ASCII bytes, and a rewriting one that starts at the first NUL or backslash. A name that ends
// in the first two is returned as a slice of the input. For "a\62 c" they stop after "a", and the
// third builds "abc" in the scratch buffer.
std::string_view Tokenizer::consume_name()
{
    size_t start = m_position;
    // The common run of ASCII name bytes first, over the raw bytes.
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(m_input.data());
        const size_t size = m_input.size();
        size_t at = m_position;
        while (at < size && ascii_name_bytes[bytes[at]])
            at++;
        m_position = at;
    }
    while (has(0)) {
        uint8_t b = byte();
        if (b < 0x80 && is_name_byte(b))
            m_position++;
        else if (b >= 0x80)
            step_byte();
        else if (b == 0 || b == '\\')
            break;
        else
            return slice_from(start);
    }
    if (!has(0))
        return slice_from(start);
    start_rewrite(slice_from(start));
    while (has(0)) {
        uint8_t b = byte();
        if (b < 0x80 && is_name_byte(b)) {
            m_scratch.push_back(static_cast<char>(b));
            m_position++;
        } else if (b >= 0x80) {
            m_scratch.push_back(static_cast<char>(b));
            step_byte();
        } else if (b == 0) {
            append_code_point(replacement_character);
            m_position++;
        } else if (b == '\\') {
            // A backslash before a line break is not an escape. It ends the name and stays unread
            // for the next token.
            if (has_newline_at(1))
                break;
            m_position++;
            append_code_point(consume_escape());
        } else {
            break;
        }
    }
    return finish_rewrite();
}

// Called with the backslash already passed. The caller must have ruled out a line break here,
// because the plain ASCII branch would step over it without counting a line.
uint32_t Tokenizer::consume_escape()
{
    if (!has(0))
        return replacement_character;
    uint8_t b = byte();
    if (is_hex_digit(b)) {
        uint32_t value = 0;
        // The limit of six digits also keeps `value` at or below 0xFFFFFF, so the multiplication
        // cannot overflow.
        for (int digits = 0; digits < 6 && has(0) && is_hex_digit(byte()); digits++) {
            value = value * 16 + hex_value(byte());
            m_position++;
        }
        // One whitespace character after the digits belongs to the escape and vanishes with it:
        // "\26 B" gives 2 * 16 + 6 = 38, so the text is "&B". CR LF counts as one here too.
        if (has(0)) {
            if (is_newline(byte()))
                consume_newline();
            else if (byte() == ' ' || byte() == '\t')
                m_position++;
        }
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return replacement_character;
        return value;
    }
    if (b == 0) {
        m_position++;
        return replacement_character;
    }
    if (b < 0x80) {
        m_position++;
        return b;
    }
    // One UTF-8 character; a malformed sequence gives U+FFFD and advances one byte.
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // Turns away stray continuation bytes, leads above 0xF4 and characters cut off by the end of
    // the input. The last test also keeps the `byte(i)` reads below in bounds.
    if (length == 0 || b > 0xF4 || !has(length - 1)) {
        step_byte();
        return replacement_character;
    }
    // The mask keeps the payload bits of the lead byte, and each continuation byte adds six more.
    // For E2 82 AC: 0xE2 & 0x0F = 2, then 0x82, then 0x20AC.
    uint32_t value = b & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        uint8_t continuation = byte(i);
        if ((continuation & 0xC0) != 0x80) {
            step_byte();
            return replacement_character;
        }
        value = (value << 6) | (continuation & 0x3F);
    }
    // Indexed by sequence length, to reject characters written with more bytes than they need: C0
    // 80 decodes to 0, which is below 0x80.
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        step_byte();
        return replacement_character;
    }
    // Stepping byte by byte, not jumping by `length`, lets `step_byte` keep the column in UTF-16
    // units.
    for (size_t i = 0; i < length; i++)
        step_byte();
    return value;
}

// A number must start here, which `next_token` checks before calling. The token is filled in place
// instead of being replaced, so the sign, integer and text fields are reset explicitly in case the
// caller reuses a token.
void Tokenizer::consume_numeric(Token& token)
{
    token.has_sign = false;
    double sign = 1;
    if (byte() == '+' || byte() == '-') {
        token.has_sign = true;
        if (byte() == '-')
            sign = -1;
        m_position++;
    }
    double integral = 0;
    while (has(0) && is_digit(byte())) {
        integral = integral * 10 + (byte() - '0');
        m_position++;
    }
    bool is_integer = true;
    double fraction = 0;
    // The dot belongs to the number only when a digit follows: "1." gives the number 1 and leaves
    // the dot for the next token.
    if (has(1) && byte() == '.' && is_digit(byte(1))) {
        is_integer = false;
        m_position++;
        double factor = 0.1;
        while (has(0) && is_digit(byte())) {
            fraction += (byte() - '0') * factor;
            factor *= 0.1;
            m_position++;
        }
    }
    double value = sign * (integral + fraction);
    // An "e" opens an exponent only if a digit follows, directly or after a sign. So "1e3" is
    // 1000, while "1em" keeps its "e" for the unit.
    if (has(1) && (byte() == 'e' || byte() == 'E')
        && (is_digit(byte(1)) || (has(2) && (byte(1) == '+' || byte(1) == '-') && is_digit(byte(2))))) {
        is_integer = false;
        m_position++;
        double exponent_sign = 1;
        if (byte() == '+' || byte() == '-') {
            if (byte() == '-')
                exponent_sign = -1;
            m_position++;
        }
        double exponent = 0;
        while (has(0) && is_digit(byte())) {
            exponent = exponent * 10 + (byte() - '0');
            m_position++;
        }
        value *= std::pow(10.0, exponent_sign * exponent);
    }
    token.has_int_value = is_integer;
    token.int_value = 0;
    if (is_integer) {
        double whole = sign * integral;
        // Clamped before the cast, because converting a double that does not fit the integer type
        // is undefined behaviour. 3000000000 becomes `INT32_MAX`.
        token.int_value = whole >= 2147483647.0 ? INT32_MAX
            : whole <= -2147483648.0            ? INT32_MIN
                                                : static_cast<int32_t>(whole);
    }
    token.text = {};
    // Only `value` is divided: "50%" has the value 0.5 but keeps 50 in `int_value`.
    if (has(0) && byte() == '%') {
        m_position++;
        token.kind = TokenKind::Percentage;
        token.value = static_cast<float>(value / 100);
    } else if (is_ident_start()) {
        token.kind = TokenKind::Dimension;
        token.value = static_cast<float>(value);
        token.text = consume_name();
    } else {
        token.kind = TokenKind::Number;
        token.value = static_cast<float>(value);
    }
}

// Gives an Ident when no "(" follows the name, and otherwise a Function that has swallowed the
// "(". The exception is url, whose unquoted argument is read here as part of the same token. The
// name is compared after its escapes are resolved and without regard to case, so "URL(" takes that
// path as well.
void Tokenizer::consume_ident_like(Token& token)
{
    std::string_view name = consume_name();
    if (!has(0) || byte() != '(') {
        token = Token::make(TokenKind::Ident, name);
        return;
    }
    m_position++;
    if (equals_ascii_lowercase(name, "url")) {
        // Looks ahead with a separate cursor. If a quote follows, `m_position` still stands right
        // after the "(", and the whitespace and the string come out as tokens of their own.
        size_t look = m_position;
        while (look < m_input.size() && is_css_whitespace(static_cast<uint8_t>(m_input[look])))
            look++;
        if (look < m_input.size() && (m_input[look] == '"' || m_input[look] == '\'')) {
            token = Token::make(TokenKind::Function, name);
            return;
        }
        consume_whitespace_run();
        if (!has(0)) {
            token = Token::make(TokenKind::UnquotedUrl, {});
            return;
        }
        if (byte() == ')') {
            m_position++;
            token = Token::make(TokenKind::UnquotedUrl, {});
            return;
        }
        consume_unquoted_url(token);
        return;
    }
    token = Token::make(TokenKind::Function, name);
}

// Starts at the first byte after "url(" and any whitespace. A ")" or the end of the input
// completes the url. Once a byte makes it invalid, `consume_bad_url` takes over with the original
// `start`, so the bad token carries the raw input and whatever was rewritten so far is dropped.
void Tokenizer::consume_unquoted_url(Token& token)
{
    size_t start = m_position;
    bool rewriting = false;
    // Has to be called while `m_position` stands at the end of the text, since the slice ends
    // there. That is why the token is made before the closing ")" is passed.
    auto text = [&] { return rewriting ? finish_rewrite() : slice_from(start); };
    auto rewrite = [&] {
        if (!rewriting) {
            start_rewrite(slice_from(start));
            rewriting = true;
        }
    };
    while (has(0)) {
        uint8_t b = byte();
        if (b == ')') {
            token = Token::make(TokenKind::UnquotedUrl, text());
            m_position++;
            return;
        }
        if (is_css_whitespace(b)) {
            // Taken before the whitespace is skipped, so that "url(a )" yields "a". Whitespace is
            // allowed only before the ")" or the end of the input; "url(a b)" becomes a BadUrl.
            std::string_view value = text();
            consume_whitespace_run();
            if (!has(0) || byte() == ')') {
                if (has(0))
                    m_position++;
                token = Token::make(TokenKind::UnquotedUrl, value);
                return;
            }
            consume_bad_url(token, start);
            return;
        }
        if (b == '"' || b == '\'' || b == '(' || b == 0x0B || b == 0x7F || (b >= 0x01 && b <= 0x08)
            || (b >= 0x0E && b <= 0x1F)) {
            consume_bad_url(token, start);
            return;
        }
        if (b == '\\') {
            if (has_newline_at(1)) {
                consume_bad_url(token, start);
                return;
            }
            rewrite();
            m_position++;
            append_code_point(consume_escape());
            continue;
        }
        if (b == 0) {
            rewrite();
            append_code_point(replacement_character);
            m_position++;
            continue;
        }
        if (rewriting)
            m_scratch.push_back(static_cast<char>(b));
        step_byte();
    }
    token = Token::make(TokenKind::UnquotedUrl, text());
}

// Swallows the rest of a broken url so that reading resumes after its ")". Escapes are kept as
// written; they matter only for finding the right ")".
void Tokenizer::consume_bad_url(Token& token, size_t start)
{
    while (has(0)) {
        uint8_t b = byte();
        if (b == ')') {
            token = Token::make(TokenKind::BadUrl, slice_from(start));
            m_position++;
            return;
        }
        // An escaped ")" must not end the url. A double backslash is passed as a pair, or its
        // second half would seem to escape a ")" that follows.
        if (b == '\\' && has(1) && (byte(1) == ')' || byte(1) == '\\')) {
            m_position += 2;
        } else if (is_newline(b)) {
            consume_newline();
        } else {
            step_byte();
        }
    }
    token = Token::make(TokenKind::BadUrl, slice_from(start));
}

// Starts on the opening quote, and the text leaves out both quotes. As with urls, the text is a
// slice until a backslash or a NUL forces a rewrite, which first takes over everything passed so
// far. Reaching the end of the input still gives a QuotedString.
void Tokenizer::consume_quoted_string(Token& token, uint8_t quote)
{
    m_position++;
    size_t start = m_position;
    bool rewriting = false;
    auto rewrite = [&] {
        if (!rewriting) {
            start_rewrite(slice_from(start));
            rewriting = true;
        }
    };
    auto text = [&] { return rewriting ? finish_rewrite() : slice_from(start); };
    while (has(0)) {
        uint8_t b = byte();
        if (b == quote) {
            token = Token::make(TokenKind::QuotedString, text());
            m_position++;
            return;
        }
        if (is_newline(b)) {
            // The line break is not consumed, so the next token is the WhiteSpace that begins with
            // it.
            token = Token::make(TokenKind::BadString, text());
            return;
        }
        if (b == '\\') {
            rewrite();
            m_position++;
            // A backslash as the very last byte adds nothing to the text; the string simply ends
            // there.
            if (!has(0))
                break;
            // An escaped line break continues the string on the next line. It adds nothing to the
            // text but still has to be counted as a line.
            if (is_newline(byte()))
                consume_newline();
            else
                append_code_point(consume_escape());
            continue;
        }
        if (b == 0) {
            rewrite();
            append_code_point(replacement_character);
            m_position++;
            continue;
        }
        if (rewriting)
            m_scratch.push_back(static_cast<char>(b));
        step_byte();
    }
    token = Token::make(TokenKind::QuotedString, text());
}

std::string_view Tokenizer::consume_comment()
{
    m_position += 2;
    size_t start = m_position;
    std::string_view text;
    for (;;) {
        if (!has(0)) {
            text = slice_from(start);
            break;
        }
        uint8_t b = byte();
        if (b == '*' && has(1) && byte(1) == '/') {
            text = slice_from(start);
            m_position += 2;
            break;
        }
        if (b < 0x80) {
            if (is_newline(b))
                consume_newline();
            else
                m_position++;
        } else {
            step_byte();
        }
    }
    note_directive(text);
    return text;
}

// Both directive names write the same field, so the later comment wins whichever name it uses. The
// value runs to the first whitespace: "# sourceMappingURL=a.css.map x" stores "a.css.map". The
// size test has to come first, as it keeps the indexing and the `substr` calls in range. The
// stored view points into the input.
void Tokenizer::note_directive(std::string_view comment)
{
    auto directive = [&](std::string_view name) {
        // "#" or "@", a space, then the name and "=".
        if (comment.size() < name.size() + 2 || (comment[0] != '#' && comment[0] != '@') || comment[1] != ' '
            || comment.substr(2, name.size()) != name)
            return;
        std::string_view rest = comment.substr(name.size() + 2);
        size_t end = 0;
        while (end < rest.size() && !is_css_whitespace(static_cast<uint8_t>(rest[end])))
            end++;
        m_source_map_url = rest.substr(0, end);
    };
    directive("sourceMappingURL=");
    directive("sourceURL=");
}

// The inline caller enters on any "/", so a slash that opens no comment has to return from here
// without moving.
void Tokenizer::skip_whitespace_and_comments_from_here()
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_input.data());
    const size_t size = m_input.size();
    while (m_position < size) {
        uint8_t b = bytes[m_position];
        if (b == ' ' || b == '\t')
            m_position++;
        else if (is_newline(b))
            consume_newline();
        else if (b == '/' && has(1) && byte(1) == '*')
            consume_comment();
        else
            return;
    }
}

// Loops until something else turns up, so the markers may be mixed with whitespace and comments in
// any order. Here they are dropped, whereas `next_token` returns them as CDO and CDC tokens.
void Tokenizer::skip_cdc_and_cdo()
{
    while (has(0)) {
        uint8_t b = byte();
        if (b == ' ' || b == '\t')
            m_position++;
        else if (is_newline(b))
            consume_newline();
        else if (b == '/' && has(1) && byte(1) == '*')
            consume_comment();
        else if (b == '<' && starts_with("<!--"))
            m_position += 4;
        else if (b == '-' && starts_with("-->"))
            m_position += 3;
        else
            return;
    }
}

// Leaves `token` untouched when it returns false. Otherwise the position moves forward by at least
// one byte, so a loop that calls this until it gets false comes to an end.
bool Tokenizer::next_token(Token& token)
{
    if (!has(0))
        return false;
    size_t start = m_position;
    uint8_t b = byte();
    auto single = [&](TokenKind kind) {
        m_position++;
        token = Token::make(kind);
    };
    auto delim = [&] {
        m_position++;
        token = Token::make_delim(b);
    };
    // Expects the sign at the current byte. "+5" and "+.5" start a number; "+." does not.
    auto starts_number_after_sign = [&] {
        return has(1) && (is_digit(byte(1)) || (byte(1) == '.' && has(2) && is_digit(byte(2))));
    };
    switch (b) {
    case ' ':
    case '\t':
    case '\n':
    case '\f':
    case '\r':
        consume_whitespace_run();
        token = Token::make(TokenKind::WhiteSpace, slice_from(start));
        return true;
    case '"':
    case '\'':
        consume_quoted_string(token, b);
        return true;
    case '#':
        m_position++;
        // The order of the tests matters: "#a" could start an identifier and becomes IDHash, "#1a"
        // consists of name bytes only and becomes Hash, and a "#" before anything else is a Delim.
        if (is_ident_start())
            token = Token::make(TokenKind::IDHash, consume_name());
        else if (has(0) && (byte() == '-' || is_digit(byte()) || is_name_byte(byte())))
            token = Token::make(TokenKind::Hash, consume_name());
        else
            token = Token::make_delim('#');
        return true;
    case '$':
    case '*':
    case '^':
    case '|':
    case '~':
        // The operator takes both bytes at once; without the "=" the first byte becomes a Delim
        // and the second stays unread.
        if (has(1) && byte(1) == '=') {
            m_position += 2;
            token = Token::make(b == '$' ? TokenKind::SuffixMatch
                    : b == '*'           ? TokenKind::SubstringMatch
                    : b == '^'           ? TokenKind::PrefixMatch
                    : b == '|'           ? TokenKind::DashMatch
                                         : TokenKind::IncludeMatch);
        } else {
            delim();
        }
        return true;
    case '(':
        single(TokenKind::ParenthesisBlock);
        return true;
    case ')':
        single(TokenKind::CloseParenthesis);
        return true;
    case '[':
        single(TokenKind::SquareBracketBlock);
        return true;
    case ']':
        single(TokenKind::CloseSquareBracket);
        return true;
    case '{':
        single(TokenKind::CurlyBracketBlock);
        return true;
    case '}':
        single(TokenKind::CloseCurlyBracket);
        return true;
    case ',':
        single(TokenKind::Comma);
        return true;
    case ':':
        single(TokenKind::Colon);
        return true;
    case ';':
        single(TokenKind::Semicolon);
        return true;
    case '+':
        if (starts_number_after_sign())
            consume_numeric(token);
        else
            delim();
        return true;
    case '-':
        if (starts_number_after_sign())
            consume_numeric(token);
        else if (starts_with("-->")) {
            // Tested before `is_ident_start`, which would accept the "--" of "-->" as the start of
            // a name.
            m_position += 3;
            token = Token::make(TokenKind::CDC);
        } else if (is_ident_start())
            consume_ident_like(token);
        else
            delim();
        return true;
    case '.':
        if (has(1) && is_digit(byte(1)))
            consume_numeric(token);
        else
            delim();
        return true;
    case '/':
        if (has(1) && byte(1) == '*')
            token = Token::make(TokenKind::Comment, consume_comment());
        else
            delim();
        return true;
    case '<':
        if (starts_with("<!--")) {
            m_position += 4;
            token = Token::make(TokenKind::CDO);
        } else {
            delim();
        }
        return true;
    case '@':
        m_position++;
        if (is_ident_start())
            token = Token::make(TokenKind::AtKeyword, consume_name());
        else
            token = Token::make_delim('@');
        return true;
    case '\\':
        // The backslash becomes a Delim by itself, and the line break is left for the next call.
        if (has_newline_at(1))
            delim();
        else
            consume_ident_like(token);
        return true;
    default:
        // Every byte from 0x80 up is a name start, so a Delim made here is ASCII and a multi-byte
        // character is not split into several of them.
        if (is_digit(b))
            consume_numeric(token);
        else if (is_name_start_byte(b))
            consume_ident_like(token);
        else
            delim();
        return true;
    }
}

}

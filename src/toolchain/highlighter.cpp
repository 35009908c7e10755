/*
 * Colours JavaScript or TypeScript text in one forward pass, without building a syntax tree. The
 * public write() either passes the text on plainly or runs a Highlighter, whose loop picks a
 * handler from the first byte of each token. The handlers share a cursor and the start of the
 * plain bytes still unwritten, so unstyled text collects until the next coloured token or the end.
 * The role of the last keyword decides how some later words are coloured. With redaction on, a
 * secret key name makes the loop mask the value that follows. A false from the sink stops the pass
 * and is returned.
 */
#include "toolchain/highlighter.h"

#include "base/simdutf.h"
#include "toolchain/secret_redaction.h"

#include <array>
#include <cstring>

namespace kiv::fmt {

namespace {

constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view italic = "\x1b[3m";
constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view yellow = "\x1b[33m";
constexpr std::string_view blue = "\x1b[34m";
constexpr std::string_view magenta = "\x1b[35m";
constexpr std::string_view red = "\x1b[31m";

// What a keyword does to the word after it.
enum class Role : uint8_t {
    none,      // no keyword seen (or its effect is used up)
    plain,     // a keyword without an effect on the next word
    declares,  // abstract, interface, type, namespace, declare: the next word is a declared name
    import_,   // the next "from" is a keyword
    new_,      // the next word is a constructor when a call follows
    as_,       // never becomes the last keyword
};

struct Keyword {
    std::string_view word;
    std::string_view color;
    Role role;
};

constexpr Keyword keywords[] = {
    { "async", magenta, Role::plain }, { "await", magenta, Role::plain }, { "break", magenta, Role::plain },
    { "case", magenta, Role::plain }, { "catch", magenta, Role::plain }, { "class", magenta, Role::plain },
    { "const", magenta, Role::plain }, { "continue", magenta, Role::plain }, { "debugger", magenta, Role::plain },
    { "default", magenta, Role::plain }, { "do", magenta, Role::plain }, { "else", magenta, Role::plain },
    { "export", magenta, Role::plain }, { "extends", magenta, Role::plain }, { "finally", magenta, Role::plain },
    { "for", magenta, Role::plain }, { "function", magenta, Role::plain }, { "if", magenta, Role::plain },
    { "import", magenta, Role::import_ }, { "in", magenta, Role::plain }, { "instanceof", magenta, Role::plain },
    { "let", magenta, Role::plain }, { "new", magenta, Role::new_ }, { "package", magenta, Role::plain },
    { "return", magenta, Role::plain }, { "static", magenta, Role::plain }, { "super", magenta, Role::plain },
    { "switch", magenta, Role::plain }, { "throw", magenta, Role::plain }, { "try", magenta, Role::plain },
    { "typeof", magenta, Role::plain }, { "var", magenta, Role::plain }, { "void", magenta, Role::plain },
    { "while", magenta, Role::plain }, { "with", magenta, Role::plain }, { "yield", magenta, Role::plain },
    { "abstract", blue, Role::declares }, { "any", blue, Role::plain }, { "as", blue, Role::as_ },
    { "boolean", blue, Role::plain }, { "declare", blue, Role::declares }, { "enum", blue, Role::plain },
    { "implements", blue, Role::plain }, { "interface", blue, Role::declares }, { "namespace", blue, Role::declares },
    { "never", blue, Role::plain }, { "number", blue, Role::plain }, { "object", blue, Role::plain },
    { "private", blue, Role::plain }, { "protected", blue, Role::plain }, { "public", blue, Role::plain },
    { "readonly", blue, Role::plain }, { "string", blue, Role::plain }, { "symbol", blue, Role::plain },
    { "type", blue, Role::declares }, { "unknown", blue, Role::plain },
    { "false", yellow, Role::plain }, { "null", yellow, Role::plain }, { "this", yellow, Role::plain },
    { "true", yellow, Role::plain }, { "undefined", yellow, Role::plain },
    { "delete", red, Role::plain },
};
static_assert(std::size(keywords) == 62);

// Must be at least the length of the longest listed word: build_keyword_table() visits lengths
// only up to this one, so a longer keyword would be missing from the table without a compile
// error. "implements" and "instanceof" have 10 letters.
constexpr size_t longest_keyword = 10;

// A keyword as two little-endian machine words, so a lookup compares two integers per candidate.
struct PackedKeyword {
    uint64_t low;
    uint64_t high;
    uint8_t index;
};

// Byte i of the part that starts at `from` lands in bits 8 * i and up, which is the value a memcpy
// of the same bytes gives on a little-endian machine. "implements" packs to "implemen" from 0 and
// "ts" from 8; a word of 8 letters or fewer gives 0 from 8.
constexpr uint64_t pack_constant(std::string_view word, size_t from)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 8 && from + i < word.size(); i++)
        value |= uint64_t(uint8_t(word[from + i])) << (8 * i);
    return value;
}

struct KeywordTable {
    std::array<PackedKeyword, std::size(keywords)> entries {};
    // Entries of length L are entries[start[L]] to entries[start[L + 1]].
    std::array<uint8_t, longest_keyword + 2> start {};
};

// Groups the keywords by scanning the whole list once per length. No keyword has length 0 or 1, so
// start[0], start[1] and start[2] are all 0; the extra last slot holds 62 and closes the range of
// the 10-letter words.
constexpr KeywordTable build_keyword_table()
{
    KeywordTable table;
    size_t next = 0;
    for (size_t length = 0; length <= longest_keyword; length++) {
        table.start[length] = uint8_t(next);
        for (size_t i = 0; i < std::size(keywords); i++)
            if (keywords[i].word.size() == length)
                table.entries[next++] = { pack_constant(keywords[i].word, 0), pack_constant(keywords[i].word, 8), uint8_t(i) };
    }
    table.start[longest_keyword + 1] = uint8_t(next);
    return table;
}

constexpr KeywordTable keyword_table = build_keyword_table();

// Looks only at keywords of the same length, so two packed integers decide a match. The result
// points into the static list, or is null for a word that is no keyword.
const Keyword* find_keyword(std::string_view word)
{
    if (word.size() < 2 || word.size() > longest_keyword)
        return nullptr;
    // Both halves start at zero because the copies fill in only the word's own bytes, and the
    // packed constants have zeros in the unused ones. The copy sizes stop at the end of the word,
    // so nothing behind the view is read.
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, word.data(), word.size() < 8 ? word.size() : 8);
    if (word.size() > 8)
        std::memcpy(&high, word.data() + 8, word.size() - 8);
    for (size_t i = keyword_table.start[word.size()]; i < keyword_table.start[word.size() + 1]; i++) {
        const PackedKeyword& entry = keyword_table.entries[i];
        if (entry.low == low && entry.high == high)
            return &keywords[entry.index];
    }
    return nullptr;
}

bool is_secret_key_name(std::string_view word)
{
    return word == "_authToken" || word == "_password" || word == "token" || word == "email" || word == "_auth";
}

bool is_letter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool is_hex_digit(unsigned char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes from 0x80 up count as word bytes, which keeps a multi-byte UTF-8 sequence inside one word
// instead of letting a colour code split it.
bool starts_word(unsigned char c)
{
    return c == '$' || c == '_' || is_letter(c) || c >= 0x80;
}

bool continues_word(unsigned char c)
{
    return starts_word(c) || is_digit(c);
}

bool is_white_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_quote(unsigned char c)
{
    return c == '"' || c == '\'' || c == '`';
}

// Template substitutions nest a highlighter each; past this depth they are written plainly, so a
// pathological text cannot exhaust the stack.
constexpr unsigned max_substitution_depth = 32;

// Keeps one invariant: the bytes from m_plain_start to m_position have been passed but not yet
// written. A handler either moves only m_position, which leaves its bytes plain, or flushes,
// writes its own output and calls skip_to(). The sink and the text are only referred to, so both
// must outlive the object.
class Highlighter {
public:
    Highlighter(Sink& sink, std::string_view text, bool redact, unsigned depth)
        : m_sink(sink), m_text(text), m_redact(redact), m_depth(depth)
    {
    }

    bool run()
    {
        const size_t n = m_text.size();
        while (m_position < n) {
            // Checked before token(), because word() only notes that a secret key name went by. If
            // token() ran first, the value would go out as ordinary text.
            if (m_after_secret_key) {
                if (!mask_secret_value())
                    return false;
                continue;
            }
            if (!token())
                return false;
        }
        return flush(n);
    }

private:
    // One token; the first byte decides which.
    bool token()
    {
        unsigned char c = byte(m_position);
        if (starts_word(c))
            return word();
        if (is_digit(c))
            return number();
        // A template without "${" is treated like a quoted string, so its whole content is looked
        // at in one piece for masking. One with substitutions has to be split into green text and
        // nested code.
        if (is_quote(c))
            return c == '`' && has_substitution(m_position) ? template_literal() : string(false);
        switch (c) {
        case '.':
            return dot();
        case '/':
            return slash();
        case ';':
            m_last = Role::none;
            return colored(m_position + 1, dim);
        case '<': {
            m_last = Role::none;
            bool ok = flush(m_position) && write(reset) && write("<") && write(reset);
            skip_to(m_position + 1);
            return ok;
        }
        case '[':
        case ']':
            m_last = Role::none;
            break;
        case '{':
        case '}':
            // Braces keep a pending import alive, so that in `import { a } from "m"` the word
            // "from" is still coloured as a keyword after the closing brace.
            if (m_last != Role::import_)
                m_last = Role::none;
            break;
        default:
            // White space, operators and other punctuation leave the last keyword as it was.
            break;
        }
        m_position++;
        return true;
    }

    unsigned char byte(size_t at) const { return static_cast<unsigned char>(m_text[at]); }
    bool write(std::string_view bytes) { return m_sink.write(bytes); }

    // Writes the plain bytes not yet written before `end`.
    bool flush(size_t end)
    {
        if (end <= m_plain_start)
            return true;
        bool ok = write(m_text.substr(m_plain_start, end - m_plain_start));
        m_plain_start = end;
        return ok;
    }

    void skip_to(size_t end)
    {
        m_position = end;
        m_plain_start = end;
    }

    // The bytes from the current position to `end` between a colour and a reset; `second` adds a
    // second attribute after the first.
    bool colored(size_t end, std::string_view color, std::string_view second = {})
    {
        // Pending plain text goes out first to keep the source order. The cursor moves on even
        // when a write fails; the false result then ends run().
        std::string_view token = m_text.substr(m_position, end - m_position);
        bool ok = flush(m_position) && write(reset) && write(color) && (second.empty() || write(second)) && write(token) && write(reset);
        skip_to(end);
        return ok;
    }

    bool word()
    {
        size_t end = m_position + 1;
        while (end < m_text.size() && continues_word(byte(end)))
            end++;
        std::string_view text = m_text.substr(m_position, end - m_position);
        // Set only when redacting, and assigned for each word, so a word that is no secret key
        // name leaves it false.
        if (m_redact)
            m_after_secret_key = is_secret_key_name(text);
        if (const Keyword* keyword = find_keyword(text)) {
            // "as" must not replace the remembered role: in `import * as ns from "m"` the role of
            // "import" has to last until "from". Other keywords do replace it, so in `abstract
            // class Foo` the word "class" cancels the effect of "abstract" on "Foo".
            if (keyword->role != Role::as_)
                m_last = keyword->role;
            return colored(end, keyword->color);
        }
        switch (m_last) {
        case Role::declares:
            m_last = Role::none;
            return colored(end, bold, blue);
        case Role::import_:
            if (text == "from") {
                m_last = Role::none;
                return colored(end, magenta);
            }
            break;
        case Role::new_:
            m_last = Role::none;
            // The name is bold only when "(" follows directly, as in `new Foo(1)`. In `new Foo;`
            // it stays plain, and the role is used up either way.
            if (end < m_text.size() && m_text[end] == '(')
                return colored(end, bold);
            break;
        default:
            break;
        }
        m_position = end;
        return true;
    }

    // White space and one ":" or "=" after a secret key name stay; the value is masked.
    bool mask_secret_value()
    {
        // Cleared before anything else, so that run() goes back to ordinary tokens once the value
        // is done, also when the text ends right after the key.
        m_after_secret_key = false;
        const size_t n = m_text.size();
        while (m_position < n && is_white_space(byte(m_position)))
            m_position++;
        if (m_position < n && (m_text[m_position] == ':' || m_text[m_position] == '=')) {
            m_position++;
            while (m_position < n && is_white_space(byte(m_position)))
                m_position++;
        }
        // White space and the separator passed so far are still unwritten here; the final flush in
        // run() writes them.
        if (m_position == n)
            return true;
        unsigned char c = byte(m_position);
        m_last = Role::none;
        if (is_quote(c))
            return string(true);
        size_t end = secrets::line_end(m_text, m_position);
        bool ok = flush(m_position);
        // An unquoted value that starts with a digit becomes a fixed "***", which does not show
        // its length. Another value gets one star for each byte up to the offset from
        // secrets::line_end().
        if (is_digit(c))
            ok = ok && write(reset) && write(yellow) && write("***") && write(reset);
        else
            ok = ok && secrets::write_stars(m_sink, end - m_position);
        skip_to(end);
        return ok;
    }

    bool number()
    {
        m_last = Role::none;
        if (m_redact && secrets::starts_with_uuid(m_text.substr(m_position))) {
            bool ok = flush(m_position) && write(reset) && write(yellow) && write("***") && write(reset);
            // A UUID in text form takes 36 bytes: 32 hex digits and 4 hyphens. It is tested before
            // the number scan, which would stop at the first hyphen and print the leading digits.
            skip_to(m_position + 36);
            return ok;
        }
        size_t end = m_position + 1;
        const size_t n = m_text.size();
        if (m_text[m_position] == '0' && end < n && m_text[end] == 'x') {
            end++;
            while (end < n && is_hex_digit(byte(end)))
                end++;
        } else {
            // Takes digits, dots and the letters b, e, o and x in either case, without checking
            // that they form a valid number. `1.5e10` and `0b101` are one token; `1e+5` gives `1e`
            // and `5` in yellow with a plain "+" between. The OR with 0x20 folds upper case
            // letters to lower case.
            while (end < n) {
                unsigned char c = byte(end);
                unsigned char lower = c | 0x20;
                if (!is_digit(c) && c != '.' && lower != 'b' && lower != 'e' && lower != 'o' && lower != 'x')
                    break;
                end++;
            }
        }
        return colored(end, yellow);
    }

    // The offset of the closing quote of a text whose content starts at `from`; a backslash skips
    // the byte after it. The text's length when there is none.
    size_t closing_quote(size_t from, char quote) const
    {
        size_t i = from;
        while (i < m_text.size()) {
            // A backslash as the last byte moves i one past the end, so the function returns the
            // text's length rather than i when no quote is found.
            if (m_text[i] == '\\')
                i += 2;
            else if (m_text[i] == quote)
                return i;
            else
                i++;
        }
        return m_text.size();
    }

    bool has_substitution(size_t start) const
    {
        size_t i = start + 1;
        while (i < m_text.size()) {
            char c = m_text[i];
            if (c == '\\')
                i += 2;
            else if (c == '`')
                return false;
            else if (c == '$' && i + 1 < m_text.size() && m_text[i + 1] == '{')
                return true;
            else
                i++;
        }
        return false;
    }

    bool string(bool after_secret_key)
    {
        m_last = Role::none;
        const size_t start = m_position;
        const char quote = m_text[start];
        const size_t close = closing_quote(start + 1, quote);
        // Without a closing quote the string runs to the end of the text, and `closing` stays
        // empty so that no quote is added that the source does not have.
        const bool closed = close < m_text.size();
        const size_t end = closed ? close + 1 : m_text.size();
        std::string_view content = m_text.substr(start + 1, close - start - 1);
        std::string_view quote_text = m_text.substr(start, 1);
        std::string_view closing = closed ? quote_text : std::string_view();
        if (!flush(start))
            return false;
        bool ok;
        if (after_secret_key) {
            // An empty or unclosed value is starred together with its quotes: `""` becomes two
            // stars. A closed one keeps them, so `"abc"` becomes three stars between quotes.
            if (end - start < 3 || !closed)
                ok = write(reset) && write(green) && secrets::write_stars(m_sink, end - start) && write(reset);
            else
                ok = write(reset) && write(green) && write(quote_text) && secrets::write_stars(m_sink, content.size()) && write(closing)
                    && write(reset);
            skip_to(end);
            return ok;
        }
        if (m_redact) {
            // Takes the content writer as a callable so that it runs after the colour and the
            // opening quote are written; passing a finished result would put the stars in front of
            // them.
            auto masked = [&](auto&& write_content) {
                return write(reset) && write(green) && write(quote_text) && write_content() && write(closing) && write(reset);
            };
            // The tests go from a whole-content UUID to an npm token and then to a password in a
            // URL, and the first hit wins. For a URL only the password is replaced, and the text
            // on both sides of it is kept.
            size_t token = 0;
            std::optional<secrets::Match> password;
            if (content.size() == 36 && secrets::starts_with_uuid(content))
                ok = masked([&] { return secrets::write_stars(m_sink, 36); });
            else if ((token = secrets::npm_token_length(content)) != 0)
                ok = masked([&] { return secrets::write_stars(m_sink, token); });
            else if ((password = secrets::url_password(content)))
                ok = masked([&] {
                    return write(content.substr(0, password->offset)) && secrets::write_stars(m_sink, password->length)
                        && write(content.substr(password->offset + password->length));
                });
            else
                return colored(end, green);
            skip_to(end);
            return ok;
        }
        return colored(end, green);
    }

    // Green text around "${" substitutions, each highlighted by a nested highlighter.
    bool template_literal()
    {
        m_last = Role::none;
        const size_t n = m_text.size();
        if (!flush(m_position))
            return false;
        // `segment` is the start of the green text not yet written and `i` the scan position. The
        // first segment includes the opening backtick. This function writes its output directly,
        // so skip_to() at each successful exit brings the shared cursor up to date.
        size_t segment = m_position;
        size_t i = m_position + 1;
        auto green_text = [&](size_t from, size_t to) {
            return from >= to || (write(reset) && write(green) && write(m_text.substr(from, to - from)) && write(reset));
        };
        while (true) {
            // A backslash takes its next byte along, so an escaped backtick or "$" does not end
            // the segment. The step of 2 can pass the end of the text, hence the test for i >= n
            // below.
            while (i < n && m_text[i] != '`' && !(m_text[i] == '$' && i + 1 < n && m_text[i + 1] == '{'))
                i += m_text[i] == '\\' ? 2 : 1;
            if (i >= n) {
                bool ok = green_text(segment, n);
                skip_to(n);
                return ok;
            }
            if (m_text[i] == '`') {
                bool ok = green_text(segment, i + 1);
                skip_to(i + 1);
                return ok;
            }
            if (!green_text(segment, i) || !write("${"))
                return false;
            size_t inner = i + 2;
            size_t close = inner;
            while (close < n && m_text[close] != '}')
                close += m_text[close] == '\\' ? 2 : 1;
            // The same step of 2 can overshoot here, and an offset beyond n would make the length
            // of the substitution wrong.
            if (close > n)
                close = n;
            if (!substitution(m_text.substr(inner, close - inner)))
                return false;
            // The substitution was not closed and has already been written up to the end of the
            // text, so no "}" is added.
            if (close >= n) {
                skip_to(n);
                return true;
            }
            if (!write("}"))
                return false;
            i = close + 1;
            if (i < n && m_text[i] == '`') {
                bool ok = write(reset) && write(green) && write("`") && write(reset);
                skip_to(i + 1);
                return ok;
            }
            segment = i;
        }
    }

    bool substitution(std::string_view inner)
    {
        // The outermost highlighter has depth 0, so the deepest nested one has depth 31, and the
        // substitutions inside that one are written without colours.
        if (m_depth + 1 >= max_substitution_depth)
            return m_redact ? redacted_text { inner }.write(m_sink) : write(inner);
        Highlighter nested(m_sink, inner, m_redact, m_depth + 1);
        return nested.run();
    }

    bool dot()
    {
        m_last = Role::none;
        const size_t n = m_text.size();
        size_t end = m_position + 1;
        // Colours the dot and the name together when a call follows, as in `.push(` or `.#add(`.
        // Otherwise only the dot is passed and the name goes through word() as usual; in `.5` the
        // digit goes to number().
        if (end < n && (starts_word(byte(end)) || m_text[end] == '#')) {
            end++;
            while (end < n && continues_word(byte(end)))
                end++;
            if (end < n && m_text[end] == '(')
                return colored(end, italic, bold);
        }
        m_position++;
        return true;
    }

    bool slash()
    {
        const size_t n = m_text.size();
        const size_t start = m_position;
        size_t end;
        if (start + 1 < n && m_text[start + 1] == '/') {
            end = m_text.find('\n', start);
            if (end == std::string_view::npos)
                end = n;
        } else if (start + 1 < n && m_text[start + 1] == '*') {
            size_t close = m_text.find("*/", start + 2);
            if (close == std::string_view::npos) {
                m_position += 2;
                return true;
            }
            end = close + 2;
        } else {
            m_position++;
            return true;
        }
        m_last = Role::none;
        std::string_view comment = m_text.substr(start, end - start);
        bool ok = flush(start) && write(reset) && write(dim)
            && (m_redact ? redacted_text { comment }.write(m_sink) : write(comment)) && write(reset);
        skip_to(end);
        return ok;
    }

    Sink& m_sink;
    std::string_view m_text;
    bool m_redact;
    unsigned m_depth;
    size_t m_position = 0;
    size_t m_plain_start = 0;
    Role m_last = Role::none;
    bool m_after_secret_key = false;
};

} // namespace

bool highlight_js::is_suitable(std::string_view text, bool colors)
{
    if (!colors || text.empty() || text.size() > 2048)
        return false;
    // Texts of 33 to 2,048 bytes go to the simdutf check; shorter ones are tested byte by byte.
    if (text.size() > 32)
        return simdutf::validate_ascii(text.data(), text.size());
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

bool highlight_js::write(Sink& sink) const
{
    // `colors` counts only together with only_if_suitable. Without that flag the highlighter
    // always runs and writes colour codes, whatever `colors` says.
    if (only_if_suitable && !is_suitable(text, colors))
        return redact ? redacted_text { text }.write(sink) : sink.write(text);
    Highlighter highlighter(sink, text, redact, 0);
    return highlighter.run();
}

} // namespace kiv::fmt

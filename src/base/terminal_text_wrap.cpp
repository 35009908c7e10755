// Word wrapping of terminal text with escape sequences kept whole and styles carried across breaks.
#include "base/terminal_text.h"

#include <optional>

namespace kiv {

namespace {

// Wraps text to a number of columns without splitting escape sequences. wrap turns line endings
// into LF and hands each line to wrap_line, which splits it at spaces and builds rows, placing a
// word whole or passing it to wrap_word to be broken by characters. The joined rows then go
// through append_carrying_styles, which closes the style and link before a break and opens them
// again after it. That state starts empty for each input line, so it carries across inserted
// breaks only.
constexpr uint32_t ESC = 0x1B, BEL = 0x07, LF = 0x0A, CR = 0x0D;

// Holds text and sequences together, so its size says nothing about its width; use row_width for
// that.
template<typename Unit> using Row = std::vector<Unit>;

// Sequences take no columns here. The option names narrow and the width function asks for wide,
// hence the negation.
template<typename Unit>
uint64_t piece_width(const Unit* units, size_t length, const WrapAnsiOptions& options)
{
    if (length == 0)
        return 0;
    if constexpr (sizeof(Unit) == 1)
        return stringWidthLatin1(units, length);
    else
        return stringWidthUtf16(units, length, true, !options.ambiguousIsNarrow);
}

template<typename Unit>
uint64_t row_width(const Row<Unit>& row, const WrapAnsiOptions& options)
{
    return piece_width(row.data(), row.size(), options);
}

// Tabs count as blank when trimming, but wrap_line splits words at spaces only.
inline bool blank(uint32_t u) { return u == ' ' || u == '\t'; }

template<typename Unit>
void trim_row_start(Row<Unit>& row)
{
    // Blanks before the first other unit go; the sequences among them stay.
    size_t i = 0;
    Row<Unit> kept;
    bool any = false;
    while (i < row.size()) {
        const uint32_t u = row[i];
        if (u == ESC) {
            const size_t begin = i++;
            // The sequence is taken up to and including the first m or BEL, or to the end of the
            // row if neither comes.
            while (i < row.size() && row[i] != 'm' && row[i] != BEL)
                i++;
            if (i < row.size())
                i++;
            kept.insert(kept.end(), row.begin() + begin, row.begin() + i);
            continue;
        }
        if (!blank(u))
            break;
        any = true;
        i++;
    }
    // Without a blank to drop, the row is left as it is and kept is discarded.
    if (!any)
        return;
    kept.insert(kept.end(), row.begin() + i, row.end());
    row = std::move(kept);
}

// Drops the spaces after the last visible piece but keeps the sequences there, so that a closing
// style is not lost. "ab", two spaces, ESC [ 0 m and a space become "ab" and the sequence.
template<typename Unit>
void trim_row_end(Row<Unit>& row, const WrapAnsiOptions& options)
{
    size_t k = 0;
    size_t piece = 0;
    // Runs one step past the last unit to close the final piece. k ends up behind the last piece
    // with any width, or at 0 if there is none.
    for (size_t i = 0; i <= row.size(); i++) {
        if (i == row.size() || row[i] == ' ') {
            if (piece_width(row.data() + piece, i - piece, options) > 0)
                k = i;
            piece = i + 1;
        }
    }
    if (k == row.size())
        return;
    Row<Unit> trimmed(row.begin(), row.begin() + k);
    for (size_t i = k; i < row.size();) {
        if (row[i] != ESC) {
            i++;
            continue;
        }
        const size_t begin = i++;
        const bool osc = i < row.size() && row[i] == ']';
        while (i < row.size()) {
            const uint32_t u = row[i++];
            // The opening bracket lies in the range of final bytes, so it is excluded or the
            // sequence would end right after its introducer.
            if (osc ? u == BEL : (u >= 0x40 && u <= 0x7E && u != '['))
                break;
        }
        trimmed.insert(trimmed.end(), row.begin() + begin, row.begin() + i);
    }
    row = std::move(trimmed);
}

// Appends the word to the last row unit by unit and opens new rows as they fill, so rows must hold
// at least one row on entry. Sequences are copied without adding width and do not cause a break.
template<typename Unit>
void wrap_word(std::vector<Row<Unit>>& rows, const Unit* word, size_t length, uint64_t columns,
               const WrapAnsiOptions& options)
{
    enum class Kind { plain, control_sequence, hyperlink };
    uint64_t v = row_width(rows.back(), options);
    bool inside = false;
    Kind kind = Kind::plain;
    for (size_t i = 0; i < length;) {
        const uint32_t u = word[i];
        if (u == ESC) {
            rows.back().push_back(word[i]);
            inside = true;
            const size_t remaining = length - i;
            // The length test comes first so that the four units after the ESC can be read. Once
            // inside a hyperlink, a further ESC does not change the kind.
            if (remaining >= 5 && word[i + 1] == ']' && word[i + 2] == '8' && word[i + 3] == ';' && word[i + 4] == ';')
                kind = Kind::hyperlink;
            else if (kind != Kind::hyperlink)
                kind = remaining >= 2 && word[i + 1] == '[' ? Kind::control_sequence : Kind::plain;
            i++;
            continue;
        }
        if (inside) {
            rows.back().push_back(word[i]);
            // Each kind has its own end: BEL for a hyperlink, a final byte for a control sequence,
            // an m for anything else.
            if (kind == Kind::hyperlink && u == BEL) {
                inside = false;
                kind = Kind::plain;
            } else if (kind == Kind::control_sequence && u >= 0x40 && u <= 0x7E && u != '[') {
                inside = false;
            } else if (kind == Kind::plain && u == 'm') {
                inside = false;
            }
            i++;
            continue;
        }
        uint32_t c = u;
        size_t units = 1;
        if constexpr (sizeof(Unit) == 2) {
            if (c - 0xD800 < 0x400 && i + 1 < length && static_cast<uint32_t>(word[i + 1]) - 0xDC00 < 0x400) {
                c = 0x10000 + ((c - 0xD800) << 10) + (word[i + 1] - 0xDC00u);
                units = 2;
            }
        }
        // Width is taken per code point, not per cluster.
        const unsigned w = terminal_text::member_width(c, !options.ambiguousIsNarrow);
        // A wide character that does not fit in the last column moves down whole: with 5 columns
        // and v at 4, a width of 2 starts a new row.
        if (v + w > columns) {
            rows.emplace_back();
            v = w;
        } else {
            v += w;
        }
        rows.back().insert(rows.back().end(), word + i, word + i + units);
        i += units;
        // A full row is closed at once, but only if more of the word follows, so a word that fits
        // exactly leaves no empty row behind.
        if (v == columns && i < length) {
            rows.emplace_back();
            v = 0;
        }
    }
    // Sequences after the last character may have landed in a row of their own. With 3 columns,
    // "abc" and ESC [ 0 m first make two rows, and the second is joined back to the first here.
    if (v == 0 && rows.size() >= 2 && !rows.back().empty()) {
        Row<Unit> last = std::move(rows.back());
        rows.pop_back();
        rows.back().insert(rows.back().end(), last.begin(), last.end());
    }
}

template<typename Unit>
void wrap_line(const Unit* line, size_t length, uint64_t columns, const WrapAnsiOptions& options, Row<Unit>& joined)
{
    // The buffer is reused from line to line, so a line of nothing but blanks must leave it empty
    // when trimming.
    joined.clear();
    if (options.trim) {
        size_t k = 0;
        while (k < length && blank(line[k]))
            k++;
        if (k == length)
            return;
    }
    std::vector<size_t> word_starts;
    std::vector<uint64_t> widths;
    for (size_t begin = 0;;) {
        size_t end = begin;
        while (end < length && line[end] != ' ')
            end++;
        word_starts.push_back(begin);
        widths.push_back(piece_width(line + begin, end - begin, options));
        if (end == length)
            break;
        begin = end + 1;
    }
    // The sentinel lets the last word get its length like the others. For "ab c" the starts are 0,
    // 3 and 5, giving lengths 2 and 1; neighbouring spaces give words of length 0.
    word_starts.push_back(length + 1);

    std::vector<Row<Unit>> rows(1);
    for (size_t i = 0; i + 1 < word_starts.size(); i++) {
        const Unit* word = line + word_starts[i];
        const size_t word_length = word_starts[i + 1] - 1 - word_starts[i];
        const uint64_t w = widths[i];
        // Trimming changes the row, so it has to come before the width is taken.
        if (options.trim)
            trim_row_start(rows.back());
        uint64_t r = row_width(rows.back(), options);
        if (i != 0) {
            // A full row breaks before the space, which then opens the next row. With wordWrap and
            // trim both set, the space stays here and is trimmed away at the end.
            if (r >= columns && !(options.wordWrap && options.trim)) {
                rows.emplace_back();
                r = 0;
            }
            // When trimming, a row without visible width gets no space in front of the word.
            if (r > 0 || !options.trim) {
                rows.back().push_back(static_cast<Unit>(' '));
                r++;
            }
        }
        if (options.hard && w > columns) {
            const uint64_t remaining = r > columns ? 0 : columns - r;
            // Starts the long word on a fresh row only if that takes fewer breaks. With 5 columns
            // and r at 3, a word of width 7 gives 1 against 1 and stays; width 8 gives 1 against 2
            // and moves. w exceeds columns here, so the subtraction cannot wrap.
            if ((w - 1) / columns < 1 + (w - remaining - 1) / columns)
                rows.emplace_back();
            wrap_word(rows, word, word_length, columns, options);
            continue;
        }
        // The r test avoids leaving an empty row, and the w test keeps words made only of
        // sequences on the current row.
        if (r > 0 && r + w > columns && w > 0) {
            // Without wordWrap, the word first fills the columns left in this row.
            if (!options.wordWrap && r < columns) {
                wrap_word(rows, word, word_length, columns, options);
                continue;
            }
            rows.emplace_back();
        }
        // With wordWrap, a word wider than the row is placed whole and runs over, unless hard has
        // already broken it up.
        if (!options.wordWrap && row_width(rows.back(), options) + w > columns)
            wrap_word(rows, word, word_length, columns, options);
        else
            rows.back().insert(rows.back().end(), word, word + word_length);
    }
    for (size_t k = 0; k < rows.size(); k++) {
        if (options.trim)
            trim_row_end(rows[k], options);
        if (k)
            joined.push_back(static_cast<Unit>(LF));
        joined.insert(joined.end(), rows[k].begin(), rows[k].end());
    }
}

// Closing code of a style carried across a break; 0 when the style has none.
uint32_t carried_close_code(uint64_t code)
{
    // Codes 1 and 2 share one closing code, as 5 and 6 do below; the others up to 9 close at their
    // own number plus 20, so 3 gives 23.
    if (code == 1 || code == 2)
        return 22;
    if (code >= 3 && code <= 4)
        return static_cast<uint32_t>(code) + 20;
    if (code == 5 || code == 6)
        return 25;
    if (code >= 7 && code <= 9)
        return static_cast<uint32_t>(code) + 20;
    if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97))
        return 39;
    if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107))
        return 49;
    return 0;
}

template<typename Unit>
void append_ascii(std::vector<Unit>& out, const char* text)
{
    for (; *text; text++)
        out.push_back(static_cast<Unit>(*text));
}

template<typename Unit>
void append_sgr(std::vector<Unit>& out, uint64_t code)
{
    append_ascii(out, "\x1b[");
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are written back in reverse. The loop runs at least once,
    // so 0 still gives a digit, and 24 places hold any 64-bit number.
    do {
        digits[n++] = static_cast<char>('0' + code % 10);
        code /= 10;
    } while (code);
    while (n)
        out.push_back(static_cast<Unit>(digits[--n]));
    out.push_back(static_cast<Unit>('m'));
}

template<typename Unit>
void append_carrying_styles(const Row<Unit>& t, std::vector<Unit>& out)
{
    // Remembers the latest code only; a new one replaces it.
    uint64_t code = 0; // 0: no style carried
    std::optional<Row<Unit>> link;
    const size_t n = t.size();
    for (size_t i = 0; i < n; i++) {
        const uint32_t u = t[i];
        out.push_back(t[i]);
        if (u == ESC && i + 1 < n) {
            // The state is read ahead at the ESC while the units are still copied one by one, so a
            // sequence that ends right before a break already counts there.
            if (t[i + 1] == '[') {
                size_t j = i + 2;
                uint64_t number = 0;
                while (j < n && t[j] >= '0' && t[j] <= '9') {
                    // Stops growing the number before it could overflow; any further digits are
                    // read and ignored.
                    if (number < (uint64_t(1) << 56))
                        number = number * 10 + (t[j] - '0');
                    j++;
                }
                // Only a single number followed by m counts; a list with semicolons leaves the
                // code unchanged. ESC [ m reads as 0 and, like 39, ends the carried style.
                if (j < n && t[j] == 'm') {
                    code = number == 39 ? 0 : number;
                }
            } else if (i + 4 < n && t[i + 1] == ']' && t[i + 2] == '8' && t[i + 3] == ';' && t[i + 4] == ';') {
                size_t j = i + 5;
                while (j < n && t[j] != BEL && t[j] != ESC)
                    j++;
                // An empty target is how a link is closed, so nothing is carried after it.
                if (j > i + 5)
                    link = Row<Unit>(t.begin() + i + 5, t.begin() + j);
                else
                    link.reset();
            }
        }
        // The closing codes must precede the LF, so they are written after the unit before it. For
        // ESC [ 3 1 m "ab" LF "cd", code 39 goes after the b and 31 again before the c. The link
        // closes first and reopens last, which keeps it nested inside the style.
        if (i + 1 < n && t[i + 1] == LF) {
            if (link)
                append_ascii(out, "\x1b]8;;\x07");
            if (code && carried_close_code(code))
                append_sgr(out, carried_close_code(code));
        } else if (u == LF) {
            if (code)
                append_sgr(out, code);
            if (link) {
                append_ascii(out, "\x1b]8;;");
                out.insert(out.end(), link->begin(), link->end());
                out.push_back(static_cast<Unit>(BEL));
            }
        }
    }
}

template<typename Unit>
void wrap(const Unit* text, size_t length, uint64_t columns, const WrapAnsiOptions& options, std::vector<Unit>& out)
{
    out.clear();
    // Zero columns means no wrapping: the text is copied as it is, CRs included. It also keeps
    // zero out of the divisions in wrap_line.
    if (columns == 0) {
        out.assign(text, text + length);
        return;
    }
    Row<Unit> normalised;
    normalised.reserve(length);
    for (size_t i = 0; i < length; i++) {
        if (text[i] == CR) {
            normalised.push_back(static_cast<Unit>(LF));
            if (i + 1 < length && text[i + 1] == LF)
                i++;
        } else {
            normalised.push_back(text[i]);
        }
    }
    out.reserve(length + length / 10);
    Row<Unit> joined;
    const size_t n = normalised.size();
    for (size_t begin = 0;;) {
        size_t end = begin;
        while (end < n && normalised[end] != LF)
            end++;
        // begin is 0 only for the first line, so an LF goes between lines. Text that ends in LF
        // gives a last, empty line and keeps its LF.
        if (begin)
            out.push_back(static_cast<Unit>(LF));
        wrap_line(normalised.data() + begin, end - begin, columns, options, joined);
        append_carrying_styles(joined, out);
        if (end == n)
            break;
        begin = end + 1;
    }
}

} // namespace

// Bytes are measured as Latin-1, one character each.
void wrapAnsi(const uint8_t* text, size_t length, uint64_t columns, const WrapAnsiOptions& options,
              std::vector<uint8_t>& out)
{
    wrap(text, length, columns, options, out);
}

void wrapAnsi(const char16_t* text, size_t length, uint64_t columns, const WrapAnsiOptions& options,
              std::vector<char16_t>& out)
{
    wrap(text, length, columns, options, out);
}

namespace ANSI {

// Gives direct access to the character-level breaking; the caller's rows must not be empty, since
// the word continues the last one.
void wrapWord(std::vector<std::vector<uint8_t>>& rows, const uint8_t* word, size_t length, uint64_t columns,
              const WrapAnsiOptions& options)
{
    wrap_word(rows, word, length, columns, options);
}

void wrapWord(std::vector<std::vector<char16_t>>& rows, const char16_t* word, size_t length, uint64_t columns,
              const WrapAnsiOptions& options)
{
    wrap_word(rows, word, length, columns, options);
}

} // namespace ANSI

} // namespace kiv

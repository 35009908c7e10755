/*
 * Renders Markdown as terminal text, with escape sequences for colours, hyperlinks and pictures.
 * render_ansi hands the parser an AnsiRenderer, whose enter, leave and text callbacks write
 * through target() to the output or to a buffer. Headings, code blocks, table cells and image
 * descriptions are collected first and laid out when the element closes, since the layout depends
 * on their whole content. The callbacks share the current column, the quote and list margin, the
 * active styles and one scratch string, so a line break has to redraw the margin and restore the
 * styles. Control characters are taken out of document text before it is printed.
 */
#include "markdown/ansi_renderer.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base64.h"
#include "base/fmt.h"
#include "sys/path.h"
#include "base/terminal_text.h"
#include "markdown/text_helpers.h"
#include "toolchain/highlighter.h"

namespace md {

namespace {

constexpr std::string_view esc = "\x1b";
// Bits of AnsiRenderer::style_bits, which reapply_styles turns back into escape sequences.
// SgrState::bits numbers its styles differently (there 0x01 is bold), so the two sets must not be
// mixed.
constexpr uint32_t bit_italic = 1;
constexpr uint32_t bit_bold = 2;
constexpr uint32_t bit_strike = 4;
constexpr uint32_t bit_underline = 8;
constexpr uint32_t bit_code = 0x10;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting 0x20 folds 'A'..'F' onto 'a'..'f', so one range check serves both cases: 'B' (0x42)
    // becomes 'b' (0x62) and gives 11.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX escapes decoded; false at an escape that is not two hex digits.
bool percent_decode(std::string_view text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text, so "%4" at the end fails. The second digit is read
        // only when the first is valid, and "%20" gives 2 * 16 + 0 = 32, a space.
        int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        int low = high >= 0 ? hex_value(text[i + 2]) : -1;
        if (low < 0)
            return false;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// The file a local image source names: "file://" removed, percent-decoded, joined to the base
// folder (or the working folder) and normalised. False when that is
// not a regular file or the path does not fit.
bool local_image_path(std::string_view source, std::string_view base_dir, std::string& path)
{
    constexpr size_t path_limit = 1024;
    if (source.starts_with("file://")) {
        source.remove_prefix(7);
        // A host without a path names no file.
        if (source == "localhost")
            return false;
        // Nine of the ten matched characters go, so the slash stays: "localhost/a.png" becomes
        // "/a.png".
        if (source.starts_with("localhost/"))
            source.remove_prefix(9);
    }
    std::string decoded;
    if (!percent_decode(source, decoded))
        return false;
    char cwd[path_limit];
    std::string_view base = base_dir;
    // A missing or relative base folder is resolved against the working folder. With base_dir
    // "docs", source "a.png" and working folder "/home", the parts join to "/home/docs/a.png".
    if (base.empty() || !base.starts_with('/')) {
        if (!::getcwd(cwd, sizeof cwd))
            return false;
        base = cwd;
    }
    char joined[kiv::plat::path_max];
    // An absolute base_dir is already the base of the join, so its part is left empty here to keep
    // it from being added twice.
    std::string_view parts[] = {base_dir.starts_with('/') ? std::string_view() : base_dir, decoded};
    kiv::Maybe<std::string_view> normal = kiv::path_join_into_buf(base, joined, parts);
    if (!normal)
        return false;
    // The joined view points into a local buffer, so it is copied out before returning; the copy
    // also gives stat its terminated string. `path` may therefore be changed even when the result
    // is false.
    path.assign(*normal);
    struct stat info;
    return path.size() <= path_limit && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Width in terminal columns, not bytes; column arithmetic in the renderer has to use this rather
// than size().
uint32_t width_of(std::string_view text)
{
    return static_cast<uint32_t>(kiv::stringWidthUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Bytes of the longest prefix no wider than `width`.
size_t fit_width(std::string_view text, uint32_t width)
{
    return kiv::indexAtWidthUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size(), width);
}

// The length comes from the lead byte alone, and a stray continuation byte counts as 1. The text
// may end inside a sequence, so callers cap the result with the bytes that remain.
size_t utf8_sequence_length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

std::string_view heading_color(uint32_t level)
{
    switch (level) {
    case 1:
        return "\x1b[35m";
    case 2:
        return "\x1b[36m";
    case 3:
        return "\x1b[33m";
    case 4:
        return "\x1b[32m";
    case 5:
        return "\x1b[34m";
    default:
        return "\x1b[37m";
    }
}

// The length of the escape sequence at `i` (ESC), to the end of the text when unterminated.
size_t escape_length(std::string_view text, size_t i)
{
    size_t n = text.size();
    if (i + 1 >= n)
        return n - i;
    char kind = text[i + 1];
    // An OSC sequence runs to BEL or to ESC followed by a backslash, and the terminator is part of
    // the length.
    if (kind == ']') {
        for (size_t j = i + 2; j < n; j++) {
            if (text[j] == '\a')
                return j + 1 - i;
            if (text[j] == '\x1b' && j + 1 < n && text[j + 1] == '\\')
                return j + 2 - i;
        }
        return n - i;
    }
    // A CSI sequence ends at its first byte in 0x40..0x7E. For ESC [ 3 1 m that is the 'm' at
    // offset 4, so the length is 5.
    if (kind == '[') {
        for (size_t j = i + 2; j < n; j++) {
            unsigned char c = text[j];
            if (c >= 0x40 && c <= 0x7E)
                return j + 1 - i;
        }
        return n - i;
    }
    return 2;
}

// Copies the text between escape sequences. Each call stands alone, so a sequence split over two
// calls is not recognised as one; write_raw uses this to keep styles out of image descriptions.
void strip_escapes(std::string_view text, OutputBuffer& out)
{
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1b') {
            i += escape_length(text, i);
            continue;
        }
        size_t start = i;
        while (i < text.size() && text[i] != '\x1b')
            i++;
        out.append(text.substr(start, i - start));
    }
}

// ASCII comparison that folds only `a`; `lower` must already be in lower case or its capitals
// never match.
bool equals_folded(std::string_view a, std::string_view lower)
{
    if (a.size() != lower.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if ((static_cast<unsigned char>(a[i]) | (a[i] >= 'A' && a[i] <= 'Z' ? 0x20 : 0)) != static_cast<unsigned char>(lower[i]))
            return false;
    }
    return true;
}

bool is_script_language(std::string_view language)
{
    for (std::string_view name : { "js", "javascript", "jsx", "mjs", "cjs", "ts", "typescript", "tsx", "mts", "cts" }) {
        if (equals_folded(language, name))
            return true;
    }
    return false;
}

}  // namespace

// Removes whole escape sequences, C0 controls other than tab and newline, DEL and the C1 controls,
// so "a", ESC [31m, "b" becomes "ab". Text with nothing to remove is returned as it came, without
// a copy; otherwise the result is a view of `scratch`. A caller that keeps the result must copy it
// before `scratch` is used again, and must not pass a view of `scratch` as `text`.
std::string_view sanitize_terminal_text(std::string_view text, std::string& scratch)
{
    bool clean = true;
    for (size_t i = 0; i < text.size() && clean; i++) {
        unsigned char c = text[i];
        // ESC is below 0x20, so this test also sends text with escape sequences to the slow path.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F)
            clean = false;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            clean = false;
    }
    if (clean)
        return text;
    scratch.clear();
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = text[i];
        if (c == 0x1B) {
            i += escape_length(text, i);
            continue;
        }
        // U+0080..U+009F are encoded as C2 followed by 80..9F. Both bytes go together, since
        // dropping one alone would leave broken UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            i += 2;
            continue;
        }
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            i++;
            continue;
        }
        scratch.push_back(static_cast<char>(c));
        i++;
    }
    return scratch;
}

// Reads the background colour from the last field of COLORFGBG: "0;15" gives 15 and counts as
// light, "15;0" gives 0 and does not. A missing or malformed value means dark.
bool terminal_is_light()
{
    const char* value = std::getenv("COLORFGBG");
    if (!value)
        return false;
    std::string_view v(value);
    size_t semicolon = v.rfind(';');
    if (semicolon != std::string_view::npos)
        v = v.substr(semicolon + 1);
    if (v.empty())
        return false;
    if (v[0] == '+')
        v = v.substr(1);
    // An underscore may separate digits ("1_5" reads as 15) but may not start or end the number.
    if (v.empty() || v.front() == '_' || v.back() == '_')
        return false;
    uint64_t number = 0;
    for (char c : v) {
        if (c == '_')
            continue;
        // The limit is checked before the multiplication, so number * 10 plus a digit cannot wrap
        // round to 7 or 15.
        if (c < '0' || c > '9' || number > (UINT64_MAX - 9) / 10)
            return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    return number == 7 || number == 15;
}

// Goes from cheap evidence to costly: a dumb terminal is ruled out first, then environment
// variables can settle the answer, and the terminal itself is asked last.
bool kitty_graphics_supported(bool (*ask_terminal)())
{
    const char* term = std::getenv("TERM");
    std::string_view t = term ? term : "";
    if (equals_folded(t, "dumb"))
        return false;
    if (std::getenv("KITTY_WINDOW_ID") || std::getenv("GHOSTTY_RESOURCES_DIR"))
        return true;
    if (t.find("kitty") != std::string_view::npos || t.find("ghostty") != std::string_view::npos)
        return true;
    const char* program = std::getenv("TERM_PROGRAM");
    std::string_view p = program ? program : "";
    if (equals_folded(p, "wezterm") || equals_folded(p, "ghostty"))
        return true;
    // A query needs a terminal on both input and output; with either one redirected, the answer is
    // no and ask_terminal is not called.
    if (!::isatty(0) || !::isatty(1) || std::getenv("KIV_DISABLE_KITTY_PROBE"))
        return false;
    // A null callback counts as no support.
    return ask_terminal && ask_terminal();
}

// Collects image addresses in document order, cleaned in the same way as image_src in
// AnsiRenderer::enter_span, so an address gathered here equals the one write_image later passes to
// local_path. Each is stored as its own string, because the cleaned view may lie in `scratch`,
// which the next image overwrites.
Status ImageCollector::enter_span(SpanType type, const SpanDetail& detail)
{
    if (type == SpanType::Image && !detail.href.empty())
        sources.emplace_back(sanitize_terminal_text(detail.href, scratch));
    return status_continue;
}

// The parse status is not looked at, so a parse that stops early still returns the addresses found
// up to that point.
std::vector<std::string> image_sources(std::string_view text)
{
    ImageCollector collector;
    parse(text.data(), text.size(), terminal_parse_options(), collector);
    // A member of a local object is not moved implicitly on return; without std::move the vector
    // would be copied.
    return std::move(collector.sources);
}

// The syntax extensions image_sources parses with. A render that uses other options can see
// different images than the ones collected.
Options terminal_parse_options()
{
    Options options;
    options.tables = options.strikethrough = options.tasklists = true;
    options.permissive_url_autolinks = options.permissive_www_autolinks = options.permissive_email_autolinks = true;
    options.wiki_links = options.underline = options.latex_math = true;
    return options;
}

// Follows the escape sequences in `text` and updates the styles, colours and hyperlink in force at
// its end. write_table uses it to carry styling from one line of a wrapped cell to the next.
// Earlier state is kept, so pieces of a text can be scanned one after another in order.
void SgrState::scan(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\x1b') {
            i++;
            continue;
        }
        size_t length = escape_length(text, i);
        std::string_view sequence = text.substr(i, length);
        i += length;
        if (sequence.size() >= 3 && sequence[1] == '[' && sequence.back() == 'm') {
            std::string_view params = sequence.substr(2, sequence.size() - 3);
            // ESC [m without parameters is a full reset, the same as parameter 0. It does not
            // touch the hyperlink, which SGR codes do not control.
            if (params.empty()) {
                bits = 0;
                foreground.clear();
                background.clear();
                continue;
            }
            size_t at = 0;
            // Each parameter acts in turn: "1;31" first sets bold, then stores a foreground. An
            // empty or non-numeric parameter is skipped.
            while (at <= params.size()) {
                size_t end = params.find(';', at);
                if (end == std::string_view::npos)
                    end = params.size();
                std::string_view p = params.substr(at, end - at);
                at = end + 1;
                int value = 0;
                bool number = !p.empty();
                for (char c : p) {
                    if (c == '_')
                        continue;
                    if (c < '0' || c > '9') {
                        number = false;
                        break;
                    }
                    value = value * 10 + (c - '0');
                }
                if (!number)
                    continue;
                if (value == 0) {
                    bits = 0;
                    foreground.clear();
                    background.clear();
                } else if (value == 1) {
                    bits |= 0x01;
                } else if (value == 2) {
                    // Dim has its own bit, 0x10, because code 2 can be active together with bold.
                    bits |= 0x10;
                } else if (value == 3) {
                    bits |= 0x02;
                } else if (value == 4) {
                    bits |= 0x04;
                } else if (value == 9) {
                    bits |= 0x08;
                } else if (value == 22) {
                    // Code 22 ends both bold and dim, hence the mask 0x11 for two bits.
                    bits &= ~0x11;
                } else if (value == 23) {
                    bits &= ~0x02;
                } else if (value == 24) {
                    bits &= ~0x04;
                } else if (value == 29) {
                    bits &= ~0x08;
                } else if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97) || value == 38) {
                    // The whole sequence is stored rather than the number, so it can be written
                    // again unchanged, including the operands of an extended colour.
                    foreground.assign(sequence);
                    // What follows 38 are colour operands, not style codes. Without this break,
                    // "38;5;1" would go on to switch bold on for the 1. The same holds for 48
                    // below.
                    if (value == 38)
                        break;
                } else if (value == 39) {
                    foreground.clear();
                } else if ((value >= 40 && value <= 47) || (value >= 100 && value <= 107) || value == 48) {
                    background.assign(sequence);
                    if (value == 48)
                        break;
                } else if (value == 49) {
                    background.clear();
                }
            }
        } else if (sequence.size() > 4 && sequence.substr(0, 4) == "\x1b]8;") {
            // A hyperlink sequence has a parameter field, a semicolon and then the address. When
            // only the terminator is left after that semicolon, the sequence closes the link;
            // otherwise it is kept whole for replay.
            std::string_view payload = sequence.substr(4);
            size_t semicolon = payload.find(';');
            if (semicolon == std::string_view::npos)
                continue;
            std::string_view rest = payload.substr(semicolon + 1);
            bool closes = rest.empty() || rest == "\x1b\\" || rest == "\a";
            if (closes)
                hyperlink.clear();
            else
                hyperlink.assign(sequence);
        }
    }
}

AnsiRenderer::AnsiRenderer(std::string_view source_text, const AnsiOptions& given)
    : source(source_text)
    , options(given)
{
    // Reserves one and a half times the source, 1500 bytes for 1000, to leave room for the escape
    // sequences without repeated growth.
    if (!source.empty())
        out.reserve(source.size() + source.size() / 2);
}

// Picks the buffer for the element that is open. Cells and headings are held back because their
// width has to be known before borders or underlines can be drawn; clearing in_cell or
// heading_level is what sends writes back to `out`.
OutputBuffer& AnsiRenderer::target()
{
    if (in_cell)
        return cell_text;
    if (heading_level)
        return heading_text;
    return out;
}

// The lowest write step: it does not move `column` or `at_line_start`, so callers update those
// themselves. Inside an image the bytes join the description, without their escape sequences.
void AnsiRenderer::write_raw(std::string_view bytes)
{
    if (image_nesting) {
        strip_escapes(bytes, alt_text);
        return;
    }
    target().append(bytes);
}

// For sequences sent in several pieces, such as a hyperlink's opening, address and end. Inside an
// image they are dropped whole, because write_raw strips each piece separately and would leave the
// address in the description.
void AnsiRenderer::write_control(std::string_view bytes)
{
    if (options.colors && !image_nesting)
        target().append(bytes);
}

// Columns taken by the margin that write_line_prefix draws; the two must use the same limits.
// Quotes are capped at 64 bars of 2 columns and the whole margin at 128, so 3 quotes with an
// indent of 4 take 10 columns, while 64 quotes leave no room for list indent.
uint32_t AnsiRenderer::prefix_width() const
{
    uint32_t quotes = quote_depth < 64 ? quote_depth : 64;
    uint32_t room = 128 - 2 * quotes;
    return 2 * quotes + (list_indent < room ? list_indent : room);
}

// Draws the margin at the start of a line and adds its width to `column`, so callers set `column`
// to 0 first.
void AnsiRenderer::write_line_prefix()
{
    // A line is being started, so the next block needs a separator of its own again.
    separated = false;
    uint32_t quotes = quote_depth < 64 ? quote_depth : 64;
    if (quote_depth > 0) {
        if (options.colors)
            write_raw("\x1b[38;5;242m");
        for (uint32_t i = 0; i < quotes; i++) {
            write_raw(options.colors ? "│ " : "| ");
            column += 2;
        }
        if (options.colors) {
            // The bar colour replaced the text colour, so the default is set and the active styles
            // are written again before any text follows.
            write_raw("\x1b[39m");
            reapply_styles();
        }
    }
    uint32_t room = 128 - 2 * quotes;
    uint32_t spaces = list_indent < room ? list_indent : room;
    for (uint32_t i = 0; i < spaces; i++)
        write_raw(" ");
    column += spaces;
}

// Ends the line only when something is on it, which lets blocks call this freely without producing
// blank lines.
void AnsiRenderer::end_line()
{
    if (!at_line_start) {
        write_raw("\n");
        at_line_start = true;
        column = 0;
    }
}

// Bars for a blank line inside a quote. They have no space after them and, unlike
// write_line_prefix, leave `separated` alone.
void AnsiRenderer::write_quote_bars()
{
    uint32_t quotes = quote_depth < 64 ? quote_depth : 64;
    if (!quotes)
        return;
    if (options.colors)
        write_raw("\x1b[38;5;242m");
    for (uint32_t i = 0; i < quotes; i++) {
        write_raw(options.colors ? "│" : "|");
        column++;
    }
    if (options.colors)
        write_raw("\x1b[39m");
}

// Puts one blank line between blocks. Nested openings share it: a quote and its first paragraph
// both call this, but `separated` stays set until write_line_prefix draws a line, so the second
// call adds nothing.
void AnsiRenderer::begin_block()
{
    end_line();
    if (separated)
        return;
    // No separator is needed at the top of the output or where it already ends in a blank line. A
    // separator with quote bars does not end in two newlines, which is why the `separated` flag is
    // needed as well.
    bool needs_separator = !out.empty() && !(out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') && !(out.size() == 1 && out[0] == '\n');
    if (needs_separator) {
        write_quote_bars();
        write_raw("\n");
    }
    column = 0;
    separated = true;
}

// Breaks a line in the middle of styled text. Colours are reset before the newline so that they do
// not run into the margin, and come back after the margin is drawn.
void AnsiRenderer::break_line()
{
    bool styled = style_bits || link_depth;
    if (styled && options.colors)
        write_raw("\x1b[39m\x1b[49m");
    write_raw("\n");
    at_line_start = true;
    column = 0;
    write_line_prefix();
    if (styled)
        reapply_styles();
}

// Writes every active style again after a reset or a colour change. The order decides which colour
// wins: a heading's comes first, code overrides it, and a link's blue comes last.
void AnsiRenderer::reapply_styles()
{
    if (!options.colors)
        return;
    if (heading_level) {
        write_raw("\x1b[1m");
        write_raw(heading_color(heading_level));
    }
    if (style_bits & bit_bold)
        write_raw("\x1b[1m");
    if (style_bits & bit_italic)
        write_raw("\x1b[3m");
    if (style_bits & bit_underline)
        write_raw("\x1b[4m");
    if (style_bits & bit_strike)
        write_raw("\x1b[9m");
    if (style_bits & bit_code)
        write_raw(options.light ? "\x1b[48;5;254m\x1b[38;5;124m" : "\x1b[48;5;236m\x1b[38;5;215m");
    if (link_depth)
        write_raw("\x1b[34m\x1b[4m");
}

// Writes a short piece such as a marker, a bracket or a code span, preferring to keep it on one
// line. Unlike write_wrapped it does not look for spaces to break at, so runs of spaces in code
// survive.
void AnsiRenderer::write_styled(std::string_view style, std::string_view text)
{
    bool wrapping = wraps();
    uint32_t width = width_of(text);
    uint32_t prefix = prefix_width();
    uint32_t limit = options.columns;
    // Moves the whole piece to the next line when it does not fit here: with a limit of 80, column
    // 78 and width 5 break first. At the margin (column == prefix) a break would gain nothing. The
    // style is written after this, or break_line would reset its colours.
    if (wrapping && limit && width && column > prefix && column + width > limit)
        break_line();
    if (options.colors)
        write_raw(style);
    if (text.empty())
        return;
    // Without wrapping, the text goes out as it is and `column` is not tracked.
    if (!wrapping) {
        write_raw(text);
        return;
    }
    if (limit == 0) {
        write_raw(text);
        column += width;
        at_line_start = false;
        return;
    }
    while (!text.empty()) {
        if (column < limit) {
            size_t fits = fit_width(text, limit - column);
            if (fits == text.size()) {
                write_raw(text);
                column += width_of(text);
                at_line_start = false;
                return;
            }
            // On a fresh line where nothing fits, something must still be written or the loop
            // would never end: first a piece up to 2 columns wide, enough for a wide character,
            // then at least one UTF-8 sequence.
            if (fits == 0 && column <= prefix) {
                fits = fit_width(text, 2);
                if (fits == 0)
                    fits = std::min(text.size(), utf8_sequence_length(text[0]));
            }
            if (fits > 0) {
                write_raw(text.substr(0, fits));
                column += width_of(text.substr(0, fits));
                at_line_start = false;
                text.remove_prefix(fits);
            }
        } else if (column <= prefix) {
            write_raw(text);
            column += width_of(text);
            at_line_start = false;
            return;
        }
        if (!text.empty())
            break_line();
    }
}

// Writes running text, breaking at spaces. Text inside an image, code block, heading or cell goes
// to that element's buffer first, in this order of precedence, because its layout happens when the
// element closes.
void AnsiRenderer::write_wrapped(std::string_view text)
{
    if (image_nesting) {
        alt_text.append(text);
        return;
    }
    if (in_code) {
        code_text.append(text);
        return;
    }
    if (heading_level) {
        heading_text.append(text);
        return;
    }
    if (in_cell) {
        cell_text.append(text);
        return;
    }
    uint32_t limit = options.columns;
    // With no column limit only newlines in the text break lines, and each is followed by a new
    // margin.
    if (limit == 0) {
        size_t start = 0;
        for (size_t i = 0; i < text.size(); i++) {
            if (text[i] != '\n')
                continue;
            write_raw(text.substr(start, i + 1 - start));
            column = 0;
            at_line_start = true;
            write_line_prefix();
            start = i + 1;
        }
        if (start < text.size()) {
            write_raw(text.substr(start));
            column += width_of(text.substr(start));
            at_line_start = false;
        }
        return;
    }
    uint32_t prefix = prefix_width();
    // Columns left for text on a fresh line. The check for prefix >= limit keeps the unsigned
    // subtraction from wrapping.
    uint32_t available = prefix >= limit ? 0 : limit - prefix;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            write_raw("\n");
            at_line_start = true;
            column = 0;
            write_line_prefix();
            i++;
            continue;
        }
        if (c == ' ') {
            size_t end = i;
            while (end < text.size() && text[end] == ' ')
                end++;
            // The line is already full, so the run of spaces turns into the break.
            if (column >= limit) {
                write_raw("\n");
                at_line_start = true;
                column = 0;
                write_line_prefix();
                i = end;
                continue;
            }
            // Looks ahead to the next word so that a space is not left hanging at the end of a
            // line.
            size_t word_end = end;
            while (word_end < text.size() && text[word_end] != ' ' && text[word_end] != '\n')
                word_end++;
            uint32_t next = width_of(text.substr(end, word_end - end));
            // Breaks in place of the space when the word would overrun: limit 80, column 75 and a
            // word of 6 make 82. A word wider than a whole line is not moved, since it has to be
            // cut anyway.
            if (column != 0 && next <= available && column + 1 + next > limit && prefix < column) {
                write_raw("\n");
                at_line_start = true;
                column = 0;
                write_line_prefix();
            } else {
                write_raw(" ");
                column++;
                at_line_start = false;
            }
            // The whole run of spaces counts as handled, so several spaces print as one or as a
            // break.
            i = end;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n')
            end++;
        std::string_view word = text.substr(i, end - i);
        uint32_t width = width_of(word);
        // A word that fits on a fresh line is kept whole, and so is one where the margin leaves no
        // room, since cutting could not help there.
        if (prefix >= limit || width <= available) {
            // A word may start without a space before it, right after a span for example, so the
            // limit is checked again here. At the margin there is no break, which would only add
            // an empty line.
            if (column != 0 && column + width > limit && prefix < column)
                break_line();
            write_raw(word);
            column += width;
            at_line_start = false;
        } else {
            // A word wider than a line is cut to fill each line.
            while (!word.empty()) {
                uint32_t room = column < limit ? limit - column : 0;
                size_t fits = fit_width(word, room);
                // At the margin at least one UTF-8 sequence is taken so the loop moves on. Further
                // along the line, zero means the line is full, and the break below makes room.
                if (fits == 0 && column <= prefix)
                    fits = std::min(word.size(), utf8_sequence_length(word[0]));
                if (fits > 0) {
                    write_raw(word.substr(0, fits));
                    column += width_of(word.substr(0, fits));
                    at_line_start = false;
                    word.remove_prefix(fits);
                }
                if (!word.empty())
                    break_line();
            }
        }
        i = end;
    }
}

void AnsiRenderer::write_heading()
{
    uint8_t level = heading_level;
    // target() returns heading_text while heading_level is set, so it must be cleared before the
    // first write; the level is kept in a local for the colour and the underline.
    heading_level = 0;
    // Nothing below writes to the heading's buffer (the heading is closed), so it is read in place.
    std::string_view text = heading_text.view();
    write_line_prefix();
    if (options.colors) {
        write_raw("\x1b[1m");
        write_raw(heading_color(level));
    }
    write_raw(text);
    if (options.colors)
        write_raw("\x1b[0m");
    write_raw("\n");
    // Levels 1 and 2 get an underline as wide as the text, at least 3 columns and at most the room
    // beside the margin. With 20 columns, a margin of 4 and a title of 30, it is 16 long.
    if (level == 1 || level == 2) {
        column = 0;
        write_line_prefix();
        uint32_t underline = width_of(text);
        if (underline < 3)
            underline = 3;
        uint32_t prefix = prefix_width();
        // The inner minimum keeps the subtraction from wrapping when the margin is wider than the
        // terminal, which then gives an underline of length 0.
        if (options.columns && underline > options.columns - std::min<uint32_t>(prefix, options.columns))
            underline = options.columns - std::min<uint32_t>(prefix, options.columns);
        if (options.colors)
            write_raw("\x1b[2m");
        for (uint32_t i = 0; i < underline; i++)
            write_raw(options.colors ? (level == 1 ? "═" : "─") : (level == 1 ? "=" : "-"));
        if (options.colors)
            write_raw("\x1b[0m");
        write_raw("\n");
    }
    heading_text.clear();
    at_line_start = true;
    column = 0;
}

// Frames the collected code with a label line on top and a bar before each line. Long lines are
// neither cut nor wrapped, and an empty block still shows one empty row.
void AnsiRenderer::write_code_block()
{
    bool k = options.colors;
    std::string_view code = code_text.view();
    // The newline that ends the last line is dropped, or the frame would close with an extra empty
    // row.
    if (!code.empty() && code.back() == '\n')
        code.remove_suffix(1);
    in_code = false;
    if (k)
        write_raw("\x1b[2m");
    write_line_prefix();
    std::string_view language = sanitize_terminal_text(code_language, scratch);
    // The cleaned name may be a view of `scratch`, which is reused for each code line below, so it
    // is copied.
    std::string label(language);
    if (!label.empty()) {
        write_raw(k ? "┌─ " : "+- ");
        if (k)
            write_raw("\x1b[0m\x1b[2m\x1b[3m");
        write_raw(label);
    } else {
        if (k)
            write_raw("\x1b[2m");
        write_raw(k ? "┌─" : "+-");
    }
    if (k)
        write_raw("\x1b[0m");
    write_raw("\n");
    bool highlight = k && is_script_language(label);
    size_t start = 0;
    while (true) {
        size_t end = code.find('\n', start);
        std::string_view line = code.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        column = 0;
        write_line_prefix();
        if (k)
            write_raw("\x1b[2m│ \x1b[0m");
        else
            write_raw("| ");
        std::string_view clean = sanitize_terminal_text(line, scratch);
        if (highlight) {
            kiv::fmt::StringSink sink;
            // When the highlighter reports failure, whatever it put in the sink is discarded and
            // the line is written plain.
            if (kiv::fmt::highlight_js { clean, true }.write(sink))
                write_raw(sink.text);
            else
                write_raw(clean);
        } else {
            write_raw(clean);
        }
        write_raw("\n");
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    column = 0;
    write_line_prefix();
    write_raw(k ? "\x1b[2m└─\x1b[0m" : "+-");
    write_raw("\n");
    column = 0;
    at_line_start = true;
    code_text.clear();
    code_language.clear();
}

// Lays out the collected rows in three steps: column widths from all cells, shrinking to the
// terminal width, then drawing with cells wrapped to their column. It runs after the last cell has
// closed, so write_raw goes to the output.
void AnsiRenderer::write_table()
{
    size_t k = 0;
    for (const Row& row : rows)
        k = std::max(k, row.cells.size());
    if (k == 0) {
        rows.clear();
        return;
    }
    bool colors = options.colors;
    // Each column is at least 3 wide, and rows may have fewer cells than k. The first cell with an
    // explicit alignment sets the default for its column.
    std::vector<uint32_t> widths(k, 3);
    std::vector<Align> aligns(k, Align::Default);
    for (const Row& row : rows) {
        for (size_t c = 0; c < row.cells.size(); c++) {
            widths[c] = std::max(widths[c], width_of(row.cells[c].text));
            if (aligns[c] == Align::Default)
                aligns[c] = row.cells[c].align;
        }
    }
    uint32_t prefix = prefix_width();
    if (options.columns) {
        // The margin, the left border, and for each column its width plus two padding spaces and a
        // border. Columns of 10 and 20 without a margin make 1 + 13 + 23 = 37.
        uint64_t total = prefix + 1;
        for (uint32_t w : widths)
            total += w + 3;
        // Takes one column at a time from the widest, the leftmost on a tie, so narrow columns
        // keep their size longest. Fitting 37 into 30 turns widths 10 and 20 into 10 and 13. Once
        // all are down to 3 the table may stay wider than the terminal.
        while (total > options.columns) {
            size_t widest = 0;
            for (size_t c = 1; c < k; c++) {
                if (widths[c] > widths[widest])
                    widest = c;
            }
            if (widths[widest] < 4)
                break;
            widths[widest]--;
            total--;
        }
    }
    auto rule = [&](const char* left, const char* middle, const char* right) {
        column = 0;
        write_line_prefix();
        if (colors)
            write_raw("\x1b[2m");
        write_raw(colors ? left : "+");
        for (size_t c = 0; c < k; c++) {
            for (uint32_t i = 0; i < widths[c] + 2; i++)
                write_raw(colors ? "─" : "-");
            write_raw(colors ? (c + 1 == k ? right : middle) : "+");
        }
        if (colors)
            write_raw("\x1b[0m");
        write_raw("\n");
    };
    // `text` is a view into the row's cell, so `rows` must stay unchanged until drawing is done.
    struct CellLine {
        std::string_view text;
        SgrState state;  // in force at the start of the line
    };
    rule("┌", "┬", "┐");
    bool separator_drawn = false;
    for (const Row& row : rows) {
        std::vector<std::vector<CellLine>> cell_lines(k);
        size_t height = 1;
        for (size_t c = 0; c < row.cells.size(); c++) {
            std::string_view rest = row.cells[c].text;
            SgrState state;
            while (!rest.empty()) {
                size_t fits = fit_width(rest, widths[c]);
                if (fits < rest.size()) {
                    // Cut before the last space outside escape sequences.
                    size_t cut = 0;
                    // Escape sequences are stepped over whole, since a space inside a link address
                    // is no place to cut. With width 8, "hello world" first fits "hello wo", and
                    // the space at 5 cuts it to "hello".
                    for (size_t i = 0; i < fits;) {
                        if (rest[i] == '\x1b') {
                            i += escape_length(rest, i);
                            continue;
                        }
                        if (rest[i] == ' ' && i > 0)
                            cut = i;
                        i++;
                    }
                    if (cut)
                        fits = cut;
                }
                // Takes at least one UTF-8 sequence, or a character wider than the column would
                // loop for ever.
                if (fits == 0)
                    fits = std::min(rest.size(), utf8_sequence_length(rest[0]));
                // The line keeps the state from before its own text; scanning afterwards prepares
                // the state for the next line.
                CellLine line { rest.substr(0, fits), state };
                state.scan(line.text);
                cell_lines[c].push_back(std::move(line));
                rest.remove_prefix(fits);
                // Spaces at the cut are replaced by the line break and are not carried to the next
                // line.
                while (!rest.empty() && rest[0] == ' ')
                    rest.remove_prefix(1);
            }
            height = std::max(height, cell_lines[c].size());
        }
        for (size_t i = 0; i < height; i++) {
            column = 0;
            write_line_prefix();
            write_raw(colors ? "\x1b[2m│\x1b[0m" : "|");
            for (size_t c = 0; c < k; c++) {
                std::string_view text;
                SgrState state;
                // Cells with fewer lines than the row is high, and cells missing from a short row,
                // are drawn as empty text.
                if (i < cell_lines[c].size()) {
                    text = cell_lines[c][i].text;
                    state = cell_lines[c][i].state;
                }
                write_raw(" ");
                if (row.is_header && colors)
                    write_raw("\x1b[1m");
                // The reset at the end of each styled cell line also ended styles that continue on
                // the next, so they are opened again here. The first line needs none of this, as
                // its state is empty.
                if (i > 0 && colors) {
                    if (state.bits & 0x01)
                        write_raw("\x1b[1m");
                    if (state.bits & 0x10)
                        write_raw("\x1b[2m");
                    if (state.bits & 0x02)
                        write_raw("\x1b[3m");
                    if (state.bits & 0x04)
                        write_raw("\x1b[4m");
                    if (state.bits & 0x08)
                        write_raw("\x1b[9m");
                    write_raw(state.foreground);
                    write_raw(state.background);
                    write_raw(state.hyperlink);
                }
                uint32_t width = width_of(text);
                uint32_t fill = widths[c] > width ? widths[c] - width : 0;
                Align align = c < row.cells.size() && row.cells[c].align != Align::Default ? row.cells[c].align : aligns[c];
                // Right alignment puts all the fill before the text, centring puts half rounded
                // down: a fill of 5 gives 2 before and 3 after.
                uint32_t before = align == Align::Right ? fill : align == Align::Center ? fill / 2 : 0;
                for (uint32_t s = 0; s < before; s++)
                    write_raw(" ");
                write_raw(text);
                // Styles still open at the end of the text are closed before the padding and the
                // border. The hyperlink needs its own closing sequence, because the SGR reset does
                // not end it.
                SgrState after = state;
                after.scan(text);
                if (colors && (after.active() || row.is_header)) {
                    if (!after.hyperlink.empty())
                        write_raw("\x1b]8;;\x1b\\");
                    write_raw("\x1b[0m");
                }
                for (uint32_t s = before; s < fill; s++)
                    write_raw(" ");
                write_raw(" ");
                write_raw(colors ? "\x1b[2m│\x1b[0m" : "|");
            }
            write_raw("\n");
        }
        // The separator follows the first header row only.
        if (row.is_header && !separator_drawn) {
            separator_drawn = true;
            rule("├", "┼", "┤");
        }
    }
    rule("└", "┴", "┘");
    rows.clear();
    // The bottom rule ended with a newline, so the end_line call after a table in leave_block adds
    // nothing.
    at_line_start = true;
    column = 0;
}

// Sends the encoded path, not the image data; t=f tells the terminal to read the file itself.
void AnsiRenderer::transmit_image_file(std::string_view path)
{
    std::string encoded(kiv::base64::encoded_len(kiv::base64::standard, path.size()), '\0');
    kiv::base64::encode(kiv::base64::standard, encoded, path);
    write_control("\x1b_Ga=T,t=f,f=100,q=2;");
    write_control(encoded);
    write_control("\x1b\\");
    end_picture();
}

// Starts a new line under the picture with its margin already drawn, for the text that follows.
void AnsiRenderer::end_picture()
{
    write_raw("\n");
    column = 0;
    at_line_start = true;
    write_line_prefix();
}

// Shows the image that just closed, as a picture if the terminal and the source allow it,
// otherwise as a marked and possibly linked description. Each picture branch returns early; a
// source that cannot be sent falls through to the text form.
void AnsiRenderer::write_image()
{
    // Read in place: with the image closed nothing writes to its description's buffer.
    std::string_view alt = alt_text.view();
    // Clears the description on each way out, but not sooner, since `alt` still points into the
    // buffer.
    struct ClearAfter {
        OutputBuffer& buffer;
        ~ClearAfter() { buffer.clear(); }
    } clear_alt { alt_text };
    std::string src = std::move(image_src);
    std::string title = std::move(image_title);
    image_src.clear();
    image_title.clear();
    // Must come before any output: while it is set, write_control drops its bytes and write_raw
    // appends to the very buffer `alt` is read from.
    image_nesting = 0;
    // Hides the member of the same name; from here on `source` is the image's address, not the
    // Markdown text.
    std::string_view source = src;
    bool data_url = source.size() > 4 && source.starts_with("data:") && source.find(',') != std::string_view::npos;
    // Cells and headings are measured and laid out as text later, so images in them keep the text
    // form.
    if (!in_cell && !heading_level && !source.empty() && options.colors && options.kitty_graphics) {
        if (data_url) {
            std::string_view head = source.substr(0, source.find(','));
            // The payload after the comma is already base64 and is passed on as it stands. For
            // "data:image/png;base64,..." the head is 21 characters long and the data starts at
            // 22. Other data URLs get the text form.
            if (head.size() > 8 && head.ends_with(";base64") && head.find("image/png") != std::string_view::npos) {
                write_control("\x1b_Ga=T,t=d,f=100,q=2;");
                write_control(source.substr(head.size() + 1));
                write_control("\x1b\\");
                end_picture();
                return;
            }
        } else if (source.starts_with("http://") || source.starts_with("https://")) {
            std::string_view path = options.remote_images ? options.remote_images->local_path(source) : std::string_view();
            if (!path.empty()) {
                transmit_image_file(path);
                return;
            }
        } else if (std::string path; local_image_path(source, options.base_dir, path)) {
            transmit_image_file(path);
            return;
        }
    }
    // Terminal hyperlinks do not nest: inside a link, closing this one would end the outer one
    // too. Data URLs are left out because the address would carry the whole image.
    bool hyperlinked = options.colors && options.hyperlinks && !link_depth && !src.empty() && !data_url;
    if (hyperlinked) {
        write_control("\x1b]8;;");
        write_control(src);
        write_control("\x1b\\");
        write_styled("\x1b[35m", "📷 ");
    } else if (options.colors) {
        write_styled("\x1b[35m", "📷 ");
    } else {
        write_styled("", "[img] ");
    }
    // Falls back from the description to the title and then to a fixed word, so an image is never
    // invisible.
    write_wrapped(!alt.empty() ? std::string_view(alt) : !title.empty() ? std::string_view(title) : std::string_view("(image)"));
    if (options.colors) {
        // The full reset also ends the styles of spans around the image, so they are written
        // again.
        write_raw("\x1b[0m");
        reapply_styles();
    }
    if (hyperlinked)
        write_control("\x1b]8;;\x1b\\");
}

// Opens a block. Quotes, lists and list items each push an Entry that leave_block pops to undo
// their margin; its `kind` is 0 for a quote, 1 for an unordered list, 2 for an ordered list and 3
// for an item.
Status AnsiRenderer::enter_block(BlockType type, uint32_t data, uint32_t flags)
{
    switch (type) {
    case BlockType::Document:
        break;
    case BlockType::Quote:
        // Comes before the depth grows, so the blank line above a nested quote shows only the
        // outer bars.
        begin_block();
        quote_depth = quote_depth == UINT32_MAX ? quote_depth : quote_depth + 1;
        stack.push_back(Entry { 0, 0, 2, 0 });
        break;
    case BlockType::UnorderedList:
    case BlockType::OrderedList: {
        end_line();
        uint32_t width = type == BlockType::OrderedList ? 3 : 2;
        // The indent stops at UINT32_MAX instead of wrapping to a small value.
        list_indent = list_indent > UINT32_MAX - width ? UINT32_MAX : list_indent + width;
        stack.push_back(Entry { type == BlockType::OrderedList ? data : 0, 0, width, static_cast<uint8_t>(type == BlockType::OrderedList ? 2 : 1) });
        break;
    }
    case BlockType::ListItem: {
        end_line();
        write_line_prefix();
        uint32_t index = 0;
        uint32_t start = 0;
        bool ordered = false;
        // The nearest list on the stack owns this item. Its counter advances for task items too,
        // so the numbers after them stay right.
        for (size_t i = stack.size(); i-- > 0;) {
            if (stack[i].kind == 1 || stack[i].kind == 2) {
                index = stack[i].counter++;
                start = stack[i].value;
                ordered = stack[i].kind == 2;
                break;
            }
        }
        std::string marker;
        std::string_view style = "\x1b[36m";
        // For a task item `data` is the character between the brackets; a space means open and
        // anything else done. The box takes the place of a number or bullet.
        if (data) {
            bool done = data != ' ';
            style = done ? "\x1b[32m" : "\x1b[2m";
            marker = options.colors ? (done ? "☒ " : "☐ ") : (done ? "[x] " : "[ ] ");
        } else if (ordered) {
            // Added in 64 bits so a large start number cannot wrap. With a start of 3, the second
            // item has index 1 and shows "4. ".
            marker = std::to_string(static_cast<uint64_t>(start) + index) + ". ";
        } else {
            marker = options.colors ? "• " : "* ";
        }
        write_styled(style, marker);
        if (options.colors)
            write_raw("\x1b[0m");
        uint32_t width = width_of(marker);
        // Grows only after the marker is written, so wrapped lines align with the text after it.
        // In an ordered list "1. " adds 3 to the list's own 3, and "10. " adds 4.
        list_indent = list_indent > UINT32_MAX - width ? UINT32_MAX : list_indent + width;
        stack.push_back(Entry { 0, index, width, 3 });
        break;
    }
    case BlockType::ThematicBreak: {
        begin_block();
        write_line_prefix();
        // The rule is 60 columns long or the terminal's width if that is smaller, less the margin:
        // 40 columns with a margin of 4 give 36.
        uint32_t full = options.columns > 0 && options.columns < 60 ? options.columns : 60;
        uint32_t prefix = prefix_width();
        uint32_t width = full > prefix ? full - prefix : 0;
        if (options.colors)
            write_raw("\x1b[2m");
        for (uint32_t i = 0; i < width; i++)
            write_raw(options.colors ? "─" : "-");
        if (options.colors)
            write_raw("\x1b[0m");
        write_raw("\n");
        at_line_start = true;
        column = 0;
        break;
    }
    case BlockType::Heading:
        begin_block();
        // Level 0 would mean that no heading is open, so it is raised to 1.
        heading_level = static_cast<uint8_t>(data ? data : 1);
        heading_text.clear();
        break;
    case BlockType::CodeBlock:
        begin_block();
        in_code = true;
        code_fenced = flags & BlockFlags::fenced_code;
        code_text.clear();
        code_language.clear();
        // `data` is the offset of the fence's info string in `source`, and its first word names
        // the language. A NUL byte ends the word as well, because strchr also matches its
        // terminator.
        if (code_fenced && data < source.size()) {
            size_t end = data;
            while (end < source.size() && !std::strchr(" \t\n\r", source[end]))
                end++;
            code_language.assign(source.substr(data, end - data));
        }
        break;
    case BlockType::HtmlBlock:
        end_line();
        break;
    case BlockType::Paragraph:
        // The first paragraph of an item continues on the marker's line. Later ones find column 0,
        // set when the previous paragraph closed, and start as blocks of their own.
        if (!stack.empty() && stack.back().kind == 3 && column != 0)
            break;
        begin_block();
        write_line_prefix();
        break;
    case BlockType::Table:
        begin_block();
        in_table_head = false;
        rows.clear();
        row_cells.clear();
        break;
    case BlockType::TableHead:
        in_table_head = true;
        break;
    case BlockType::TableBody:
        in_table_head = false;
        break;
    case BlockType::TableRow:
        row_cells.clear();
        break;
    case BlockType::TableHeaderCell:
    case BlockType::TableDataCell:
        in_cell = true;
        cell_align = static_cast<Align>(data & 3);
        cell_text.clear();
        break;
    }
    return status_continue;
}

Status AnsiRenderer::leave_block(BlockType type, uint32_t data)
{
    switch (type) {
    case BlockType::Quote:
    case BlockType::UnorderedList:
    case BlockType::OrderedList:
    case BlockType::ListItem:
        if (!stack.empty()) {
            Entry entry = stack.back();
            stack.pop_back();
            // A quote gives back one level of depth, the other kinds the indent they added; both
            // stop at 0.
            if (entry.kind == 0)
                quote_depth = quote_depth ? quote_depth - 1 : 0;
            else
                list_indent = list_indent > entry.width ? list_indent - entry.width : 0;
        }
        end_line();
        break;
    case BlockType::HtmlBlock:
        end_line();
        break;
    case BlockType::Paragraph:
        if (options.colors)
            write_raw("\x1b[0m");
        end_line();
        column = 0;
        break;
    case BlockType::Heading:
        write_heading();
        break;
    case BlockType::CodeBlock:
        write_code_block();
        break;
    case BlockType::TableHeaderCell:
    case BlockType::TableDataCell:
        in_cell = false;
        // Copies the text, since cell_text is reused for the next cell.
        row_cells.push_back(Cell { std::string(cell_text.view()), cell_align });
        break;
    case BlockType::TableRow:
        rows.push_back(Row { std::move(row_cells), in_table_head });
        // A moved-from vector has no guaranteed content, so it is emptied before the next row.
        row_cells.clear();
        break;
    case BlockType::Table:
        write_table();
        end_line();
        break;
    default:
        break;
    }
    (void)data;
    return status_continue;
}

// Records the style in style_bits as well as writing it, so that reapply_styles can restore it
// after a line break or reset. Styles inside an image are ignored, because its description is kept
// as plain text.
Status AnsiRenderer::enter_span(SpanType type, const SpanDetail& detail)
{
    if (image_nesting && type != SpanType::Image)
        return status_continue;
    bool colors = options.colors;
    switch (type) {
    case SpanType::Emphasis:
        style_bits |= bit_italic;
        if (colors)
            write_raw("\x1b[3m");
        break;
    case SpanType::Strong:
        style_bits |= bit_bold;
        if (colors)
            write_raw("\x1b[1m");
        break;
    case SpanType::Strikethrough:
        style_bits |= bit_strike;
        if (colors)
            write_raw("\x1b[9m");
        break;
    case SpanType::Underline:
        style_bits |= bit_underline;
        if (colors)
            write_raw("\x1b[4m");
        break;
    case SpanType::Code:
        style_bits |= bit_code;
        if (colors)
            write_raw(options.light ? "\x1b[48;5;254m\x1b[38;5;124m" : "\x1b[48;5;236m\x1b[38;5;215m");
        break;
    case SpanType::LatexMath:
        write_styled("\x1b[35m", "$");
        break;
    case SpanType::LatexMathDisplay:
        write_styled("\x1b[35m", "$$");
        break;
    case SpanType::WikiLink:
        write_styled("\x1b[34m", "[[");
        break;
    case SpanType::Link: {
        // Only the outermost link sets the address and colour; inner ones are merely counted, so
        // their closings pair up in leave_span.
        if (link_depth++)
            break;
        link_url.clear();
        if (detail.needs_mailto)
            link_url.append("mailto:");
        if (detail.needs_http)
            link_url.append("http://");
        // The address is cleaned because a control character in it could end the hyperlink
        // sequence early.
        link_url.append(sanitize_terminal_text(detail.href, scratch));
        if (colors && options.hyperlinks) {
            write_control("\x1b]8;;");
            write_control(link_url);
            write_control("\x1b\\");
        }
        if (colors)
            write_raw("\x1b[34m\x1b[4m");
        break;
    }
    case SpanType::Image:
        // Images inside an image's description are only counted; the outermost one supplies source
        // and title.
        if (image_nesting++)
            break;
        image_src.assign(sanitize_terminal_text(detail.href, scratch));
        image_title.assign(sanitize_terminal_text(detail.title, scratch));
        alt_text.clear();
        break;
    }
    return status_continue;
}

Status AnsiRenderer::leave_span(SpanType type)
{
    if (image_nesting && type != SpanType::Image)
        return status_continue;
    bool colors = options.colors;
    // The bit is cleared before anything is written again. In a heading the closing code can also
    // switch off the heading's own bold, as 22 does after strong text, so the styles are restored.
    auto close_style = [&](uint32_t bit, std::string_view sequence) {
        style_bits &= ~bit;
        if (colors)
            write_raw(sequence);
        if (heading_level)
            reapply_styles();
    };
    // The closing mark is written without a wrap check, so it stays attached to the text before
    // it; its width still counts towards the column.
    auto close_mark = [&](std::string_view mark) {
        write_raw(mark);
        if (wraps()) {
            column += width_of(mark);
            at_line_start = false;
        }
        if (colors)
            write_raw("\x1b[39m");
        reapply_styles();
    };
    switch (type) {
    case SpanType::Emphasis:
        close_style(bit_italic, "\x1b[23m");
        break;
    case SpanType::Strong:
        close_style(bit_bold, "\x1b[22m");
        break;
    case SpanType::Strikethrough:
        close_style(bit_strike, "\x1b[29m");
        break;
    case SpanType::Underline:
        close_style(bit_underline, "\x1b[24m");
        break;
    case SpanType::Code:
        style_bits &= ~bit_code;
        // Returning to the default colours also removes those of a surrounding link or heading,
        // which reapply_styles brings back.
        if (colors)
            write_raw("\x1b[39m\x1b[49m");
        reapply_styles();
        break;
    case SpanType::LatexMath:
        close_mark("$");
        break;
    case SpanType::LatexMathDisplay:
        close_mark("$$");
        break;
    case SpanType::WikiLink:
        close_mark("]]");
        break;
    case SpanType::Link: {
        if (link_depth > 1) {
            link_depth--;
            break;
        }
        // Set before reapply_styles, which would otherwise turn the link's blue and underline on
        // again.
        link_depth = 0;
        if (colors)
            write_raw("\x1b[24m\x1b[39m");
        reapply_styles();
        bool hyperlinks = colors && options.hyperlinks;
        // Without terminal hyperlinks the address is printed in parentheses after the link text,
        // or the reader could not see it.
        if (!hyperlinks && !link_url.empty() && !image_nesting) {
            write_styled("\x1b[2m", " (");
            write_styled("", link_url);
            write_styled("\x1b[2m", ")");
            // Empty text makes write_styled send only the codes, and nothing at all when colours
            // are off.
            write_styled("\x1b[39m\x1b[22m", "");
            reapply_styles();
        } else if (hyperlinks && !link_url.empty()) {
            write_control("\x1b]8;;\x1b\\");
        }
        link_url.clear();
        break;
    }
    case SpanType::Image:
        if (image_nesting > 1) {
            image_nesting--;
            break;
        }
        write_image();
        break;
    }
    return status_continue;
}

// Cleans each piece of text and passes it on by type. The cleaned view may lie in `scratch`, so
// branches that alter the text or clean a second value take a copy first.
Status AnsiRenderer::text(TextType type, const char* bytes, size_t length)
{
    std::string_view t = sanitize_terminal_text(std::string_view(bytes, length), scratch);
    switch (type) {
    case TextType::Normal:
        write_wrapped(t);
        break;
    case TextType::NullChar:
        // A null character is shown as U+FFFD, the replacement character.
        write_wrapped("\xEF\xBF\xBD");
        break;
    case TextType::HardBreak:
        write_wrapped("\n");
        break;
    case TextType::SoftBreak:
        // A source line break becomes a space, so paragraphs are refilled to the terminal's width.
        write_wrapped(" ");
        break;
    case TextType::Entity: {
        decoded.clear();
        // An entity that cannot be decoded is shown as it was written.
        std::string value = decode_entity(t, decoded) ? decoded : std::string(t);
        // Cleaned a second time because decoding can produce control characters that the source
        // text did not contain, such as ESC from "&#27;".
        std::string clean(sanitize_terminal_text(value, scratch));
        write_wrapped(clean);
        break;
    }
    case TextType::Html: {
        std::string copy(t);
        if (options.colors)
            write_raw("\x1b[2m");
        write_wrapped(copy);
        if (options.colors) {
            // Code 22 ends dim but also bold, so a surrounding strong span has to be restored.
            write_raw("\x1b[22m");
            reapply_styles();
        }
        break;
    }
    case TextType::Code:
    case TextType::LatexMath: {
        // A code span's line breaks read as spaces, as in HTML.
        std::string copy(t);
        for (char& c : copy) {
            if (c == '\n')
                c = ' ';
        }
        write_styled("", copy);
        break;
    }
    }
    return status_continue;
}

// Parses with the renderer as the receiver of events. The output is handed over only on success; a
// failure the renderer noted itself, after a parse that went well, is reported as out of memory.
RenderResult render_ansi(std::string_view text, const Options& options, const AnsiOptions& ansi)
{
    // Parser and renderer must get the same view without the byte order mark, because the offset
    // of a code block's language is looked up in the renderer's copy of it.
    std::string_view source = without_bom(text);
    AnsiRenderer renderer(source, ansi);
    RenderResult result;
    result.status = parse(source.data(), source.size(), options, renderer);
    if (result.ok() && renderer.failed())
        result.status = status_out_of_memory;
    if (result.ok())
        result.output = renderer.out.take();
    return result;
}

}  // namespace md

// HTML from the parser's callbacks. Heading ids need the heading's whole text before its opening
// tag, so a heading with ids is rendered aside and written once its slug is known.

#include "markdown/html_renderer.h"

#include <array>
#include <cstring>

#include "base/simd_kernels.h"

#include "markdown/text_helpers.h"

namespace md {

namespace {

// Indexed by one half of a byte: 0xC3 gives 'C', then '3'.
constexpr char hex_digits[] = "0123456789ABCDEF";

// Per byte: 0 copied as is, else the index of its entity in `escapes` plus one.
constexpr auto escape_classes = [] {
    // Zero-filled first, so a byte not named below has class 0. A class is used as `escapes[class
    // - 1]`, so these numbers and the order of `escapes` must change together: '<' has class 2 and
    // `escapes[1]` is `&lt;`.
    std::array<uint8_t, 256> table {};
    table['&'] = 1;
    table['<'] = 2;
    table['>'] = 3;
    table['"'] = 4;
    return table;
}();
// Each padded to eight bytes, so that one fixed-size copy writes any of them.
constexpr std::string_view escapes[] = { { "&amp;\0\0\0", 5 }, { "&lt;\0\0\0\0", 4 }, { "&gt;\0\0\0\0", 4 }, { "&quot;\0\0", 6 } };
// The length of `&quot;`. write_escaped sizes its room with it, so a longer entity added to
// `escapes` has to raise it, or the fixed-size stores would run past that room.
constexpr size_t longest_escape = 6;
// Up to this length a text is escaped byte by byte into room made for its worst case.
constexpr size_t short_text_length = 64;

// The bytes a URL keeps as they are. '%' is among them, so an escape already in the source, such
// as `%20`, is not escaped a second time; '&' and the apostrophe are left out and become entities
// in write_url_byte.
constexpr auto url_safe_bytes = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 256; c++)
        table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (char c : std::string_view("-_.~!*(),%#@?=;:/+$"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool url_safe(unsigned char c) { return url_safe_bytes[c]; }

// The HTML of each byte, padded to eight bytes: the byte itself, or its entity.
struct ByteReplacement {
    char bytes[8];
    uint32_t length;
};
constexpr auto byte_replacements = [] {
    std::array<ByteReplacement, 256> table {};
    for (int c = 0; c < 256; c++) {
        table[c].bytes[0] = static_cast<char>(c);
        table[c].length = 1;
        if (uint8_t escape = escape_classes[c]) {
            std::string_view entity = escapes[escape - 1];
            for (size_t i = 0; i < entity.size(); i++)
                table[c].bytes[i] = entity[i];
            table[c].length = static_cast<uint32_t>(entity.size());
        }
    }
    return table;
}();

// Below this length a table walk beats the call into the vector scan.
constexpr size_t vector_scan_length = 24;

// The first byte of `text` from `at` that needs an entity, or its size.
size_t next_escape(std::string_view text, size_t at)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    while (at < n) {
        if (n - at >= vector_scan_length) {
            // The kernel also stops at an apostrophe, which stays as it is here.
            at += kiv::SimdStrings__indexOfNeedsHTMLEscapeLatin1(bytes + at, n - at);
            // The kernel's answer is final if it is the end or a byte with an entity. What remains
            // is the apostrophe, class 0: step over it and scan on.
            if (at >= n || escape_classes[bytes[at]])
                return at;
            at++;
            continue;
        }
        if (escape_classes[bytes[at]])
            return at;
        at++;
    }
    return n;
}

constexpr std::string_view filtered_tags[] = { "title", "textarea", "style", "xmp", "iframe", "noembed", "noframes", "script", "plaintext" };

}  // namespace

// Keeps a view of the source, not a copy, so the text must outlive the renderer and be the same
// text that is parsed: code blocks pass offsets into it.
HtmlRenderer::HtmlRenderer(std::string_view source_text, uint32_t switches)
    : source(source_text)
    , tag_filter(switches & HtmlSwitches::tag_filter)
    , heading_ids(switches & HtmlSwitches::heading_ids)
    , autolink_headings(switches & HtmlSwitches::autolink_headings)
{
}

// Starts a block on a fresh line without producing blank ones: nothing is added to an empty buffer
// or after a newline. It looks at the current target, which during a collected heading is the
// heading's own buffer.
void HtmlRenderer::ensure_newline()
{
    OutputBuffer& t = target();
    if (!t.empty() && t.back() != '\n')
        t.push_back('\n');
}

// Escapes `&`, `<`, `>` and the double quote, which suits element content and double-quoted
// attributes alike. Up to 64 bytes take the fixed-store path; longer text is copied in stretches
// between the bytes next_escape finds.
void HtmlRenderer::write_escaped(std::string_view text)
{
    OutputBuffer& t = target();
    if (text.size() <= short_text_length) {
        // Most texts are a few words: one pass copies them, entities as fixed-size stores.
        // Without a branch per byte (entities come at random): every byte stores its eight-byte
        // replacement and advances by its length.
        char* to = t.extend(text.size() * longest_escape + sizeof(uint64_t));
        if (!to)
            return;
        // The last store begins at (n - 1) * 6 at the latest and writes eight bytes, so n * 6 + 8
        // covers it: 64 double quotes reserve 392 bytes and use 384. `commit` is then given the
        // real end, short of the padding.
        for (char c : text) {
            const ByteReplacement& r = byte_replacements[static_cast<unsigned char>(c)];
            std::memcpy(to, r.bytes, sizeof r.bytes);
            to += r.length;
        }
        t.commit(to);
        return;
    }
    size_t start = 0;
    for (size_t i = next_escape(text, 0); i < text.size(); i = next_escape(text, start)) {
        t.append(text.data() + start, i - start);
        t.append(escapes[escape_classes[static_cast<unsigned char>(text[i])] - 1]);
        start = i + 1;
    }
    t.append(text.data() + start, text.size() - start);
}

// Copies safe stretches whole and hands each other byte to write_url_byte. The bytes are taken
// literally: write_url resolves backslash escapes and references before it calls this, while
// angle-bracket autolinks come here directly.
void HtmlRenderer::write_url_bytes(std::string_view bytes)
{
    OutputBuffer& t = target();
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (url_safe(static_cast<unsigned char>(bytes[i])))
            continue;
        t.append(bytes.data() + start, i - start);
        write_url_byte(static_cast<unsigned char>(bytes[i]));
        start = i + 1;
    }
    t.append(bytes.data() + start, bytes.size() - start);
}

// Chooses the form of one byte: itself, an entity for '&' and the apostrophe, else a percent
// escape. A space becomes `%20`, and a two-byte UTF-8 character becomes two escapes, 0xC3 0xA9
// giving `%C3%A9`.
void HtmlRenderer::write_url_byte(unsigned char c)
{
    OutputBuffer& t = target();
    if (url_safe(c)) {
        t.push_back(static_cast<char>(c));
    } else if (c == '&') {
        t.append("&amp;");
    } else if (c == '\'') {
        t.append("&#x27;");
    } else {
        char escaped[3] = { '%', hex_digits[c >> 4], hex_digits[c & 15] };
        t.append(escaped, 3);
    }
}

// Resolves backslash escapes and character references of source text, handing each resulting
// run of bytes to `sink`.
template<typename Sink>
void resolve_source_text(std::string_view text, std::string& decoded, Sink sink)
{
    // `start` marks the literal run not yet handed on. In `a\*b&amp;c` the sink gets `a`, `*`,
    // `b`, `&` and `c` in turn; runs may be empty. A run can be a view of `decoded`, which the
    // next reference overwrites, so a sink must use it before returning, and `text` must not
    // itself be a view of `decoded`.
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && is_ascii_punctuation(text[i + 1])) {
            sink(text.substr(start, i - start), false);
            sink(text.substr(i + 1, 1), false);
            i += 2;
            start = i;
            continue;
        }
        if (c == '&') {
            size_t end = match_entity(text, i);
            if (end) {
                sink(text.substr(start, i - start), false);
                decoded.clear();
                std::string_view reference = text.substr(i, end - i);
                // A reference that decode_entity refuses is passed on in its source form, marked
                // raw so that write_attribute does not turn its '&' into `&amp;`.
                if (decode_entity(reference, decoded))
                    sink(decoded, false);
                else
                    sink(reference, true);
                i = end;
                start = i;
                continue;
            }
        }
        i++;
    }
    sink(text.substr(start), false);
}

void HtmlRenderer::write_url(std::string_view href)
{
    // The raw flag is ignored here: an undecoded reference goes through URL escaping too, so its
    // '&' becomes `&amp;`.
    resolve_source_text(href, decoded, [&](std::string_view run, bool) { write_url_bytes(run); });
}

void HtmlRenderer::write_attribute(std::string_view text)
{
    resolve_source_text(text, decoded, [&](std::string_view run, bool raw) {
        if (raw)
            write(run);
        else
            write_escaped(run);
    });
}

// With the filter on, a '<' that opens or closes a listed tag becomes `&lt;` and the rest of the
// HTML goes out untouched, the tag's own '>' included.
void HtmlRenderer::write_filtered_html(std::string_view text)
{
    if (!tag_filter) {
        write(text);
        return;
    }
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '<' || i + 1 >= text.size())
            continue;
        size_t name = i + 1;
        if (text[name] == '/')
            name++;
        for (std::string_view tag : filtered_tags) {
            // `name` is at most text.size(), because a byte follows the '<', so this subtraction
            // cannot wrap.
            if (text.size() - name < tag.size())
                continue;
            bool same = true;
            // Setting bit 0x20 maps 'S' to 's' and leaves lower-case letters alone, so the match
            // ignores case as long as the listed names are lower case.
            for (size_t k = 0; k < tag.size() && same; k++)
                same = (static_cast<unsigned char>(text[name + k]) | 0x20) == static_cast<unsigned char>(tag[k]);
            if (!same)
                continue;
            // The name must end here, at the end of the text or before white space, '/' or '>', so
            // that `titlebar` is not taken for `title`.
            size_t after = name + tag.size();
            if (after < text.size() && !std::strchr(" \t\n\v\f\r/>", text[after]))
                continue;
            write(text.substr(start, i - start));
            write("&lt;");
            start = i + 1;
            break;
        }
    }
    write(text.substr(start));
}

// Writes a block's opening tag. The meaning of `data` depends on the type: an ordered list's first
// number, a task item's mark, a heading's level, the source offset of a code block's language, or
// a cell's alignment.
Status HtmlRenderer::enter_block(BlockType type, uint32_t data, uint32_t flags)
{
    switch (type) {
    case BlockType::Document:
        break;
    case BlockType::Quote:
        ensure_newline();
        write("<blockquote>\n");
        break;
    case BlockType::UnorderedList:
        ensure_newline();
        write("<ul>\n");
        break;
    case BlockType::OrderedList:
        ensure_newline();
        if (data == 1) {
            write("<ol>\n");
        } else {
            write("<ol start=\"");
            write(std::to_string(data));
            write("\">\n");
        }
        break;
    case BlockType::ListItem:
        // Zero means an ordinary item; a space gives an unchecked box and any other character a
        // checked one.
        if (data) {
            write("<li class=\"task-list-item\">");
            write(data == ' ' ? "<input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled>" : "<input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled checked>");
        } else {
            write("<li>");
        }
        break;
    case BlockType::ThematicBreak:
        ensure_newline();
        write("<hr />\n");
        break;
    case BlockType::Heading: {
        ensure_newline();
        // The opening tag waits for leave_block. The newline above went to `out` because
        // `collecting` was still false; from here on writes land in `heading_html`, and `plain`
        // gathers the text for the slug.
        if (heading_ids) {
            collecting = true;
            plain.active = true;
            break;
        }
        // Levels 1 to 5 are used as given and any other value becomes 6, which keeps the tag to
        // one digit. leave_block applies the same rule, so the two tags match.
        char tag[5] = { '<', 'h', static_cast<char>('0' + (data >= 1 && data <= 5 ? data : 6)), '>', 0 };
        write(tag);
        break;
    }
    case BlockType::CodeBlock:
        ensure_newline();
        write("<pre><code");
        // `data` is an offset into `source`, and the language is the first word found there: `rust
        // ignore` gives the class `language-rust`. If white space stands at the offset, no class
        // is written.
        if ((flags & BlockFlags::fenced_code) && data < source.size()) {
            size_t end = data;
            while (end < source.size() && !std::strchr(" \t\n\r", source[end]))
                end++;
            if (end > data) {
                write(" class=\"language-");
                write_attribute(source.substr(data, end - data));
                write("\"");
            }
        }
        write(">");
        break;
    case BlockType::HtmlBlock:
        ensure_newline();
        break;
    case BlockType::Paragraph:
        ensure_newline();
        write("<p>");
        break;
    case BlockType::Table:
        ensure_newline();
        write("<table>\n");
        break;
    case BlockType::TableHead:
        write("<thead>\n");
        break;
    case BlockType::TableBody:
        write("<tbody>\n");
        break;
    case BlockType::TableRow:
        write("<tr>");
        break;
    case BlockType::TableHeaderCell:
    case BlockType::TableDataCell:
        write(type == BlockType::TableHeaderCell ? "<th" : "<td");
        switch (static_cast<Align>(data)) {
        case Align::Left:
            write(" align=\"left\"");
            break;
        case Align::Center:
            write(" align=\"center\"");
            break;
        case Align::Right:
            write(" align=\"right\"");
            break;
        default:
            break;
        }
        write(">");
        break;
    }
    return status_continue;
}

Status HtmlRenderer::leave_block(BlockType type, uint32_t data)
{
    switch (type) {
    case BlockType::Quote:
        write("</blockquote>\n");
        break;
    case BlockType::UnorderedList:
        write("</ul>\n");
        break;
    case BlockType::OrderedList:
        write("</ol>\n");
        break;
    case BlockType::ListItem:
        write("</li>\n");
        break;
    case BlockType::Heading: {
        char digit = static_cast<char>('0' + (data >= 1 && data <= 5 ? data : 6));
        // `collecting` goes off first, so that the closing tag below, which goes through `write`,
        // reaches `out` behind the heading's HTML. The buffers are emptied after use, or the next
        // heading would repeat this one's text.
        if (collecting) {
            collecting = false;
            plain.active = false;
            std::string slug = heading_slug(plain.text, slugs);
            plain.text.clear();
            out.append("<h");
            out.push_back(digit);
            out.append(" id=\"");
            out.append(slug);
            out.append("\">");
            if (autolink_headings) {
                out.append("<a href=\"#");
                out.append(slug);
                out.append("\">");
            }
            out.append(heading_html.view());
            if (autolink_headings)
                out.append("</a>");
            heading_html.clear();
        }
        char tag[7] = { '<', '/', 'h', digit, '>', '\n', 0 };
        write(tag);
        break;
    }
    case BlockType::CodeBlock:
        write("</code></pre>\n");
        break;
    case BlockType::Paragraph:
        write("</p>\n");
        break;
    case BlockType::Table:
        write("</table>\n");
        break;
    case BlockType::TableHead:
        write("</thead>\n");
        break;
    case BlockType::TableBody:
        write("</tbody>\n");
        break;
    case BlockType::TableRow:
        write("</tr>\n");
        break;
    case BlockType::TableHeaderCell:
        write("</th>");
        break;
    case BlockType::TableDataCell:
        write("</td>");
        break;
    default:
        break;
    }
    return status_continue;
}

Status HtmlRenderer::enter_span(SpanType type, const SpanDetail& detail)
{
    // Everything inside an image goes into its alt attribute, where tags have no place, so spans
    // there write nothing. Nested images are still counted, so that leave_span can tell the outer
    // image's end from an inner one's.
    if (image_nesting > 0) {
        if (type == SpanType::Image)
            image_nesting++;
        return status_continue;
    }
    switch (type) {
    case SpanType::Emphasis:
        write("<em>");
        break;
    case SpanType::Strong:
        write("<strong>");
        break;
    case SpanType::Link:
        write("<a href=\"");
        if (detail.needs_mailto)
            write("mailto:");
        // There are three sorts of address: one recognised in plain text is only HTML-escaped, an
        // angle-bracket autolink is percent-escaped but taken literally, and an ordinary link also
        // has its backslash escapes and references resolved.
        if (detail.is_permissive_autolink) {
            if (detail.needs_http)
                write("http://");
            write_escaped(detail.href);
        } else if (detail.is_autolink) {
            write_url_bytes(detail.href);
        } else {
            write_url(detail.href);
        }
        write("\"");
        if (!detail.title.empty()) {
            write(" title=\"");
            write_attribute(detail.title);
            write("\"");
        }
        write(">");
        break;
    case SpanType::Image:
        // The title attribute follows the alt text, so a copy waits for leave_span. The tag is
        // left open inside `alt`, which the text callbacks then fill.
        image_title.assign(detail.title);
        write("<img src=\"");
        write_url(detail.href);
        write("\" alt=\"");
        image_nesting++;
        break;
    case SpanType::Code:
        write("<code>");
        break;
    case SpanType::Strikethrough:
        write("<del>");
        break;
    case SpanType::LatexMath:
        write("<x-equation>");
        break;
    case SpanType::LatexMathDisplay:
        write("<x-equation type=\"display\">");
        break;
    case SpanType::WikiLink:
        write("<x-wikilink data-target=\"");
        write_escaped(detail.href);
        write("\">");
        break;
    case SpanType::Underline:
        write("<u>");
        break;
    }
    return status_continue;
}

Status HtmlRenderer::leave_span(SpanType type)
{
    if (image_nesting > 0) {
        if (type != SpanType::Image)
            return status_continue;
        if (--image_nesting > 0)
            return status_continue;
        write("\"");
        if (!image_title.empty()) {
            write(" title=\"");
            write_attribute(image_title);
            write("\"");
        }
        write(" />");
        image_title.clear();
        return status_continue;
    }
    switch (type) {
    case SpanType::Emphasis:
        write("</em>");
        break;
    case SpanType::Strong:
        write("</strong>");
        break;
    case SpanType::Link:
        write("</a>");
        break;
    case SpanType::Code:
        write("</code>");
        break;
    case SpanType::Strikethrough:
        write("</del>");
        break;
    case SpanType::LatexMath:
    case SpanType::LatexMathDisplay:
        write("</x-equation>");
        break;
    case SpanType::WikiLink:
        write("</x-wikilink>");
        break;
    case SpanType::Underline:
        write("</u>");
        break;
    default:
        break;
    }
    return status_continue;
}

// While a heading is collected its text goes two ways: to `plain` for the slug, and as HTML to the
// current target.
Status HtmlRenderer::text(TextType type, const char* bytes, size_t length)
{
    std::string_view t(bytes, length);
    if (plain.active)
        plain.append(type, bytes, length);
    if (type == TextType::Normal) {
        write_escaped(t);
        return status_continue;
    }
    bool in_image = image_nesting > 0;
    switch (type) {
    case TextType::Normal:
    case TextType::LatexMath:
        write_escaped(t);
        break;
    case TextType::NullChar:
        write("\xEF\xBF\xBD");
        break;
    case TextType::HardBreak:
        // A tag has no place in an alt attribute, so a break becomes a space there.
        write(in_image ? " " : "<br />\n");
        break;
    case TextType::SoftBreak:
        write(in_image ? " " : "\n");
        break;
    case TextType::Entity:
        decoded.clear();
        // The decoded characters are escaped again, so `&lt;` in the source does not turn into a
        // live '<'. A reference that cannot be decoded is copied as written.
        if (decode_entity(t, decoded))
            write_escaped(decoded);
        else
            write(t);
        break;
    case TextType::Code: {
        // Line ends inside code become spaces: `a`, a newline and `b` come out as `a b`. What
        // follows the last newline is written after the loop.
        size_t start = 0;
        for (size_t i = t.find('\n'); i != std::string_view::npos; i = t.find('\n', start)) {
            write_escaped(t.substr(start, i - start));
            write(" ");
            start = i + 1;
        }
        write_escaped(t.substr(start));
        break;
    }
    case TextType::Html:
        write_filtered_html(t);
        break;
    }
    return status_continue;
}

// Runs one parse into one renderer. Both get the same view, already without its BOM, so the
// offsets the parser reports for code blocks fit the renderer's source. The output is set only on
// success.
RenderResult render_html(std::string_view text, const ParseFlags& flags, uint32_t switches)
{
    std::string_view source = without_bom(text);
    Options options;
    options.collapse_whitespace = flags.collapse_whitespace;
    options.permissive_atx_headers = flags.permissive_atx_headers;
    options.permissive_url_autolinks = flags.url_autolinks;
    options.permissive_www_autolinks = flags.www_autolinks;
    options.permissive_email_autolinks = flags.email_autolinks;
    options.no_indented_code_blocks = flags.no_indented_code_blocks;
    options.no_html_blocks = flags.no_html_blocks;
    options.no_html_spans = flags.no_html_spans;
    options.tables = flags.tables;
    options.strikethrough = flags.strikethrough;
    options.tasklists = flags.tasklists;
    options.latex_math = flags.latex_math;
    options.wiki_links = flags.wiki_links;
    options.underline = flags.underline;
    options.hard_soft_breaks = flags.hard_soft_breaks;
    HtmlRenderer renderer(source, switches);
    // HTML runs to about one and a half times its source: reserving twice the source saves
    // regrowing (a copy of everything written so far), and pages never written cost nothing. The
    // output is converted and dropped by its callers, so it is not shrunk (another copy).
    renderer.out.reserve(source.size() * 2);
    // Its pages are all written once: in huge pages a 10 MB document takes a few faults, not
    // thousands.
    renderer.out.advise_huge_pages();
    RenderResult result;
    result.status = parse(source.data(), source.size(), options, renderer);
    // The callbacks go on returning `status_continue` when a buffer cannot grow, so that failure
    // is picked up here, after the parse. An error from the parser itself is kept.
    if (result.ok() && renderer.failed())
        result.status = status_out_of_memory;
    if (result.ok())
        result.output = renderer.out.take();
    return result;
}

}  // namespace md

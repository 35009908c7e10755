#pragma once
// The Markdown document model: options, the kinds of blocks, spans and texts, and the five
// callbacks through which the parser drives a renderer. The parser knows no output format; the
// HTML, terminal and script renderers all sit behind `Renderer`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "markdown/output_buffer.h"

namespace md {

struct Options {
    bool tables = false;
    bool strikethrough = false;
    bool tasklists = false;
    bool permissive_autolinks = false;
    bool permissive_url_autolinks = false;
    bool permissive_www_autolinks = false;
    bool permissive_email_autolinks = false;
    bool hard_soft_breaks = false;
    bool wiki_links = false;
    bool underline = false;
    bool latex_math = false;
    bool collapse_whitespace = false;
    bool permissive_atx_headers = false;
    bool no_indented_code_blocks = false;
    bool no_html_blocks = false;
    bool no_html_spans = false;
    // Renderer switches, carried with the parser's.
    bool tag_filter = false;
    bool heading_ids = false;
    bool autolink_headings = false;
};

enum class BlockType : uint8_t {
    Document,
    Quote,
    UnorderedList,
    OrderedList,
    ListItem,
    ThematicBreak,
    Heading,
    CodeBlock,
    HtmlBlock,
    Paragraph,
    Table,
    TableHead,
    TableBody,
    TableRow,
    TableHeaderCell,
    TableDataCell,
};

namespace BlockFlags {
inline constexpr uint32_t container_closer = 0x01;
inline constexpr uint32_t container_opener = 0x02;
inline constexpr uint32_t loose_list = 0x04;
inline constexpr uint32_t setext_heading = 0x08;
inline constexpr uint32_t fenced_code = 0x10;
inline constexpr uint32_t swallowed = 0x20;
}  // namespace BlockFlags

enum class Align : uint8_t { Default, Left, Center, Right };

enum class SpanType : uint8_t { Emphasis, Strong, Link, Image, Code, Strikethrough, LatexMath, LatexMathDisplay, WikiLink, Underline };

enum class TextType : uint8_t { Normal, NullChar, HardBreak, SoftBreak, Entity, Code, Html, LatexMath };

struct SpanDetail {
    std::string_view href;
    std::string_view title;
    bool is_autolink = false;
    bool needs_mailto = false;
    bool is_permissive_autolink = false;
    bool needs_http = false;
};

// 255 continues; 3 means the input nests deeper than the stack allows; any other value a callback
// returns stops the parse and comes back from `parse` unchanged.
using Status = uint8_t;
inline constexpr Status status_continue = 255;
inline constexpr Status status_out_of_memory = 0;
inline constexpr Status status_too_deep = 3;

// Block data: the start number of an ordered list, the task mark of a task item, the level of a
// heading, the offset of a fenced code block's info string in the text, the column count of a
// table, the alignment of a cell.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual Status enter_block(BlockType, uint32_t data, uint32_t flags) = 0;
    virtual Status leave_block(BlockType, uint32_t data) = 0;
    virtual Status enter_span(SpanType, const SpanDetail&) = 0;
    virtual Status leave_span(SpanType) = 0;
    // The bytes are valid only during the call.
    virtual Status text(TextType, const char* bytes, size_t length) = 0;
};

// Parses one UTF-8 document (a leading byte-order mark is dropped) and drives the renderer.
Status parse(const char* text, size_t length, const Options&, Renderer&);

// The source text the parser sees: without a leading byte-order mark. Info-string offsets refer
// to it.
std::string_view without_bom(std::string_view text);

// The parser switches of `render_html` (the autolink kinds already include permissive_autolinks).
struct ParseFlags {
    bool collapse_whitespace = false;
    bool permissive_atx_headers = false;
    bool url_autolinks = false;
    bool www_autolinks = false;
    bool email_autolinks = false;
    bool no_indented_code_blocks = false;
    bool no_html_blocks = false;
    bool no_html_spans = false;
    bool tables = false;
    bool strikethrough = false;
    bool tasklists = false;
    bool latex_math = false;
    bool wiki_links = false;
    bool underline = false;
    bool hard_soft_breaks = false;
};
namespace HtmlSwitches {
inline constexpr uint32_t tag_filter = 1u << 0;
inline constexpr uint32_t heading_ids = 1u << 8;
inline constexpr uint32_t autolink_headings = 1u << 16;
}  // namespace HtmlSwitches

ParseFlags parse_flags_of(const Options&);
uint32_t html_switches_of(const Options&);

// The rendered bytes, or a status: 0 out of memory, 3 too deeply nested, others from the parser.
struct RenderResult {
    OwnedBytes output;
    Status status = status_continue;
    bool ok() const { return status == status_continue; }
};

RenderResult render_html(std::string_view text, const ParseFlags&, uint32_t html_switches);

// A map from a remote image URL to a local file that holds it; the terminal renderer asks it.
class RemoteImages {
public:
    virtual ~RemoteImages() = default;
    virtual std::string_view local_path(std::string_view url) const = 0;
};

struct AnsiOptions {
    std::string_view base_dir;
    const RemoteImages* remote_images = nullptr;
    uint16_t columns = 80;  // 0: no wrapping
    bool light = false;
    bool colors = true;
    bool hyperlinks = false;
    bool kitty_graphics = false;
};

RenderResult render_ansi(std::string_view text, const Options&, const AnsiOptions&);

}  // namespace md

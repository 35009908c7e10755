#pragma once
// The terminal renderer: SGR styles, OSC 8 hyperlinks, framed code, boxed tables and word
// wrapping at a column limit. Document text reaches the output only after control bytes and escape
// sequences are removed, so a document cannot drive the terminal.

#include <string>
#include <string_view>
#include <vector>

#include "markdown/markdown.h"
#include "markdown/output_buffer.h"

namespace md {

// The text without control bytes, C1 controls and escape sequences (tab and line feed stay); the
// text itself when it holds none, else a copy built in `scratch`.
std::string_view sanitize_terminal_text(std::string_view text, std::string& scratch);

// COLORFGBG names a light background (7 or 15 as the background field).
bool terminal_is_light();
// The terminal shows kitty graphics: by the environment's names, else, when both standard input
// and output are terminals and KIV_DISABLE_KITTY_PROBE is unset, by `ask_terminal` (the command
// line's probe; none: not supported).
bool kitty_graphics_supported(bool (*ask_terminal)() = nullptr);

// The parser switches of the terminal form: every extension on.
Options terminal_parse_options();

// Lists a document's image sources (sanitised, in document order), so that remote ones can be
// fetched before rendering.
class ImageCollector final : public Renderer {
public:
    Status enter_block(BlockType, uint32_t, uint32_t) override { return status_continue; }
    Status leave_block(BlockType, uint32_t) override { return status_continue; }
    Status enter_span(SpanType, const SpanDetail&) override;
    Status leave_span(SpanType) override { return status_continue; }
    Status text(TextType, const char*, size_t) override { return status_continue; }

    std::vector<std::string> sources;

private:
    std::string scratch;
};
std::vector<std::string> image_sources(std::string_view text);

// The styles a wrapped table cell carries from one line to the next.
struct SgrState {
    std::string foreground;
    std::string background;
    std::string hyperlink;
    uint8_t bits = 0;  // 0x01 bold, 0x02 italic, 0x04 underline, 0x08 strikethrough, 0x10 dim
    void scan(std::string_view text);
    bool active() const { return bits || !foreground.empty() || !background.empty() || !hyperlink.empty(); }
};

class AnsiRenderer final : public Renderer {
public:
    AnsiRenderer(std::string_view source, const AnsiOptions&);

    Status enter_block(BlockType, uint32_t data, uint32_t flags) override;
    Status leave_block(BlockType, uint32_t data) override;
    Status enter_span(SpanType, const SpanDetail&) override;
    Status leave_span(SpanType) override;
    Status text(TextType, const char* bytes, size_t length) override;

    OutputBuffer out;
    // A buffer that could not grow: the render reports out of memory.
    bool failed() const
    {
        return out.failed() || alt_text.failed() || code_text.failed() || heading_text.failed() || cell_text.failed();
    }

private:
    struct Entry {
        uint32_t value;
        uint32_t counter;
        uint32_t width;
        uint8_t kind;  // 0 quote, 1 unordered list, 2 ordered list, 3 list item
    };
    struct Cell {
        std::string text;
        Align align;
    };
    struct Row {
        std::vector<Cell> cells;
        bool is_header;
    };

    OutputBuffer& target();
    void write_raw(std::string_view);
    void write_control(std::string_view);
    uint32_t prefix_width() const;
    void write_line_prefix();
    void begin_block();
    void write_quote_bars();
    void end_line();
    void break_line();
    void reapply_styles();
    void write_styled(std::string_view style, std::string_view text);
    void write_wrapped(std::string_view text);
    void write_code_block();
    void write_heading();
    void write_table();
    void write_image();
    void transmit_image_file(std::string_view path);
    void end_picture();
    bool wraps() const { return !in_cell && heading_level == 0 && !in_code && image_nesting == 0; }

    std::string_view source;
    AnsiOptions options;
    std::vector<Entry> stack;
    uint32_t quote_depth = 0;
    uint32_t list_indent = 0;
    uint32_t column = 0;
    bool at_line_start = true;
    bool separated = false;
    uint32_t style_bits = 0;
    uint32_t link_depth = 0;
    std::string link_url;
    uint32_t image_nesting = 0;
    std::string image_src;
    std::string image_title;
    OutputBuffer alt_text;
    bool in_code = false;
    bool code_fenced = false;
    OutputBuffer code_text;
    std::string code_language;
    uint8_t heading_level = 0;
    OutputBuffer heading_text;
    bool in_table_head = false;
    bool in_cell = false;
    Align cell_align = Align::Default;
    OutputBuffer cell_text;
    std::vector<Cell> row_cells;
    std::vector<Row> rows;
    std::string scratch;
    std::string decoded;
};

}  // namespace md

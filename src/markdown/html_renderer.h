/*
 * Turns the parser's block, span and text callbacks into HTML bytes in `out`. Writes go through
 * `target()`, which redirects them to `heading_html` while a heading waits for its id. The source
 * is held as a view and must outlive the renderer, since code block languages are read from it by
 * offset. Check `failed()` after the parse, before taking `out`.
 */
#pragma once
// The HTML renderer behind `render_html` and the script renderers that fall back to HTML.

#include <cstring>
#include <string>
#include <string_view>

#include "markdown/markdown.h"
#include "markdown/output_buffer.h"
#include "markdown/text_helpers.h"

namespace md {

class HtmlRenderer final : public Renderer {
public:
    HtmlRenderer(std::string_view source, uint32_t switches);

    Status enter_block(BlockType, uint32_t data, uint32_t flags) override;
    Status leave_block(BlockType, uint32_t data) override;
    Status enter_span(SpanType, const SpanDetail&) override;
    Status leave_span(SpanType) override;
    Status text(TextType, const char* bytes, size_t length) override;

    OutputBuffer out;
    // A buffer that could not grow: the render reports out of memory.
    bool failed() const { return out.failed() || heading_html.failed(); }

private:
    OutputBuffer& target() { return collecting ? heading_html : out; }
    void write(std::string_view bytes) { target().append(bytes); }
    void ensure_newline();
    void write_escaped(std::string_view);
    void write_url_byte(unsigned char);
    void write_url_bytes(std::string_view);
    void write_url(std::string_view href);
    void write_attribute(std::string_view);
    void write_filtered_html(std::string_view);

    std::string_view source;
    OutputBuffer heading_html;
    std::string image_title;
    // Scratch for decoded references; each use overwrites the last.
    std::string decoded;
    PlainText plain;
    SlugMap slugs;
    // Images open around the current text; above zero, spans write no tags.
    uint32_t image_nesting = 0;
    bool collecting = false;
    bool tag_filter;
    bool heading_ids;
    bool autolink_headings;
};

}  // namespace md

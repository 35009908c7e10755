// Arbitrary documents through the Markdown parser and both renderers. The first four bytes pick the
// switches (every extension and parser switch, the HTML renderer's switches, the terminal's width,
// colours, light theme and hyperlinks), the rest is the document, rendered to HTML and to terminal
// text. Nothing may crash, leak or run super-linearly (the per-input timeout); the renderers may
// only refuse a document for its depth. tests/markdown/fuzz/run.sh builds and runs it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "markdown/markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t bits = data[0] | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16;
    const uint8_t columns = data[3];
    const std::string_view text(reinterpret_cast<const char*>(data) + 4, size - 4);
    auto bit = [&](int n) { return (bits >> n & 1) != 0; };

    md::Options options;
    options.tables = bit(0);
    options.strikethrough = bit(1);
    options.tasklists = bit(2);
    options.permissive_autolinks = bit(3);
    options.permissive_url_autolinks = bit(4);
    options.permissive_www_autolinks = bit(5);
    options.permissive_email_autolinks = bit(6);
    options.hard_soft_breaks = bit(7);
    options.wiki_links = bit(8);
    options.underline = bit(9);
    options.latex_math = bit(10);
    options.collapse_whitespace = bit(11);
    options.permissive_atx_headers = bit(12);
    options.no_indented_code_blocks = bit(13);
    options.no_html_blocks = bit(14);
    options.no_html_spans = bit(15);
    options.tag_filter = bit(16);
    options.heading_ids = bit(17);
    options.autolink_headings = bit(18);

    auto acceptable = [](const md::RenderResult& result) { return result.ok() || result.status == md::status_too_deep; };
    if (!acceptable(md::render_html(text, md::parse_flags_of(options), md::html_switches_of(options))))
        std::abort();

    md::AnsiOptions terminal;
    terminal.columns = columns & 0x80 ? 0 : columns;
    terminal.colors = bit(19);
    terminal.light = bit(20);
    terminal.hyperlinks = bit(21);
    if (!acceptable(md::render_ansi(text, options, terminal)))
        std::abort();
    return 0;
}

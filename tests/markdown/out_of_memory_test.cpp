// Out of memory during a render: the buffers that grow with the document draw from an allocator
// that refuses the n-th request (or every request from the n-th on). Every render must then end in
// status 0 or in the output of an ordinary render: a refusal is never reported as success with
// bytes missing, and nothing of a failed render reaches the next one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "markdown/markdown.h"
#include "markdown/output_buffer.h"

namespace {

struct Refusals {
    size_t granted_before_refusing = 0;
    bool refuse_once = false;
    size_t refused = 0;
};
Refusals refusals;

void* refusing_reallocate(void* block, size_t bytes)
{
    if (refusals.granted_before_refusing > 0) {
        refusals.granted_before_refusing--;
    } else if (!refusals.refuse_once || refusals.refused == 0) {
        refusals.refused++;
        return nullptr;
    }
    return std::realloc(block, bytes);
}
const md::BufferAllocator refusing_allocator { refusing_reallocate, std::free };

enum class Form { Html, Terminal, PlainTerminal };

md::RenderResult render(Form form, std::string_view text)
{
    md::Options options;
    options.tables = options.strikethrough = options.tasklists = options.permissive_autolinks = true;
    options.heading_ids = options.autolink_headings = true;
    if (form == Form::Html)
        return md::render_html(text, md::parse_flags_of(options), md::html_switches_of(options));
    md::AnsiOptions terminal;
    terminal.columns = 40;
    terminal.colors = form == Form::Terminal;
    terminal.hyperlinks = form == Form::Terminal;
    return md::render_ansi(text, options, terminal);
}

std::string long_paragraph()
{
    std::string text = "> ";
    for (int i = 0; i < 4000; i++)
        text += i % 10 == 9 ? "\"quoted\" & <escaped>\n> " : "word *emphasis* ";
    return text;
}

const std::string documents[] = {
    // Headings with ids, a quote whose lines are joined, a table, fenced code, an image in a
    // link, a task list: every buffer of both renderers.
    "# Title\n\n## Title\n\n> quoted *line*\n> second line with `code`\n\n| a | b |\n|---|:-:|\n"
    "| 1 | **22** |\n\n```js\nlet x = 1;\n```\n\n[![alt *text*](i.png \"T\")](http://x.y) &amp; \"q\" "
    "www.example.com\n\n- [ ] task\n- [x] done\n",
    // A reference definition inside a quote: the definition lines are joined before they are read.
    "> [ref]: /url \"title\"\n> [ref] and [ref][]\n",
    long_paragraph(),
};

TEST(MarkdownOutOfMemory, RefusedGrowthEndsTheRenderWithStatusZero)
{
    for (Form form : { Form::Html, Form::Terminal, Form::PlainTerminal }) {
        for (size_t d = 0; d < std::size(documents); d++) {
            const std::string& text = documents[d];
            md::RenderResult reference = render(form, text);
            ASSERT_TRUE(reference.ok());
            for (bool once : { false, true }) {
                bool rendered = false;
                size_t failures = 0;
                for (size_t granted = 0; !rendered; granted++) {
                    ASSERT_LT(granted, 10000u) << "document " << d;
                    refusals = Refusals { granted, once, 0 };
                    const md::BufferAllocator* previous = md::use_buffer_allocator(&refusing_allocator);
                    md::RenderResult result = render(form, text);
                    md::use_buffer_allocator(previous);
                    std::string where = "document " + std::to_string(d) + ", form " + std::to_string(int(form)) + ", " +
                        std::to_string(granted) + " granted" + (once ? ", one refusal" : "");
                    // A refused reservation ahead is no failure; a refused growth is.
                    if (result.ok()) {
                        EXPECT_EQ(result.output.view(), reference.output.view()) << where;
                        rendered = refusals.refused == 0;
                    } else {
                        EXPECT_EQ(result.status, md::status_out_of_memory) << where;
                        EXPECT_TRUE(result.output.empty()) << where;
                        failures++;
                    }
                    // The next render on the ordinary allocator knows nothing of the refusal.
                    md::RenderResult after = render(form, text);
                    ASSERT_TRUE(after.ok()) << where;
                    EXPECT_EQ(after.output.view(), reference.output.view()) << where;
                }
                EXPECT_GT(failures, 0u) << "document " << d << ", form " << int(form);
            }
        }
    }
}

}  // namespace

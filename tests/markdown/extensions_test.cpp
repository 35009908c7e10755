// The extensions against GitHub's documented behaviour (its GFM examples for tables,
// strike-through, task lists and autolinks), in our markup for checkboxes and table rows, and the
// switches that change the CommonMark grammar.

#include <gtest/gtest.h>

#include <string>

#include "markdown/markdown.h"

namespace {

// The name is printed when the case fails, to tell it from the others in its array.
struct Case {
    const char* name;
    const char* markdown;
    const char* html;
};

// Turns on the extensions that the GitHub cases need. Wiki links and the grammar switches stay at
// their defaults; GrammarSwitches sets those on its own flags.
md::ParseFlags gfm()
{
    md::ParseFlags flags;
    flags.tables = flags.strikethrough = flags.tasklists = true;
    flags.url_autolinks = flags.www_autolinks = flags.email_autolinks = true;
    return flags;
}

// Renders each case and compares the bytes. A failed status ends the call, as there is no output
// to compare, while a wrong output is reported and the next case still runs. Without switches,
// tags are not filtered and headings get no ids.
void expect_cases(const Case* cases, size_t count, const md::ParseFlags& flags, uint32_t switches = 0)
{
    for (size_t i = 0; i < count; i++) {
        md::RenderResult result = md::render_html(cases[i].markdown, flags, switches);
        ASSERT_TRUE(result.ok()) << cases[i].name;
        EXPECT_EQ(result.output.view(), cases[i].html) << cases[i].name << "\ninput:\n" << cases[i].markdown;
    }
}

// A table begins where a delimiter row follows a line with the same number of cells; two header
// cells over one delimiter cell stay a paragraph. Colons in the delimiter row set the alignment,
// which each cell of that column repeats: ":-:" gives center and a colon at the right end gives
// right. In "p\nq\n|a|\n|-|" only the last line before the delimiter becomes the header, and the
// lines before it stay a paragraph.
TEST(MarkdownExtensions, Tables)
{
    // The header fixes the number of columns and body rows are fitted to it: with two columns, "|
    // bar |" gets an empty second cell and "| bar | baz | boo |" loses boo. A plain line after the
    // rows is a row too, until a blank line or another block ends the table. An escaped pipe does
    // not split a cell and loses its backslash even in a code span, where CommonMark would keep
    // it. "a\n-" has no pipe, so it stays a heading.
    const Case cases[] = {
        { "basic", "| foo | bar |\n| --- | --- |\n| baz | bim |",
          "<table>\n<thead>\n<tr><th>foo</th><th>bar</th></tr>\n</thead>\n<tbody>\n<tr><td>baz</td><td>bim</td></tr>\n</tbody>\n</table>\n" },
        { "alignment, no outer pipes", "| abc | defghi |\n:-: | -----------:\nbar | baz",
          "<table>\n<thead>\n<tr><th align=\"center\">abc</th><th align=\"right\">defghi</th></tr>\n</thead>\n<tbody>\n<tr><td align=\"center\">bar</td><td align=\"right\">baz</td></tr>\n</tbody>\n</table>\n" },
        { "escaped pipes in cells and code", "| f\\|oo  |\n| ------ |\n| b `\\|` az |\n| b **\\|** im |",
          "<table>\n<thead>\n<tr><th>f|oo</th></tr>\n</thead>\n<tbody>\n<tr><td>b <code>|</code> az</td></tr>\n<tr><td>b <strong>|</strong> im</td></tr>\n</tbody>\n</table>\n" },
        { "a block quote ends the table", "| abc | def |\n| --- | --- |\n| bar | baz |\n> bar",
          "<table>\n<thead>\n<tr><th>abc</th><th>def</th></tr>\n</thead>\n<tbody>\n<tr><td>bar</td><td>baz</td></tr>\n</tbody>\n</table>\n<blockquote>\n<p>bar</p>\n</blockquote>\n" },
        { "a plain line continues it, a blank line ends it", "| abc | def |\n| --- | --- |\n| bar | baz |\nbar\n\nbar",
          "<table>\n<thead>\n<tr><th>abc</th><th>def</th></tr>\n</thead>\n<tbody>\n<tr><td>bar</td><td>baz</td></tr>\n<tr><td>bar</td><td></td></tr>\n</tbody>\n</table>\n<p>bar</p>\n" },
        { "header and delimiter must agree", "| abc | def |\n| --- |\n| bar |", "<p>| abc | def |\n| --- |\n| bar |</p>\n" },
        { "short and long rows", "| abc | def |\n| --- | --- |\n| bar |\n| bar | baz | boo |",
          "<table>\n<thead>\n<tr><th>abc</th><th>def</th></tr>\n</thead>\n<tbody>\n<tr><td>bar</td><td></td></tr>\n<tr><td>bar</td><td>baz</td></tr>\n</tbody>\n</table>\n" },
        { "no body", "| abc | def |\n| --- | --- |", "<table>\n<thead>\n<tr><th>abc</th><th>def</th></tr>\n</thead>\n</table>\n" },
        { "the paragraph's last line is the header", "p\nq\n|a|\n|-|",
          "<p>p\nq</p>\n<table>\n<thead>\n<tr><th>a</th></tr>\n</thead>\n</table>\n" },
        { "one column needs a pipe", "a\n-", "<h2>a</h2>\n" },
        { "in a list item", "- | a |\n  | - |\n  | b |",
          "<ul>\n<li>\n<table>\n<thead>\n<tr><th>a</th></tr>\n</thead>\n<tbody>\n<tr><td>b</td></tr>\n</tbody>\n</table>\n</li>\n</ul>\n" },
    };
    // The count is taken from the array, so a case can be added above without a change here.
    expect_cases(cases, std::size(cases), gfm());
}

// A run of one or two tildes strikes text out if a run of the same length closes it within the
// same paragraph. In "~~a~ b" a run of two meets a run of one, so both stay text, and runs of
// three are text in any case.
TEST(MarkdownExtensions, Strikethrough)
{
    const Case cases[] = {
        { "one and two tildes", "~~Hi~~ Hello, ~there~ world!", "<p><del>Hi</del> Hello, <del>there</del> world!</p>\n" },
        { "not across paragraphs", "This ~~has a\n\nnew paragraph~~.", "<p>This ~~has a</p>\n<p>new paragraph~~.</p>\n" },
        { "three tildes are text", "This will ~~~not~~~ strike.", "<p>This will ~~~not~~~ strike.</p>\n" },
        { "lengths must match", "~~a~ b", "<p>~~a~ b</p>\n" },
    };
    expect_cases(cases, std::size(cases), gfm());
}

// A mark at the start of an item becomes a checkbox, checked for x and X and open for a space.
// Without whitespace after it, as in "[x]done", the mark stays text and the item does not get the
// class.
TEST(MarkdownExtensions, TaskLists)
{
    // Attributes are compared as plain text, so their order, with disabled before checked, is part
    // of what is expected. In the nested case the inner list stands inside the li of its parent,
    // after the text.
    const Case cases[] = {
        { "open and done", "- [ ] foo\n- [x] bar",
          "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled>foo</li>\n"
          "<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled checked>bar</li>\n</ul>\n" },
        { "nested", "- [x] foo\n  - [ ] bar\n- [X] bim",
          "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled checked>foo\n<ul>\n"
          "<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled>bar</li>\n</ul>\n</li>\n"
          "<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled checked>bim</li>\n</ul>\n" },
        { "a mark needs whitespace after it", "- [x]done", "<ul>\n<li>[x]done</li>\n</ul>\n" },
    };
    expect_cases(cases, std::size(cases), gfm());
}

TEST(MarkdownExtensions, Autolinks)
{
    // Closing parentheses at the end are left out only as far as they have no partner:
    // "(business)))" has one opening and three closing, so two fall outside. An ending that looks
    // like an entity, "&hl;", is left out as well and escaped as text, and "<" ends a link at
    // once.
    const Case cases[] = {
        { "www", "www.commonmark.org", "<p><a href=\"http://www.commonmark.org\">www.commonmark.org</a></p>\n" },
        { "www with a path", "Visit www.commonmark.org/help for more information.",
          "<p>Visit <a href=\"http://www.commonmark.org/help\">www.commonmark.org/help</a> for more information.</p>\n" },
        { "trailing period", "Visit www.commonmark.org.\n\nVisit www.commonmark.org/a.b.",
          "<p>Visit <a href=\"http://www.commonmark.org\">www.commonmark.org</a>.</p>\n<p>Visit <a href=\"http://www.commonmark.org/a.b\">www.commonmark.org/a.b</a>.</p>\n" },
        { "balanced parentheses", "www.google.com/search?q=Markup+(business)\n\nwww.google.com/search?q=Markup+(business)))\n\n(www.google.com/search?q=Markup+(business))",
          "<p><a href=\"http://www.google.com/search?q=Markup+(business)\">www.google.com/search?q=Markup+(business)</a></p>\n"
          "<p><a href=\"http://www.google.com/search?q=Markup+(business)\">www.google.com/search?q=Markup+(business)</a>))</p>\n"
          "<p>(<a href=\"http://www.google.com/search?q=Markup+(business)\">www.google.com/search?q=Markup+(business)</a>)</p>\n" },
        { "entity-like ending", "www.google.com/search?q=commonmark&hl;",
          "<p><a href=\"http://www.google.com/search?q=commonmark\">www.google.com/search?q=commonmark</a>&amp;hl;</p>\n" },
        { "stops at <", "www.commonmark.org/he<lp", "<p><a href=\"http://www.commonmark.org/he\">www.commonmark.org/he</a>&lt;lp</p>\n" },
        { "url", "(Visit https://encrypted.google.com/search?q=Markup+(business))",
          "<p>(Visit <a href=\"https://encrypted.google.com/search?q=Markup+(business)\">https://encrypted.google.com/search?q=Markup+(business)</a>)</p>\n" },
        { "url host needs a period", "http://localhost x", "<p>http://localhost x</p>\n" },
        { "email", "foo@bar.baz", "<p><a href=\"mailto:foo@bar.baz\">foo@bar.baz</a></p>\n" },
        { "email rules", "hello@mail+xyz.example isn't valid, but hello+xyz@mail.example is.",
          "<p>hello@mail+xyz.example isn't valid, but <a href=\"mailto:hello+xyz@mail.example\">hello+xyz@mail.example</a> is.</p>\n" },
        { "email endings", "a.b-c_d@a.b\n\na.b-c_d@a.b.\n\na.b-c_d@a.b-\n\na.b-c_d@a.b_",
          "<p><a href=\"mailto:a.b-c_d@a.b\">a.b-c_d@a.b</a></p>\n<p><a href=\"mailto:a.b-c_d@a.b\">a.b-c_d@a.b</a>.</p>\n<p>a.b-c_d@a.b-</p>\n<p>a.b-c_d@a.b_</p>\n" },
        { "inside emphasis", "*www.example.com*", "<p><em><a href=\"http://www.example.com\">www.example.com</a></em></p>\n" },
        { "not inside a link", "[www.a.com](/x)", "<p><a href=\"/x\">www.a.com</a></p>\n" },
        { "www after a letter", "awww.example.com", "<p>awww.example.com</p>\n" },
    };
    // In the email cases above, a plus sign is allowed before the @ but not after it. A final
    // period is left outside the link, while a final "-" or "_" prevents the link altogether.
    expect_cases(cases, std::size(cases), gfm());
}

TEST(MarkdownExtensions, RendererSwitches)
{
    md::ParseFlags flags = gfm();
    // The filter replaces only the "<" of a listed tag, opening or closing, and leaves its ">"
    // alone. Names are compared whole, so "<scripts>" passes though it begins like "<script>".
    const Case filtered[] = {
        { "filtered tags", "<script>x</script>", "&lt;script>x&lt;/script>\n" },
        { "similar names pass", "a <scripts> b <title> c", "<p>a <scripts> b &lt;title> c</p>\n" },
    };
    expect_cases(filtered, std::size(filtered), flags, md::HtmlSwitches::tag_filter);
    // An id is the heading text in lower case, with spaces as hyphens and punctuation left out.
    // Repeats are counted by the finished id and not by the text or level: "hello world" is the
    // third to give "hello-world", so it gets "-2". The non-ASCII first letter of "Über" is
    // dropped, which leaves "ber".
    const Case ids[] = {
        { "ids and repeats", "# Hello, World!\n# Hello, World!\n## hello world\n# Über",
          "<h1 id=\"hello-world\"><a href=\"#hello-world\">Hello, World!</a></h1>\n<h1 id=\"hello-world-1\"><a href=\"#hello-world-1\">Hello, World!</a></h1>\n"
          "<h2 id=\"hello-world-2\"><a href=\"#hello-world-2\">hello world</a></h2>\n<h1 id=\"ber\"><a href=\"#ber\">Über</a></h1>\n" },
    };
    // The switches are bits and can be joined. Here the heading carries the id and its content is
    // wrapped in a link to that id.
    expect_cases(ids, std::size(ids), flags, md::HtmlSwitches::heading_ids | md::HtmlSwitches::autolink_headings);
}

TEST(MarkdownExtensions, GrammarSwitches)
{
    // Starts from the defaults and not from gfm(), so the results depend only on the two flags set
    // here.
    md::ParseFlags flags;
    flags.wiki_links = true;
    flags.permissive_atx_headers = true;
    // The part before the pipe is the target and the part after it the label; without a pipe the
    // target is also the label. "#5 bolt" would be a paragraph in plain CommonMark, which wants a
    // space after the number signs.
    const Case wiki[] = {
        { "wiki link with label", "[[Page|label]]", "<p><x-wikilink data-target=\"Page\">label</x-wikilink></p>\n" },
        { "wiki link", "[[Page]]", "<p><x-wikilink data-target=\"Page\">Page</x-wikilink></p>\n" },
        { "headings without a space", "#5 bolt", "<h1>5 bolt</h1>\n" },
    };
    expect_cases(wiki, std::size(wiki), flags);
    md::ParseFlags plain;
    // With a construct switched off its source falls back to ordinary text: the indented line
    // becomes a paragraph without its indent, and tags are escaped. Turning off html spans also
    // turns off autolinks in angle brackets, as the last case shows.
    plain.no_indented_code_blocks = plain.no_html_blocks = plain.no_html_spans = true;
    const Case off[] = {
        { "no indented code", "    x", "<p>x</p>\n" },
        { "no html blocks", "<div>\nx\n</div>", "<p>&lt;div&gt;\nx\n&lt;/div&gt;</p>\n" },
        { "no html spans", "a <b>c</b> <http://x.y>", "<p>a &lt;b&gt;c&lt;/b&gt; &lt;http://x.y&gt;</p>\n" },
    };
    expect_cases(off, std::size(off), plain);
}

// A renderer that stops the parse: its status comes back and nothing is called after it.
TEST(MarkdownExtensions, CallbackStatusStopsTheParse)
{
    // Counts the callbacks and returns 7 from the first. That must be an enter_block; if another
    // callback came first, calls would already be 2 there and the parse would go on.
    struct Stopper final : md::Renderer {
        int calls = 0;
        md::Status enter_block(md::BlockType, uint32_t, uint32_t) override { return ++calls == 1 ? 7 : md::status_continue; }
        // The comma operator counts the call and then returns the status that lets the parse go
        // on.
        md::Status leave_block(md::BlockType, uint32_t) override { return ++calls, md::status_continue; }
        md::Status enter_span(md::SpanType, const md::SpanDetail&) override { return ++calls, md::status_continue; }
        md::Status leave_span(md::SpanType) override { return ++calls, md::status_continue; }
        md::Status text(md::TextType, const char*, size_t) override { return ++calls, md::status_continue; }
    } stopper;
    // Two blocks, so a parser that went on after the stop would make more calls and push the count
    // above 1.
    std::string text = "# a\n\nb";
    // The renderer's own number comes back unchanged, so a caller can tell from it why the parse
    // stopped.
    EXPECT_EQ(md::parse(text.data(), text.size(), md::Options {}, stopper), 7);
    EXPECT_EQ(stopper.calls, 1);
}

TEST(MarkdownExtensions, ByteOrderMarkAndEmptyDocuments)
{
    EXPECT_EQ(md::render_html("", md::ParseFlags {}, 0).output.view(), "");
    // These three bytes are the UTF-8 byte order mark. Alone they count as an empty document and
    // not as a paragraph.
    md::RenderResult bom = md::render_html("\xEF\xBB\xBF", md::ParseFlags {}, 0);
    EXPECT_TRUE(bom.ok());
    EXPECT_EQ(bom.output.view(), "");
    // The mark has to be dropped before blocks are recognised; otherwise the line would not begin
    // with the fence and no code block would open.
    EXPECT_EQ(md::render_html("\xEF\xBB\xBF```js\nx\n```", md::ParseFlags {}, 0).output.view(), "<pre><code class=\"language-js\">x\n</code></pre>\n");
}

}  // namespace

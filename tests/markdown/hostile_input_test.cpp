// Hostile documents: deep nesting, unclosed constructs, huge runs, NUL and broken UTF-8. Each must
// render without a crash, and its time must grow linearly: the time of a four times larger input
// is compared with the smaller one's (a linear parser gives a ratio near 4, a quadratic one 16;
// growing working sets and caches add a little on top of 4).
// Both sizes are large enough that each run maps fresh memory, so the ratio compares work, not
// cache or page-fault regimes.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>
#include <string>

#include "markdown/markdown.h"

namespace {

std::string repeat(std::string_view piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; i++)
        out.append(piece);
    return out;
}

// CPU seconds of one render on this thread (time spent descheduled on a loaded machine does not
// count).
double seconds_to_render(const std::string& text, bool terminal)
{
    md::ParseFlags flags;
    flags.tables = flags.strikethrough = flags.tasklists = flags.url_autolinks = flags.www_autolinks = flags.email_autolinks = true;
    md::Options options;
    options.tables = options.strikethrough = options.tasklists = options.permissive_autolinks = true;
    timespec start;
    timespec end;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    md::RenderResult result = terminal ? md::render_ansi(text, options, md::AnsiOptions {}) : md::render_html(text, flags, md::HtmlSwitches::heading_ids);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    EXPECT_TRUE(result.ok());
    return (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
}

struct Shape {
    const char* name;
    std::function<std::string(size_t)> make;  // a document of about n units
};

std::string random_bytes(size_t n)
{
    std::mt19937 random(42);
    std::string out(n, '\0');
    const char alphabet[] = "\0\xff\xc3\xe2\x80\xf0*_[]()<>`!&#;:\\\n \t-|~@.wx";
    for (char& c : out)
        c = alphabet[random() % (sizeof alphabet - 1)];
    return out;
}

const Shape shapes[] = {
    { "nested quotes", [](size_t n) { return repeat(">", n) + " a\n"; } },
    { "nested quotes, one per line", [](size_t n) { return repeat("> a\n", n); } },
    { "nested lists", [](size_t n) { return repeat("- ", n) + "a\n"; } },
    { "nested ordered lists", [](size_t n) { return repeat("1. ", n) + "a\n"; } },
    { "open brackets", [](size_t n) { return repeat("[", n) + "a"; } },
    { "nested links", [](size_t n) { return repeat("[", n) + "a" + repeat("]", n); } },
    { "unclosed links", [](size_t n) { return repeat("[a](b ", n); } },
    { "links under open brackets", [](size_t n) { return repeat("[", n) + repeat("[a](b)", n / 4); } },
    { "autolinks under open brackets", [](size_t n) { return repeat("[", n) + repeat("a@b.cd ", n / 4); } },
    { "unclosed images", [](size_t n) { return repeat("![a", n); } },
    { "emphasis openers", [](size_t n) { return repeat("*a ", n); } },
    { "mixed delimiters", [](size_t n) { return repeat("*a_", n); } },
    { "strong runs", [](size_t n) { return repeat("**a", n) + repeat("*", n); } },
    { "unclosed comments", [](size_t n) { return repeat("<!-- ", n); } },
    { "unclosed declarations", [](size_t n) { return repeat("<!A ", n); } },
    { "unclosed tags", [](size_t n) { return repeat("<a href=", n); } },
    { "backtick runs of growing length", [](size_t n) {
         std::string out;
         for (size_t i = 1; out.size() < n; i++)
             out += std::string(i % 200 + 1, '`') + "x";
         return out;
     } },
    { "one run of backticks", [](size_t n) { return std::string(n, '`'); } },
    { "entities", [](size_t n) { return repeat("&#1234567", n); } },
    { "reference labels", [](size_t n) { return repeat("[a]: /u\n", n / 2) + repeat("[a] ", n / 2); } },
    { "table rows", [](size_t n) { return "| a | b |\n|---|---|\n" + repeat("| x | y |\n", n); } },
    { "autolink triggers", [](size_t n) { return repeat("a@b www. http: ", n); } },
    { "NUL and broken UTF-8", [](size_t n) { return random_bytes(n * 4); } },
};

TEST(MarkdownHostileInput, GrowsLinearly)
{
    const size_t small = 200000;
    for (const Shape& shape : shapes) {
        std::string a = shape.make(small);
        std::string b = shape.make(small * 4);
        for (bool terminal : { false, true }) {
            // The two sizes take turns, so a burst of load elsewhere weighs on both; each keeps its
            // best time.
            double t1 = 1e9;
            double t4 = 1e9;
            for (int round = 0; round < 4; round++) {
                t4 = std::min(t4, seconds_to_render(b, terminal));
                t1 = std::min(t1, seconds_to_render(a, terminal));
            }
            double ratio = t4 / std::max(t1, 1e-5);
            EXPECT_LT(ratio, 11.0) << shape.name << (terminal ? " (terminal)" : " (html)") << ": " << t1 << " s for " << a.size() << " bytes, " << t4 << " s for " << b.size();
        }
    }
}

TEST(MarkdownHostileInput, SmallDocumentsCostLittle)
{
    // A thousand renders of a small document against one render of the thousand joined: a fixed
    // cost per render (storage prepared before the first element) makes the first side far dearer.
    const std::string small = "# T\n\nhello *world* [a](b) `c`\n\n- x\n- y\n\n| a |\n|---|\n| b |\n\n";
    const std::string joined = repeat(small, 1000);
    for (bool terminal : { false, true }) {
        double apart = 1e9;
        double together = 1e9;
        for (int round = 0; round < 4; round++) {
            double sum = 0;
            for (int i = 0; i < 1000; i++)
                sum += seconds_to_render(small, terminal);
            apart = std::min(apart, sum);
            together = std::min(together, seconds_to_render(joined, terminal));
        }
        EXPECT_LT(apart / std::max(together, 1e-5), 6.0) << (terminal ? "terminal" : "html") << ": " << apart << " s apart, " << together << " s joined";
    }
}

TEST(MarkdownHostileInput, DeepNestingNeedsNoStack)
{
    // Far deeper than a recursive parser's stack allows.
    std::string quotes = repeat(">", 100000) + " a\n";
    md::RenderResult html = md::render_html(quotes, md::ParseFlags {}, 0);
    ASSERT_TRUE(html.ok());
    EXPECT_EQ(html.output.view().size(), 100000 * (sizeof("<blockquote>\n</blockquote>\n") - 1) + sizeof("<p>a</p>\n") - 1);
    std::string lists = repeat("- ", 100000) + "a\n";
    ASSERT_TRUE(md::render_html(lists, md::ParseFlags {}, 0).ok());
    ASSERT_TRUE(md::render_ansi(lists, md::Options {}, md::AnsiOptions {}).ok());
    std::string links = repeat("[", 100000) + "a" + repeat("](u)", 100000);
    ASSERT_TRUE(md::render_html(links, md::ParseFlags {}, 0).ok());
    std::string emphasis = repeat("*", 100000) + "a" + repeat("*", 100000);
    ASSERT_TRUE(md::render_html(emphasis, md::ParseFlags {}, 0).ok());
}

TEST(MarkdownHostileInput, TenMegabytesOfBackticks)
{
    std::string backticks(10 << 20, '`');
    // Alone on its line the run opens a fence; after text it is one run with no closer: text.
    md::RenderResult fence = md::render_html(backticks, md::ParseFlags {}, 0);
    ASSERT_TRUE(fence.ok());
    EXPECT_EQ(fence.output.view(), "<pre><code></code></pre>\n");
    md::RenderResult text = md::render_html("a" + backticks, md::ParseFlags {}, 0);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.output.view(), "<p>a" + backticks + "</p>\n");
}

// Every use of a reference copies its definition: 20,000 uses of a 50 KB destination would be a
// gigabyte of output. References stop resolving once they have copied about as many bytes as the
// document holds (at least 100 KB), and stay text after that.
TEST(MarkdownHostileInput, ReferenceExpansionStaysLinear)
{
    std::string destination(50 << 10, 'u');
    std::string text = "[a]: /" + destination + " \"" + std::string(1000, 't') + "\"\n\n" + repeat("[a] ", 20000) + "\n";
    md::RenderResult html = md::render_html(text, md::ParseFlags {}, 0);
    ASSERT_TRUE(html.ok());
    size_t links = 0;
    for (size_t at = html.output.view().find("<a href="); at != std::string::npos; at = html.output.view().find("<a href=", at + 1))
        links++;
    // The budget is max(document, 100 KB) bytes: the document's 1 MB here, about 20 links.
    EXPECT_GE(links, 2u);
    EXPECT_LE(links, text.size() / destination.size() + 1);
    EXPECT_LT(html.output.view().size(), 4 * text.size());
    EXPECT_NE(html.output.view().find("[a] [a]</p>"), std::string::npos);
    md::AnsiOptions plain;
    plain.colors = false;
    md::RenderResult terminal = md::render_ansi(text, md::Options {}, plain);
    ASSERT_TRUE(terminal.ok());
    EXPECT_LT(terminal.output.view().size(), 4 * text.size());
    // A small document may still use a long definition several times.
    std::string shorter(20 << 10, 'v');
    std::string few = "[b]: /" + shorter + "\n\n[b] [b] [b]\n";
    md::RenderResult small = md::render_html(few, md::ParseFlags {}, 0);
    ASSERT_TRUE(small.ok());
    std::string link = "<a href=\"/" + shorter + "\">b</a>";
    EXPECT_TRUE(small.output.view() == "<p>" + link + " " + link + " " + link + "</p>\n");
}

TEST(MarkdownHostileInput, NulAndBrokenUtf8)
{
    static const char bytes[] = "a\0b *\xff\xfe* `\0` \xe2\x82 [\xc3](\0)\n\n    \0code\n";
    std::string text(bytes, sizeof bytes - 1);
    md::RenderResult html = md::render_html(text, md::ParseFlags {}, 0);
    ASSERT_TRUE(html.ok());
    EXPECT_EQ(html.output.view().find('\0'), std::string::npos);
    EXPECT_NE(html.output.view().find("a\xEF\xBF\xBD" "b"), std::string::npos);
    md::AnsiOptions plain;
    plain.colors = false;
    md::RenderResult terminal = md::render_ansi(text, md::Options {}, plain);
    ASSERT_TRUE(terminal.ok());
    EXPECT_EQ(terminal.output.view().find('\0'), std::string::npos);
}

}  // namespace

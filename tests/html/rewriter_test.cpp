// The engine-free rewriter: markup nobody changes comes out byte for byte whatever the chunking,
// edits land where they belong, and selectors match what they say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/rewriter.h"

namespace kiv::html {
namespace {

// `context` is the output string that the tests hand to the Rewriter as its third argument.
// Appending means the result does not depend on how many pieces the output arrives in, only on
// their order.
void collect(void* context, const char* bytes, size_t size) { static_cast<std::string*>(context)->append(bytes, size); }

// Rewrites `input` in chunks of `chunk` bytes (0: whole).
std::string rewrite(const Builder& builder, std::string_view input, size_t chunk = 0, bool* ok = nullptr)
{
    std::string output;
    Rewriter rewriter(builder, collect, &output);
    bool good = true;
    if (chunk == 0) {
        good = rewriter.write(input.data(), input.size());
    } else {
        // The last chunk is whatever remains: five bytes in chunks of two go in as 2, 2 and 1. The
        // loop ends at the first refused write. An empty input with a non-zero chunk makes no
        // write at all and goes straight to `end`.
        for (size_t at = 0; at < input.size() && good; at += chunk)
            good = rewriter.write(input.data() + at, std::min(chunk, input.size() - at));
    }
    // The short circuit means `end` runs only when every write was accepted, so `*ok` is true only
    // if the whole sequence succeeded.
    good = good && rewriter.end();
    if (ok)
        *ok = good;
    return output;
}

std::shared_ptr<Selector> selector(std::string_view text)
{
    auto parsed = std::make_shared<Selector>();
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and this function
    // has to return one. After a failed parse the selector is still returned and the test goes on,
    // already marked as failed.
    EXPECT_TRUE(parse_selector(text, *parsed, error)) << text << ": " << error;
    return parsed;
}

// Visits each attribute until `attribute_at` returns false and drops the views. The passthrough
// test uses it to show that merely reading attributes leaves a tag's bytes as they were.
Directive look(void*, Element& element)
{
    std::string_view name, value;
    for (size_t i = 0; element.attribute_at(i, name, value); ++i) {
    }
    return Directive::proceed;
}
// Asks for the text of each chunk. The limit is far above the size of any document here, so the
// result is `proceed` each time.
Directive read_text(void*, TextChunk& chunk) { return chunk.text().size() > 1000000 ? Directive::stop : Directive::proceed; }
// `&& false` keeps the condition false after `text()` has been called, so comments are read and
// then let through.
Directive read_comment(void*, Comment& comment) { return comment.text().empty() && false ? Directive::stop : Directive::proceed; }

TEST(HtmlRewriter, UntouchedMarkupPassesThroughAtAnyChunking)
{
    Builder builder;
    builder.elements.push_back({selector("*"), look, read_comment, read_text, nullptr});
    builder.elements.push_back({selector("div > p:nth-child(2n) b"), look, nullptr, read_text, nullptr});
    builder.documents.push_back({nullptr, read_comment, read_text, nullptr, nullptr});
    // `\f` is a form feed, so the div has an attribute split by a newline, an equals sign and a
    // form feed. The array holds a NUL, so the list below builds the string with an explicit
    // length of `sizeof - 1`. From a plain pointer it would end after the first `<p>`.
    static const char nul_and_invalid_utf8[] = "<p>\0a\xff\xfe\xc3</p>\r\n<div\ta\n=\fb>";
    const std::vector<std::string> documents = {
        "<!DOCTYPE html><html lang=en><head><title>a < b &amp; c</title></head><body><p class='x' id=\"y\" data-z=w>t&eacute;xt</p></body></html>",
        "<script>var s = '<!--<script>' + \"</scr\" + 'ipt>'; if (a<b) {}</script><style>a>b{}</style><textarea></div></textarea>",
        "<svg><![CDATA[ <raw> ]]><circle/></svg><math><mi>x</mi></math>",
        "<!----><!-- a -- b --!><!--->x<?php x ?><!x></x y><br/><img src=a alt=>",
        "text < 1 <<a href=x>> & &amp &#x41; </ > </>",
        std::string(nul_and_invalid_utf8, sizeof(nul_and_invalid_utf8) - 1),
        "<div><p>unclosed<b>deep", "<div class=\"cut", "<!-- cut", "<!DOCTYPE html PUBLIC \"cut", "</", "<", "&",
        "<plaintext><p>all text</p>",
    };
    for (const std::string& document : documents) {
        // Zero passes the document whole and 1 puts a boundary between every two bytes. 64 is
        // longer than several of the documents, which then arrive in one write.
        for (size_t chunk : {0, 1, 2, 3, 7, 64}) {
            bool ok = false;
            EXPECT_EQ(rewrite(builder, document, chunk, &ok), document) << "chunk " << chunk;
            EXPECT_TRUE(ok);
        }
    }
}

// One edit, applied to the elements the selector matches. The callbacks are lambdas without
// captures, so one field can hold each of them.
struct EditCase {
    const char* selector;
    ElementCallback edit;
    const char* input;
    const char* output;
};

TEST(HtmlRewriter, EditsLandWhereTheyBelong)
{
    // Repeated `before` and `append` calls keep call order, while repeated `after` and `prepend`
    // calls put the newest text nearest the tag. That is why 3 then 4 comes out as `43`, and a
    // then b as `ba`. The bool chooses raw markup: with false, `<1>` is escaped to `&lt;1&gt;`.
    // The `br` case shows that a void element has no inside to append to.
    const EditCase cases[] = {
        {"p", [](void*, Element& e) { e.before("<1>", false), e.before("<2>", true), e.after("3", false), e.after("4", false); return Directive::proceed; },
         "<p>x</p>", "&lt;1&gt;<2><p>x</p>43"},
        {"p", [](void*, Element& e) { e.prepend("a", false), e.prepend("b", false), e.append("c", false), e.append("d", false); return Directive::proceed; },
         "<p>x</p>", "<p>baxcd</p>"},
        {"p", [](void*, Element& e) { e.set_inner_content("<new>", true); return Directive::proceed; }, "<p>old <b>x</b></p>!", "<p><new></p>!"},
        {"p", [](void*, Element& e) { e.replace("r", false); return Directive::proceed; }, "<div><p>old <p2>x</p2></p></div>", "<div>r</div>"},
        {"p", [](void*, Element& e) { e.remove_and_keep_content(); return Directive::proceed; }, "<p>kept <b>x</b></p>", "kept <b>x</b>"},
        {"b", [](void*, Element& e) { e.remove(); return Directive::proceed; }, "<p>a<b>gone<i>x</i></b>c</p>", "<p>ac</p>"},
        {"a", [](void*, Element& e) { e.set_attribute("href", "\"q\""); e.remove_attribute("x"); e.set_tag_name("link2"); return Directive::proceed; },
         "<a x=1 href=old y>t</a>", "<link2 href=\"&quot;q&quot;\" y>t</link2>"},
        {"br", [](void*, Element& e) { e.after("!", false); e.append("never", false); return Directive::proceed; }, "<br>x", "<br>!x"},
    };
    for (const EditCase& item : cases) {
        Builder builder;
        builder.elements.push_back({selector(item.selector), item.edit, nullptr, nullptr, nullptr});
        for (size_t chunk : {0, 1, 5})
            EXPECT_EQ(rewrite(builder, item.input, chunk), item.output) << item.input << " chunk " << chunk;
    }
}

TEST(HtmlRewriter, SelectorsMatchWhatTheySay)
{
    struct Case {
        const char* selector;
        const char* matched;  // the ids of the matched elements, in order
    };
    const char* document =
        "<div id=a class='x y'><p id=b lang=en-GB>1</p><p id=c data-v=abc>2</p><span id=d><p id=e title='A B'>3</p></span></div><p id=f>4</p>";
    // In the document, b and c are the first two children of the div, d is the third, e is alone
    // in the span, and f follows the div at the top level. So `p:nth-child(2)` gives c and f, but
    // `*:nth-of-type(2)` gives only c, since f is the first p among its siblings. `[lang|=en]`
    // accepts `en-GB` and `[lang=en]` does not. `span p, #a` reports `a e`, in document order
    // rather than selector order.
    const Case cases[] = {
        {"p", "b c e f"}, {"div p", "b c e"}, {"div > p", "b c"}, {"#c", "c"}, {".y", "a"}, {".x.y", "a"}, {"[lang]", "b"},
        {"[lang|=en]", "b"}, {"[lang=en]", ""}, {"[data-v^=ab]", "c"}, {"[data-v$=bc]", "c"}, {"[data-v*=b]", "c"}, {"[title~=B]", "e"},
        {"[title='a b' i]", "e"}, {"p:first-child", "b e"}, {"p:nth-child(2)", "c f"}, {"p:nth-child(odd)", "b e"}, {"p:not(#c)", "b e f"},
        {"span p, #a", "a e"}, {"*:nth-of-type(2)", "c"}, {"div *", "b c d e"},
    };
    for (const Case& item : cases) {
        std::string ids;
        Builder builder;
        builder.elements.push_back({selector(item.selector),
                                    [](void* context, Element& e) {
                                        std::string_view id;
                                        // Each element in the document has an id, so no match goes
                                        // unrecorded. The space is added only between ids, which
                                        // lets the result compare directly with `matched`.
                                        if (e.get_attribute("id", id)) {
                                            auto* out = static_cast<std::string*>(context);
                                            if (!out->empty())
                                                out->push_back(' ');
                                            out->append(id);
                                        }
                                        return Directive::proceed;
                                    },
                                    nullptr, nullptr, &ids});
        // The output is dropped because only the ids gathered through the `&ids` context matter
        // here.
        rewrite(builder, document);
        EXPECT_EQ(ids, item.matched) << item.selector;
    }
}

TEST(HtmlRewriter, BadSelectorsSayWhy)
{
    // The list mixes broken syntax, such as `p[`, `#` and `p,`, with valid CSS that this parser
    // does not take: sibling combinators, pseudo-elements and `:hover`.
    for (const char* text : {"", "p[", "a + b", "a ~ b", "::before", ":hover", "p:nth-child(q)", "[a=]", "#", "p,", "div >"}) {
        // Both are made anew for each text, so a non-empty error must come from this parse and not
        // from the one before.
        Selector parsed;
        std::string error;
        EXPECT_FALSE(parse_selector(text, parsed, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(HtmlRewriter, AStopEndsTheWriteAndEveryLaterOne)
{
    Builder builder;
    builder.elements.push_back({selector("b"), [](void*, Element&) { return Directive::stop; }, nullptr, nullptr, nullptr});
    std::string output;
    Rewriter rewriter(builder, collect, &output);
    // The p does not match the selector, so this write succeeds and the later failure can only
    // come from the callback on the b.
    EXPECT_TRUE(rewriter.write("<p>", 3));
    EXPECT_FALSE(rewriter.write("<b>", 3));
    EXPECT_FALSE(rewriter.last_error().empty());
    // Plain text matches no callback. It is refused only because the earlier stop lasts, and `end`
    // is refused for the same reason.
    EXPECT_FALSE(rewriter.write("x", 1));
    EXPECT_FALSE(rewriter.end());
}

}  // namespace
}  // namespace kiv::html

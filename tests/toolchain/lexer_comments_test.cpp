// Comments and pragmas: newlines inside comments, unterminated comments, legal and preserved
// comments, comment ranges, "__PURE__", the JSX pragmas and the source-map URL.

#include <gtest/gtest.h>

#include "lexer_test_support.h"

namespace kiv::lexer {
namespace {

using namespace testing;
using enum TokenKind;

TEST(LexerComments, NewlinesAndTermination)
{
    {
        Harness h("a /* a */ b");
        ASSERT_TRUE(h.begin());
        ASSERT_TRUE(h.lexer().next());
        EXPECT_FALSE(h.lexer().has_newline_before);
    }
    {
        Harness h("a /*\n*/x");
        ASSERT_TRUE(h.begin());
        ASSERT_TRUE(h.lexer().next());
        EXPECT_EQ(h.lexer().raw(), "x");
        EXPECT_TRUE(h.lexer().has_newline_before);
    }
    {
        Harness h("a // line\nb");
        ASSERT_TRUE(h.begin());
        ASSERT_TRUE(h.lexer().next());
        EXPECT_TRUE(h.lexer().has_newline_before);
    }
    {
        Harness h("x /*");
        h.tokens();
        EXPECT_TRUE(h.failed);
        EXPECT_EQ(h.first_message(), "Expected \"*/\" to terminate multi-line comment@4");
    }
    {
        // Long comments go through the vector search; a newline deep inside still counts.
        std::string text = "a /*" + std::string(2000, 'x') + "\n" + std::string(2000, 'y') + "*/ b";
        Harness h(text);
        ASSERT_TRUE(h.begin());
        ASSERT_TRUE(h.lexer().next());
        EXPECT_EQ(h.lexer().raw(), "b");
        EXPECT_TRUE(h.lexer().has_newline_before);
        std::string line = "a //" + std::string(3000, 'z') + "\nb";
        Harness l(line);
        ASSERT_TRUE(l.begin());
        ASSERT_TRUE(l.lexer().next());
        EXPECT_EQ(l.lexer().raw(), "b");
    }
}

TEST(LexerComments, LegalPreservedAndTrackedComments)
{
    Harness h("/*! keep */ a //! keep too\n/** doc */ b /* ! no */ c // plain");
    h.lexer().track_comment_ranges = true;
    h.tokens();
    ASSERT_FALSE(h.failed);
    const auto& kept = h.lexer().comments_to_preserve;
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].text, "/*! keep */");
    EXPECT_EQ(kept[0].start, 0);
    EXPECT_EQ(kept[1].text, "//! keep too");
    const auto& ranges = h.lexer().comment_ranges;
    ASSERT_EQ(ranges.size(), 5u);
    EXPECT_EQ(ranges[0].start, 0);
    EXPECT_EQ(ranges[0].length, 11);
    EXPECT_EQ(ranges[4].length, 8);

    Harness all("/** doc */ a");
    all.lexer().preserve_all_comments = true;
    all.tokens();
    ASSERT_EQ(all.lexer().comments_to_preserve.size(), 1u);
    EXPECT_EQ(all.lexer().comments_to_preserve[0].text, "/** doc */");
}

TEST(LexerComments, PureAnnotation)
{
    const std::pair<const char*, bool> cases[] = {
        {"/*#__PURE__*/ f()", true}, {"/* @__PURE__ */ f()", true}, {"//#__PURE__\nf()", true},
        {"/*@__PURE__x*/ f()", false}, {"/* __PURE__ */ f()", false},
    };
    for (const auto& [text, pure] : cases) {
        Harness h(text);
        ASSERT_TRUE(h.begin()) << text;
        EXPECT_EQ(h.lexer().raw(), "f") << text;
        EXPECT_EQ(h.lexer().has_pure_comment_before, pure) << text;
        ASSERT_TRUE(h.lexer().next());
        EXPECT_FALSE(h.lexer().has_pure_comment_before) << text;
    }
}

TEST(LexerComments, JsxPragmas)
{
    {
        Harness h("/* @jsx h */ x");
        h.tokens();
        ASSERT_TRUE(h.lexer().jsx_pragma);
        EXPECT_EQ(h.lexer().jsx_pragma->text, "h");
        EXPECT_EQ(h.lexer().jsx_pragma->offset, 8);
        EXPECT_EQ(h.lexer().jsx_pragma->length, 1);
        EXPECT_FALSE(h.lexer().jsx_frag_pragma);
    }
    {
        Harness h("/* @jsxFrag Fragment */ /** @jsx h\n * @jsxRuntime classic */");
        h.tokens();
        ASSERT_TRUE(h.lexer().jsx_frag_pragma);
        EXPECT_EQ(h.lexer().jsx_frag_pragma->text, "Fragment");
        ASSERT_TRUE(h.lexer().jsx_pragma);
        EXPECT_EQ(h.lexer().jsx_pragma->text, "h"); // the line break ends the argument
        ASSERT_TRUE(h.lexer().jsx_runtime_pragma);
        EXPECT_EQ(h.lexer().jsx_runtime_pragma->text, "classic");
    }
    {
        Harness h("// @jsxImportSource preact\nx");
        h.tokens();
        ASSERT_TRUE(h.lexer().jsx_import_source_pragma);
        EXPECT_EQ(h.lexer().jsx_import_source_pragma->text, "preact");
        EXPECT_EQ(h.lexer().jsx_import_source_pragma->offset, 20);
    }
    const char* nothing[] = {"// @jsx", "/* @jsx(h) */", "/* @jsxh */", "// @jsx\nh"};
    for (const char* text : nothing) {
        Harness h(text);
        h.tokens();
        EXPECT_FALSE(h.lexer().jsx_pragma) << text;
    }
    {
        Harness h("/* @jsx a */ /* @jsx\tb */");
        h.tokens();
        ASSERT_TRUE(h.lexer().jsx_pragma);
        EXPECT_EQ(h.lexer().jsx_pragma->text, "b"); // a later pragma replaces an earlier one
    }
}

TEST(LexerComments, SourceMappingUrl)
{
    {
        Harness h("x\n//# sourceMappingURL=a.js.map\n");
        h.tokens();
        ASSERT_TRUE(h.lexer().source_mapping_url);
        EXPECT_EQ(h.lexer().source_mapping_url->text, "a.js.map");
        EXPECT_EQ(h.lexer().source_mapping_url->offset, 23);
    }
    {
        Harness h("/*# sourceMappingURL=b.map */");
        h.tokens();
        ASSERT_TRUE(h.lexer().source_mapping_url);
        EXPECT_EQ(h.lexer().source_mapping_url->text, "b.map");
    }
    {
        Harness h("/*#sourceMappingURL=b.map */");
        h.tokens();
        EXPECT_FALSE(h.lexer().source_mapping_url);
    }
}

} // namespace
} // namespace kiv::lexer

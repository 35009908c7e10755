// The main token scan: punctuators by longest match, white space and line terminators, legacy
// HTML comments, hashbangs, private names, identifiers and keywords, and the expect operations.

#include <gtest/gtest.h>

#include "lexer_test_support.h"
#include "toolchain/lexer.h"

namespace kiv::lexer {
namespace {

using namespace testing;
using enum TokenKind;

struct ScanCase {
    const char* text;
    std::vector<TokenKind> kinds;
};

TEST(LexerTokens, KindsOfTokenSequences)
{
    const ScanCase cases[] = {
        {"a-->b", {t_identifier, t_minus_minus, t_greater_than, t_identifier}},
        {"<!x", {t_less_than, t_exclamation, t_identifier}},
        {"x?.5:1", {t_identifier, t_question, t_numeric_literal, t_colon, t_numeric_literal}},
        {"a?.b", {t_identifier, t_question_dot, t_identifier}},
        {"a?.[0]", {t_identifier, t_question_dot, t_open_bracket, t_numeric_literal, t_close_bracket}},
        {"a?.", {t_identifier, t_question, t_dot}},
        {"..", {t_dot, t_dot}},
        {"...", {t_dot_dot_dot}},
        {"....", {t_dot_dot_dot, t_dot}},
        {".5", {t_numeric_literal}},
        {">>>=", {t_greater_than_greater_than_greater_than_equals}},
        {">>> =", {t_greater_than_greater_than_greater_than, t_equals}},
        {"a ??= b ?? c", {t_identifier, t_question_question_equals, t_identifier, t_question_question, t_identifier}},
        {"&&= &= && & ||= |= || | **= ** *= *",
         {t_ampersand_ampersand_equals, t_ampersand_equals, t_ampersand_ampersand, t_ampersand, t_bar_bar_equals,
          t_bar_equals, t_bar_bar, t_bar, t_asterisk_asterisk_equals, t_asterisk_asterisk, t_asterisk_equals,
          t_asterisk}},
        {"=== == => = !== != !", {t_equals_equals_equals, t_equals_equals, t_equals_greater_than, t_equals,
                                   t_exclamation_equals_equals, t_exclamation_equals, t_exclamation}},
        {"<<= << <= < >>= >> >= >", {t_less_than_less_than_equals, t_less_than_less_than, t_less_than_equals,
                                     t_less_than, t_greater_than_greater_than_equals, t_greater_than_greater_than,
                                     t_greater_than_equals, t_greater_than}},
        {"++ += + -- -= - %= % ^= ^ /= / ~ @ ; , :",
         {t_plus_plus, t_plus_equals, t_plus, t_minus_minus, t_minus_equals, t_minus, t_percent_equals, t_percent,
          t_caret_equals, t_caret, t_slash_equals, t_slash, t_tilde, t_at, t_semicolon, t_comma, t_colon}},
        {"if If iff instanceof with", {t_if, t_identifier, t_identifier, t_instanceof, t_with}},
        {"let yield await async of", {t_identifier, t_identifier, t_identifier, t_identifier, t_identifier}},
        {"a\xc2\xa0\xef\xbb\xbf" "b", {t_identifier, t_identifier}},  // U+00A0 and U+FEFF are white space
        {"\xef\xbb\xbfx", {t_identifier}},                             // a byte order mark at the start
        {"\xc2\x85", {t_syntax_error}},                                 // U+0085 is not white space
        {"a\xc3\xa9", {t_identifier}},                                  // U+00E9 continues a name
        {"a\xe3\x83\xbb", {t_identifier, t_syntax_error}},              // U+30FB does not
        {"a\xe2\x80\x8c" "b", {t_identifier}},                          // U+200C does
        {"a\xe2\xb8\xaf", {t_identifier, t_syntax_error}},              // U+2E2F is no part
        {"\xe5\xa4\x89\xe6\x95\xb0 = 1", {t_identifier, t_equals, t_numeric_literal}},
        {"#!/usr/bin/env node\nx", {t_hashbang, t_identifier}},
        {"class A { #x; }", {t_class, t_identifier, t_open_brace, t_private_identifier, t_semicolon, t_close_brace}},
    };
    for (const ScanCase& c : cases) {
        Harness h(c.text);
        EXPECT_EQ(h.kinds(), c.kinds) << c.text;
        EXPECT_FALSE(h.failed) << c.text;
    }
}

TEST(LexerTokens, NewlineFlags)
{
    Harness h("a\xe2\x80\xa8" "b c\nd");
    ASSERT_TRUE(h.begin());
    EXPECT_TRUE(h.lexer().has_newline_before); // start of the text counts
    ASSERT_TRUE(h.lexer().next());
    EXPECT_EQ(h.lexer().raw(), "b");
    EXPECT_TRUE(h.lexer().has_newline_before); // U+2028
    ASSERT_TRUE(h.lexer().next());
    EXPECT_FALSE(h.lexer().has_newline_before);
    ASSERT_TRUE(h.lexer().next());
    EXPECT_TRUE(h.lexer().has_newline_before);
    EXPECT_EQ(h.lexer().approximate_newline_count, 1u);
}

TEST(LexerTokens, LegacyHtmlComments)
{
    {
        Harness h("x\n--> comment\ny");
        auto tokens = h.tokens();
        ASSERT_EQ(tokens.size(), 2u);
        EXPECT_EQ(tokens[1].raw, "y");
        ASSERT_EQ(h.log().warnings, 1u);
        EXPECT_EQ(h.messages()[0], "Treating \"-->\" as the start of a legacy HTML single-line comment");
    }
    {
        Harness h("--> at the start\nz");
        EXPECT_EQ(h.kinds(), std::vector<TokenKind>{t_identifier});
    }
    {
        Harness h("a <!-- b");
        h.tokens();
        EXPECT_TRUE(h.failed);
        EXPECT_EQ(h.first_message(), "Unsupported syntax: Legacy HTML comments not implemented yet!@3");
    }
}

TEST(LexerTokens, HashbangOnlyAtTheStart)
{
    Harness h("x;#!y");
    h.tokens();
    EXPECT_TRUE(h.failed);
    EXPECT_EQ(h.first_message(), "Syntax Error@2");

    Harness lead(" #!x");
    lead.tokens();
    EXPECT_TRUE(lead.failed);

    Harness bang("#!/bin/sh");
    ASSERT_TRUE(bang.begin());
    EXPECT_EQ(bang.lexer().token, t_hashbang);
    EXPECT_EQ(bang.lexer().identifier, "#!/bin/sh");
}

struct IdentifierCase {
    const char* text;
    TokenKind kind;
    const char* identifier; // null: the scan fails
    const char* message;    // first message, "" for none
};

TEST(LexerTokens, IdentifiersWithEscapes)
{
    const IdentifierCase cases[] = {
        {"\\u0062reak", t_escaped_keyword, "break", ""},
        {"\\u{62}x", t_identifier, "bx", ""},
        {"a\\u0062c", t_identifier, "abc", ""},
        {"\\u{1F600}", t_identifier, "\xf0\x9f\x98\x80", "Invalid identifier: \"\xf0\x9f\x98\x80\"@0"},
        {"\\u0030abc", t_identifier, "0abc", "Invalid identifier: \"0abc\"@0"},
        {"#\\u0061", t_private_identifier, "#a", ""},
        {"#a\\u0062", t_private_identifier, "#ab", ""},
        {"\\u{}", t_identifier, nullptr, "Syntax Error@0"},
        {"\\u12", t_identifier, nullptr, "Syntax Error@0"},
        {"a\\\"", t_identifier, nullptr, "Unexpected escaped double quote '\"'@0"},
        {"a\\'", t_identifier, nullptr, "Unexpected escaped single quote \"'\"@0"},
        {"a\\\\", t_identifier, nullptr, "Unexpected escaped backslash '\\'@0"},
        {"a\\`", t_identifier, nullptr, "Unexpected escaped backtick '`'@0"},
        {"a\\x", t_identifier, nullptr, "Unexpected escape sequence@0"},
        {"#1", t_identifier, nullptr, "Syntax Error@0"},
    };
    for (const IdentifierCase& c : cases) {
        Harness h(c.text);
        auto r = h.begin();
        if (c.identifier) {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(h.lexer().token, c.kind) << c.text;
            EXPECT_EQ(h.lexer().identifier, c.identifier) << c.text;
        } else {
            EXPECT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), LexerError::SyntaxError) << c.text;
        }
        EXPECT_EQ(h.first_message(), c.message) << c.text;
    }
}

TEST(LexerTokens, KeywordTables)
{
    for (uint8_t i = 0; i < Keywords::count; ++i) {
        EXPECT_EQ(Keywords::lookup(Keywords::word(i)), i);
        EXPECT_EQ(token_message_name(Keywords::token(i)), "\"" + std::string(Keywords::word(i)) + "\"");
    }
    EXPECT_EQ(Keywords::lookup("instanceo"), Keywords::none);
    EXPECT_EQ(Keywords::lookup("Break"), Keywords::none);
    EXPECT_EQ(Keywords::lookup("let"), Keywords::none);
    EXPECT_EQ(ts_declaration_keyword("namespace"), TsDeclarationKeyword::namespace_);
    EXPECT_EQ(ts_declaration_keyword("declare"), TsDeclarationKeyword::declare);
    EXPECT_EQ(ts_declaration_keyword("types"), std::nullopt);
    EXPECT_EQ(token_message_name(t_end_of_file), "end of file");
    EXPECT_EQ(token_message_name(t_close_brace), "\"}\"");
    EXPECT_EQ(token_message_name(t_colon), "\":\"");
    EXPECT_EQ(token_message_name(t_slash_equals), "\"/=\"");
    EXPECT_EQ(token_message_name(t_template_tail), "template literal");
}

TEST(LexerTokens, IdentifierRanges)
{
    EXPECT_EQ(range_of_identifier("#foo.bar", 0), (logger::Range{0, 4}));
    EXPECT_EQ(range_of_identifier("1abc", 0), (logger::Range{0, 0}));
    EXPECT_EQ(range_of_identifier("abc", -1), (logger::Range{-1, 0}));
    EXPECT_EQ(range_of_identifier("a\\u{62}c d", 0), (logger::Range{0, 8}));
}

TEST(LexerExpect, ExpectedTokenMessages)
{
    {
        Harness h("a ? b c");
        ASSERT_TRUE(h.begin());
        ASSERT_TRUE(h.lexer().next());
        ASSERT_TRUE(h.lexer().next());
        ASSERT_TRUE(h.lexer().next());
        ASSERT_TRUE(h.lexer().expect(t_colon)); // reports and steps over "c"
        EXPECT_EQ(h.first_message(), "Expected \":\" but found \"c\"@6");
        EXPECT_EQ(h.lexer().token, t_end_of_file);
    }
    {
        Harness h("f(");
        ASSERT_TRUE(h.begin());
        ASSERT_TRUE(h.lexer().next());
        ASSERT_TRUE(h.lexer().next());
        ASSERT_TRUE(h.lexer().expect(t_close_paren));
        EXPECT_EQ(h.first_message(), "Expected \")\" but found end of file@2");
    }
    {
        // One message per offset.
        Harness h("x");
        ASSERT_TRUE(h.begin());
        h.lexer().expected("\"a\"");
        h.lexer().expected("\"b\"");
        EXPECT_EQ(h.log().messages.size(), 1u);
        h.lexer().unexpected();
        EXPECT_EQ(h.log().messages.size(), 1u);
    }
    {
        Harness h("x y");
        ASSERT_TRUE(h.begin());
        ASSERT_TRUE(h.lexer().next());
        h.lexer().unexpected();
        EXPECT_EQ(h.first_message(), "Unexpected y@2");
    }
    {
        Harness h("x");
        ASSERT_TRUE(h.begin());
        h.lexer().is_log_disabled = true;
        auto r = h.lexer().expect(t_colon);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), LexerError::Backtrack);
        EXPECT_TRUE(h.log().messages.empty());
    }
}

TEST(LexerExpect, AwaitMessageWithAsyncHint)
{
    Harness at("function f() { await x }");
    ASSERT_TRUE(at.begin());
    while (at.lexer().raw() != "await")
        ASSERT_TRUE(at.lexer().next());
    ASSERT_TRUE(at.lexer().next());
    at.lexer().prev_token_was_await_keyword = true;
    at.lexer().fn_or_arrow_start_loc = 9;
    at.lexer().expected("\";\"");
    ASSERT_EQ(at.log().messages.size(), 1u);
    const logger::Msg& m = at.log().messages[0];
    EXPECT_EQ(m.data.text(), "\"await\" can only be used inside an \"async\" function");
    ASSERT_EQ(m.notes.size(), 1u);
    EXPECT_EQ(m.notes[0].text(), "Consider adding the \"async\" keyword here");
    ASSERT_TRUE(m.notes[0].location());
    EXPECT_EQ(m.notes[0].location()->offset, 9);
    EXPECT_EQ(m.notes[0].location()->length, 1);

    Harness none("await x");
    ASSERT_TRUE(none.begin());
    ASSERT_TRUE(none.lexer().next());
    none.lexer().prev_token_was_await_keyword = true;
    none.lexer().expected("\";\"");
    ASSERT_EQ(none.log().messages.size(), 1u);
    EXPECT_TRUE(none.log().messages[0].notes.empty());
}

TEST(LexerExpect, SemicolonInsertion)
{
    const char* accepted[] = {"}", "", "\nx"};
    for (const char* text : accepted) {
        Harness h(text);
        ASSERT_TRUE(h.begin());
        const TokenKind before = h.lexer().token;
        ASSERT_TRUE(h.lexer().expect_or_insert_semicolon()) << text;
        EXPECT_EQ(h.lexer().token, before) << text; // not consumed
        EXPECT_TRUE(h.log().messages.empty()) << text;
    }
    Harness h("a b");
    ASSERT_TRUE(h.begin());
    ASSERT_TRUE(h.lexer().next());
    ASSERT_TRUE(h.lexer().expect_or_insert_semicolon());
    EXPECT_EQ(h.first_message(), "Expected \";\" but found \"b\"@2");
}

TEST(LexerExpect, ContextualKeywords)
{
    Harness h("as \\u0061s x");
    ASSERT_TRUE(h.begin());
    EXPECT_TRUE(h.lexer().is_contextual_keyword("as"));
    ASSERT_TRUE(h.lexer().next());
    EXPECT_FALSE(h.lexer().is_contextual_keyword("as")); // written with an escape
    auto r = h.lexer().expect_contextual_keyword("as");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), LexerError::UnexpectedSyntax);
    EXPECT_EQ(h.first_message(), "Expected \"as\" but found \"\\u0061s\"@3");
}

TEST(LexerExpect, GreaterThanSplitting)
{
    Harness h("A<B<C>>= y");
    ASSERT_TRUE(h.begin());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(h.lexer().next());
    ASSERT_EQ(h.lexer().token, t_greater_than_greater_than_equals);
    ASSERT_TRUE(h.lexer().expect_greater_than(false));
    EXPECT_EQ(h.lexer().token, t_greater_than_equals);
    ASSERT_TRUE(h.lexer().expect_greater_than(false));
    EXPECT_EQ(h.lexer().token, t_equals);
    EXPECT_EQ(h.lexer().raw(), "=");

    Harness joined("a>==b");
    ASSERT_TRUE(joined.begin());
    ASSERT_TRUE(joined.lexer().next());
    ASSERT_EQ(joined.lexer().token, t_greater_than_equals);
    ASSERT_TRUE(joined.lexer().expect_greater_than(false));
    EXPECT_EQ(joined.lexer().token, t_equals_equals);

    Harness arrow("a>=>b");
    ASSERT_TRUE(arrow.begin());
    ASSERT_TRUE(arrow.lexer().next());
    ASSERT_TRUE(arrow.lexer().expect_greater_than(false));
    EXPECT_EQ(arrow.lexer().token, t_equals_greater_than);

    Harness three("a>===b");
    ASSERT_TRUE(three.begin());
    ASSERT_TRUE(three.lexer().next());
    ASSERT_TRUE(three.lexer().expect_greater_than(false));
    EXPECT_EQ(three.lexer().token, t_equals_equals_equals);
}

TEST(LexerExpect, SnapshotRestoresCommentLists)
{
    Harness h("a /*! one */ b /*! two */ c");
    ASSERT_TRUE(h.begin());
    h.lexer().track_comment_ranges = true;
    const Lexer::Snapshot saved = h.lexer().snapshot();
    ASSERT_TRUE(h.lexer().next());
    ASSERT_TRUE(h.lexer().next());
    EXPECT_EQ(h.lexer().comments_to_preserve.size(), 2u);
    EXPECT_EQ(h.lexer().comment_ranges.size(), 2u);
    h.lexer().restore(saved);
    EXPECT_EQ(h.lexer().comments_to_preserve.size(), 0u);
    EXPECT_EQ(h.lexer().comment_ranges.size(), 0u);
    EXPECT_EQ(h.lexer().raw(), "a");
    ASSERT_TRUE(h.lexer().next());
    EXPECT_EQ(h.lexer().raw(), "b");
    EXPECT_EQ(h.lexer().comments_to_preserve.size(), 1u);
}

TEST(LexerErrors, ToAnyError)
{
    EXPECT_EQ(AnyError::name(to_any_error(LexerError::SyntaxError)), "SyntaxError");
    EXPECT_EQ(AnyError::name(to_any_error(LexerError::Backtrack)), "Backtrack");
    EXPECT_EQ(to_any_error(LexerError::OutOfMemory), AnyError::OutOfMemory);
}

} // namespace
} // namespace kiv::lexer

namespace kiv::lexer {
namespace {

TEST(LexerErrors, PrintedWithLineTextAndCaret)
{
    testing::Harness h("let a = 1;\nlet b = 0x;\n");
    h.tokens();
    ASSERT_TRUE(h.failed);
    fmt::StringSink sink;
    ASSERT_EQ(h.log().print_with_colors(sink, false), 0);
    // The error is at the literal "0x": line 2, column 9, the caret under the "0".
    EXPECT_EQ(sink.text, "2 | let b = 0x;\n            ^\nerror: Syntax Error\n    at test.js:2:9\n");
}

} // namespace
} // namespace kiv::lexer

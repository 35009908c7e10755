// The TypeScript token tests and look-aheads: they answer from a few tokens ahead and leave the
// lexer where it was.

#include <gtest/gtest.h>

#include "lexer_test_support.h"
#include "toolchain/lexer_lookahead.h"

namespace kiv::lexer {
namespace {

using namespace testing;
using enum TokenKind;

// Lexes up to the first token whose text is `at`.
void advance_to(Harness& h, std::string_view at)
{
    ASSERT_TRUE(h.begin());
    while (h.lexer().raw() != at && h.lexer().token != t_end_of_file)
        ASSERT_TRUE(h.lexer().next());
}

TEST(LexerLookahead, BinaryOperators)
{
    Harness as("a < b as C");
    advance_to(as, "as");
    EXPECT_TRUE(is_binary_operator(as.lexer(), true));
    Harness sat("x satisfies T");
    advance_to(sat, "satisfies");
    EXPECT_TRUE(is_binary_operator(sat.lexer(), true));
    Harness in("for (a in b)");
    advance_to(in, "in");
    EXPECT_FALSE(is_binary_operator(in.lexer(), false));
    EXPECT_TRUE(is_binary_operator(in.lexer(), true));
    Harness assign("a += b");
    advance_to(assign, "+=");
    EXPECT_FALSE(is_binary_operator(assign.lexer(), true));
}

TEST(LexerLookahead, StartOfExpression)
{
    Harness call("f<T>(x)");
    advance_to(call, "(");
    EXPECT_TRUE(is_start_of_expression(call.lexer(), true));

    const std::pair<const char*, bool> imports[] = {{"import(x)", true}, {"import.meta", true}, {"import x", false}};
    for (const auto& [text, starts] : imports) {
        Harness h(text);
        ASSERT_TRUE(h.begin());
        EXPECT_EQ(is_start_of_expression(h.lexer(), true), starts) << text;
        EXPECT_EQ(h.lexer().token, t_import) << text;
        ASSERT_TRUE(h.lexer().next());
        EXPECT_NE(h.lexer().token, t_import) << text;
    }
    Harness semi(";");
    ASSERT_TRUE(semi.begin());
    EXPECT_FALSE(is_start_of_expression(semi.lexer(), true));
}

TEST(LexerLookahead, ArrowFunctionOrJsx)
{
    const std::pair<const char*, bool> cases[] = {
        {"<T,>() => x", true}, {"<T = x>() => x", true}, {"<T extends U>() => x", true},
        {"<const T,>() => x", true}, {"<T>x</T>", false}, {"<T extends>x</T>", false},
        {"<div>", false}, {"<T extends= x>", false},
    };
    for (const auto& [text, arrow] : cases) {
        Harness h(text);
        ASSERT_TRUE(h.begin());
        ASSERT_EQ(h.lexer().token, t_less_than);
        auto answer = is_ts_arrow_fn_jsx(h.lexer());
        ASSERT_TRUE(answer) << text;
        EXPECT_EQ(*answer, arrow) << text;
        EXPECT_EQ(h.lexer().token, t_less_than) << text; // put back
        EXPECT_EQ(h.lexer().end, 1u) << text;
    }
    Harness bad("<T 0x");
    ASSERT_TRUE(bad.begin());
    auto answer = is_ts_arrow_fn_jsx(bad.lexer());
    ASSERT_FALSE(answer);
    EXPECT_EQ(AnyError::name(answer.error()), "SyntaxError");
}

} // namespace
} // namespace kiv::lexer

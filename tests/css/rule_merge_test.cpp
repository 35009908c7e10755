// The rule-level half of the minify pass: which adjacent style rules merge, which rules go, and a
// long run of mergeable rules in linear time.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "css/rules/style_sheet.h"

namespace kiv::css {
namespace {

std::string minified(const std::string& text)
{
    auto sheet = StyleSheet::parse(text);
    EXPECT_TRUE(sheet.has_value()) << text;
    (*sheet)->minify();
    return (*sheet)->to_css(true).value_or("PRINT ERR");
}

TEST(CssRuleMerge, AdjacentRules)
{
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {".a{color:red}.a{margin:0}", ".a{color:red;margin:0}"},
        {".a{color:red}.b{color:red}", ".a,.b{color:red}"},
        // Typed values compare by what they print.
        {".a{color:red}.b{color:#f00}", ".a,.b{color:red}"},
        {".a{color:red}.b{color:blue}", ".a{color:red}.b{color:#00f}"},
        {".a{color:red}.a{color:blue}", ".a{color:#00f}"},
        // The later of two identical rules is the one the cascade sees.
        {".a{color:red}.b{margin:0}.a{color:red}", ".b{margin:0}.a{color:red}"},
        {".a{}.b{x:y}", ".b{x:y}"},
        // An at-rule between two rules keeps them apart; rules inside one merge among themselves.
        {".a{x:y}@media print{.c{x:y}.d{x:y}}.b{x:y}", ".a{x:y}@media print{.c,.d{x:y}}.b{x:y}"},
        // Nested rules keep a rule from merging.
        {".a{x:y;.c{z:w}}.b{x:y}", ".a{x:y;& .c{z:w}}.b{x:y}"},
        {"@layer a;@layer b,c;", "@layer a,b,c;"},
        {"@layer a,b;@layer b{x{y:z}}", "@layer a;@layer b{x{y:z}}"},
        {"@layer b;@layer b{x{y:z}}", "@layer b{x{y:z}}"},
        {"@layer b,a;@layer b{x{y:z}}", "@layer b,a;@layer b{x{y:z}}"},
        {".a{x:y;x:y}.a{x:y}", ".a{x:y}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(minified(c.input), c.expected) << c.input;
}

double seconds_to_minify(size_t rules)
{
    std::string text;
    for (size_t i = 0; i < rules; i++)
        text += i % 2 ? "a{color:red;width:max-content;background:url(x.png)}" : "a{color:red;x:y}";
    auto start = std::chrono::steady_clock::now();
    minified(text);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(CssRuleMerge, LongRunsInLinearTime)
{
    double small = seconds_to_minify(20000);
    double large = seconds_to_minify(80000);
    EXPECT_LT(large, small * 10 + 0.05);
}

}
}

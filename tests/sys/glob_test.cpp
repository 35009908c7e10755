// The glob matcher's rules, as a table of pattern, path and expected result.

#include <gtest/gtest.h>

#include <string>

#include "sys/glob.h"

using kiv::GlobResult;
using kiv::glob::match_path;

namespace {

// The views point at string literals, which live as long as the program, so rows can be kept
// without owning text.
struct Case {
    std::string_view pattern;
    std::string_view path;
    GlobResult expected;
};

// An even number of leading exclamation marks cancels out and gives plain yes or no, an odd number
// gives the negated pair. So "!!*.js" on "a.js" is Y, while "!!!*.js" on the same path is HIT.
constexpr GlobResult Y = GlobResult::yes;
constexpr GlobResult N = GlobResult::no;
constexpr GlobResult HIT = GlobResult::negated_hit;
constexpr GlobResult MISS = GlobResult::negated_miss;

const Case cases[] = {
    // stars
    { "*.js", "a.js", Y },
    { "*.js", "dir/a.js", N },
    { "*.js", ".js", Y },
    { "a*", "a", Y },
    { "*", "", Y },
    { "*", "a/b", N },
    { "a*b*c", "aXbYbZc", Y },
    { "a*b*c", "aXbYbZ", N },
    { "*/b", "a/b", Y },
    { "*/b", "a/c/b", N },
    // globstars
    { "**/*.js", "a.js", Y },
    { "**/*.js", "dir/a.js", Y },
    { "**/*.js", "a/b/c.js", Y },
    { "**/*.js", "a/b/c.ts", N },
    { "src/**", "src/a/b", Y },
    { "src/**", "src/", Y },
    { "src/**", "src", N },
    { "a/**/b", "a/b", Y },
    { "a/**/b", "a/x/y/b", Y },
    { "a/**/b", "a/x/y/bb", N },
    { "a/**/b", "a/bb", N },
    { "a**b", "axxb", Y },
    { "a**b", "ax/yb", N },
    { "a/**/*", "a/", N },
    { "a/**/*", "a/x", Y },
    { "a/**/*", "a/x/y", Y },
    { "a/**/**/**/b", "a/x/b", Y },
    { "a/**/**", "a/x/y", Y },
    { "**", "a/b/c", Y },
    { "**", "", Y },
    { "**/", "a/b/", Y },
    { "x/**/y/**/z", "x/1/y/2/3/z", Y },
    { "x/**/y/**/z", "x/1/2/3/z", N },
    // negation
    { "!**/node_modules/**", "x/node_modules/y", HIT },
    { "!**/node_modules/**", "a/b/node_modules/c", HIT },
    { "!**/node_modules/**", "x/y", MISS },
    { "!!*.js", "a.js", Y },
    { "!!*.js", "a.ts", N },
    { "!!!*.js", "a.js", HIT },
    { "!", "", HIT },
    { "", "", Y },
    { "", "a", N },
    // question marks
    { "?", "a", Y },
    { "?", "é", Y },
    { "?", "/", N },
    { "?", "", N },
    { "a?c", "a/c", N },
    { "??", "日本", Y },
    // classes
    { "[a-c]x", "bx", Y },
    { "[!a-c]x", "bx", N },
    { "[^a-c]x", "bx", N },
    { "[!a-c]x", "dx", Y },
    { "[]]", "]", Y },
    { "[]a]", "a", Y },
    { "[é]", "é", Y },
    { "[à-ì]", "é", Y },
    { "[a-", "a", N },
    { "[a-", "", N },
    { "*[a", "xxa", N },
    { "[a-]", "-", Y },
    { "[\\]]", "]", Y },
    { "[\\n]", "\n", Y },
    { "a[/]b", "a/b", Y },
    { "[abc", "a", N },
    { "[x-z]", "y/", N },
    // braces
    { "{a,b}/{c,d}", "b/c", Y },
    { "{a,b}/{c,d}", "b/e", N },
    { "{a,{b,c}}", "c", Y },
    { "a{b", "ab", N },
    { "a{,x}b", "ab", Y },
    { "a{,x}b", "axb", Y },
    { "{a,b}{c,d}", "bd", Y },
    { "{*.js,*.ts}", "x.ts", Y },
    { "src/{a,b}/**/*.{js,jsx}", "src/b/x/y/z.jsx", Y },
    { "src/{a,b}/**/*.{js,jsx}", "src/c/x/z.jsx", N },
    { "src/{a,b}/**/*.{js,jsx}", "src/a/z.js", Y },
    { "{**/x,y}", "p/q/x", Y },
    // stars that end an alternative still stand for whole segments
    { "{src/**,lib}", "src/a/b", Y },
    { "{src/**,lib}", "src/", Y },
    { "{src/**,lib}", "src", N },
    { "{src/**,lib}", "lib", Y },
    { "{src/**,lib}/x", "src/a/b/x", Y },
    { "{src/**,lib}/x", "src/a/b/y", N },
    { "a{,/**}", "a", Y },
    { "a{,/**}", "a/b/c", Y },
    { "{**,x}", "a/b", Y },
    { "a{,/**/}*.txt", "a/x/y.txt", Y },
    { "*{a,b}", "xxb", Y },
    { "*{a,b}c", "xacbc", Y },
    { "{a*,b}{c,d}", "aXXd", Y },
    { "{a,[,]}", ",", Y },
    { "{a,\\}}", "}", Y },
    { "{a}{a}{a}{a}{a}{a}{a}{a}{a}{a}", "aaaaaaaaaa", Y },
    { "{a}{a}{a}{a}{a}{a}{a}{a}{a}{a}{a}", "aaaaaaaaaaa", N },
    { "a,b", "a,b", Y },
    { "a}", "a}", Y },
    // escapes
    { "\\*", "*", Y },
    { "\\*", "a", N },
    { "a\\", "a", N },
    { "\\n", "\n", Y },
    { "\\t", "\t", Y },
    { "\\a", "a", Y },
    { "\\/", "/", Y },
    { "\\?", "?", Y },
    { "\\?", "x", N },
    { "\\é", "é", Y },
};

} // namespace

TEST(Glob, Table)
{
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row with its
    // pattern and path.
    for (const Case& c : cases)
        EXPECT_EQ(match_path(c.pattern, c.path), c.expected) << "pattern '" << c.pattern << "' path '" << c.path << "'";
}

// The four results fold into a boolean: a negated pattern counts as a match when the part after
// the exclamation mark did not match.
TEST(Glob, YesOrNoAnswer)
{
    EXPECT_TRUE(kiv::glob::is_match(GlobResult::yes));
    EXPECT_TRUE(kiv::glob::is_match(GlobResult::negated_miss));
    EXPECT_FALSE(kiv::glob::is_match(GlobResult::no));
    EXPECT_FALSE(kiv::glob::is_match(GlobResult::negated_hit));
}

TEST(Glob, BraceExplosionIsBounded)
{
    // 2^10 combinations of nested choices stop at the attempt budget instead of running away.
    std::string pattern;
    // Ten groups is also the largest number the table shows matching; its row with eleven gives N.
    // The path's ten a's satisfy the groups, so the mismatch comes only at the very end.
    for (int i = 0; i < 10; ++i)
        pattern += "{a,b,c,d}";
    // X against the path's final Y makes the whole pattern fail after the groups have matched,
    // which leaves their other alternatives to be tried.
    pattern += "X";
    // The answer is no however far the search goes, so what this really checks is that the call
    // returns.
    EXPECT_EQ(match_path(pattern, "aaaaaaaaaaY"), GlobResult::no);
    // Stars with a long non-matching path stay linear.
    std::string path(100000, 'a');
    // The five a's are found at once, but no b exists in the 100,000 characters. A matcher that
    // retried each star against the others would take far too long here.
    EXPECT_EQ(match_path("*a*a*a*a*a*b", path), GlobResult::no);
    // The path has no slash, so the globstar has one segment to offer and the stars after it do
    // the scanning.
    EXPECT_EQ(match_path("**/a*a*a*b", path), GlobResult::no);
}

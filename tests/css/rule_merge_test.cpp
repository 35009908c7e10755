// The rule-level half of the minify pass: which adjacent style rules merge, which rules go, and a
// long run of mergeable rules, or of rules that each gain a rule after them, in linear time.

#include <chrono>
#include <cstdio>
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
        // A run that comes back to a block it had: the same result as folding each rule in.
        {".a{background:url(a.png),none}.a{color:red}.a{margin:0}.a{color:red}.a{margin:0}.a{color:red}",
            ".a{color:red;background:url(a.png),none;margin:0}"},
        {".a{x:y;color:red}.a{color:blue}.a{color:red}.a{color:blue}", ".a{x:y;color:#00f}"},
        // A browser drops a whole selector list for one selector it cannot read, so selectors
        // some browsers lack (prefixed or unknown pseudo-classes and elements) stay in rules of
        // their own even with no targets given; standard ones merge.
        {".p::-webkit-progress-value{color:red}.p::-moz-progress-bar{color:red}",
            ".p::-webkit-progress-value{color:red}.p::-moz-progress-bar{color:red}"},
        {"a::-moz-selection{color:red}a::selection{color:red}", "a::-moz-selection{color:red}a::selection{color:red}"},
        {"a:-webkit-autofill{color:red}b{color:red}", "a:-webkit-autofill{color:red}b{color:red}"},
        {"a:foo{color:red}b{color:red}", "a:foo{color:red}b{color:red}"},
        {"a:not(:-moz-x){color:red}b{color:red}", "a:not(:-moz-x){color:red}b{color:red}"},
        {"a::-webkit-scrollbar{color:red}a::-webkit-scrollbar{width:1px}", "a::-webkit-scrollbar{color:red}a::-webkit-scrollbar{width:1px}"},
        {"a::placeholder{color:red}b:hover{color:red}", "a::placeholder,b:hover{color:red}"},
        {"a:focus-visible{color:red}b::marker{color:red}", "a:focus-visible,b::marker{color:red}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(minified(c.input), c.expected) << c.input;
}

// A browser drops a whole selector list for one selector it lacks (Safari 15 has no
// :focus-visible). Where every target reads :is() and the selectors weigh the same, the list is
// wrapped in :is(); otherwise the selectors it lacks become rules of their own.
TEST(CssRuleMerge, SelectorsSomeTargetLacks)
{
    Targets reads_is;
    reads_is.browsers = Browsers {};
    reads_is.browsers->versions[size_t(Browser::chrome)] = 100 << 16;
    reads_is.browsers->versions[size_t(Browser::safari)] = 15 << 16;
    Targets lacks_is = reads_is;
    lacks_is.browsers->versions[size_t(Browser::safari)] = 13 << 16;
    struct Case {
        const Targets& targets;
        const char* input;
        const char* expected;
    } cases[] = {
        {reads_is, "a:focus-visible,b:hover{x:y}", ":is(a:focus-visible,b:hover){x:y}"},
        {reads_is, "#a:focus-visible,#b:hover,#c:active{x:y}", ":is(#a:focus-visible,#b:hover,#c:active){x:y}"},
        {reads_is, "a:focus-visible,b:hover{x:y;c{z:w}}", ":is(a:focus-visible,b:hover){x:y}:is(a:focus-visible,b:hover) c{z:w}"},
        {reads_is, "a:focus-visible,b:hover{x:y}c{x:y}", ":is(a:focus-visible,b:hover),c{x:y}"},
        // Different weights, or a pseudo-element, which :is() cannot hold: split.
        {reads_is, ".a:focus-visible,.b{x:y}", ".b{x:y}.a:focus-visible{x:y}"},
        {reads_is, "a:focus-visible,b::before{x:y}", "b:before{x:y}a:focus-visible{x:y}"},
        {reads_is, "a::-webkit-x,b::-webkit-y{x:y}", "a::-webkit-x{x:y}b::-webkit-y{x:y}"},
        // Safari 13 has no :is().
        {lacks_is, "a:focus-visible,b:hover{x:y}", "b:hover{x:y}a:focus-visible{x:y}"},
        // Every selector read by every target: kept as written.
        {reads_is, "a:hover,b:active{x:y}", "a:hover,b:active{x:y}"},
        // Split with nested rules: each selector split off takes a copy of them; those of the
        // selectors kept move after the copies, as they followed the rule's own declarations.
        {lacks_is, "a,b:focus-visible{x:y;c{z:w}}", "a{x:y}b:focus-visible{x:y}b:focus-visible c{z:w}a c{z:w}"},
        {lacks_is, "a:focus-visible,b:focus-visible{color:red;c{z:w}}",
            "a:focus-visible{color:red}a:focus-visible c{z:w}b:focus-visible{color:red}b:focus-visible c{z:w}"},
        {lacks_is, "a,b:focus-visible{x:y;c,d:focus-visible{z:w}}",
            "a{x:y}b:focus-visible{x:y}b:focus-visible c{z:w}b:focus-visible d:focus-visible{z:w}a c{z:w}a d:focus-visible{z:w}"},
    };
    for (const Case& c : cases) {
        auto sheet = StyleSheet::parse(c.input);
        ASSERT_TRUE(sheet.has_value()) << c.input;
        (*sheet)->minify(c.targets);
        EXPECT_EQ((*sheet)->to_css(true, c.targets).value_or("PRINT ERR"), c.expected) << c.input;
    }
}

double seconds_to_minify_text(const std::string& text, const Targets& targets = {})
{
    auto start = std::chrono::steady_clock::now();
    auto sheet = StyleSheet::parse(text);
    EXPECT_TRUE(sheet.has_value());
    (*sheet)->minify(targets);
    EXPECT_TRUE((*sheet)->to_css(true).has_value());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double seconds_to_minify(size_t rules, std::string_view even, std::string_view odd, const Targets& targets = {})
{
    std::string text;
    for (size_t i = 0; i < rules; i++)
        text += i % 2 ? odd : even;
    return seconds_to_minify_text(text, targets);
}

// One rule whose value is `size` pieces long, then `size` rules of `rule` (all with its selector).
std::string long_value_then_rules(std::string_view open, std::string_view piece, std::string_view close, std::string_view rule,
    size_t size)
{
    std::string text(open);
    for (size_t i = 0; i < size; i++)
        text += piece;
    text += close;
    for (size_t i = 0; i < size; i++)
        text += rule;
    return text;
}

TEST(CssRuleMerge, LongRunsInLinearTime)
{
    std::string_view even = "a{color:red;x:y}", odd = "a{color:red;width:max-content;background:url(x.png)}";
    double small = seconds_to_minify(20000, even, odd);
    double large = seconds_to_minify(80000, even, odd);
    EXPECT_LT(large, small * 10 + 0.05);
    // Without light-dark(), each rule of both schemes gains a rule for the dark one after it.
    Targets old;
    old.browsers = Browsers {};
    old.browsers->versions[size_t(Browser::chrome)] = 100 << 16;
    even = ".a{color-scheme:light dark}";
    odd = "@media print{.b{color-scheme:light dark;.c{color-scheme:dark light}}}";
    small = seconds_to_minify(5000, even, odd, old);
    large = seconds_to_minify(20000, even, odd, old);
    EXPECT_LT(large, small * 10 + 0.05);
}

// A custom property written again replaces the earlier one in place, in one pass over the block
// however many there are; a run of rules of one selector folds them the same way.
TEST(CssRuleMerge, RepeatedCustomPropertiesInLinearTime)
{
    auto block = [](size_t names) {
        std::string text = ":root{";
        for (size_t round = 0; round < 2; round++) {
            for (size_t i = 0; i < names; i++)
                text += "--v" + std::to_string(i) + ":" + std::to_string(round) + ";";
        }
        return text + "}";
    };
    EXPECT_EQ(minified(block(2)), ":root{--v0:1;--v1:1}");
    double small = seconds_to_minify_text(block(20000));
    double large = seconds_to_minify_text(block(80000));
    EXPECT_LT(large, small * 10 + 0.05);
    EXPECT_EQ(minified(":root{--a:1;--b:2}:root{--a:3}:root{--b:4;--c:5}"), ":root{--a:3;--b:4;--c:5}");
}

// Rules with one block and many selectors become one rule whose selector list grows by each.
TEST(CssRuleMerge, ManySelectorsOfOneBlockInLinearTime)
{
    auto sheet = [](size_t rules) {
        std::string text;
        for (size_t i = 0; i < rules; i++)
            text += ".c" + std::to_string(i) + "{color:red;margin:0}";
        return text;
    };
    Targets old;
    old.browsers = Browsers {};
    old.browsers->versions[size_t(Browser::safari)] = 8 << 16;
    for (const Targets& targets : {Targets {}, old}) {
        double small = seconds_to_minify_text(sheet(5000), targets);
        double large = seconds_to_minify_text(sheet(20000), targets);
        EXPECT_LT(large, small * 10 + 0.05) << small << " " << large;
    }
}

// Each rule a run adds costs its own declarations, not the block merged so far again: a run of
// like rules after one long value settles on one block.
TEST(CssRuleMerge, OneLongValueThenAdjacentRulesInLinearTime)
{
    struct Shape {
        std::string_view open, piece, close, rule;
    } shapes[] = {
        {"", "", "", "a{color:red}"},
        {"a{x:", "y ", "}", "a{color:red}"},
        // Values the handlers read and write again.
        {"a{background:", "url(a.png),", "none}", "a{color:red}"},
        {"a{grid-template:", "\"a b\" 1px ", "/1fr 1fr}", "a{color:red}"},
        {"a{box-shadow:", "1px 0 red,", "0 0 red}", "a{color:red}a{color:blue}"},
    };
    for (const Shape& shape : shapes) {
        double small = seconds_to_minify_text(long_value_then_rules(shape.open, shape.piece, shape.close, shape.rule, 5000));
        double large = seconds_to_minify_text(long_value_then_rules(shape.open, shape.piece, shape.close, shape.rule, 20000));
        // 4 times the input: well under 16 times the time unless something is quadratic.
        EXPECT_LT(large, small * 10 + 0.05) << shape.open << shape.piece << " " << small << " " << large;
    }
}

// Rules that differ from each other after one long value cannot settle on one block: the run
// breaks into further rules once the handlers have read the long value enough times, and the
// last colour still wins.
TEST(CssRuleMerge, OneLongValueThenDistinctRulesInLinearTime)
{
    auto sheet = [](size_t size) {
        std::string text = "a{background:";
        for (size_t i = 0; i < size; i++)
            text += "url(a.png),";
        text += "none}";
        for (size_t i = 1; i <= size; i++) {
            char rule[32];
            snprintf(rule, sizeof rule, "a{color:#%06zx}", i);
            text += rule;
        }
        return text;
    };
    double small = seconds_to_minify_text(sheet(1000));
    double large = seconds_to_minify_text(sheet(4000));
    EXPECT_LT(large, small * 10 + 0.05) << small << " " << large;
    std::string out = minified(sheet(300));
    EXPECT_EQ(out.rfind("color:"), out.find("color:#00012c")) << out.substr(0, 200);
}

// A long value that is not a list (a grid template's rows, a gradient's stops) weighs on the merge
// budget by what the handlers do with it: 256 rules after it cost about what one does, not 256
// runs over the whole value.
TEST(CssRuleMerge, OneLongTypedValueThenDistinctRulesStopsMergingEarly)
{
    std::string grid = "a{grid-template:";
    for (size_t i = 1; i <= 8000; i++)
        grid += "\"a b\" " + std::to_string(i) + "px ";
    grid += "/ 1px 2px}";
    std::string gradient = "a{background-image:linear-gradient(red 0%";
    for (size_t i = 1; i <= 8000; i++)
        gradient += ",#" + std::to_string(100 + i % 900) + " " + std::to_string(i / 100.0).substr(0, 5) + "%";
    gradient += ")}";
    for (const std::string& value : {grid, gradient}) {
        auto sheet = [&](size_t rules) {
            std::string text = value;
            for (size_t i = 1; i <= rules; i++) {
                char rule[32];
                snprintf(rule, sizeof rule, "a{color:#%06zx}", i);
                text += rule;
            }
            return text;
        };
        double alone = seconds_to_minify_text(sheet(1));
        double merged = seconds_to_minify_text(sheet(256));
        EXPECT_LT(merged, alone * 10 + 0.05) << value.substr(0, 20) << " " << alone << " " << merged;
        std::string out = minified(sheet(256));
        EXPECT_EQ(out.rfind("color:"), out.find("color:#000100")) << out.substr(out.size() - 200);
    }
}

}
}

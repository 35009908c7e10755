// Whole style sheets through the rule parsers and the rule-list printer: what each rule becomes,
// the errors of the outermost level and of rule bodies, error recovery, and hostile sheets
// (deep nesting, many rules, one 50 MB line, long typed values), which must end without a crash and
// in linear time; values that cannot be typed keep their tokens.

#include <chrono>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "css/rules/rule_printer.h"
#include "css/rules/style_sheet.h"

namespace kiv::css {
namespace {

// Folds both results of a run into one string, so a table row can expect CSS or an error alike:
// the printed sheet on success, "ERR " and the message when the parse fails, "PRINT ERR " and the
// message when the printer fails. The text is copied into the parser, so a caller may pass a
// temporary.
std::string print(std::string_view text, bool minify, bool recover = false)
{
    SheetParseOptions options;
    // Off unless asked for, so a table row run without it also proves that its input parses with
    // no error that ends the sheet.
    options.error_recovery = recover;
    auto sheet = StyleSheet::parse(std::string(text), options);
    if (!sheet)
        return "ERR " + sheet.error().message;
    auto out = (*sheet)->to_css(minify);
    return out ? *out : "PRINT ERR " + out.error().message;
}

// Reserves the full length first, so the inputs of many megabytes below are built with one
// allocation and the building adds no regrowth cost. Zero times gives an empty string.
std::string repeat(std::string_view piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; i++)
        out += piece;
    return out;
}

TEST(CssStyleSheet, RulesPrintMinified)
{
    // Rows run without error recovery, yet some lose parts: the keyframe "nonsense" and the
    // "bogus;" and "@x;" inside @font-face vanish without an error. Others are rewritten:
    // min-width:576px becomes width>=576px, 600px < width is turned round to width>600px, "from"
    // becomes 0%, and a nested ".b,> c" gains its explicit parent as "& .b,&>c".
    struct Case {
        const char* input;
        const char* minified;
    } cases[] = {
        {"a{color:red}b{color:green}", "a{color:red}b{color:green}"},
        {"@charset \"utf-8\";a{x:y}", "a{x:y}"},
        {"@media all{a{x:y}}", "a{x:y}"},
        {"@MEDIA screen{a{x:y}}", "@media screen{a{x:y}}"},
        {"@media (min-width:576px) and (max-width:767.98px){a{x:y}}", "@media (width>=576px) and (width<=767.98px){a{x:y}}"},
        {"@media (400px <= width <= 700px){a{x:y}}", "@media (400px<=width<=700px){a{x:y}}"},
        {"@media (600px < width){a{x:y}}", "@media (width>600px){a{x:y}}"},
        {"@media screen and ((min-width:1px) or (max-width:2px)){a{x:y}}",
            "@media screen and ((width>=1px) or (width<=2px)){a{x:y}}"},
        {"@supports not (display:grid){a{x:y}}", "@supports not (display:grid){a{x:y}}"},
        {"@import \"a.css\" layer(base.x) supports(display: grid) screen;",
            "@import \"a.css\" layer(base.x) supports(display:grid) screen;"},
        {"@layer{a{x:y}}", "@layer{a{x:y}}"},
        {"@-WEBKIT-KEYFRAMES x{from{a:b}}", "@-webkit-keyframes x{0%{a:b}}"},
        {"@keyframes k{from{opacity:0}50%{}nonsense{opacity:1}to{opacity:1}}", "@keyframes k{0%{opacity:0}50%{}to{opacity:1}}"},
        {"@font-face{font-family:A;bogus;@x;src:url(a.woff)}", "@font-face{font-family:A;src:url(a.woff)}"},
        {"@foo bar  baz{ a b ; c }", "@foo bar baz{a b ; c}"},
        {"@scope to (.b){a{x:y}}", "@scope to (.b){a{x:y}}"},
        {".a{color:red;.b,> c{color:blue}}", ".a{color:red;& .b,&>c{color:#00f}}"},
        {".a{a:hover{color:red}}", ".a{& a:hover{color:red}}"},
        {".a{@media print{color:red}}", ".a{@media print{color:red}}"},
        {".a{color:red !IMPORTANT;x:y ! important}", ".a{color:red!important;x:y!important}"},
        {".a{--x:{ b }}", ".a{--x:{ b }}"},
        {"a{x:0.5 -0.5px 10.0}", "a{x:.5 -.5px 10}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.input, true), c.minified) << c.input;
}

TEST(CssStyleSheet, RulesPrintLaidOut)
{
    // Laid out, rules are separated by a blank line and the sheet ends with a line break; the
    // minified form has neither.
    EXPECT_EQ(print("a{color:red}b{color:green}", false), "a {\n  color: red;\n}\n\nb {\n  color: green;\n}\n");
    // Imports that follow each other stay on adjacent lines; the blank line comes where the kind
    // of rule changes.
    EXPECT_EQ(print("@import \"a.css\";@import \"b.css\";a{x:y}", false), "@import \"a.css\";\n@import \"b.css\";\n\na {\n  x: y;\n}\n");
    // Inside a rule the blank line stands between the last declaration and the first nested rule,
    // and each level indents by two spaces.
    EXPECT_EQ(print(".a{color:red;.b{color:blue}}", false), ".a {\n  color: red;\n\n  & .b {\n    color: #00f;\n  }\n}\n");
    EXPECT_EQ(print("@media screen and (min-width:768px),print{a{x:y}}", false),
        "@media screen and (width >= 768px), print {\n  a {\n    x: y;\n  }\n}\n");
}

// Without recovery the error ends the parse, so each row sees its message in place of CSS, even
// when good rules such as ".x {}" came before it.
TEST(CssStyleSheet, OuterLevelErrors)
{
    struct Case {
        const char* input;
        const char* error;
    } cases[] = {
        {"@import \"a.css\"; .x {} @import \"b.css\";", "ERR @import rules must come before any other rules except @charset and @layer"},
        {"@namespace svg url(x); .x{} @namespace a url(y);",
            "ERR @namespace rules must come before any other rules except @charset, @import, and @layer"},
        {"@media screen;", "ERR Unexpected token: ;"},
        {"@layer a, b {}", "ERR Invalid at-rule body"},
        {"@import \"a.css\" {}", "ERR Invalid at-rule body"},
        {"{}", "ERR Invalid selector. Empty selector is not allowed"},
        {".a{@font-face{}}", "ERR Unknown at-rule @font-face"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.input, true), c.error) << c.input;
    // Accepted orders.
    EXPECT_EQ(print("@layer a; @import \"x.css\";", true), "@layer a;@import \"x.css\";");
    // The block form of @layer counts as an ordinary rule even when empty, so the import after it
    // is refused, while the statement form in the line above may stand before an import.
    EXPECT_EQ(print("@layer a {} @import \"x.css\";", true), "ERR @import rules must come before any other rules except @charset and @layer");
}

TEST(CssStyleSheet, ErrorRecoveryDropsTheBadPart)
{
    // A failed declaration goes alone: the ones before and after it stay, as a browser reads them
    // (the reference empties the declarations read before it).
    EXPECT_EQ(print(".a{color:red;bogus;color:blue}", true, true), ".a{color:red;color:#00f}");
    // The same shape as the row above with a width in front, so the declaration that must survive
    // is of another property than the one after the bad part.
    EXPECT_EQ(print(".a{width:1px;bogus;color:blue}", true, true), ".a{width:1px;color:#00f}");
    // Two values consisting of a lone "!" fail, one of a known property and one of a custom
    // property. Each is skipped up to its own semicolon, so width, height and margin remain in
    // order.
    EXPECT_EQ(print(".a{width:1px;color:!;height:2px;--x:!;margin:0}", true, true), ".a{width:1px;height:2px;margin:0}");
    // Text after !important spoils the declaration. The nested rule behind it is still read, and
    // height, written after that rule without a semicolon between them, prints before it with the
    // other declarations.
    EXPECT_EQ(print(".a{width:1px;color:red !important x;b{c:d}height:2px}", true, true), ".a{width:1px;height:2px;& b{c:d}}");
    // An import that comes too late is dropped alone; the rule after it is still read.
    EXPECT_EQ(print("@import \"a.css\"; .x{a:b} @import \"b.css\"; .y{c:d}", true, true), "@import \"a.css\";.x{a:b}.y{c:d}");
    SheetParseOptions options;
    options.error_recovery = true;
    // Parsed directly rather than through print(), which gives back text and would lose the
    // warnings and the rule list checked here.
    auto sheet = StyleSheet::parse(".a{color:red;bogus;color:blue} @media screen; b{c:d}", options);
    ASSERT_TRUE(sheet);
    // One warning for the declaration "bogus" and one for "@media screen;", which has no block.
    EXPECT_EQ((*sheet)->warnings().size(), 2u);
    // The rules for .a and b stay. The first lost a declaration but is kept as a rule, while the
    // @media statement leaves nothing in the list.
    EXPECT_EQ((*sheet)->rules().rules.size(), 2u);
}

// @property needs syntax and inherits (and initial-value unless the syntax is "*"), and its initial
// value must match the syntax: otherwise the rule is an error, or with error recovery dropped.
TEST(CssStyleSheet, PropertyRulesAreChecked)
{
    // One input with its outcome in both modes. Every input ends with a{b:c}, which shows whether
    // reading resumes at the right place once a bad @property block has been dropped.
    struct Case {
        const char* input;
        // Expected without recovery: the printed sheet, or the error of the @property rule.
        const char* strict;
        // Expected with recovery: the same CSS as in strict mode for a valid rule, and a{b:c}
        // alone for a bad one.
        const char* recovered;
    } cases[] = {
        {"@property --x{syntax:\"<length>\";inherits:false;initial-value:0px}a{b:c}",
            "@property --x{syntax:\"<length>\";inherits:false;initial-value:0}a{b:c}",
            "@property --x{syntax:\"<length>\";inherits:false;initial-value:0}a{b:c}"},
        {"@property --x{syntax:\"<length>\";inherits:false;initial-value:red}a{b:c}", "ERR Unexpected token: red", "a{b:c}"},
        {"@property --x{syntax:\"<bogus>\";inherits:false;initial-value:1}a{b:c}", "ERR Invalid value", "a{b:c}"},
        {"@property --x{inherits:false}a{b:c}", "ERR Invalid at-rule body", "a{b:c}"},
        {"@property --x{syntax:\"<length>\";inherits:false}a{b:c}", "ERR Invalid at-rule body", "a{b:c}"},
        {"@property --x{syntax:\"<integer>\";inherits:maybe;initial-value:1}a{b:c}", "ERR Invalid value", "a{b:c}"},
        {"@property --x{syntax:\"<custom-ident>\";inherits:false;initial-value:inherit}a{b:c}", "ERR Unexpected token: inherit", "a{b:c}"},
        // Values each typed reader refuses: a length for a resolution, calc() (browsers read none
        // there), a name for a string, a quoted file for a url, a colour for an image or transform,
        // and a second function where the syntax asks for one.
        {"@property --x{syntax:\"<resolution>\";inherits:false;initial-value:2px}a{b:c}", "ERR Unexpected token: 2px", "a{b:c}"},
        {"@property --x{syntax:\"<resolution>\";inherits:false;initial-value:calc(1x + 1x)}a{b:c}", "ERR Unexpected token: calc", "a{b:c}"},
        {"@property --x{syntax:\"<string>\";inherits:false;initial-value:abc}a{b:c}", "ERR Unexpected token: abc", "a{b:c}"},
        {"@property --x{syntax:\"<url>\";inherits:false;initial-value:\"a.png\"}a{b:c}", "ERR Unexpected token: a.png", "a{b:c}"},
        {"@property --x{syntax:\"<url>#\";inherits:false;initial-value:url(a.png) url(b.png)}a{b:c}", "ERR Unexpected token: b.png", "a{b:c}"},
        {"@property --x{syntax:\"<image>\";inherits:false;initial-value:red}a{b:c}", "ERR Unexpected token: red", "a{b:c}"},
        {"@property --x{syntax:\"<transform-list>\";inherits:false;initial-value:red}a{b:c}", "ERR Unexpected token: red", "a{b:c}"},
        {"@property --x{syntax:\"<transform-function>\";inherits:false;initial-value:rotate(1deg) scale(2)}a{b:c}", "ERR Unexpected token: scale", "a{b:c}"},
        {"@property --x{syntax:\"<image> | <resolution>\";inherits:false;initial-value:2x}a{b:c}",
            "@property --x{syntax:\"<image>|<resolution>\";inherits:false;initial-value:2x}a{b:c}",
            "@property --x{syntax:\"<image>|<resolution>\";inherits:false;initial-value:2x}a{b:c}"},
        {"@property --x{syntax:\"a | b+\";inherits:false;initial-value:b b}a{b:c}",
            "@property --x{syntax:\"a|b+\";inherits:false;initial-value:b b}a{b:c}",
            "@property --x{syntax:\"a|b+\";inherits:false;initial-value:b b}a{b:c}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(print(c.input, true), c.strict) << c.input;
        // The second run guards against a bad rule slipping through half read: neither its name
        // nor a part of its descriptors may appear in the output.
        EXPECT_EQ(print(c.input, true, true), c.recovered) << c.input;
    }
}

// A "+" that keeps a number apart from the name or number before it stays (the reference drops it,
// turning "a+1" into the name "a1"), and unicode-range is read from its text, whose hexadecimal
// digits its tokens do not keep.
TEST(CssStyleSheet, SignsAndUnicodeRangesPrintAsWritten)
{
    struct Case {
        const char* input;
        const char* minified;
    } cases[] = {
        {"a{foo:a+1;--x:a+1 1+2 1px+2 #a+1}", "a{foo:a+1;--x:a+1 1+2 1px+2 #a+1}"},
        {"a{foo:x(+1) +5 a +5%;margin:+1px}", "a{foo:x(1) 5 a 5%;margin:1px}"},
        {"@font-face{unicode-range:U+0000-00FF,U+4??,u+25}", "@font-face{unicode-range:U+??,U+4??,U+25}"},
        {"@font-face{unicode-range:U+1E00-1EFF,U+1e3,U+0025-00FF}", "@font-face{unicode-range:U+1E??,U+1E3,U+25-FF}"},
        // Out of range or reversed: kept as written.
        {"@font-face{unicode-range:U+110000}", "@font-face{unicode-range:U+110000}"},
        {"@font-face{unicode-range:U+25-1F,U+30}", "@font-face{unicode-range:U+25-1F,U+30}"},
        {"@font-face{unicode-range:u+1234567}", "@font-face{unicode-range:u+1234567}"},
        {"a{foo:16777217 -2147483647}", "a{foo:16777217 -2147483647}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.input, true), c.minified) << c.input;
}

// One rule with two prefix bits set must print as two whole rules, the -webkit- copy first and the
// plain one last, so that a browser knowing both takes the standard form.
TEST(CssStyleSheet, VendorPrefixedCopiesOfAStyleRule)
{
    // The minify pass assigns prefixes; here they are set by hand on a parsed rule.
    auto sheet = StyleSheet::parse(":is(a,b) c{x:y}");
    ASSERT_TRUE(sheet);
    // The accessor gives a const list, so the cast is what lets the test set the field. It changes
    // the list inside the sheet, not a copy.
    auto& rules = const_cast<CssRuleList&>((*sheet)->rules());
    // The bit "none" asks for the plain copy; with webkit alone the expected text would lack it.
    // std::get throws unless the first rule is a style rule, so the sheet above has to begin with
    // one.
    std::get<StyleRule>(rules.rules[0].value).vendor_prefix = VendorPrefix::webkit | VendorPrefix::none;
    for (bool minify : {true, false}) {
        std::string out;
        // The three objects form a chain and are made in this order because each is built on the
        // one before: the printer writes to the counting sink, which passes the text to the string
        // sink and so into out. A fresh chain for each mode keeps the two outputs apart.
        StringSink strings(out);
        CountingSink sink(strings);
        Printer printer(sink, minify);
        // The list is printed directly, without to_css, so the laid-out text expected below ends
        // at the last brace, with no line break after it.
        ASSERT_TRUE(print_rule_list(rules, printer, {}, sink));
        EXPECT_EQ(out, minify ? ":-webkit-any(a,b) c{x:y}:is(a,b) c{x:y}" : ":-webkit-any(a, b) c {\n  x: y;\n}\n\n:is(a, b) c {\n  x: y;\n}");
    }
}

// The same two copies for an at-rule, where the prefix goes on the rule's name and the body is
// repeated unchanged. "to" stays as written, unlike "from", which prints as 0%.
TEST(CssStyleSheet, VendorPrefixedCopiesOfKeyframes)
{
    auto sheet = StyleSheet::parse("@keyframes k{to{x:y}}");
    ASSERT_TRUE(sheet);
    auto& rules = const_cast<CssRuleList&>((*sheet)->rules());
    std::get<KeyframesRule>(rules.rules[0].value).vendor_prefix = VendorPrefix::webkit | VendorPrefix::none;
    // Printing through the sheet sees the prefix set above, because rules refers to the sheet's
    // own list.
    auto out = (*sheet)->to_css(true);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "@-webkit-keyframes k{to{x:y}}@keyframes k{to{x:y}}");
}

// The sheet holds a statement, a style rule and a block with a rule of its own, to check which
// type each becomes and where a rule is said to start.
TEST(CssStyleSheet, RuleKindsAndLocations)
{
    auto sheet = StyleSheet::parse("@layer a;\n  .x{y:z}\n@media print{b{c:d}}");
    ASSERT_TRUE(sheet);
    const auto& rules = (*sheet)->rules().rules;
    // A fatal check, as the lines below index the list up to 2.
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<LayerStatementRule>(rules[0].value));
    EXPECT_TRUE(std::holds_alternative<StyleRule>(rules[1].value));
    EXPECT_EQ(rules[1].location.line, 1u);
    EXPECT_EQ(rules[1].location.column, 3u);
    const auto& media = std::get<MediaRule>(rules[2].value);
    // The rule for b belongs to the @media rule and is not counted in the outer list.
    EXPECT_EQ(media.rules.rules.size(), 1u);
}

TEST(CssStyleSheet, NestingPastTheLimitFailsWithoutCrashing)
{
    // 512 nested blocks are read; one more fails with the depth error.
    std::string fine = repeat(".a{", 511) + repeat("}", 511);
    EXPECT_NE(print(fine, true).substr(0, 3), "ERR");
    std::string deep = repeat(".a{", 600) + repeat("}", 600);
    EXPECT_EQ(print(deep, true), "ERR Maximum CSS nesting depth exceeded");
    // Left open, so the parser meets the limit and the end of the input as well. Here and below
    // the result is not looked at: the test is that the call returns, since running out of stack
    // would end the whole process.
    std::string media = repeat("@media print{", 100000);
    EXPECT_NO_FATAL_FAILURE(print(media, true, true));
    // Nested conditions recurse in another reader than nested blocks do, so they need the depth
    // check too; the same goes for the functions inside a value below.
    std::string supports = "@supports " + repeat("not (", 100000) + "a:b" + repeat(")", 100000) + "{}";
    EXPECT_NO_FATAL_FAILURE(print(supports, true, true));
    std::string values = "a{b:" + repeat("f(", 100000) + "}";
    EXPECT_NO_FATAL_FAILURE(print(values, true, true));
    // Conditions and fallbacks nested past the limit, closed: each fails at the limit, once.
    for (std::string_view open : {"(", "not (", "style("}) {
        // style() is a container query and goes with @container; the other two openers are tried
        // in @media.
        std::string media = std::string(open == "style(" ? "@container " : "@media ") + repeat(open, 100000) + "a"
            + repeat(")", 100000) + "{b{c:d}}";
        EXPECT_NO_FATAL_FAILURE(print(media, true, true));
    }
    // Every fallback holds the next var(), so the depth grows inside a single declaration value.
    std::string fallbacks = "a{b:" + repeat("var(--x,", 100000) + "1" + repeat(")", 100000) + "}";
    EXPECT_NO_FATAL_FAILURE(print(fallbacks, true, true));
    // Images inside images, and stop functions inside stop functions.
    for (std::string_view open : {"image-set(", "linear-gradient(", "-webkit-gradient(linear,0 0,0 0,from(",
             "radial-gradient(circle at ", "conic-gradient(from "}) {
        // Each opener gets one closing parenthesis. The -webkit-gradient piece opens two, itself
        // and from(, so that input also ends with half of its parentheses open.
        std::string images = "a{background-image:" + repeat(open, 100000) + repeat(")", 100000) + "}";
        EXPECT_NO_FATAL_FAILURE(print(images, true, true));
    }
}

TEST(CssStyleSheet, ManyRulesAndOneLongLineInLinearTime)
{
    // Times parsing and printing together. Recovery is on, and the check for empty output makes
    // sure that there was a result to time.
    auto seconds = [](const std::string& text) {
        auto start = std::chrono::steady_clock::now();
        std::string out = print(text, true, true);
        EXPECT_FALSE(out.empty());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::string small = repeat(".a>b,.c{color:red;margin:0 auto}@media (min-width:1px){d{e:f}}", 50000);
    // The piece has 62 bytes, so 820000 copies make 50.84 million bytes without a line break,
    // about 16.4 times the small input.
    std::string large = repeat(".a>b,.c{color:red;margin:0 auto}@media (min-width:1px){d{e:f}}", 820000);
    ASSERT_GT(large.size(), 50u * 1000 * 1000);
    double small_time = seconds(small);
    // Work that grows with the square of the size would take about 270 times as long as the small
    // run, far past the factor of 64 allowed below. The added half second absorbs noise when the
    // small run is very short.
    double large_time = seconds(large);
    // 16 times the input: well under 16 times 4 the time unless something is quadratic.
    EXPECT_LT(large_time, small_time * 64 + 0.5) << small_time << " " << large_time;
}

// A nested rule that starts with a name ("b{") is not read as a declaration first: that read
// would run to the next ";" past every rule after it.
TEST(CssStyleSheet, ManyNestedRulesInLinearTime)
{
    // The same measure as in the test before, applied to one rule with many children instead of
    // many outer rules.
    auto seconds = [](const std::string& text) {
        auto start = std::chrono::steady_clock::now();
        std::string out = print(text, true, true);
        EXPECT_FALSE(out.empty());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Three ways for a nested selector to begin with a name: followed by the brace, by a space and
    // another name, and by a class. "b c{" is like the start of a declaration for longest.
    for (std::string_view rule : {"b{color:red}", "b c{x:y}", "b.c{x:y}"}) {
        double small_time = seconds("a{" + repeat(rule, 5000) + "}");
        // For 4 times the input quadratic work takes 16 times as long, so the bound of 10 lies
        // between that and linear growth; the 0.05 seconds cover jitter in runs this short.
        double large_time = seconds("a{" + repeat(rule, 20000) + "}");
        // 4 times the input: well under 16 times the time unless something is quadratic.
        EXPECT_LT(large_time, small_time * 10 + 0.05) << rule << " " << small_time << " " << large_time;
    }
}

TEST(CssProperty, UntypedValuesKeepTheirTokens)
{
    struct Case {
        const char* input;
        const char* output;
    };
    // The reasons differ from row to row: var() or calc(), more values than the property takes, an
    // unknown property, a length where rotate() needs an angle. None is an error, and the text
    // survives, though colours inside are still shortened or respelled, as blue to #00f.
    const Case cases[] = {
        {"a{margin:var(--m) 0}", "a{margin:var(--m) 0}"},
        {"a{width:calc(100% - 10px)}", "a{width:calc(100% - 10px)}"},
        {"a{color:light-dark(red,blue)}", "a{color:light-dark(red,#00f)}"},
        {"a{width:10px 10px}", "a{width:10px 10px}"},
        {"a{foo-bar:1px}", "a{foo-bar:1px}"},
        {"a{margin:1px 2px 3px 4px 5px}", "a{margin:1px 2px 3px 4px 5px}"},
        {"a{transform:rotate(1px)}", "a{transform:rotate(1px)}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.input, true), c.output) << c.input;
}

TEST(CssProperty, LongTypedValuesInLinearTime)
{
    // Runs without recovery, and an error fails the test: an input refused early would be quick at
    // both sizes and make the comparison worthless. Searching backwards from position 0 compares
    // just the start of the long output.
    auto seconds = [](const std::string& text) {
        auto start = std::chrono::steady_clock::now();
        std::string out = print(text, true);
        EXPECT_EQ(out.rfind("ERR", 0), std::string::npos);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Start, repeated middle and end of one declaration. The start and end make the value well
    // formed for whatever number of middles, as in "a{transition:" + n times "opacity 1s ease-in,"
    // + "color 2s}".
    const char* pieces[][3] = {
        {"a{transition:", "opacity 1s ease-in,", "color 2s}"},
        {"a{transform:", "translate(1px,2px) rotate(3deg) ", "scale(2)}"},
        {"a{box-shadow:", "0 0 1px red,", "none}"},
        {"a{font-family:", "a b c,", "serif}"},
        {"a{background-position:", "left 10px top,", "center}"},
        {"a{background-image:linear-gradient(", "red 1%,", "blue)}"},
        {"a{background-image:conic-gradient(", "red 1deg,", "blue)}"},
        {"a{background-image:-webkit-gradient(linear,0 0,0 0,", "color-stop(.5,red),", "to(blue))}"},
        {"a{background-image:", "image-set(\"a.png\" 1x,radial-gradient(red,blue) 2x),", "none}"},
    };
    for (auto& piece : pieces) {
        // Only the middle grows between the two sizes, so a difference in time comes from the
        // length of the one value.
        std::string small = std::string(piece[0]) + repeat(piece[1], 20000) + piece[2];
        std::string large = std::string(piece[0]) + repeat(piece[1], 320000) + piece[2];
        double small_time = seconds(small);
        double large_time = seconds(large);
        // 16 times the input: well under 16 times 4 the time unless something is quadratic.
        EXPECT_LT(large_time, small_time * 64 + 0.5) << piece[1] << small_time << " " << large_time;
    }
}

}
}

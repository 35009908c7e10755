// Declaration blocks through the property handlers and the minify pass: what each block becomes
// with and without target browsers, that important and normal declarations never merge, that
// nothing leaks from one block into the next, and hostile sheets (deep nesting, huge blocks)
// in linear time. The differential table (rule_differential.mjs) compares with lightningcss.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "css/rules/style_sheet.h"

namespace kiv::css {
namespace {

Targets browsers(std::initializer_list<std::pair<Browser, BrowserVersion>> versions)
{
    Browsers list;
    for (auto [browser, version] : versions)
        list[browser] = version;
    Targets targets;
    targets.browsers = list;
    return targets;
}

std::string minified(std::string_view text, const Targets& targets = {})
{
    auto sheet = StyleSheet::parse(std::string(text));
    if (!sheet)
        return "ERR " + sheet.error().message;
    (*sheet)->minify(targets);
    auto out = (*sheet)->to_css(true, targets);
    return out ? *out : "PRINT ERR " + out.error().message;
}

TEST(CssDeclarationHandlers, BlocksWithoutTargets)
{
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"a{margin-top:1px;margin-right:2px;margin-bottom:1px;margin-left:2px}", "a{margin:1px 2px}"},
        {"a{padding-top:1px;padding-bottom:2px;padding-left:3px}", "a{padding-top:1px;padding-bottom:2px;padding-left:3px}"},
        {"a{padding:1px;padding-top:2px}", "a{padding:2px 1px 1px}"},
        // Important and normal declarations merge only among themselves.
        {"a{color:red!important;color:blue;margin-top:1px!important;margin-top:2px}",
            "a{color:#00f;margin-top:2px;color:red!important;margin-top:1px!important}"},
        // Custom and unknown properties pass through, in order, around what the handlers write.
        {"a{--x:1;margin-top:1px;foo:bar;margin-bottom:1px}", "a{--x:1;foo:bar;margin-top:1px;margin-bottom:1px}"},
        // A var() value is written where it stands, after what it overrides.
        {"a{margin:var(--m);margin-top:1px;margin-top:2px}", "a{margin:var(--m);margin-top:2px}"},
        {"a{width:10px;width:20px;height:auto}", "a{width:20px;height:auto}"},
        {"a{border-top-left-radius:1px;border-top-right-radius:1px;border-bottom-right-radius:1px;border-bottom-left-radius:1px}",
            "a{border-radius:1px}"},
        {"a{flex-grow:1;flex-shrink:1;flex-basis:0%}", "a{flex:1}"},
        {"a{flex-direction:column;flex-wrap:wrap}", "a{flex-flow:column wrap}"},
        {"a{font-family:a,b,a;font-size:12px;font-style:normal;font-weight:400;font-stretch:normal;line-height:1.5;font-variant-caps:normal}",
            "a{font:400 12px/1.5 a,b}"},
        {"a{display:block;display:flex}", "a{display:flex}"},
        // Nothing from the first block reaches the second.
        {"a{margin-top:1px}b{margin-bottom:1px}", "a{margin-top:1px}b{margin-bottom:1px}"},
        {"a{margin-top:1px;&:hover{margin-top:2px;margin-bottom:2px;margin-left:2px;margin-right:2px}}",
            "a{margin-top:1px;&:hover{margin:2px}}"},
        {"@keyframes k{from{padding-left:0;padding-right:0;padding-top:0;padding-bottom:0}}", "@keyframes k{0%{padding:0}}"},
        // Grid longhands merge into the shortest shorthand that says the same, and longhands
        // after a shorthand fold into it; a var() value stands after what it overrides.
        {"a{grid-row-start:1;grid-row-end:3;grid-column-start:2;grid-column-end:4}", "a{grid-area:1/2/3/4}"},
        {"a{grid-column-end:2;grid-row-end:1;grid-column-start:3}", "a{grid-column:3/2;grid-row-end:1}"},
        {"a{grid-area:a;grid-row-end:b}", "a{grid-area:a/a/b}"},
        {"a{grid-template-areas:\"a b\" \"c d\";grid-template-rows:[x] 10px [y] 20px;grid-template-columns:1fr 1fr}",
            "a{grid-template:[x]\"a b\"10px[y]\"c d\"20px/1fr 1fr}"},
        {"a{grid-template-areas:\"a\";grid-template-rows:10px 20px;grid-template-columns:1fr}", "a{grid-template:\"a\"10px\".\"20px/1fr}"},
        {"a{grid-template-rows:repeat(2,10px);grid-template-columns:1fr;grid-template-areas:\"a\" \"b\"}",
            "a{grid-template-rows:repeat(2,10px);grid-template-columns:1fr;grid-template-areas:\"a\"\"b\"}"},
        {"a{grid:10px/20px;grid-template-columns:30px}", "a{grid:10px/30px}"},
        {"a{grid-template-areas:none;grid-template-rows:none;grid-template-columns:10px;grid-auto-flow:row dense;"
         "grid-auto-rows:20px;grid-auto-columns:auto}",
            "a{grid:auto-flow dense 20px/10px}"},
        {"a{grid-area:a;grid-row-start:var(--x)}", "a{grid-area:a;grid-row-start:var(--x)}"},
        {"a{grid-template-columns:[a b] 10px [c] repeat(2, [x] 1fr [y]) minmax(10px, auto) fit-content(20%) [d]}",
            "a{grid-template-columns:[a b]10px[c]repeat(2,[x]1fr[y]) minmax(10px,auto) fit-content(20%)[d]}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(minified(c.input), c.expected) << c.input;
}

TEST(CssDeclarationHandlers, BlocksForTargets)
{
    struct Case {
        const char* input;
        Targets targets;
        const char* expected;
    } cases[] = {
        {"a{inline-size:10px}", browsers({{Browser::chrome, browser_version(56)}}), "a{width:10px}"},
        {"a{inline-size:10px}", browsers({{Browser::chrome, browser_version(57)}}), "a{inline-size:10px}"},
        // fit-content is not known to ie, so the earlier width stays as its fallback.
        {"a{width:10px;width:fit-content}", browsers({{Browser::ie, browser_version(11)}}), "a{width:10px;width:fit-content}"},
        {"a{width:max-content}", browsers({{Browser::firefox, browser_version(60)}}), "a{width:-moz-max-content;width:max-content}"},
        {"a{padding-inline-start:1px;padding-inline-end:1px}", browsers({{Browser::safari, browser_version(12)}}),
            "a{padding-left:1px;padding-right:1px}"},
        {"a{padding-inline-start:1px;padding-inline-end:2px}", browsers({{Browser::safari, browser_version(14, 1)}}),
            "a{padding-inline:1px 2px}"},
        {"a{padding-inline-start:1px;padding-inline-end:2px}", browsers({{Browser::safari, browser_version(14)}}),
            "a{padding-inline-start:1px;padding-inline-end:2px}"},
        {"a{border-radius:4px}", browsers({{Browser::firefox, browser_version(3, 6)}}), "a{-moz-border-radius:4px;border-radius:4px}"},
        // Gradient copies: a prefixed gradient names the side it starts from and counts angles
        // counter-clockwise from the east; -webkit-gradient() takes two points and fractions.
        {"a{background-image:linear-gradient(to right,red,blue)}", browsers({{Browser::chrome, browser_version(8)}}),
            "a{background-image:-webkit-gradient(linear,0 0,100% 0,from(red),to(#00f));background-image:-webkit-linear-gradient(left,red,#00f);"
            "background-image:linear-gradient(90deg,red,#00f)}"},
        {"a{background-image:linear-gradient(120deg,red 10%,blue)}", browsers({{Browser::firefox, browser_version(10)}}),
            "a{background-image:-moz-linear-gradient(330deg,red 10%,#00f);background-image:linear-gradient(120deg,red 10%,#00f)}"},
        {"a{background-image:linear-gradient(to top,red 10%,blue 90%)}", browsers({{Browser::safari, browser_version(5)}}),
            "a{background-image:-webkit-gradient(linear,0 100%,0 0,color-stop(.1,red),color-stop(.9,#00f));"
            "background-image:-webkit-linear-gradient(#00f 10%,red 90%);background-image:linear-gradient(#00f 10%,red 90%)}"},
        // A layer without a legacy form (an angle off the axes) is left out of the legacy copy.
        {"a{background:url(a.png),linear-gradient(45deg,red,blue)}", browsers({{Browser::chrome, browser_version(8)}}),
            "a{background:url(a.png);background:url(a.png),-webkit-linear-gradient(45deg,red,#00f);background:url(a.png),linear-gradient(45deg,red,blue)}"},
        {"a{list-style-image:radial-gradient(circle 1in at 10px 20%,red,blue 50%)}", browsers({{Browser::opera, browser_version(12)}}),
            "a{list-style-image:-o-radial-gradient(1in at 10px 20%,red,#00f 50%);list-style-image:radial-gradient(circle 1in at 10px 20%,red,blue 50%)}"},
        {"a{background-image:radial-gradient(circle 1in at 10px 20%,red,blue 50%)}", browsers({{Browser::safari, browser_version(4)}}),
            "a{background-image:-webkit-gradient(radial,10 20%,0,10 20%,96,from(red),color-stop(.5,#00f));"
            "background-image:-webkit-radial-gradient(1in at 10px 20%,red,#00f 50%);background-image:radial-gradient(1in at 10px 20%,red,#00f 50%)}"},
        // Written with the prefix already, only the legacy copy is added; without targets that
        // need one, nothing.
        {"a{background-image:-webkit-linear-gradient(left,red,blue)}", browsers({{Browser::chrome, browser_version(8)}}),
            "a{background-image:-webkit-gradient(linear,0 0,100% 0,from(red),to(#00f));background-image:-webkit-linear-gradient(left,red,#00f)}"},
        {"a{background-image:linear-gradient(red,blue)}", browsers({{Browser::chrome, browser_version(26)}}),
            "a{background-image:linear-gradient(red,#00f)}"},
        {"a{background-image:linear-gradient(var(--c),blue)}", browsers({{Browser::chrome, browser_version(8)}}),
            "a{background-image:linear-gradient(var(--c),blue)}"},
        // Logical border sides: border-block from chrome 87, the side longhands from 69.
        {"a{border-block-start:1px solid red;border-block-end:1px solid red}", browsers({{Browser::chrome, browser_version(87)}}),
            "a{border-block:1px solid red}"},
        {"a{border-block-start:1px solid red;border-block-end:1px solid red}", browsers({{Browser::chrome, browser_version(80)}}),
            "a{border-block-start:1px solid red;border-block-end:1px solid red}"},
        {"a{border-block-start-width:1px;border-block-end-width:2px}", browsers({{Browser::chrome, browser_version(80)}}),
            "a{border-block-start-width:1px;border-block-end-width:2px}"},
        {"a{border-inline-start-color:red;border-inline-end-color:red}", browsers({{Browser::chrome, browser_version(80)}}),
            "a{border-left-color:red;border-right-color:red}"},
        {"a{border-block-start:1px solid red;border-block-end:1px solid red}", browsers({{Browser::safari, browser_version(12)}}),
            "a{border-top:1px solid red;border-bottom:1px solid red}"},
        // Inline sides that differ by direction become a rule for each.
        {"a{border-inline-start:1px solid}", browsers({{Browser::safari, browser_version(12)}}),
            "a:not(:lang(ae,ar,arc,bcc,bqi,ckb,dv,fa,glk,he,ku,mzn,nqo,pnb,ps,sd,ug,ur,yi)){border-left:1px solid}"
            "a:lang(ae,ar,arc,bcc,bqi,ckb,dv,fa,glk,he,ku,mzn,nqo,pnb,ps,sd,ug,ur,yi){border-right:1px solid}"},
        {"a{flex-direction:column}", browsers({{Browser::safari, browser_version(6)}}),
            "a{-webkit-box-orient:vertical;-webkit-box-direction:normal;-webkit-flex-direction:column;flex-direction:column}"},
        // clamp() as max() of min() where a target lacks it, in typed values and token lists;
        // custom and unknown properties keep it.
        {"a{width:clamp(10px,5vw,50px);x:clamp(1px,2vw,3px);--v:clamp(1px,2vw,3px);padding:clamp(1px,clamp(2px,3vw,4px),5px)}",
            browsers({{Browser::safari, browser_version(13)}}),
            "a{x:clamp(1px,2vw,3px);--v:clamp(1px,2vw,3px);width:max(10px,min(5vw,50px));padding:max(1px,min(max(2px,min(3vw,4px)),5px))}"},
        {"a{width:clamp(10px,5vw,50px)}", browsers({{Browser::safari, browser_version(13, 1)}}), "a{width:clamp(10px,5vw,50px)}"},
        // A mask border's gradient gets the prefixed and legacy copies under its -webkit- twin.
        {"a{mask-border:linear-gradient(red,blue) 30}", browsers({{Browser::chrome, browser_version(8)}}),
            "a{-webkit-mask-box-image:-webkit-gradient(linear,0 0,0 100%,from(red),to(#00f)) 30;"
            "-webkit-mask-box-image:-webkit-linear-gradient(red,#00f) 30;-webkit-mask-box-image:linear-gradient(red,#00f) 30;"
            "mask-border:linear-gradient(red,#00f) 30}"},
        // Browsers that read image sets only prefixed get a -webkit-image-set() copy, files as url().
        {"a{background-image:image-set(\"a.png\" 1x,linear-gradient(red,blue) 2x)}", browsers({{Browser::chrome, browser_version(25)}}),
            "a{background-image:-webkit-image-set(url(a.png) 1x,-webkit-linear-gradient(red,#00f) 2x);"
            "background-image:image-set(\"a.png\" 1x,linear-gradient(red,#00f) 2x)}"},
        {"a{font-family:system-ui}", browsers({{Browser::chrome, browser_version(50)}}),
            "a{font-family:system-ui,-apple-system,BlinkMacSystemFont,Segoe UI,Roboto,Noto Sans,Ubuntu,Cantarell,Helvetica Neue}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(minified(c.input, c.targets), c.expected) << c.input;
}

double seconds_to_minify(const std::string& text)
{
    auto sheet = StyleSheet::parse(text);
    EXPECT_TRUE(sheet.has_value());
    auto start = std::chrono::steady_clock::now();
    (*sheet)->minify(browsers({{Browser::safari, browser_version(4)}}));
    auto out = (*sheet)->to_css(true);
    EXPECT_TRUE(out.has_value());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(CssDeclarationHandlers, HostileSheetsInLinearTime)
{
    // One block of many declarations the handlers take, many blocks, many layers, long grid templates
    // and nested clamp()s: four times the input
    // must not take much more than four times as long.
    auto block = [](size_t count) {
        std::string text = "a{";
        for (size_t i = 0; i < count; i++)
            text += i % 3 ? "margin-top:1px;flex:1;" : "margin-top:var(--m);font:12px a;";
        return text + "}";
    };
    auto blocks = [](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; i++)
            text += "a{padding-left:1px;padding-right:2px;width:max-content;border-radius:1px}";
        return text;
    };
    // Shorthands of many layers folded with a longhand after each.
    auto layers = [](size_t count) {
        std::string text = "a{background:";
        for (size_t i = 0; i < count; i++)
            text += "url(a.png) 1px 2px / 3px no-repeat fixed content-box,";
        text += "red;background-size:auto;mask:";
        for (size_t i = 0; i < count; i++)
            text += "url(m.svg) 1px 2px / 3px no-repeat fill-box subtract,";
        return text + "none;mask-mode:alpha}";
    };
    // Gradient layers the targets need prefixed and legacy copies of, and many blocks holding one.
    auto gradients = [](size_t count) {
        std::string text = "a{background-image:";
        for (size_t i = 0; i < count; i++)
            text += "linear-gradient(to right,red 10%,blue),radial-gradient(circle 2px,red,blue),";
        text += "none}";
        for (size_t i = 0; i < count / 4; i++)
            text += "b{mask:linear-gradient(red,blue) no-repeat;list-style-image:linear-gradient(45deg,red,blue)}";
        return text;
    };
    // One grid template of many rows and named lines, with longhands after it, and many clamp()s.
    auto grid = [](size_t count) {
        std::string text = "a{grid-template:";
        for (size_t i = 0; i < count; i++)
            text += "[l] \"a b\" 10px [m] ";
        text += "/ 1fr 1fr;grid-template-rows:";
        for (size_t i = 0; i < count; i++)
            text += "[l] minmax(1px,2fr) [m] ";
        // clamp()s nested well within the parser's limit, in one block each (of its own selector:
        // adjacent rules of one selector merge, and each merge runs the handlers over the whole block).
        for (size_t i = 0; i < count / 20; i++) {
            text += ";grid-area:a;grid-row-end:b}b" + std::to_string(i) + "{width:";
            for (int depth = 0; depth < 100; depth++)
                text += "clamp(1px,";
            text += "2vw";
            for (int depth = 0; depth < 100; depth++)
                text += ",3px)";
        }
        return text + "}";
    };
    struct Run {
        std::string (*make)(size_t);
        size_t count;
    };
    for (Run run : {Run {+block, 20000}, Run {+blocks, 20000}, Run {+layers, 25000}, Run {+gradients, 5000}, Run {+grid, 2000}}) {
        double small = seconds_to_minify(run.make(run.count));
        double large = seconds_to_minify(run.make(run.count * 4));
        EXPECT_LT(large, small * 10 + 0.05);
    }
    // Style rules nested to the parser's limit: the pass walks them with its own stack.
    std::string nested;
    for (int i = 0; i < 600; i++)
        nested += "a{margin-top:1px;";
    for (int i = 0; i < 600; i++)
        nested += "}";
    SheetParseOptions options;
    options.error_recovery = true;
    auto sheet = StyleSheet::parse(nested, options);
    ASSERT_TRUE(sheet.has_value());
    (*sheet)->minify();
    EXPECT_TRUE((*sheet)->to_css(true).has_value());
}

}
}

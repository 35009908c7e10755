// Selector comparisons, copies and hashes, the unused-name test, and the questions the minifier
// asks about target browsers (printing for targets is in the lightningcss table).

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/arena.h"
#include "base/wyhash.h"
#include "css/selectors/selector_compare.h"
#include "css/selectors/selector_parser.h"
#include "css/selectors/selector_printer.h"
#include "css/selectors/selector_targets.h"

namespace kiv::css {
namespace {

// Checks how selector lists compare, copy, hash, lower and answer questions about target browsers,
// with each list parsed from text. The fixture gives every test a fresh arena and a parser context
// that allocates from it, so the lists of one test can be used side by side until it ends. Most
// tests walk a table of cases, parse each one and hand the list to the function under test, with
// the selector text as the failure message. Lowering changes a list in place, so the test for it
// parses again before each call.
class SelectorsTest : public ::testing::Test {
protected:
    SelectorList parse(std::string_view text)
    {
        auto list = parse_selector_text(context, text);
        EXPECT_TRUE(list) << text;
        // A failed EXPECT does not stop the test, so the missing result must not be dereferenced;
        // the caller goes on with an empty list.
        return list ? *list : SelectorList {};
    }
    uint64_t hash(SelectorList list)
    {
        // Every call starts from the same seed, otherwise equal lists would hash differently and
        // the comparisons below would mean nothing.
        Wyhash state = Wyhash::init(0);
        hash_selector_list(list, state);
        return state.final();
    }

    // Declared before the context, because members are initialised in declaration order and the
    // context takes this arena's allocator.
    Arena arena;
    SelectorParser context {arena.allocator(), true, false, false};
};

TEST_F(SelectorsTest, EqualityIgnoringPrefixes)
{
    // Strict equality works on parsed values, not on spelling: "2n+1" equals "odd", and "i" equals
    // "I" as an attribute flag. The looser comparison also pairs vendor spellings of one feature,
    // even when the names differ, as with ":is" and ":-moz-any", but their arguments must still
    // agree.
    struct Case {
        std::string_view a, b;
        bool equal, equal_ignoring_prefix;
    } cases[] = {
        {".a .b", ".a .b", true, true},
        {".a .b", ".a > .b", false, false},
        {"::-webkit-input-placeholder", "::-moz-placeholder", false, true},
        {"::-moz-selection", "::selection", false, true},
        {":-webkit-full-screen", ":fullscreen", false, true},
        {"::before", "::after", false, false},
        {":is(.a, .b)", ":-moz-any(.a, .b)", false, true},
        {":is(.a, .b)", ":is(.a, .c)", false, false},
        {"[a=b i]", "[a=b]", false, false},
        {"[a=b i]", "[a=b I]", true, true},
        {":nth-child(2n+1)", ":nth-child(odd)", true, true},
        {":first-child", ":nth-child(1)", false, false},
        {":lang(en, fr)", ":lang(en,fr)", true, true},
        {":foo(a b)", ":foo(a b)", true, true},
        {":foo(a b)", ":foo(a c)", false, false},
        {"a, b", "a", false, false},
    };
    for (const Case& c : cases) {
        SelectorList a = parse(c.a);
        SelectorList b = parse(c.b);
        EXPECT_EQ(selector_lists_equal(a, b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(selector_lists_equal_ignoring_prefix(a, b), c.equal_ignoring_prefix) << c.a << " / " << c.b;
        // Only this direction can be asserted: equal lists must hash alike, while unequal ones may
        // collide.
        if (c.equal)
            EXPECT_EQ(hash(a), hash(b)) << c.a;
    }
}

TEST_F(SelectorsTest, CopiesAreEqualAndIndependent)
{
    std::string text = "ns|a.b#c[d=e i][ns|F]:is(.x, :not(.y)) > ::part(p q):hover, :lang(en, fr) ::cue(b), "
                       ":foo(1 [2]), ::view-transition-old(.v), :host(.h) ::slotted(s), :nth-last-child(2n of .z)";
    SelectorList original = parse(text);
    // A separate arena for the copy lets the address check below tell copied text from shared
    // text.
    Arena other;
    SelectorList copy = clone_selector_list(original, other.allocator());
    EXPECT_TRUE(selector_lists_equal(original, copy));
    EXPECT_EQ(hash(original), hash(copy));
    std::string printed_original;
    std::string printed_copy;
    {
        // Printing both lists the same way catches a lost detail that the comparison and the hash
        // might both pass over.
        StringSink sink(printed_original);
        Printer printer(sink);
        ASSERT_TRUE(serialize_selector_list(original, printer, {}, nullptr));
    }
    {
        StringSink sink(printed_copy);
        Printer printer(sink);
        ASSERT_TRUE(serialize_selector_list(copy, printer, {}, nullptr));
    }
    EXPECT_EQ(printed_original, printed_copy);
    // The copy's text lives in the copy's arena, not in the parsed input.
    for (uint32_t i = 0; i < original[0].components.size; i++) {
        if (original[0].components[i].kind == SelectorComponent::Kind::LocalName) {
            // This compares addresses, not characters; the names read the same but must be stored
            // apart.
            EXPECT_NE(copy[0].components[i].name().data(), original[0].components[i].name().data());
        }
    }
}

TEST_F(SelectorsTest, UnusedNames)
{
    struct Names {
        std::set<std::string_view, std::less<>> names;
        bool empty() const { return names.empty(); }
        bool contains(std::string_view name) const { return names.count(name) > 0; }
    };
    Names unused {{"x"}};
    // A list counts as unused only when each of its selectors is, so ".y, .x" stays because ".y"
    // can still match; the arguments of ":where" follow the same rule. ":not(.x)" stays too, since
    // it matches elements without the name. For "& .y" the answer comes from the parent flag.
    struct Case {
        std::string_view selector;
        bool parent_is_unused;
        bool expected;
    } cases[] = {
        {".x", false, true},
        {".x .y", false, true},
        {"#x", false, true},
        {".y", false, false},
        {".y, .x", false, false},
        {":is(.x)", false, true},
        {":where(.y, .x)", false, false},
        {":not(.x)", false, false},
        {"&", false, false},
        {"& .y", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_unused(parse(c.selector), unused, c.parent_is_unused), c.expected) << c.selector;
    // With no unused names given, even ".x" is kept.
    EXPECT_FALSE(is_unused(parse(".x"), Names {}, false));
}

Targets targets_of(std::initializer_list<std::pair<Browser, BrowserVersion>> versions)
{
    Targets targets;
    Browsers browsers;
    // A browser listed twice would keep its later version; one left out keeps the state of a fresh
    // Browsers.
    for (auto [browser, version] : versions)
        browsers[browser] = version;
    targets.browsers = browsers;
    return targets;
}

TEST_F(SelectorsTest, CompatibilityWithTargets)
{
    Targets ie8 = targets_of({{Browser::ie, browser_version(8)}});
    Targets chrome80 = targets_of({{Browser::chrome, browser_version(80)}});
    Targets chrome120 = targets_of({{Browser::chrome, browser_version(120)}});
    // The answer depends on the form that gets printed: ":is(.a)" passes for ie 8 because it
    // prints as plain ".a", while ":is(div)" keeps its wrapper and fails for chrome 80.
    struct Case {
        std::string_view selector;
        const Targets& targets;
        bool compatible;
    } cases[] = {
        {"a b", ie8, true},
        {"#x.y", ie8, true},
        {"a > b", ie8, true},
        {"a ~ b", ie8, false},
        {":is(.a)", ie8, true},
        {":is(div)", chrome80, false},
        {":is(.a, .b)", chrome120, true},
        {":nth-col(1)", chrome120, false},
        {":-webkit-any(a)", chrome120, false},
        {"::selection", chrome80, true},
        {"::-moz-selection", chrome120, false},
        {":has(a)", chrome80, false},
        {":has(a)", chrome120, true},
        {":focus-visible", chrome80, false},
        {":foo", chrome120, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_compatible(parse(c.selector), c.targets), c.compatible) << c.selector;
    // With no targets every known feature is supported, but an unknown or prefixed pseudo-class
    // is not: some browser drops the whole list for it, so rules holding one are not merged.
    for (const char* selector : {":is(.a, .b)", ":has(a)", "::selection", ":focus-visible"})
        EXPECT_TRUE(is_compatible(parse(selector), Targets {})) << selector;
    for (const char* selector : {":foo", "::-moz-selection", ":-webkit-any(a)"})
        EXPECT_FALSE(is_compatible(parse(selector), Targets {})) << selector;
}

TEST_F(SelectorsTest, NestingIsLoweredForOlderTargets)
{
    // The switches win over the versions: include lowers nesting with no browsers set, and exclude
    // keeps it for chrome 100, although 119 is still lowered and 120 is the first listed chrome
    // that is not.
    Targets forced;
    forced.include = feature_flags::nesting;
    Targets exempt = targets_of({{Browser::chrome, browser_version(100)}});
    exempt.exclude = feature_flags::nesting;
    struct Case {
        Targets targets;
        bool lower;
    } cases[] = {
        {Targets {}, false},
        {forced, true},
        {exempt, false},
        {targets_of({{Browser::chrome, browser_version(119)}}), true},
        {targets_of({{Browser::chrome, browser_version(120)}}), false},
        {targets_of({{Browser::safari, browser_version(17, 2)}}), false},
        {targets_of({{Browser::firefox, browser_version(116)}}), true},
        {targets_of({{Browser::samsung, browser_version(99)}}), true},
    };
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(should_lower_nesting(cases[i].targets), cases[i].lower) << i;
}

TEST_F(SelectorsTest, SharedPrefixOfAList)
{
    // A selector with nothing to prefix gives empty and does not disturb its neighbours, so
    // "::-moz-selection, .a" is moz. Two different prefixes share nothing and also give empty,
    // whereas none means the unprefixed spelling is in use.
    struct Case {
        std::string_view selector;
        VendorPrefix prefix;
    } cases[] = {
        {".a", VendorPrefix::empty},
        {"::selection", VendorPrefix::none},
        {"::-moz-selection, .a", VendorPrefix::moz},
        {"::-webkit-input-placeholder, ::-moz-selection", VendorPrefix::empty},
        {":-webkit-any(a) ::-webkit-input-placeholder", VendorPrefix::webkit},
        {":is(a)", VendorPrefix::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selector_list_prefix(parse(c.selector)), c.prefix) << c.selector;
}

TEST_F(SelectorsTest, LoweringFollowsTheFeatureSwitches)
{
    auto lowered = [&](std::string_view text, const Targets& targets) {
        SelectorList list = parse(text);
        // Must run before printing: it rewrites the list in place, and returns the prefixes the
        // rule has to be printed with.
        VendorPrefix prefixes = downlevel_selectors(list, targets, arena.allocator());
        std::string out;
        StringSink sink(out);
        Printer printer(sink, true);
        EXPECT_TRUE(serialize_selector_list(list, printer, {}, nullptr));
        return std::pair {out, prefixes};
    };
    Targets safari13 = targets_of({{Browser::safari, browser_version(13)}});
    Targets keep_dir = safari13;
    keep_dir.exclude = feature_flags::dir_selector;
    Targets no_prefixes = targets_of({{Browser::firefox, browser_version(50)}});
    no_prefixes.exclude = feature_flags::vendor_prefixes;
    Targets forced;
    // No browsers are set here, so these lowerings happen through the include flags alone.
    forced.include = feature_flags::not_selector_list | feature_flags::vendor_prefixes;

    EXPECT_EQ(lowered(":dir(rtl)", keep_dir).first, ":dir(rtl)");
    EXPECT_EQ(lowered(":dir(rtl)", safari13).first, ":lang(ae,ar,arc,bcc,bqi,ckb,dv,fa,glk,he,ku,mzn,nqo,pnb,ps,sd,ug,ur,yi)");
    EXPECT_EQ(lowered("::selection", no_prefixes).second, VendorPrefix::none);
    // The list moves into an ":is" so that ":not" is left with a single argument.
    EXPECT_EQ(lowered(":not(.a, .b)", forced).first, ":not(:is(.a,.b))");
    // Without browsers to narrow the choice, forcing prefixes asks for all of them.
    EXPECT_EQ(lowered("::selection", forced).second, VendorPrefix::all);
}

}
}

// Selector parsing and printing: printed forms, the errors with their messages, specificity, and
// hostile input (long lists, nesting past the limit).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/arena.h"
#include "css/selectors/selector_parser.h"
#include "css/selectors/selector_printer.h"

namespace kiv::css {
namespace {

// Parses selector text and checks what comes out: printed forms, error messages, warnings,
// specificity, component order and nesting. The table tests go through one helper that parses into
// its own arena, prints the same list in normal and minified form, and returns owned strings that
// outlive the arena. Tests that need parser options, callbacks or the components themselves build
// their own context, and their arena must stay alive as long as the list is read. Nesting is
// tested both while parsing, where a mode decides what "&" must do, and while printing, where it
// is replaced by the parent's selectors.
struct Printed {
    std::string normal;
    std::string minified;
    std::string error;
};

// The error string doubles as the success flag: after a good parse it is empty, and after a failed
// one both printed forms are empty. Callers compare whichever field they need without a separate
// check.
Printed parse_and_print(std::string_view text, bool deep_combinators = false)
{
    Arena arena;
    SelectorParser context {arena.allocator(), true, deep_combinators, false};
    Printed out;
    auto list = parse_selector_text(context, text);
    if (!list) {
        out.error = list.error().message();
        return out;
    }
    // Both forms come from one parse, so this relies on printing to leave the list as it was.
    for (bool minify : {false, true}) {
        std::string& target = minify ? out.minified : out.normal;
        StringSink sink(target);
        Printer printer(sink, minify);
        SelectorPrintOptions options;
        EXPECT_TRUE(serialize_selector_list(*list, printer, options, nullptr));
    }
    return out;
}

TEST(CssSelectors, PrintBackInTheirOutputForm)
{
    // The output need not repeat the input. "::before" prints with one colon, ":nth-child(1)"
    // becomes ":first-child", "Even" becomes "2n", and ":is" around a single class is dropped but
    // stays around a type name. Minifying unquotes an attribute value where it can stand as an
    // identifier: "b" loses its quotes, while "1a" keeps them because an identifier cannot start
    // with a digit. Type, class and attribute names keep their case; known pseudo-class names are
    // lowercased.
    struct Case {
        std::string_view input;
        std::string_view normal;
        std::string_view minified;
    } cases[] = {
        {"a > b", "a > b", "a>b"},
        {"a>b+c~d e", "a > b + c ~ d e", "a>b+c~d e"},
        {"*", "*", "*"},
        {"*.a", ".a", ".a"},
        // The universal selector says nothing before a pseudo-element; a namespaced one does.
        {"*::before", ":before", ":before"},
        {"a > *::after", "a > :after", "a>:after"},
        {"ns|*::before", "ns|*:before", "ns|*:before"},
        {"ns|*", "ns|*", "ns|*"},
        {"*|*", "*|*", "*|*"},
        {"|a", "|a", "|a"},
        {"DIV#Id.Class", "DIV#Id.Class", "DIV#Id.Class"},
        {"[a=\"b\"]", "[a=\"b\"]", "[a=b]"},
        {"[data-x=\"1a\"]", "[data-x=\"1a\"]", "[data-x=\"1a\"]"},
        {"[a=b i]", "[a=\"b\" i]", "[a=b i]"},
        {"[a='b' s]", "[a=\"b\" s]", "[a=b s]"},
        {"[ns|href^=x]", "[ns|href^=\"x\"]", "[ns|href^=\"x\"]"},
        {"[*|Href]", "[*|Href]", "[*|Href]"},
        {"[HREF$=\".pdf\"]", "[HREF$=\".pdf\"]", "[HREF$=\".pdf\"]"},
        {":is(.a)", ".a", ".a"},
        {":is(div)", ":is(div)", ":is(div)"},
        {":is(.a, .b)", ":is(.a, .b)", ":is(.a,.b)"},
        {":where(.a,.b)", ":where(.a, .b)", ":where(.a,.b)"},
        {":not(.a,.b)", ":not(.a, .b)", ":not(.a,.b)"},
        {":-webkit-any(a,b)", ":-webkit-any(a, b)", ":-webkit-any(a,b)"},
        {":has(> .a)", ":has( > .a)", ":has(>.a)"},
        {":has(+ .a, .b)", ":has( + .a, .b)", ":has(+.a,.b)"},
        {"::before", ":before", ":before"},
        {":after", ":after", ":after"},
        {"a::before:hover", "a:before:hover", "a:before:hover"},
        {":first-child:nth-child(1):nth-last-of-type(1)", ":first-child:first-child:last-of-type",
            ":first-child:first-child:last-of-type"},
        {":nth-col(1)", ":nth-col(1)", ":nth-col(1)"},
        {":nth-child(2n+1 of .a, .b)", ":nth-child(odd of .a, .b)", ":nth-child(odd of .a,.b)"},
        {":nth-child(1 of .a)", ":nth-child(1 of .a)", ":nth-child(1 of .a)"},
        {":NTH-CHILD(Even)", ":nth-child(2n)", ":nth-child(2n)"},
        {"::part(a b)", "::part(a b)", "::part(a b)"},
        {"::slotted(.a)", "::slotted(.a)", "::slotted(.a)"},
        {":host", ":host", ":host"},
        {":host(.a)", ":host(.a)", ":host(.a)"},
        {"::-webkit-scrollbar:horizontal", "::-webkit-scrollbar:horizontal", "::-webkit-scrollbar:horizontal"},
        {":-webkit-full-screen", ":-webkit-full-screen", ":-webkit-full-screen"},
        {":-ms-fullscreen", ":-ms-fullscreen", ":-ms-fullscreen"},
        {"::-moz-placeholder", "::-moz-placeholder", "::-moz-placeholder"},
        {"::-webkit-input-placeholder", "::-webkit-input-placeholder", "::-webkit-input-placeholder"},
        {"::-ms-browse", "::-ms-browse", "::-ms-browse"},
        {":HOVER", ":hover", ":hover"},
        {":lang(en, \"fr\")", ":lang(en, fr)", ":lang(en,fr)"},
        {":dir(RTL)", ":dir(rtl)", ":dir(rtl)"},
        {":foo(1 2)", ":foo(1 2)", ":foo(1 2)"},
        {"::view-transition-group(*)", "::view-transition-group(*)", "::view-transition-group(*)"},
        {"::view-transition-old(.x)", "::view-transition-old(.x)", "::view-transition-old(.x)"},
        {"a,b , c", "a, b, c", "a,b,c"},
        {"&.a", "&.a", "&.a"},
        {".a\\:b", ".a\\:b", ".a\\:b"},
        // Printed side by side these would read back as other tokens.
        {":foo(a/**/1)", ":foo(a/**/1)", ":foo(a/**/1)"},
        {":foo(\\-\\->)", ":foo(--/**/>)", ":foo(--/**/>)"},
        {":foo(</**/!--)", ":foo(</**/!--)", ":foo(</**/!--)"},
        {"-- > b", "-- > b", "-- >b"},
        {".-- > b", ".-- > b", ".-- >b"},
        {"a:\\-\\- > b", "a:-- > b", "a:-- >b"},
    };
    for (const Case& c : cases) {
        Printed printed = parse_and_print(c.input);
        // Checked first, so that a case which fails to parse shows the parser's message ahead of
        // two empty forms.
        EXPECT_EQ(printed.error, "") << c.input;
        EXPECT_EQ(printed.normal, c.normal) << c.input;
        EXPECT_EQ(printed.minified, c.minified) << c.input;
    }
}

TEST(CssSelectors, DeepCombinatorsOnlyWithTheOption)
{
    EXPECT_EQ(parse_and_print("a >>> b", true).normal, "a >>> b");
    EXPECT_EQ(parse_and_print("a /deep/ b", true).normal, "a /deep/ b");
    EXPECT_EQ(parse_and_print("a /DEEP/ b", true).minified, "a /deep/ b");
    // Without the option ">>>" is read as separate ">" combinators, and the first has no selector
    // after it.
    EXPECT_EQ(parse_and_print("a >>> b").error, "Invalid selector. Found a dangling combinator with no selector");
    // Only the failure is fixed here, not its wording.
    EXPECT_NE(parse_and_print("a /deep/ b").error, "");
}

TEST(CssSelectors, ErrorsCarryTheirMessages)
{
    // Small changes in the input lead to different errors. In "a!" the "!" directly follows the
    // name and is an unexpected token, but in ":not(a !)" the space has already been read as a
    // descendant combinator, which is then left dangling. The list in ":not" is strict, so one bad
    // entry fails the whole selector, unlike the forgiving lists tested below.
    struct Case {
        std::string_view input;
        std::string_view message;
    } cases[] = {
        {"", "Invalid selector. Empty selector is not allowed"},
        {"a >", "Invalid selector. Found a dangling combinator with no selector"},
        {"a, , b", "Invalid selector. Empty selector is not allowed"},
        {".[a]", "Invalid selector. Expected identifier after '.' in class selector, found: ["},
        {"a::before.b", "Invalid selector. Unexpected selector after pseudo-element: ."},
        {"a::before b", "Invalid selector. Unexpected selector after pseudo-element: b"},
        {"a::before:checked", "Invalid selector. Invalid pseudo-class after pseudo-element"},
        {"::before:first-child", "Invalid selector. Invalid pseudo-class after pseudo-element"},
        {"a:horizontal", "Invalid selector. -webkit-scrollbar state found before -webkit-scrollbar pseudo-element"},
        {"::-webkit-scrollbar:focus", "Invalid selector. Invalid pseudo-class after -webkit-scrollbar"},
        {":not(a, !)", "Invalid selector. Empty selector is not allowed"},
        {":not(a !)", "Invalid selector. Found a dangling combinator with no selector"},
        {"a!", "unexpected token: !"},
        {"::slotted(a b)", "Invalid selector. Token is not allowed in this state"},
        {"::part()", "unexpected end of input"},
        {"::before::after", "Invalid selector. Token is not allowed in this state"},
        {":not(::before)", "Invalid selector. Token is not allowed in this state"},
        {"::before:nth-child(1)", "Invalid selector. Token is not allowed in this state"},
        {":nth-of-type(2n of .a)", "unexpected token: of"},
        {":nth-child(2n+1 foo)", "unexpected token: foo"},
        {"[=x]", "Invalid selector. Missing qualified name in attribute selector: ="},
        {"[*=x]", "Invalid selector. Missing qualified name in attribute selector: *="},
        {"[*x]", "Invalid selector. Expected '|' in attribute selector, found: x"},
        {"[a=b c]", "unexpected token: c"},
        {"[a=b i j]", "unexpected token: j"},
        {"[a=1]", "Invalid selector. Invalid value in attribute selector: 1"},
        {"[a==b]", "Invalid selector. Invalid value in attribute selector: ="},
        {"[a!b]", "Invalid selector. Unexpected token in attribute selector: !"},
        {"[ns|1]", "Invalid selector. Invalid qualified name in attribute selector: 1"},
        {"ns|1", "Invalid selector. Unexpected token in namespace: 1"},
        {"::1", "Invalid selector. Expected identifier in pseudo-element, found: 1"},
        {":global", "Invalid selector. CSS module class: 'global' is currently not supported."},
        {":dir(up)", "unexpected token: up"},
        {":lang()", "unexpected end of input"},
        {":foo(\"a\n)", "unexpected token: a"},
        {":foo(])", "unexpected token: ]"},
    };
    // An input that parses after all shows up here as an empty error.
    for (const Case& c : cases)
        EXPECT_EQ(parse_and_print(c.input).error, c.message) << c.input;
}

TEST(CssSelectors, ForgivingListsDropBadEntries)
{
    // A bad entry is dropped and the rest kept. When nothing is left, the selector is still valid
    // and prints with empty parentheses, as ":where(1bad)" does.
    EXPECT_EQ(parse_and_print(":is(a, !, b)").normal, ":is(a, b)");
    EXPECT_EQ(parse_and_print(":where(1bad)").normal, ":where()");
    EXPECT_EQ(parse_and_print(":has(!, > a)").minified, ":has(>a)");
}

TEST(CssSelectors, UnknownPseudoNamesAreKeptWithAWarning)
{
    struct Warnings {
        std::string text;
        // The parser knows the listener only as an untyped pointer, so this must be static and
        // cast it back; the pointer set in the context has to be a Warnings.
        static void add(void* listener, SourceLocation location, std::string_view name)
        {
            auto& self = *static_cast<Warnings*>(listener);
            self.text += std::to_string(location.line) + ":" + std::to_string(location.column) + " " + std::string(name) + ";";
        }
    } warnings;
    Arena arena;
    SelectorParser context {arena.allocator(), true, false, false, &Warnings::add, &warnings};
    // Lines count from 0 and columns from 1: the name in "::baz" begins at offset 13 and is
    // reported as 0:14. The names with a vendor prefix, "-webkit-qux" and "-moz-x", give no
    // warning.
    ASSERT_TRUE(parse_selector_text(context, ":foo :_bar ::baz ::-webkit-qux :-moz-x(1) :fn(2) ::pe(3)"));
    // A functional pseudo-class is reported where its argument begins.
    EXPECT_EQ(warnings.text, "0:7 _bar;0:14 baz;0:47 fn;0:52 pe;");
}

TEST(CssSelectors, CssModuleNamesPrintThroughTheirSymbols)
{
    struct Names {
        std::vector<std::string> names;
        // Stores the name with a mark for its kind and returns its index as the symbol, so the
        // first name gets 0. A repeated name would get a new symbol, since nothing looks for an
        // earlier one.
        static uint32_t record(void* listener, std::string_view name, bool is_id)
        {
            auto& self = *static_cast<Names*>(listener);
            self.names.push_back((is_id ? "id_" : "c_") + std::string(name));
            return static_cast<uint32_t>(self.names.size() - 1);
        }
        // The view points into the vector's strings, which growth could move. That is fine here
        // because parsing, which adds names, is over before printing asks for them.
        static std::string_view name(void* namer, uint32_t symbol) { return static_cast<Names*>(namer)->names[symbol]; }
    } names;
    Arena arena;
    // Unlike the other contexts in these tests, the fourth field is true, which makes the parser
    // hand local names to the record callback. The warning callback is null, and the listener
    // pointer is the names object that the printer later receives as its namer.
    SelectorParser context {arena.allocator(), true, false, true, nullptr, &names, &Names::record};
    auto list = parse_selector_text(context, ".a #b :global(.c #d) :local(.e)");
    ASSERT_TRUE(list) << list.error().message();
    std::string out;
    StringSink sink(out);
    Printer printer(sink);
    SelectorPrintOptions options;
    options.symbol_name = &Names::name;
    options.namer = &names;
    ASSERT_TRUE(serialize_selector_list(*list, printer, options, nullptr));
    // ":global" and ":local" themselves disappear. Names inside ":global" print as written, while
    // the others come back through their symbols with the "c_" or "id_" mark.
    EXPECT_EQ(out, ".c_a #id_b .c #d .c_e");

    std::string unnamed;
    StringSink unnamed_sink(unnamed);
    Printer without_namer(unnamed_sink);
    // The list holds symbols for its local names, so printing without a way to resolve them has to
    // fail.
    EXPECT_FALSE(serialize_selector_list(*list, without_namer, {}, nullptr));
}

TEST(CssSelectors, ScopePreludeListIsRelativeAndForgiving)
{
    Arena arena;
    SelectorParser context {arena.allocator(), true, false, false};
    ParserInput input("> .a, !, .b", arena.allocator());
    Parser parser(input);
    auto list = parse_relative_selector_list_entirely(context, parser);
    ASSERT_TRUE(list);
    // The "!" entry is dropped without failing the list, which leaves "> .a" and ".b".
    ASSERT_EQ(list->size, 2u);
    // Compounds are stored from right to left, so the last component belongs to the leftmost
    // compound. For "> .a" that is the implied scope the combinator hangs on.
    EXPECT_EQ((*list)[0].components[(*list)[0].components.size - 1].kind, SelectorComponent::Kind::Scope);
}

TEST(CssSelectors, NestingModes)
{
    Arena arena;
    SelectorParser context {arena.allocator(), true, false, false};
    // Returns either the printed list or the error message, so that both outcomes can be compared
    // as strings.
    auto run = [&](std::string_view text, NestingMode mode) {
        ParserInput input(text, arena.allocator());
        Parser parser(input);
        // The parser takes this by reference, so each run starts from zero and carries nothing
        // over from the one before.
        uint16_t flags = 0;
        auto list = parse_relative_selector_list(context, parser, flags, ListRecovery::Strict, mode);
        if (!list)
            return list.error().message();
        std::string out;
        StringSink sink(out);
        Printer printer(sink);
        EXPECT_TRUE(serialize_selector_list(*list, printer, {}, nullptr));
        return out;
    };
    // Prefixed wants "&" at the very start, so "a &" fails although it contains one. Contained
    // accepts it anywhere, even inside ":is". Implicit never asks for it and puts "& " in front
    // when it is absent, or just "&" before a leading combinator.
    EXPECT_EQ(run("a &", NestingMode::Prefixed), "Invalid selector. Selector must start with the '&' nesting selector");
    EXPECT_EQ(run("& a", NestingMode::Prefixed), "& a");
    EXPECT_EQ(run("a b", NestingMode::Contained), "Invalid selector. Missing '&' nesting selector");
    EXPECT_EQ(run(":is(&) b", NestingMode::Contained), "& b");
    EXPECT_EQ(run("a", NestingMode::Implicit), "& a");
    EXPECT_EQ(run("> a", NestingMode::Implicit), "& > a");
}

TEST(CssSelectors, NestingLoweredAgainstTheParentRule)
{
    Arena arena;
    SelectorParser context {arena.allocator(), true, false, false};
    // Dereferenced without a check, so the text must be valid. The lists live in the test's arena
    // and can serve as parent for several calls.
    auto parents = [&](std::string_view text) { return *parse_selector_text(context, text); };
    auto lowered = [&](std::string_view text, SelectorList parent, bool minify) {
        auto list = parse_selector_text(context, text);
        EXPECT_TRUE(list) << text;
        std::string out;
        StringSink sink(out);
        Printer printer(sink, minify);
        SelectorPrintOptions options;
        options.lower_nesting = true;
        StyleContext style {parent, nullptr};
        EXPECT_TRUE(serialize_selector_list(*list, printer, options, &style));
        return out;
    };
    SelectorList p = parents(".p");
    SelectorList pq = parents(".p, .q");
    SelectorList ab = parents("a b");
    // A type name has to come first in a compound, so the parent's class moves behind "div";
    // putting the text in place of "&" would give ".pdiv", another selector. A parent with several
    // selectors is wrapped in ":is" to stay one compound.
    EXPECT_EQ(lowered("&div", p, false), "div.p");
    EXPECT_EQ(lowered("&div", pq, false), "div:is(.p, .q)");
    EXPECT_EQ(lowered("&div", pq, true), "div:is(.p,.q)");
    EXPECT_EQ(lowered("& .a", p, false), ".p .a");
    // The parent "a b" contains a combinator, so in the middle of a compound it needs ":is". At
    // the start, as in the next case, it can be written out directly, because what follows
    // attaches to its last compound.
    EXPECT_EQ(lowered(".x&", ab, false), ".x:is(a b)");
    EXPECT_EQ(lowered("&:hover", ab, false), "a b:hover");

    std::string out;
    StringSink sink(out);
    Printer printer(sink);
    SelectorPrintOptions options;
    options.lower_nesting = true;
    // With no enclosing rule "&" has no parent to stand for and is printed as ":scope".
    EXPECT_TRUE(serialize_selector_list(parents("&.a"), printer, options, nullptr));
    EXPECT_EQ(out, ":scope.a");
}

TEST(CssSelectors, Specificity)
{
    // ":is" and ":not" count as their most specific argument, so ":is(#a, .b)" adds one id and no
    // class, while ":where" adds nothing. ":nth-child(2n of #a)" adds the id on top of its own
    // class count. A pseudo-element counts as a type, so "::slotted(.a)" gives one class and one
    // type.
    struct Case {
        std::string_view input;
        uint32_t ids, classes, types;
    } cases[] = {
        {"*", 0, 0, 0},
        {"a", 0, 0, 1},
        {"#a .b c", 1, 1, 1},
        {"a::before", 0, 0, 2},
        {"[x]:hover:first-child", 0, 3, 0},
        {":is(#a, .b) c", 1, 0, 1},
        {":where(#a) c", 0, 0, 1},
        {":not(#a, .b)", 1, 0, 0},
        {":nth-child(2n of #a)", 1, 1, 0},
        {"::slotted(.a)", 0, 1, 1},
        {":host(.a)", 0, 2, 0},
        {":has(#a)", 0, 0, 0},
        {"ns|a", 0, 0, 1},
        {"&", 0, 0, 0},
    };
    Arena arena;
    SelectorParser context {arena.allocator(), true, false, false};
    for (const Case& c : cases) {
        auto list = parse_selector_text(context, c.input);
        ASSERT_TRUE(list) << c.input;
        Specificity s = Specificity::unpack((*list)[0].specificity);
        EXPECT_EQ(s.ids, c.ids) << c.input;
        EXPECT_EQ(s.classes, c.classes) << c.input;
        EXPECT_EQ(s.types, c.types) << c.input;
    }
    std::string many;
    // No spaces between them, so this is one compound with 2000 classes.
    for (int i = 0; i < 2000; i++)
        many += ".c";
    auto list = parse_selector_text(context, many);
    ASSERT_TRUE(list);
    // The count stops at 1023, the largest number ten bits can hold. If it wrapped around instead,
    // 2000 would come out as 976 and rank below shorter selectors.
    EXPECT_EQ(Specificity::unpack((*list)[0].specificity).classes, 1023u);
}

TEST(CssSelectors, ComponentsInMatchingOrder)
{
    Arena arena;
    SelectorParser context {arena.allocator(), true, false, false};
    auto list = parse_selector_text(context, "a.b > c::before");
    ASSERT_TRUE(list);
    using Kind = SelectorComponent::Kind;
    const Selector& s = (*list)[0];
    // Compounds run from right to left, but the parts within one keep their source order, so "a.b"
    // ends the array as the name and then the class. A pseudo-element is a compound of its own,
    // tied to its element by a combinator that is not in the source text.
    Kind expected[] = {Kind::PseudoElement, Kind::Combinator, Kind::LocalName, Kind::Combinator, Kind::LocalName, Kind::Class};
    ASSERT_EQ(s.components.size, std::size(expected));
    for (uint32_t i = 0; i < s.components.size; i++)
        EXPECT_EQ(s.components[i].kind, expected[i]) << i;
    EXPECT_EQ(s.components[1].combinator, Combinator::PseudoElement);
    EXPECT_EQ(s.components[3].combinator, Combinator::Child);
    // Compared for equality, so no other flag may be set either.
    EXPECT_EQ(s.flags, has_pseudo_element);

    auto attribute = parse_selector_text(context, "[class~='a b'][lang^=''][lang|=''][Foo=bar][type=a]");
    ASSERT_TRUE(attribute);
    const Selector& a = (*attribute)[0];
    // The attributes form one compound and are therefore indexed in source order. "~=" looks for
    // one word in a space-separated list, so a value containing a space cannot match; "^=" with an
    // empty value matches nothing by definition. "|=" with an empty value can still match an empty
    // attribute.
    EXPECT_TRUE(a.components[0].never_matches);
    EXPECT_TRUE(a.components[1].never_matches);
    EXPECT_FALSE(a.components[2].never_matches);
    // The name has a capital letter, so a lowercase copy is kept beside the written one.
    EXPECT_EQ(a.components[3].kind, Kind::AttributeOther);
    EXPECT_EQ(a.components[3].attribute->lower_local_name, "foo");
    // HTML compares the values of some attributes, "type" among them, without regard to case. With
    // no flag in the selector, the choice has to wait for the element being matched.
    EXPECT_EQ(a.components[4].case_sensitivity, AttrCaseSensitivity::AsciiCaseInsensitiveIfInHtmlElementInHtmlDocument);
}

TEST(CssSelectors, HostileInput)
{
    // 100,000 compounds in one selector, and as many selectors in one list.
    std::string wide;
    std::string list_text;
    for (int i = 0; i < 100000; i++) {
        wide += i ? " .c" : ".c";
        list_text += i ? ",a" : "a";
    }
    Printed printed = parse_and_print(wide);
    EXPECT_EQ(printed.error, "");
    // Comparing sizes is enough to show that nothing was lost, and keeps a failure from printing
    // the whole text.
    EXPECT_EQ(printed.normal.size(), wide.size());
    // The minified form is the one that matches, because the normal one adds a space after each
    // comma.
    EXPECT_EQ(parse_and_print(list_text).minified, list_text);

    // Nesting past the limit fails with the parser's depth error, and just below it parses.
    auto nested = [](int depth) {
        std::string text;
        // Alternates the two functions, so depth 3 gives ":is(:not(:is(.a)))" and both have to
        // count towards the same limit.
        for (int i = 0; i < depth; i++)
            text += i % 2 ? ":not(" : ":is(";
        text += ".a";
        for (int i = 0; i < depth; i++)
            text += ")";
        return text;
    };
    // These two calls only bracket the limit: it may lie anywhere from 500 to 512 without failing
    // the test.
    EXPECT_EQ(parse_and_print(nested(513)).error, "Maximum CSS nesting depth exceeded");
    EXPECT_EQ(parse_and_print(nested(500)).error, "");
    // Unclosed, deeper than the limit.
    std::string unclosed;
    for (int i = 0; i < 100000; i++)
        unclosed += ":is(";
    // The depth error must come while still descending, long before the parser could notice that
    // the parentheses are never closed.
    EXPECT_EQ(parse_and_print(unclosed).error, "Maximum CSS nesting depth exceeded");
    std::string attributes;
    for (int i = 0; i < 100000; i++)
        attributes += "[";
    // Any error will do, as long as the parser returns; the message is not fixed.
    EXPECT_NE(parse_and_print(attributes).error, "");
}

}
}

// CSS modules and the import conditions of bundled sheets: local names through the naming pattern
// (and :global() left alone), composes taken out of the rules, the redundancy of one copy of a
// sheet given a later one, and the wrapping of rules in their conditions.

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "css/rules/import_conditions.h"
#include "css/rules/rule_printer.h"
#include "css/rules/style_sheet.h"

namespace kiv::css {
namespace {

TEST(CssModules, PatternsAndHashes)
{
    // apply() takes the hash, the file's name and the local name in that order, whatever order the
    // pattern puts them in. Swapping two of them still compiles, and only the printed name would
    // show it.
    std::string out;
    CssModulePattern::parse("[local]_[hash]").apply(out, "x1y2", "app-module", "title");
    EXPECT_EQ(out, "title_x1y2");
    // Cleared so that the next comparison sees the second pattern's output alone.
    out.clear();
    CssModulePattern::parse("[name]_[local]").apply(out, "x1y2", "app-module", "btn");
    EXPECT_EQ(out, "app-module_btn");
    // A hash at the front is where a leading digit matters, since a CSS identifier cannot start
    // with an unescaped digit.
    EXPECT_TRUE(CssModulePattern::parse("[hash]-x").starts_with_hash());
    // Four bytes as base64url: six characters; the guard keeps a name from starting with a digit.
    EXPECT_EQ(css_hash("src/a.css", false).size(), 6u);
    // The hash depends on the path alone, so the same file gets the same names each time it is
    // parsed.
    EXPECT_EQ(css_hash("src/a.css", false), css_hash("src/a.css", false));
    EXPECT_NE(css_hash("src/a.css", false), css_hash("src/b.css", false));
    // Ten of the 64 base64url characters are digits, so without the guard about ten of these 64
    // names would be expected to start with one.
    for (int i = 0; i < 64; i++) {
        std::string guarded = css_hash("file" + std::to_string(i), true);
        EXPECT_FALSE(guarded[0] >= '0' && guarded[0] <= '9') << guarded;
    }
}

// Keeps the parsed sheet next to its printed text, because the tests go on to read names,
// references and errors through the sheet.
struct Module {
    std::unique_ptr<StyleSheet> sheet;
    std::string css;
};

// Parses text as a module under a fixed path, so sheets made here share one hash, and tests read
// it back from module_names() instead of spelling it out. The text must be one that parses: tests
// of refused sheets call parse_module() themselves.
Module module_of(std::string text, bool dashed_idents = false)
{
    CssModuleOptions options;
    options.path_for_hash = "a.module.css";
    options.dashed_idents = dashed_idents;
    auto sheet = StyleSheet::parse_module(text, std::move(options));
    // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and so only
    // work in void functions.
    EXPECT_TRUE(sheet.has_value()) << text << ": " << (sheet ? "" : sheet.error().message);
    Module out {std::move(*sheet), {}};
    // Prints compactly but does not run minify(), so rules left empty still appear and
    // neighbouring rules are not merged. A failed print turns into text that matches no expected
    // sheet.
    out.css = out.sheet->to_css(true).value_or("PRINT ERR");
    return out;
}

TEST(CssModules, LocalNamesPrintThroughThePattern)
{
    // Three selectors use .a, yet it makes a single entry. The names are a, b, c and d, in order
    // of first appearance, which puts the id c at index 2.
    Module m = module_of(".a .b, #c:hover {x:y} :global(.g) .a {x:z} .a:not(.d) {x:w}");
    const std::string h = m.sheet->module_names()->hash();
    EXPECT_EQ(m.css, ".a_" + h + " .b_" + h + ",#c_" + h + ":hover{x:y}.g .a_" + h + "{x:z}.a_" + h + ":not(.d_" + h + "){x:w}");
    const CssModuleNames& names = *m.sheet->module_names();
    // Asserted, because the next lines index into the list.
    ASSERT_EQ(names.names().size(), 4u);
    EXPECT_EQ(names.names()[0].name, "a");
    EXPECT_TRUE(names.names()[2].is_id);
    // A name inside :global() is not merely printed unchanged, it is never entered among the local
    // names.
    EXPECT_EQ(names.find("g"), nullptr);
    // ".a" is selected alone nowhere here: it cannot be composed.
    EXPECT_FALSE(names.find("a")->composable);
}

TEST(CssModules, ComposesLeavesTheRules)
{
    // The two composes declarations of .btn add up instead of the later one winning. They give
    // three entries, one for each source: base, then x and y from the file, then g. The colour
    // between them stays.
    Module m = module_of(".base{padding:0}.btn{composes:base;color:red;composes:x y from \"./o.css\", g from global}.q .r{composes:base}");
    const std::string h = m.sheet->module_names()->hash();
    // The refused composes in .q .r is taken out as well, which leaves that rule empty.
    EXPECT_EQ(m.css, ".base_" + h + "{padding:0}.btn_" + h + "{color:red}.q_" + h + " .r_" + h + "{}");
    const LocalName* btn = m.sheet->module_names()->find("btn");
    ASSERT_NE(btn, nullptr);
    ASSERT_EQ(btn->composes.size(), 3u);
    EXPECT_EQ(btn->composes[0].from, ComposesEntry::From::same_file);
    EXPECT_EQ(btn->composes[1].from, ComposesEntry::From::file);
    EXPECT_EQ(btn->composes[1].specifier, "./o.css");
    ASSERT_EQ(btn->composes[1].names.size(), 2u);
    EXPECT_EQ(btn->composes[1].names[1], "y");
    EXPECT_EQ(btn->composes[2].from, ComposesEntry::From::global);
    // .base is the whole selector of a rule, which is what makes it composable.
    EXPECT_TRUE(m.sheet->module_names()->find("base")->composable);
    // A rule of more than one class may not compose.
    ASSERT_EQ(m.sheet->module_errors().size(), 1u);
    EXPECT_NE(m.sheet->module_errors()[0].message.find("one class name"), std::string::npos);
    // In turn: no source after "from", a source that is neither a string nor global, and a value
    // that is not a name. Such mistakes are collected in module_errors() while the sheet itself
    // still parses, so the caller has to look there.
    for (const char* bad : {".a{composes:b from}", ".a{composes:b from c d}", ".a{composes:1px}"})
        EXPECT_EQ(module_of(bad).sheet->module_errors().size(), 1u) << bad;
}

TEST(CssModules, ComposedClassesNameTheirSharedProperties)
{
    // -webkit-transition is there to meet the plain transition of the other class: the two count
    // as the same property, reported without its prefix.
    Module base = module_of(".base{color:red;--gap:1px;-webkit-transition:none}.base:hover{margin:0}");
    Module button = module_of(".btn{composes:base from \"./base.css\";color:blue;transition:none;--gap:2px;--x:0}");
    // The views do not own their text, so both modules have to outlive this list.
    std::vector<std::string_view> shared;
    // The result follows the order of the composing class: color, transition, --gap, although base
    // sets --gap before its transition. --x is left out because only .btn sets it.
    conflicting_properties(*button.sheet->module_names()->find("btn"), *base.sheet->module_names()->find("base"), shared);
    // margin is set only when hovered, by a rule that is not the class alone.
    EXPECT_EQ(shared, (std::vector<std::string_view> {"color", "transition", "--gap"}));
}

TEST(CssModules, KeyframesNamesAreLocal)
{
    // The animation shorthand is read into its parts and printed in a fixed order, so "fade 1s"
    // comes back with the time first and the renamed name last.
    Module m = module_of("@keyframes fade{to{opacity:1}}.a{animation:fade 1s}.b{animation-name:fade,spin;color:fade}");
    const std::string h = m.sheet->module_names()->hash();
    // Only the names this sheet's @keyframes declare, and only in the animation properties.
    EXPECT_EQ(m.css, "@keyframes fade_" + h + "{to{opacity:1}}.a_" + h + "{animation:1s fade_" + h + "}.b_" + h
                         + "{animation-name:fade_" + h + ",spin;color:fade}");
    EXPECT_TRUE(m.sheet->module_names()->find("fade")->is_keyframes);
}

TEST(CssModules, ContainerAndViewTransitionNamesAreLocal)
{
    // Unlike animation names, these need no declaring rule: hero and side are each written once
    // and are still renamed. The container type after the slash is a keyword and stays.
    Module m = module_of(".a{container-name:card none}@container card (width>1px){.b{view-transition-name:hero}}"
                         ".c{container:card side/inline-size;view-transition-name:none}");
    const std::string h = m.sheet->module_names()->hash();
    EXPECT_EQ(m.css, ".a_" + h + "{container-name:card_" + h + " none}@container card_" + h + " (width>1px){.b_" + h
                         + "{view-transition-name:hero_" + h + "}}.c_" + h + "{container:card_" + h + " side_" + h
                         + "/inline-size;view-transition-name:none}");
    ASSERT_NE(m.sheet->module_names()->find("hero"), nullptr);
    EXPECT_TRUE(m.sheet->module_names()->find("card")->is_custom_ident);
    // "none" is a keyword in these properties. Registering it would rename it and turn "no name"
    // into a name.
    EXPECT_EQ(m.sheet->module_names()->find("none"), nullptr);
}

TEST(CssModules, CounterStyleNamesAreLocal)
{
    // Each rule tries a different position. The style after "extends" is renamed even without a
    // rule declaring it, Stars keeps its capital because custom identifiers are case-sensitive,
    // and disc, square and inside keep their CSS meaning. In counter-reset, thumbs names a counter
    // and not a counter style, so it stays.
    Module m = module_of("@counter-style thumbs{system:extends stars;fallback:disc;symbols:\"*\"}"
                         ".a{list-style-type:thumbs}.b{list-style:Stars inside}.c{list-style:square url(a.png)}"
                         ".d{list-style-type:symbols(cyclic \"*\");counter-reset:thumbs}");
    const std::string h = m.sheet->module_names()->hash();
    EXPECT_EQ(m.css, "@counter-style thumbs_" + h + "{system:extends stars_" + h + ";fallback:disc;symbols:\"*\"}.a_" + h
                         + "{list-style-type:thumbs_" + h + "}.b_" + h + "{list-style:Stars_" + h + " inside}.c_" + h
                         + "{list-style:square url(a.png)}.d_" + h + "{list-style-type:symbols(cyclic \"*\");counter-reset:thumbs}");
    EXPECT_TRUE(m.sheet->module_names()->find("thumbs")->is_custom_ident);
    EXPECT_EQ(m.sheet->module_names()->find("disc"), nullptr);
}

TEST(CssModules, DashedIdentsAreLocalWhenAsked)
{
    // --c is only read and never set here, which checks that a use alone makes a dashed name
    // local.
    const std::string sheet = "@property --p{syntax:\"*\";inherits:false}@font-palette-values --pal{font-family:A}"
                              ".a{--b:var(--c,red);font-palette:--pal;color:var(--b)}";
    Module plain = module_of(sheet);
    const std::string h = plain.sheet->module_names()->hash();
    EXPECT_EQ(plain.css, "@property --p{syntax:\"*\";inherits:false}@font-palette-values --pal{font-family:A}.a_" + h
                             + "{--b:var(--c,red);font-palette:--pal;color:var(--b)}");
    // With the option off, dashed names are not recorded at all, even those the sheet sets itself.
    EXPECT_EQ(plain.sheet->module_names()->find("--b"), nullptr);
    Module dashed = module_of(sheet, true);
    EXPECT_EQ(dashed.css, "@property --p_" + h + "{syntax:\"*\";inherits:false}@font-palette-values --pal_" + h
                              + "{font-family:A}.a_" + h + "{--b_" + h + ":var(--c_" + h + ",red);font-palette:--pal_" + h
                              + ";color:var(--b_" + h + ")}");
    // Local dashed names are looked up with their dashes, whereas the references to other files
    // hold the name without them.
    const LocalName* b = dashed.sheet->module_names()->find("--b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->is_dashed);
    EXPECT_EQ(b->printed, "--b_" + h);
}

TEST(CssModules, DashedIdentsFromOtherFiles)
{
    // One generated name per name and file, recorded for the bundler; a global one stays as written,
    // and "from" outside var() is no origin.
    Module m = module_of(".a{color:var(--x from \"./b.css\");border-color:var(--x FROM \"./b.css\", red);"
                         "background:var(--x from './c.css');outline-color:var(--g from global);--q:--x from global}",
        true);
    const std::string h = m.sheet->module_names()->hash();
    const auto& references = m.sheet->module_names()->references();
    // Three var() calls name a file but only two references come out: the first two share name and
    // specifier, and the upper-case FROM and the fallback make no difference.
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[0].name, "x");
    EXPECT_EQ(references[0].specifier, "./b.css");
    EXPECT_EQ(references[1].specifier, "./c.css");
    // The key joins this sheet's hash, the dashed name and the specifier as written, so the same
    // name from ./c.css gets another result. No digit guard is needed, since the two dashes come
    // first.
    EXPECT_EQ(references[0].generated, "--" + css_hash(h + "_--x_./b.css", false));
    EXPECT_NE(references[0].generated, references[1].generated);
    EXPECT_EQ(m.css, ".a_" + h + "{color:var(" + references[0].generated + ");border-color:var(" + references[0].generated
                         + ",red);background:var(" + references[1].generated + ");outline-color:var(--g);--q_" + h + ":--x_" + h
                         + " from global}");
    // Without dashed identifiers local (or without CSS modules), var() takes no "from": the
    // declaration is invalid, an error, or with error recovery dropped with a warning.
    CssModuleOptions global_dashed;
    // dashed_idents keeps its default here, the same setting module_of() uses unless told
    // otherwise.
    global_dashed.path_for_hash = "a.module.css";
    auto refused = StyleSheet::parse_module(".a{color:var(--x from \"./b.css\")}", global_dashed);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Unexpected token: from");
    ASSERT_FALSE(StyleSheet::parse(".a{color:var(--x from global)}").has_value());
    SheetParseOptions recovering;
    recovering.error_recovery = true;
    auto dropped = StyleSheet::parse_module(".a{width:1px;--y:var(--x from \"./b.css\", red)}.b{color:red}", global_dashed, recovering);
    ASSERT_TRUE(dropped.has_value());
    // The bad declaration goes alone; the one before it stays.
    EXPECT_EQ((*dropped)->to_css(true).value_or(""),
        ".a_" + (*dropped)->module_names()->hash() + "{width:1px}.b_" + (*dropped)->module_names()->hash() + "{color:red}");
    EXPECT_EQ((*dropped)->warnings().size(), 1u);
    // The dropped declaration leaves no reference behind, so the bundler is not handed a name that
    // nothing prints.
    EXPECT_TRUE((*dropped)->module_names()->references().empty());
}

TEST(CssModules, GridNamesAreLocal)
{
    // The bundler's pattern ends with the hash: a line an area makes ("main-start") is the area's
    // generated name with the suffix after it, wherever it is written.
    Module m = module_of(".a{grid-template-areas:\"main side\" \". x-end\";grid-template-columns:[main-start] 1fr repeat(2, [l] 1fr);"
                         "grid-row:main-start / span main;grid-column-end:SPAN 2;grid-area:auto / inherit;grid-row-start:var(--r)}");
    const std::string h = m.sheet->module_names()->hash();
    // Typed values print shortest with their local names; the ones left as tokens as written.
    EXPECT_EQ(m.css, ".a_" + h + "{grid-template-areas:\"main_" + h + " side_" + h + "\"\".x_" + h + "-end\";grid-template-columns:[main_" + h
                         + "-start]1fr repeat(2,[l_" + h + "]1fr);grid-row:main_" + h + "-start/span main_" + h
                         + ";grid-column-end:span 2;grid-area:auto / inherit;grid-row-start:var(--r)}");
    // The entry is found under the name as written in the sheet; only its printed form is split.
    const LocalName* line = m.sheet->module_names()->find("main-start");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->printed, "main_" + h + "-start");
    // A pattern that ends with the name makes the same names from the whole word.
    CssModuleOptions options;
    // With the local name last, both routes agree: m_main plus "-start" equals m_ plus
    // "main-start".
    options.pattern = CssModulePattern::parse("m_[local]");
    auto sheet = StyleSheet::parse_module(".a{grid-area:main;grid-row-start:main-start}", std::move(options));
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ((*sheet)->to_css(true).value_or(""), ".m_a{grid-area:m_main;grid-row-start:m_main-start}");
}

// Sheets stitched from the pieces modules and bundles read: each parses as a module (or fails with
// a message), takes its composes, minifies and prints without crashing.
TEST(CssModules, StitchedSheetsEnd)
{
    // Many pieces are deliberately incomplete, such as open brackets, a lone quote, a backslash or
    // half a comment, so that joining them reaches states no well-formed sheet does.
    static const char* pieces[] = {".a", ".b", "#c", ":global(", ":local(", ")", "{", "}", ";", ",", " ", "composes:",
        " from ", "global", "\"./x.css\"", "a", "b", "@keyframes ", "fade", "animation:", "animation-name:", "1s",
        "@import ", "url(x.png)", " screen", " layer(l)", " supports(display:grid)", "@media print", "@layer l;", "&",
        "color:red", "color:blue", "!important", "/*", "*/", "\\", "'", "(", "[", "]", "--x:", "0", "container:", "/",
        "container-name:", "@container ", "view-transition-name:", "none", "grid-area:", "grid-template-areas:", "\"a . b-start\"",
        "grid-template-columns:", "repeat(2,"};
    // A fixed seed gives the same sheets on every run. The generator's sequence is set by the C++
    // standard, and plain remainders are used below because the results of the library's
    // distributions may differ between implementations.
    std::mt19937 random(20270101);
    for (int i = 0; i < 3000; i++) {
        std::string text;
        const int count = 1 + int(random() % 40);
        for (int j = 0; j < count; j++)
            text += pieces[random() % std::size(pieces)];
        SCOPED_TRACE(text);
        CssModuleOptions options;
        options.path_for_hash = "s.module.css";
        SheetParseOptions recover;
        // Recovery alternates by twos and compact printing by threes, so every combination of the
        // two occurs within six passes.
        recover.error_recovery = i % 2 == 0;
        auto sheet = StyleSheet::parse_module(text, std::move(options), recover);
        // Being refused is an accepted outcome, as is a print error below.
        if (!sheet)
            continue;
        (*sheet)->minify();
        (void)(*sheet)->to_css(i % 3 == 0);
    }
}

// The conditions of the first @import of a sheet.
ImportConditionList conditions_of(std::initializer_list<const char*> imports, std::vector<std::unique_ptr<StyleSheet>>& keep)
{
    // Each string becomes a sheet of its own with a single @import, and the list keeps their
    // order, outermost import first. No strings give an empty list, meaning an unconditional
    // import.
    ImportConditionList out;
    for (const char* text : imports) {
        auto sheet = StyleSheet::parse(std::string("@import \"x.css\" ") + text + ";");
        EXPECT_TRUE(sheet.has_value()) << text;
        out.push_back(ImportConditions::of(std::get<ImportRule>((*sheet)->rules().rules[0].value)));
        // The sheets are handed to the caller so that whatever the conditions refer to stays
        // alive. Moving the pointer does not move the sheet, so conditions taken a line earlier
        // remain valid.
        keep.push_back(std::move(*sheet));
    }
    return out;
}

TEST(CssImportConditions, RedundancyAndEquality)
{
    std::vector<std::unique_ptr<StyleSheet>> keep;
    struct Case {
        std::initializer_list<const char*> earlier;
        std::initializer_list<const char*> later;
        // True when the later copy applies wherever the earlier one does, in the same layer.
        // "layer(a) screen" before "layer(a)" is redundant, because the later copy has fewer
        // conditions. An unconditional copy before a supports() one is not, as it alone applies
        // where the test fails. Different layers never cover each other here, since they sit at
        // different places in the cascade. With "screen" then "print" nested, the chain is
        // narrower than "screen" alone, so it is covered.
        bool redundant;
    } cases[] = {
        {{"supports(display: grid)"}, {}, true},
        {{}, {"supports(display: grid)"}, false},
        {{"screen"}, {"screen"}, true},
        {{"screen"}, {"print"}, false},
        {{"layer(a) screen"}, {"layer(a)"}, true},
        {{"layer(a)"}, {"layer(b)"}, false},
        {{"supports(display: grid) screen"}, {"supports(display: grid)"}, true},
        {{"screen", "print"}, {"screen"}, true},
    };
    for (const Case& c : cases) {
        // Both calls add to the same keep list in an unspecified order, which does not matter
        // because the list only owns the sheets.
        EXPECT_EQ(import_conditions_redundant(conditions_of(c.earlier, keep), conditions_of(c.later, keep)), c.redundant)
            << (c.earlier.size() ? *c.earlier.begin() : "") << " / " << (c.later.size() ? *c.later.begin() : "");
    }
    // The two sides come from separately parsed sheets, so equality has to compare contents and
    // not identity.
    EXPECT_TRUE(import_condition_lists_equal(conditions_of({"layer(a) screen"}, keep), conditions_of({"layer(a) screen"}, keep)));
    // An anonymous layer is not equal to a named one.
    EXPECT_FALSE(import_condition_lists_equal(conditions_of({"layer(a)"}, keep), conditions_of({"layer"}, keep)));
}

TEST(CssImportConditions, WrapOutermostFirst)
{
    std::vector<std::unique_ptr<StyleSheet>> keep;
    auto sheet = StyleSheet::parse(".t{x:y}");
    ASSERT_TRUE(sheet.has_value());
    // Prints a bare rule list, which has no sheet to call to_css() on. Text passes from the
    // printer through the counting sink to the string.
    auto print = [](const CssRuleList& rules) {
        std::string out;
        StringSink strings(out);
        CountingSink sink(strings);
        Printer printer(sink, true);
        EXPECT_TRUE(print_rule_list(rules, printer, {}, sink).has_value());
        return out;
    };
    // Within one import the media query goes outside, then supports(), then the layer, the reverse
    // of how they are written. The second import is nested inside all of these, next to the rule.
    CssRuleList wrapped = wrap_rules_with_conditions((*sheet)->rules(), conditions_of({"layer(theme) supports(display: grid) screen", "print"}, keep));
    EXPECT_EQ(print(wrapped), "@media screen{@supports (display:grid){@layer theme{@media print{.t{x:y}}}}}");
    // With no rules a named layer still declares itself; an anonymous one adds nothing.
    EXPECT_EQ(print(wrap_rules_with_conditions({}, conditions_of({"layer(a) screen"}, keep))), "@media screen{@layer a;}");
    // Nothing is left to print here, so the media query around the layer goes too. A named layer
    // must survive because its first appearance fixes its place in the layer order.
    EXPECT_EQ(print(wrap_rules_with_conditions({}, conditions_of({"layer screen"}, keep))), "");
    // The copy is deep: the sheet's own rules are untouched.
    EXPECT_EQ(print((*sheet)->rules()), ".t{x:y}");
}

}
}

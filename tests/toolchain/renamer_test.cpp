/*
 * Tests how symbols get their printed names: kept as declared, numbered on collision, or replaced
 * by short names given out by use count. A small fixture fills a symbol map, and the tests pass
 * its refs to a renamer, first in the steps that assign names and then in name_for_symbol. The
 * order of those steps is part of what is tested, because a name taken earlier is closed to later
 * symbols. The name generators and the character counting behind the short alphabets are also
 * tested alone.
 */
#include "toolchain/renamer.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// A symbol map of one source with named symbols.
struct Fixture {
    SymbolMap map { 1 };
    // The ref is the index of the symbol just pushed, so two symbols with the same declared name
    // still get different refs.
    Ref add(std::string_view name, uint8_t kind = 1)
    {
        Symbol symbol;
        symbol.declared_name = name;
        symbol.kind = kind;
        map.symbols_for_source[0].push_back(symbol);
        return Ref::make(0, static_cast<uint32_t>(map.symbols_for_source[0].size() - 1));
    }
    // Gives write access to a symbol already in the map, for setting links, slots and flags. The
    // ref must belong to this map, as the pointer is used unchecked.
    Symbol& at(Ref ref) { return *map.get(ref); }
};

// The member key is left empty; the names the tests expect come from the symbol behind the ref.
void declare(Scope& scope, Ref ref) { scope.members.push_back({"", ScopeMember {ref}}); }

// Two sibling scopes may both use "x" because neither can see the other. The inner "y" lies inside
// a scope that already has one and becomes "y2".
TEST(NumberRenamer, SiblingsShareNamesNestedScopesCount)
{
    Fixture f;
    Ref top = f.add("value");
    Ref sibling_a = f.add("x");
    Ref sibling_b = f.add("x");
    Ref outer = f.add("y");
    Ref inner = f.add("y");
    Ref promise = f.add("Promise");
    Ref let = f.add("let");
    Ref global = f.add("document", Symbol::unbound);
    Ref label = f.add("loop", Symbol::label);
    Ref accented = f.add("caf\xC3\xA9");

    Scope module, fa, fb, fo, fi;
    declare(module, top);
    declare(module, promise);
    declare(module, let);
    declare(module, global);
    declare(module, label);
    declare(module, accented);
    declare(fa, sibling_a);
    declare(fb, sibling_b);
    declare(fo, outer);
    declare(fi, inner);
    // Tree of scopes: module holds fa, fb and fo, and fo holds fi.
    module.children = {&fa, &fb, &fo};
    fo.children = {&fi};

    ReservedNames reserved = compute_initial_reserved_names(OutputFormat::esm);
    // Adds the unbound "document" to the names reserved for the format. This has to happen before
    // the renamer is made, because it receives the set in its constructor.
    compute_reserved_names_for_scope(module, f.map, reserved);
    EXPECT_TRUE(reserved.contains("document"));
    EXPECT_FALSE(reserved.contains("exports"));
    NumberRenamer renamer(f.map, reserved);
    std::vector<uint32_t> scratch;
    // Names of the module scope go straight into the root, before the children, so that nested
    // scopes are named against a complete root.
    for (const auto& [name, member] : module.members)
        renamer.assign_name(renamer.root(), member.ref);
    for (Scope* child : module.children)
        renamer.assign_names_recursive(&renamer.root(), *child, 0, scratch);

    Renamer r = Renamer::of(renamer);
    EXPECT_EQ(r.name_for_symbol(top), "value");
    EXPECT_EQ(r.name_for_symbol(sibling_a), "x");
    EXPECT_EQ(r.name_for_symbol(sibling_b), "x");
    EXPECT_EQ(r.name_for_symbol(outer), "y");
    EXPECT_EQ(r.name_for_symbol(inner), "y2");
    // "Promise" is reserved, so a declared symbol of that name counts on to 2, while the reserved
    // word "let" gets an underscore instead of a number.
    EXPECT_EQ(r.name_for_symbol(promise), "Promise2");
    EXPECT_EQ(r.name_for_symbol(let), "_let");
    // An unbound symbol must keep its name, since it refers to something declared outside the
    // module.
    EXPECT_EQ(r.name_for_symbol(global), "document");
    EXPECT_EQ(r.name_for_symbol(label), "loop");
    EXPECT_EQ(r.name_for_symbol(accented), "caf_"); // non-ASCII names go through the identifier conversion
}

TEST(NumberRenamer, CollisionCountingInTheRoot)
{
    Fixture f;
    Ref a2 = f.add("a2");
    // Braced initialisers are evaluated from left to right, so a[0] is the first symbol added.
    Ref a[3] = {f.add("a"), f.add("a"), f.add("a")};
    Ref exports = f.add("exports");
    NumberRenamer renamer(f.map, compute_initial_reserved_names(OutputFormat::cjs));
    // "a2" is placed first on purpose. The first "a" keeps its name, the second finds "a2" taken
    // and becomes "a3", and the third is expected as "a5", so the result isn't simply the lowest
    // free number.
    for (Ref ref : {a2, a[0], a[1], a[2], exports})
        renamer.assign_name(renamer.root(), ref);
    EXPECT_EQ(renamer.name_for_symbol(a[0]), "a");
    EXPECT_EQ(renamer.name_for_symbol(a[1]), "a3");
    EXPECT_EQ(renamer.name_for_symbol(a[2]), "a5");
    // Reserved for CommonJS output, though not for ESM as the test above checks.
    EXPECT_EQ(renamer.name_for_symbol(exports), "exports2");

    // Nested: an ancestor holds "a"; the first local "a" is a2, one below that is a3.
    Fixture g;
    Ref outer = g.add("a");
    Ref local = g.add("a");
    Ref deeper = g.add("a");
    Scope s1, s2;
    declare(s1, local);
    declare(s2, deeper);
    s1.children = {&s2};
    NumberRenamer nested(g.map, {});
    // The outer name must be in the root before the recursion, or the first local would find "a"
    // free.
    nested.assign_name(nested.root(), outer);
    std::vector<uint32_t> scratch;
    nested.assign_names_recursive(&nested.root(), s1, 0, scratch);
    EXPECT_EQ(nested.name_for_symbol(local), "a2");
    EXPECT_EQ(nested.name_for_symbol(deeper), "a3");
}

TEST(NumberRenamerDeathTest, InternalErrors)
{
    Fixture f;
    Ref x = f.add("x");
    Scope scope;
    declare(scope, x);
    NumberRenamer renamer(f.map, {});
    std::vector<uint32_t> scratch;
    // A scope can't be named without a parent to look up taken names in.
    EXPECT_DEATH(renamer.assign_names_recursive(nullptr, scope, 0, scratch), "number_scope non-null");
    // NumberRenamer refuses refs that point into the source text, which NoOpRenamer accepts.
    EXPECT_DEATH(renamer.name_for_symbol(Ref::make(0, 1, Ref::Tag::source_contents_slice)), "Unexpected unbound symbol!");
}

TEST(NoOpRenamer, DeclaredNamesAndSlices)
{
    Fixture f;
    Ref a = f.add("alpha");
    Ref b = f.add("beta");
    // Links are followed, so a prints with the declared name of b.
    f.at(a).link = b;
    logger::Source source("x.js", "file", "let \"quoted\";");
    NoOpRenamer renamer {&f.map, &source};
    EXPECT_EQ(renamer.name_for_symbol(a), "beta");
    // For a slice ref the two numbers are offset and length: 4 skips "let " and 8 covers the six
    // letters with both quotes.
    EXPECT_EQ(renamer.name_for_symbol(Ref::make(4, 8, Ref::Tag::source_contents_slice)), "\"quoted\"");
    // The expected message is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(renamer.name_for_symbol(Ref::none()), "Invalid symbol Ref\\[inner=0, src=2147483647, .invalid\\] in x.js");
}

// The first use keeps the bare name and the suffix then starts at 1, unlike NumberRenamer, whose
// first suffix is 2. After a reset the earlier names are forgotten.
TEST(ExportNameGenerator, CountsFromOneAndResets)
{
    ExportNameGenerator generator;
    EXPECT_EQ(generator.next_name("foo"), "foo");
    EXPECT_EQ(generator.next_name("foo"), "foo1");
    EXPECT_EQ(generator.next_name("foo"), "foo2");
    generator.reset();
    EXPECT_EQ(generator.next_name("foo"), "foo");
}

TEST(CharFreq, AlphabetsFollowTheCounts)
{
    // With no counts the alphabets keep their default order.
    NameMinifier empty = CharFreq().compile();
    EXPECT_EQ(empty.tail, NameMinifier::default_tail);
    EXPECT_EQ(empty.head, NameMinifier::default_head);

    CharFreq e;
    // Four uses put "e" first, and the single "x" still comes before letters that don't occur.
    e.scan("eeee x", 1);
    NameMinifier by_e = e.compile();
    EXPECT_EQ(by_e.head[0], 'e');
    EXPECT_EQ(by_e.tail[0], 'e');
    EXPECT_EQ(by_e.head[1], 'x');

    CharFreq zero;
    // "0" has the highest count and leads the tail, but it can't appear in the head because an
    // identifier can't start with a digit.
    zero.scan("000", 1);
    zero.scan("q", -1);
    NameMinifier by_zero = zero.compile();
    EXPECT_EQ(by_zero.tail[0], '0');
    EXPECT_EQ(by_zero.head.find('0'), std::string::npos);
    EXPECT_EQ(by_zero.tail.back(), 'q'); // negative counts sort last

    std::string text = "abc_$XYZ019 abc_$XYZ019 abc_$XY"; // 31 bytes
    CharFreq short_scan, long_scan;
    short_scan.scan(text, 2);
    // The extra 11 bytes are spaces and hyphens, which can't occur in a name, so the 42-byte text
    // must give the same counts as the 31-byte one.
    long_scan.scan(text + "    ----   ", 2);
    EXPECT_EQ(short_scan.counts, long_scan.counts);
}

TEST(NameMinifier, DefaultNames)
{
    // The first character has 54 choices and later ones 64, with the first changing fastest: 54 is
    // "aa", 55 is "ba" and 108 is "ab". Two-letter names cover 54 * 64 = 3456 numbers, so 54 +
    // 3456 = 3510 is the first with three letters.
    struct Case {
        uint64_t i;
        std::string_view name;
    } cases[] = {{0, "a"}, {25, "z"}, {26, "A"}, {53, "$"}, {54, "aa"}, {55, "ba"}, {107, "$a"}, {108, "ab"},
                 {3509, "$$"}, {3510, "aaa"}};
    for (const Case& c : cases)
        EXPECT_EQ(NameMinifier::default_number_to_minified_name(c.i), c.name) << c.i;
}

TEST(MinifyRenamer, SlotsNamedByFrequency)
{
    Fixture f;
    Ref nested_a = f.add("first");
    Ref nested_b = f.add("second");
    f.at(nested_a).nested_scope_slot = 0;
    f.at(nested_b).nested_scope_slot = 0; // sibling scopes share slot 0
    Ref hot = f.add("hot");
    Ref cold = f.add("cold");
    Ref upper = f.add("Component");
    f.at(upper).must_start_uppercase = true;
    Ref aliasing = f.add("alias");
    f.at(aliasing).alias = hot;
    Ref label = f.add("outer", Symbol::label);
    f.at(label).nested_scope_slot = 0;
    Ref priv = f.add("#secret", 9);
    f.at(priv).nested_scope_slot = 0;
    Ref global = f.add("window", Symbol::unbound);

    // Slots already present for each namespace: one for ordinary names (index 1), one for labels
    // (2) and one for private names (3). Names are given out separately in each, so "a" can be
    // used for hot and for the label, with "#a" beside them.
    std::array<uint32_t, 5> first_slots {0, 1, 1, 1, 0};
    MinifyRenamer renamer(f.map, first_slots, compute_initial_reserved_names(OutputFormat::cjs));
    std::vector<StableSymbolCount> top;
    std::vector<uint32_t> stable {0};
    renamer.accumulate_symbol_use_count(top, nested_a, 1, stable);
    renamer.accumulate_symbol_use_count(top, nested_b, 1, stable);
    renamer.accumulate_symbol_use_count(top, hot, 5, stable);
    renamer.accumulate_symbol_use_count(top, aliasing, 2, stable); // charged to hot
    renamer.accumulate_symbol_use_count(top, cold, 1, stable);
    renamer.accumulate_symbol_use_count(top, upper, 1, stable);
    renamer.accumulate_symbol_use_count(top, global, 9, stable); // never counted
    // Sorting comes before allocation so that slots are handed out in a fixed order. Names can be
    // assigned only after that, when both nested and top-level slots have their counts.
    MinifyRenamer::sort_stable_symbol_counts(top);
    ASSERT_TRUE(renamer.allocate_top_level_symbol_slots(top));
    ASSERT_TRUE(renamer.assign_names_by_frequency(CharFreq().compile()));

    // The two nested symbols add one use each to the slot they share. Its total of 2 puts it
    // between hot, with 5 + 2 = 7, and cold, with 1, which gives the names a, b and c.
    EXPECT_EQ(renamer.slots(1)[0].count, 2u);
    EXPECT_EQ(renamer.name_for_symbol(hot), "a");      // 7 uses
    EXPECT_EQ(renamer.name_for_symbol(aliasing), "alias"); // aliases print as declared; uses went to hot
    EXPECT_EQ(renamer.name_for_symbol(nested_a), "b");
    EXPECT_EQ(renamer.name_for_symbol(nested_b), "b");
    EXPECT_EQ(renamer.name_for_symbol(cold), "c");
    EXPECT_EQ(renamer.name_for_symbol(upper), "A");
    EXPECT_EQ(renamer.name_for_symbol(label), "a");
    EXPECT_EQ(renamer.name_for_symbol(priv), "#a");
    EXPECT_EQ(renamer.name_for_symbol(global), "window");
    Renamer r = Renamer::of(renamer);
    EXPECT_EQ(r.name_for_symbol(hot), "a");
}

TEST(MinifyRenamer, ReservedNamesAreSkipped)
{
    // Enough slots to reach the two-letter names "do", "if" and "in" in the default namespace and
    // in labels; slot i gets name i when nothing is skipped.
    Fixture f;
    // The slots for 54 * 12 = 648 names go past "if", which is number 54 + 5 * 54 + 8 = 332 when
    // nothing is skipped.
    const uint32_t count = 54 * 12;
    std::array<uint32_t, 5> first_slots {0, count, count, 0, 0};
    for (uint32_t i = 0; i < count; ++i)
        f.add("v");
    MinifyRenamer renamer(f.map, first_slots, compute_initial_reserved_names(OutputFormat::cjs));
    ASSERT_TRUE(renamer.assign_names_by_frequency(CharFreq().compile()));
    for (uint8_t ns : {uint8_t(1), uint8_t(2)}) {
        for (const SlotInfo& slot : renamer.slots(ns)) {
            EXPECT_NE(slot.name, "do");
            EXPECT_NE(slot.name, "if");
            EXPECT_NE(slot.name, "in");
            if (ns == 1) {
                EXPECT_NE(slot.name, "let");
            }
        }
    }
    // Slots with equal counts are named in index order.
    EXPECT_EQ(renamer.slots(1)[0].name, "a");
    EXPECT_EQ(renamer.slots(1)[1].name, "b");
}

} // namespace
} // namespace kiv

/*
 * Exercises the links by which merged symbols point at the symbol that replaced them, along with
 * the text, naming and slot rules that sit beside them. The map tests build one source of symbols,
 * set links by hand or through a merge, and then read the links back to see how the map rewrote
 * them. A link with the invalid tag means the symbol was never merged, which is a different state
 * from a null link.
 */
#include "toolchain/symbol.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

SymbolMap map_of(size_t count)
{
    SymbolMap map(1);
    map.symbols_for_source[0].resize(count);
    return map;
}
Ref r(uint32_t inner) { return Ref::make(0, inner); }

TEST(SymbolMap, FollowCompressesTheChain)
{
    SymbolMap map = map_of(4); // a -> b -> c -> d
    for (uint32_t i = 0; i < 3; ++i)
        map.symbols_for_source[0][i].link = r(i + 1);
    // A single follow from the head rewrites all three links to d, so later lookups take one step.
    EXPECT_EQ(map.follow(r(0)), r(3));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(map.symbols_for_source[0][i].link, r(3)) << i;
    EXPECT_EQ(map.follow(r(1)), r(3));
    EXPECT_EQ(map.follow(r(3)), r(3)); // unmerged follows to itself

    EXPECT_TRUE(map.follow(Ref::none()).is_null());
    // For this tag the two numbers are a text position and a length, not a source and a symbol.
    // Below, position 13 is just past the opening quote at 12, and length 2 gives "hi".
    Ref slice = Ref::make(12, 3, Ref::Tag::source_contents_slice);
    EXPECT_EQ(map.follow(slice), slice);
    EXPECT_EQ(map.get(slice), nullptr);
    EXPECT_EQ(ref_debug_text(slice), "Ref[inner=3, src=12, .source_contents_slice]");
    EXPECT_EQ(ref_debug_text(Ref::make(0, 5)), "Ref[inner=5, src=0, .symbol]");
    logger::Source source("f.js", "file", "0123456789ab\"hi\" rest");
    EXPECT_EQ(source_contents_slice_text(Ref::make(13, 2, Ref::Tag::source_contents_slice), source), "hi");
}

TEST(SymbolMap, FollowAllLeavesOneStepChains)
{
    SymbolMap map = map_of(5); // a -> b -> c, d -> c, e links to null
    map.symbols_for_source[0][0].link = r(1);
    map.symbols_for_source[0][1].link = r(2);
    map.symbols_for_source[0][3].link = r(2);
    map.symbols_for_source[0][4].link = Ref::none();
    map.follow_all();
    EXPECT_EQ(map.symbols_for_source[0][0].link, r(2));
    EXPECT_EQ(map.symbols_for_source[0][1].link, r(2));
    EXPECT_EQ(map.symbols_for_source[0][3].link, r(2));
    EXPECT_EQ(map.symbols_for_source[0][2].link.tag(), Ref::Tag::invalid);
    EXPECT_TRUE(map.symbols_for_source[0][4].link.is_null());
}

TEST(SymbolMap, Merge)
{
    SymbolMap map = map_of(3);
    auto& s = map.symbols_for_source[0];
    s[0].declared_name = "kept";
    s[0].must_keep_name = true;
    s[0].use_count_estimate = 2;
    s[1].declared_name = "other";
    s[1].use_count_estimate = 3;
    // The same symbol with one flag bit set. Merging must notice that and set no link, or the
    // symbol would point at itself and a follow would never end.
    Ref flagged { r(1).bits | (uint64_t(1) << 29) };
    EXPECT_EQ(map.merge(r(1), flagged).bits, flagged.bits);
    EXPECT_EQ(s[1].link.tag(), Ref::Tag::invalid);

    EXPECT_EQ(map.merge(r(0), r(1)), r(1));
    EXPECT_EQ(s[0].link, r(1));
    // Counts add up, 2 + 3 = 5, and the name that must be kept replaces the target's own.
    EXPECT_EQ(s[1].use_count_estimate, 5u);
    EXPECT_EQ(s[1].declared_name, "kept");
    EXPECT_TRUE(s[1].must_keep_name);

    // a already links to c (here 0 -> 1); merging a into b (2) links c to b as well.
    EXPECT_EQ(map.merge(r(0), r(2)), r(2));
    EXPECT_EQ(s[1].link, r(2));
    EXPECT_EQ(s[0].link, r(2));
}

TEST(SymbolMap, NamespacesAndBaseNames)
{
    Symbol symbol;
    symbol.kind = 0;
    EXPECT_EQ(symbol.slot_namespace(), 0);
    symbol.kind = 9;
    EXPECT_EQ(symbol.slot_namespace(), 3);
    symbol.kind = 17;
    EXPECT_EQ(symbol.slot_namespace(), 2);
    symbol.kind = 3;
    EXPECT_EQ(symbol.slot_namespace(), 1);
    symbol.must_keep_name = true;
    EXPECT_EQ(symbol.slot_namespace(), 0);

    EXPECT_EQ(module_base_name("index.js"), "index");
    // "index" says nothing about the module, so the directory name is used when the path has one.
    EXPECT_EQ(module_base_name("/a/index.js"), "a");
    EXPECT_EQ(module_base_name("/a/indexes.js"), "indexes");
    EXPECT_EQ(module_base_name("src/widgets/index.ts"), "widgets");
    EXPECT_EQ(module_base_name("src/main.ts"), "main");
}

TEST(SymbolMapDeathTest, OutOfRangeIndicesStop)
{
    SymbolMap map = map_of(1);
    map.symbols_for_source[0][0].link = r(7);
    EXPECT_DEATH(map.follow(r(0)), "index out of bounds");
}

} // namespace
} // namespace kiv

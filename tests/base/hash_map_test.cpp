/*
 * Tests wyhash in its final and early form and the two hash maps that rest on such hashes. The
 * array map keeps its entries in dense arrays, in insertion order until a removal, and finds them
 * by a scan or through a separate bucket index. The fingerprint map keeps a metadata byte per slot
 * and marks removed slots with tombstones. Small tests fix capacities, positions and key rules by
 * hand; long random runs then compare both maps with std::unordered_map, using fixed seeds so that
 * a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>

#include "base/array_hash_map.h"
#include "base/fingerprint_hash_map.h"
#include "base/wyhash.h"

using namespace kiv;

namespace {

// Expected values computed once by an independent re-implementation of both wyhash forms; the
// final-form values of "", "abc", a-z and 100 x 'a' are also the published reference values.
struct HashVector {
    std::string input;
    uint64_t seed;
    uint64_t final_form;
    uint64_t early_form;
};

// Objects in one file are initialised in the order of their definition, so these two strings must
// stay above hash_vectors, which copies them.
const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
const std::string digits80 = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

// Lengths 16 and 17, 31 and 32, and 48 and 49 lie at the edges where the two forms change path:
// the early form works in blocks of 32 bytes, the final one in blocks of 48.
const HashVector hash_vectors[] = {
    {"", 0, 0x0409638ee2bde459ULL, 0x0000000000000000ULL},
    {"a", 0, 0x28d2053309d28531ULL, 0x69f6286685d0d6e0ULL},
    {"abc", 0, 0x02a4f1d7cb516c72ULL, 0xc5f18ba91f94800dULL},
    {alphabet, 0, 0x774fa8c21ed6acd2ULL, 0xb2df2085c5433443ULL},
    {std::string(100, 'a'), 0, 0x6238bb11e26f12feULL, 0xd17bb1db5ce84c46ULL},
    {"message digest", 0, 0x41d032e1df79b67eULL, 0x7184c69e48ffbed5ULL},
    {"0123456789abcdef", 0, 0xc304e72c387cd229ULL, 0xf5987594a7646145ULL},
    {"0123456789abcdefg", 0, 0xb496f8f306600195ULL, 0x9b3eff4cebbe723cULL},
    {std::string(48, 'x'), 0, 0x971f37626c3afdceULL, 0x66b9467459ae1482ULL},
    {std::string(49, 'y'), 0, 0xe12fa8da238fcbebULL, 0x3963055c672261e6ULL},
    {std::string(31, 'z'), 0, 0xc86c26c891473525ULL, 0xcd043dbc0cf9313eULL},
    {std::string(32, 'w'), 0, 0xb9d0cb1c85e16794ULL, 0x13200fe8220c698eULL},
    {digits80, 0, 0x48662e17cabfab37ULL, 0x4daf59ecea0b9de8ULL},
    {"a", 1, 0xa8412d091b5fe0a9ULL, 0xbed235177f41d328ULL},
    {"abc", 2, 0x32dd92e4b2915153ULL, 0xbe348debe59b27c3ULL},
    {"message digest", 3, 0x8619124089a3a16bULL, 0x37320f657213a290ULL},
    {alphabet, 4, 0x7a43afb61d7f5f40ULL, 0xd0b270e1d8a7019cULL},
    {digits80, 6, 0xc39cab13b115aad3ULL, 0x829e9c148b75970eULL},
    {"hello world", 7, 0x322c4f69ae26cba6ULL, 0x470aad75d2f8004bULL},
};

} // namespace

TEST(Wyhash, KnownVectors)
{
    EXPECT_EQ(Wyhash::initial_state(0), 0x1ff5c2923a788d2cULL);
    for (const HashVector& v : hash_vectors) {
        SCOPED_TRACE(v.input.substr(0, 20) + " len " + std::to_string(v.input.size()));
        EXPECT_EQ(Wyhash::one_shot(v.seed, v.input), v.final_form);
        EXPECT_EQ(Wyhash::hash_seeded(v.input, v.seed), v.early_form);
        // The functions without a seed parameter use seed 0, so they can only be checked against
        // those rows.
        if (v.seed == 0) {
            // The 32-bit hash, which the string maps use as well, is the low half of the final
            // form.
            EXPECT_EQ(Wyhash::hash_u32(v.input), static_cast<uint32_t>(v.final_form));
            EXPECT_EQ(StringHashContext::hash(v.input), static_cast<uint32_t>(v.final_form));
            EXPECT_EQ(Wyhash::hash(v.input), v.early_form);
        }
    }
}

TEST(Wyhash, StreamingEqualsOneShotForEverySplit)
{
    std::string input;
    // Gives printable characters from '!' to 'z'. The text repeats after 90 bytes, which is no
    // multiple of 48, so successive blocks differ and swapping them would change the hash.
    for (int i = 0; i < 200; i++)
        input.push_back(static_cast<char>('!' + (i * 7) % 90));
    // The lengths surround 16 and the multiples of 48, where buffered bytes become a full block or
    // a short tail.
    for (size_t len : {0u, 1u, 15u, 16u, 17u, 47u, 48u, 49u, 95u, 96u, 97u, 150u, 200u}) {
        std::string_view whole(input.data(), len);
        const uint64_t expected = Wyhash::one_shot(0, whole);
        // Splits at 0 and at len make one of the two updates empty, which must leave the hash
        // unchanged.
        for (size_t split = 0; split <= len; split++) {
            Wyhash h = Wyhash::init(0);
            h.update(whole.substr(0, split));
            h.update(whole.substr(split));
            ASSERT_EQ(h.final(), expected) << "len " << len << " split " << split;
        }
        // Byte by byte, and finishing twice gives the same value.
        Wyhash h = Wyhash::init(0);
        for (char c : whole)
            h.update(std::string_view(&c, 1));
        EXPECT_EQ(h.final(), expected);
        // Finishing must work on a copy of the state or leave it as it was, or the second call
        // would differ.
        EXPECT_EQ(h.final(), expected);
    }
}

TEST(Wyhash, LowercaseHashEqualsHashOfLoweredBytes)
{
    // 48 letters fill one block exactly, and the last text, 118 bytes long, runs over several. It
    // ends in '[' and '@', the direct neighbours of Z and A, which must stay as they are.
    for (std::string text : {std::string(""), std::string("Content-Type"), std::string(48, 'Q'),
             std::string("MiXeD-CaSe-") + std::string(100, 'Z') + "tail[]@"}) {
        std::string lowered = text;
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        EXPECT_EQ(Wyhash::hash_lowercase_u32(text), Wyhash::hash_u32(lowered)) << text;
    }
    auto [owned, hash] = Wyhash::hash_lowercase_owned("Content-TYPE");
    EXPECT_EQ(owned.view(), "content-type");
    EXPECT_EQ(hash, Wyhash::one_shot(0, "content-type"));
    auto [empty, empty_hash] = Wyhash::hash_lowercase_owned("");
    // An empty text needs no allocation, yet it still gets the ordinary hash of empty input.
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_EQ(empty_hash, 0x0409638ee2bde459ULL);
    // Only A-Z are folded.
    EXPECT_NE(Wyhash::hash_lowercase_u32("\xC9"), Wyhash::hash_u32("\xE9"));
}

TEST(Wyhash, HashShortIsTheTailOfTheEarlyForm)
{
    // For 17..31 bytes there are no whole blocks: the early form is mum(hash_short(0, ...) ^ len, P4).
    std::string text = "0123456789abcdefghijklmnopqrstu";
    for (size_t len = 17; len <= 31; len++) {
        uint64_t s = Wyhash::hash_short(0, reinterpret_cast<const uint8_t*>(text.data()), len);
        unsigned __int128 p = static_cast<unsigned __int128>(s ^ len) * 0x1d8e4e27c47d124fULL;
        uint64_t folded = static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
        EXPECT_EQ(folded, Wyhash::hash(std::string_view(text.data(), len))) << len;
    }
}

TEST(TaggedKey, KindsAreDistinctKeys)
{
    ArrayHashMap<TaggedKey, int> map;
    // The same value 42 is stored under four kinds, so the kind has to take part in both the hash
    // and the comparison. The order matters below: kind 5 lands at position 1 and kind 3 at
    // position 3, the last.
    map.put(TaggedKey {42, 4}, 1);
    map.put(TaggedKey {42, 5}, 2);
    map.put(TaggedKey {42, 0}, 3);
    map.put(TaggedKey {42, 3}, 4);
    EXPECT_EQ(map.count(), 4u);
    EXPECT_NE(TaggedKey::hash(42, 4), TaggedKey::hash(42, 5));
    EXPECT_NE(TaggedKey::hash(42, 0), TaggedKey::hash(42, 3));
    // Hand-computed: kind 4 -> variant 0, so h = (0 + 7) * K rotated by 26.
    const uint64_t K = 0xf1357aea2e62a9c5ULL;
    EXPECT_EQ(TaggedKey::hash(7, 4), static_cast<uint32_t>(std::rotl(uint64_t(7) * K, 26)));
    // Kind 1 mixes in 2 and then 1 ahead of the value, by the same multiply and add.
    EXPECT_EQ(TaggedKey::hash(7, 1), static_cast<uint32_t>(std::rotl(((2 * K + 1) * K + 7) * K, 26)));

    auto removed = map.swap_remove_tagged_key(42, 5);
    ASSERT_TRUE(removed);
    // A removal returns the position that the entry had.
    EXPECT_EQ(*removed, 1u);
    EXPECT_EQ(*map.get(TaggedKey {42, 3}), 4); // the last entry moved into position 1
    EXPECT_EQ(map.get_index(TaggedKey {42, 3}), 1u);
    EXPECT_FALSE(map.swap_remove_tagged_key(42, 5));
    EXPECT_EQ(map.count(), 3u);
}

TEST(ArrayHashMap, KeepsInsertionOrderAndBuildsIndexAtNinthEntry)
{
    StringArrayHashMap<int> map;
    std::vector<std::string> names;
    for (int i = 0; i < 8; i++) {
        names.push_back("key-" + std::to_string(i * 37));
        EXPECT_FALSE(map.put(names.back(), i));
    }
    // With up to eight entries there is no index and lookups go through the entries themselves.
    EXPECT_FALSE(map.has_index());
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(map.get_index(names[i]), static_cast<uint32_t>(i));

    names.push_back("ninth");
    map.put(names.back(), 8);
    ASSERT_TRUE(map.has_index());
    // The index is sized for the room in the key array, which may be more than nine, so that the
    // two do not run out at different times.
    const size_t expected_buckets = IndexTable::capacity_to_buckets(std::max<size_t>(9, map.keys_capacity()));
    EXPECT_EQ(map.index()->buckets(), expected_buckets);
    EXPECT_GE(map.index()->buckets(), 16u);
    // Eight buckets take only 7 entries, so 9 entries need 16, and those take 14.
    EXPECT_EQ(IndexTable::capacity_to_buckets(9), 16u);
    EXPECT_EQ(IndexTable::bucket_mask_to_capacity(15), 14u);
    EXPECT_EQ(map.index()->items, 9u);

    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(map.key_at(i), names[i]);
        EXPECT_EQ(map.get_index(names[i]), static_cast<uint32_t>(i));
        EXPECT_EQ(*map.get(names[i]), i);
    }
    EXPECT_FALSE(map.get_index("absent"));
    EXPECT_FALSE(map.get_index("key-3")); // prefix of nothing stored
}

TEST(ArrayHashMap, CapacityRuleOfTheIndex)
{
    // A table is filled to at most 7/8: 16 buckets take 14 entries and 32 take 28, so 15 and 29
    // move on to the next power of two. The smallest table has 4 buckets and takes 3.
    struct Case {
        size_t capacity;
        size_t buckets;
    } cases[] = {{1, 4}, {3, 4}, {4, 8}, {7, 8}, {8, 16}, {14, 16}, {15, 32}, {28, 32}, {29, 64}};
    for (const Case& c : cases)
        EXPECT_EQ(IndexTable::capacity_to_buckets(c.capacity), c.buckets) << c.capacity;
    // For the small tables the capacity equals the mask, which leaves one bucket free; from 16
    // buckets on it is 7/8 of them, as in 32 * 7/8 = 28.
    EXPECT_EQ(IndexTable::bucket_mask_to_capacity(3), 3u);
    EXPECT_EQ(IndexTable::bucket_mask_to_capacity(7), 7u);
    EXPECT_EQ(IndexTable::bucket_mask_to_capacity(31), 28u);
}

TEST(ArrayHashMap, SwapRemove)
{
    // The same steps run without and with an index, since a removal must give the same positions
    // either way.
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "with index" : "without index");
        StringArrayHashMap<int> map;
        map.put("a", 0);
        map.put("b", 1);
        map.put("c", 2);
        if (indexed)
            map.build_index();
        // Removing the last entry moves nothing.
        EXPECT_EQ(map.swap_remove("c"), 2u);
        EXPECT_EQ(map.count(), 2u);
        EXPECT_EQ(map.key_at(0), "a");
        EXPECT_EQ(map.key_at(1), "b");
        map.put("c", 2);
        // Removing entry 0 of three moves entry 2 to position 0.
        EXPECT_EQ(map.swap_remove("a"), 0u);
        // Filling the gap with the last entry avoids shifting the rest, at the price of insertion
        // order.
        EXPECT_EQ(map.key_at(0), "c");
        EXPECT_EQ(map.value_at(0), 2);
        // With an index, the bucket of "c" has to be changed from position 2 to 0, or this lookup
        // would return a position past the end.
        EXPECT_EQ(map.get_index("c"), 0u);
        EXPECT_EQ(map.get_index("b"), 1u);
        EXPECT_FALSE(map.get_index("a"));
        EXPECT_FALSE(map.swap_remove("a"));
        EXPECT_EQ(map.count(), 2u);
        // Removing neither builds an index nor drops one.
        EXPECT_EQ(map.has_index(), indexed);
    }
}

TEST(ArrayHashMap, GetOrPutAndPutOnStringKeys)
{
    StringArrayHashMap<> set;
    // A miss adds the key at once; found tells the caller whether the entry is new.
    auto first = set.get_or_put("name");
    EXPECT_FALSE(first.found);
    auto again = set.get_or_put("name");
    EXPECT_TRUE(again.found);
    EXPECT_EQ(again.index, first.index);
    EXPECT_EQ(set.count(), 1u);

    std::string transient = "copied";
    set.get_or_put(transient);
    // The new text has the same length and overwrites the characters in place, so a map that had
    // kept only a view would now hold "xxxxxx".
    transient.assign("xxxxxx");
    EXPECT_TRUE(set.contains("copied")); // the map owns its own copy

    auto empty = set.get_or_put("");
    EXPECT_FALSE(empty.found);
    EXPECT_EQ(empty.key->size(), 0u);
    EXPECT_EQ(empty.key->data(), nullptr); // an empty key owns no storage
    EXPECT_TRUE(set.get_or_put("").found);

    StringArrayHashMap<std::string> env;
    env.put("PATH", std::string_view("/bin"));
    env.put("HOME", std::string_view("/root"));
    // put returns true when the key was there already. The value is replaced and the entry keeps
    // its position, 0.
    EXPECT_TRUE(env.put("PATH", std::string_view("/usr/bin:/bin")));
    EXPECT_EQ(env.get_index("PATH"), 0u);
    EXPECT_EQ(*env.get("PATH"), "/usr/bin:/bin");
    EXPECT_EQ(env.count(), 2u);
}

TEST(ArrayHashMap, CloneIsDeep)
{
    StringArrayHashMap<int> map;
    for (int i = 0; i < 20; i++)
        map.put("k" + std::to_string(i), i);
    StringArrayHashMap<int> copy = map.clone();
    // Changing the source after the clone shows that nothing is shared: the copy must keep value 3
    // for k3 and still have k0 at position 0.
    map.put("k3", 300);
    map.swap_remove("k0");
    EXPECT_EQ(copy.count(), 20u);
    ASSERT_TRUE(copy.has_index());
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(copy.key_at(i), "k" + std::to_string(i));
        EXPECT_EQ(*copy.get("k" + std::to_string(i)), i);
        EXPECT_NE(copy.key_at(i).data(), std::string_view("k" + std::to_string(i)).data());
    }
    // The copy is sized for its 20 entries, whatever spare room the source had.
    EXPECT_EQ(copy.keys_capacity(), 20u);
}

TEST(ArrayHashMap, AdaptedLookupOnOutsideKeys)
{
    std::vector<uint32_t> outside = {900, 17, 5000, 3};
    // Must be the hash that the entries are stored with; the lookups below pass it in again.
    auto hash_of = [](uint32_t v) { return AutoHashContext<uint32_t>::hash(v); };
    // Entry i stands for outside[i] and stores that value's hash.
    ArrayHashMap<uint32_t, Void> adapted;
    for (uint32_t i = 0; i < outside.size(); i++) {
        auto r = adapted.get_or_put_hashed(hash_of(outside[i]), i);
        EXPECT_FALSE(r.found);
    }
    for (bool indexed : {false, true}) {
        // The index has to be built from the stored hashes. The keys are only the numbers 0 to 3,
        // and hashing those would put the entries where the hash of the outside value does not
        // lead.
        if (indexed)
            adapted.build_index();
        // The stored key i selects outside[i], and that value is compared with the one sought.
        // This way the map can index data that it does not hold itself.
        for (uint32_t i = 0; i < outside.size(); i++)
            EXPECT_EQ(adapted.get_index_adapted(hash_of(outside[i]), outside, outside[i]), i);
        EXPECT_FALSE(adapted.get_index_adapted(hash_of(4), outside, 4));
    }
}

TEST(ArrayHashMap, EnsureUnusedCapacityAndReindex)
{
    ArrayHashMap<uint64_t, uint64_t> map;
    for (uint64_t i = 0; i < 20; i++)
        map.put(i * 977, i);
    const IndexTable* before = map.index();
    map.ensure_unused_capacity(0);
    // The same address means that reserving nothing did not rebuild the index.
    EXPECT_EQ(map.index(), before);
    map.ensure_unused_capacity(1000);
    // growth_left is the number of insertions the index can still take before it must be rebuilt
    // or enlarged.
    EXPECT_GE(map.index()->growth_left, 1000u);
    const IndexTable* grown = map.index();
    for (uint64_t i = 20; i < 1020; i++)
        map.put(i * 977, i);
    EXPECT_EQ(map.index(), grown); // no growth was needed
    // Rebuilds the index from the entries, after which each key must still be found.
    map.re_index();
    for (uint64_t i = 0; i < 1020; i++)
        ASSERT_EQ(*map.get(i * 977), i);
}

// Randomised comparison against std::unordered_map, with enough removals to exercise deleted
// buckets, in-place rehashes and growth.
template<typename Map, typename MakeKey>
void compare_with_unordered_map(Map& map, MakeKey make_key, uint32_t seed)
{
    using Key = decltype(make_key(0));
    std::unordered_map<Key, uint64_t> reference;
    std::mt19937 rng(seed);
    for (int step = 0; step < 60000; step++) {
        uint32_t r = rng();
        // 3000 possible keys over 60000 steps make keys return often, so replacing, removing and
        // looking up meet both present and absent keys.
        Key key = make_key(r % 3000);
        // Higher bits of the same random number choose the action: half of the steps insert, a
        // quarter remove and a quarter look up.
        switch ((r >> 16) % 4) {
        case 0:
        case 1: {
            uint64_t value = rng();
            bool existed = map.put(key, value);
            EXPECT_EQ(existed, reference.count(key) == 1);
            reference[key] = value;
            break;
        }
        case 2: {
            auto removed = map.swap_remove(key);
            // The erase inside the assertion is needed: it keeps the reference in step with the
            // map, and the macro evaluates it once.
            ASSERT_EQ(removed.has_value(), reference.erase(key) == 1);
            break;
        }
        default: {
            auto* v = map.get(key);
            auto it = reference.find(key);
            ASSERT_EQ(v != nullptr, it != reference.end());
            if (v) {
                ASSERT_EQ(*v, it->second);
            }
        }
        }
        ASSERT_EQ(map.count(), reference.size());
    }
    for (auto& [key, value] : reference)
        ASSERT_EQ(*map.get(key), value);
    // Positions agree with the key arrays.
    for (uint32_t i = 0; i < map.count(); i++) {
        // The explicit Key is there for string maps, where key_at returns a view and not a
        // std::string.
        ASSERT_EQ(map.get_index(Key(map.key_at(i))), i);
    }
    if (map.has_index()) {
        // items counts live entries only, so it must match the map even after many removals have
        // left deleted buckets.
        EXPECT_EQ(map.index()->items, map.count());
    }
}

TEST(ArrayHashMap, RandomisedIntegerKeys)
{
    ArrayHashMap<uint64_t, uint64_t> map;
    compare_with_unordered_map(map, [](uint32_t k) { return uint64_t(k) * 0x10001; }, 1);
}

TEST(ArrayHashMap, RandomisedStringKeys)
{
    StringArrayHashMap<uint64_t> map;
    compare_with_unordered_map(map, [](uint32_t k) { return "entry/" + std::to_string(k); }, 2);
}

TEST(ArrayHashMap, SmallTablesThroughExplicitIndex)
{
    // An explicitly built index on a small map has fewer than 8 buckets; group reads see mirrored bytes.
    for (int n = 0; n <= 8; n++) {
        ArrayHashMap<int, int> map;
        // Built while the map is still empty, so the insertions that follow go through the index
        // from the first one and make it grow.
        map.build_index();
        for (int i = 0; i < n; i++)
            map.put(i, i * 10);
        for (int i = 0; i < n; i++)
            ASSERT_EQ(*map.get(i), i * 10);
        // Removing the even keys moves later entries into the gaps while the loop runs, and the
        // odd keys must survive that.
        for (int i = 0; i < n; i += 2)
            map.swap_remove(i);
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(map.get(i) != nullptr, i % 2 == 1);
        }
    }
}

// ---- FingerprintHashMap ----


TEST(FingerprintHashMap, GrowthRule)
{
    FingerprintHashMap<uint64_t, uint64_t> map;
    EXPECT_EQ(map.capacity(), 0u);
    map.put(1, 10);
    EXPECT_EQ(map.capacity(), 8u);
    // Eight slots take 6 entries and sixteen take 12; available is what is left of that limit.
    EXPECT_EQ(map.available() + map.count(), 6u);
    for (uint64_t k = 2; k <= 6; k++)
        map.put(k, k * 10);
    EXPECT_EQ(map.capacity(), 8u);
    EXPECT_EQ(map.available(), 0u);
    map.put(7, 70); // the seventh insertion doubles the map
    EXPECT_EQ(map.capacity(), 16u);
    EXPECT_EQ(map.available() + map.count(), 12u);
    for (uint64_t k = 1; k <= 7; k++)
        EXPECT_EQ(*map.get(k), k * 10);
    // Replacing hands back the previous value and takes no room.
    const uint32_t available = map.available();
    EXPECT_EQ(map.put(3, 33), std::optional<uint64_t>(30));
    EXPECT_EQ(map.available(), available);

    const uint64_t capacity = map.capacity();
    // Reserving nothing changes no capacity, and further down it does not even allocate a first
    // table for an empty map.
    map.reserve(0);
    EXPECT_EQ(map.capacity(), capacity);
    map.reserve(100);
    EXPECT_GE(map.available(), 100u);
    // The new size is worked out for the 7 entries present plus the 100 reserved.
    EXPECT_EQ(map.capacity(), (FingerprintHashMap<uint64_t, uint64_t>::capacity_for_size(107)));

    FingerprintHashMap<uint64_t> empty;
    empty.reserve(0);
    EXPECT_EQ(empty.capacity(), 0u);
}

TEST(FingerprintHashMap, TombstonesAreReusedAndStillTakeRoom)
{
    // Identity hash: keys 1 and 9 collide in an 8-slot map.
    FingerprintHashMap<uint32_t, uint64_t, FingerprintU32IdentityContext> map;
    // Key 1 goes to slot 1. Key 9 is also 1 modulo 8, finds that slot taken and moves on to slot
    // 2.
    map.put(1, 100);
    map.put(9, 900);
    // The top bit marks a slot in use and the low seven bits hold the fingerprint, so both keys
    // show the same byte and only comparing the keys tells them apart.
    EXPECT_EQ(map.metadata_at(1), 0x80); // fingerprint of an identity hash is 0
    EXPECT_EQ(map.metadata_at(2), 0x80);
    EXPECT_EQ(map.key_at(1), 1u);
    EXPECT_EQ(map.key_at(2), 9u);
    const uint32_t available = map.available();
    EXPECT_TRUE(map.remove(1));
    EXPECT_EQ(map.metadata_at(1), 1); // a tombstone, never free
    // Were the removed slot marked free, the search for 9 would stop there and miss it.
    EXPECT_EQ(*map.get(9), 900u);     // the probe passes over it
    EXPECT_FALSE(map.remove(1));
    map.put(17, 1700); // probes 1 (tombstone), 2 (9), 3 (free): lands in the tombstone
    EXPECT_EQ(map.key_at(1), 17u);
    // The map holds two entries as before, yet has one place less: the removal gave no room back,
    // and the insertion took one although it reused a slot.
    EXPECT_EQ(map.available(), available - 1);
}

TEST(FingerprintHashMap, KeyKinds)
{
    // Reference words that differ only in bits 28 to 30 are one key.
    FingerprintHashMap<uint64_t, WordPair, FingerprintRefWordContext> parser;
    EXPECT_FALSE(parser.put(0x1234'0000'0abcULL, WordPair {1, 2}));
    // 5 << 28 sets bits 28 and 30, which are ignored, so this replaces the entry and returns the
    // old pair.
    auto previous = parser.put(0x1234'0000'0abcULL | (uint64_t(5) << 28), WordPair {3, 4});
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->a, 1u);
    EXPECT_EQ(parser.count(), 1u);

    FingerprintHashMap<WordPair, Void, FingerprintWordPairContext> pairs;
    EXPECT_FALSE(pairs.put_new(WordPair {1, 2}));
    // put_new returns true when the key was already present. The next line shows that the order
    // within a pair matters.
    EXPECT_TRUE(pairs.put_new(WordPair {1, 2}));
    EXPECT_FALSE(pairs.put_new(WordPair {2, 1}));

    FingerprintHashMap<StringPairByte<std::string>, std::string, FingerprintStringPairByteContext> expectations;
    expectations.put({"file.test.ts", "name", 1}, "a");
    expectations.put({"file.test.ts", "name", 2}, "b");
    // Run together, the two texts read the same as in the first key, so the boundary between them
    // must count in the comparison.
    expectations.put({"file.test.tsn", "ame", 1}, "c");
    EXPECT_EQ(expectations.count(), 3u);
    EXPECT_EQ(*expectations.get({"file.test.ts", "name", 2}), "b");

    Identifier16 id;
    for (int i = 0; i < 16; i++)
        id.bytes[i] = static_cast<uint8_t>(i * 17);
    FingerprintHashMap<Identifier16, uint64_t, FingerprintIdentifier16Context> blobs;
    blobs.put(id, 5);
    Identifier16 other = id;
    // Only the last byte differs, so a comparison that stopped early would take the two for the
    // same key.
    other.bytes[15] ^= 1;
    EXPECT_EQ(*blobs.get(id), 5u);
    EXPECT_EQ(blobs.get(other), nullptr);

    // Hand-computed hashes of the integer kinds.
    using fingerprint_hash::fold;
    EXPECT_EQ(FingerprintU64Context::hash(12345), fold(12345, 0x1d8e4e27c47d124fULL));
    EXPECT_EQ(FingerprintWordTripleContext::hash({1, 2, 3}), fold(fold(fold(1) ^ 2) ^ 3));
    // This map uses the full 64 bits of the final wyhash with seed 0, the same value as in the
    // table above.
    EXPECT_EQ(FingerprintStringContext::hash("abc"), 0x02a4f1d7cb516c72ULL);
}

TEST(FingerprintHashMap, RandomisedAgainstUnorderedMap)
{
    FingerprintHashMap<std::string, uint64_t, FingerprintStringContext> strings;
    FingerprintHashMap<uint64_t, uint64_t> integers;
    std::unordered_map<uint64_t, uint64_t> reference;
    std::mt19937_64 rng(3);
    for (int step = 0; step < 80000; step++) {
        uint64_t r = rng();
        // Multiplying by an odd constant is reversible in 64 bits, so the 4000 numbers stay
        // distinct while their bits are spread out.
        uint64_t key = (r % 4000) * 0x9e3779b97f4a7c15ULL;
        std::string skey = "k" + std::to_string(key);
        // Two of the five cases insert and two remove, so the maps stay partly filled and
        // tombstones keep arising.
        switch ((r >> 32) % 5) {
        case 0:
        case 1: {
            uint64_t value = rng();
            // put returns the previous value if there was one, which is compared with the
            // reference before the reference is updated.
            auto prev = integers.put(key, value);
            auto sprev = strings.put(skey, value);
            auto it = reference.find(key);
            ASSERT_EQ(prev.has_value(), it != reference.end());
            ASSERT_EQ(sprev.has_value(), it != reference.end());
            if (prev) {
                ASSERT_EQ(*prev, it->second);
            }
            reference[key] = value;
            break;
        }
        case 2:
        case 3: {
            // The result is kept because two maps have to be compared with it, and a second erase
            // would return 0.
            bool present = reference.erase(key) == 1;
            ASSERT_EQ(integers.remove(key), present);
            ASSERT_EQ(strings.remove(skey), present);
            break;
        }
        default: {
            auto it = reference.find(key);
            uint64_t* v = integers.get(key);
            uint64_t* sv = strings.get(skey);
            ASSERT_EQ(v != nullptr, it != reference.end());
            ASSERT_EQ(sv != nullptr, it != reference.end());
            if (v) {
                ASSERT_EQ(*v, it->second);
                ASSERT_EQ(*sv, it->second);
            }
        }
        }
        ASSERT_EQ(integers.count(), reference.size());
        ASSERT_EQ(strings.count(), reference.size());
    }
    size_t seen = 0;
    // The counter catches entries that are skipped or visited twice, and reference.at throws for a
    // key that should not be there.
    integers.for_each([&](uint64_t k, uint64_t v) {
        seen++;
        EXPECT_EQ(reference.at(k), v);
    });
    EXPECT_EQ(seen, reference.size());
}

TEST(ArrayHashMap, OwnedStdStringKeys)
{
    ArrayHashMap<std::string, int> map;
    // Twelve entries are past the limit of eight, so these lookups and the removal go through the
    // index.
    for (int i = 0; i < 12; i++)
        map.put("k" + std::to_string(i), i);
    EXPECT_EQ(*map.get("k11"), 11);
    EXPECT_EQ(map.swap_remove("k0"), 0u);
    // k11 was the last entry and filled the gap at position 0.
    EXPECT_EQ(map.key_at(0), "k11");
}

TEST(ArrayHashMap, ChurnAtSteadySizeRehashesInPlace)
{
    // Removals leave deleted buckets; once they use up the free room the index is rehashed in
    // place instead of growing, so the bucket count stays bounded.
    ArrayHashMap<uint64_t, uint64_t> map;
    std::vector<uint64_t> live;
    std::mt19937_64 rng(11);
    for (int i = 0; i < 100; i++) {
        // The value is the key with its lowest bit flipped, so it can be checked later without a
        // second table.
        live.push_back(rng());
        map.put(live.back(), live.back() ^ 1);
    }
    size_t max_buckets = 0;
    for (int step = 0; step < 100000; step++) {
        size_t victim = rng() % live.size();
        // One entry goes out and one comes in, so there are 100 entries after each step and growth
        // could only come from deleted buckets.
        ASSERT_TRUE(map.swap_remove(live[victim]));
        live[victim] = rng();
        map.put(live[victim], live[victim] ^ 1);
        max_buckets = std::max(max_buckets, map.index()->buckets());
    }
    // 100 entries fit in 128 buckets, which take 112, so the bound allows a single doubling.
    EXPECT_LE(max_buckets, 256u);
    EXPECT_EQ(map.count(), 100u);
    for (uint64_t k : live)
        ASSERT_EQ(*map.get(k), k ^ 1);
}

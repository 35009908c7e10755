// Packed version strings, versions and ranges: the documented edge cases.

#include <gtest/gtest.h>

#include <string>

#include "base/wyhash.h"
#include "formats/semver_range.h"
#include "formats/semver_string.h"
#include "formats/semver_version.h"

namespace kiv::semver {
namespace {

// A parsed Version can hold packed strings that are only an offset and length into the text it was
// parsed from, so the buffer passed here must be that same text, or the tags print other bytes.
std::string show(const Version& v, std::string_view buffer)
{
    fmt::StringSink sink;
    v.display(buffer, sink);
    return sink.text;
}

// The same pairing holds for a range: pass the text given to Query::parse, since the tags of its
// bounds resolve against it.
std::string show(const QueryGroup& g, std::string_view buffer)
{
    fmt::StringSink sink;
    g.display(buffer, sink);
    return sink.text;
}

TEST(SemverString, PackedForms)
{
    // The first character lands in the lowest byte: 'a' is 0x61, 'b' 0x62, 'c' 0x63, giving
    // 0x636261. The bytes above stay zero, which is also why the empty text is the word 0.
    EXPECT_EQ(String::init("abc", "abc").word(), 0x0000000000636261ULL);
    EXPECT_EQ(String::init("", "").word(), 0u);

    const std::string eight_ascii = "abcdefgh";
    const String a = String::init(eight_ascii, eight_ascii);
    EXPECT_TRUE(a.is_inline());
    EXPECT_EQ(a.slice(eight_ascii), eight_ascii);

    // Also eight bytes, but the last one, 0xE9, has its top bit set. In an inline word that bit
    // would be bit 63, the mark of the external form, so this text has to be stored as offset and
    // length.
    const std::string eight_high = "abcdefg\xE9";
    const String b = String::init(eight_high, eight_high);
    EXPECT_TRUE(b.is_external());
    EXPECT_EQ(b.external_length(), 8u);
    EXPECT_EQ(b.slice(eight_high), eight_high);

    const std::string buffer = "0123456789abcdefNINE_BYTE";
    const String c = String::init(buffer, std::string_view(buffer).substr(16, 9));
    // The low 32 bits hold the offset 16 (0x10), the bits above them the length 9, and bit 63
    // marks the word as external.
    EXPECT_EQ(c.word(), 0x8000000900000010ULL);
    EXPECT_EQ(c.slice(buffer), "NINE_BYTE");

    // A stretch past the buffer's end reads as empty.
    const String outside = String::init_external(10, 5);
    // Offset 10 plus length 5 needs 15 bytes, one more than this buffer has.
    const std::string fourteen(14, 'x');
    EXPECT_EQ(outside.slice(fourteen), "");
    EXPECT_EQ(outside.hash(fourteen), Wyhash::hash_u32(""));
    // eql answers false here even for a string against itself, while order below reads the same
    // stretch as empty and gives 0. The two are not interchangeable for a stretch that does not
    // fit.
    EXPECT_FALSE(String::eql(outside, fourteen, outside, fourteen));
    EXPECT_EQ(String::order(outside, fourteen, String {}, ""), 0);
}

TEST(SemverString, EqualityAndOrder)
{
    const std::string left = "xx-a-long-external-text";
    const std::string right = "a-long-external-text";
    // The text starts at offset 3 here and at offset 0 in the other buffer, so the two words
    // differ. Equality and hash must therefore come from the bytes, each string read through its
    // own buffer.
    const String l = String::init(left, std::string_view(left).substr(3));
    const String r = String::init(right, right);
    EXPECT_TRUE(String::eql(l, left, r, right));
    EXPECT_EQ(l.hash(left), Wyhash::hash_u32("a-long-external-text"));
    // Inline against external is never equal, whatever the bytes.
    EXPECT_FALSE(String::eql(String::init_inline("abc"), "", String::init_external(0, 3), "abc"));

    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // The pairs cover a difference in the last byte, a prefix sorting below the longer text, and
    // external texts. The "\xff" row needs an unsigned comparison: as a signed char 0xff is -1 and
    // would sort below "a".
    for (const Case& c : {Case {"abc", "abd", -1}, Case {"abc", "ab", 1}, Case {"", "", 0},
             Case {"abcdefghijk", "abcdefghijk", 0}, Case {"\xff", "a", 1}}) {
        const String a = String::init(c.a, c.a);
        const String b = String::init(c.b, c.b);
        EXPECT_EQ(String::order(a, c.a, b, c.b), c.expected) << c.a << " " << c.b;
    }

    // Equal non-zero hashes decide without the bytes; a zero hash means the bytes decide.
    const ExternalString x {String::init_external(0, 20), 42};
    const ExternalString y {String::init_external(0, 20), 42};
    EXPECT_EQ(ExternalString::order(x, "", y, "zzzz"), 0);
    // Both hashes are zero and therefore equal, yet the result must be -1. The texts are inline,
    // so the empty buffers are enough to compare them.
    const ExternalString x0 {String::init_inline("a"), 0};
    const ExternalString y0 {String::init_inline("b"), 0};
    EXPECT_EQ(ExternalString::order(x0, "", y0, ""), -1);
}

TEST(SemverString, StoredHashIsTheEarlierWyhash)
{
    // Values of the five-constant form (32-byte rounds) with seed 0, one per tail class.
    for (const char* text : {"", "a", "abcdefgh", "abcdefghijklmnop", "abcdefghijklmnopqrstu",
             "abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz0123456789"}) {
        // The lengths run 0, 1, 8, 16, 21, 31 and 36, so both sides of the 32-byte round are
        // reached: 31 is all tail, and 36 is one full round with 4 bytes left.
        EXPECT_EQ(string_hash(text), Wyhash::hash(text)) << text;
    }
    EXPECT_NE(string_hash("react"), string_hash("reacts"));
}

TEST(SemverString, BuilderDeduplicatesLongTexts)
{
    LockfileStringBuilder builder;
    const std::string twenty = "twenty-bytes-of-text";
    const String first = builder.append(twenty);
    const size_t after_first = builder.bytes.size();
    const String second = builder.append(twenty);
    // The second append must return the offset of the first copy. Equal text at a new offset would
    // not do, as the size check below shows.
    EXPECT_EQ(first, second);
    EXPECT_EQ(builder.bytes.size(), after_first);
    EXPECT_EQ(after_first, 20u);
    EXPECT_EQ(first.slice(builder.bytes.view()), twenty);

    // Short texts never touch the pool.
    EXPECT_TRUE(builder.append("short").is_inline());
    // The one entry is the twenty-byte text; "short" fits in the word and added none.
    EXPECT_EQ(builder.pool.count(), 1u);
    const ExternalString hashed = builder.append_external("short");
    EXPECT_EQ(hashed.hash, string_hash("short"));

    // Two texts claimed to share one hash still keep their own bytes.
    const String other = builder.append_with_hash("another-long-text-here", string_hash(twenty));
    // The hash passed in is that of the twenty-byte text, so a lookup trusting the hash alone
    // would hand back those bytes instead.
    EXPECT_EQ(other.slice(builder.bytes.view()), "another-long-text-here");

    ByteList list;
    // init_append does no lookup, so the same text is stored twice: 20 + 20 = 40 bytes.
    String::init_append(list, twenty);
    String::init_append(list, twenty);
    EXPECT_EQ(list.size(), 40u);

    // Many distinct texts grow the pool past its first capacity.
    for (int i = 0; i < 100; i++)
        builder.append("long-distinct-text-" + std::to_string(i));
    // One entry for the twenty-byte text plus 100 from the loop. The text appended under a
    // borrowed hash has its bytes in the list but no entry in the pool.
    EXPECT_EQ(builder.pool.count(), 101u);
    // The pool stays at most four fifths full. With 101 entries, 505 <= 4 * capacity needs a
    // capacity of at least 127.
    EXPECT_LE(builder.pool.count() * 5, builder.pool.capacity() * 4);
    EXPECT_EQ(builder.append("long-distinct-text-57").slice(builder.bytes.view()), "long-distinct-text-57");
}

TEST(SemverString, CountThenFillBuilderAndPathSafeText)
{
    // The order is fixed: count the texts, allocate once, then append the same texts into the
    // space reserved.
    String::Builder builder;
    builder.count("tiny");
    builder.count("a-much-longer-text");
    // Only the 18 bytes of the long text count; "tiny" is stored inline and needs no room.
    EXPECT_EQ(builder.counted(), 18u);
    ASSERT_TRUE(builder.allocate());
    EXPECT_TRUE(builder.append("tiny").is_inline());
    const String s = builder.append("a-much-longer-text");
    EXPECT_EQ(s.slice(builder.buffer()), "a-much-longer-text");

    fmt::StringSink sink;
    // Nine bytes, so the string is external and has to be read through text. Each of '/', '#', ':'
    // and '\' comes out as '+'.
    const std::string text = "a/b#c:d\\e";
    EXPECT_TRUE(String::init(text, text).display_path_safe(text, sink));
    EXPECT_EQ(sink.text, "a+b+c+d+e");

    fmt::StringSink json;
    EXPECT_TRUE(String::init_inline("a\"b").display_json("", false, json));
    EXPECT_EQ(json.text, "\"a\\\"b\"");
}

struct ParseCase {
    const char* text;
    bool valid;
    // The leftmost component left out or written as x or *: "1" gives minor, "1.2" gives patch,
    // "*" gives major. A full version gives none, and so does the empty text.
    Version::Wildcard wildcard;
    // Bytes consumed, prefix included: "v1.2.3" gives 6. A trailing space is not counted, so
    // "1.2.3 " gives 5.
    uint32_t len;
    const char* shown; // display of the version, or null
    const char* pre;
    const char* build;
};

TEST(SemverVersion, ParseTable)
{
    using W = Version::Wildcard;
    const ParseCase cases[] = {
        {"v1.2.3", true, W::none, 6, "1.2.3", "", ""},
        {"=1.2.3", true, W::none, 6, "1.2.3", "", ""},
        {" 1.2.3", true, W::none, 6, "1.2.3", "", ""},
        {"v", false, W::major, 0, "0.0.0", "", ""},
        {"", false, W::none, 0, "0.0.0", "", ""},
        {"1", true, W::minor, 1, "1.0.0", "", ""},
        {"1.2", true, W::patch, 3, "1.2.0", "", ""},
        {"1.x", true, W::minor, 3, "1.0.0", "", ""},
        {"1.*", true, W::minor, 3, "1.0.0", "", ""},
        {"*", true, W::major, 1, "0.0.0", "", ""},
        {"1.2.3", true, W::none, 5, "1.2.3", "", ""},
        {"1.2.3.4", false, W::none, 5, nullptr, "", ""},
        {"1..2", false, W::minor, 2, nullptr, "", ""},
        {"1-beta", false, W::minor, 1, nullptr, "", ""},
        {"1.2-beta", true, W::patch, 8, "1.2.0-beta", "beta", ""},
        {"1.2.3beta", true, W::none, 9, "1.2.3-beta", "beta", ""},
        {"1.2.3-beta.1+build.5", true, W::none, 20, "1.2.3-beta.1+build.5", "beta.1", "build.5"},
        {"1.2.3+build-1", true, W::none, 13, "1.2.3-1", "1", ""},
        {"1.2.3 ", true, W::none, 5, "1.2.3", "", ""},
        {"1.2.3|", true, W::none, 4, "1.2.3", "", ""},
        {"18446744073709551616.1.1", true, W::none, 24, "0.1.1", "", ""},
        {"1.2.3-a-very-long-prerelease", true, W::none, 28, "1.2.3-a-very-long-prerelease", "a-very-long-prerelease", ""},
        {"v1.2", true, W::patch, 4, "1.2.0", "", ""},
    };
    for (const ParseCase& c : cases) {
        const std::string_view text = c.text;
        const Version::ParseResult r = Version::parse(text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.wildcard, c.wildcard);
        EXPECT_EQ(r.len, c.len);
        // Null leaves the displayed version of a rejected text unchecked. Rejection alone does not
        // imply null: "v" and "" are invalid and must still show 0.0.0.
        if (c.shown != nullptr) {
            EXPECT_EQ(show(r.version(), text), c.shown);
        }
        EXPECT_EQ(r.tag.pre.slice(text), c.pre);
        EXPECT_EQ(r.tag.build.slice(text), c.build);
    }
}

TEST(SemverVersion, LongNumbers)
{
    const std::string twenty_one = "111111111111111111111.2.3";
    const Version::ParseResult r = Version::parse(twenty_one);
    // Twenty-one digits make the component absent, but parsing goes on and still reads the minor
    // as 2.
    EXPECT_FALSE(r.major.present);
    EXPECT_TRUE(r.minor.present);
    EXPECT_EQ(r.minor.value, 2u);
    const Version::ParseResult big = Version::parse("18446744073709551616");
    EXPECT_TRUE(big.major.present);
    // 2^64 has twenty digits, so it is still read, and it wraps to 0. The largest value that
    // survives is 2^64 - 1, checked below.
    EXPECT_EQ(big.major.value, 0u);
    EXPECT_EQ(Version::parse("18446744073709551615.0.0").major.value, UINT64_MAX);
}

TEST(SemverVersion, Order)
{
    // Each entry must sort directly below the next: a numeric identifier is below a word (alpha.1
    // < alpha.beta), numbers compare by value (beta.2 < beta.11), and the plain release is above
    // all its pre-releases.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
    for (size_t i = 0; i + 1 < std::size(ascending); i++) {
        const std::string_view a = ascending[i];
        const std::string_view b = ascending[i + 1];
        const Version va = Version::parse(a).version();
        const Version vb = Version::parse(b).version();
        EXPECT_EQ(Version::order(va, a, vb, b), -1) << a << " < " << b;
        EXPECT_EQ(Version::order(vb, b, va, a), 1) << b << " > " << a;
        EXPECT_EQ(Version::order(va, a, va, a), 0);
    }

    auto order = [](std::string_view a, std::string_view b, bool with_build) {
        const Version va = Version::parse(a).version();
        const Version vb = Version::parse(b).version();
        return with_build ? Version::order(va, a, vb, b) : Version::order_without_build(va, a, vb, b);
    };
    EXPECT_EQ(order("1.0.0+a", "1.0.0+b", true), -1);
    EXPECT_EQ(order("1.0.0+a", "1.0.0+b", false), 0);
    // Build text breaks a tie only between versions without a pre-release. With equal pre-releases
    // even the full order gives 0, so 0 does not mean that the texts are the same.
    EXPECT_EQ(order("1.0.0-x+a", "1.0.0-x+b", true), 0);
    EXPECT_EQ(order("1.0.0-x+a", "1.0.0-x+b", false), 0);
    EXPECT_EQ(order("2.0.0", "10.0.0", true), -1);

    // Identifiers: numeric below alphanumeric, '_' separators, empty pieces, 64-bit overflow.
    EXPECT_EQ(Tag::order_pre("1", "a"), -1);
    EXPECT_EQ(Tag::order_pre("1_000", "999"), 1);
    // A leading '_' is not skipped as a separator; if it were, both sides would be 1 and the
    // result 0.
    EXPECT_EQ(Tag::order_pre("_1", "1"), 1);
    EXPECT_EQ(Tag::order_pre("a..b", "a.b"), -1);
    // Wrapping would turn the left side into 0 and give -1, so a number too large for 64 bits must
    // not be reduced that way here.
    EXPECT_EQ(Tag::order_pre("18446744073709551616", "18446744073709551615"), 1);
    EXPECT_EQ(Tag::order_pre("a.b", "a.b"), 0);
    EXPECT_EQ(Tag::order_pre("a", "a.0"), -1);
}

TEST(SemverVersion, DisplayAndCloneInto)
{
    const std::string text = "1.2.3-beta.1+build.5";
    EXPECT_EQ(show(Version::parse(text).version(), text), text);
    EXPECT_EQ(show(Version::parse("v1.2").version(), "v1.2"), "1.2.0");

    const std::string source = "9.9.9-a-long-prerelease+build.0123456789";
    const Version v = Version::parse(source).version();
    char region[64];
    // Both tags go into the caller's region, 17 bytes of pre-release and 16 of build, 33 of the
    // 64. The copy must then be read through the region, not through source.
    const Tag copy = v.tag.clone_into(source, region, sizeof region);
    const std::string_view dest(region, sizeof region);
    // In source the pre-release began at offset 6, after "9.9.9-"; in the region it comes first.
    EXPECT_EQ(copy.pre.value.offset(), 0u);
    EXPECT_EQ(copy.pre.slice(dest), "a-long-prerelease");
    EXPECT_EQ(copy.build.slice(dest), "build.0123456789");
    EXPECT_EQ(copy.pre.hash, v.tag.pre.hash);
}

struct RangeCase {
    const char* range;
    const char* shown;
};

TEST(SemverRange, ParsedShapes)
{
    // In the display "||" separates alternatives and "&&" joins comparators written separately,
    // while a caret, tilde, x or hyphen range is one query printed as two bounds with a space. Two
    // bare versions side by side are alternatives, not a conjunction. In ">1.2" the missing patch
    // becomes the largest 64-bit value, so that no 1.2.x passes.
    const RangeCase cases[] = {
        {"1.2.3", "==1.2.3"},
        {"1.2.3 1.2.4", "==1.2.3 || ==1.2.4"},
        {">=1.2.3 <2.0.0", ">=1.2.3 && <2.0.0"},
        {"1.x", "<2.0.0 >=1.0.0"},
        {"*", ">=0.0.0"},
        {"", ""},
        {"^0.2.3", ">=0.2.3 <0.3.0"},
        {"^0.0.3", ">=0.0.3 <0.0.4"},
        {"^0", ">=0.0.0 <1.0.0"},
        {"~1.2.3", ">=1.2.3 <1.3.0"},
        {"~1", ">=1.0.0 <2.0.0"},
        {"~>1.2.3", ">=1.2.3 <1.3.0"},
        {">1.2", ">1.2.18446744073709551615"},
        {"<=1.x", "<=1.18446744073709551615.18446744073709551615"},
        {"1.2.3 - 2.3.4", ">=1.2.3 <=2.3.4"},
        {"1.2.3 - 2", ">=1.2.3 <3.0.0"},
        {"1.2.3 - *", ">=1.2.3"},
        {"1.0.0 || latest", "==1.0.0"},
        {"1.0.0 | 2.0.0", "==1.0.0 || ==2.0.0"},
        {">=1.0.0 <2.0.0 || 3.x", ">=1.0.0 && <2.0.0 || <4.0.0 >=3.0.0"},
        {"^1.2.3-beta.1", ">=1.2.3-beta.1 <2.0.0"},
        {"~ 1.0", ">=1.0.0 <1.1.0"},
    };
    for (const RangeCase& c : cases) {
        const std::string_view text = c.range;
        const QueryGroup g = Query::parse(text);
        EXPECT_EQ(show(g, text), c.shown) << c.range;
    }
    EXPECT_TRUE(Query::parse("*").is_star());
    EXPECT_FALSE(Query::parse("^1").is_star());
    // The empty range accepts releases too, but it holds no comparator and is kept apart from "*".
    EXPECT_FALSE(Query::parse("").is_star());
}

struct SatisfyCase {
    const char* range;
    const char* version;
    bool expected;
};

TEST(SemverRange, Satisfaction)
{
    // A pre-release version needs more than lying within the bounds: 1.2.3-beta.2 passes
    // ">=1.2.3-beta.1", whose bound has a pre-release on the same 1.2.3, but fails ">=1.2.2". The
    // empty range refuses 5.0.0-beta for the same reason. Build text is ignored, so "1.2.3+build"
    // accepts 1.2.3.
    const SatisfyCase cases[] = {
        {">*", "1.2.3", true},
        {">*", "0.0.0", true},
        {"", "5.0.0", true},
        {"", "5.0.0-beta", false},
        {"latest", "1.0.0", true},
        {">=1.2.3-alpha <1.2.4", "1.2.3-beta", true},
        {">=1.2.3", "1.2.4-beta", false},
        {">=1.2.3-beta.1", "1.2.3-beta.2", true},
        {">=1.2.2", "1.2.3-beta.2", false},
        {"^1.2.3", "1.9.9", true},
        {"^1.2.3", "2.0.0", false},
        {"1.2.3 - 2.3.4", "2.3.4", true},
        {"1.2.3 - 2.3.4", "2.3.5", false},
        {"~1.2", "1.2.99", true},
        {"~1.2", "1.3.0", false},
        {"1.2.3+build", "1.2.3", true},
        {"<1.0.0 || >=2.0.0 <3", "2.5.0", true},
        {"<1.0.0 || >=2.0.0 <3", "1.5.0", false},
        {"~*", "1.0.0", true},
    };
    for (const SatisfyCase& c : cases) {
        const std::string_view range = c.range;
        const std::string_view version = c.version;
        const QueryGroup g = Query::parse(range);
        const Version v = Version::parse(version).version();
        // Two buffers are needed, because the bounds' tags live in the range text and the
        // version's tags in its own.
        EXPECT_EQ(g.satisfies(v, range, version), c.expected) << c.range << " / " << c.version;
    }
}

TEST(SemverRange, CloneAndMove)
{
    // Three comparators in the first alternative and three alternatives, so that clone and move
    // have to carry chains in both directions.
    const std::string text = ">=1.0.0 <2.0.0 >0.5.0 || 3.x || ^4.1.0-a-long-prerelease";
    QueryGroup g = Query::parse(text);
    const QueryGroup copy = g.clone();
    EXPECT_EQ(show(copy, text), show(g, text));
    QueryGroup moved = std::move(g);
    EXPECT_EQ(show(moved, text), show(copy, text));
    // Reading g after the move is intended: a moved-from group must be empty, like one parsed from
    // "".
    EXPECT_EQ(show(g, text), "");
    const Version v = Version::parse("3.4.0").version();
    // The match comes from "3.x", the second alternative, and is asked of the clone after its
    // source was emptied, so the clone cannot depend on the nodes of g. It still resolves its tags
    // through text.
    EXPECT_TRUE(copy.satisfies(v, text, "3.4.0"));
    // The flags move along with the queries; the pre-release in the last alternative is what sets
    // this one.
    EXPECT_EQ(moved.flags, QueryGroup::flag_pre);
}

} // namespace
} // namespace kiv::semver

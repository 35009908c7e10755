// Dependency comparisons across two string buffers.

#include <gtest/gtest.h>

#include <string>

#include "formats/dependency_compare.h"

namespace kiv::dependency_compare {
namespace {

using semver::String;

// Checks equality and ordering of dependency data whose strings may live in two different buffers.
// Each equality function takes a value together with the buffer its strings point into, so equal
// texts at different offsets must match. Inline strings carry their own bytes and work with an
// empty buffer, while external ones name an offset and a length. The ordering tests use one buffer
// and pit the behavior bits against the names.
TEST(DependencyCompare, FlaggedTextAndAStretchPastTheBuffer)
{
    const std::string buffer = "short";
    // Bytes 3 to 23 of a 5-byte buffer: the stretch does not fit, and the comparison below treats
    // it as empty text.
    const FlaggedText outside {1, String::init_external(3, 20)};
    const FlaggedText empty {1, String {}};
    EXPECT_TRUE(flagged_text_eql(outside, buffer, empty, ""));
    // Bit 0 of the second flag byte is what the first byte's 1 must agree with.
    EXPECT_TRUE(flagged_text_eql({1, String::init_inline("x")}, "", {3, String::init_inline("x")}, ""));
    EXPECT_FALSE(flagged_text_eql({1, String::init_inline("x")}, "", {2, String::init_inline("x")}, ""));
    // The flags agree here, so the differing text alone makes the result false.
    EXPECT_FALSE(flagged_text_eql({1, String::init_inline("x")}, "", {1, String::init_inline("y")}, ""));

    // The two texts that counted as equal above do not make these values equal, where neither has
    // a query group.
    EXPECT_FALSE(npm_eql({outside.text, nullptr}, buffer, {empty.text, nullptr}, ""));
}

TEST(DependencyCompare, NpmVersionsAcrossBuffers)
{
    // The same name and range at different offsets of two buffers.
    const std::string a = "@scope/a-long-name ^1.2.3-a-long-prerelease || 2.x";
    const std::string b = "junk+@scope/a-long-name ^1.2.3-a-long-prerelease || 2.x";
    // Views, because substr() on a std::string would return a copy outside the buffer.
    const std::string_view av = a;
    const std::string_view bv = b;
    const semver::QueryGroup qa = semver::Query::parse(av.substr(19), av);
    // The name sits 5 bytes later than in the first buffer, so its range starts at 24 instead of
    // 19. The whole buffer is passed too, matching what npm_eql gets later.
    const semver::QueryGroup qb = semver::Query::parse(bv.substr(24), bv);
    // Holds a pointer to the group, so the group must outlive it.
    const NpmVersion na {String::init(av, av.substr(0, 18)), &qa};
    const NpmVersion nb {String::init(bv, bv.substr(5, 18)), &qb};
    EXPECT_TRUE(npm_eql(na, a, nb, b));

    const std::string c = "@scope/a-long-name ^1.2.3-a-long-prerelease || 3.x";
    const std::string_view cv = c;
    const semver::QueryGroup qc = semver::Query::parse(cv.substr(19), cv);
    // The same name and first alternative; just 2.x against 3.x differs.
    EXPECT_FALSE(npm_eql(na, a, {String::init(cv, cv.substr(0, 18)), &qc}, c));
    const semver::QueryGroup one = semver::Query::parse("^1.2.3");
    // Name and buffer are identical, so the shorter range must decide.
    EXPECT_FALSE(npm_eql(na, a, {na.name, &one}, a));
}

TEST(DependencyCompare, RepositoryFields)
{
    const std::string buffer = "owner-with-long-name";
    const String owner = String::init(buffer, buffer);
    const RepositoryFields x {{owner, String::init_inline("repo"), String::init_inline("main"), String::init_inline("abc123")}};
    RepositoryFields y = x;
    // Index 2 is the third field; the comments below count from one.
    y.fields[2] = String::init_inline("other");
    EXPECT_TRUE(repository_eql(x, buffer, y, buffer)); // both resolved: field 4 decides
    y.fields[3] = String {};
    EXPECT_FALSE(repository_eql(x, buffer, y, buffer)); // one unresolved: field 3 decides
    y = x;
    // Twenty bytes cannot come from the 9-byte buffer passed for y, so the owners differ.
    y.fields[0] = String::init_external(0, 20);
    EXPECT_FALSE(repository_eql(x, buffer, y, "too short"));
}

TEST(DependencyCompare, Order)
{
    const std::string buffer;
    // Inline names need no bytes from the buffer, which is why it can stay empty.
    auto key = [](const char* name, uint8_t behavior) { return SortKey {String::init_inline(name), behavior}; };
    // A name that is a prefix of the other sorts first.
    EXPECT_EQ(order(buffer, key("abc", 0), key("abcd", 0)), -1);
    EXPECT_EQ(order(buffer, key("abd", 0), key("abcd", 0)), 1);
    EXPECT_EQ(order(buffer, key("same", 2), key("same", 2)), 0);
    // Behavior is compared before names: z comes first because bit 5 ranks ahead of bit 3.
    EXPECT_EQ(order(buffer, key("z", 1 << 5), key("a", 1 << 3)), -1);
    EXPECT_EQ(order(buffer, key("z", 1 << 3), key("a", 1 << 1)), -1);
    EXPECT_EQ(order(buffer, key("z", 1 << 2), key("a", (1 << 2) | (1 << 4))), -1);
    // Only bit 2 differs and both have bit 4: bit 1, bit 4 and then the names decide.
    EXPECT_EQ(order(buffer, key("b", (1 << 2) | (1 << 4)), key("a", 1 << 4)), 1);
    // Bit 1 puts b first although its name sorts after a.
    EXPECT_EQ(order(buffer, key("b", (1 << 4) | (1 << 1)), key("a", (1 << 4) | (1 << 2))), -1);
    EXPECT_TRUE(less_than(buffer, key("a", 0), key("b", 0)));
}

} // namespace
} // namespace kiv::dependency_compare

/*
 * Checks that an entity tag is the quoted, zero-padded XXH3 hash of the body, and which
 * If-None-Match headers match a tag.
 */
#include "http/entity_tags.h"

#include <gtest/gtest.h>

#include <string>

#include "base/hash_functions.h"

namespace kiv::http_server {
namespace {

TEST(EntityTags, TagIsTheQuotedZeroPaddedHash)
{
    for (std::string_view body : { std::string_view(), std::string_view("hello"), std::string_view("\0x", 2) }) {
        // Two quotes, sixteen digits and the terminator make 19.
        char expected[19];
        snprintf(expected, sizeof expected, "\"%016llx\"", static_cast<unsigned long long>(hash::xxhash3(0, body)));
        EXPECT_EQ(tag_text(entity_tag(body)), expected);
    }
    // XXH3-64 of the empty input, seed 0.
    EXPECT_EQ(tag_text(entity_tag("")), "\"2d06800538d394c2\"");
}

TEST(EntityTags, IfNoneMatch)
{
    // Lists, blanks, a `W/` prefix and missing quotes are tolerated. Hex case, a lower-case `w/`
    // and an unclosed quote are not, and `*` matches only when it stands alone.
    const std::string_view tag = "\"0123456789abcdef\"";
    const std::pair<std::string_view, bool> cases[] = {
        { "\"0123456789abcdef\"", true },
        { "W/\"0123456789abcdef\"", true },
        { "W/ \"0123456789abcdef\"", true },
        { "0123456789abcdef", true },
        { "\"other\", \"0123456789abcdef\"", true },
        { " ,\"0123456789abcdef\"", true },
        { "\t\"0123456789abcdef\"\t", true },
        { "*", true },
        { " * ", true },
        { "\"0123456789ABCDEF\"", false },
        { "w/\"0123456789abcdef\"", false },
        { "\"0123456789abcdef", false },
        { "*, \"other\"", false },
        { "\"other\"", false },
        { "", false },
        { ",", false },
    };
    for (auto& [header, matches] : cases)
        EXPECT_EQ(if_none_match(tag, header), matches) << header;
}

}  // namespace
}  // namespace kiv::http_server

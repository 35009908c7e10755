/*
 * Checks two text helpers through their public calls. StringJoiner gathers pieces, keeps a running
 * length, needle count and newline flag, and hands the joined bytes over in done, after which it
 * can be filled again. SplitIterator yields the pieces between separators one call at a time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/split_iterator.h"
#include "base/string_joiner.h"

using namespace kiv;

TEST(StringJoiner, WatchedNeedleAndNewlineFlag)
{
    StringJoiner joiner("xy");
    joiner.push_static("axyb");
    joiner.push_static("x");
    EXPECT_EQ(joiner.needle_count(), 1u); // "x" is shorter than the needle
    EXPECT_TRUE(joiner.needs_newline());
    joiner.push_copy("line\n");
    EXPECT_FALSE(joiner.needs_newline());
    joiner.push({0, "", 0}); // an empty piece leaves the flag alone
    EXPECT_FALSE(joiner.needs_newline());
    // 4 + 1 + 5 bytes; the empty piece adds none.
    EXPECT_EQ(joiner.len(), 10u);
    EXPECT_EQ(joiner.done().view(), "axybxline\n");
    EXPECT_EQ(joiner.len(), 0u);
}

TEST(StringJoiner, DoneTwiceAndWithEnd)
{
    StringJoiner fresh;
    ByteList empty = fresh.done();
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.data(), nullptr);

    StringJoiner joiner("q");
    joiner.push_static("a");
    joiner.push_copy("b");
    EXPECT_EQ(joiner.done().view(), "ab");
    EXPECT_TRUE(joiner.done().empty());
    // Pushing after done starts a new text, so neither a nor b comes back.
    joiner.push_static("c");
    EXPECT_EQ(joiner.done_with_end(";\n").view(), "c;\n");
    EXPECT_EQ(joiner.done_with_end("end").view(), "end");
}

TEST(SplitIterator, Pieces)
{
    struct Case {
        std::string_view text;
        std::string_view separator;
        std::vector<std::string_view> pieces;
    };
    // Pieces number one more than the separators found, so "x" split by "x" gives two empty ones;
    // an empty separator leaves the text whole.
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a", ""}},
        {"", ",", {""}},
        {"abc", "", {"abc"}},
        {"a::b::", "::", {"a", "b", ""}},
        {"ab", "abc", {"ab"}},
        {"x", "x", {"", ""}},
    };
    for (const Case& c : cases) {
        SplitIterator it(c.text, c.separator);
        std::vector<std::string_view> got;
        while (auto piece = it.next())
            got.push_back(*piece);
        EXPECT_EQ(got, c.pieces) << c.text << " / " << c.separator;
        EXPECT_FALSE(it.next().has_value());
    }
}

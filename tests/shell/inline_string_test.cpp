/*
 * Pushes an inline string past its inline room, byte by byte in one test and in whole pieces in
 * the other, checking contents and capacity at both growth steps.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/inline_string.h"

using namespace kiv;

TEST(InlineString, StaysInlineUpToFifteenBytes)
{
    InlineString s;
    std::string expected;
    for (int i = 0; i < 15; i++) {
        s.push_byte(static_cast<char>('a' + i));
        expected += static_cast<char>('a' + i);
    }
    EXPECT_TRUE(s.is_inline());
    EXPECT_EQ(s.view(), expected);
    s.push_byte('!');
    EXPECT_FALSE(s.is_inline());
    EXPECT_EQ(s.capacity(), 16u);
    EXPECT_EQ(s.size(), 16u);
    EXPECT_EQ(s.view(), expected + "!");
    s.push_byte('?');
    EXPECT_EQ(s.capacity(), 32u);
    EXPECT_EQ(s.view(), expected + "!?");
}

TEST(InlineString, Append)
{
    InlineString s;
    s.append("hello ");
    s.append("world");
    EXPECT_TRUE(s.is_inline());
    EXPECT_EQ(s.view(), "hello world");
    // 11 bytes plus 5 make 16, one more than fits inline, so storage moves out with a capacity of
    // exactly 16; the next byte doubles it to 32.
    s.append("!!!!!");
    EXPECT_FALSE(s.is_inline());
    EXPECT_EQ(s.capacity(), 16u);
    EXPECT_EQ(s.view(), "hello world!!!!!");
    s.append("x");
    EXPECT_EQ(s.capacity(), 32u);
    EXPECT_EQ(s.view(), "hello world!!!!!x");
    InlineString moved = std::move(s);
    EXPECT_EQ(moved.view(), "hello world!!!!!x");
    EXPECT_EQ(s.view(), "");
}

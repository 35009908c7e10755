#include "sys/log_message.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::logger {
namespace {

Source source_of(std::string_view contents) { return Source{"dir/file.js", "file", contents}; }

TEST(Location, LineColumnAndLineTextTable)
{
    struct Case {
        std::string_view contents;
        int32_t start;
        int32_t line;
        int32_t column;
        std::string_view line_text;
    } cases[] = {
        {"abc", 0, 1, 1, "abc"},
        {"abc", 2, 1, 3, "abc"},
        {"a\nb", 2, 2, 1, "b"},
        {"a\r\nb", 3, 2, 1, "b"},
        {"a\rb", 2, 2, 0, "b"},
        {"one\ntwo\nthree", 10, 3, 3, "three"},
        {"x\xC3\xA9y\nz", 3, 1, 3, "x\xC3\xA9y"},    // columns count code points
        {"a\xE2\x80\xA8" "b", 4, 2, 1, "\xA8" "b"}, // U+2028 breaks lines
        {"abc", 99, 1, 3, "abc"},                   // clamped to the last byte
        {"", 0, 1, 1, ""},
    };
    for (const Case& c : cases) {
        Source source = source_of(c.contents);
        for (bool cached : {false, true}) {
            PositionCache cache;
            Location location = Location::from_source_offset(source, {c.start, 2}, cached ? &cache : nullptr);
            SCOPED_TRACE(testing::Message() << "offset " << c.start << " of '" << c.contents << "' cached " << cached);
            EXPECT_EQ(location.line, c.line);
            EXPECT_EQ(location.column, c.column);
            ASSERT_TRUE(location.line_text.has_value());
            EXPECT_EQ(*location.line_text, c.line_text);
            EXPECT_EQ(location.file, "dir/file.js");
            EXPECT_EQ(location.length, 2);
            EXPECT_EQ(location.offset, c.start);
        }
    }
}

TEST(Location, EmptyRangeAndNegativeLength)
{
    Source source = source_of("abc");
    Location empty = Location::from_source_offset(source, {-1, 0}, nullptr);
    EXPECT_EQ(empty.line, -1);
    EXPECT_EQ(empty.column, -1);
    EXPECT_EQ(empty.offset, 0);
    EXPECT_EQ(empty.line_text, std::string());

    Location negative_length = Location::from_source_offset(source, {1, -5}, nullptr);
    EXPECT_EQ(negative_length.length, 1);
}

TEST(Location, LongLinesAreCutToAWindowAroundTheColumn)
{
    std::string line(1000, 'x');
    line[500] = 'M';
    Source source = source_of(line);
    Location location = Location::from_source_offset(source, {500, 1}, nullptr);
    EXPECT_EQ(location.column, 501);
    ASSERT_TRUE(location.line_text.has_value());
    EXPECT_EQ(location.line_text->size(), 120u);
    EXPECT_EQ((*location.line_text)[39], 'M');
}

TEST(Location, CachedScansMatchFreshScans)
{
    // Mixed line endings and multi-byte characters; positions asked out of order and inside a
    // character must give what a fresh scan gives.
    std::string contents;
    for (int i = 0; i < 50; ++i)
        contents += (i % 3 == 0 ? "ab\xC3\xA9\r\n" : i % 3 == 1 ? "\xE2\x82\xAC z\n" : "q\rw");
    Source source = source_of(contents);
    PositionCache cache;
    int32_t positions[] = {5, 40, 41, 3, 100, 2, 200, 99, 150, 0, 201, 3, 60};
    for (int round = 0; round < 3; ++round) {
        for (int32_t position : positions) {
            Location fresh = Location::from_source_offset(source, {position, 0}, nullptr);
            Location cached = Location::from_source_offset(source, {position, 0}, &cache);
            ASSERT_EQ(cached.line, fresh.line) << position;
            ASSERT_EQ(cached.column, fresh.column) << position;
            ASSERT_EQ(cached.line_text, fresh.line_text) << position;
        }
    }

    // Another source resets the cache.
    Source other = source_of("z\nzz");
    Location location = Location::from_source_offset(other, {3, 0}, &cache);
    EXPECT_EQ(location.line, 2);
    EXPECT_EQ(location.column, 2);
    EXPECT_EQ(cache.contents_address, other.contents.data());
}

TEST(Data, WithoutSourceNoLocationAndNoCache)
{
    LogPositionCache log;
    Data data = Data::with_location(log, nullptr, {0, 1}, std::string("owned message"));
    EXPECT_FALSE(data.location().has_value());
    EXPECT_EQ(data.text(), "owned message");
    EXPECT_FALSE(data.is_borrowed());
    EXPECT_EQ(log.cache, nullptr);
}

TEST(Data, FirstLocatedMessageCreatesTheCacheLaterOnesReuseIt)
{
    LogPositionCache log;
    Source source = source_of("let a = 1;\nlet b = ;\n");
    static const char borrowed_text[] = "Unexpected ;";
    Data first = Data::with_location_borrowed(log, &source, {19, 1}, borrowed_text);
    ASSERT_NE(log.cache, nullptr);
    PositionCache* created = log.cache.get();
    EXPECT_TRUE(first.is_borrowed());
    EXPECT_EQ(first.text().data(), borrowed_text);
    ASSERT_TRUE(first.location().has_value());
    EXPECT_EQ(first.location()->line, 2);
    EXPECT_EQ(first.location()->column, 9);
    EXPECT_EQ(first.location()->line_text, "let b = ;");

    Data second = Data::with_location(log, &source, {4, 1}, std::string("note"));
    EXPECT_EQ(log.cache.get(), created);
    ASSERT_TRUE(second.location().has_value());
    EXPECT_EQ(second.location()->line, 1);
    EXPECT_EQ(second.location()->column, 5);
    EXPECT_EQ(second.text(), "note");
}

TEST(Data, FreshCacheStartsAtLineOneColumnOne)
{
    PositionCache cache;
    for (const PositionCheckpoint& checkpoint : cache.checkpoints) {
        EXPECT_EQ(checkpoint.line_count, 1);
        EXPECT_EQ(checkpoint.column, 1);
        EXPECT_EQ(checkpoint.scanned, 0);
        EXPECT_EQ(checkpoint.line_start, 0);
        EXPECT_FALSE(checkpoint.line_end.has_value());
    }
}

} // namespace
} // namespace kiv::logger

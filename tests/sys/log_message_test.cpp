/*
 * Checks how a byte offset in a source text becomes a line, a column and the text of that line,
 * and how messages carry the result. A scan may start afresh or go through a position cache, and
 * both ways must agree; the cache belongs to the log and is made by its first message that has a
 * source. Further tests cover ranges of strings and identifiers, the reverse step from line and
 * column to offset, and who owns the texts. The last one reads real files from a temporary
 * directory.
 */
#include "sys/log_message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
        // Each pass gets a new cache, so this covers the first use of one; reuse is tested
        // separately below.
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
            // Clamping affects the line and column only: the row with offset 99 still reports 99
            // here.
            EXPECT_EQ(location.offset, c.start);
        }
    }
}

TEST(Location, EmptyRangeAndNegativeLength)
{
    Source source = source_of("abc");
    // A start of -1 gives -1 for line and column but 0 for the offset, and the line text is
    // present and empty, not absent.
    Location empty = Location::from_source_offset(source, {-1, 0}, nullptr);
    EXPECT_EQ(empty.line, -1);
    EXPECT_EQ(empty.column, -1);
    EXPECT_EQ(empty.offset, 0);
    EXPECT_EQ(empty.line_text, std::string());

    Location negative_length = Location::from_source_offset(source, {1, -5}, nullptr);
    // A negative length is raised to 1.
    EXPECT_EQ(negative_length.length, 1);
}

TEST(Location, LongLinesAreCutToAWindowAroundTheColumn)
{
    std::string line(1000, 'x');
    line[500] = 'M';
    Source source = source_of(line);
    Location location = Location::from_source_offset(source, {500, 1}, nullptr);
    // The column still counts from the start of the full line, not from the start of the cut text.
    EXPECT_EQ(location.column, 501);
    ASSERT_TRUE(location.line_text.has_value());
    EXPECT_EQ(location.line_text->size(), 120u);
    // The M at byte 500 lands at index 39, so the 120-byte window covers bytes 461 to 580 of the
    // line.
    EXPECT_EQ((*location.line_text)[39], 'M');
}

TEST(Location, CachedScansMatchFreshScans)
{
    // Mixed line endings and multi-byte characters; positions asked out of order and inside a
    // character must give what a fresh scan gives.
    std::string contents;
    // Three rounds add 6 + 6 + 3 = 15 bytes, so the text is 252 bytes long and each position asked
    // for lies inside it.
    for (int i = 0; i < 50; ++i)
        contents += (i % 3 == 0 ? "ab\xC3\xA9\r\n" : i % 3 == 1 ? "\xE2\x82\xAC z\n" : "q\rw");
    Source source = source_of(contents);
    PositionCache cache;
    // The order jumps back and forth, so the cache must also serve positions before the last one.
    // Position 3 is the second byte of the first two-byte character.
    int32_t positions[] = {5, 40, 41, 3, 100, 2, 200, 99, 150, 0, 201, 3, 60};
    // Later rounds start with a cache already filled by the earlier ones and must still give the
    // same answers.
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
    // The cache knows its source by the address of the contents, so it must now hold that of the
    // new text.
    EXPECT_EQ(cache.contents_address, other.contents.data());
}

TEST(Data, WithoutSourceNoLocationAndNoCache)
{
    LogPositionCache log;
    Data data = Data::with_location(log, nullptr, {0, 1}, std::string("owned message"));
    EXPECT_FALSE(data.location().has_value());
    EXPECT_EQ(data.text(), "owned message");
    EXPECT_FALSE(data.is_borrowed());
    // The cache is created only when there is a position to work out.
    EXPECT_EQ(log.cache, nullptr);
}

TEST(Data, FirstLocatedMessageCreatesTheCacheLaterOnesReuseIt)
{
    LogPositionCache log;
    Source source = source_of("let a = 1;\nlet b = ;\n");
    // Static storage keeps the characters alive for as long as the message borrows them.
    static const char borrowed_text[] = "Unexpected ;";
    // The first line takes 11 bytes with its newline, so offset 19 is index 8 of the second line,
    // which is column 9.
    Data first = Data::with_location_borrowed(log, &source, {19, 1}, borrowed_text);
    ASSERT_NE(log.cache, nullptr);
    PositionCache* created = log.cache.get();
    EXPECT_TRUE(first.is_borrowed());
    // Comparing addresses, not characters, shows that the text was not copied.
    EXPECT_EQ(first.text().data(), borrowed_text);
    ASSERT_TRUE(first.location().has_value());
    EXPECT_EQ(first.location()->line, 2);
    EXPECT_EQ(first.location()->column, 9);
    EXPECT_EQ(first.location()->line_text, "let b = ;");

    // Offset 4 lies before the position the cache has just served, so reuse has to work backwards
    // too.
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
    // These starting values describe the top of a text with nothing scanned, so a first lookup can
    // go on from any checkpoint as if from the beginning.
    for (const PositionCheckpoint& checkpoint : cache.checkpoints) {
        EXPECT_EQ(checkpoint.line_count, 1);
        EXPECT_EQ(checkpoint.column, 1);
        EXPECT_EQ(checkpoint.scanned, 0);
        EXPECT_EQ(checkpoint.line_start, 0);
        EXPECT_FALSE(checkpoint.line_end.has_value());
    }
}

TEST(Source, RangeHelpers)
{
    Source quoted = source_of("x = 'ab\\'c' + \"open");
    // The quote at 8 is escaped, so the string ends at 10 and the length, with both quotes, is 10
    // - 4 + 1 = 7.
    EXPECT_EQ(quoted.line_range_at(4), (Range{4, 7}));   // 'ab\'c' with its escaped quote
    EXPECT_EQ(quoted.line_range_at(15), (Range{15, 0})); // no closing quote
    EXPECT_EQ(quoted.line_range_at(0), (Range{0, 0}));   // not a quote
    EXPECT_EQ(quoted.line_range_at(-3), Range{});
    EXPECT_EQ(quoted.line_range_at(static_cast<int32_t>(quoted.contents.size())).length, 0);

    struct Case {
        std::string_view text;
        int32_t offset;
        int32_t length;
    } identifiers[] = {
        {"#x ", 0, 2},  {"#", 0, 1},          {"abc_1$ = 2", 0, 6}, {"9abc", 0, 0},
        {"a\\u0062c+", 0, 8}, {"\\u{62}z.", 0, 7}, {"caf\xC3\xA9 ", 0, 5}, {"x", 1, -1},
        {"x", -1, -1},
    };
    for (const Case& c : identifiers) {
        SCOPED_TRACE(c.text);
        Range range = Source::identifier_range_at(c.text, c.offset);
        if (c.length < 0) {
            EXPECT_EQ(range, Range{});
        } else {
            EXPECT_EQ(range.start, c.offset);
            EXPECT_EQ(range.length, c.length);
        }
    }

    Source slices = source_of("hello world");
    EXPECT_EQ(slices.slice_clamped(6, 5), "world");
    // The range runs from -1 to 2; cutting the part before 0 moves the start and keeps the end,
    // which leaves two characters.
    EXPECT_EQ(slices.slice_clamped(-1, 3), "he");
    // 8 + 10 goes past the 11 bytes, and an end too far aborts instead of being cut. The death
    // test runs the call in a child process, so this one carries on.
    EXPECT_DEATH(slices.slice_clamped(8, 10), "outside contents");
}

TEST(Source, OffsetOfLineColumn)
{
    std::string_view text = "ab\ncd\r\nef\xE2\x80\xA8gh";
    struct Case {
        int32_t line;
        int32_t column;
        bool found;
        size_t offset;
    } cases[] = {
        {1, 1, true, 0}, {1, 3, true, 2}, {2, 2, true, 4}, {3, 1, true, 7}, {4, 2, true, 13},
        {2, 9, false, text.size()}, {9, 1, false, text.size()},
    };
    for (const Case& c : cases) {
        auto result = Source::offset_of_line_column(text, 1, 1, c.line, c.column);
        EXPECT_EQ(result.found, c.found) << c.line << ":" << c.column;
        EXPECT_EQ(result.offset, c.offset) << c.line << ":" << c.column;
    }
}

TEST(Location, CloneOwnsItsTexts)
{
    std::string path = "lib/short-lived.js";
    Source source{path, "file", "abc"};
    Location original = Location::from_source_offset(source, {1, 1}, nullptr);
    Location copy = original.clone();
    // Overwrites the path with the same number of characters, so a clone that still pointed at it
    // would read hash signs.
    path.assign(path.size(), '#');
    EXPECT_EQ(copy.file, "lib/short-lived.js");
    Location copied_again = copy; // plain copies keep the owned text alive
    // Drops the clone, so the plain copy has to keep the owned text alive by itself.
    copy = Location();
    EXPECT_EQ(copied_again.file, "lib/short-lived.js");
    EXPECT_EQ(copied_again.line_text, "abc");

    Location without_text;
    without_text.file = "f";
    // Cloning keeps an absent line text apart from an empty one.
    EXPECT_FALSE(without_text.clone().line_text.has_value());
    without_text.line_text = std::string();
    EXPECT_TRUE(without_text.clone().line_text.has_value());
    Location empty_file;
    EXPECT_EQ(empty_file.clone().owned_file, nullptr);
}

TEST(File, ReadAllFromPath)
{
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char dir_template[] = "/tmp/kiv-source-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    auto write = [&](const std::string& name, std::string_view bytes) {
        std::string path = dir + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return path;
    };
    std::string bom = write("bom.js", "\xEF\xBB\xBFlet a;");
    auto stripped = File::read_all_from_path(bom, true);
    ASSERT_TRUE(stripped);
    EXPECT_EQ(stripped->contents, "let a;");
    EXPECT_EQ(stripped->path_text, bom);
    EXPECT_EQ(stripped->path_pretty, bom);
    EXPECT_EQ(stripped->namespace_name, "file");
    EXPECT_EQ(stripped->index, 0u);
    auto kept = File::read_all_from_path(bom, false);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->contents, "\xEF\xBB\xBFlet a;");

    // The length is given because the bytes contain zeros, which would end a plain literal early.
    // FF FE marks little-endian UTF-16, and its E9 becomes the two bytes C3 A9 in UTF-8.
    std::string wide = write("wide.js", std::string_view("\xFF\xFEh\0\xE9\0", 6));
    auto converted = File::read_all_from_path(wide, true);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->contents, "h\xC3\xA9");

    std::string big(100000, 'x');
    auto large = File::read_all_from_path(write("big.js", big), false);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->contents.size(), big.size());
    Source copy = *large; // copies share the bytes
    // Replacing the file that was read must leave the copy's bytes in place.
    large = File::read_all_from_path(bom, false);
    EXPECT_EQ(copy.contents.size(), big.size());

    auto missing = File::read_all_from_path(dir + "/missing.js", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().errnum, ENOENT);
    EXPECT_EQ(missing.error().path, dir + "/missing.js");
    // 5,000 characters are more than the system accepts in a path. The error still carries the
    // whole path, not a shortened one.
    auto too_long = File::read_all_from_path(std::string(5000, 'a'), false);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().errnum, ENAMETOOLONG);
    EXPECT_EQ(too_long.error().path.size(), 5000u);
    std::string command = "rm -rf " + dir;
    ASSERT_EQ(system(command.c_str()), 0);
}

} // namespace
} // namespace kiv::logger

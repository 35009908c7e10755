// Source-map building blocks: VLQ digits, the builder's mappings text, line tables, joining
// chunks, decoding and lookup, the compact blob.

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "toolchain/sourcemap/internal_source_map.h"
#include "toolchain/sourcemap/source_map_builder.h"

namespace kiv::sourcemap {
namespace {

// A digit carries five bits, lowest first, with 32 added when more follow, and the lowest bit of
// the first digit is the sign. So 16 becomes 32: the low five bits are 0, written as 32 (`g`),
// then 1 (`B`). For -16 the sign bit makes the first digit 33 (`h`).
TEST(SourceMapVlq, EncodesAndDecodesValues)
{
    struct Case {
        int32_t value;
        const char* digits;
    } cases[] = {{0, "A"}, {1, "C"}, {-1, "D"}, {16, "gB"}, {-16, "hB"}, {255, "+P"}, {2147483647, "+/////D"},
                 {-2147483647, "//////D"}};
    for (const Case& c : cases) {
        EXPECT_EQ(encode_vlq(c.value).view(), c.digits) << c.value;
        VlqRead read = decode_vlq(c.digits, 0);
        EXPECT_TRUE(read.complete);
        EXPECT_EQ(read.value, c.value);
    }
    EXPECT_FALSE(decode_vlq("g", 0).complete);           // continuation at the end
    EXPECT_FALSE(decode_vlq("ggggggggA", 0).complete);   // more than 8 digits
}

// Maps every report to a position of `output`: the builder sees the output grow between reports.
struct Report {
    // A byte offset into the source; `output_length` is how much of the output had been printed
    // when the report was made.
    uint32_t original_offset;
    size_t output_length;
};
// Hands the builder a longer prefix of the same output with each report, then the whole output at
// the end, so the output lengths in `reports` have to ascend.
SourceMapChunk build(std::string_view source, std::string_view output, std::initializer_list<Report> reports,
                     bool cover = true)
{
    SourceMapBuilder builder(nullptr, source, 0);
    builder.set_cover_lines_without_mappings(cover);
    for (const Report& r : reports)
        builder.add_mapping(r.original_offset, output.substr(0, r.output_length));
    return builder.finish_chunk(output);
}

TEST(SourceMapBuilder, WritesSegmentsPerReport)
{
    struct Case {
        const char* name;
        std::string_view source;
        std::string_view output;
        std::vector<Report> reports;
        const char* mappings;
    } cases[] = {
        {"two statements", "a;\nb;", "a;\nb;\n", {{0, 0}, {3, 3}}, "AAAA;AACA;"},
        {"a line without mappings is covered", "a;\nb;", "a;\nx;\nb;", {{0, 0}, {3, 6}}, "AAAA;AAAA;AACA"},
        {"non-ASCII original column", "\xc3\xa9\nab", "ab", {{4, 0}}, "AACC"},
        {"CRLF output is one line break", "a;b;", "a;\r\nb;", {{0, 0}, {2, 4}}, "AAAA;AAAE"},
        {"lone CR is one line break", "a;b;", "a;\rb;", {{0, 0}, {2, 3}}, "AAAA;AAAE"},
        {"astral output counts two columns", "ab", "\xf0\x9f\x98\x80" "b", {{1, 4}}, "EAAC"},
        {"the same offset twice records once", "ab", "ab", {{1, 0}, {1, 1}}, "AAAC"},
        {"no location records nothing", "ab", "ab", {{SourceMapBuilder::no_location, 0}}, ""},
    };
    for (const Case& c : cases) {
        SourceMapBuilder builder(nullptr, c.source, 0);
        for (const Report& r : c.reports)
            builder.add_mapping(r.original_offset, c.output.substr(0, r.output_length));
        SourceMapChunk chunk = builder.finish_chunk(c.output);
        EXPECT_EQ(chunk.buffer.view(), c.mappings) << c.name;
    }
}

// The same input as the covered case above, but the middle line now has no segment, and the count
// holds just the two reports. A chunk with no reports is marked to be ignored, even with line
// cover on.
TEST(SourceMapBuilder, WithoutLineCoverLinesStayEmpty)
{
    SourceMapChunk chunk = build("a;\nb;", "a;\nx;\nb;", {{0, 0}, {3, 6}}, false);
    EXPECT_EQ(chunk.buffer.view(), "AAAA;;AACA");
    EXPECT_EQ(chunk.mappings_count, 2u);
    EXPECT_FALSE(chunk.should_ignore);
    EXPECT_TRUE(build("a", "a", {}).should_ignore);
}

// Sends the same two reports through the text writer and the compact writer. Both must stand for
// the same mappings: the blob turned back into text equals the text chunk without its header.
TEST(SourceMapBuilder, CountHeaderAndCompactForm)
{
    std::string_view source = "a;\nb;";
    std::string_view output = "a;\nb;";
    SourceMapBuilder text_builder(nullptr, source, 2);
    text_builder.set_prepend_count(2);
    text_builder.add_mapping(0, output.substr(0, 0));
    text_builder.add_mapping(3, output.substr(0, 3));
    SourceMapChunk text = text_builder.finish_chunk(output);
    // The header is three 64-bit numbers, 24 bytes, and `AAAA;AACA` is 9 more. The first number is
    // the size of the whole buffer with the header, 33.
    ASSERT_EQ(text.buffer.size(), 24u + 9u);
    uint64_t header[3];
    // Copied out with memcpy because a character buffer need not be aligned for 64-bit reads.
    std::memcpy(header, text.buffer.data(), sizeof header);
    EXPECT_EQ(header[0], 33u);
    EXPECT_EQ(header[1], 2u);
    EXPECT_EQ(header[2], 2u);
    EXPECT_EQ(text.buffer.view().substr(24), "AAAA;AACA");

    SourceMapBuilder blob_builder(nullptr, source, 2);
    blob_builder.use_blob_writer();
    blob_builder.set_prepend_count(2);
    blob_builder.add_mapping(0, output.substr(0, 0));
    blob_builder.add_mapping(3, output.substr(0, 3));
    SourceMapChunk blob = blob_builder.finish_chunk(output);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(blob.buffer.data()), blob.buffer.size());
    ASSERT_TRUE(InternalSourceMap::valid(bytes));
    InternalSourceMap map(bytes);
    EXPECT_EQ(map.mapping_count(), 2u);
    ByteList back;
    map.to_vlq(back);
    EXPECT_EQ(back.view(), "AAAA;AACA");
}

TEST(SourceMapLineTables, ColumnsOfNonAsciiLines)
{
    auto tables = LineOffsetTables::generate("x\xc3\xa9y\n\xf0\x9f\x98\x80z\r\nend", 0);
    ASSERT_TRUE(tables);
    ASSERT_EQ(tables->size(), 3u);
    EXPECT_EQ(tables->byte_offset_to_start_of_line[1], 5u);
    EXPECT_EQ(tables->byte_offset_to_start_of_line[2], 12u);
    EXPECT_EQ(tables->byte_offset_to_first_non_ascii[0], 1);
    // A line without non-ASCII bytes has this marker in place of an offset.
    EXPECT_EQ(tables->byte_offset_to_first_non_ascii[2], LineOffsetTables::pure_ascii);
    EXPECT_EQ(tables->column_of(0, 3), 2);  // "y" after the two-byte "é"
    EXPECT_EQ(tables->column_of(1, 9), 2);  // "z" after a surrogate pair
    EXPECT_EQ(tables->column_of(2, 14), 2);
    EXPECT_EQ(tables->find_line(13, 0), 2);
    EXPECT_EQ(tables->find_line(6, 2), 1); // a hint past the line falls back to the search
}

// Lines are scanned eight bytes at a time: a line break, a tab, a DEL or a non-ASCII byte at any
// place of a word (and of the tail past the last whole word) ends the ASCII run where it is.
TEST(SourceMapLineTables, BreaksAndNonAsciiAtEveryPlaceOfAWord)
{
    const char* inserts[] = {"\n", "\r\n", "\t", "\x7f", "\x1f", "\xc3\xa9", "\xe2\x80\xa8"};
    for (const char* insert : inserts) {
        // The 21 letters span two whole eight-byte words and a tail of five, so the insert lands
        // at each place of a word and in the tail.
        for (size_t at = 0; at < 21; ++at) {
            std::string text(21, 'a');
            text.insert(at, insert);
            // A further line after the insert shows that the scan goes on correctly once the ASCII
            // run has ended.
            text += "\nzz";
            auto tables = LineOffsetTables::generate(text, 0);
            ASSERT_TRUE(tables);
            // The expected line and UTF-16 column of every offset that starts a code point.
            int32_t line = 0, column = 0;
            for (size_t i = 0; i < text.size();) {
                const unsigned char c = uint8_t(text[i]);
                // Three bytes is the longest case needed, since no insert has a four-byte
                // sequence.
                const size_t length = c < 0x80 ? 1 : c < 0xe0 ? 2 : 3;
                const int32_t found = tables->find_line(uint32_t(i), 0);
                EXPECT_EQ(found, line) << insert << " at " << at << ", offset " << i;
                EXPECT_EQ(tables->column_of(found, uint32_t(i)), column) << insert << " at " << at << ", offset " << i;
                // The `\r` of a CRLF is an ordinary column; the break is counted at the `\n` that
                // follows, so the pair ends one line and not two.
                const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
                // U+2028, the line separator, ends a line as well, as it does in JavaScript.
                const bool breaks = c == '\n' || (c == '\r' && !crlf) || text.compare(i, 3, "\xe2\x80\xa8") == 0;
                i += crlf ? 1 : length;
                column += crlf ? 1 : 1;
                // Applied after the checks above, so a break character still belongs to the line
                // it ends.
                if (breaks) {
                    ++line;
                    column = 0;
                }
            }
        }
    }
}

// A segment's four deltas read back as written, at the edges of the digit table and where a delta
// saturates.
TEST(SourceMapVlq, SegmentDeltasReadBack)
{
    // The lowest value is written as a subtraction because the literal 2147483648 doesn't fit an
    // int.
    const int32_t values[] = {0, 1, -1, 255, 256, -256, -257, 511, -512, 100000, -100000, 2147483647, -2147483647 - 1};
    for (int32_t previous : {0, 300, -2147483647 - 1, 2147483647}) {
        for (int32_t current : values) {
            // The two states are chosen so that the deltas differ in kind: the generated column
            // goes from `previous` to `current`, the source stays, the original line goes back to
            // 0 and the original column starts from 0.
            MappingState before {0, previous, 0, previous, 0};
            MappingState after {0, current, 0, 0, current};
            ByteList out;
            append_mapping_text(out, 0, before, after);
            // Computed in 64 bits, since the difference can leave the 32-bit range: from the
            // lowest value to 2147483647 it is 4294967295, which saturates to 2147483647.
            const int64_t delta = std::clamp<int64_t>(int64_t(current) - previous, -2147483647 - 1, 2147483647);
            const int64_t back = std::clamp<int64_t>(int64_t(0) - previous, -2147483647 - 1, 2147483647);
            const int64_t expected[4] = {delta, 0, back, int64_t(current)};
            size_t position = 0;
            for (int64_t want : expected) {
                VlqRead read = decode_vlq(out.view(), position);
                ASSERT_TRUE(read.complete) << previous << " -> " << current;
                // The lowest value has no digits of its own: it reads back as its neighbour's negative.
                if (want != -2147483647 - 1)
                    EXPECT_EQ(read.value, want) << previous << " -> " << current;
                // Moves on even when the value was not compared, so the next field is read from
                // its own first digit.
                position = read.next;
            }
            // Nothing may follow the fourth field, not even a separator.
            EXPECT_EQ(position, out.size());
        }
    }
}

// Segments are deltas, so only the first one of an appended chunk depends on what came before; the
// rest is copied as it is.
TEST(SourceMapChunks, JoiningRebasesTheFirstSegment)
{
    StringJoiner joiner;
    joiner.push_copy("AAAA");
    MappingState end {0, 0, 0, 0, 0};
    MappingState start {2, 0, 1, 0, 0};
    // Two line breaks come from `start` and two from the chunk itself. The source delta of the
    // first segment goes from 0 (`A`) to 1 (`C`), as `start` is at source 1 and `end` at source 0.
    SourceMapChunk::append_to(joiner, end, start, ";;CAEE,CAAC");
    EXPECT_EQ(joiner.done().view(), "AAAA;;;;CCEE,CAAC");

    StringJoiner first;
    // The chunk starts at column 4, so the first digit becomes `I`, which is 8: 4 shifted past the
    // sign bit.
    SourceMapChunk::append_to(first, MappingState {}, MappingState {0, 4, 0, 0, 0}, "AAAA");
    EXPECT_EQ(first.done().view(), "IAAA");
}

TEST(SourceMapDocument, ColumnShiftsMoveLaterSegments)
{
    SourceMapDocument plain {"{", "AAAA", "}"};
    EXPECT_EQ(plain.finish({})->view(), "{AAAA}");
    // Text inserted at column 2 of line 0 moves the segment at column 4 by 3.
    ColumnShift shifts[] = {{{0, 0}, {0, 0}}, {{0, 2}, {0, 5}}};
    SourceMapDocument shifted {"", "AAAA,IAAA", ""};
    // The second delta grows from 4 (`I`) to 7 (`O`).
    EXPECT_EQ(shifted.finish(shifts)->view(), "AAAA,OAAA");
}

TEST(SourceMapLineColumn, AdvancesOverText)
{
    LineColumn position;
    position.advance("ab\r\ncd\re\xe2\x80\xa8\xf0\x9f\x98\x80x");
    EXPECT_EQ(position.line, 3);
    EXPECT_EQ(position.column, 3);
}

// `count` leaves out segments with a generated column alone, so `A` succeeds with 0. An error's
// offset is where the bad or missing value starts: in `AAAA,CA` the original line is missing at 7,
// the end of the text. `ACAA` asks for source 1 when there is just source 0.
TEST(SourceMapDecode, SegmentsAndFailures)
{
    struct Case {
        const char* mappings;
        int32_t sources;
        size_t count;
        const char* error; // empty: success
        int32_t offset;
    } cases[] = {
        {"A", 10, 0, "", -1},
        {"AAAA,C", 10, 1, "", -1},
        {"AAAA,CA", 10, 0, "MissingOriginalLine", 7},
        {"AAAA,CAA", 10, 0, "MissingOriginalColumnValue", 8},
        {"ACAA", 1, 0, "InvalidSourceIndexValue", 1},
        {"AAAA", 0, 0, "InvalidSourceIndexValue", 1},
        {"D", 1, 0, "InvalidGeneratedColumnValue", 0},
        {"AADA", 1, 0, "InvalidOriginalLineValue", 2},
        {"AAAD", 1, 0, "InvalidOriginalColumnValue", 3},
        {"g", 1, 0, "MissingGeneratedColumnValue", 0},
        {"AAAAg", 1, 0, "InvalidNameIndexDelta", 4},
        {"AAAA;;;;;;AACA", 1, 2, "", -1},
        // One ',' ends a segment; any other ',' opens an empty one.
        {"AAAA,", 1, 1, "", -1},
        {"A,A;A", 1, 0, "", -1},
        {",,,,", 1, 0, "MissingGeneratedColumnValue", 0},
        {"AAAA,,AAAA", 1, 0, "InvalidGeneratedColumnValue", 5},
        {"AAAA;,AAAA", 1, 0, "InvalidGeneratedColumnValue", 5},
    };
    for (const Case& c : cases) {
        auto decoded = MappingList::decode(c.mappings, std::nullopt, c.sources, 2147483647, true, true);
        if (!*c.error) {
            ASSERT_TRUE(decoded.ok()) << c.mappings << ": " << decoded.failure.message;
            EXPECT_EQ(decoded.list->size(), c.count) << c.mappings;
        } else {
            ASSERT_FALSE(decoded.ok()) << c.mappings;
            EXPECT_EQ(decoded.failure.error_name, c.error) << c.mappings;
            EXPECT_EQ(decoded.failure.offset, c.offset) << c.mappings;
        }
    }
    auto tail = MappingList::decode("AAAA;;;;;;AACA", std::nullopt, 1, 2147483647, false, true);
    EXPECT_EQ(tail.list->generated[1].line, 6);
}

// Generated columns may go backwards within a line. `E` is 2 and `F` is -2, so the segments stand
// at 2 and 0 and have to come out in ascending order for the lookup.
TEST(SourceMapDecode, SortsAndLooksUp)
{
    auto decoded = MappingList::decode("EAAA,FAAA", std::nullopt, 1, 2147483647, false, true);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.list->generated[0].column, 0);
    EXPECT_EQ(decoded.list->generated[1].column, 2);

    auto list = *MappingList::decode("EAAAA,GACCC;AACA", std::nullopt, 1, 2147483647, true, true).list;
    EXPECT_FALSE(list.find(0, 0).found); // before the line's first mapping
    MappingLookup at = list.find(0, 9);  // past the last mapping of the line
    ASSERT_TRUE(at.found);
    EXPECT_EQ(at.generated_column, 5);
    EXPECT_EQ(at.original_line, 1);
    EXPECT_EQ(at.name_index, 1);
    MappingLookup next_line = list.find(1, 0);
    ASSERT_TRUE(next_line.found);
    EXPECT_EQ(next_line.name_index, -1); // a segment without a name after one with a name
    EXPECT_FALSE(list.find(3, 0).found);
}

// Checks the blob against the text form and the decoded list: the same text must come back, and a
// lookup must give the same answer in each form.
TEST(SourceMapBlob, FromAndToText)
{
    // Empty text still makes a blob, with one line, no groups and a single byte past the data
    // offset of 32.
    auto empty = InternalSourceMap::from_vlq("", 0);
    ASSERT_TRUE(empty);
    std::span<const uint8_t> empty_bytes(reinterpret_cast<const uint8_t*>(empty->data()), empty->size());
    InternalSourceMap empty_map(empty_bytes);
    EXPECT_EQ(empty->size(), 33u);
    EXPECT_EQ(empty_map.total_length(), 33u);
    EXPECT_EQ(empty_map.mapping_count(), 0u);
    EXPECT_EQ(empty_map.line_count(), 1u);
    EXPECT_EQ(empty_map.group_count(), 0u);
    EXPECT_EQ(empty_map.data_offset(), 32u);

    auto two = InternalSourceMap::from_vlq("AAAA;AACA", 0);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(two->data()), two->size());
    InternalSourceMap map(bytes);
    EXPECT_EQ(map.group_count(), 1u);
    EXPECT_EQ(map.find(1, 0).original_line, 1);
    EXPECT_TRUE(map.find(0, 5).found);
    EXPECT_EQ(map.find(0, 5).original_line, 0);
    EXPECT_FALSE(map.find(2, 0).found);

    // Line jumps, source changes, large deltas and more than one group.
    std::string text;
    for (int i = 0; i < 70; ++i) {
        if (i)
            text += i % 10 == 0 ? ";;;" : ",";
        text += i % 7 == 0 ? "gBCCC" : "EACA";
    }
    auto many = InternalSourceMap::from_vlq(text, 0);
    ASSERT_TRUE(many) << text;
    std::span<const uint8_t> many_bytes(reinterpret_cast<const uint8_t*>(many->data()), many->size());
    InternalSourceMap many_map(many_bytes);
    EXPECT_EQ(many_map.mapping_count(), 70u);
    EXPECT_EQ(many_map.group_count(), 2u);
    ByteList back;
    many_map.to_vlq(back);
    EXPECT_EQ(back.view(), text);
    // Every lookup agrees with the decoded list, directly and through a cursor.
    auto list = *MappingList::decode(text, std::nullopt, 2147483647, 2147483647, false, true).list;
    // The cursor is asked in ascending order of line and column, while the direct lookup starts
    // afresh each time.
    InternalSourceMapCursor cursor(many_map);
    for (int32_t line = 0; line < 25; ++line) {
        for (int32_t column = 0; column < 400; column += 3) {
            MappingLookup expected = list.find(line, column);
            MappingLookup direct = many_map.find(line, column);
            MappingLookup stepped = cursor.find(line, column);
            ASSERT_EQ(direct.found, expected.found) << line << ":" << column;
            ASSERT_EQ(stepped.found, expected.found) << line << ":" << column;
            // The other fields are compared only on a hit.
            if (expected.found) {
                EXPECT_EQ(direct.original_line, expected.original_line);
                EXPECT_EQ(direct.original_column, expected.original_column);
                EXPECT_EQ(direct.source_index, expected.source_index);
                EXPECT_EQ(stepped.generated_column, expected.generated_column);
            }
        }
    }
    // Text that the decoder rejects, here a segment with two fields and a negative column, gives
    // no blob at all.
    EXPECT_FALSE(InternalSourceMap::from_vlq("AAAA,CA", 0));
    EXPECT_FALSE(InternalSourceMap::from_vlq("D", 0));
}

// The span looks into the blob's own memory, so the changed byte below is seen through it. The
// shortened span is tested first, while the bytes are still intact, so its length alone is the
// reason for the refusal.
TEST(SourceMapBlob, HeaderChecks)
{
    auto blob = *InternalSourceMap::from_vlq("AAAA", 0);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(blob.data()), blob.size());
    EXPECT_TRUE(InternalSourceMap::valid(bytes));
    EXPECT_FALSE(InternalSourceMap::valid(bytes.first(bytes.size() - 1)));
    // Flipping one bit is sure to change the byte, whatever it held.
    blob.data()[0] ^= 1;
    EXPECT_FALSE(InternalSourceMap::valid(bytes));
}

} // namespace
} // namespace kiv::sourcemap

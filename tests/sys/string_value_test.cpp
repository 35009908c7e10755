/*
 * Checks TaggedText, a string view that carries its encoding, and the slices and lists made from
 * it. The tests follow text from a view through conversion to UTF-8 and into owned memory,
 * watching who owns the bytes and whether a closing zero is counted. Sizes and indexes are in
 * units of the text's own encoding, so UTF-16 cases are chosen where bytes and units would give
 * different answers. The last test covers the chunked UTF-16 writer, using a sink that can refuse
 * a write.
 */
#include "sys/string_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv;

TEST(StringValue, HostStringEql)
{
    // One letter in three encodings. eql does not treat its Latin-1 and UTF-8 forms as equal, E9
    // against C3 A9, though it does match UTF-16 with UTF-8. eql_utf8 further down matches the
    // Latin-1 form too.
    const char latin1_e[] = "\xE9";
    const char utf8_e[] = "\xC3\xA9";
    const char16_t utf16_e[] = {0xE9};
    EXPECT_FALSE(TaggedText::eql(TaggedText::latin1(latin1_e, 1), TaggedText::utf8(std::string_view(utf8_e, 2))));
    EXPECT_TRUE(TaggedText::eql(TaggedText::utf16(utf16_e, 1), TaggedText::utf8(std::string_view(utf8_e, 2))));
    EXPECT_TRUE(TaggedText::eql(TaggedText {}, TaggedText::utf8("")));
    EXPECT_FALSE(TaggedText::eql(TaggedText {}, TaggedText::utf8("a")));
    EXPECT_TRUE(TaggedText::eql(TaggedText::latin1("ab"), TaggedText::utf8("ab")));
}

TEST(StringValue, OwnedSlices)
{
    ByteList empty = TaggedText {}.to_owned_slice();
    // to_owned_slice counts the closing zero in its size, so empty text still gives one byte.
    // to_owned_slice_z leaves it out: below, the view has two bytes and the zero sits just behind
    // them at index 2.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], '\0');

    ByteList z = TaggedText::latin1(std::string_view("\xE9", 1)).to_owned_slice_z();
    EXPECT_EQ(z.view(), "\xC3\xA9");
    EXPECT_EQ(z.data()[2], '\0');

    // 0xDC00 is half a surrogate pair with no partner and becomes the replacement character EF BF
    // BD. With the a and the counted zero that makes 1 + 3 + 1 = 5 bytes.
    const char16_t units[] = {u'a', 0xDC00};
    ByteList exact = TaggedText::utf16(units, 2).to_owned_slice();
    EXPECT_EQ(exact.view(), std::string_view("a\xEF\xBF\xBD\0", 5));
}

TEST(StringValue, Utf8SliceOwnership)
{
    // ASCII bytes are the same in Latin-1 and UTF-8, so the slice can point at the source, which
    // must then outlive it. E9 has to be converted, so that slice needs memory of its own.
    Utf8Slice ascii = TaggedText::latin1("abc").to_utf8_slice();
    EXPECT_EQ(ascii.tag(), Utf8Slice::Tag::borrowed);
    Utf8Slice converted = TaggedText::latin1(std::string_view("\xE9", 1)).to_utf8_slice();
    EXPECT_EQ(converted.tag(), Utf8Slice::Tag::owned);
    EXPECT_EQ(converted.view(), "\xC3\xA9");
    Utf8Slice owned = std::move(ascii).to_owned();
    EXPECT_EQ(owned.tag(), Utf8Slice::Tag::owned);
    EXPECT_EQ(owned.view(), "abc");
    // Turning the slice into an owned one used it up and left it empty.
    EXPECT_EQ(ascii.view(), "");
    ByteList list = std::move(owned).into_owned();
    EXPECT_EQ(list.view(), "abc");
    EXPECT_EQ(Utf8Slice::from_copy("").tag(), Utf8Slice::Tag::owned);
}

TEST(StringValue, EngineBackedSliceDropsItsReference)
{
    // The leading reference word of an engine string, counted in steps of 2.
    alignas(8) uint32_t fake_impl[4] = {4, 0, 0, 0};
    auto* impl = reinterpret_cast<EngineStringImpl*>(fake_impl);
    {
        Utf8Slice slice = Utf8Slice::engine_backed(impl, "abc");
        Utf8Slice borrowed = Utf8Slice::engine_borrowed(impl, "abc");
    }
    // Both slices have ended by now. The engine_backed one gave back its reference, 4 - 2 = 2,
    // while the borrowed one left the count alone.
    EXPECT_EQ(fake_impl[0], 2u);
}

TEST(StringValue, ViewHelpers)
{
    // Both bytes of 0x2F2F equal '/', so a search by bytes would stop too early at index 1. The
    // real slash is at index 2.
    const char16_t path[] = {u'a', 0x2F2F, u'/', u'b'};
    TaggedText wide = TaggedText::utf16(path, 4);
    EXPECT_EQ(wide.index_of_char('/'), std::optional<size_t>(2));
    EXPECT_EQ(TaggedText::latin1("x/y").index_of_char('/'), std::optional<size_t>(1));
    EXPECT_FALSE(TaggedText::latin1("xy").index_of_char('/').has_value());

    // Room for exactly three characters: abc fits without a closing zero, abcd does not. Non-ASCII
    // text and an empty value give no result either.
    char buf[3];
    EXPECT_FALSE(TaggedText::latin1("abcd").ascii_into(buf).has_value());
    EXPECT_FALSE(TaggedText::latin1(std::string_view("\xE9", 1)).ascii_into(buf).has_value());
    EXPECT_FALSE(TaggedText {}.ascii_into(buf).has_value());
    EXPECT_EQ(TaggedText::latin1("abc").ascii_into(buf), std::optional<std::string_view>("abc"));

    EXPECT_EQ(TaggedText::latin1(std::string_view("a\xE9", 2)).utf8_length(), 3u);
    // 1 byte for a, 3 for U+2F2F, 1 each for the slash and b.
    EXPECT_EQ(wide.utf8_length(), 6u);
    EXPECT_FALSE(TaggedText::latin1(std::string_view("\xE9", 1)).ascii_bytes().has_value());
    EXPECT_EQ(TaggedText::utf8("\xC3\xA9").ascii_bytes(), std::optional<std::string_view>("\xC3\xA9"));

    EXPECT_TRUE(TaggedText {}.eql_utf8(""));
    EXPECT_FALSE(TaggedText {}.eql_utf8("a"));
    EXPECT_TRUE(TaggedText::latin1(std::string_view("\xE9", 1)).eql_utf8("\xC3\xA9"));
    EXPECT_TRUE(wide.has_prefix_utf8("a\xE2\xBC\xAF"));

    // The arguments are start and end, not start and length, so this takes units 2 and 3.
    TaggedText sub = wide.substring(2, 4);
    EXPECT_TRUE(sub.is_utf16());
    EXPECT_TRUE(sub.eql_utf8("/b"));
    // A start beyond the end gives empty text here, whereas substring aborts on a bad range, as
    // the death test below shows.
    EXPECT_EQ(wide.substring_from(10).length, 0u);
}

TEST(StringValueDeathTest, SubstringOutOfRange)
{
    EXPECT_DEATH(TaggedText::latin1("abc").substring(2, 4), "substring");
}

TEST(StringValue, FromUtf8Owned)
{
    // ASCII input is stored as Latin-1 with one byte per character, and input with other
    // characters as UTF-16. Either way the text is allocated and must be released by hand, after
    // its last use.
    TaggedText a = TaggedText::from_utf8_owned("abc");
    EXPECT_TRUE(a.is_latin1() && a.is_allocated());
    EXPECT_EQ(a.bytes(), "abc");
    a.release();
    TaggedText w = TaggedText::from_utf8_owned("h\xC3\xA9");
    EXPECT_TRUE(w.is_utf16() && w.is_allocated());
    EXPECT_EQ(w.units(), u"h\u00e9");
    w.release();
}

namespace {
// Refuses the write whose index equals fail_at and does not record it. The default of -1 matches
// no index, so such a sink accepts everything.
struct ChunkSink final : fmt::Sink {
    std::vector<size_t> chunks;
    std::string text;
    int fail_at = -1;
    bool write(std::string_view bytes) override
    {
        if (static_cast<int>(chunks.size()) == fail_at)
            return false;
        chunks.push_back(bytes.size());
        text.append(bytes);
        return true;
    }
};
} // namespace

TEST(StringValue, WriteUtf16AsUtf8Chunks)
{
    std::u16string big(40000, u'x');
    ChunkSink sink;
    EXPECT_TRUE(write_utf16_as_utf8(big.data(), big.size(), sink));
    // 40000 ASCII units become 40000 bytes: one full chunk of 32768 and the remaining 7232.
    EXPECT_EQ(sink.chunks, (std::vector<size_t> {32768, 7232}));

    std::u16string mixed = u"h\u00e9\xD83D\xDE00";
    ChunkSink small;
    EXPECT_TRUE(write_utf16_as_utf8(mixed.data(), mixed.size(), small));
    EXPECT_EQ(small.text, "h\xC3\xA9\xF0\x9F\x98\x80");

    ChunkSink failing;
    // The first chunk is accepted and the second refused, so the writer has to give up halfway
    // through the text.
    failing.fail_at = 1;
    EXPECT_FALSE(write_utf16_as_utf8(big.data(), big.size(), failing));
    // The scratch buffer is back in its slot: another write works.
    ChunkSink again;
    EXPECT_TRUE(write_utf16_as_utf8(mixed.data(), mixed.size(), again));
}

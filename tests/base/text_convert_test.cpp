/*
 * Checks conversions between Latin-1, UTF-8 and UTF-16, largely with raw byte strings. Many cases
 * pin down how malformed input is treated, which differs by function: the appending and allocating
 * converters put U+FFFD in place of broken text, while the decoder and the iterator pass
 * surrogates and some stray bytes through as values.
 */
#include "base/text_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/strings.h"

using namespace kiv;

TEST(TextConvert, AppendLatin1)
{
    ByteList list;
    append_latin1(list, 0, std::string_view("A\xE9", 2));
    EXPECT_EQ(list.view(), "A\xC3\xA9");
    // An offset below the length overwrites from there.
    append_latin1(list, 1, "bc");
    EXPECT_EQ(list.view(), "Abc");
    // Long inputs take the vector scan.
    std::string long_text(100, 'x');
    long_text[70] = '\xFF';
    ByteList big;
    append_latin1(big, 0, long_text);
    // 99 bytes stay single and 0xFF becomes two, so the pair starts at the old index 70.
    EXPECT_EQ(big.size(), 101u);
    EXPECT_EQ(big.view().substr(70, 2), "\xC3\xBF");
}

TEST(TextConvert, Utf16ToUtf8Replacement)
{
    struct Case {
        std::u16string in;
        std::string_view out;
    };
    const Case cases[] = {
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
        {std::u16string {char16_t(0xD800), u'A'}, "\xEF\xBF\xBD" "A"},
        {u"h\u00e9", "h\xC3\xA9"},
    };
    for (const Case& c : cases) {
        ByteList list;
        append_utf16_exact(list, c.in.data(), c.in.size());
        EXPECT_EQ(list.view(), c.out);
    }
}

TEST(TextConvert, CopyUtf16IntoSmallBuffer)
{
    const char16_t units[] = {0x41, 0xE9};
    char buf[2];
    // The second unit needs two bytes and only one is left, so it is neither read nor half
    // written.
    auto r = strings::copy_utf16_into_utf8(units, 2, std::span<char>(buf, 2), 0);
    EXPECT_EQ(r.read, 1u);
    EXPECT_EQ(r.written, 1u);
    EXPECT_EQ(buf[0], 'A');
    r = strings::copy_utf16_into_utf8(units, 0, std::span<char>(buf, 2), 0);
    EXPECT_EQ(r.read, 0u);
}

TEST(TextConvert, ToUtf16)
{
    // The outer optional is empty on failure, which the first flag turns on for malformed input;
    // the inner one is empty when the text is ASCII and needs no conversion.
    auto none = strings::to_utf16_alloc("plain", false, false);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    auto lossy = strings::to_utf16_alloc("\xE0\xA0" "A", false, false);
    ASSERT_TRUE(lossy.has_value() && lossy->has_value());
    EXPECT_EQ((*lossy)->view(), u"\xFFFD" "A");

    EXPECT_FALSE(strings::to_utf16_alloc("\xE0\xA0" "A", true, false).has_value());

    auto pair = strings::to_utf16_owned("\xF0\x9F\x98\x80", false, true);
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->view(), u"\xD83D\xDE00");
    // The last flag asks for a terminator, which lies past the two counted units.
    EXPECT_EQ(pair->data()[2], 0);

    auto widened = strings::to_utf16_owned("ab", false, false);
    EXPECT_EQ(widened->view(), u"ab");
}

TEST(TextConvert, Utf16EqlUtf8)
{
    EXPECT_TRUE(strings::utf16_eql_utf8(u"h\u00e9", "h\xC3\xA9"));
    EXPECT_TRUE(strings::utf16_eql_utf8(u"\xD83D\xDE00", "\xF0\x9F\x98\x80"));
    EXPECT_TRUE(strings::utf16_eql_utf8(std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"));
    EXPECT_FALSE(strings::utf16_eql_utf8(u"ab", "a"));
    EXPECT_FALSE(strings::utf16_eql_utf8(u"a", "ab"));
    EXPECT_TRUE(strings::utf16_eql_utf8(u"", ""));
}

TEST(TextConvert, DecodeUtf8Next)
{
    struct Case {
        std::string_view in;
        uint32_t code_point;
        size_t advance;
    };
    // A lead byte cut off by the end moves pos to 2, beyond the one-byte input, so a loop over pos
    // has to test with < and not with !=. An overlong form advances by 1 only. Stray 0x80 and 0xF8
    // come back as their own values.
    const Case cases[] = {
        {"A", 'A', 1},
        {"\x80", 0x80, 1},
        {"\xC3", strings::utf8_cut_off, 2},
        {"\xC3\xA9", 0xE9, 2},
        {"\xC0\x80", 0xFFFD, 1},
        {"\xED\xA0\x80", 0xD800, 3},
        {"\xF4\x90\x80\x80", 0xFFFD, 1},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xE2\x28\xA1", 0xFFFD, 1},
        {"\xF8", 0xF8, 1},
    };
    for (const Case& c : cases) {
        size_t pos = 0;
        EXPECT_EQ(strings::decode_utf8_next(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), pos), c.code_point)
            << c.in;
        EXPECT_EQ(pos, c.advance) << c.in;
    }
}

TEST(TextConvert, Latin1IfNeededAndUtf16LeBytes)
{
    EXPECT_FALSE(strings::latin1_to_utf8_if_needed("abc").has_value());
    EXPECT_EQ(strings::latin1_to_utf8_if_needed("\xE9")->view(), "\xC3\xA9");
    // Five bytes make two units, 0x0061 and 0x00E9; the odd fifth byte is dropped.
    EXPECT_EQ(strings::utf16le_bytes_to_utf8(std::string_view("a\0\xE9\0x", 5)).view(), "a\xC3\xA9");
    EXPECT_TRUE(strings::utf16le_bytes_to_utf8("a").empty());
}

TEST(TextConvert, CodepointIterator)
{
    struct Case {
        std::string_view in;
        std::vector<std::pair<uint32_t, uint8_t>> out;
    };
    // After U+FFFD with width 1 the next call resumes at the following byte, so C0 80 gives two
    // entries.
    const Case cases[] = {
        {"\xC3\xA9", {{0xE9, 2}}},
        {"\xC0\x80", {{0xFFFD, 1}, {0x80, 1}}},
        {"\xED\xA0\x80", {{0xD800, 3}}},
        {"\xF4\x90\x80\x80", {{0xFFFD, 1}, {0x90, 1}, {0x80, 1}, {0x80, 1}}},
        {"a\xF0\x9F\x98\x80", {{'a', 1}, {0x1F600, 4}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        CodepointIterator it;
        std::vector<std::pair<uint32_t, uint8_t>> got;
        while (it.next(c.in))
            got.emplace_back(it.code_point, it.width);
        EXPECT_EQ(got, c.out) << c.in;
    }
}

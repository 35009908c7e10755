/*
 * Checks text conversion and validation, bounded copies into UTF-8, a growable byte list, string
 * equality and a joiner of pieces. Expected results are mostly bytes written out by hand, so they
 * do not depend on the code under test. Where inputs are generated, two operations are checked
 * against each other instead: a length function against the conversion it predicts, or a
 * conversion against its inverse. Unpaired surrogates, truncated sequences and buffers that are
 * too small get the most attention.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mimalloc.h>
#include <random>
#include <string>

#include "base/byte_list.h"
#include "base/simdutf.h"
#include "base/string_joiner.h"
#include "base/strings.h"

using namespace kiv;

namespace {

// Sizes the buffer with the length function, then converts into it. The two must agree on the byte
// count, so each use of this helper also checks the length function on its text.
std::string utf8_of(const std::u16string& text)
{
    std::string out(simdutf::utf8_length_from_utf16_with_replacement(text.data(), text.size()), '\0');
    size_t n = simdutf::convert_utf16_to_utf8_with_replacement(text.data(), text.size(), out.data());
    EXPECT_EQ(n, out.size());
    return out;
}

} // namespace

TEST(Simdutf, ValidateUtf8Table)
{
    // The last row hides its cut-off character behind eight ASCII bytes and a valid pair, so a
    // validator cannot decide from the beginning alone.
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii that is longer than eight bytes", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},             // U+20AC
        {"\xF0\x9F\x98\x80", true},         // U+1F600
        {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
        {"\x80", false},                    // lone continuation
        {"\xC3", false},                    // cut short
        {"\xC0\xAF", false},                // overlong
        {"\xE0\x80\xAF", false},            // overlong
        {"\xED\xA0\x80", false},            // encoded surrogate
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
        {"\xFF", false},
        {"abcdefgh\xC3\xA9zz\xC3", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(simdutf::validate_utf8(c.bytes.data(), c.bytes.size()), c.valid) << c.bytes;
    auto r = simdutf::validate_utf8_with_errors("abcdefghij\xC0\xAF", 12);
    EXPECT_EQ(r.error, simdutf::error_code::OVERLONG);
    // The count is the offset where the bad sequence starts: ten letters come before it.
    EXPECT_EQ(r.count, 10u);
}

TEST(Simdutf, AsciiAndLengths)
{
    std::string ascii(100, 'x');
    EXPECT_TRUE(simdutf::validate_ascii(ascii.data(), ascii.size()));
    // Index 97 is near the end, in the last four of 100 bytes, and index 3 is near the start. The
    // first is restored before the second is set, so each check depends on a single byte.
    ascii[97] = '\x80';
    EXPECT_FALSE(simdutf::validate_ascii(ascii.data(), ascii.size()));
    ascii[97] = 'x';
    ascii[3] = '\xFF';
    EXPECT_FALSE(simdutf::validate_ascii(ascii.data(), ascii.size()));

    std::string latin1 = "a\xE9\xFF" + std::string(20, 'b') + "\x80";
    // Latin-1 bytes from 0x80 up take two bytes in UTF-8. There are three of them, hence the 3
    // extra.
    EXPECT_EQ(simdutf::utf8_length_from_latin1(latin1.data(), latin1.size()), latin1.size() + 3);

    std::u16string text = u"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(simdutf::utf8_length_from_utf16(text.data(), text.size()), 1u + 2 + 3 + 4);
    std::u16string lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
    // The plain length counts an unpaired surrogate as 2 bytes, while the replacing version counts
    // 3, the size of U+FFFD. A buffer for the replacing conversion has to be sized with the
    // latter.
    EXPECT_EQ(simdutf::utf8_length_from_utf16(lone.data(), lone.size()), 1u + 2 + 1 + 2);
    EXPECT_EQ(simdutf::utf8_length_from_utf16_with_replacement(lone.data(), lone.size()), 1u + 3 + 1 + 3);
}

// The length scan takes ASCII four units at a time: every other unit kind, at every offset of runs
// of every length around the step, must count as the conversion writes it.
TEST(Simdutf, Utf16LengthAcrossAsciiRuns)
{
    const std::u16string others[] = {u"\u00e9", u"\u20ac", u"\U0001F600", {char16_t(0xD800)}, {char16_t(0xDC00)},
        {char16_t(0xDC00), char16_t(0xD800)}};
    for (const std::u16string& other : others) {
        for (size_t before = 0; before < 9; before++) {
            for (size_t after = 0; after < 9; after++) {
                // The first run shifts where the special text starts, and the second run sets the
                // gap to its repeat. With no gap the reversed pair meets itself, and its trailing
                // high surrogate joins the next low one into a valid character.
                std::u16string text = std::u16string(before, u'a') + other + std::u16string(after, u'b') + other;
                std::string out(4 * text.size(), '\0');
                const size_t written = simdutf::convert_utf16_to_utf8_with_replacement(text.data(), text.size(), out.data());
                EXPECT_EQ(simdutf::utf8_length_from_utf16_with_replacement(text.data(), text.size()), written)
                    << before << " " << after << " " << int(other[0]);
            }
        }
    }
}

TEST(Simdutf, Utf16ToUtf8WithLoneSurrogates)
{
    EXPECT_EQ(utf8_of(u"hello, world"), "hello, world");
    EXPECT_EQ(utf8_of(u"\u00e9\u20ac\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Unpaired high, unpaired low, reversed pair, high at the end.
    std::u16string bad = {char16_t(0xD83D), u'x', char16_t(0xDE00), char16_t(0xDE00), char16_t(0xD83D),
        u'y', char16_t(0xD800)};
    // Each of the five surrogates that has no partner becomes its own U+FFFD, written EF BF BD.
    // The reversed pair therefore gives two of them, not one.
    EXPECT_EQ(utf8_of(bad), "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(Simdutf, Utf8ToUtf16RoundTrip)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 200; round++) {
        std::u16string text;
        for (int i = 0; i < 40; i++) {
            // About a quarter of the characters lie above U+FFFF. The others stay below 0xD800, so
            // no lone surrogate is drawn and the round trip loses nothing.
            uint32_t c = rng() % 4 == 0 ? 0x10000 + rng() % 0x100000 : rng() % 0xD800;
            if (c >= 0x10000) {
                // U+1F600 minus 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its lower
                // ten bits 0x200 give 0xDE00.
                text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                text.push_back(static_cast<char16_t>(c));
            }
        }
        std::string utf8 = utf8_of(text);
        ASSERT_TRUE(simdutf::validate_utf8(utf8.data(), utf8.size()));
        ASSERT_EQ(simdutf::utf16_length_from_utf8(utf8.data(), utf8.size()), text.size());
        std::u16string back(text.size(), u'\0');
        ASSERT_EQ(simdutf::convert_utf8_to_utf16(utf8.data(), utf8.size(), back.data()), text.size());
        ASSERT_EQ(back, text);
    }
    char16_t out[4];
    // Invalid input gives 0 for the whole call, although the 'a' before the cut-off sequence is
    // valid.
    EXPECT_EQ(simdutf::convert_utf8_to_utf16("a\xC3", 2, out), 0u);
}

TEST(Strings, CopyUtf16IntoUtf8StopsBeforeACharacterThatDoesNotFit)
{
    // Six units that need 10 bytes: 1, 1, 3, 1 and 4. With room for 4 the euro sign no longer fits
    // after "ab", so 2 units are read. With room for 9 the surrogate pair is left out whole and
    // not split.
    std::u16string text = u"ab\u20acc\U0001F600";
    struct Case {
        size_t room;
        size_t read;
        size_t written;
    } cases[] = {{0, 0, 0}, {2, 2, 2}, {4, 2, 2}, {5, 3, 5}, {6, 4, 6}, {9, 4, 6}, {10, 6, 10}, {64, 6, 10}};
    for (const Case& c : cases) {
        std::string buffer(c.room, '\0');
        auto r = strings::copy_utf16_into_utf8(text.data(), text.size(), std::span<char>(buffer.data(), c.room));
        EXPECT_EQ(r.read, c.read) << c.room;
        EXPECT_EQ(r.written, c.written) << c.room;
        EXPECT_EQ(buffer.substr(0, r.written), std::string("ab\xE2\x82\xAC" "c\xF0\x9F\x98\x80").substr(0, c.written));
    }
    // Into a list's reserved room.
    ByteList list = ByteList::with_capacity(5);
    // The "x" takes one of the five bytes. After "ab" two are left, too few for the three-byte
    // euro sign, so the copy stops there and the list does not grow.
    list.append("x");
    auto r = strings::copy_utf16_into_utf8(text.data(), text.size(), list);
    EXPECT_EQ(r.read, 2u);
    EXPECT_EQ(list.view(), "xab");
    std::u16string lone = {char16_t(0xDFFF)};
    std::string three(3, '\0');
    r = strings::copy_utf16_into_utf8(lone.data(), 1, std::span<char>(three.data(), 3));
    EXPECT_EQ(three, "\xEF\xBF\xBD");
}

TEST(Strings, Utf8zConversions)
{
    std::u16string text = u"h\u00e9";
    ByteList z = strings::utf16_to_utf8z(text.data(), text.size());
    // The length is given explicitly because the terminator is part of the expected content, and a
    // literal alone would end at it.
    EXPECT_EQ(z.view(), std::string_view("h\xC3\xA9\0", 4));
    // Text that already ends in a zero unit gets no second terminator, so the result has 3 bytes
    // and not 4.
    std::u16string with_nul = {u'o', u'k', u'\0'};
    z = strings::utf16_to_utf8z(with_nul.data(), with_nul.size());
    EXPECT_EQ(z.view(), std::string_view("ok\0", 3));
    z = strings::utf16_to_utf8z(nullptr, 0);
    EXPECT_EQ(z.view(), std::string_view("\0", 1));

    // Pure ASCII is the same in both encodings, so no list is returned and no conversion takes
    // place.
    EXPECT_FALSE(strings::latin1_to_utf8z_if_needed("plain", 5));
    auto converted = strings::latin1_to_utf8z_if_needed("caf\xE9", 4);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->view(), std::string_view("caf\xC3\xA9\0", 6));
}

TEST(ByteList, AppendLatin1)
{
    ByteList list;
    list.append("[");
    list.append_latin1("\xE9t\xE9 " + std::string(16, 'a') + "\xFF\x80");
    EXPECT_EQ(list.view(), "[\xC3\xA9t\xC3\xA9 " + std::string(16, 'a') + "\xC3\xBF\xC2\x80");
    ByteList moved = std::move(list);
    EXPECT_TRUE(list.empty());
    // The 27 bytes are the bracket, 2 + 1 + 2 for the accented part, the space, 16 letters and 2 +
    // 2 for the last two characters.
    EXPECT_EQ(moved.size(), 27u);
    const size_t capacity = moved.capacity();
    moved.clear();
    moved.append("x");
    EXPECT_EQ(moved.capacity(), capacity); // no allocation within capacity
}

TEST(Strings, EqlLong)
{
    std::string a = "0123456789abcdefXYZ";
    for (size_t len = 0; len <= a.size(); len++) {
        std::string b = a.substr(0, len);
        EXPECT_TRUE(strings::eql_long(a.substr(0, len), b));
        for (size_t i = 0; i < len; i++) {
            std::string c = b;
            // Flipping one bit at each position of each length shows that no byte is skipped,
            // whether it lies in a full word or in the tail.
            c[i] ^= 1;
            EXPECT_FALSE(strings::eql_long(b, c)) << len << " " << i;
        }
    }
    EXPECT_FALSE(strings::eql_long("abc", "abcd"));
    // A view with a null pointer and an empty view with a real one must be equal.
    EXPECT_TRUE(strings::eql_long(std::string_view(), std::string_view("", 0)));
}

TEST(StringJoiner, JoinsPiecesOfEveryKind)
{
    StringJoiner joiner;
    EXPECT_FALSE(joiner.last_byte());
    std::string transient = "copied ";
    joiner.push_static("static ");
    joiner.push_copy(transient);
    // Overwriting the source after the push shows that the joiner took its own copy of the bytes.
    transient.assign("XXXXXXX");
    char* owned = static_cast<char*>(mi_malloc(5));
    std::memcpy(owned, "owned", 5);
    // Ownership of the block passes to the joiner here, so the test does not free it.
    joiner.push_owned(owned, 5);
    // An empty piece must change neither the length, 7 + 7 + 5 = 19, nor the last byte, which
    // stays the 'd' of the piece before.
    joiner.push_static("");
    EXPECT_EQ(joiner.len(), 19u);
    EXPECT_EQ(joiner.last_byte(), 'd');
    ByteList joined = joiner.done();
    EXPECT_EQ(joined.view(), "static copied owned");
    EXPECT_EQ(joiner.len(), 0u);
}

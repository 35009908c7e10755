/*
 * Checks text conversion at the byte level: Windows-1252 and Latin-1 input, engine strings of
 * either width, single UTF-8 code points, identifier tests and percent-encoded text. Tables list
 * the expected output beside the input; longer inputs are generated and compared with a
 * byte-by-byte rule, so that block processing and the tail must give the same result. Several
 * cases also check the counts of input read and output written.
 */
#include "base/text_encoding.h"
#include "base/simdutf.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kiv {
namespace {

const uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Only 0x80 to 0x9F differ from Latin-1, and there 0x81, 0x8D, 0x8F, 0x90 and 0x9D keep their own
// value as a control; from 0xA0 on, byte and unit are equal.
TEST(Windows1252, HighControlsFollowTheWhatwgIndex)
{
    struct Case {
        uint8_t byte;
        char16_t unit;
    } cases[] = {
        {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090},
        {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windows1252_code_unit(c.byte), c.unit) << std::hex << int(c.byte);

    const uint8_t input[] = {0x80, 0x81, 0x9F};
    char16_t out[3] = {};
    Windows1252Decoded result = windows1252_to_utf16(out, 3, input, 3);
    EXPECT_EQ(result.written, 3u);
    EXPECT_EQ(result.read, 3u);
    EXPECT_EQ(out[0], 0x20AC);
    EXPECT_EQ(out[1], 0x0081);
    EXPECT_EQ(out[2], 0x0178);
}

TEST(Windows1252, LongMixedInputMatchesByteByByteDecoding)
{
    // Longer than 32 bytes, so the 16-byte ASCII scan runs; non-ASCII bytes fall inside and
    // across 16-byte chunks.
    std::vector<uint8_t> input;
    // High bytes fall at 5, 42, 79, 116, 153 and 190. Their values lie between 0x85 and 0xBE, so
    // both the remapped range and the range that equals Latin-1 occur.
    for (int i = 0; i < 200; ++i)
        input.push_back(i % 37 == 5 ? static_cast<uint8_t>(0x80 + i % 64) : static_cast<uint8_t>('a' + i % 26));
    std::vector<char16_t> out(input.size());
    Windows1252Decoded result = windows1252_to_utf16(out.data(), out.size(), input.data(), input.size());
    ASSERT_EQ(result.written, input.size());
    ASSERT_EQ(result.read, input.size());
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(out[i], windows1252_code_unit(input[i])) << i;
}

// Each byte makes exactly one unit, so read and written stop together at 5 with 35 bytes left. The
// 0x80 at index 3 falls inside those five, so conversion has to go on after a special byte.
TEST(Windows1252, StopsWhenTheDestinationIsFull)
{
    std::string input(40, 'x');
    input[3] = '\x80';
    char16_t out[5] = {};
    Windows1252Decoded result = windows1252_to_utf16(out, 5, bytes_of(input), input.size());
    EXPECT_EQ(result.written, 5u);
    EXPECT_EQ(result.read, 5u);
    EXPECT_EQ(out[3], 0x20AC);
    EXPECT_EQ(out[4], u'x');
}

TEST(AsciiStripHighBit, ClearsBitSevenOfEveryByte)
{
    uint8_t one = 0;
    const uint8_t e_acute = 0xE9;
    ascii_strip_high_bit(&one, 1, &e_acute, 1);
    EXPECT_EQ(one, 0x69);

    std::vector<uint8_t> source(100);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 7 + (i > 40 ? 0x80 : 0));
    // The destination is ten bytes shorter and limits the work. The fill 0xAA has bit 7 set, which
    // no result can have, so a byte left unwritten fails the comparison.
    std::vector<uint8_t> destination(90, 0xAA);
    ascii_strip_high_bit(destination.data(), destination.size(), source.data(), source.size());
    for (size_t i = 0; i < destination.size(); ++i)
        ASSERT_EQ(destination[i], source[i] & 0x7F) << i;
}

TEST(Latin1ToUtf8, OwnedListHoldsTheUtf8Form)
{
    struct Case {
        std::string_view latin1;
        std::string_view utf8;
    } cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\x80\xFF", "\xC2\x80\xC3\xBF"},
    };
    for (const Case& c : cases) {
        ByteList list = latin1_to_utf8_owned(bytes_of(c.latin1), c.latin1.size());
        EXPECT_EQ(list.view(), c.utf8);
        EXPECT_GE(list.capacity(), c.latin1.size());
    }
}

TEST(Latin1ToUtf8, ConvertsEveryLengthAndMixWithinTheExactSize)
{
    // Lengths around the 8-byte groups, ending in ASCII or accented bytes; the output buffer is
    // exactly the UTF-8 length, with guard bytes after it that must stay untouched.
    for (size_t length = 0; length < 40; ++length) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            std::string input;
            for (size_t i = 0; i < length; ++i) {
                // The patterns are no high byte, all high, every third one, and only the last,
                // which ends the text on a two-byte character.
                bool high = pattern == 0 ? false : pattern == 1 ? true : pattern == 2 ? i % 3 == 1 : i + 1 == length;
                input.push_back(static_cast<char>(high ? 0x80 + (i * 7) % 128 : 'a' + i % 26));
            }
            std::string expected;
            for (unsigned char c : input) {
                if (c < 0x80) {
                    expected.push_back(static_cast<char>(c));
                } else {
                    // Bytes from 0x80 split into their top two bits and low six: 0xE9 becomes 0xC3
                    // 0xA9. The lead can only be 0xC2 or 0xC3.
                    expected.push_back(static_cast<char>(0xC0 | (c >> 6)));
                    expected.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                }
            }
            ASSERT_EQ(simdutf::utf8_length_from_latin1(input.data(), input.size()), expected.size());
            // The guard value 0x7F occurs in no expected output, so a converted byte written past
            // the end shows.
            std::string out(expected.size() + 4, '\x7f');
            size_t written = simdutf::convert_latin1_to_utf8(input.data(), input.size(), out.data());
            ASSERT_EQ(written, expected.size()) << length << " " << pattern;
            EXPECT_EQ(out.substr(0, written), expected) << length << " " << pattern;
            EXPECT_EQ(out.substr(written), std::string(4, '\x7f')) << length << " " << pattern;
        }
    }
}

TEST(EngineString, Utf8FormsOfBothWidths)
{
    struct Case {
        EngineStringChars string;
        std::string_view utf8;
        // False means that the stored bytes are already UTF-8, which holds for ASCII in Latin-1
        // form; the owned conversion then returns no value. UTF-16 needs a copy even for abc, as
        // its units are two bytes wide.
        bool needs_conversion;
    } cases[] = {
        {EngineStringChars::latin1("", 0), "", false},
        {EngineStringChars::latin1("ascii", 5), "ascii", false},
        {EngineStringChars::latin1("caf\xE9", 4), "caf\xC3\xA9", true},
        {EngineStringChars::utf16(u"abc", 3), "abc", true},
        {EngineStringChars::utf16(u"\u20AC\U0001F600", 3), "\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {EngineStringChars::utf16(u"a\xD800" "b", 3), "a\xEF\xBF\xBD" "b", true}, // unpaired surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.utf8));
        EXPECT_EQ(engine_string_utf8_length(c.string), c.utf8.size());

        ByteList z = engine_string_to_utf8z(c.string);
        // The terminator counts in the size of this list.
        ASSERT_EQ(z.size(), c.utf8.size() + 1);
        EXPECT_EQ(z.view().substr(0, c.utf8.size()), c.utf8);
        EXPECT_EQ(z[c.utf8.size()], '\0');

        std::optional<ByteList> owned = engine_string_to_utf8_owned(c.string);
        EXPECT_EQ(owned.has_value(), c.needs_conversion);
        if (owned)
            EXPECT_EQ(owned->view(), c.utf8);
    }

    // A text that already ends in NUL gets no second one.
    ByteList z = engine_string_to_utf8z(EngineStringChars::latin1("ab\0", 3));
    EXPECT_EQ(z.view(), std::string_view("ab\0", 3));

    // Long Latin-1 text: the 16-byte scan and the tail agree.
    std::string long_text(100, 'x');
    long_text[70] = '\xFF';
    long_text[99] = '\x80';
    // 98 single bytes and two doubled ones make 102. Index 70 lies in a full 16-byte block, index
    // 99 in the last four bytes.
    EXPECT_EQ(engine_string_utf8_length(EngineStringChars::latin1(long_text.data(), long_text.size())), 102u);
}

// Puts the first byte in the lowest eight bits, whatever the host's byte order: C3 A9 becomes
// 0x0000A9C3. Absent bytes stay zero. Four is the limit, as a fifth would shift by 32.
uint32_t pack(std::initializer_list<uint8_t> bytes)
{
    uint32_t packed = 0;
    unsigned shift = 0;
    for (uint8_t byte : bytes) {
        packed |= static_cast<uint32_t>(byte) << shift;
        shift += 8;
    }
    return packed;
}

TEST(Utf8DecodeCodePoint, Table)
{
    // announced is the sequence length the lead byte promises, available the number of bytes
    // really there. On failure length covers the bytes that were still acceptable, at least one:
    // E2 82 41 gives 2, while E0 80 80 gives 1 because 80 is too low after E0. prefix_valid stays
    // true when the input merely ended early, which tells a truncated character from bad data.
    struct Case {
        std::initializer_list<uint8_t> bytes;
        uint8_t announced;
        size_t available;
        uint32_t code_point;
        uint8_t length;
        bool replaced;
        bool prefix_valid;
    } cases[] = {
        {{0xC3, 0xA9}, 2, 2, 0xE9, 2, false, true},
        {{0xC0, 0x80}, 2, 2, 0xFFFD, 1, true, false},       // overlong
        {{0xC3, 0x41}, 2, 2, 0xFFFD, 1, true, false},       // missing continuation
        {{0xC3}, 2, 1, 0xFFFD, 1, true, true},              // truncated
        {{0xE2, 0x82, 0xAC}, 3, 3, 0x20AC, 3, false, true},
        {{0xE0, 0x80, 0x80}, 3, 3, 0xFFFD, 1, true, false}, // below the bound after E0
        {{0xED, 0xA0, 0x80}, 3, 3, 0xFFFD, 1, true, false}, // surrogate
        {{0xE2, 0x82, 0x41}, 3, 3, 0xFFFD, 2, true, false},
        {{0xE2, 0x82}, 3, 2, 0xFFFD, 2, true, true},
        {{0xF0, 0x9F, 0x98, 0x80}, 4, 4, 0x1F600, 4, false, true},
        {{0xF0, 0x9F}, 4, 2, 0xFFFD, 2, true, true},
        {{0xF0, 0x8F, 0x80, 0x80}, 4, 4, 0xFFFD, 1, true, false},
        {{0xF4, 0x90, 0x80, 0x80}, 4, 4, 0xFFFD, 1, true, false}, // beyond U+10FFFF
        {{0xF5, 0x80, 0x80, 0x80}, 4, 4, 0xFFFD, 1, true, false},
        {{0xF4, 0x8F, 0xBF, 0xBF}, 4, 4, 0x10FFFF, 4, false, true},
    };
    for (const Case& c : cases) {
        Utf8CodePoint result = utf8_decode_code_point(pack(c.bytes), c.announced, c.available);
        SCOPED_TRACE(testing::Message() << std::hex << "first byte " << int(*c.bytes.begin()) << " available "
                                        << c.available);
        EXPECT_EQ(result.code_point, c.code_point);
        EXPECT_EQ(result.length, c.length);
        EXPECT_EQ(result.replaced, c.replaced);
        EXPECT_EQ(result.prefix_valid, c.prefix_valid);
    }
}

TEST(NotAnIdentifier, Table)
{
    struct Case {
        std::string_view text;
        // True rejects the text. The first character is held to a stricter rule than the rest, so
        // a1 passes and 1a does not.
        bool not_identifier;
    } cases[] = {
        {"a1", false},
        {"1a", true},
        {"", true},
        {"$_", false},
        {"_", false},
        {"camelCase", false},
        {"a-b", true},
        {"a b", true},
        {"caf\xC3\xA9", false},              // é is ID_Start
        {"\xC3\xA9t\xC3\xA9", false},
        {"x\xC2\xB7y", false},               // U+00B7 continues but does not start
        {"\xC2\xB7x", true},
        {"a\xD9\xA0", false},                // Arabic-Indic digit zero continues
        {"\xD9\xA0", true},
        {"\xE2\x84\x98", false},             // U+2118, Other_ID_Start
        {"smile\xF0\x9F\x98\x80", true},     // beyond the BMP
        {"\xF0\x9F\x98\x80", true},
        {"bad\xFF", true},                   // invalid UTF-8
        {"trunc\xE2\x82", true},
        {"\xEF\xBF\xBD", true},              // U+FFFD itself
    };
    for (const Case& c : cases)
        EXPECT_EQ(strings::not_an_identifier(bytes_of(c.text), c.text.size()), c.not_identifier) << c.text;
}

TEST(PercentDecode, Table)
{
    // Broken escapes and broken sequences both become U+FFFD but consume differently. %4 replaces
    // only the percent sign and keeps the 4, while %zz is swallowed whole. %ED%A0%80 gives a
    // single U+FFFD, whereas F8 cannot start a sequence and %F8%80 gives two. After %C3 the byte
    // 41 is not lost: it still comes out as A.
    struct Case {
        std::string_view input;
        std::u16string expected;
    } cases[] = {
        {"%41%42", u"AB"},
        {"%E2%82%AC", u"\u20AC"},
        {"%e2%82%ac", u"\u20AC"},
        {"%C0%80", u"\uFFFD"},
        {"100%", u"100\uFFFD"},
        {"%4", u"\uFFFD4"},
        {"%zz", u"\uFFFD"},
        {"%zzx", u"\uFFFDx"},
        {"%80A", u"\uFFFDA"},
        {"%F8%80", u"\uFFFD\uFFFD"},
        {"%C3", u"\uFFFD"},
        {"%C3A", u"\uFFFDA"},
        {"%C3%41", u"\uFFFDA"},
        {"%C3%A9", u"\u00E9"},
        {"%E2%82", u"\uFFFD"},
        {"%E2%82x", u"\uFFFDx"},
        {"%ED%A0%80", u"\uFFFD"},            // surrogate
        {"%E0%80%80", u"\uFFFD"},            // overlong
        {"%F0%9F%98%80", u"\U0001F600"},
        {"%F0%9F%98", u"\uFFFD"},
        {"%F4%90%80%80", u"\uFFFD"},         // beyond U+10FFFF
        {"a%20b+c", u"a b+c"},
        {"\xE9%21", u"\u00E9!"},             // plain bytes are Latin-1
    };
    for (const Case& c : cases) {
        // The old content must be replaced, not appended to.
        std::u16string out = u"stale";
        ASSERT_TRUE(percent_decode_to_utf16(bytes_of(c.input), c.input.size(), out)) << c.input;
        EXPECT_EQ(out, c.expected) << c.input;
    }
}

// False tells the caller that there was no percent sign to decode, and out keeps its old content.
// A null pointer is accepted with length 0.
TEST(PercentDecode, InputWithoutPercentIsLeftAsLatin1)
{
    std::u16string out = u"untouched";
    std::string_view plain = "a+b";
    EXPECT_FALSE(percent_decode_to_utf16(bytes_of(plain), plain.size(), out));
    EXPECT_FALSE(percent_decode_to_utf16(nullptr, 0, out));
    EXPECT_EQ(out, u"untouched");
}

} // namespace
} // namespace kiv

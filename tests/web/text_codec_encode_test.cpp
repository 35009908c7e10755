// The legacy encoders: known bytes per encoding, the two unencodable forms, and every code point
// of each encoding checked against the WHATWG indexes web-platform-tests carries (which pointer
// is written, what is unencodable) and decoded back.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "web/text_codec.h"

namespace kiv::text_codec {
namespace {

using Mode = UnencodableMode;

// Two uppercase digits per byte with single spaces between, so A4 and A2 become "A4 A2" and no
// bytes become an empty string.
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        static const char digits[] = "0123456789ABCDEF";
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// encode appends to its vector, so each call starts with an empty one.
std::string encode_hex(Encoding encoding, std::u16string_view text, Mode mode = Mode::numeric_entity)
{
    std::vector<uint8_t> out;
    encode(encoding, text, mode, out);
    return hex(out);
}

// Converts char by char, so expected strings may also hold escape bytes and raw bytes above 7F,
// such as "\xaa\xa2".
std::string ascii_hex(std::string_view text)
{
    return hex(std::vector<uint8_t>(text.begin(), text.end()));
}

// Values from 0x10000 up become a surrogate pair. For U+1F600 the remainder is 0xF600: the upper
// ten bits, 0x3D, give D83D and the lower ten, 0x200, give DE00. A value in the surrogate range
// would come out as a lone unit, so the loops over code points skip that range.
std::u16string from_code_point(uint32_t c)
{
    if (c < 0x10000)
        return std::u16string(1, char16_t(c));
    c -= 0x10000;
    return {char16_t(0xD800 + (c >> 10)), char16_t(0xDC00 + (c & 0x3FF))};
}

// An unknown label is recorded as a failure and the test goes on with UTF-8, so the empty optional
// is never read.
Encoding named(std::string_view label)
{
    auto encoding = encoding_for_label(label);
    EXPECT_TRUE(encoding) << label;
    return encoding.value_or(Encoding::utf8);
}

TEST(TextCodecEncode, KnownBytes)
{
    struct Case {
        std::string_view label;
        std::u16string text;
        std::string bytes;
    };
    // ISO-2022-JP is stateful. For U+00A5, a, backslash it writes 1B 28 4A to enter Roman, 5C for
    // the yen sign and 61 for a; there 5C cannot mean a backslash, so 1B 28 42 returns to ASCII
    // before the final 5C. Text also has to end in ASCII, hence the closing escape in other rows.
    // For gb18030, U+10000 is range pointer 189000 = 15 * 12600, so its lead byte is 0x81 + 15 =
    // 90.
    const Case cases[] = {
        {"euc-jp", u"\u3042", "A4 A2"},
        {"euc-jp", u"\uff71", "8E B1"},
        {"euc-jp", u"\u2212", "A1 DD"},
        {"euc-jp", u"\u00a5\u203e", "5C 7E"},
        {"euc-jp", u"\u2170", "FC F1"}, // its first of two pointers
        {"shift_jis", u"\u3042", "82 A0"},
        {"shift_jis", u"\u0080", "80"},
        {"shift_jis", u"\uff71", "B1"},
        {"shift_jis", u"\u2170", "FA 40"}, // pointers 8272 to 8835 are skipped
        {"shift_jis", u"\u2212", "81 7C"},
        {"iso-2022-jp", u"A\u3042B", "41 1B 24 42 24 22 1B 28 42 42"},
        {"iso-2022-jp", u"\u00a5", "1B 28 4A 5C 1B 28 42"},
        {"iso-2022-jp", u"\u00a5a\\", "1B 28 4A 5C 61 1B 28 42 5C"},
        {"iso-2022-jp", u"\u3042\u00a5", "1B 24 42 24 22 1B 28 4A 5C 1B 28 42"},
        {"iso-2022-jp", u"\uff71", "1B 24 42 25 22 1B 28 42"},
        {"iso-2022-jp", u"\u3042\u3042", "1B 24 42 24 22 24 22 1B 28 42"},
        {"euc-kr", u"\uac00", "B0 A1"},
        {"euc-kr", u"\uac02", "81 41"},
        {"big5", u"\u4e00", "A4 40"},
        {"big5", u"\u2550", "F9 F9"},
        {"big5", u"\u5341", "A4 51"},
        {"gb18030", u"\u20ac", "A2 E3"},
        {"gbk", u"\u20ac", "80"},
        {"gb18030", u"\ue78d", "A6 D9"},
        {"gbk", u"\ue864", "FE A0"},
        {"gb18030", u"\u0080", "81 30 81 30"},
        {"gb18030", u"\U00010000", "90 30 81 30"},
        {"gb18030", u"\U0010FFFF", "E3 32 9A 35"},
        {"gb18030", u"\ue7c7", "81 35 F4 37"},
        {"gb18030", u"\u3000", "A1 A1"},
        {"gbk", u"\u3000", "A1 A1"},
        {"windows-1253", u"\u20ac", "80"},
        {"iso-8859-7", u"\u20ac", "A4"},
        {"koi8-u", u"\u0454", "A4"},
        {"ibm866", u"\u0410", "80"},
        {"iso-8859-8-i", u"\u05d0", "E0"},
        {"windows-1252", u"\u20ac\u00e9", "80 E9"},
        {"x-user-defined", u"a\uf7ff\uf780", "61 FF 80"},
        {"utf-8", u"\u00e9\U0001F600\xd800", "C3 A9 F0 9F 98 80 EF BF BD"},
        {"utf-16le", u"\u00e9", "C3 A9"},
        {"replacement", u"abc", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode_hex(named(c.label), c.text), c.bytes) << c.label << " " << hex({c.text.begin(), c.text.end()});
}

TEST(TextCodecEncode, UnencodableForms)
{
    struct Case {
        std::string_view label;
        std::u16string text;
        std::string entity; // as numeric_entity writes it
    };
    // ISO-2022-JP reports U+000E, U+000F and U+001B as 65533, because those bytes could be read as
    // shifts or escapes. An entity needs ASCII characters: after U+3042 the encoder writes 1B 28
    // 42 first, but in the Roman state it stays there, since Roman differs from ASCII only at 5C
    // and 7E. A lone surrogate keeps its own number, except in x-user-defined.
    const Case cases[] = {
        {"iso-8859-3", u"\u20ac", "&#8364;"},
        {"iso-8859-3", u"a\xd800z", "a&#55296;z"},
        {"iso-8859-3", u"\xdfff", "&#57343;"},
        {"iso-8859-3", u"\U0001F600", "&#128512;"},
        {"iso-8859-3", u"\U0010FFFF", "&#1114111;"},
        {"windows-1253", u"\u0080", "&#128;"},
        {"x-user-defined", u"\u00e9", "&#233;"},
        {"x-user-defined", u"\xd800", "&#65533;"},
        {"x-user-defined", u"\U0001F600", "&#128512;"},
        {"euc-jp", u"\uac00", "&#44032;"},
        {"shift_jis", u"\xdc00", "&#56320;"},
        {"iso-2022-jp", u"\x1b", "&#65533;"},
        {"iso-2022-jp", u"\u00a5\x0e", "\x1b(J\\&#65533;\x1b(B"},
        {"iso-2022-jp", u"\u3042\x0f", "\x1b$B$\"\x1b(B&#65533;"},
        {"iso-2022-jp", u"\u3042\uac00\u3042", "\x1b$B$\"\x1b(B&#44032;\x1b$B$\"\x1b(B"},
        {"euc-kr", u"\u3042\u00e9", "\xaa\xa2&#233;"},
        {"big5", u"\u00e9", "&#233;"},
        {"gbk", u"\U00010000", "&#65536;"},
        {"gb18030", u"\ue5e5", "&#58853;"},
        {"gbk", u"\ue5e5", "&#58853;"},
        {"gb18030", u"\xd800", "&#55296;"},
    };
    for (const Case& c : cases) {
        const Encoding encoding = named(c.label);
        EXPECT_EQ(encode_hex(encoding, c.text), ascii_hex(c.entity)) << c.label << " " << c.entity;
        std::string url = c.entity;
        // Derives the URL form from the plain one, so "&#233;" becomes "%26%23233%3B". Stepping 3
        // places moves past the escape just written. This works because the three characters occur
        // in the table only as part of entities.
        for (size_t at = 0; (at = url.find_first_of("&#;", at)) != std::string::npos;) {
            const char* escape = url[at] == '&' ? "%26" : url[at] == '#' ? "%23" : "%3B";
            url.replace(at, 1, escape);
            at += 3;
        }
        EXPECT_EQ(encode_hex(encoding, c.text, Mode::url_escaped_numeric_entity), ascii_hex(url)) << c.label << " " << url;
    }
}

TEST(TextCodecEncode, LatinOneTextIsReadAsCodePoints)
{
    const uint8_t text[] = {'a', 0xE9, 0xA4};
    std::vector<uint8_t> out;
    // The input bytes are code points, not bytes of the target encoding: E9 is a letter in
    // ISO-8859-7, yet U+00E9 has no place there, so it becomes entity 233.
    encode(Encoding::iso8859_7, std::span(text), Mode::url_escaped_numeric_entity, out);
    EXPECT_EQ(hex(out), ascii_hex("a%26%23233%3B%26%23164%3B"));
    out.clear();
    encode(Encoding::windows1252, std::span(text), Mode::numeric_entity, out);
    EXPECT_EQ(hex(out), "61 E9 A4");
    // Seeded with z to show that encode keeps what is already in the vector.
    out = {0x7A};
    encode(Encoding::shift_jis, std::span(text), Mode::numeric_entity, out);
    EXPECT_EQ(hex(out), ascii_hex("za&#233;&#164;")) << "appends to what the vector holds";
}

// An index of web-platform-tests' encoding suite: `var name = [cp or null, ...]`, by pointer.
std::vector<int64_t> wpt_index(const std::string& path)
{
    // A file that cannot be opened leaves the body empty, so no bracket is found, a failure is
    // recorded and an empty index is returned. The caller's size check then ends the test.
    std::ifstream file(std::string(KIV_FIXTURES_DIR) + "/node-tests/fixtures/wpt/encoding/" + path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string body = text.str();
    std::vector<int64_t> index;
    size_t at = body.find('[');
    EXPECT_NE(at, std::string::npos) << path;
    if (at == std::string::npos)
        return index;
    for (at++; at < body.size() && body[at] != ']';) {
        const char c = body[at];
        if (c == 'n') {
            // A null entry still takes a slot, because the position in the vector is the pointer;
            // dropping it would shift the entries after it. The 4 is the length of "null".
            index.push_back(-1);
            at += 4;
        } else if (c >= '0' && c <= '9') {
            size_t used = 0;
            // Twelve characters are more than the longest code point needs, and they avoid copying
            // the rest of the file for each number. stoll stops at the first non-digit and reports
            // how far it read.
            index.push_back(std::stoll(body.substr(at, 12), &used));
            at += used;
        } else {
            at++;
        }
    }
    return index;
}

// A new decoder for each call keeps state from leaking between code points, and the flush turns an
// incomplete sequence into an error.
std::u16string decode_all(Encoding encoding, const std::vector<uint8_t>& bytes, bool& error)
{
    LegacyDecoder decoder(encoding);
    return decoder.decode(bytes, true, false, error);
}

// What one encoding needs to be checked against its index. `bytes_of` computes the expected bytes
// from the pointer by arithmetic, independently of the encoder under test.
struct IndexCase {
    std::string_view label;
    const char* file;
    size_t first_pointer;  // smaller pointers are never written
    size_t skip_from, skip_to; // pointers never written (0, 0 for none)
    std::vector<uint8_t> (*bytes_of)(size_t pointer);
    size_t entries; // code points the encoder writes from the index
};

// Every code point of the index is written from the pointer the standard picks, and decodes back;
// every BMP code point the index lacks (besides the few each encoder maps itself) is unencodable.
TEST(TextCodecEncode, EveryIndexCodePoint)
{
    // For EUC-JP, U+3042 is at pointer 283: 283 / 94 = 3 and 283 % 94 = 1, giving A4 A2.
    const IndexCase cases[] = {
        {"euc-jp", "legacy-mb-japanese/euc-jp/jis0208_index.js", 0, 0, 0,
         [](size_t p) { return std::vector<uint8_t>{uint8_t(p / 94 + 0xA1), uint8_t(p % 94 + 0xA1)}; }, 7326},
        {"shift_jis", "legacy-mb-japanese/shift_jis/jis0208_index.js", 0, 8272, 8835,
         [](size_t p) {
             // The same pointer 283 gives lead 1 and trail 95, so 82 A0. The two lead offsets jump
             // over A0 to DF, where the half-width katakana sit as single bytes, and the two trail
             // offsets jump over 7F.
             const size_t lead = p / 188, trail = p % 188;
             return std::vector<uint8_t>{uint8_t(lead + (lead < 0x1F ? 0x81 : 0xC1)), uint8_t(trail + (trail < 0x3F ? 0x40 : 0x41))};
         }, 7326},
        {"iso-2022-jp", "legacy-mb-japanese/iso-2022-jp/jis0208_index.js", 0, 0, 0,
         [](size_t p) { return std::vector<uint8_t>{0x1B, 0x24, 0x42, uint8_t(p / 94 + 0x21), uint8_t(p % 94 + 0x21), 0x1B, 0x28, 0x42}; }, 7326},
        {"euc-kr", "legacy-mb-korean/euc-kr/euckr_index.js", 0, 0, 0,
         [](size_t p) { return std::vector<uint8_t>{uint8_t(p / 190 + 0x81), uint8_t(p % 190 + 0x41)}; }, 17048},
        {"big5", "legacy-mb-tchinese/big5/big5_index.js", 5024, 0, 0,
         [](size_t p) {
             // Trails 0 to 62 map to 40 to 7E and the rest start at A1. U+4E00 is at pointer 5495
             // = 35 * 157, giving A4 40. The first pointer allowed, 5024 = 32 * 157, has lead byte
             // A1.
             const size_t trail = p % 157;
             return std::vector<uint8_t>{uint8_t(p / 157 + 0x81), uint8_t(trail + (trail < 0x3F ? 0x40 : 0x62))};
         }, 14653},
    };
    for (const IndexCase& c : cases) {
        const Encoding encoding = named(c.label);
        const std::vector<int64_t> index = wpt_index(c.file);
        ASSERT_GT(index.size(), 10000u) << c.file;
        // The pointer the standard picks for each code point.
        std::map<uint32_t, size_t> chosen;
        for (size_t pointer = c.first_pointer; pointer < index.size(); pointer++) {
            // Testing skip_to itself keeps a 0, 0 range from excluding pointer 0. The skip matters
            // for U+2170: its first pointer, 8634, lies in the Shift_JIS range 8272 to 8835, so
            // Shift_JIS uses 10716 (FA 40) while EUC-JP writes FC F1.
            if (index[pointer] < 0 || (pointer >= c.skip_from && pointer <= c.skip_to && c.skip_to))
                continue;
            const uint32_t cp = uint32_t(index[pointer]);
            // Pointers are visited in rising order, so normally the first one stays. These six
            // Big5 code points take the last one instead, which is why U+2550 is written as F9 F9.
            const bool last = encoding == Encoding::big5
                && (cp == 0x2550 || cp == 0x255E || cp == 0x2561 || cp == 0x256A || cp == 0x5341 || cp == 0x5345);
            if (!chosen.count(cp) || last)
                chosen[cp] = pointer;
        }
        // Pins the size of the expected map, so a misread index cannot shrink the check unnoticed.
        EXPECT_EQ(chosen.size(), c.entries) << c.label;
        size_t failures = 0;
        std::vector<uint8_t> out;
        for (const auto& [cp, pointer] : chosen) {
            out.clear();
            encode(encoding, from_code_point(cp), Mode::numeric_entity, out);
            bool error = false;
            const std::u16string back = decode_all(encoding, out, error);
            if (out != c.bytes_of(pointer) || back != from_code_point(cp) || error) {
                // Prints at most five mismatches per encoding; the first one already fails the
                // test.
                if (failures++ < 5)
                    ADD_FAILURE() << c.label << " U+" << std::hex << cp << " pointer " << std::dec << pointer << ": " << hex(out);
            }
        }
        // The rest of the BMP (and beyond) has no bytes here.
        size_t encodable_elsewhere = 0;
        // Starts at 0x80 because ASCII would encode as itself, and U+0026 would then look like the
        // start of an entity below. Surrogates are left out as they are not scalar values.
        for (uint32_t cp = 0x80; cp <= 0x10FFFF; cp++) {
            if (chosen.count(cp) || (cp >= 0xD800 && cp <= 0xDFFF))
                continue;
            out.clear();
            encode(encoding, from_code_point(cp), Mode::numeric_entity, out);
            if (out.front() != '&')
                encodable_elsewhere++;
        }
        // U+0080 (Shift_JIS), U+00A5, U+203E, U+2212 and the 63 half-width katakana are mapped by
        // the Japanese encoders themselves.
        const size_t expected_extra = encoding == Encoding::shift_jis ? 67 : encoding == Encoding::euc_jp || encoding == Encoding::iso2022_jp ? 66 : 0;
        EXPECT_EQ(encodable_elsewhere, expected_extra) << c.label;
    }
}

// gb18030 writes every scalar value but U+E5E5: two bytes from the index, four from the ranges;
// GBK writes only the two-byte ones (and U+20AC as 80).
TEST(TextCodecEncode, Gb18030EveryScalarValue)
{
    size_t two_byte = 0, four_byte = 0, gbk_two_byte = 0, failures = 0;
    std::vector<uint8_t> out, gbk_out;
    for (uint32_t cp = 0x80; cp <= 0x10FFFF; cp++) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::u16string text = from_code_point(cp);
        out.clear();
        gbk_out.clear();
        encode(Encoding::gb18030, text, Mode::numeric_entity, out);
        encode(Encoding::gbk, text, Mode::numeric_entity, gbk_out);
        // U+E5E5 has no bytes in either encoding, so neither the round trip nor the counts apply
        // to it.
        if (cp == 0xE5E5)
            continue;
        bool error = false;
        const std::u16string back = decode_all(Encoding::gb18030, out, error);
        // The eighteen fixed private-use pairs decode to the standard characters that took their bytes.
        const bool fixed = out.size() == 2 && cp >= 0xE78D && cp <= 0xE864;
        // A failing code point is left out of the counts as well, so the totals below would also
        // be off.
        if ((back != text && !fixed) || error || (out.size() != 2 && out.size() != 4)) {
            if (failures++ < 5)
                ADD_FAILURE() << "gb18030 U+" << std::hex << cp << ": " << hex(out);
            continue;
        }
        (out.size() == 2 ? two_byte : four_byte)++;
        // The euro sign takes two bytes in gb18030 (A2 E3) but one in GBK. It therefore counts in
        // two_byte and not in gbk_two_byte, which is the 1 added back in the last check.
        if (cp == 0x20AC) {
            EXPECT_EQ(hex(gbk_out), "80");
        } else if (out.size() == 2) {
            gbk_two_byte++;
            EXPECT_EQ(gbk_out, out) << std::hex << cp;
        } else {
            EXPECT_EQ(gbk_out.front(), '&') << std::hex << cp;
        }
    }
    EXPECT_EQ(failures, 0u);
    // 23940 pointers less U+3000's second one, plus the eighteen fixed pairs.
    EXPECT_EQ(two_byte, 23940u - 1 + 18);
    // All code points less 0x80 ASCII ones, 0x800 surrogates and U+E5E5 leave 1111935, so no
    // scalar value may drop out of both groups.
    EXPECT_EQ(two_byte + four_byte, 0x110000u - 0x80 - 0x800 - 1);
    EXPECT_EQ(gbk_two_byte + 1, two_byte);
}

TEST(TextCodecEncode, SingleByteRoundTrips)
{
    const Encoding encodings[] = {
        Encoding::ibm866, Encoding::iso8859_2, Encoding::iso8859_3, Encoding::iso8859_4, Encoding::iso8859_5,
        Encoding::iso8859_6, Encoding::iso8859_7, Encoding::iso8859_8, Encoding::iso8859_8_i, Encoding::iso8859_10,
        Encoding::iso8859_13, Encoding::iso8859_14, Encoding::iso8859_15, Encoding::iso8859_16, Encoding::koi8_r,
        Encoding::koi8_u, Encoding::macintosh, Encoding::windows874, Encoding::windows1250, Encoding::windows1251,
        Encoding::windows1253, Encoding::windows1254, Encoding::windows1255, Encoding::windows1256,
        Encoding::windows1257, Encoding::windows1258, Encoding::x_mac_cyrillic,
    };
    for (Encoding encoding : encodings) {
        // The table covers bytes 80 to FF, so byte b sits at index b - 0x80, and U+FFFD marks a
        // byte with no character.
        const char16_t* table = single_byte_table(encoding);
        ASSERT_TRUE(table);
        std::map<char16_t, uint8_t> mapped;
        for (unsigned byte = 0x80; byte <= 0xFF; byte++) {
            if (table[byte - 0x80] != 0xFFFD)
                mapped.emplace(table[byte - 0x80], uint8_t(byte));
        }
        size_t wrong = 0;
        std::vector<uint8_t> out;
        // Covers every UTF-16 unit, including lone surrogates, which must come out as entities
        // with their own number. U+FFFD never enters the map, so it is expected as "&#65533;".
        for (uint32_t cp = 0; cp <= 0xFFFF; cp++) {
            out.clear();
            encode(encoding, std::u16string(1, char16_t(cp)), Mode::numeric_entity, out);
            std::vector<uint8_t> want;
            if (cp < 0x80)
                want = {uint8_t(cp)};
            else if (mapped.count(char16_t(cp)))
                want = {mapped[char16_t(cp)]};
            else
                want = [&] { std::string e = "&#" + std::to_string(cp) + ";"; return std::vector<uint8_t>(e.begin(), e.end()); }();
            // Mismatches are counted instead of asserted one by one, so a broken table gives one
            // message per encoding and not up to 65536.
            wrong += out != want;
        }
        EXPECT_EQ(wrong, 0u) << encoding_name(encoding);
    }
}

} // namespace
} // namespace kiv::text_codec

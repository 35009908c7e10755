#include "web/cjk_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::cjk {
namespace {

std::u16string decode_iso2022jp(const std::string& bytes, bool flush = true, bool stop = false, bool* saw = nullptr,
                                CjkDecoderState* keep = nullptr)
{
    CjkDecoderState local;
    CjkDecoderState& state = keep ? *keep : local;
    bool saw_error = false;
    auto out = cjkDecodeBytes(state, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), flush, stop,
                              saw_error, iso2022JPDecodeByte);
    if (saw)
        *saw = saw_error;
    return out;
}

TEST(CjkDecode, Iso2022JpTable)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
        bool error;
    };
    const Case cases[] = {
        {"plain ASCII", "abc\\~", u"abc\\~", false},
        {"Roman yen and overline", "\x1b(J\\~", u"\u00a5\u203e", false},
        {"back to ASCII", "\x1b(J\\\x1b(B\\", u"\u00a5\\", false},
        {"JIS X 0208 pointer 1410", "\x1b$B\x30\x21", u"\u4e9c", false},
        {"two JIS characters then ASCII", "\x1b$B\x30\x21\x30\x22\x1b(Bz", u"\u4e9c\u5516z", false},
        {"JIS X 0208 via ESC $ @", "\x1b$@\x24\x22", u"\u3042", false},
        {"katakana", "\x1b(I\x21\x5f", u"\uff61\uff9f", false},
        {"katakana out of range", "\x1b(I\x60", u"\ufffd", true},
        {"escapes in a row", "\x1b(J\x1b(B" "a", u"\ufffd" "a", true},
        {"ESC then A: A decoded next", "\x1b" "A", u"\ufffd" "A", true},
        {"unknown escape: both bytes decoded again", "\x1b(Z", u"\ufffd(Z", true},
        {"shift out is an error", "a\x0e" "b", u"a\ufffd" "b", true},
        {"high byte is an error", "\x80", u"\ufffd", true},
        {"ESC in a trail byte", "\x1b$B\x30\x1b(Bx", u"\ufffdx", true},
        {"control in a trail byte", "\x1b$B\x30\x0a", u"\ufffd", true},
        {"pointer without a code point", "\x1b$B\x29\x21", u"\ufffd", true},
        {"lead byte left at the end", "\x1b$B\x30", u"\ufffd", true},
    };
    for (const Case& c : cases) {
        bool saw = false;
        EXPECT_EQ(decode_iso2022jp(c.bytes, true, false, &saw), c.text) << c.name;
        EXPECT_EQ(saw, c.error) << c.name;
    }
}

TEST(CjkDecode, StopOnErrorEndsAtTheFirstReplacement)
{
    bool saw = false;
    EXPECT_EQ(decode_iso2022jp("ab\x80" "cd\x80", true, true, &saw), u"ab\ufffd");
    EXPECT_TRUE(saw);
}

TEST(CjkDecode, StateCarriesAcrossCalls)
{
    CjkDecoderState state;
    EXPECT_EQ(decode_iso2022jp("\x1b$B\x30", false, false, nullptr, &state), u"");
    EXPECT_EQ(decode_iso2022jp("\x21", false, false, nullptr, &state), u"\u4e9c");
    // An escape cut between calls: the prepended byte is decoded at the start of the next call.
    CjkDecoderState cut;
    EXPECT_EQ(decode_iso2022jp("x\x1b", false, false, nullptr, &cut), u"x");
    EXPECT_EQ(decode_iso2022jp("A", false, false, nullptr, &cut), u"\ufffd" "A");
}

TEST(CjkDecode, Jis0208Index)
{
    EXPECT_EQ(jis0208_index_size, 7724u);
    EXPECT_EQ(jis0208_code_point(0), 0x3000);
    EXPECT_EQ(jis0208_code_point(1410), 0x4E9C);
    EXPECT_EQ(jis0208_code_point(8836), 0);  // user-defined area
    for (size_t i = 1; i < jis0208_index_size; i++)
        ASSERT_LT(jis0208_index[i - 1].pointer, jis0208_index[i].pointer);
}

// A stand-in for the codec's GB18030 byte decoder: bytes from 0x81 start a two-byte sequence.
bool fake_gb18030_byte(CjkDecoderState& state, uint8_t byte, Utf16Builder& out)
{
    if (state.gb18030_first) {
        out.append(static_cast<char16_t>(0x4E00 + byte));
        state.gb18030_first = 0;
        return false;
    }
    if (byte >= 0x81) {
        state.gb18030_first = byte;
        return false;
    }
    out.append(byte);
    return false;
}

TEST(CjkDecode, Gb18030EndOfStream)
{
    const uint8_t bytes[] = {'a', 0x81, 0x02, 0x90};
    CjkDecoderState state;
    bool saw = false;
    EXPECT_EQ(gb18030Decode(state, bytes, false, false, saw, fake_gb18030_byte), u"a\u4e02");
    EXPECT_FALSE(saw);
    EXPECT_EQ(state.gb18030_first, 0x90);
    CjkDecoderState flushed;
    EXPECT_EQ(gb18030Decode(flushed, bytes, true, false, saw, fake_gb18030_byte), u"a\u4e02\ufffd");
    EXPECT_TRUE(saw);
    EXPECT_EQ(flushed.gb18030_first, 0);
}

} // namespace
} // namespace kiv::cjk

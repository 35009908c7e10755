// Codec objects through the flat functions TextDecoder uses: names, streamed decodes cut at every
// byte against the whole decode, state kept and reset, the null and empty results, the two codecs
// without tables, and destroy.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <wtf/text/WTFString.h>

#include "vm/virtual_machine.h"
#include "web/text_codec_bridge.h"

#include "../vm/main_thread_vm.h"

namespace kiv {
namespace {

using text_codec::TextCodec;

// The tests that decode or look up names call this first; the one that only encodes does not.
void engine_ready()
{
    static VirtualMachine* vm = vm_test::new_main_thread_vm();
    (void)vm;
}

// The name travels as pointer and length, so it needs no terminator. The result is null for a
// refused name; otherwise the caller has to destroy it.
TextCodec* create(std::string_view name) { return TextCodec__createForName(name.data(), static_cast<uint32_t>(name.size())); }

// Turns a decode result into UTF-16 units that compare with literals. Empty is a tag of its own
// with no string to transfer, so it returns early.
std::u16string units(KivString string)
{
    if (string.tag == KivStringTag::Empty)
        return {};
    EXPECT_EQ(string.tag, KivStringTag::EngineString);
    WTF::String text = string.transferToWTFString();
    std::u16string out;
    // Indexing yields a code unit whether the WTF string stores 8-bit or 16-bit characters, which
    // a raw copy of its storage would not.
    for (unsigned i = 0; i < text.length(); i++)
        out += char16_t(text[i]);
    return out;
}

// The joined text of all chunks, with `error` set if at least one chunk reported an error.
struct Decoded {
    std::u16string text;
    bool error = false;
};

// Feeds `chunks` to one codec, the last with flush.
Decoded decode_chunks(std::string_view name, const std::vector<std::vector<uint8_t>>& chunks, bool stop_on_error = false)
{
    // EXPECT does not stop the function. With a null codec the loop still runs, and each decode
    // then gives Empty without an error.
    TextCodec* codec = create(name);
    EXPECT_NE(codec, nullptr) << name;
    Decoded out;
    for (size_t i = 0; i < chunks.size(); i++) {
        // Starts as true so that a decode which forgets to write the flag is seen as an error.
        bool error = true;
        out.text += units(TextCodec__decode(codec, chunks[i].data(), chunks[i].size(), i + 1 == chunks.size(), stop_on_error, &error));
        // Errors are collected with OR because the next call has its own flag; a plain assignment
        // would keep only the last chunk's.
        out.error |= error;
    }
    TextCodec__destroy(codec);
    return out;
}

struct StreamCase {
    std::string_view name;
    std::vector<uint8_t> bytes;
    std::u16string whole;  // the one-shot result
    bool error;
};

// Multi-byte sequences of every length each codec has, a shift state, malformed sequences and a
// sequence cut off by the end of input.
const std::vector<StreamCase>& stream_cases()
{
    // In the second row, 82 wants a trail byte but gets 41: that gives U+FFFD, and 41 is decoded
    // again as A. FF is invalid alone, 42 is B, and the final 82 has no trail when the flush
    // comes, so the text is U+FFFD, A, U+FFFD, B, U+FFFD. In Big5, 88 62 yields two code points,
    // U+00CA and U+0304.
    static const std::vector<StreamCase> cases = {
        {"shift_jis", {0x41, 0x82, 0xA0, 0x88, 0x9F, 0xB1, 0x5C, 0x7E, 0x80}, u"A\u3042\u4E9C\uFF71\\~\u0080", false},
        {"shift_jis", {0x82, 0x41, 0xFF, 0x42, 0x82}, u"\uFFFDA\uFFFDB\uFFFD", true},
        {"euc-jp", {0x41, 0xA4, 0xA2, 0x8E, 0xB1, 0x8F, 0xB0, 0xA1}, u"A\u3042\uFF71\u4E02", false},
        {"euc-jp", {0xA4, 0x41, 0x8F, 0xB0}, u"\uFFFDA\uFFFD", true},
        {"iso-2022-jp", {0x41, 0x1B, 0x24, 0x42, 0x24, 0x22, 0x1B, 0x28, 0x42, 0x42}, u"A\u3042B", false},
        {"iso-2022-jp", {0x1B, 0x24, 0x42, 0x24, 0x1B, 0x28, 0x42}, u"\uFFFD", true},
        {"big5", {0x41, 0xA4, 0x40, 0x88, 0x62, 0xA4}, u"A\u4E00\u00CA\u0304\uFFFD", true},
        {"euc-kr", {0x41, 0xB0, 0xA1, 0xB0}, u"A\uAC00\uFFFD", true},
        {"gbk", {0x41, 0xC4, 0xE3, 0x80}, u"A\u4F60\u20AC", false},
        {"gb18030", {0x41, 0xC4, 0xE3, 0x81, 0x30, 0x81, 0x30, 0x90, 0x30, 0x81, 0x30, 0x84}, u"A\u4F60\u0080\U00010000\uFFFD", true},
        {"koi8-u", {0x41, 0xC1, 0xA4}, u"A\u0430\u0454", false},
        {"windows-874", {0x41, 0xDB}, u"A\uFFFD", true},
        {"x-user-defined", {0x41, 0x80, 0xFF}, u"A\uF780\uF7FF", false},
    };
    return cases;
}

TEST(TextCodecBridge, WholeDecodes)
{
    engine_ready();
    for (const StreamCase& c : stream_cases()) {
        Decoded whole = decode_chunks(c.name, {c.bytes});
        EXPECT_EQ(whole.text, c.whole) << c.name;
        EXPECT_EQ(whole.error, c.error) << c.name;
    }
}

TEST(TextCodecBridge, StreamedDecodesCutAtEveryByteEqualTheWhole)
{
    engine_ready();
    for (const StreamCase& c : stream_cases()) {
        const std::vector<uint8_t>& b = c.bytes;
        // The range includes both ends, so 9 bytes give 10 splits. Cut 0 starts with an empty
        // unflushed chunk, and the last cut sends the flush with no bytes, so a held lead byte
        // must be reported by the flush alone.
        for (size_t cut = 0; cut <= b.size(); cut++) {
            Decoded two = decode_chunks(c.name, {{b.begin(), b.begin() + cut}, {b.begin() + cut, b.end()}});
            EXPECT_EQ(two.text, c.whole) << c.name << " cut at " << cut;
            EXPECT_EQ(two.error, c.error) << c.name << " cut at " << cut;
        }
        std::vector<std::vector<uint8_t>> singles;
        for (uint8_t byte : b)
            singles.push_back({byte});
        // The extra empty chunk carries the flush, so even the last real byte is decoded as if
        // more could follow.
        singles.push_back({});
        Decoded bytewise = decode_chunks(c.name, singles);
        EXPECT_EQ(bytewise.text, c.whole) << c.name << " byte by byte";
        EXPECT_EQ(bytewise.error, c.error) << c.name << " byte by byte";
    }
}

TEST(TextCodecBridge, FlushStartsTheNextDecodeAfresh)
{
    engine_ready();
    TextCodec* codec = create("shift_jis");
    // Together 82 A0 would be U+3042. Each byte is sent in a call of its own with flush set, so
    // they must not combine.
    const uint8_t lead[] = {0x82};
    const uint8_t trail[] = {0xA0};
    bool error = false;
    EXPECT_EQ(units(TextCodec__decode(codec, lead, 1, true, false, &error)), u"\uFFFD");
    EXPECT_TRUE(error);
    // The lead byte went with the flush: a trail byte alone is an error, not half of U+3042.
    EXPECT_EQ(units(TextCodec__decode(codec, trail, 1, true, false, &error)), u"\uFFFD");
    EXPECT_TRUE(error);
    // Each call reports its own error only.
    const uint8_t ascii[] = {0x41};
    EXPECT_EQ(units(TextCodec__decode(codec, ascii, 1, true, false, &error)), u"A");
    EXPECT_FALSE(error);
    TextCodec__destroy(codec);
}

TEST(TextCodecBridge, StopOnErrorReportsTheError)
{
    engine_ready();
    for (std::string_view name : {"shift_jis", "euc-kr", "gb18030", "windows-874"}) {
        const std::vector<uint8_t> bytes = {0x41, 0xFF, 0xFF, 0x42};
        Decoded d = decode_chunks(name, {bytes}, true);
        EXPECT_TRUE(d.error) << name;
        // Only the text up to the first replacement character is compared, which leaves open how
        // much of the rest a codec returns after stopping.
        EXPECT_EQ(d.text.substr(0, 2), u"A\uFFFD") << name;
    }
}

TEST(TextCodecBridge, Names)
{
    engine_ready();
    struct Row {
        std::string_view name;
        bool made;
    };
    // Matching ignores ASCII case but does not trim: "BIG5" is found while " big5" and "big5 " are
    // not. In the WHATWG standard iso-2022-kr and hz-gb-2312 are labels of the replacement
    // encoding, so they still make a codec.
    const Row rows[] = {
        {"shift_jis", true}, {"Shift_JIS", true}, {"SJIS", true}, {"big5", true}, {"BIG5", true},
        {"iso-8859-8-i", true}, {"koi8-ru", true}, {"x-user-defined", true}, {"iso-2022-kr", true},
        {"hz-gb-2312", true}, {"replacement", true}, {"gb18030", true},
        // TextDecoder decodes these itself.
        {"utf-8", false}, {"UTF-16LE", false}, {"utf-16be", false}, {"windows-1252", false}, {"latin1", false},
        // Unknown, padded, empty, not ASCII.
        {"", false}, {" big5", false}, {"big5 ", false}, {"utf-7", false}, {"bocu-1", false}, {"scsu", false},
        {"shift_jis\xE9", false}, {"no-such-encoding-at-all", false},
    };
    for (const Row& row : rows) {
        TextCodec* codec = create(row.name);
        EXPECT_EQ(codec != nullptr, row.made) << "'" << row.name << "'";
        // Runs for the refused rows too, so destroy has to accept null.
        TextCodec__destroy(codec);
    }
    EXPECT_EQ(TextCodec__createForName(nullptr, 0), nullptr);
    // The length bounds the name: "big5" inside a longer buffer.
    EXPECT_NE(TextCodec__createForName("big5-and-more", 4), nullptr);
    TextCodec__destroy(TextCodec__createForName("big5-and-more", 4));
    TextCodec__destroy(nullptr);
}

TEST(TextCodecBridge, NullAndEmptyResults)
{
    engine_ready();
    const uint8_t bytes[] = {0x41};
    // Starts as true to show that the call with a null codec really writes false.
    bool error = true;
    KivString none = TextCodec__decode(nullptr, bytes, 1, true, false, &error);
    EXPECT_EQ(none.tag, KivStringTag::Empty);
    EXPECT_FALSE(error);
    TextCodec* codec = create("euc-jp");
    // The byte 41 would decode to A, but without a place to report errors the call gives Empty.
    EXPECT_EQ(TextCodec__decode(codec, bytes, 1, true, false, nullptr).tag, KivStringTag::Empty);
    // A lead byte held for the next chunk decodes to nothing yet: Empty, not an engine string.
    const uint8_t lead[] = {0xA4};
    KivString held = TextCodec__decode(codec, lead, 1, false, false, &error);
    EXPECT_EQ(held.tag, KivStringTag::Empty);
    EXPECT_FALSE(error);
    // Null bytes with length 0 are valid input. With no flush, the held A4 is neither completed
    // nor reported, so there is still nothing to return.
    EXPECT_EQ(TextCodec__decode(codec, nullptr, 0, false, false, &error).tag, KivStringTag::Empty);
    TextCodec__destroy(codec);
}

TEST(TextCodecBridge, ReplacementGivesOneReplacementCharacterAndAnErrorEveryCall)
{
    engine_ready();
    // This label also belongs to the replacement encoding, which never decodes real text.
    TextCodec* codec = create("iso-2022-cn-ext");
    bool error = false;
    // The replacement character appears even with no bytes and no flush.
    EXPECT_EQ(units(TextCodec__decode(codec, nullptr, 0, false, false, &error)), u"\uFFFD");
    EXPECT_TRUE(error);
    const uint8_t ab[] = {0x41, 0x42};
    // Reset so that the next true must come from the second call. That call has no text left to
    // give, because the single U+FFFD is already out, but it still reports the error.
    error = false;
    KivString later = TextCodec__decode(codec, ab, 2, true, false, &error);
    EXPECT_EQ(later.tag, KivStringTag::Empty);
    EXPECT_TRUE(error);
    EXPECT_TRUE(codec->encode(std::u16string_view(u"abc"), text_codec::UnencodableMode::numeric_entity).empty());
    TextCodec__destroy(codec);
}

TEST(TextCodecBridge, UserDefinedEncodes)
{
    using Mode = text_codec::UnencodableMode;
    TextCodec* codec = create("x-user-defined");
    // The bytes are copied into a std::string so that they compare directly with char literals,
    // including values above 7F.
    auto text = [&](std::u16string_view s, Mode mode = Mode::numeric_entity) {
        std::vector<uint8_t> bytes = codec->encode(s, mode);
        return std::string(bytes.begin(), bytes.end());
    };
    // U+F780 to U+F7FF stand for bytes 80 to FF, so U+F7FF gives 0xF7FF - 0xF780 + 0x80 = FF.
    EXPECT_EQ(text(u"A\uF7FF"), "A\xFF");
    EXPECT_EQ(text(u"\u00E9"), "&#233;");
    // A lone surrogate is reported as U+FFFD, which is 65533, while the pair in the next check is
    // joined into one code point, 0x1F600 = 128512.
    EXPECT_EQ(text(u"\xD800"), "&#65533;");
    EXPECT_EQ(text(u"\U0001F600"), "&#128512;");
    EXPECT_EQ(text(u"\u00E9", Mode::url_escaped_numeric_entity), "%26%23233%3B");
    TextCodec__destroy(codec);
}

}  // namespace
}  // namespace kiv

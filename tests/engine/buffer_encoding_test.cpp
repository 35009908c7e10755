/*
 * Checks encodings in both directions: encoding names, native or from script, are turned into
 * codes, and bytes are turned into script strings under a given code. An unknown name is an
 * ordinary result, the invalid code, while a conversion that throws gives no value and leaves an
 * exception pending. Failed encoding is told by the empty value, also with an exception pending.
 */
#include "engine_fixture.h"

#include <string>

#include "engine/buffer_encoding.h"

namespace kiv::test {
namespace {

class BufferEncodingTest : public EngineTest {
protected:
    std::string encoded(Encoding::Code code, std::string_view bytes)
    {
        EncodedJSValue value = encode_bytes_to_js(code, global, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_NE(value, js_value::empty);
        JSC::JSValue v = bridge::decode(value);
        EXPECT_TRUE(v.isString());
        // Relies on the order of the enum: codes from base64 up to hex yield ASCII characters
        // alone, so the engine string must be an 8-bit one.
        if (code <= Encoding::hex && code >= Encoding::base64)
            EXPECT_TRUE(v.toWTFString(global).is8Bit());
        return text_of(value);
    }
};

TEST_F(BufferEncodingTest, NamesSelectCodesExactly)
{
    // Letter case is ignored, but the whole name must match: a trailing space, the prefix "he" or
    // an extra letter makes it invalid. Aliases share a code, such as "binary" with latin1 and
    // "ucs2" with utf16le.
    const struct {
        const char* name;
        Encoding::Code code;
    } cases[] = {
        {"HEX", Encoding::hex},           {"Utf-8", Encoding::utf8},         {"BASE64URL", Encoding::base64url},
        {"utf8", Encoding::utf8},         {"ucs2", Encoding::utf16le},       {"ucs-2", Encoding::utf16le},
        {"utf16le", Encoding::utf16le},   {"utf-16le", Encoding::utf16le},   {"binary", Encoding::latin1},
        {"latin1", Encoding::latin1},     {"ascii", Encoding::ascii},        {"base64", Encoding::base64},
        {"buffer", Encoding::buffer},     {"utf 8", Encoding::invalid},      {"hex ", Encoding::invalid},
        {"he", Encoding::invalid},        {"base64urlx", Encoding::invalid}, {"", Encoding::invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encoding::from_bytes(c.name), c.code);
        // The same through a script value.
        std::string source = std::string("'") + c.name + "'";
        auto code = parse_encoding_arg(global, eval_ok(source));
        // Holds for the unknown names too, since those do not throw.
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, c.code);
    }
}

TEST_F(BufferEncodingTest, WideStringArguments)
{
    // 16-bit engine strings, as a script's concatenation with a wide character leaves them.
    auto wide = [&](std::u16string_view units) {
        KivString string = KivString__createUTF16(units.data(), units.size());
        EXPECT_FALSE(string.is_8bit_engine());
        return KivString__transferToJS(&string, global);
    };
    EXPECT_EQ(parse_encoding_arg(global, wide(u"hex")), Encoding::hex);
    EXPECT_EQ(parse_encoding_arg(global, wide(u"Base64URL")), Encoding::base64url);
    // U+00E9 still fits in one byte and U+0101 does not; both must be refused rather than mangled
    // into a name.
    EXPECT_EQ(parse_encoding_arg(global, wide(u"h\u00e9x")), Encoding::invalid);
    EXPECT_EQ(parse_encoding_arg(global, wide(u"he\u0101")), Encoding::invalid);
    EXPECT_EQ(parse_encoding_arg(global, wide(std::u16string(300, u'a'))), Encoding::invalid);
    // Five trailing spaces are not trimmed, so the name no longer matches.
    const std::u16string padded = u"hex" + std::u16string(5, u' ');
    EXPECT_EQ(parse_encoding_arg(global, wide(padded)), Encoding::invalid);
    // A String object is converted to its text before the lookup.
    EXPECT_EQ(parse_encoding_arg(global, eval_ok("new String('base64')")), Encoding::base64);
    // A conversion that throws leaves its exception pending.
    EXPECT_FALSE(parse_encoding_arg(global, eval_ok("({ toString() { throw new Error('no') } })")).has_value());
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
}

TEST_F(BufferEncodingTest, BytesToText)
{
    // The byte 0xFF splits into 63 and 48, giving "/w" plus padding in base64 and "_w" without
    // padding in base64url. In ascii the top bit is dropped: 0xE9 becomes 0x69, "i". An odd last
    // byte in utf16le is ignored, invalid utf8 becomes U+FFFD, and the unlisted code 42 still
    // yields the text.
    const struct {
        Encoding::Code code;
        // A std::string built with an explicit length, because some inputs contain zero bytes.
        std::string bytes;
        // The expected text is UTF-8, so the latin1 byte E9 shows up as C3 A9.
        const char* text;
    } cases[] = {
        {Encoding::base64, "", ""},
        {Encoding::base64url, "", ""},
        {Encoding::hex, "", ""},
        {Encoding::base64, "\xff", "/w=="},
        {Encoding::base64url, "\xff", "_w"},
        {Encoding::hex, "\xff", "ff"},
        {Encoding::base64, "abc", "YWJj"},
        {Encoding::base64url, "\xfb\xff\xbf", "-_-_"},
        {Encoding::base64, "abcd", "YWJjZA=="},
        {Encoding::base64url, "abcd", "YWJjZA"},
        {Encoding::hex, std::string("\x00\x10\xab", 3), "0010ab"},
        {Encoding::utf8, "h\xc3\xa9", "h\xc3\xa9"},
        {Encoding::utf8, "a\xff", "a\xef\xbf\xbd"},
        {Encoding::latin1, "h\xe9", "h\xc3\xa9"},
        {Encoding::ascii, "h\xe9", "hi"},
        {Encoding::utf16le, std::string("h\0\xe9\0!", 5), "h\xc3\xa9"},
        {Encoding::ucs2, std::string("a\0", 2), "a"},
        {Encoding::Code(42), "ok", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.code)) + " " + c.text);
        EXPECT_EQ(encoded(c.code, c.bytes), c.text);
    }
}

TEST_F(BufferEncodingTest, BufferNeedsTheBufferClass)
{
    // The plain test global has no Buffer class: creation fails with its exception pending rather
    // than handing back a plain Uint8Array.
    const uint8_t bytes[] = {1, 2};
    EXPECT_EQ(encode_bytes_to_js(Encoding::buffer, global, bytes, 2), js_value::empty);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
}

}  // namespace
}  // namespace kiv::test

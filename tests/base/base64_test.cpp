#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "base/simdutf.h"

using namespace kiv;

namespace {

std::string encode(const base64::EncoderConfig& config, std::string_view data)
{
    std::string out(base64::encoded_len(config, data.size()), '?');
    std::string_view written = base64::encode(config, out, data);
    EXPECT_EQ(written.size(), out.size());
    return out;
}

struct Lenient {
    Base64Result result;
    std::string bytes;
};
Lenient lenient(std::string_view text, size_t room = 256)
{
    std::string out(room, '\0');
    Base64Decoded r = base64_decode_into(std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), room), text);
    out.resize(r.written);
    return {r.result, out};
}

std::string strict(std::string_view text, simdutf::base64_options options, simdutf::error_code* error = nullptr)
{
    std::string out(simdutf::maximal_binary_length_from_base64(text.data(), text.size()) + 4, '\0');
    size_t room = out.size();
    auto r = simdutf::base64_to_binary_safe(text.data(), text.size(), out.data(), room, options);
    if (error)
        *error = r.error;
    out.resize(room);
    return r.is_ok() ? out : "<error>";
}

// RFC 4648 section 10.
const std::pair<std::string, std::string> rfc4648[] = {
    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

} // namespace

TEST(Base64, Rfc4648Vectors)
{
    for (const auto& [data, text] : rfc4648) {
        EXPECT_EQ(encode(base64::standard, data), text);
        std::string unpadded = text.substr(0, text.find('='));
        EXPECT_EQ(encode(base64::standard_no_pad, data), unpadded);

        char simd[16];
        size_t n = simdutf::binary_to_base64(data.data(), data.size(), simd, simdutf::base64_default);
        EXPECT_EQ(std::string(simd, n), text);
        EXPECT_EQ(simdutf::base64_length_from_binary(data.size()), text.size());
        EXPECT_EQ(simdutf::base64_length_from_binary(data.size(), simdutf::base64_url), unpadded.size());

        EXPECT_EQ(strict(text, simdutf::base64_default), data);
        EXPECT_EQ(strict(unpadded, simdutf::base64_default), data); // padding is optional
        EXPECT_EQ(lenient(text).result, Base64Result::success) << text;
        EXPECT_EQ(lenient(text).bytes, data);
        auto alloc = base64::decode_alloc(text);
        ASSERT_TRUE(alloc);
        EXPECT_EQ(alloc->view(), data);
        EXPECT_EQ(base64::decoded_len(text), data.size()) << text;
    }
    // One byte: 4 characters ending in "==" with padding, 2 without.
    EXPECT_EQ(encode(base64::standard, "\xFF"), "/w==");
    EXPECT_EQ(encode(base64::standard_no_pad, "\xFF"), "/w");
    EXPECT_EQ(encode(base64::url_safe_no_pad, "\xFB\xFF"), "-_8");
}

TEST(Base64, DecodedLen)
{
    EXPECT_EQ(base64::decoded_len(""), 0u);
    EXPECT_EQ(base64::decoded_len("Zg=="), 1u);
    EXPECT_EQ(base64::decoded_len("Zm8="), 2u);
    EXPECT_EQ(base64::decoded_len("Zm9vY"), 5u);
    EXPECT_EQ(base64::decoded_len("Zm9vYmFy"), 6u);
}

TEST(Base64, StrictDecoderRules)
{
    simdutf::error_code error;
    EXPECT_EQ(strict(" Zm9v\nYmFy\t", simdutf::base64_default), "foobar"); // white space skipped
    EXPECT_EQ(strict("Zm9vY", simdutf::base64_default, &error), "<error>");
    EXPECT_EQ(error, simdutf::error_code::BASE64_INPUT_REMAINDER);
    EXPECT_EQ(strict("Zm9v*", simdutf::base64_default, &error), "<error>");
    EXPECT_EQ(error, simdutf::error_code::INVALID_BASE64_CHARACTER);
    EXPECT_EQ(strict("Zm9v*", simdutf::base64_default_accept_garbage), "foo");
    EXPECT_EQ(strict("-_8", simdutf::base64_default), "<error>");
    EXPECT_EQ(strict("-_8", simdutf::base64_url), "\xFB\xFF");
    EXPECT_EQ(strict("+/-_", simdutf::base64_default_or_url), "\xFB\xFF\xBF");
    EXPECT_EQ(strict("Zg===", simdutf::base64_default), "<error>");
    EXPECT_EQ(strict("Zg=", simdutf::base64_default), "<error>");
    EXPECT_EQ(strict("Zg==Zg==", simdutf::base64_default), "<error>");
    // A buffer that is too small is reported with the bytes that fit.
    char out[2];
    size_t room = 2;
    auto r = simdutf::base64_to_binary_safe("Zm9vYmFy", 8, out, room);
    EXPECT_EQ(r.error, simdutf::error_code::OUTPUT_BUFFER_TOO_SMALL);
}

TEST(Base64, LenientDecoder)
{
    std::string data;
    for (int i = 0; i < 300; i++)
        data.push_back(static_cast<char>(i * 7));
    std::string text = encode(base64::standard, data);
    std::string wrapped;
    for (size_t i = 0; i < text.size(); i += 76)
        wrapped += text.substr(i, 76) + "\r\n";
    Lenient r = lenient(wrapped, 400);
    EXPECT_EQ(r.result, Base64Result::success);
    EXPECT_EQ(r.bytes, data);

    EXPECT_EQ(lenient("+/-_").bytes, "\xFB\xFF\xBF"); // both alphabets
    EXPECT_EQ(lenient("+/-_").result, Base64Result::success);
    EXPECT_EQ(lenient("Zm*9v*Ym*Fy").bytes, "foobar");           // stray bytes skipped
    EXPECT_EQ(lenient("Zm9v\xFFYmFy").bytes, "foobar");
    EXPECT_EQ(lenient("Zg= =").result, Base64Result::success);

    struct Case {
        const char* text;
        Base64Result result;
    } rejected[] = {
        {"Zm9vYm", Base64Result::invalid},   // a partial group without padding
        {"Zm9vY", Base64Result::invalid},
        {"Zg==x", Base64Result::invalid},    // a byte after the padding
        {"Zg==*", Base64Result::invalid},
        {"Zg=", Base64Result::invalid},      // one "=" where two are needed
        {"Zm8==", Base64Result::invalid},
        {"Zh==", Base64Result::invalid},     // non-zero trailing bits
        {"Zm9v=", Base64Result::invalid},    // padding after a whole group
    };
    for (const Case& c : rejected)
        EXPECT_EQ(lenient(c.text).result, c.result) << c.text;
    EXPECT_EQ(lenient("").result, Base64Result::success);
    Lenient full = lenient("Zm9vYmFy", 4);
    EXPECT_EQ(full.result, Base64Result::buffer_full);
    EXPECT_EQ(full.bytes, "foob");
}

TEST(Base64, DecodeIntoFallsBackToTheLenientDecoder)
{
    uint8_t out[16];
    auto r = base64::decode_into(out, "Zm9v\nYmFy");
    EXPECT_EQ(r.status, base64::status_ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), r.written), "foobar");
    r = base64::decode_into(out, "Zm-_");
    EXPECT_EQ(r.status, base64::status_ok);
    EXPECT_EQ(r.written, 3u);
    r = base64::decode_into(out, "Zm9vYm"); // the strict decoder takes unpadded text
    EXPECT_EQ(r.status, base64::status_ok);
    EXPECT_EQ(r.written, 4u);
    r = base64::decode_into(out, "Zm9vZg==x");
    EXPECT_EQ(r.status, base64::status_invalid_character);
    EXPECT_EQ(r.written, 4u);

    EXPECT_EQ(base64::decode_into_lenient(out, "Zm9vYm", simdutf::base64_default), 4u);
    EXPECT_EQ(base64::decode_into_lenient(out, "Zm*9v", simdutf::base64_default), 3u);
    // Output sized for the data only: the padding is cut and the rest decodes.
    uint8_t two[2];
    EXPECT_EQ(base64::decode_into_lenient(two, "Zm8=", simdutf::base64_default), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(two), 2), "fo");

    EXPECT_FALSE(base64::decode_alloc("Zg==x"));
    auto alloc = base64::decode_alloc("Zm9v\nYmE=");
    ASSERT_TRUE(alloc);
    EXPECT_EQ(alloc->view(), "fooba");
}

TEST(ShortHashName, StableAndIdentifierSafe)
{
    mi_heap_t* arena = mi_heap_new();
    std::string_view a = short_hash_name(arena, false, "%s_%d", "button", 3);
    std::string_view b = short_hash_name(arena, false, "%s_%d", "button", 3);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), 6u);
    EXPECT_NE(a, short_hash_name(arena, false, "%s_%d", "button", 4));
    EXPECT_EQ(a, short_hash_name_of(arena, "button_3", false));
    int prefixed = 0;
    for (int i = 0; i < 300; i++) {
        std::string_view name = short_hash_name(arena, true, "class-%d", i);
        ASSERT_FALSE(name[0] >= '0' && name[0] <= '9') << name;
        ASSERT_TRUE(name.size() == 6 || (name.size() == 7 && name[0] == '_'));
        for (char c : name)
            ASSERT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
        prefixed += name.size() == 7;
    }
    EXPECT_GT(prefixed, 0); // about 10 in 64 names start with a digit
    std::string long_text(500, 'x');
    EXPECT_EQ(short_hash_name(arena, false, "%s", long_text.c_str()), short_hash_name_of(arena, long_text, false));
    mi_heap_destroy(arena);
}

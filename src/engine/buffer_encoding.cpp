/*
 * Maps encoding names to codes and turns byte ranges into script values. A name from a script
 * becomes a KivString, then lowered ASCII bytes, and is compared with one table. Going out,
 * base64, base64url and hex are written straight into an engine string whose length is worked out
 * beforehand. Other codes give decoded text or a Buffer.
 */
#include "engine/buffer_encoding.h"

#include <cstring>

#include "engine/bridge_internal.h"
#include "engine/js_value.h"
#include "engine/vm_setup.h"

namespace kiv {

namespace {

struct EncodingName {
    const char* text;
    Encoding::Code code;
};

// Grouped by length; the lookup only compares names of the argument's length.
constexpr EncodingName encoding_names[] = {
    {"hex", Encoding::hex},         {"utf8", Encoding::utf8},        {"ucs2", Encoding::utf16le},
    {"utf-8", Encoding::utf8},      {"ucs-2", Encoding::utf16le},    {"ascii", Encoding::ascii},
    {"base64", Encoding::base64},   {"binary", Encoding::latin1},    {"latin1", Encoding::latin1},
    {"buffer", Encoding::buffer},   {"utf16le", Encoding::utf16le},  {"utf-16le", Encoding::utf16le},
    {"base64url", Encoding::base64url},
};

// Fills an uninitialised 8-bit string of `length` characters with `fill` and hands it over; a
// string the engine cannot make throws the string-too-long error.
template<typename Fill>
EncodedJSValue latin1_result(JSC::JSGlobalObject* global, size_t length, Fill&& fill)
{
    // The string starts uninitialised, so `fill` has to write all `length` characters. It is
    // skipped for an empty string and for a dead one, which has no storage to write to.
    KivString string = KivString__createUninitializedLatin1(length);
    if (length && !string.is_dead())
        fill(static_cast<char*>(string.engine_characters()));
    return KivString__transferToJS(&string, global);
}

}  // namespace

Encoding::Code Encoding::from_bytes(std::string_view name)
{
    // The table's names run from 3 ("hex") to 9 ("base64url") characters. The check also keeps the
    // name inside the 16-byte buffer below.
    if (name.size() < 3 || name.size() > 9)
        return invalid;
    char lowered[16] = {};
    for (size_t i = 0; i < name.size(); i++) {
        const char c = name[i];
        // Only A to Z change: 'U' (85) becomes 'u' (117), so "UTF-8" finds "utf-8". Other bytes
        // stay as they are.
        lowered[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
    for (const EncodingName& entry : encoding_names)
        if (std::strlen(entry.text) == name.size() && std::memcmp(entry.text, lowered, name.size()) == 0)
            return entry.code;
    return invalid;
}

Encoding::Code Encoding::from_kiv_string(const KivString& name)
{
    const size_t length = name.length();
    const void* characters = nullptr;
    bool wide = false;
    switch (name.tag) {
    case KivStringTag::EngineString:
        characters = name.engine_characters();
        wide = !name.is_8bit_engine();
        break;
    case KivStringTag::HostString:
    case KivStringTag::StaticHostString:
        characters = name.payload.host.address();
        wide = name.payload.host.is_utf16();
        break;
    // A string with any other tag has no characters to compare.
    default: return invalid;
    }
    if (!wide)
        return from_bytes(std::string_view(static_cast<const char*>(characters), length));
    // Bounds the copy into the stack buffer. No name in the table is longer than 9 characters, so
    // nothing valid is lost.
    if (length > 256)
        return invalid;
    char narrowed[256];
    const char16_t* units = static_cast<const char16_t*>(characters);
    for (size_t i = 0; i < length; i++) {
        // Tested before narrowing, which drops the high byte: U+0168 would turn into 0x68, 'h',
        // and could complete "hex".
        if (units[i] > 0x7f)
            return invalid;
        narrowed[i] = char(units[i]);
    }
    return from_bytes(std::string_view(narrowed, length));
}

EncodedJSValue Encoding::to_js_string(Code code, JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length)
{
    const char* text = reinterpret_cast<const char*>(bytes);
    KivString string;
    switch (code) {
    case ucs2:
    case utf16le: {
        // An odd last byte is dropped, as Node does.
        const size_t units = length / 2;
        // Five bytes make two units, and four bytes are copied.
        string = KivString__createUninitializedUTF16(units);
        if (units && !string.is_dead())
            std::memcpy(string.engine_characters(), bytes, units * 2);
        break;
    }
    case latin1: string = KivString__createLatin1(text, length); break;
    case ascii:
        // ASCII decoding keeps the low seven bits of every byte.
        return latin1_result(global, length, [&](char* out) {
            for (size_t i = 0; i < length; i++)
                out[i] = char(bytes[i] & 0x7f);
        });
    // ASCII (most text) becomes a Latin-1 string, one byte a character rather than UTF-16's two.
    default: string = KivString__fromBytes(text, length); break;
    }
    return KivString__transferToJS(&string, global);
}

EncodedJSValue encode_bytes_to_js(Encoding::Code code, JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length)
{
    const char* input = reinterpret_cast<const char*>(bytes);
    switch (code) {
    case Encoding::base64: {
        // Padded length, four characters for each started group of three: 4 bytes give 4 * (6 / 3)
        // = 8.
        const uint64_t characters = 4 * ((uint64_t(length) + 2) / 3);
        return latin1_result(global, characters, [&](char* out) { ::simdutf::binary_to_base64(input, length, out); });
    }
    case Encoding::base64url: {
        // Without padding, a rest of one byte takes two characters and a rest of two takes three:
        // 4 bytes give 4 + 2 = 6, 5 bytes give 4 + 3 = 7.
        const uint64_t characters = 4 * (uint64_t(length) / 3) + (length % 3 ? length % 3 + 1 : 0);
        return latin1_result(global, characters, [&](char* out) {
            ::simdutf::binary_to_base64(input, length, out, ::simdutf::base64_url);
        });
    }
    case Encoding::hex: {
        static constexpr char digits[] = "0123456789abcdef";
        return latin1_result(global, 2 * uint64_t(length), [&](char* out) {
            for (size_t i = 0; i < length; i++) {
                // High half first: 0xAF becomes "af".
                out[2 * i] = digits[bytes[i] >> 4];
                out[2 * i + 1] = digits[bytes[i] & 15];
            }
        });
    }
    case Encoding::buffer: return JSGlobalObject__createUint8ArrayOrBuffer(global, bytes, length, true);
    default: return Encoding::to_js_string(code, global, bytes, length);
    }
}

std::optional<Encoding::Code> parse_encoding_arg(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    KivString name;
    if (!KivString__fromJS(global, value, &name))
        return std::nullopt;
    const Encoding::Code code = Encoding::from_kiv_string(name);
    // The code is a plain number, so it outlives the string released here.
    name.deref();
    return code;
}

}  // namespace kiv

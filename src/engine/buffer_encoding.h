#pragma once
// Node Buffer encodings: the names scripts pass ("hex", "utf-8", "base64url"...), and byte results
// handed back to scripts in one of them (digests, client outputs).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

struct Encoding {
    enum Code : uint8_t {
        utf8 = 0,
        ucs2 = 1, // no name selects it; "ucs2" is utf16le
        utf16le = 2,
        latin1 = 3,
        ascii = 4,
        base64 = 5,
        base64url = 6,
        hex = 7,
        buffer = 8,
        invalid = 255,
    };

    // Exact names after lowering ASCII letters; no trimming or prefixes. `invalid` for anything else.
    static Code from_bytes(std::string_view name);
    // A 16-bit string names an encoding only when all of it is ASCII and it fits 256 units.
    static Code from_kiv_string(const KivString& name);
    // Text decoded as UTF-8 (also for codes it does not know), UTF-16LE, Latin-1 or ASCII. Empty
    // (an exception pending) when the string cannot be made.
    static EncodedJSValue to_js_string(Code code, JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length);
};

// `bytes` in the encoding `code` names: base64/base64url/hex text, a new Buffer (a copy), or decoded
// text. Empty means failure with an exception pending on the global object.
EncodedJSValue encode_bytes_to_js(Encoding::Code code, JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length);

// The encoding a script value names (`Encoding::invalid` when none); nothing when its conversion to
// a string threw (the exception stays pending).
std::optional<Encoding::Code> parse_encoding_arg(JSC::JSGlobalObject* global, EncodedJSValue value);

}  // namespace kiv

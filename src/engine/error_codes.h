#pragma once
// Node-style error codes: the table of error_codes.def (engine error type, `name` and `code` of each
// row) and the runtime core's creation of an error by code. Engine-free; the engine-facing side
// (the per-global cache of prototypes and the bindings' creators) is in error_code_cache.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

// The engine error kinds the bridge creates, by the engine's numbering (JSC::ErrorType).
enum class ErrorKind : uint8_t { Error = 0, RangeError = 2, SyntaxError = 4, TypeError = 5, URIError = 6, AggregateError = 7 };

// A row of the table; the bindings and the runtime core use the same numbers.
enum class ErrorCode : uint16_t {
#define KIV_ERROR_CODE(id, type, name, code) id,
#include "engine/error_codes.def"
#undef KIV_ERROR_CODE
};

namespace error_code_detail {
struct Texts {
    std::string_view name;
    std::string_view code;
};
// Read only while compiling: the rows below refer to one character array of these texts.
inline constexpr Texts texts[] = {
#define KIV_ERROR_CODE(id, type, name, code) {name, code},
#include "engine/error_codes.def"
#undef KIV_ERROR_CODE
};
inline constexpr size_t text_size = [] {
    size_t size = 0;
    for (const Texts& row : texts)
        size += row.name.size() + row.code.size();
    return size;
}();
// The texts side by side; offsets instead of pointers keep the table out of the pages the loader
// rewrites at every start of the position-independent executable.
inline constexpr std::array<char, text_size> text = [] {
    std::array<char, text_size> out {};
    size_t at = 0;
    for (const Texts& row : texts) {
        for (char c : row.name)
            out[at++] = c;
        for (char c : row.code)
            out[at++] = c;
    }
    return out;
}();

inline constexpr bool texts_fit_a_byte = [] {
    for (const Texts& row : texts)
        if (row.name.size() > 255 || row.code.size() > 255)
            return false;
    return true;
}();
static_assert(texts_fit_a_byte, "an error name or code is longer than 255 bytes");
}  // namespace error_code_detail

struct ErrorCodeRow {
    ErrorKind type;
    uint8_t name_size;
    uint8_t code_size;
    uint32_t name_at;  // in error_code_detail::text; the code follows the name

    // The `name` and the `code` of its errors.
    constexpr std::string_view name() const { return { error_code_detail::text.data() + name_at, name_size }; }
    constexpr std::string_view code() const { return { error_code_detail::text.data() + name_at + name_size, code_size }; }
};

inline constexpr uint16_t error_code_count = static_cast<uint16_t>(std::size(error_code_detail::texts));

inline constexpr std::array<ErrorCodeRow, error_code_count> error_code_rows = [] {
    constexpr ErrorKind types[] = {
#define KIV_ERROR_CODE(id, type, name, code) ErrorKind::type,
#include "engine/error_codes.def"
#undef KIV_ERROR_CODE
    };
    std::array<ErrorCodeRow, error_code_count> rows {};
    uint32_t at = 0;
    for (uint16_t i = 0; i < error_code_count; ++i) {
        const error_code_detail::Texts& texts = error_code_detail::texts[i];
        rows[i] = { types[i], static_cast<uint8_t>(texts.name.size()), static_cast<uint8_t>(texts.code.size()), at };
        at += static_cast<uint32_t>(texts.name.size() + texts.code.size());
    }
    return rows;
}();

constexpr const ErrorCodeRow& error_code_row(ErrorCode code) { return error_code_rows[static_cast<uint16_t>(code)]; }

// The code text of a row; "ERR_UNKNOWN" for a number outside the table.
constexpr std::string_view error_code_name(uint16_t code) { return code < error_code_count ? error_code_rows[code].code() : "ERR_UNKNOWN"; }

// The error of row `code` with the message (borrowed; Dead or Empty give the empty message), made in
// the calling thread's runtime global object when `global` is not one. Nothing is thrown; an
// exception raised while the engine makes the error is returned in its place.
EncodedJSValue ErrorCode__createError(JSC::JSGlobalObject* global, uint16_t code, const KivString* message);

namespace JSGlobalObject {
// The same with a message of "{}" placeholders filled in order (format_message, argument_errors.h).
EncodedJSValue create_error_fmt(ErrorCode code, JSC::JSGlobalObject* global, std::string_view format, std::initializer_list<std::string_view> arguments = {});
}  // namespace JSGlobalObject

}  // namespace kiv

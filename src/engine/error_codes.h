#pragma once
// Node-style error codes: the table of error_codes.def (engine error type, `name` and `code` of each
// row) and the runtime core's creation of an error by code. Engine-free; the engine-facing side
// (the per-global cache of prototypes and the bindings' creators) is in error_code_cache.h.

#include <array>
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

struct ErrorCodeRow {
    ErrorKind type;
    std::string_view name;  // the `name` of its errors
    std::string_view code;  // the `code` of its errors
};

inline constexpr ErrorCodeRow error_code_rows[] = {
#define KIV_ERROR_CODE(id, type, name, code) {ErrorKind::type, name, code},
#include "engine/error_codes.def"
#undef KIV_ERROR_CODE
};
inline constexpr uint16_t error_code_count = static_cast<uint16_t>(std::size(error_code_rows));

// The runtime core's table of code texts alone, row for row.
inline constexpr std::array<std::string_view, error_code_count> error_code_texts = [] {
    std::array<std::string_view, error_code_count> texts {};
    for (uint16_t i = 0; i < error_code_count; ++i)
        texts[i] = error_code_rows[i].code;
    return texts;
}();

constexpr const ErrorCodeRow& error_code_row(ErrorCode code) { return error_code_rows[static_cast<uint16_t>(code)]; }

// The code text of a row; "ERR_UNKNOWN" for a number outside the table.
constexpr std::string_view error_code_name(uint16_t code) { return code < error_code_count ? error_code_texts[code] : "ERR_UNKNOWN"; }

// The error of row `code` with the message (borrowed; Dead or Empty give the empty message), made in
// the calling thread's runtime global object when `global` is not one. Nothing is thrown; an
// exception raised while the engine makes the error is returned in its place.
EncodedJSValue ErrorCode__createError(JSC::JSGlobalObject* global, uint16_t code, const KivString* message);

namespace JSGlobalObject {
// The same with a message of "{}" placeholders filled in order (format_message, argument_errors.h).
EncodedJSValue create_error_fmt(ErrorCode code, JSC::JSGlobalObject* global, std::string_view format, std::initializer_list<std::string_view> arguments = {});
}  // namespace JSGlobalObject

}  // namespace kiv

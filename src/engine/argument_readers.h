#pragma once
// Shared readers of option objects: one rule for what counts as not given, a strict boolean option
// and an integer option within a range. Every failure leaves the exception pending.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "engine/argument_errors.h"
#include "engine/js_value.h"
#include "engine/string_or_buffer.h"

namespace kiv {

// A value, nothing (absent), or a pending exception.
using OptionalValue = std::expected<std::optional<EncodedJSValue>, JsError>;
using OptionalBool = std::expected<std::optional<bool>, JsError>;

struct IntegerRange {
    std::string_view field_name;
    __int128 min = 0;
    __int128 max = 0;  // both within the signed 64-bit range
    bool always_allow_zero = false;
};

// A text, bytes or Blob argument. Only the text-or-bytes variant exists yet: the Blob variant comes
// with the Blob class, and until then every other value reads as absent.
struct BlobOrStringOrBuffer {
    StringOrBuffer string_or_buffer;

    enum class Read : uint8_t { Value, Absent, Thrown };
    // Accepts String objects; `refuse_file_blobs` applies to the Blob variant.
    static Read from_js(BlobOrStringOrBuffer* out, JSC::JSGlobalObject* global, EncodedJSValue value, bool refuse_file_blobs, bool is_async);
    void drop() { string_or_buffer.drop(); }
};

namespace JSValue {
// null, undefined, no such property and "" are absent; false and 0 are values.
OptionalValue get(EncodedJSValue object, JSC::JSGlobalObject* global, std::string_view name);
OptionalValue get_fd(EncodedJSValue object, JSC::JSGlobalObject* global);
// Only true and false are values; undefined and no such property are absent; anything else throws.
OptionalBool get_boolean_strict(EncodedJSValue object, JSC::JSGlobalObject* global, std::string_view name);
}  // namespace JSValue

namespace JSGlobalObject {
// undefined reads as 0; NaN gives 0.
std::expected<uint64_t, JsError> validate_integer_range(JSC::JSGlobalObject* global, EncodedJSValue value, const IntegerRange& range);
}  // namespace JSGlobalObject

}  // namespace kiv

#pragma once
// The record format of the channel's "advanced" mode: a 32-bit format version (13), then one value
// in a tagged, little-endian layout (strings as Latin-1 or UTF-16 with a pool of repeats, objects
// as key/value runs closed by a terminator, shared and cyclic references by number). It carries
// primitives (big integers included), strings, plain objects, arrays, Dates, regular expressions,
// errors, Maps, Sets, ArrayBuffers, typed arrays and DataViews (a view with its whole buffer) and
// wrapper objects of booleans, numbers, strings and big integers; anything else (functions,
// symbols, shared or resizable memory, class instances with native state) is refused.
// Engine-free: script values are encoded words.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/js_value.h"

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace clone_codec {

inline constexpr uint32_t format_version = 13;

// The record of `value`; none when a part of it cannot be carried (or an exception is pending).
std::optional<std::vector<uint8_t>> serialize(Host::GlobalObject* global, EncodedJSValue value);
// The value of a record; empty when the bytes are not a whole, valid record.
EncodedJSValue deserialize(Host::GlobalObject* global, const uint8_t* bytes, size_t length);
// The record of an object with one Latin-1 string property (the channel's fixed replies).
std::vector<uint8_t> serialize_string_record(std::string_view key, std::string_view value);

}  // namespace clone_codec
}  // namespace kiv

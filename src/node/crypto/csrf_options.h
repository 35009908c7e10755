#pragma once
// Readers of the options object of the CSRF token functions: optional strings, optional integers
// up to 2^53-1 and hash-algorithm names, each with the uniform argument errors.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/js_value.h"
#include "sys/string_value.h"

namespace kiv {

// The hash algorithms by name ("sha256", "SHA-256", "rmd160", ...), ASCII case-insensitive; 255 for
// a name outside the table.
uint8_t hash_algorithm_from_name(std::string_view name);

namespace csrf_options {

inline constexpr uint8_t no_algorithm = 255;

// Failure means an exception is pending.
template<typename T>
struct Read {
    bool failed = false;
    std::optional<T> value;
};

Read<Utf8Slice> read_string(EncodedJSValue options, JSC::JSGlobalObject* global, std::string_view name);
Read<uint64_t> read_integer(EncodedJSValue options, JSC::JSGlobalObject* global, std::string_view name);
// The algorithm number (255 for an unknown name); none on failure.
std::optional<uint8_t> read_algorithm(JSC::JSGlobalObject* global, EncodedJSValue value);

}

}

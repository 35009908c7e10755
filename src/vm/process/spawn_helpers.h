#pragma once
// Two helpers of the spawn code: the channel serialization option and the reader that turns an
// open descriptor (a synchronous spawn's output that went to a file) into a Buffer.

#include <cstdint>
#include <optional>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv {

enum class SerializationMode : uint8_t { advanced = 0, json = 1, not_given = 2 };

// "advanced" or "json" exactly; anything that is not a string, or another text, is not given.
// Empty with the exception pending when reading the string threw.
std::optional<SerializationMode> parse_serialization_mode(EncodedJSValue value, JSC::JSGlobalObject* global);

// Takes the descriptor (closed before returning unless it is 0, 1 or 2). A Buffer when the Buffer
// class is installed, else a Uint8Array; files of 4 MiB or more are mapped, not copied. Empty with
// the SystemError thrown on failure.
EncodedJSValue read_fd_into_buffer(int32_t fd, JSC::JSGlobalObject* global);

// Files at least this large are mapped.
inline constexpr uint64_t read_fd_map_threshold = 4u * 1024 * 1024;

}  // namespace kiv

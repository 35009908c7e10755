#pragma once
// Native operations of the namespace's `Terminal` (a pseudo-terminal whose controlling side the
// process holds): the flag-word setters, `resize(cols, rows)` and `write(data)`, over the record
// below; terminal_handles.cpp owns the rest. Engine-facing.

#include <cstdint>
#include <memory>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv {

class PipeWriter;

struct TerminalRecord {
    static constexpr int32_t no_descriptor = INT32_MIN;
    int32_t fd = no_descriptor;
    bool closed = false;
    uint16_t columns = 0;
    uint16_t rows = 0;
    // Buffers and writes what `write` is given (owned by the terminal's creator).
    PipeWriter* writer = nullptr;
};

namespace terminal_natives {

enum class FlagWord : uint8_t { input, output, control, local };

// Replaces one flag word of the terminal attributes with the number (clamped to 0 ... 2^64 - 1,
// NaN 0). Closed or without a descriptor: nothing. False only when the number conversion threw.
bool set_flags(TerminalRecord& terminal, FlagWord word, JSC::JSGlobalObject* global, EncodedJSValue value);

// Undefined, or empty with the error thrown.
EncodedJSValue resize(TerminalRecord& terminal, JSC::JSGlobalObject* global, EncodedJSValue cols, EncodedJSValue rows);

// The number of bytes the writer accepted, or empty with the error thrown.
EncodedJSValue write(TerminalRecord& terminal, JSC::JSGlobalObject* global, EncodedJSValue data);

}  // namespace terminal_natives

}  // namespace kiv

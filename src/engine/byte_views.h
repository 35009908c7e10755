#pragma once
// The bytes behind ArrayBuffer, SharedArrayBuffer, typed arrays and DataView, read without copying,
// and pinning that keeps a buffer attached while native code holds its bytes.

#include <cstddef>
#include <cstdint>

#include "engine/js_value.h"

namespace kiv {

// The kinds a record describes, by the bridge's fixed numbering.
enum class ByteViewType : uint8_t {
    ArrayBuffer = 47,
    Int8Array = 48,
    Uint8Array = 49,
    Uint8ClampedArray = 50,
    Int16Array = 51,
    Uint16Array = 52,
    Int32Array = 53,
    Uint32Array = 54,
    Float16Array = 55,
    Float32Array = 56,
    Float64Array = 57,
    BigInt64Array = 58,
    BigUint64Array = 59,
    DataView = 60,
};

struct ArrayBufferViewRecord {
    uint8_t* ptr = nullptr;
    uint64_t len = 0;       // elements for typed arrays, bytes otherwise
    uint64_t byte_len = 0;
    EncodedJSValue value = js_value::empty;
    ByteViewType cell_type = ByteViewType::ArrayBuffer;
    bool shared = false;
    bool resizable = false;
};

// False (record untouched) for anything that is not a buffer or a view.
bool JSValue__asArrayBuffer(EncodedJSValue value, JSC::JSGlobalObject* global, ArrayBufferViewRecord* out);
// Pins the backing buffer (creating it for a view that has none); shared buffers are not counted.
bool JSValue__pinArrayBuffer(EncodedJSValue value);
// Whether the bytes are a WebAssembly memory's: memory.grow() detaches such a buffer even while it
// is pinned, and the memory is freed once collected, so work that outlives the call copies them.
bool JSValue__isWasmMemoryBytes(EncodedJSValue value);
void JSValue__unpinArrayBuffer(EncodedJSValue value);

enum class BorrowedBytes : uint8_t {
    None = 0,
    // Bytes in the collected heap: valid only until the engine next allocates.
    Unpinned = 1,
    // The buffer is pinned: call JSValue__unpinArrayBuffer once when done.
    Pinned = 2,
};
BorrowedBytes JSValue__borrowBytes(EncodedJSValue value, uint8_t** out_ptr, size_t* out_len);
// The same for bytes copied out before any script runs: a view without a buffer of its own is read
// in place (Unpinned) instead of being given one to pin, which would be new collector memory.
BorrowedBytes JSValue__peekBytes(EncodedJSValue value, uint8_t** out_ptr, size_t* out_len);

}  // namespace kiv

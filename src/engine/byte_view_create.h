#pragma once
// Typed arrays and DataViews made over an existing ArrayBuffer, for the readers of serialized
// values (thread messages, the child process channel), and the kind of a buffer or view.

#include <cstdint>
#include <optional>

#include "engine/byte_views.h"

namespace kiv {

// The kind of a buffer or view (none for anything else).
std::optional<ByteViewType> JSValue__byteViewType(EncodedJSValue value);
// A new typed array or DataView of `kind` over the ArrayBuffer `buffer`: `byte_length` bytes from
// byte `offset`. Empty when the range leaves the buffer or does not fit the element size, or with
// an exception pending when the engine refuses.
EncodedJSValue JSArrayBufferView__createOver(JSC::JSGlobalObject* global, ByteViewType kind, EncodedJSValue buffer, uint64_t offset, uint64_t byte_length);

}  // namespace kiv

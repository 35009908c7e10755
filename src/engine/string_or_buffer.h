#pragma once
// A native function's text-or-bytes argument. Read for asynchronous work, the text is readable on
// another thread without the engine and the bytes stay attached and alive until the value is dropped.

#include <cstdint>
#include <utility>

#include "engine/byte_views.h"
#include "engine/js_value.h"
#include "engine/kiv_string.h"
#include "sys/string_value.h"

namespace kiv {

// The UTF-8 view of a KivString: an 8-bit ASCII engine string is borrowed with a reference of the
// slice's own, a UTF-8 HostString is borrowed, anything else is transcoded into an owned buffer.
Utf8Slice KivString__toUTF8(const KivString& string);

struct StringOrBuffer {
    enum class Tag : uint8_t {
        String = 0,            // view and the KivString that owns what it borrows (script thread only)
        ThreadSafeString = 1,  // the same, releasable on any thread
        EncodedSlice = 2,      // an owned UTF-8 copy
        Buffer = 3,            // an array-buffer view; pinned and protected when read for async work
                               // (a WebAssembly memory's bytes are copied into `slice` instead)
    };
    enum class Read : uint8_t { Value, Neither, Thrown };

    Tag tag = Tag::EncodedSlice;
    Utf8Slice slice;
    KivString string;
    ArrayBufferViewRecord buffer;
    bool pinned = false;
    bool protected_value = false;

    StringOrBuffer() = default;
    StringOrBuffer(const StringOrBuffer&) = delete;
    StringOrBuffer& operator=(const StringOrBuffer&) = delete;
    // A move leaves the source owning nothing.
    StringOrBuffer(StringOrBuffer&& other) noexcept { *this = std::move(other); }
    StringOrBuffer& operator=(StringOrBuffer&& other) noexcept
    {
        if (this != &other) {
            drop();
            tag = std::exchange(other.tag, Tag::EncodedSlice);
            slice = std::move(other.slice);
            string = std::exchange(other.string, KivString::dead());
            buffer = std::exchange(other.buffer, ArrayBufferViewRecord {});
            pinned = std::exchange(other.pinned, false);
            protected_value = std::exchange(other.protected_value, false);
        }
        return *this;
    }
    ~StringOrBuffer() { drop(); }

    // Neither (no exception) for values that are not text or bytes; Thrown when converting threw.
    static Read from_js(StringOrBuffer* out, JSC::JSGlobalObject* global, EncodedJSValue value, bool is_async, bool accept_string_objects);
    // The bytes: the text's UTF-8 or the buffer's bytes.
    std::string_view bytes() const;
    // Releases the slice, the string reference, and the pin and protection of a buffer; a second
    // call does nothing. Buffers must be released on the script thread.
    void drop();
};

}  // namespace kiv

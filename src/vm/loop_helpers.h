#pragma once
// Small helpers beside the event loop, used by the socket interfaces, the inter-process channel
// and the pipe readers: the form in which received bytes reach script (`BinaryType`), turning the
// pending exception into an error, and the accumulation of send callbacks. Engine-free.

#include <cstdint>
#include <expected>
#include <span>

#include "engine/argument_errors.h"
#include "engine/js_value.h"

namespace kiv {

// The form of bytes handed to script callbacks.
enum class BinaryType : uint8_t {
    node_buffer = 0,
    array_buffer = 1,
    uint8_array = 2,
    uint8_clamped_array = 3,
    uint16_array = 4,
    uint32_array = 5,
    int8_array = 6,
    int16_array = 7,
    int32_array = 8,
    float16_array = 9,
    float32_array = 10,
    float64_array = 11,
    bigint64_array = 12,
    biguint64_array = 13,
    none = 255, // the value selects no form; callers raise their own error
};

namespace binary_type {
// A string naming a form ("Buffer", "buffer", "nodebuffer", "ArrayBuffer", "arraybuffer",
// "Uint8Array", "uint8array"...; case-sensitive) gives it; anything else `none`. Thrown when reading
// the string threw.
std::expected<BinaryType, JsError> from_js(JSC::JSGlobalObject* global, EncodedJSValue value);
// A copy of the bytes in that form; a typed array whose element size does not divide the byte count
// fails with the engine's RangeError pending. Values outside the table are taken as uint8_array.
std::expected<EncodedJSValue, JsError> to_js(BinaryType type, std::span<const uint8_t> bytes, JSC::JSGlobalObject* global);
} // namespace binary_type

namespace JSGlobalObject {
// The pending exception as an error instance (an engine exception record is unwrapped). With
// `throw_out_of_memory_first` the engine's out-of-memory error is thrown first. No exception
// pending, or one that is not an error, is fatal.
EncodedJSValue take_exception_as_error(JSC::JSGlobalObject* global, bool throw_out_of_memory_first);
// 2 ("terminated") when the pending exception is the termination exception, else 255 ("none").
uint8_t termination_result(JSC::JSGlobalObject* global);
} // namespace JSGlobalObject

// One callback or an array of them, protected from the collector while held.
class CallbackList {
public:
    enum class State : uint8_t { none = 1, one = 2, list = 3 };

    CallbackList() = default;
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;
    ~CallbackList() { clear(); }

    // The first callback is held as it is; the second turns the holding into an array of both; later
    // ones are pushed onto it. Thrown when an engine call threw.
    std::expected<void, JsError> append(EncodedJSValue callback, JSC::JSGlobalObject* global);
    // Gives up the held value (unprotected) and starts again empty.
    EncodedJSValue take();
    void clear();

    State state() const { return m_state; }
    EncodedJSValue value() const { return m_value; }

private:
    State m_state = State::none;
    EncodedJSValue m_value = js_value::empty;
};

} // namespace kiv

/*
 * Converts received bytes to script values, turns pending exceptions into errors, and collects
 * callbacks. A name given by script is looked up in a table to choose a form, and that form later
 * selects the constructor that copies the bytes. Failures come back as JsError::Thrown, with the
 * engine exception left for the caller to handle. The callback list grows from nothing to a single
 * value to an array, and keeps whichever it holds protected from the collector.
 */
#include "vm/loop_helpers.h"

#include <string_view>
#include <utility>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/guarded_operations.h"
#include "engine/objects.h"
#include "engine/property_readers.h"
#include "engine/strong.h"
#include "engine/vm_setup.h"

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSTypedArrays.h>

namespace kiv {

namespace binary_type {

namespace {

struct Name {
    std::string_view text;
    BinaryType type;
};

// The clamped and the two 64-bit integer forms have no row, so from_js does not return them,
// although to_js can build them.
constexpr Name names[] = {
    {"Buffer", BinaryType::node_buffer}, {"buffer", BinaryType::node_buffer}, {"nodebuffer", BinaryType::node_buffer},
    {"ArrayBuffer", BinaryType::array_buffer}, {"arraybuffer", BinaryType::array_buffer},
    {"Uint8Array", BinaryType::uint8_array}, {"uint8array", BinaryType::uint8_array},
    {"Uint16Array", BinaryType::uint16_array}, {"uint16array", BinaryType::uint16_array},
    {"Uint32Array", BinaryType::uint32_array}, {"uint32array", BinaryType::uint32_array},
    {"Int8Array", BinaryType::int8_array}, {"int8array", BinaryType::int8_array},
    {"Int16Array", BinaryType::int16_array}, {"int16array", BinaryType::int16_array},
    {"Int32Array", BinaryType::int32_array}, {"int32array", BinaryType::int32_array},
    {"Float16Array", BinaryType::float16_array}, {"float16array", BinaryType::float16_array},
    {"Float32Array", BinaryType::float32_array}, {"float32array", BinaryType::float32_array},
    {"Float64Array", BinaryType::float64_array}, {"float64array", BinaryType::float64_array},
};

// Wraps the whole buffer, from offset 0, in a typed array and takes over the caller's reference.
// An empty result means an exception is pending.
template<typename View>
EncodedJSValue view_over(JSC::JSGlobalObject* global, JSC::TypedArrayType type, ASCIILiteral name, RefPtr<JSC::ArrayBuffer>&& buffer, size_t byte_length)
{
    constexpr size_t element = sizeof(typename View::ElementType);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Ten bytes as Uint32Array leave 10 % 4 = 2 and throw; twelve give 3 elements. Zero bytes pass
    // and give an empty array.
    if (byte_length % element) {
        JSC::throwRangeError(global, scope, makeString("byte length of "_s, name, " should be a multiple of "_s, element));
        return js_value::empty;
    }
    View* view = View::create(global, global->typedArrayStructure(type, false), WTFMove(buffer), 0, byte_length / element);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return bridge::encode(view);
}

} // namespace

std::expected<BinaryType, JsError> from_js(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    JSC::JSValue decoded = bridge::decode(value);
    // A zero encoding is the engine's empty value, which counts as a cell, so isString() on it
    // would read through a null pointer; it has to be tested first.
    if (!value || !decoded.isString())
        return BinaryType::none;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Reading can throw because a string built by concatenation is flattened here, which needs
    // memory.
    const WTF::String& text = asString(decoded)->value(global);
    RETURN_IF_EXCEPTION(scope, std::unexpected(JsError::Thrown));
    for (const Name& name : names) {
        if (text.length() != name.text.size())
            continue;
        bool same = true;
        // The lengths are equal by now, so one index is valid in both. Comparing character by
        // character works whether the engine stores the string in 8-bit or 16-bit units.
        for (unsigned i = 0; i < text.length() && same; i++)
            same = text[i] == static_cast<unsigned char>(name.text[i]);
        if (same)
            return name.type;
    }
    return BinaryType::none;
}

std::expected<EncodedJSValue, JsError> to_js(BinaryType type, std::span<const uint8_t> bytes, JSC::JSGlobalObject* global)
{
    EncodedJSValue made = js_value::empty;
    switch (type) {
    case BinaryType::node_buffer:
        made = JSGlobalObject__createUint8ArrayOrBuffer(global, bytes.data(), bytes.size(), true);
        break;
    case BinaryType::array_buffer:
        made = JSArrayBuffer__createFromBytes(global, bytes.data(), bytes.size());
        break;
    case BinaryType::uint8_clamped_array:
    case BinaryType::uint16_array:
    case BinaryType::uint32_array:
    case BinaryType::int8_array:
    case BinaryType::int16_array:
    case BinaryType::int32_array:
    case BinaryType::float16_array:
    case BinaryType::float32_array:
    case BinaryType::float64_array:
    case BinaryType::bigint64_array:
    case BinaryType::biguint64_array: {
        // The bytes are copied here, so the result does not depend on the caller's span
        // afterwards. A null buffer means the allocation failed and nothing has been thrown yet,
        // hence the explicit throw.
        RefPtr<JSC::ArrayBuffer> buffer = JSC::ArrayBuffer::tryCreate(bytes);
        if (!buffer) {
            JSGlobalObject__throwOutOfMemoryError(global);
            return std::unexpected(JsError::Thrown);
        }
        const size_t length = bytes.size();
        switch (type) {
        case BinaryType::uint8_clamped_array: made = view_over<JSC::JSUint8ClampedArray>(global, JSC::TypeUint8Clamped, "Uint8ClampedArray"_s, WTFMove(buffer), length); break;
        case BinaryType::uint16_array: made = view_over<JSC::JSUint16Array>(global, JSC::TypeUint16, "Uint16Array"_s, WTFMove(buffer), length); break;
        case BinaryType::uint32_array: made = view_over<JSC::JSUint32Array>(global, JSC::TypeUint32, "Uint32Array"_s, WTFMove(buffer), length); break;
        case BinaryType::int8_array: made = view_over<JSC::JSInt8Array>(global, JSC::TypeInt8, "Int8Array"_s, WTFMove(buffer), length); break;
        case BinaryType::int16_array: made = view_over<JSC::JSInt16Array>(global, JSC::TypeInt16, "Int16Array"_s, WTFMove(buffer), length); break;
        case BinaryType::int32_array: made = view_over<JSC::JSInt32Array>(global, JSC::TypeInt32, "Int32Array"_s, WTFMove(buffer), length); break;
        case BinaryType::float16_array: made = view_over<JSC::JSFloat16Array>(global, JSC::TypeFloat16, "Float16Array"_s, WTFMove(buffer), length); break;
        case BinaryType::float32_array: made = view_over<JSC::JSFloat32Array>(global, JSC::TypeFloat32, "Float32Array"_s, WTFMove(buffer), length); break;
        case BinaryType::float64_array: made = view_over<JSC::JSFloat64Array>(global, JSC::TypeFloat64, "Float64Array"_s, WTFMove(buffer), length); break;
        case BinaryType::bigint64_array: made = view_over<JSC::JSBigInt64Array>(global, JSC::TypeBigInt64, "BigInt64Array"_s, WTFMove(buffer), length); break;
        // Only biguint64_array can get here, since the outer case labels admit no other remaining
        // value. A form added to those labels needs its own case here, or it would be built as
        // BigUint64Array.
        default: made = view_over<JSC::JSBigUint64Array>(global, JSC::TypeBigUint64, "BigUint64Array"_s, WTFMove(buffer), length); break;
        }
        break;
    }
    // Takes uint8_array, but also none and values outside the enumeration.
    default:
        made = JSGlobalObject__createUint8ArrayOrBuffer(global, bytes.data(), bytes.size(), false);
        break;
    }
    // Joins the failure paths of the constructors above: an empty result, such as view_over gives
    // for a bad length, or an exception raised beside a value.
    if (!made || JSGlobalObject__hasException(global))
        return std::unexpected(JsError::Thrown);
    return made;
}

} // namespace binary_type

namespace JSGlobalObject {

EncodedJSValue take_exception_as_error(JSC::JSGlobalObject* global, bool throw_out_of_memory_first)
{
    if (throw_out_of_memory_first)
        JSGlobalObject__throwOutOfMemoryError(global);
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    if (!exception)
        panic_with_message("A JavaScript exception was thrown, but it was cleared before it could be read.");
    EncodedJSValue error = JSValue__asErrorInstance(Exception__value(exception));
    if (!error)
        panic_with_message("Couldn't convert a JavaScript exception to an Error instance.");
    return error;
}

uint8_t termination_result(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The exception is only looked at and stays pending. With nothing pending the answer is 255 as
    // well.
    JSC::Exception* pending = scope.exception();
    if (pending && vm.isTerminationException(pending))
        return 2;
    return 255;
}

} // namespace JSGlobalObject

std::expected<void, JsError> CallbackList::append(EncodedJSValue callback, JSC::JSGlobalObject* global)
{
    switch (m_state) {
    case State::none:
        JSValue__protect(callback);
        m_value = callback;
        m_state = State::one;
        return {};
    case State::one: {
        // The held callback stays protected while the array is allocated, which may start a
        // collection. On failure neither value nor state has changed, so the list still holds its
        // first callback and the new one is not kept.
        EncodedJSValue pair[2] = {m_value, callback};
        EncodedJSValue array = JSArray__fromValues(global, pair, 2);
        if (!array || JSGlobalObject__hasException(global))
            return std::unexpected(JsError::Thrown);
        // The array is protected before the first callback is released, so there is no moment
        // without protection. From then on the array keeps both callbacks alive, and the single
        // protection on it is the one take() undoes.
        JSValue__protect(array);
        JSValue__unprotect(std::exchange(m_value, array));
        m_state = State::list;
        return {};
    }
    case State::list:
        // Pushed callbacks need no protection of their own, because the protected array refers to
        // them.
        return JSValue::push(m_value, global, callback);
    }
    panic_with_message("CallbackList: invalid state");
}

EncodedJSValue CallbackList::take()
{
    // Emptying the member first makes a second call return empty without unprotecting twice. The
    // state is reset too, so a caller that must tell a single callback from an array has to read
    // state() beforehand. The returned value is no longer protected by the list.
    EncodedJSValue value = std::exchange(m_value, js_value::empty);
    if (value)
        JSValue__unprotect(value);
    m_state = State::none;
    return value;
}

// The destructor comes through here, so a list that still holds a value must be destroyed while
// the engine is alive; an empty one makes no engine call.
void CallbackList::clear() { take(); }

} // namespace kiv

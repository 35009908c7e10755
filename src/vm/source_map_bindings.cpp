/*
 * Lets script look up positions in compact source-map blobs and convert the blobs to and from VLQ
 * text. The functions that take a blob pass it through read_blob, which checks the type and header
 * before a map is built over the bytes. Bad input is thrown as an error, while a position without
 * a mapping gives null. The map works on a borrowed span, so the bytes must be fetched again after
 * a step that can run script.
 */
#include "vm/source_map_bindings.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "base/byte_list.h"
#include "engine/byte_views.h"
#include "engine/vm_setup.h"
#include "toolchain/sourcemap/internal_source_map.h"

namespace kiv {

namespace {

// Returns the empty value, which a host function gives back while an exception is pending, so a
// caller can throw and leave in one statement.
JSC::EncodedJSValue throw_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const char* message)
{
    JSC::throwException(global, scope, JSC::createError(global, WTF::String::fromLatin1(message)));
    return JSC::JSValue::encode(JSC::JSValue());
}

// The blob argument's bytes when it is a Uint8Array whose header agrees with its length.
enum class BlobCheck { ok, not_uint8array, invalid };
// On ok and invalid, `bytes` is a span over the view's own pointer, not a copy; on not_uint8array
// it is left unchanged. Script that detaches or resizes the buffer makes the span stale.
BlobCheck read_blob(JSC::JSGlobalObject* global, JSC::JSValue value, std::span<const uint8_t>& bytes)
{
    ArrayBufferViewRecord view;
    if (!JSValue__asArrayBuffer(JSC::JSValue::encode(value), global, &view) || view.cell_type != ByteViewType::Uint8Array)
        return BlobCheck::not_uint8array;
    bytes = std::span<const uint8_t>(view.ptr, size_t(view.byte_len));
    return sourcemap::InternalSourceMap::valid(bytes) ? BlobCheck::ok : BlobCheck::invalid;
}

JSC_DEFINE_HOST_FUNCTION(internalSourceMapFind, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::span<const uint8_t> bytes;
    // Checked before the number conversions, so a wrong blob throws before a valueOf on line or
    // column can run.
    switch (read_blob(global, frame->argument(0), bytes)) {
    case BlobCheck::not_uint8array: return throw_error(global, scope, "InternalSourceMap.find: expected Uint8Array");
    case BlobCheck::invalid: return throw_error(global, scope, "InternalSourceMap.find: invalid blob");
    case BlobCheck::ok: break;
    }
    // ToInt32 wraps instead of clamping: 4294967296 becomes 0, and 4294967295 becomes -1, which
    // ends in null below. A missing argument is undefined and becomes 0.
    int32_t line = frame->argument(1).toInt32(global);
    // An exception from the first conversion has to stop here, since the second one could run more
    // script with it pending.
    RETURN_IF_EXCEPTION(scope, {});
    int32_t column = frame->argument(2).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The conversions above may run script; read the bytes again.
    if (read_blob(global, frame->argument(0), bytes) != BlobCheck::ok)
        return throw_error(global, scope, "InternalSourceMap.find: invalid blob");
    // Negative positions count as not found rather than as errors. The test follows the second
    // blob check, so a blob spoiled during the conversions still throws.
    if (line < 0 || column < 0)
        return JSC::JSValue::encode(JSC::jsNull());
    sourcemap::MappingLookup found = sourcemap::InternalSourceMap(bytes).find(line, column);
    if (!found.found)
        return JSC::JSValue::encode(JSC::jsNull());
    // Room for the five properties put below, so they fit in the object's inline storage.
    JSC::JSObject* result = JSC::constructEmptyObject(global, global->objectPrototype(), 5);
    auto put = [&](const char* name, int32_t value) {
        result->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)), JSC::jsNumber(value));
    };
    put("generatedLine", found.generated_line);
    put("generatedColumn", found.generated_column);
    put("originalLine", found.original_line);
    put("originalColumn", found.original_column);
    put("sourceIndex", found.source_index);
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(internalSourceMapToVLQ, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::span<const uint8_t> bytes;
    switch (read_blob(global, frame->argument(0), bytes)) {
    case BlobCheck::not_uint8array: return throw_error(global, scope, "InternalSourceMap.toVLQ: expected Uint8Array");
    case BlobCheck::invalid: return throw_error(global, scope, "InternalSourceMap.toVLQ: invalid blob");
    case BlobCheck::ok: break;
    }
    // Nothing between the check and this use can run script, so one read of the blob is enough
    // here, unlike in find.
    ByteList text;
    sourcemap::InternalSourceMap(bytes).to_vlq(text);
    return JSC::JSValue::encode(JSC::jsString(vm, WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size()))));
}

JSC_DEFINE_HOST_FUNCTION(internalSourceMapFromVLQ, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The conversion can call a script's toString and throw. A missing argument becomes the text
    // "undefined", not an empty string.
    WTF::String mappings = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Held in a local because the string_view passed below points into it.
    WTF::CString utf8 = mappings.utf8();
    auto blob = sourcemap::InternalSourceMap::from_vlq(std::string_view(utf8.data(), utf8.length()), 0);
    if (!blob)
        return throw_error(global, scope, "InternalSourceMap.fromVLQ: invalid VLQ input");
    return JSGlobalObject__createUint8ArrayOrBuffer(global, reinterpret_cast<const uint8_t*>(blob->data()), blob->size(), false);
}

}  // namespace

JSC::JSObject* create_internal_source_map_binding(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
    auto add = [&](const char* name, unsigned length, JSC::NativeFunction function) {
        WTF::String text = WTF::String::fromLatin1(name);
        // `length` only sets the function's visible length property. Calls with fewer arguments
        // still arrive, and the absent ones read as undefined.
        binding->putDirect(vm, JSC::Identifier::fromString(vm, text),
            JSC::JSFunction::create(vm, global, length, text, function, JSC::ImplementationVisibility::Public));
    };
    add("find", 3, internalSourceMapFind);
    add("toVLQ", 1, internalSourceMapToVLQ);
    add("fromVLQ", 1, internalSourceMapFromVLQ);
    return binding;
}

}  // namespace kiv

/*
 * Ties a table of class names to lazy value slots, so that reading a global such as
 * `ReadableStream` fetches the export of that name from node:stream/web.
 * register_web_stream_globals expands the table at compile time into a maker, a slot and a global
 * for each row. It also adds the Kiv functions that read a whole stream, which are instances of
 * one template differing in the form name they pass. These find the module's reader on the class
 * in the first slot, so they depend on the table's registration and order.
 */
#include "module/builtins/web_stream_globals.h"

#include <array>
#include <mutex>
#include <utility>

#include "base/panic.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_client_data.h"
#include "module/builtins/internal_module_registry.h"
#include "web/web_classes.h"

namespace kiv::builtins {

namespace {

constexpr unsigned first_slot = web::web_slots::readable_stream_class;
// The order is that of the slots, and ReadableStream must stay first because read_whole_stream
// takes the class from first_slot.
constexpr const char* class_names[] = {
    "ReadableStream", "ReadableStreamDefaultReader", "ReadableStreamBYOBReader", "ReadableStreamBYOBRequest",
    "ReadableByteStreamController", "ReadableStreamDefaultController", "TransformStream",
    "TransformStreamDefaultController", "WritableStream", "WritableStreamDefaultWriter",
    "WritableStreamDefaultController", "ByteLengthQueuingStrategy", "CountQueuingStrategy",
    "TextEncoderStream", "TextDecoderStream", "CompressionStream", "DecompressionStream",
};
// The slot of each row: the first rows run on from first_slot, the last two have their own.
constexpr unsigned slot_of(size_t row)
{
    // With 17 names, row 3 gets first_slot + 3, row 15 (CompressionStream) and row 16
    // (DecompressionStream) their own slots.
    if (row == std::size(class_names) - 2)
        return web::web_slots::compression_stream_class;
    if (row == std::size(class_names) - 1)
        return web::web_slots::decompression_stream_class;
    return first_slot + static_cast<unsigned>(row);
}
// A name added without a slot for it would run into whatever slot follows; this stops the build.
// It checks the count only, not the order.
static_assert(std::size(class_names) - 2 == lazy_value::web_stream_classes_count);

// The row is a template argument because a maker is registered as a plain function pointer, which
// can carry no data.
template<size_t row>
JSC::JSCell* make_class(Host::GlobalObject* global, JSC::VM&)
{
    return required_export_cell(global, "node:stream/web", class_names[row]);
}

template<size_t... rows>
void register_rows(std::index_sequence<rows...>)
{
    (Host::register_lazy_value(slot_of(rows), &make_class<rows>), ...);
    (Host::register_lazy_global(class_names[rows], Host::LazyGlobalKind::Value, slot_of(rows)), ...);
}

// Kiv.readableStreamTo<Form>(stream): node:stream/web's whole-stream read of that form, which the
// module keeps on the ReadableStream class under a private name. The second argument is the
// multipart boundary of readableStreamToFormData (the other forms ignore it).
template<const char* form>
JSC::EncodedJSValue read_whole_stream(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* global = JSC::jsCast<Host::GlobalObject*>(lexical);
    JSC::JSCell* stream_class = global->lazyValue(first_slot);
    RETURN_IF_EXCEPTION(scope, {});
    auto* client_data = WebCore::JSVMClientData::from(vm);
    JSC::JSValue reader = stream_class && client_data
        ? JSC::asObject(stream_class)->get(global, client_data->builtinNames().readableStreamIntoArrayPrivateName())
        : JSC::JSValue();
    RETURN_IF_EXCEPTION(scope, {});
    // getCallData must not be given an empty value, so a missing reader becomes empty call data
    // and ends in the same TypeError as one that is not callable.
    auto call_data = reader ? JSC::getCallData(reader) : JSC::CallData();
    if (call_data.type == JSC::CallData::Type::None)
        return JSC::throwVMTypeError(global, scope, "ReadableStream.create"_s);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(frame->argument(0));
    // For readableStreamToJSON(stream) the reader gets (stream, "json", undefined).
    arguments.append(JSC::jsString(vm, WTF::String::fromLatin1(form)));
    arguments.append(frame->argument(1));
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::call(global, reader, call_data, JSC::jsUndefined(), arguments)));
}

// Named arrays, since a string literal cannot be a template argument.
constexpr char form_array[] = "array";
constexpr char form_array_buffer[] = "arrayBuffer";
constexpr char form_bytes[] = "bytes";
constexpr char form_blob[] = "blob";
constexpr char form_json[] = "json";
constexpr char form_text[] = "text";
constexpr char form_form_data[] = "formData";

}  // namespace

void register_web_stream_globals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        register_rows(std::make_index_sequence<std::size(class_names)>());
        Host::register_kiv_function("readableStreamToArray", &read_whole_stream<form_array>);
        Host::register_kiv_function("readableStreamToArrayBuffer", &read_whole_stream<form_array_buffer>);
        Host::register_kiv_function("readableStreamToBytes", &read_whole_stream<form_bytes>);
        Host::register_kiv_function("readableStreamToBlob", &read_whole_stream<form_blob>);
        Host::register_kiv_function("readableStreamToFormData", &read_whole_stream<form_form_data>);
        Host::register_kiv_function("readableStreamToJSON", &read_whole_stream<form_json>);
        Host::register_kiv_function("readableStreamToText", &read_whole_stream<form_text>);
    });
}

}  // namespace kiv::builtins

#include "module/builtins/fetch_globals.h"

#include <array>
#include <cstring>
#include <mutex>
#include <utility>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSGenericTypedArrayViewInlines.h>

#include "buffer/buffer_class.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/lazy_values.h"
#include "module/builtins/internal_module_registry.h"
#include "module/builtins/lazy_bindings.h"
#include "web/blob.h"
#include "web/cookie_classes.h"
#include "web/text_codec_classes.h"
#include "web/url_classes.h"
#include "web/web_classes.h"

namespace kiv::builtins {

namespace {

constexpr unsigned first_slot = lazy_value::fetch_classes;
constexpr const char* class_names[] = {"Headers", "Request", "Response", "FormData"};
static_assert(std::size(class_names) == lazy_value::fetch_classes_count);

template<size_t row>
JSC::JSCell* make_class(Host::GlobalObject* global, JSC::VM&)
{
    return required_export_cell(global, "undici", class_names[row]);
}

// The global `fetch` and `Kiv.fetch`: one function, the undici module's.
constexpr unsigned fetch_slot = lazy_value::fetch_function;

JSC::JSCell* make_fetch(Host::GlobalObject* global, JSC::VM&)
{
    return required_export_cell(global, "undici", "fetch");
}

JSC::JSValue kiv_fetch(Host::GlobalObject* global, JSC::JSObject*)
{
    return global->lazyValue(fetch_slot);
}

// @lazy(undici_binding): the classes the undici module builds on, as the global object made them, so a program
// that replaced or deleted a global before the module loads changes nothing in it.
constexpr unsigned undici_binding = lazy_binding::undici_binding;

// blobBytes(blob): a copy of the bytes of a Blob's window (FormData.from reads a Blob at once);
// undefined for any other value.
JSC_DEFINE_HOST_FUNCTION(blobBytes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    web::Blob* blob = web::blob_of(JSC::JSValue::encode(frame->argument(0)));
    if (!blob)
        return JSC::JSValue::encode(JSC::jsUndefined());
    std::span<const uint8_t> bytes = blob->view();
    return JSC::JSValue::encode(buffer::create_buffer(global, bytes.data(), bytes.size()));
}

// The bytes of an ArrayBuffer or a view; false for any other value.
bool buffer_source_bytes(JSC::JSValue value, std::span<const uint8_t>& bytes)
{
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value))
        bytes = view->span();
    else if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value))
        bytes = buffer->impl()->span();
    else
        return false;
    return true;
}

// copyBytes(source): a Uint8Array of its own copy of the bytes of an ArrayBuffer, a view or an
// in-memory Blob, as a body made of them keeps what they held when it was made.
JSC_DEFINE_HOST_FUNCTION(copyBytes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = frame->argument(0);
    std::span<const uint8_t> bytes;
    if (!buffer_source_bytes(value, bytes)) {
        web::Blob* blob = web::blob_of(JSC::JSValue::encode(value));
        if (!blob || !blob->store || blob->store->is_file())
            return JSC::throwVMTypeError(global, scope, "copyBytes expects an ArrayBuffer, a view or a Blob of bytes"_s);
        bytes = blob->view();
    }
    RefPtr<JSC::ArrayBuffer> copy = buffer::copy_to_array_buffer(global, bytes);
    if (!copy) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::JSUint8Array::create(global, global->typedArrayStructure(JSC::TypeUint8, false), WTFMove(copy), 0, bytes.size())));
}

// sharedBytes(source): a Blob of no type over the bytes of an ArrayBuffer or a view as they are now,
// in a store shared with a recent body of the same bytes (a large Response body).
JSC_DEFINE_HOST_FUNCTION(sharedBytes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = frame->argument(0);
    std::span<const uint8_t> bytes;
    if (!buffer_source_bytes(value, bytes))
        return JSC::throwVMTypeError(global, scope, "sharedBytes expects an ArrayBuffer or a view"_s);
    auto* blob = new web::Blob;
    blob->store = web::shared_store_of_bytes(bytes);
    blob->size = bytes.size();
    blob->type = emptyString();
    RELEASE_AND_RETURN(scope, static_cast<JSC::EncodedJSValue>(web::create_blob(global, blob)));
}

// imageBody(value): the Blob an Image body becomes, encoded now (errors are thrown to the Request or
// Response constructor); undefined for any other value.
JSC_DEFINE_HOST_FUNCTION(imageBody, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    const web::ImageHooks& hooks = web::installed_image_hooks();
    if (!hooks.body_of_image)
        return JSC::JSValue::encode(JSC::jsUndefined());
    return static_cast<JSC::EncodedJSValue>(hooks.body_of_image(global, JSC::JSValue::encode(frame->argument(0))));
}

// socketClasses(): [WebSocket, CloseEvent, ErrorEvent, MessageEvent] as the global object made them;
// asked for on first use, so loading the module does not load the WebSocket and message modules.
JSC_DEFINE_HOST_FUNCTION(socketClasses, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    auto* global = JSC::jsCast<Host::GlobalObject*>(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const unsigned slots[] = {lazy_value::websocket_class, lazy_value::close_event_class, web::web_slots::error_event_constructor, lazy_value::message_event};
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, std::size(slots));
    RETURN_IF_EXCEPTION(scope, {});
    for (unsigned index = 0; index < std::size(slots); ++index) {
        JSC::JSValue value = global->lazyValue(slots[index]);
        RETURN_IF_EXCEPTION(scope, {});
        array->putDirectIndex(global, index, value);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(array);
}

JSC::JSValue create_undici_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    const auto put = [&](const char* name, JSC::JSValue value) { object->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)), value); };
    put("Blob", bridge::decode(web::blob_constructor(global)));
    put("File", bridge::decode(web::file_constructor(global)));
    put("URL", global->lazyValue(web::url_slots::url_constructor));
    put("URLSearchParams", global->lazyValue(web::url_slots::search_params_constructor));
    put("TextEncoder", global->lazyValue(web::text_codec_slots::encoder_constructor));
    put("TextDecoder", global->lazyValue(web::text_codec_slots::decoder_constructor));
    put("AbortController", global->lazyValue(web::web_slots::abort_controller_constructor));
    put("AbortSignal", global->lazyValue(web::web_slots::abort_signal_constructor));
    put("blobBytes", JSC::JSFunction::create(vm, global, 1, "blobBytes"_s, blobBytes, JSC::ImplementationVisibility::Public));
    put("copyBytes", JSC::JSFunction::create(vm, global, 1, "copyBytes"_s, copyBytes, JSC::ImplementationVisibility::Public));
    put("sharedBytes", JSC::JSFunction::create(vm, global, 1, "sharedBytes"_s, sharedBytes, JSC::ImplementationVisibility::Public));
    put("imageBody", JSC::JSFunction::create(vm, global, 1, "imageBody"_s, imageBody, JSC::ImplementationVisibility::Public));
    put("socketClasses", JSC::JSFunction::create(vm, global, 0, "socketClasses"_s, socketClasses, JSC::ImplementationVisibility::Public));
    return object;
}

// @lazy(node_fetch_binding): the classes the node-fetch replacement exports, in its order.
JSC::JSValue create_node_fetch_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Response, Request, Headers and FormData load undici, whose load may throw.
    const auto fetch_class = [&](unsigned row) -> JSC::JSValue { return scope.exception() ? JSC::JSValue() : global->lazyValue(first_slot + row); };
    JSC::JSValue classes[] = {
        fetch_class(2),  // Response
        fetch_class(1),  // Request
        bridge::decode(web::blob_constructor(global)),
        fetch_class(0),  // Headers
        fetch_class(3),  // FormData
        bridge::decode(web::file_constructor(global)),
    };
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, std::size(classes));
    RETURN_IF_EXCEPTION(scope, {});
    for (unsigned index = 0; index < std::size(classes); ++index) {
        array->putDirectIndex(global, index, classes[index]);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return array;
}

template<size_t... rows>
void register_rows(std::index_sequence<rows...>)
{
    (Host::register_lazy_value(first_slot + rows, &make_class<rows>), ...);
    (Host::register_lazy_global(class_names[rows], Host::LazyGlobalKind::Value, first_slot + rows), ...);
}

}  // namespace

void register_fetch_globals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        register_rows(std::make_index_sequence<std::size(class_names)>());
        register_lazy_binding(undici_binding, &create_undici_binding);
        register_lazy_binding(lazy_binding::node_fetch_binding, &create_node_fetch_binding);
        register_lazy_binding(lazy_binding::cookie_binding, &web::create_cookie_binding);
        Host::register_lazy_value(fetch_slot, &make_fetch);
        // Enumerable, as node defines it.
        Host::register_lazy_global("fetch", Host::LazyGlobalKind::Value, fetch_slot, 0);
        Host::register_kiv_lazy("fetch", &kiv_fetch);
    });
}

}  // namespace kiv::builtins

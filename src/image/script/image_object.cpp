// The Image object: construction from a path, a base64 data: URL, a script buffer or a Blob, the
// two construction options, the size getters, Image.backend and the self reference that keeps the
// wrapper alive while jobs read its record.
#include "image/script/image_object.h"

#include <atomic>
#include <cmath>

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/StringObject.h>
#include <JavaScriptCore/StrongInlines.h>
#include <JavaScriptCore/WeakInlines.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "image/script/image.generated.h"
#include "image/script/image_data_url.h"
#include "image/script/image_binding_internal.h"

namespace kiv {
void register_image_classes();
}

namespace kiv::image_script {

using JSC::JSValue;

namespace {

constexpr std::string_view no_input_message = "Image() expects a path, ArrayBuffer, TypedArray, Blob or data: URL";
constexpr std::string_view bad_input_message = "Image() input must be a path string, data: URL, ArrayBuffer, TypedArray or Blob";

// Returns false so that a caller can throw and leave in one statement.
bool fail(JSC::JSGlobalObject* global, std::string_view message)
{
    JSGlobalObject::throw_message(global, message);
    return false;
}

// An ArrayBuffer or view whose length can change under a job is refused: a job reads the bytes
// it was given for its whole run.
bool is_fixed_length(JSC::JSCell* cell)
{
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(cell))
        return !buffer->impl()->isShared() && !buffer->impl()->isResizableOrGrowableShared();
    // Callers must pass a buffer or a view: whatever is not an ArrayBuffer is cast to a view here
    // without a fallback.
    auto* view = JSC::jsCast<JSC::JSArrayBufferView*>(cell);
    return !view->isShared() && !view->isResizableOrGrowableShared();
}

}  // namespace

bool is_text(JSValue value) { return value.isString() || JSC::jsDynamicCast<JSC::StringObject*>(value); }

bool text_of(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text = value.toWTFString(global);
    // Converting a String object can run script and throw, so `out` is written only after this
    // check.
    RETURN_IF_EXCEPTION(scope, false);
    out = bridge::utf8_from_string(text);
    return true;
}

HostCallResult ImageObject::constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    JSValue input = frame->argument(0);
    // A call without arguments lands here too, because argument(0) then reads as undefined.
    if (input.isUndefinedOrNull()) {
        JSGlobalObject::throw_message(global, no_input_message);
        return HostCallResult::thrown();
    }
    auto* image = new ImageObject;
    JSValue self = bridge::decode(wrapper);
    // The source is read before the options, and a failure in either leaves an exception pending.
    // No wrapper owns the object yet, so it has to be deleted here.
    if (!image->source_from_js(global, input, self) || !image->parse_options(global, frame->argument(1))) {
        delete image;
        return HostCallResult::thrown();
    }
    // This comes after the source is filled because adopt_wrapper reports the object's size to the
    // collector, and that size depends on the source.
    image->adopt_wrapper(global->vm(), JSC::asObject(self));
    return HostCallResult::ok_pointer(image);
}

// Tries the input kinds in turn: text, script buffer, Blob, then remote file. The first match
// fixes `source.kind`, which tells later readers which other fields of `source` count.
bool ImageObject::source_from_js(JSC::JSGlobalObject* global, JSValue input, JSValue wrapper)
{
    if (!input.isCell())
        return fail(global, bad_input_message);
    if (is_text(input)) {
        std::string utf8;
        if (!text_of(global, input, utf8))
            return false;
        // The prefix test is case-sensitive, so "DATA:..." is taken as a path. A match also
        // guarantees the five characters the decoder skips.
        if (utf8.size() > 4 && utf8.starts_with("data:")) {
            DataUrlResult decoded = decode_base64_data_url(utf8, source.bytes);
            if (decoded != DataUrlResult::ok)
                return fail(global, data_url_message(decoded));
            source.kind = SourceKind::owned;
            return true;
        }
        // The path is only recorded. The file is not opened here, so a missing one does not make
        // construction fail.
        source.kind = SourceKind::path;
        source.path = std::move(utf8);
        return true;
    }
    JSC::JSCell* cell = input.asCell();
    if (JSC::jsDynamicCast<JSC::JSArrayBuffer*>(cell) || JSC::jsDynamicCast<JSC::JSArrayBufferView*>(cell)) {
        if (!is_fixed_length(cell))
            return fail(global, "Image(): resizable / shared ArrayBuffer is not supported; pass a fixed-length view (e.g. buf.slice())");
        source.kind = SourceKind::borrowed;
        // With a wrapper the buffer is stored in its `input` slot, which keeps it reachable, and
        // `source.bytes` stays empty.
        if (wrapper.isObject()) {
            Image__inputSetCachedValue(bridge::encode(wrapper), global, bridge::encode(input));
            return true;
        }
        // No wrapper yet to hold the buffer: the bytes are copied.
        std::span<const uint8_t> bytes = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(cell)
            ? std::span<const uint8_t>(JSC::jsCast<JSC::JSArrayBuffer*>(cell)->impl()->span())
            : std::span<const uint8_t>(JSC::jsCast<JSC::JSArrayBufferView*>(cell)->span());
        source.kind = SourceKind::owned;
        source.bytes.assign(bytes.begin(), bytes.end());
        return true;
    }
    if (web::Blob* blob = web::blob_of(bridge::encode(input))) {
        if (!blob->store)
            return fail(global, bad_input_message);
        const web::BlobStore& store = *blob->store;
        // Bytes in memory are copied now, so a later change of the Blob's store never reaches a job.
        if (blob->size && !store.is_file() && store.bytes.size() > blob->offset) {
            // The size is compared with what remains after the offset, so offset + size is added
            // only when it fits. With 100 stored bytes and offset 40, size 80 exceeds the
            // remaining 60 and ends at 100, while size 30 ends at 70. The test above keeps the
            // subtraction from wrapping.
            size_t end = blob->size > store.bytes.size() - blob->offset ? store.bytes.size() : blob->offset + blob->size;
            source.kind = SourceKind::owned;
            source.bytes.assign(store.bytes.begin() + blob->offset, store.bytes.begin() + end);
            return true;
        }
        // File stores, empty Blobs and windows that start at or past the end of the stored bytes
        // come here. The reference taken on the store keeps it alive after the Blob is gone.
        source.kind = SourceKind::blob;
        source.store = blob->store;
        source.blob_offset = blob->offset;
        source.blob_size = blob->size;
        return true;
    }
    // An S3File (or a slice of one) is downloaded when a job first needs it; the wrapper keeps it.
    if (wrapper.isObject() && is_remote_source(input)) {
        source.kind = SourceKind::remote;
        Image__inputSetCachedValue(bridge::encode(wrapper), global, bridge::encode(input));
        return true;
    }
    return fail(global, bad_input_message);
}

// Compares the class name in the engine's own ClassInfo, not a property script can set, and does
// not look at parent classes.
bool ImageObject::is_remote_source(JSValue input) { return input.isCell() && input.asCell()->classInfo()->className == "S3File"_s; }

bool ImageObject::parse_options(JSC::JSGlobalObject* global, JSValue options)
{
    // Options that are not an object are ignored, not refused.
    if (!options.isObject())
        return true;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = JSC::asObject(options);
    JSValue max_pixels = object->get(global, JSC::Identifier::fromString(vm, "maxPixels"_s));
    RETURN_IF_EXCEPTION(scope, false);
    // Both properties are read before either is applied, so a throwing getter leaves the record
    // unchanged.
    JSValue auto_orient = object->get(global, JSC::Identifier::fromString(vm, "autoOrient"_s));
    RETURN_IF_EXCEPTION(scope, false);
    // The bounds keep the cast to an integer defined: -5 and NaN give 0, 2.9 gives 2 and Infinity
    // gives 1e15. A value that is not a number keeps the record's default.
    if (max_pixels.isNumber())
        record.max_pixels = uint64_t(clamp_number(max_pixels.asNumber(), 0, 1e15, 0));
    // Only undefined keeps the default; null counts as false.
    if (!auto_orient.isUndefined())
        record.auto_orient = auto_orient.toBoolean(global);
    return true;
}

// The getters return the stored fields and start no decoding; a new object reports -1 for both.
EncodedJSValue ImageObject::get_width(JSC::JSGlobalObject*) { return bridge::encode(JSC::jsNumber(width)); }
EncodedJSValue ImageObject::get_height(JSC::JSGlobalObject*) { return bridge::encode(JSC::jsNumber(height)); }

EncodedJSValue ImageObject::get_backend(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    return bridge::encode(JSC::jsString(vm, WTF::String(image::image_backend() == image::ImageBackend::kiv ? "kiv"_s : "system"_s)));
}

SetterResult ImageObject::set_backend(JSC::JSGlobalObject* global, EncodedJSValue encoded)
{
    JSValue value = bridge::decode(encoded);
    // Only a primitive string passes; a String object is refused here, unlike in is_text.
    if (!value.isString()) {
        JSGlobalObject::throw_message(global, "Kiv.Image.backend must be a string");
        return static_cast<SetterResult>(HostFailure::Thrown);
    }
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String name = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, static_cast<SetterResult>(HostFailure::Thrown));
    if (name == "system"_s)
        image::set_image_backend(image::ImageBackend::system);
    else if (name == "kiv"_s)
        image::set_image_backend(image::ImageBackend::kiv);
    else {
        // Names must match exactly, including case. An unknown one throws before any change, so
        // the current back end stays.
        JSGlobalObject::throw_message(global, "Kiv.Image.backend must be one of 'system' or 'kiv'");
        return static_cast<SetterResult>(HostFailure::Thrown);
    }
    return setter_done;
}

// The clipboard is read through the operating system's image back end, which this platform does
// not have: there is never a clipboard image.
HostCallResult ImageObject::from_clipboard(JSC::JSGlobalObject*, JSC::CallFrame*) { return HostCallResult::ok(bridge::encode(JSC::jsNull())); }
HostCallResult ImageObject::has_clipboard_image(JSC::JSGlobalObject*, JSC::CallFrame*) { return HostCallResult::ok(bridge::encode(JSC::jsBoolean(false))); }
HostCallResult ImageObject::clipboard_change_count(JSC::JSGlobalObject*, JSC::CallFrame*) { return HostCallResult::ok(bridge::encode(JSC::jsNumber(-1))); }

void ImageObject::adopt_wrapper(JSC::VM& vm, JSC::JSObject* wrapper)
{
    // The reference is weak because the wrapper owns this object; a strong one would keep the pair
    // alive forever.
    m_wrapper = JSC::Weak<JSC::JSObject>(wrapper);
    // Large inputs held by small wrappers should still bring collections on.
    if (size_t size = estimated_size(); size > 256)
        vm.heap.reportExtraMemoryAllocated(wrapper, size);
}

// Overlapping jobs share one strong reference, taken when the count leaves zero. With two jobs the
// count goes 1, 2, then 1, 0, and only the last release() lets the wrapper go. The counter is a
// plain integer, so hold() and release() must run on the same thread.
void ImageObject::hold(JSC::VM& vm, JSC::JSObject* self)
{
    if (m_pending_jobs++ == 0)
        m_strong_wrapper = JSC::Strong<JSC::JSObject>(vm, self);
}

void ImageObject::release()
{
    // Testing the count first keeps an extra release() from wrapping it below zero.
    if (m_pending_jobs && --m_pending_jobs == 0)
        m_strong_wrapper.clear();
}

// Frees the object the constructor made with new, so no member may be touched after it.
void ImageObject::finalize()
{
    // Only reached with no job pending: a pending job holds the wrapper strongly.
    delete this;
}

size_t ImageObject::estimated_size() const
{
    // Borrowed, Blob and remote inputs add nothing because their bytes live outside this object. A
    // decoded data: URL of 200 bytes gives 328, which adopt_wrapper reports; one of 100 bytes
    // gives 228, which it does not.
    size_t owned = source.kind == SourceKind::owned ? source.bytes.size() : source.kind == SourceKind::path ? source.path.size() + 1 : 0;
    return 128 + owned;
}

namespace {

JSValue image_constructor(Host::GlobalObject* global, JSC::JSObject*) { return bridge::decode(Image__getConstructor(global)); }

}  // namespace

void register_kiv_image()
{
    // The static's initializer runs on the first call only, and C++ makes concurrent first callers
    // wait for it, so nothing is registered twice.
    static const bool registered = [] {
        kiv::register_image_classes();
        Host::register_kiv_lazy("Image", image_constructor);
        install_image_hooks();
        return true;
    }();
    (void)registered;
}

}  // namespace kiv::image_script

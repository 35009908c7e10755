// The terminal methods of Image: each copies the record into a job, runs it on the worker pool and
// settles its promise from the event loop of the thread that called it. A script buffer given as
// input is pinned while the job reads it in place; a Blob whose bytes are on disk is read by the
// job itself, before the pipeline, and its bytes then replace the object's source.
#include "image/script/image_tasks.h"

#include <mutex>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSNativeStdFunction.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StrongInlines.h>

#include "base/base64.h"
#include "buffer/buffer_class.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/error_objects.h"
#include "image/script/image.generated.h"
#include "image/image_pipeline.h"
#include "image/script/image_object.h"
#include "sys/thread_pool.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"
#include "web/blob.h"

namespace kiv::image_script {

using JSC::JSValue;

image::ImageJobMode mode_of(const ImageRecord& record)
{
    if (!record.encode)
        return image::ImageJobMode::encode_defaults;
    return record.encode->progressive ? image::ImageJobMode::encode_progressive : image::ImageJobMode::encode;
}

namespace {

constexpr std::string_view detached_message = "Image: source ArrayBuffer was detached";

// The bytes or path a job reads. A pinned buffer stays pinned until the input is released.
struct JobInput {
    image::ImageInput input;
    std::vector<uint8_t> copy;           // a small view the collector keeps with itself
    JSC::Strong<JSC::Unknown> pinned;    // the pinned buffer or view
    RefPtr<web::BlobStore> blob_store;   // a Blob read by the job before the pipeline
    size_t blob_offset = 0;
    size_t blob_size = 0;

    void release()
    {
        if (pinned) {
            JSValue__unpinArrayBuffer(bridge::encode(pinned.get()));
            pinned.clear();
        }
    }
};

// The job's input from the object's source; false when a script buffer is detached or empty.
bool input_from_source(JSC::VM& vm, ImageObject& image, EncodedJSValue self, JobInput& input)
{
    const ImageSource& source = image.source;
    switch (source.kind) {
    case SourceKind::path:
        input.input = image::ImageInput::from_path(source.path);
        return true;
    case SourceKind::owned:
        input.input = image::ImageInput::from_bytes(source.bytes);
        return true;
    case SourceKind::blob:
        input.blob_store = source.store;
        input.blob_offset = source.blob_offset;
        input.blob_size = source.blob_size;
        return true;
    case SourceKind::remote:
        return false;
    case SourceKind::borrowed:
        break;
    }
    EncodedJSValue value = Image__inputGetCachedValue(self);
    if (!value)
        return false;
    uint8_t* bytes = nullptr;
    size_t length = 0;
    switch (JSValue__borrowBytes(value, &bytes, &length)) {
    case BorrowedBytes::None:
        return false;
    case BorrowedBytes::Unpinned:
        // The bytes move with the view when the collector runs: the job gets its own copy.
        input.copy.assign(bytes, bytes + length);
        input.input = image::ImageInput::from_bytes(input.copy);
        return length != 0;
    case BorrowedBytes::Pinned:
        input.pinned = JSC::Strong<JSC::Unknown>(vm, bridge::decode(value));
        if (length == 0 || JSValue__isWasmMemoryBytes(value)) {
            // A WebAssembly memory's bytes go away on memory.grow(), pinned or not: copied.
            input.copy.assign(bytes, bytes + length);
            input.input = image::ImageInput::from_bytes(input.copy);
            input.release();
            return length != 0;
        }
        input.input = image::ImageInput::from_bytes(std::span<const uint8_t>(bytes, length));
        return true;
    }
    return false;
}

// A plain Error with the message and, when given, an own `code`.
JSValue coded_error(JSC::JSGlobalObject* global, std::string_view message, std::string_view code)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* error = JSC::createError(global, bridge::string_from_utf8(message));
    if (!code.empty())
        error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, bridge::string_from_utf8(code)));
    return error;
}

JSValue image_error(JSC::JSGlobalObject* global, image::ImageErrorKind kind)
{
    return coded_error(global, image::image_error_message(kind), image::image_error_code(kind));
}

JSValue system_error_value(JSC::JSGlobalObject* global, const SysError& error)
{
    SystemError record = error.to_system_error();
    return bridge::decode(SystemError__toErrorInstance(&record, global));
}

JSC::JSPromise* rejected(JSC::JSGlobalObject* global, JSValue reason)
{
    JSC::JSPromise* promise = JSC::JSPromise::create(global->vm(), global->promiseStructure());
    promise->reject(global, reason);
    return promise;
}

// The job of a record as it is now: its operations and limits, what to produce, and how.
void fill_job(image::ImageJob& job, const ImageRecord& record, image::ImageJobMode mode, const image::EncodeOptions& encode)
{
    job.max_pixels = record.max_pixels;
    job.auto_orient = record.auto_orient;
    job.rotate = record.rotate;
    job.flip = record.flip;
    job.flop = record.flop;
    job.resize = record.resize;
    job.modulate = record.modulate;
    job.mode = mode;
    job.encode = encode;
}

struct ImageTask {
    // First: the pool's intrusive node.
    ThreadPoolTask node;
    VmJobGate* gate = nullptr;
    uint32_t attachment = 0;
    EventLoop* loop = nullptr;
    JSC::JSGlobalObject* global = nullptr;
    JSC::Strong<JSC::JSPromise> promise;
    ImageObject* image = nullptr;
    OutputKind kind = OutputKind::bytes;
    JSC::Strong<JSC::Unknown> destination;
    JobInput input;
    image::ImageJob job;
    bool read_blob = false;  // the input bytes are a Blob's, read on the worker
};

// On a worker: a Blob source is read first (its window of the file, as it is now), then the
// pipeline runs over whatever the input holds.
void run_task(ThreadPoolTask* node)
{
    auto* task = reinterpret_cast<ImageTask*>(node);
    if (!task->gate->enter(task->attachment))
        return;
    JobInput& input = task->input;
    bool readable = true;
    if (input.blob_store) {
        web::Blob window;
        window.store = input.blob_store;
        window.offset = input.blob_offset;
        window.size = input.blob_size;
        int error = 0;
        bool failed_open = false;
        if (window.read_window(input.copy, error, failed_open)) {
            input.input = image::ImageInput::from_bytes(input.copy);
            task->read_blob = true;
        } else {
            readable = false;
            task->job.result = image::ImageResult::failure(SysError::with_path(error == web::Blob::changed_error ? EIO : error,
                failed_open ? SyscallTag::open : SyscallTag::read, input.blob_store->path));
        }
    }
    if (readable) {
        task->job.input = input.input;
        task->job.run();
    }
    task->gate->leave(task->loop, task, task_kind::image_job);
}

// The deallocator of a Buffer over encoded bytes: the context is their release routine.
void release_encoded(void* bytes, void* context)
{
    reinterpret_cast<image::EncodedBytes::Release>(context)(bytes);
}

// A Uint8Array or Buffer over the encoded bytes, which it takes over; null with an exception.
JSC::JSUint8Array* adopt_encoded(JSC::JSGlobalObject* global, image::EncodedBytes& encoded, bool as_buffer)
{
    size_t length = encoded.size();
    image::EncodedBytes::Release release = encoded.release_function();
    uint8_t* bytes = encoded.detach();
    if (as_buffer)
        return buffer::create_with_deallocator(global, bytes, length, reinterpret_cast<void*>(release), release_encoded);
    auto memory = JSC::ArrayBuffer::createFromBytes(std::span<const uint8_t>(bytes, length),
        createSharedTask<void(void*)>([release](void* data) { release(data); }));
    return JSC::JSUint8Array::create(global, global->typedArrayStructure(JSC::TypeUint8, false), WTFMove(memory), 0, length);
}

// Base64 text of the bytes after `prefix`, in one allocation of the exact size; empty with the
// out-of-memory error thrown past the longest string.
JSValue base64_string(JSC::JSGlobalObject* global, std::string_view prefix, std::span<const uint8_t> bytes)
{
    JSC::VM& vm = global->vm();
    size_t encoded = base64::encoded_len(base64::standard, bytes.size());
    if (prefix.size() + encoded > WTF::String::MaxLength) {
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    std::span<LChar> characters;
    WTF::String text = WTF::String::createUninitialized(unsigned(prefix.size() + encoded), characters);
    std::memcpy(characters.data(), prefix.data(), prefix.size());
    base64::encode(base64::standard, std::span(reinterpret_cast<char*>(characters.data()) + prefix.size(), encoded),
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return JSC::jsString(vm, WTFMove(text));
}

JSValue blob_of_bytes(JSC::JSGlobalObject* global, std::span<const uint8_t> bytes, std::string_view mime)
{
    auto* blob = new web::Blob;
    blob->store = adoptRef(*new web::BlobStore);
    blob->store->bytes.assign(bytes.begin(), bytes.end());
    blob->size = bytes.size();
    blob->type = bridge::string_from_utf8(mime);
    return bridge::decode(web::create_blob(global, blob));
}

JSValue metadata_object(JSC::JSGlobalObject* global, const image::ImageResult& result)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "width"_s), JSC::jsNumber(result.width));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "height"_s), JSC::jsNumber(result.height));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "format"_s), JSC::jsString(vm, bridge::string_from_utf8(image::image_format_name(result.format))));
    return object;
}

// The value an encoded result is delivered as; empty with an exception pending.
JSValue encoded_value(JSC::JSGlobalObject* global, ImageTask& task)
{
    image::ImageResult& result = task.job.result;
    std::string_view mime = image::image_format_mime_type(result.format);
    image::EncodedBytes& encoded = result.bytes;
    switch (task.kind) {
    case OutputKind::bytes:
        return adopt_encoded(global, encoded, false);
    case OutputKind::buffer:
        return adopt_encoded(global, encoded, true);
    case OutputKind::blob:
        return blob_of_bytes(global, encoded.view(), mime);
    case OutputKind::base64:
        return base64_string(global, {}, encoded.view());
    case OutputKind::data_url:
        return base64_string(global, std::string("data:").append(mime).append(";base64,"), encoded.view());
    case OutputKind::write: {
        // Written as Kiv.write writes its data to the same destination: its promise is ours.
        JSC::JSUint8Array* bytes = adopt_encoded(global, encoded, true);
        if (!bytes)
            return {};
        return bridge::decode(web::kiv_write(global, task.destination.get(), bytes, JSC::jsUndefined()));
    }
    }
    return JSC::jsUndefined();
}

// On the script thread: the job's result settles its promise.
TaskRunResult complete(void* owner, uint8_t, EventLoop&, VirtualMachine&, Host::GlobalObject*)
{
    std::unique_ptr<ImageTask> task(static_cast<ImageTask*>(owner));
    task->loop->concurrent_ref.fetch_sub(1, std::memory_order_relaxed);
    task->input.release();
    ImageObject& image = *task->image;
    JSC::JSGlobalObject* global = task->global;
    JSC::VM& vm = global->vm();
    image::ImageResult& result = task->job.result;
    // The Blob is read once: later jobs take the bytes this one read.
    if (task->read_blob && image.source.kind == SourceKind::blob) {
        image.source.kind = SourceKind::owned;
        image.source.bytes = std::move(task->input.copy);
        image.source.store = nullptr;
    }
    // Released last: the values made below may collect, and the wrapper owns the record.
    struct Release {
        ImageObject& image;
        ~Release() { image.release(); }
    } release_at_end {image};
    if (vm.hasPendingTerminationException() || vm.hasTerminationRequest())
        return TaskRunResult::proceed;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSPromise* promise = task->promise.get();
    JSValue value;
    bool fulfilled = false;
    switch (result.state) {
    case image::ImageResult::State::encoded:
    case image::ImageResult::State::metadata:
        image.width = int32_t(result.width);
        image.height = int32_t(result.height);
        value = result.state == image::ImageResult::State::metadata ? metadata_object(global, result) : encoded_value(global, *task);
        fulfilled = true;
        break;
    case image::ImageResult::State::image_error:
        value = image_error(global, result.error);
        break;
    case image::ImageResult::State::system_error:
        value = system_error_value(global, result.system_error);
        break;
    }
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return TaskRunResult::failed;
        scope.clearException();
        promise->reject(global, exception->value());
    } else if (fulfilled) {
        promise->resolve(global, value);
    } else {
        promise->reject(global, value);
    }
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return TaskRunResult::failed;
        scope.clearException();
    }
    return TaskRunResult::proceed;
}

}  // namespace

namespace {

// A source held by a storage service: its own `bytes()` downloads it (a slice as a ranged request,
// with the object's credentials), the bytes become the object's, and `then` runs the job. The
// returned promise takes the job's outcome, or the download's error.
HostCallResult after_download(JSC::JSGlobalObject* global, ImageObject& image, EncodedJSValue self,
    std::function<HostCallResult(JSC::JSGlobalObject*)>&& then)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue file = bridge::decode(Image__inputGetCachedValue(self));
    JSValue pending;
    if (file.isObject()) {
        JSValue download = JSC::asObject(file)->get(global, JSC::Identifier::fromString(vm, "bytes"_s));
        if (!scope.exception()) {
            auto call = JSC::getCallData(download);
            if (call.type != JSC::CallData::Type::None) {
                JSC::MarkedArgumentBuffer none;
                pending = JSC::call(global, download, call, file, none);
            }
        }
    }
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return HostCallResult::thrown();
        scope.clearException();
        return HostCallResult::ok(bridge::encode(rejected(global, exception->value())));
    }
    auto* downloaded = JSC::jsDynamicCast<JSC::JSPromise*>(pending);
    if (!downloaded)
        return HostCallResult::ok(bridge::encode(rejected(global, coded_error(global, "Image: the object's download did not start", "ERR_INVALID_STATE"))));
    auto* result = JSC::JSPromise::create(vm, global->promiseStructure());
    image.hold(vm, JSC::asObject(bridge::decode(self)));
    auto kept_result = std::make_shared<JSC::Strong<JSC::JSPromise>>(vm, result);
    auto continuation = std::make_shared<std::function<HostCallResult(JSC::JSGlobalObject*)>>(std::move(then));
    ImageObject* target = &image;
    auto* fulfilled = JSC::JSNativeStdFunction::create(vm, global, 1, WTF::String(), [kept_result, continuation, target](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) {
        JSC::VM& vm = lexical->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        // An earlier job's download may have landed first; its bytes are the same object's.
        if (target->source.kind == SourceKind::remote) {
            uint8_t* bytes = nullptr;
            size_t length = 0;
            if (JSValue__borrowBytes(JSValue::encode(frame->argument(0)), &bytes, &length) != BorrowedBytes::None && bytes)
                target->source.bytes.assign(bytes, bytes + length);
            else
                target->source.bytes.clear();
            target->source.kind = SourceKind::owned;
        }
        HostCallResult job = (*continuation)(lexical);
        JSC::JSPromise* promise = kept_result->get();
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            promise->reject(lexical, exception->value());
        } else if (job.failed) {
            promise->reject(lexical, JSC::createOutOfMemoryError(lexical));
        } else {
            promise->resolve(lexical, bridge::decode(job.value));
        }
        target->release();
        return JSValue::encode(JSC::jsUndefined());
    });
    auto* failed = JSC::JSNativeStdFunction::create(vm, global, 1, WTF::String(), [kept_result, target](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) {
        kept_result->get()->reject(lexical, frame->argument(0));
        target->release();
        return JSValue::encode(JSC::jsUndefined());
    });
    downloaded->performPromiseThen(global, fulfilled, failed, JSC::jsUndefined());
    return HostCallResult::ok(bridge::encode(result));
}

}  // namespace

HostCallResult schedule_job(JSC::JSGlobalObject* global, ImageObject& image, EncodedJSValue self, OutputKind kind, image::ImageJobMode mode,
    const image::EncodeOptions& encode, EncodedJSValue destination)
{
    if (image.source.kind == SourceKind::remote) {
        JSC::VM& vm = global->vm();
        auto kept_self = std::make_shared<JSC::Strong<JSC::Unknown>>(vm, bridge::decode(self));
        auto kept_destination = std::make_shared<JSC::Strong<JSC::Unknown>>(vm, bridge::decode(destination));
        ImageObject* target = &image;
        return after_download(global, image, self, [=](JSC::JSGlobalObject* lexical) {
            return schedule_job(lexical, *target, bridge::encode(kept_self->get()), kind, mode, encode,
                destination ? bridge::encode(kept_destination->get()) : EncodedJSValue {});
        });
    }
    static std::once_flag registered;
    std::call_once(registered, [] { register_task_handler(task_kind::image_job, &complete); });
    JSC::VM& vm = global->vm();
    auto task = std::make_unique<ImageTask>();
    if (!input_from_source(vm, image, self, task->input))
        return HostCallResult::ok(bridge::encode(rejected(global, coded_error(global, detached_message, "ERR_INVALID_STATE"))));
    VirtualMachine* machine = VirtualMachine::get();
    fill_job(task->job, image.record, mode, encode);
    task->kind = kind;
    if (kind == OutputKind::write)
        task->destination = JSC::Strong<JSC::Unknown>(vm, bridge::decode(destination));
    task->image = &image;
    image.hold(vm, JSC::asObject(bridge::decode(self)));
    auto* promise = JSC::JSPromise::create(vm, global->promiseStructure());
    task->promise = JSC::Strong<JSC::JSPromise>(vm, promise);
    task->global = global;
    task->gate = &VmJobGate::of_thread(machine);
    task->attachment = task->gate->current();
    task->loop = machine->loop();
    task->node.callback = &run_task;
    // The loop waits for the job; the completion gives the reference back.
    task->loop->concurrent_ref.fetch_add(1, std::memory_order_relaxed);
    ThreadPool::schedule(&task.release()->node);
    return HostCallResult::ok(bridge::encode(promise));
}

HostCallResult metadata_of(JSC::JSGlobalObject* global, ImageObject& image, EncodedJSValue self)
{
    JSC::VM& vm = global->vm();
    SourceKind kind = image.source.kind;
    if (kind == SourceKind::owned || kind == SourceKind::borrowed) {
        // Bytes in memory: the header is read here. A detached or empty buffer has no header.
        JobInput input;
        input_from_source(vm, image, self, input);
        image::ImageResult result = image::read_image_metadata(input.input.bytes, image.record.max_pixels, image.record.auto_orient);
        input.release();
        if (result.state == image::ImageResult::State::metadata) {
            image.width = int32_t(result.width);
            image.height = int32_t(result.height);
            JSC::JSPromise* promise = JSC::JSPromise::create(vm, global->promiseStructure());
            promise->resolve(global, metadata_object(global, result));
            return HostCallResult::ok(bridge::encode(promise));
        }
        if (result.state == image::ImageResult::State::image_error && result.error != image::ImageErrorKind::FormatUnsupported)
            return HostCallResult::ok(bridge::encode(rejected(global, image_error(global, result.error))));
    }
    return schedule_job(global, image, self, OutputKind::bytes, image::ImageJobMode::metadata, image::EncodeOptions {}, 0);
}

EncodedJSValue encode_for_body(JSC::JSGlobalObject* global, ImageObject& image, EncodedJSValue self)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (image.source.kind == SourceKind::remote) {
        JSGlobalObject::throw_message(global, "Image: fd/S3-backed Kiv.file as a Response body — pass `await file.bytes()` or a path string");
        return 0;
    }
    if (image.source.kind == SourceKind::blob) {
        // A body is encoded now, on this thread: only a file named by a path can be read so.
        if (!image.source.store || !image.source.store->is_path()) {
            JSGlobalObject::throw_message(global, "Image: fd/S3-backed Kiv.file as a Response body — pass `await file.bytes()` or a path string");
            return 0;
        }
        image.source.path = image.source.store->path;
        image.source.store = nullptr;
        image.source.kind = SourceKind::path;
    }
    JobInput input;
    if (!input_from_source(vm, image, self, input)) {
        JSGlobalObject::throw_message(global, detached_message);
        return 0;
    }
    image::ImageJob job;
    fill_job(job, image.record, mode_of(image.record), image.record.encode.value_or(image::EncodeOptions {}));
    job.input = input.input;
    job.run();
    input.release();
    image::ImageResult& result = job.result;
    switch (result.state) {
    case image::ImageResult::State::encoded:
    case image::ImageResult::State::metadata:
        break;
    case image::ImageResult::State::image_error:
        JSGlobalObject::throw_message(global, image::image_error_message(result.error));
        return 0;
    case image::ImageResult::State::system_error:
        JSC::throwException(global, scope, system_error_value(global, result.system_error));
        return 0;
    }
    image.width = int32_t(result.width);
    image.height = int32_t(result.height);
    JSValue blob = blob_of_bytes(global, result.bytes.view(), image::image_format_mime_type(result.format));
    RETURN_IF_EXCEPTION(scope, 0);
    return bridge::encode(blob);
}

}  // namespace kiv::image_script

// The terminal methods of Image: each copies the record into a job, runs it on the worker pool and
// settles its promise from the event loop of the thread that called it. A script buffer given as
// input is pinned while the job reads it in place; a Blob whose bytes are on disk is read by the
// job itself, before the pipeline, and its bytes then replace the object's source.
#include "image/script/image_tasks.h"

#include <mutex>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StringObject.h>
#include <JavaScriptCore/StrongInlines.h>

#include "base/base64.h"
#include "buffer/buffer_class.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/error_objects.h"
#include "image/script/image.generated.h"
#include "image/script/image_job_glue.h"
#include "image/script/image_object.h"
#include "sys/thread_pool.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"
#include "web/blob.h"

namespace kiv::image_script {

using JSC::JSValue;

JobMode mode_of(const ImageRecord& record)
{
    if (!record.encode)
        return JobMode::encode_defaults;
    return record.encode->progressive ? JobMode::encode_progressive : JobMode::encode;
}

namespace {

constexpr std::string_view detached_message = "Image: source ArrayBuffer was detached";

// The bytes or path a job reads. A pinned buffer stays pinned until the input is released.
struct JobInput {
    std::string_view path;
    bool is_path = false;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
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
        input.is_path = true;
        input.path = source.path;
        return true;
    case SourceKind::owned:
        input.bytes = source.bytes.data();
        input.length = source.bytes.size();
        return true;
    case SourceKind::blob:
        input.blob_store = source.store;
        input.blob_offset = source.blob_offset;
        input.blob_size = source.blob_size;
        return true;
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
        input.bytes = input.copy.data();
        input.length = length;
        return length != 0;
    case BorrowedBytes::Pinned:
        input.pinned = JSC::Strong<JSC::Unknown>(vm, bridge::decode(value));
        input.bytes = bytes;
        input.length = length;
        if (length == 0) {
            input.release();
            return false;
        }
        return true;
    }
    return false;
}

// The message and code of each image error kind.
struct ImageErrorText {
    std::string_view code;
    std::string_view message;
};

constexpr ImageErrorText image_errors[] = {
    {"ERR_IMAGE_UNKNOWN_FORMAT", "Image: unrecognised format (expected JPEG, PNG, WebP, GIF, BMP, TIFF, HEIC or AVIF)"},
    {"ERR_IMAGE_DECODE_FAILED", "Image: decode failed"},
    {"ERR_IMAGE_ENCODE_FAILED", "Image: encode failed"},
    {"ERR_IMAGE_TOO_MANY_PIXELS", "Image: input exceeds maxPixels limit"},
    {"ERR_IMAGE_FORMAT_UNSUPPORTED", "Image: format not supported on this machine (HEIC/AVIF/TIFF require the OS codec; AVIF encode needs an AV1 encoder)"},
    {"ERR_OUT_OF_MEMORY", "Image: out of memory"},
};

const ImageErrorText& error_text(uint8_t kind) { return image_errors[kind < std::size(image_errors) ? kind : 1]; }

// A plain Error with the message and, when given, an own `code`.
JSValue coded_error(JSC::JSGlobalObject* global, std::string_view message, std::string_view code)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* error = JSC::createError(global, bridge::string_from_utf8(message));
    if (!code.empty())
        error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, bridge::string_from_utf8(code)));
    return error;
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
    JobSettings settings;
    JobOutcome outcome;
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
            input.bytes = input.copy.data();
            input.length = input.copy.size();
            task->read_blob = true;
        } else {
            readable = false;
            task->outcome = JobOutcome::system_error(SysError::with_path(error == web::Blob::changed_error ? EIO : error,
                failed_open ? SyscallTag::open : SyscallTag::read, input.blob_store->path));
        }
    }
    if (readable)
        run_pipeline(input.is_path ? JobSource::of_path(input.path) : JobSource::of_bytes(input.bytes, input.length), task->settings, task->outcome);
    task->gate->leave(task->loop, task, task_kind::image_job);
}

// Releases what the allocator gave for encoded bytes handed to a typed array.
void release_encoded(void* bytes, void* context)
{
    reinterpret_cast<EncodedRelease>(context)(static_cast<uint8_t*>(bytes));
}

// A Uint8Array or Buffer over the encoded bytes, which it takes over; null with an exception.
JSC::JSUint8Array* adopt_encoded(JSC::JSGlobalObject* global, JobOutcome& outcome, bool as_buffer)
{
    uint8_t* bytes = outcome.bytes;
    size_t length = outcome.length;
    EncodedRelease release = outcome.release;
    outcome.bytes = nullptr;
    outcome.length = 0;
    if (as_buffer)
        return buffer::create_with_deallocator(global, bytes, length, reinterpret_cast<void*>(release), release_encoded);
    auto memory = JSC::ArrayBuffer::createFromBytes(std::span<const uint8_t>(bytes, length),
        createSharedTask<void(void*)>([release](void* data) { release(static_cast<uint8_t*>(data)); }));
    return JSC::JSUint8Array::create(global, global->typedArrayStructure(JSC::TypeUint8, false), WTFMove(memory), 0, length);
}

// Base64 text of the bytes after `prefix`, in one allocation of the exact size.
JSValue base64_string(JSC::VM& vm, std::string_view prefix, const uint8_t* bytes, size_t length)
{
    size_t encoded = base64::encoded_len(base64::standard, length);
    std::span<LChar> characters;
    WTF::String text = WTF::String::createUninitialized(unsigned(prefix.size() + encoded), characters);
    std::memcpy(characters.data(), prefix.data(), prefix.size());
    base64::encode(base64::standard, std::span(reinterpret_cast<char*>(characters.data()) + prefix.size(), encoded),
        std::string_view(reinterpret_cast<const char*>(bytes), length));
    return JSC::jsString(vm, WTFMove(text));
}

JSValue blob_of_bytes(JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length, std::string_view mime)
{
    auto* blob = new web::Blob;
    blob->store = adoptRef(*new web::BlobStore);
    blob->store->bytes.assign(bytes, bytes + length);
    blob->size = length;
    blob->type = WTF::String::fromLatin1(std::string(mime).c_str());
    return bridge::decode(web::create_blob(global, blob));
}

JSValue metadata_object(JSC::JSGlobalObject* global, uint8_t format, uint32_t width, uint32_t height)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "width"_s), JSC::jsNumber(width));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "height"_s), JSC::jsNumber(height));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "format"_s), JSC::jsString(vm, bridge::string_from_utf8(format_name(format))));
    return object;
}

// The value an encoded result is delivered as; empty with an exception pending.
JSValue encoded_value(JSC::JSGlobalObject* global, ImageTask& task)
{
    JSC::VM& vm = global->vm();
    JobOutcome& outcome = task.outcome;
    std::string_view mime = format_mime(outcome.format);
    switch (task.kind) {
    case OutputKind::bytes:
        return adopt_encoded(global, outcome, false);
    case OutputKind::buffer:
        return adopt_encoded(global, outcome, true);
    case OutputKind::blob:
        return blob_of_bytes(global, outcome.bytes, outcome.length, mime);
    case OutputKind::base64:
        return base64_string(vm, {}, outcome.bytes, outcome.length);
    case OutputKind::data_url:
        return base64_string(vm, std::string("data:").append(mime).append(";base64,"), outcome.bytes, outcome.length);
    case OutputKind::write: {
        // Written as Kiv.write writes its data to the same destination: its promise is ours.
        JSC::JSUint8Array* bytes = adopt_encoded(global, outcome, true);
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
    JobOutcome& outcome = task->outcome;
    // The Blob is read once: later jobs take the bytes this one read.
    if (task->read_blob && image.source.kind == SourceKind::blob) {
        image.source.kind = SourceKind::owned;
        image.source.bytes = std::move(task->input.copy);
        image.source.store = nullptr;
    }
    image.release();
    if (vm.hasPendingTerminationException() || vm.hasTerminationRequest())
        return TaskRunResult::proceed;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSPromise* promise = task->promise.get();
    JSValue value;
    bool fulfilled = false;
    switch (outcome.state) {
    case JobOutcome::State::encoded:
    case JobOutcome::State::metadata:
        image.width = int32_t(outcome.width);
        image.height = int32_t(outcome.height);
        value = outcome.state == JobOutcome::State::metadata ? metadata_object(global, outcome.format, outcome.width, outcome.height) : encoded_value(global, *task);
        fulfilled = true;
        break;
    case JobOutcome::State::image_error:
        value = coded_error(global, error_text(outcome.error).message, error_text(outcome.error).code);
        break;
    case JobOutcome::State::system_error:
        value = system_error_value(global, outcome.sys);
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

HostCallResult schedule_job(JSC::JSGlobalObject* global, ImageObject& image, EncodedJSValue self, OutputKind kind, JobMode mode,
    const EncodeRecord& encode, EncodedJSValue destination)
{
    static std::once_flag registered;
    std::call_once(registered, [] { register_task_handler(task_kind::image_job, &complete); });
    JSC::VM& vm = global->vm();
    auto task = std::make_unique<ImageTask>();
    if (!input_from_source(vm, image, self, task->input))
        return HostCallResult::ok(bridge::encode(rejected(global, coded_error(global, detached_message, "ERR_INVALID_STATE"))));
    VirtualMachine* machine = VirtualMachine::get();
    task->settings = JobSettings::of(image.record, mode, encode);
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
    JobInput input;
    bool in_memory = image.source.kind == SourceKind::owned
        || (image.source.kind == SourceKind::borrowed && input_from_source(global->vm(), image, self, input));
    if (in_memory) {
        const uint8_t* bytes = image.source.kind == SourceKind::owned ? image.source.bytes.data() : input.bytes;
        size_t length = image.source.kind == SourceKind::owned ? image.source.bytes.size() : input.length;
        JobOutcome outcome;
        bool answered = read_header_metadata(bytes, length, image.record, outcome);
        input.release();
        if (answered) {
            if (outcome.state == JobOutcome::State::metadata) {
                image.width = int32_t(outcome.width);
                image.height = int32_t(outcome.height);
                JSC::JSPromise* promise = JSC::JSPromise::create(global->vm(), global->promiseStructure());
                promise->resolve(global, metadata_object(global, outcome.format, outcome.width, outcome.height));
                return HostCallResult::ok(bridge::encode(promise));
            }
            const ImageErrorText& text = error_text(outcome.error);
            return HostCallResult::ok(bridge::encode(rejected(global, coded_error(global, text.message, text.code))));
        }
    } else if (image.source.kind == SourceKind::borrowed) {
        // A detached or empty buffer has no header to read.
        const ImageErrorText& text = error_text(0);
        return HostCallResult::ok(bridge::encode(rejected(global, coded_error(global, text.message, text.code))));
    }
    return schedule_job(global, image, self, OutputKind::bytes, JobMode::metadata, EncodeRecord {}, 0);
}

EncodedJSValue encode_for_body(JSC::JSGlobalObject* global, ImageObject& image, EncodedJSValue self)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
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
    JobOutcome outcome;
    JobMode mode = mode_of(image.record);
    run_pipeline(input.is_path ? JobSource::of_path(input.path) : JobSource::of_bytes(input.bytes, input.length),
        JobSettings::of(image.record, mode, image.record.encode.value_or(EncodeRecord {})), outcome);
    input.release();
    switch (outcome.state) {
    case JobOutcome::State::encoded:
    case JobOutcome::State::metadata:
        break;
    case JobOutcome::State::image_error:
        JSGlobalObject::throw_message(global, error_text(outcome.error).message);
        return 0;
    case JobOutcome::State::system_error:
        JSC::throwException(global, scope, system_error_value(global, outcome.sys));
        return 0;
    }
    image.width = int32_t(outcome.width);
    image.height = int32_t(outcome.height);
    JSValue blob = blob_of_bytes(global, outcome.bytes, outcome.length, format_mime(outcome.format));
    RETURN_IF_EXCEPTION(scope, 0);
    return bridge::encode(blob);
}

}  // namespace kiv::image_script

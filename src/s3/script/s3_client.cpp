#include "s3/script/s3_client.h"

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSNativeStdFunction.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StringObject.h>
#include <JavaScriptCore/StrongInlines.h>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/kiv_string.h"
#include "engine/promises.h"
#include "net/loop_hold.h"
#include "sys/syscalls.h"
#include "s3/s3_inspect.h"
#include "s3/s3_multipart.h"
#include "s3/s3_request.h"
#include "s3/s3_signing.h"
#include "s3/script/s3_client.generated.h"
#include "s3/script/s3_errors.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"
#include "web/blob.h"

namespace kiv {
void register_s3_classes();
}

namespace kiv::s3_script {

namespace {

using JSC::JSValue;

// Returns the thrown marker so that a caller can raise and leave in one statement; returning a
// normal value with the exception still pending would break the host call's contract.
HostCallResult throw_coded(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message)
{
    throw_with_code(global, code, message);
    return HostCallResult::thrown();
}

JSC::JSString* string_of(JSC::VM& vm, std::string_view text) { return JSC::jsString(vm, bridge::string_from_utf8(text)); }

// An "S3Error" with the service's (or the signer's) code and message and the object's path.
JSValue s3_error(JSC::JSGlobalObject* global, std::string_view code, std::string_view message, std::string_view path)
{
    // The record's three strings are references held by this function. They are released after the
    // error instance is built, on the single path out, so an early return added in between would
    // leak them.
    S3ErrorRecord record { KivString__fromUTF8(code.data(), code.size()), KivString__fromUTF8(message.data(), message.size()),
        path.empty() ? KivString::empty() : KivString__fromUTF8(path.data(), path.size()) };
    JSValue error = JSValue::decode(S3Error__toErrorInstance(&record, global));
    record.code.deref();
    record.message.deref();
    record.path.deref();
    return error;
}

// A path argument: a string, bytes as UTF-8, or a file: URL object.
bool read_path(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    // False has two meanings here: an exception is pending (a conversion threw), or the value is
    // simply not a path. Callers therefore check for an exception first and raise their own type
    // error only when there is none.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (value.isString()) {
        out = bridge::utf8_from_string(value.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, false);
        return true;
    }
    ArrayBufferViewRecord record;
    if (value.isObject() && JSValue__asArrayBuffer(JSValue::encode(value), global, &record)) {
        // The bytes are copied at once, because the view belongs to script memory that may change
        // or go away after this call.
        out.assign(reinterpret_cast<const char*>(record.ptr), record.byte_len);
        return true;
    }
    if (value.isObject()) {
        WTF::String path = web::file_url_path(global, value.getObject());
        RETURN_IF_EXCEPTION(scope, false);
        // A null string means the object is no file: URL, which is a wrong kind of argument and
        // not a failure, so it falls through to the plain false.
        if (!path.isNull()) {
            out = bridge::utf8_from_string(path);
            return true;
        }
    }
    return false;
}

// A new file over `base` merged with the call's options; null with an exception pending.
S3File* make_file(JSC::JSGlobalObject* global, const S3Settings& base, std::string path, bool given, JSValue options)
{
    // Only the merged settings and the content type are kept on the file. The caller owns the
    // returned pointer and either gives it to `wrap` or holds it in a unique_ptr.
    S3MergedOptions merged;
    // The merge runs before the allocation, so a bad option leaves nothing to free.
    if (!S3Options__merge(global, base, given, options, merged))
        return nullptr;
    auto* file = new S3File;
    file->settings = std::move(merged.settings);
    file->path = std::move(path);
    if (merged.content_type)
        file->content_type = std::move(*merged.content_type);
    return file;
}

// Hands the file to its new script object; callers do not delete it afterwards.
JSValue wrap(JSC::JSGlobalObject* global, S3File* file) { return JSValue::decode(S3File__create(global, file)); }

// What a request's promise resolves with.
enum class Answer : uint8_t { Size, Stat, Exists, Text, Json, Bytes, ArrayBuffer, Written, Deleted, Listing };

// The waiting side of one request: its promise, settled on this thread.
class PromiseCompletion final : public S3Completion {
public:
    // `written` matters for Answer::Written alone: the service's reply to a PUT is not asked for a
    // size, so the count taken before sending is carried here until the promise resolves.
    PromiseCompletion(JSC::JSGlobalObject* global, JSC::JSPromise* promise, Answer answer, std::string path, uint64_t written = 0)
        : global_(JSC::jsCast<Host::GlobalObject*>(global))
        , promise_(global->vm(), promise)
        , answer_(answer)
        , path_(std::move(path))
        , written_(written)
    {
    }

    void hold_loop(bool want) override { net::hold_event_loop(global_, want); }

    void on_result(S3Result& result) override
    {
        VirtualMachine* machine = global_->virtualMachine();
        // During shutdown the promise is left unsettled, since settling it could run script on a
        // machine that is being torn down. The return comes before enter(), which keeps enter and
        // exit paired.
        if (!machine || machine->is_shutting_down)
            return;
        EventLoop* loop = machine->loop();
        loop->enter();
        JSC::VM& vm = global_->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSC::JSPromise* promise = promise_.get();
        // For exists() a missing object is an answer and not an error, so this test must come
        // before the general failure branch. Other failures, such as a refused request, still
        // reject even for exists().
        if (result.outcome == S3Outcome::NotFound && answer_ == Answer::Exists)
            JSPromise__resolve(promise, global_, JSValue::encode(JSC::jsBoolean(false)));
        else if (!result.ok())
            JSPromise__reject(promise, global_, JSValue::encode(s3_error(global_, result.code, result.message, path_)));
        else {
            JSValue value = success_value(result);
            // Building the value can throw, for example when the body is not valid JSON. The
            // exception is taken off the VM first and then becomes the promise's rejection, so it
            // does not escape into the event loop.
            if (JSC::Exception* exception = scope.exception()) {
                scope.clearException();
                JSPromise__reject(promise, global_, JSValue::encode(exception->value()));
            } else {
                JSPromise__resolve(promise, global_, JSValue::encode(value));
            }
        }
        // An exception left over from settling has no caller to go to and is dropped. A
        // termination exception is kept, because clearing it would let a thread that was told to
        // stop carry on.
        if (scope.exception() && !vm.isTerminationException(scope.exception()))
            scope.clearException();
        loop->exit();
    }

private:
    JSValue success_value(S3Result& result)
    {
        JSC::VM& vm = global_->vm();
        // A view over the result's own body, so the value has to be built before the result goes
        // away.
        std::span<const uint8_t> body(reinterpret_cast<const uint8_t*>(result.body.data()), result.body.size());
        switch (answer_) {
        case Answer::Size:
            // Script numbers are doubles, so sizes are exact up to 2^53 bytes.
            return JSC::jsNumber(double(result.size));
        case Answer::Exists:
            return JSC::jsBoolean(true);
        case Answer::Stat: {
            // The header fields are optional in the reply: a missing ETag or type becomes an empty
            // string, and a missing date becomes NaN, which the lastModified getter turns into an
            // invalid Date.
            auto* stat = new S3Stat;
            stat->etag = result.etag.value_or(std::string());
            stat->type = result.content_type.value_or(std::string());
            stat->size = result.size;
            stat->last_modified = result.last_modified ? vm.dateCache.parseDate(global_, vm, bridge::string_from_utf8(*result.last_modified)) : std::nan("");
            return JSValue::decode(S3Stat__create(global_, stat));
        }
        case Answer::Text:
            return JSC::jsString(vm, web::decode_utf8(body));
        case Answer::Json:
            // Invalid JSON, including an empty body, leaves an exception pending; on_result looks
            // for it before using the returned value.
            return JSC::JSONParseWithException(global_, web::decode_utf8(body));
        case Answer::Bytes: {
            JSC::JSUint8Array* array = web::copy_to_uint8_array(global_, body);
            return array ? JSValue(array) : JSValue(JSC::createOutOfMemoryError(global_));
        }
        case Answer::ArrayBuffer: {
            JSC::JSArrayBuffer* buffer = web::copy_to_array_buffer(global_, body);
            return buffer ? JSValue(buffer) : JSValue(JSC::createOutOfMemoryError(global_));
        }
        case Answer::Written:
            return JSC::jsNumber(double(written_));
        case Answer::Deleted:
            return JSC::jsBoolean(true);
        case Answer::Listing:
            return listing_object(result.listing);
        }
        return JSC::jsUndefined();
    }

    // Fields the service left out are not defined on the object at all, so script reads them as
    // undefined. The same goes for `contents` and `commonPrefixes` when their lists are empty:
    // script sees undefined there, not an empty array.
    JSValue listing_object(const S3ListObjectsResult& listing)
    {
        JSC::VM& vm = global_->vm();
        auto put = [&](JSC::JSObject* object, const char* name, JSValue value) {
            object->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)), value);
        };
        auto put_text = [&](JSC::JSObject* object, const char* name, const std::optional<std::string_view>& text) {
            if (text)
                put(object, name, string_of(vm, *text));
        };
        auto put_number = [&](JSC::JSObject* object, const char* name, const std::optional<int64_t>& number) {
            if (number)
                put(object, name, JSC::jsNumber(double(*number)));
        };
        JSC::JSObject* object = JSC::constructEmptyObject(global_);
        put_text(object, "name", listing.name);
        put_text(object, "prefix", listing.prefix);
        put_text(object, "delimiter", listing.delimiter);
        put_text(object, "startAfter", listing.start_after);
        put_text(object, "encodingType", listing.encoding_type);
        put_text(object, "continuationToken", listing.continuation_token);
        put_text(object, "nextContinuationToken", listing.next_continuation_token);
        if (listing.is_truncated)
            put(object, "isTruncated", JSC::jsBoolean(*listing.is_truncated));
        put_number(object, "keyCount", listing.key_count);
        put_number(object, "maxKeys", listing.max_keys);
        if (!listing.contents.empty()) {
            JSC::JSArray* contents = JSC::constructEmptyArray(global_, nullptr, listing.contents.size());
            if (!contents)
                return JSC::createOutOfMemoryError(global_);
            for (size_t i = 0; i < listing.contents.size(); i++) {
                const S3ListedObject& item = listing.contents[i];
                JSC::JSObject* entry = JSC::constructEmptyObject(global_);
                put(entry, "key", string_of(vm, item.key));
                put_text(entry, "eTag", item.etag);
                put_text(entry, "checksumAlgorithm", item.checksum_algorithm);
                put_text(entry, "checksumType", item.checksum_type);
                put_text(entry, "lastModified", item.last_modified);
                put_number(entry, "size", item.size);
                put_text(entry, "storageClass", item.storage_class);
                // The owner object is made when at least one of its two fields came back, so
                // script does not meet an empty `owner`.
                if (item.owner_id || item.owner_display_name) {
                    JSC::JSObject* owner = JSC::constructEmptyObject(global_);
                    put_text(owner, "id", item.owner_id);
                    put_text(owner, "displayName", item.owner_display_name);
                    put(entry, "owner", owner);
                }
                contents->putDirectIndex(global_, i, entry);
            }
            put(object, "contents", contents);
        }
        if (!listing.common_prefixes.empty()) {
            JSC::JSArray* prefixes = JSC::constructEmptyArray(global_, nullptr, listing.common_prefixes.size());
            if (!prefixes)
                return JSC::createOutOfMemoryError(global_);
            for (size_t i = 0; i < listing.common_prefixes.size(); i++) {
                JSC::JSObject* entry = JSC::constructEmptyObject(global_);
                // Each prefix is wrapped in an object of its own, so a listing with "a/" and "b/"
                // gives [{prefix: "a/"}, {prefix: "b/"}] and not an array of strings.
                put(entry, "prefix", string_of(vm, listing.common_prefixes[i]));
                prefixes->putDirectIndex(global_, i, entry);
            }
            put(object, "commonPrefixes", prefixes);
        }
        return object;
    }

    Host::GlobalObject* global_;
    // A strong handle, because between sending and the reply the script may hold no reference to
    // the promise, and a collected promise could not be settled.
    JSC::Strong<JSC::JSPromise> promise_;
    Answer answer_;
    // An owned copy for error messages: the S3File the request came from may already be freed when
    // the reply arrives.
    std::string path_;
    uint64_t written_;
};

// Sends the request and returns its promise (already rejected when signing failed).
HostCallResult send(JSC::JSGlobalObject* global, const S3Settings& settings, S3SimpleRequest&& request, S3ResultKind kind, Answer answer,
    std::string_view path, uint64_t written = 0)
{
    // The promise is made before the request starts, since the completion needs it from the
    // beginning and may be called before execute returns, as when signing fails.
    JSC::JSPromise* promise = JSPromise__create(global);
    // Set here for every simple request, so the callers that build requests do not have to copy
    // this setting themselves.
    request.request_payer = settings.request_payer;
    // Dereferences the credentials pointer, so settings passed to this function must have one.
    S3Request__execute(*settings.credentials, std::move(request), kind, std::make_unique<PromiseCompletion>(global, promise, answer, std::string(path), written));
    return HostCallResult::ok(JSValue::encode(promise));
}

// exists(), size() and stat() send the same HEAD request and differ only in how `answer` turns its
// result into a script value.
HostCallResult head(JSC::JSGlobalObject* global, const S3File& file, Answer answer)
{
    S3SimpleRequest request;
    request.method = S3Method::Head;
    request.path = file.path;
    return send(global, file.settings, std::move(request), S3ResultKind::Stat, answer, file.path);
}

HostCallResult download(JSC::JSGlobalObject* global, const S3File& file, Answer answer)
{
    S3SimpleRequest request;
    request.method = S3Method::Get;
    request.path = file.path;
    // The range comes from the file's window, so a slice downloads just its own bytes.
    request.range = S3Range__header(file.offset, file.length);
    if (file.length && *file.length == 0) {
        // An empty slice asks the service for nothing.
        JSC::JSPromise* promise = JSPromise__create(global);
        // Settled through the same completion as a real download, so each answer type keeps its
        // shape: text gives "", bytes gives an empty array, and json rejects because empty text
        // does not parse. The completion can live on the stack as on_result runs right here.
        S3Result empty;
        empty.kind = S3ResultKind::Download;
        empty.outcome = S3Outcome::Success;
        PromiseCompletion(global, promise, answer, file.path).on_result(empty);
        return HostCallResult::ok(JSValue::encode(promise));
    }
    return send(global, file.settings, std::move(request), S3ResultKind::Download, answer, file.path);
}

// Options are merged over the file's settings for this one request; the file itself is left as it
// was.
HostCallResult remove(JSC::JSGlobalObject* global, const S3File& file, bool given, JSValue options)
{
    S3MergedOptions merged;
    if (!S3Options__merge(global, file.settings, given, options, merged))
        return HostCallResult::thrown();
    S3SimpleRequest request;
    request.method = S3Method::Delete;
    request.path = file.path;
    return send(global, merged.settings, std::move(request), S3ResultKind::Delete, Answer::Deleted, file.path);
}

// The bytes of a value to write: text as UTF-8, buffers and views, Blobs. False (no exception)
// when the value is none of these.
bool bytes_of_data(JSC::JSGlobalObject* global, JSValue data, std::string& out)
{
    // As with read_path, false covers both a pending exception and a value of another kind. A Blob
    // that cannot be read throws, so callers must check for an exception before trying other
    // conversions.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (data.isString()) {
        out = bridge::utf8_from_string(data.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, false);
        return true;
    }
    ArrayBufferViewRecord record;
    if (data.isObject() && JSValue__asArrayBuffer(JSValue::encode(data), global, &record)) {
        out.assign(reinterpret_cast<const char*>(record.ptr), record.byte_len);
        return true;
    }
    // The Blob's whole window is brought into memory here. upload() takes file-backed Blobs out
    // beforehand and streams them; a writer's write() does not, so there a file Blob is read in
    // full.
    if (web::Blob* blob = web::blob_of(JSValue::encode(data))) {
        std::vector<uint8_t> bytes;
        int error = 0;
        bool failed_open = false;
        if (!blob->read_window(bytes, error, failed_open)) {
            throw_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The Blob to write could not be read");
            return false;
        }
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    return false;
}

// Settles an upload's promise from the thread's event loop.
void settle_upload(Host::GlobalObject* global, JSC::JSPromise* promise, const S3Result* failure, uint64_t written, std::string_view path)
{
    // The counterpart of PromiseCompletion::on_result for uploads: a null `failure` resolves with
    // `written`, anything else rejects with its code and message. It leaves clearing the promise
    // handle to the caller.
    VirtualMachine* machine = global->virtualMachine();
    if (!machine || machine->is_shutting_down)
        return;
    EventLoop* loop = machine->loop();
    loop->enter();
    if (failure)
        JSPromise__reject(promise, global, JSValue::encode(s3_error(global, failure->code, failure->message, path)));
    else
        JSPromise__resolve(promise, global, JSValue::encode(JSC::jsNumber(double(written))));
    loop->exit();
}

// A file read part by part into a multipart upload: the next part is read when the upload can
// take it, so memory holds at most the parts in flight.
class FileUploadSource final : public S3UploadOwner {
public:
    // `limit` is the most bytes to read, or UINT64_MAX to read until the file ends. `chunk` must
    // be above zero, because a chunk of zero bytes would not be recognised as the last one. With
    // `owns_fd` the descriptor is closed by this object.
    FileUploadSource(JSC::JSGlobalObject* global, JSC::JSPromise* promise, std::string path, Fd fd, bool owns_fd, uint64_t offset, uint64_t limit, uint64_t chunk)
        : global_(JSC::jsCast<Host::GlobalObject*>(global))
        , promise_(global->vm(), promise)
        , path_(std::move(path))
        , fd_(fd)
        , owns_fd_(owns_fd)
        , position_(offset)
        , remaining_(limit)
        , chunk_(chunk)
    {
    }
    // Covers an upload that is destroyed without on_complete having been called; after on_complete
    // it finds nothing left to close.
    ~FileUploadSource() override { close_file(); }

    void start(const std::shared_ptr<S3MultipartUpload>& upload)
    {
        // Called after the upload has been created, because the upload needs its owner first.
        // Until then the weak pointer is empty and a progress call does nothing.
        upload_ = upload;
        pump();
    }

    void on_progress(uint64_t) override { pump(); }
    void on_complete(const S3Result* failure) override
    {
        // The descriptor is closed before the promise settles, so script that reacts to the result
        // can already rename or remove the file without this descriptor open on it.
        close_file();
        settle_upload(global_, promise_.get(), failure, written_, path_);
        promise_.clear();
    }
    void hold_loop(bool want) override { net::hold_event_loop(global_, want); }

private:
    void close_file()
    {
        // A descriptor borrowed from the Blob's store is left open for its owner. Resetting the
        // field makes a second call harmless; otherwise a number reused by another file could be
        // closed.
        if (owns_fd_ && fd_ != fd_none) {
            (void)sys::close(fd_);
            fd_ = fd_none;
        }
    }

    void pump()
    {
        // The local shared pointer keeps the upload alive for the whole loop, and with it this
        // source, which the upload owns, even if a write or a failure makes other holders let go.
        std::shared_ptr<S3MultipartUpload> upload = upload_.lock();
        while (upload && !upload->ended()) {
            // Capped by what remains, so a Blob that is a window of a file does not read past its
            // end.
            std::string chunk(std::min<uint64_t>(chunk_, remaining_), '\0');
            // Reads at an explicit position and leaves the descriptor's own file offset alone,
            // which matters when the descriptor is shared with script.
            auto read = sys::pread_all(fd_, std::span<char>(chunk.data(), chunk.size()), off_t(position_));
            if (!read) {
                upload->fail("ReadError", "The file to upload could not be read");
                return;
            }
            chunk.resize(*read);
            position_ += *read;
            remaining_ -= *read;
            written_ += *read;
            // With 5 MiB chunks and a 12 MiB limit the reads are 5, 5 and 2, and the short third
            // one is last. With a 10 MiB limit the second read leaves nothing remaining and is
            // last already. With no limit on a 10 MiB file, a third read returns 0 bytes and ends
            // the upload with an empty chunk.
            bool last = *read < chunk_ || remaining_ == 0;
            // A true return from write means the upload takes no more for now; the loop stops and
            // on_progress starts it again. After the last chunk there is nothing more to read.
            if (upload->write(chunk, last) || last)
                return;
        }
    }

    Host::GlobalObject* global_;
    JSC::Strong<JSC::JSPromise> promise_;
    std::string path_;
    Fd fd_;
    bool owns_fd_;
    uint64_t position_;
    uint64_t remaining_;
    uint64_t chunk_;
    uint64_t written_ = 0;
    // Weak because the upload owns this source: a shared pointer back would be a cycle in which
    // neither is ever freed.
    std::weak_ptr<S3MultipartUpload> upload_;
};

// A type given with the call wins over the file's own. `total` is not set here, so a caller that
// knows the size adds it before creating the upload.
S3MultipartSettings multipart_settings(const S3File& file, const S3MergedOptions& merged)
{
    S3MultipartSettings settings;
    settings.credentials = merged.settings.credentials;
    settings.path = file.path;
    settings.content_type = merged.content_type.value_or(file.content_type);
    settings.content_disposition = merged.content_disposition.value_or(std::string());
    settings.content_encoding = merged.content_encoding.value_or(std::string());
    settings.acl = merged.settings.acl;
    settings.storage_class = merged.settings.storage_class;
    settings.request_payer = merged.settings.request_payer;
    settings.part_size = merged.settings.upload.part_size;
    settings.queue_size = merged.settings.upload.queue_size;
    settings.retry = merged.settings.upload.retry;
    return settings;
}

}  // namespace

// The writer's side of its upload: the promise of end(), settled when the object is whole or the
// upload failed.
class WriterSide final : public S3UploadOwner {
public:
    // This class sits outside the unnamed namespace because S3Writer, declared in the header,
    // points to it. The upload owns it; S3Writer and the closures in upload_body keep a plain
    // pointer together with a shared pointer to the upload.
    explicit WriterSide(JSC::JSGlobalObject* global)
        : global_(JSC::jsCast<Host::GlobalObject*>(global))
    {
    }
    void on_progress(uint64_t bytes) override
    {
        // Counted before the waiter is released, as the waiter is resolved with the bytes still
        // unsent: 12 taken and 5 sent gives 7.
        sent_ += bytes;
        release_room();
    }
    void on_complete(const S3Result* failure) override
    {
        // Set before anything is released, so that a later room() resolves at once and a later
        // wait() settles at once. The upload may finish before end() has supplied its promise, and
        // the outcome is then kept in `failure_` until it does.
        done_ = true;
        if (failure)
            failure_ = *failure;
        release_room();
        settle();
    }
    // A promise settled once the upload can take more data, at once unless every part is out,
    // with the bytes taken and not yet sent. Waiters while full share one promise.
    JSC::JSPromise* room(bool full)
    {
        // A waiter still pending is handed out again, so several flush() calls made while full all
        // settle together.
        if (room_)
            return room_.get();
        JSC::JSPromise* promise = JSPromise__create(global_);
        // After completion no progress call will come to release a waiter, so once `done_` is set
        // the promise has to resolve immediately even if the upload still reports itself full.
        if (full && !done_)
            room_.set(global_->vm(), promise);
        else
            promise->resolve(global_, unsent());
        return promise;
    }
    // Writers call this for the bytes they accept. It feeds only the unsent count; the size that
    // end() reports is passed to wait().
    void took(uint64_t bytes) { taken_ += bytes; }
    void hold_loop(bool want) override { net::hold_event_loop(global_, want); }

    // Works on either side of completion: before it, the promise waits for on_complete; after it,
    // the stored outcome settles the promise here.
    void wait(JSC::JSPromise* promise, std::string path, uint64_t written)
    {
        promise_.set(global_->vm(), promise);
        path_ = std::move(path);
        written_ = written;
        if (done_)
            settle();
    }
    bool failed() const { return failure_.has_value(); }
    uint64_t sent() const { return sent_; }

private:
    // The comparison guards the unsigned subtraction: with more sent than taken, as when bytes
    // went in without took(), the difference would wrap to a huge number.
    JSValue unsent() const { return JSC::jsNumber(double(taken_ > sent_ ? taken_ - sent_ : 0)); }
    void release_room()
    {
        if (!room_)
            return;
        // The handle is cleared before the promise is resolved, so a room() call from then on
        // starts a fresh promise and does not return the settled one.
        JSC::JSPromise* waiting = room_.get();
        room_.clear();
        waiting->resolve(global_, unsent());
    }
    void settle()
    {
        // Without a promise yet the outcome simply stays recorded. Clearing the handle afterwards
        // means one promise is not settled twice.
        if (!promise_)
            return;
        settle_upload(global_, promise_.get(), failure_ ? &*failure_ : nullptr, written_, path_);
        promise_.clear();
    }

    Host::GlobalObject* global_;
    JSC::Strong<JSC::JSPromise> promise_;
    JSC::Strong<JSC::JSPromise> room_;
    std::optional<S3Result> failure_;
    std::string path_;
    uint64_t written_ = 0;
    uint64_t sent_ = 0;
    uint64_t taken_ = 0;
    bool done_ = false;
};

namespace {

// A file Blob written to S3 goes through a multipart upload read part by part.
HostCallResult upload_file(JSC::JSGlobalObject* global, const S3File& file, const web::Blob& source, const S3MergedOptions& merged)
{
    const web::BlobStore& store = *source.store;
    // A store that already holds a descriptor is read through it and stays open afterwards; a
    // store that names a path is opened here, and that descriptor is closed by the source.
    Fd fd = store.fd;
    bool owns = false;
    if (store.is_path()) {
        auto opened = sys::open(store.path, O_RDONLY | O_CLOEXEC, 0);
        if (!opened) {
            JSC::JSPromise* promise = JSPromise__create(global);
            S3Result failure;
            S3Result__failure(failure, S3ResultKind::Upload, "ENOENT", "The file to upload could not be opened");
            // An open failure comes back as a rejected promise and not as a thrown exception, so
            // callers handle it like a failure later in the upload.
            settle_upload(JSC::jsCast<Host::GlobalObject*>(global), promise, &failure, 0, file.path);
            return HostCallResult::ok(JSValue::encode(promise));
        }
        fd = *opened;
        owns = true;
    }
    // A Blob that runs to the end of its file has no fixed size, so the limit becomes the largest
    // value and the short read at the end of the file finishes the upload.
    uint64_t limit = source.size >= web::Blob::to_end ? UINT64_MAX : source.size;
    S3MultipartSettings settings = multipart_settings(file, merged);
    // The file's size picks the part size, so a large file stays within the part limit.
    if (limit != UINT64_MAX) {
        settings.total = limit;
    } else if (auto status = sys::fstat(fd); status && S_ISREG(status->st_mode)) {
        // A pipe or other non-regular file does not get here: its size is not meaningful, so
        // `total` keeps its default and the upload runs with an unknown length.
        uint64_t size = uint64_t(status->st_size);
        // An offset at or past the end of the file counts as nothing to send, where a plain
        // subtraction would wrap. A 100-byte file with offset 30 gives 70.
        settings.total = size > source.offset ? size - source.offset : 0;
    }
    // Each read is meant to match one part, so the plan is asked with the same settings the upload
    // gets. It runs before `settings` is moved away, and a plan of 0 falls back to the configured
    // part size below.
    uint64_t chunk = S3PartPlan__partSize({ settings.part_size, settings.total, settings.max_parts }, 1);
    JSC::JSPromise* promise = JSPromise__create(global);
    auto owner = std::make_unique<FileUploadSource>(global, promise, file.path, fd, owns, source.offset, limit, chunk ? chunk : settings.part_size);
    // The plain pointer is taken before ownership moves into the upload; moving a unique_ptr does
    // not move the object, so it stays valid. It is needed to start reading once the upload
    // exists.
    FileUploadSource* source_side = owner.get();
    auto upload = S3MultipartUpload::create(std::move(settings), std::move(owner));
    source_side->start(upload);
    return HostCallResult::ok(JSValue::encode(promise));
}

// Bytes already in memory, too large for one PUT, as a multipart upload of known size.
HostCallResult upload_bytes(JSC::JSGlobalObject* global, const S3File& file, std::string&& body, const S3MergedOptions& merged)
{
    auto side = std::make_unique<WriterSide>(global);
    WriterSide* writer_side = side.get();
    S3MultipartSettings settings = multipart_settings(file, merged);
    // The size is read before the body is moved into the upload; it serves as the known total and
    // as the number the promise resolves with.
    uint64_t written = body.size();
    settings.total = written;
    auto upload = S3MultipartUpload::create(std::move(settings), std::move(side));
    JSC::JSPromise* promise = JSPromise__create(global);
    // The promise is registered before the only write, so whatever that write leads to finds it in
    // place.
    writer_side->wait(promise, file.path, written);
    upload->write(std::move(body), true);
    return HostCallResult::ok(JSValue::encode(promise));
}

// Null until set_script_helper_lookup is called. Requests that use no script stream work without
// it.
ScriptHelperLookup script_helper_lookup = nullptr;

// Calls internal:s3's `name` with `arguments`.
JSValue call_script_helper(JSC::JSGlobalObject* global, const char* name, const JSC::MarkedArgumentBuffer& arguments)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // A missing lookup becomes an ordinary script error here, not a call through a null pointer.
    if (!script_helper_lookup) {
        throw_coded(global, ErrorCode::ERR_INVALID_STATE, "The S3 client's script half is not available");
        return {};
    }
    JSValue helper = script_helper_lookup(JSC::jsCast<Host::GlobalObject*>(global), name);
    RETURN_IF_EXCEPTION(scope, {});
    // The helper is called with undefined as `this`. On failure the returned value is empty and
    // the exception stays pending, so callers test the scope and not the value.
    auto call = JSC::getCallData(helper);
    RELEASE_AND_RETURN(scope, JSC::call(global, helper, call, JSC::jsUndefined(), arguments));
}

// `wrapper` must be the script object of `file`. The helper receives that object and not the
// native pointer, together with the file's part size as a number.
JSValue stream_of(JSC::JSGlobalObject* global, JSValue wrapper, const S3File& file)
{
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(wrapper);
    arguments.append(JSC::jsNumber(double(file.settings.upload.part_size)));
    return call_script_helper(global, "streamOf", arguments);
}

// A stream or body into a multipart upload: internal:s3 reads it and writes each chunk, waiting on
// `room` while every part is out; `abandon` aborts the upload when the body fails.
HostCallResult upload_body(JSC::JSGlobalObject* global, const S3File& file, JSValue body, const S3MergedOptions& merged)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto side = std::make_unique<WriterSide>(global);
    WriterSide* writer_side = side.get();
    auto* writer = new S3Writer;
    // The writer gets the plain pointer before ownership of the side moves into the upload on the
    // creation line. From S3Writer__create on, the script object is responsible for the writer.
    writer->side = writer_side;
    writer->path = file.path;
    writer->upload = S3MultipartUpload::create(multipart_settings(file, merged), std::move(side));
    std::shared_ptr<S3MultipartUpload> upload = writer->upload;
    JSValue writer_value = JSValue::decode(S3Writer__create(global, writer));
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    // The closure holds the upload by shared pointer because `writer_side` belongs to it: script
    // may call room after the writer object itself has gone.
    auto* room = JSC::JSNativeStdFunction::create(vm, global, 0, "room"_s, [upload, writer_side](JSC::JSGlobalObject*, JSC::CallFrame*) {
        return JSValue::encode(writer_side->room(upload->full()));
    });
    auto* abandon = JSC::JSNativeStdFunction::create(vm, global, 1, "abandon"_s, [upload](JSC::JSGlobalObject*, JSC::CallFrame*) {
        // A body can fail after the upload has already ended, for example when the upload's own
        // failure stopped the reading. The check keeps the first outcome.
        if (!upload->ended())
            upload->fail("Aborted", "The body to upload failed");
        return JSValue::encode(JSC::jsUndefined());
    });
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(body);
    arguments.append(writer_value);
    arguments.append(room);
    arguments.append(abandon);
    JSValue result = call_script_helper(global, "uploadBody", arguments);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(JSValue::encode(result));
}

HostCallResult upload(JSC::JSGlobalObject* global, const S3File& file, JSValue data, bool given, JSValue options)
{
    // The kinds are tried from the most specific to the most general: a file-backed Blob, another
    // S3 object, bytes in memory, a streamed body, and finally the value's text. Moving the text
    // case up would turn buffers and streams into strings.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (data.isUndefinedOrNull())
        return throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "Kiv.write(pathOrFdOrBlob, blob) expects a Blob-y thing to write");
    S3MergedOptions merged;
    if (!S3Options__merge(global, file.settings, given, options, merged))
        return HostCallResult::thrown();
    // A Blob whose bytes are in memory does not match here and is handled by bytes_of_data below.
    if (web::Blob* blob = web::blob_of(JSValue::encode(data)); blob && blob->store && blob->store->is_file())
        return upload_file(global, file, *blob, merged);
    // Another object is read in ranges and written as they come.
    if (S3File* source = S3File__fromJS(JSValue::encode(data))) {
        JSValue stream = stream_of(global, data, *source);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        return upload_body(global, file, stream, merged);
    }
    std::string body;
    if (!bytes_of_data(global, data, body)) {
        // Tells a real failure, such as an unreadable Blob, from a value of another kind. Without
        // it the code would go on to call script with an exception pending.
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        // A stream, a Response or a Request goes through a multipart upload chunk by chunk.
        if (data.isObject()) {
            JSC::JSObject* object = data.getObject();
            // Objects are recognised by the methods they have, not by class: getReader marks a
            // stream and arrayBuffer marks a body. Both lookups can run script through a proxy, so
            // each is followed by an exception check.
            bool streamed = object->hasProperty(global, JSC::Identifier::fromString(vm, "getReader"_s));
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            if (!streamed) {
                streamed = object->hasProperty(global, JSC::Identifier::fromString(vm, "arrayBuffer"_s));
                RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            }
            if (streamed)
                return upload_body(global, file, data, merged);
        }
        // Anything else is written as its text, as the Blob constructor takes parts.
        body = bridge::utf8_from_string(data.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    }
    // Taken before the body is moved into the request, as it is the number the promise resolves
    // with.
    uint64_t written = body.size();
    // One PUT carries at most 5 GiB; a larger body goes up in parts.
    if (body.size() > s3_max_single_put)
        return upload_bytes(global, file, std::move(body), merged);
    // Same precedence as in multipart_settings: the type given with this call, then the file's
    // own.
    std::string content_type = merged.content_type.value_or(file.content_type);
    S3SimpleRequest request;
    request.method = S3Method::Put;
    request.path = file.path;
    request.body = std::move(body);
    request.content_type = content_type;
    if (merged.content_disposition)
        request.content_disposition = *merged.content_disposition;
    if (merged.content_encoding)
        request.content_encoding = *merged.content_encoding;
    request.acl = merged.settings.acl;
    request.storage_class = merged.settings.storage_class;
    return send(global, merged.settings, std::move(request), S3ResultKind::Upload, Answer::Written, file.path, written);
}

// The presigned URL of a file: `method` (default GET) and `expiresIn` (seconds, default a day)
// besides the S3 options merged for this URL.
HostCallResult presign_file(JSC::JSGlobalObject* global, const S3File& file, bool given, JSValue options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Nothing here goes over the network: the URL is computed locally and returned as a string,
    // and signing errors are thrown at once instead of rejecting a promise.
    S3MergedOptions merged;
    if (!S3Options__merge(global, file.settings, given, options, merged))
        return HostCallResult::thrown();
    S3Method method = S3Method::Get;
    uint64_t expires_in = 86400;
    if (given && options.isObject()) {
        JSC::JSObject* object = options.getObject();
        JSValue method_value = object->get(global, JSC::Identifier::fromString(vm, "method"_s));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        if (!method_value.isUndefinedOrNull()) {
            std::string text = bridge::utf8_from_string(method_value.toWTFString(global));
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            // Method names that are recognised but cannot be presigned. They raise an S3Error for
            // an invalid method, while any other text raises an argument error: "PATCH" gives the
            // first and "FOO" the second. The comparison is exact, so the table matches upper case
            // alone.
            static constexpr std::string_view other_methods[] = { "PATCH", "OPTIONS", "CONNECT", "TRACE", "ACL", "BIND", "CHECKOUT", "COPY", "LOCK", "MERGE", "MKCOL", "MOVE", "PROPFIND", "PROPPATCH", "PURGE", "REPORT", "SEARCH", "UNLOCK" };
            auto parsed = S3Method__fromText(text);
            if (!parsed) {
                for (std::string_view other : other_methods)
                    if (text == other) {
                        S3ErrorText failure = S3SignError__codeAndMessage(S3SignError::InvalidMethod);
                        JSC::throwException(global, scope, s3_error(global, failure.code, failure.message, file.path));
                        return HostCallResult::thrown();
                    }
                return throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "method must be GET, PUT, DELETE or HEAD when using s3 protocol");
            }
            method = *parsed;
        }
        JSValue expires = object->get(global, JSC::Identifier::fromString(vm, "expiresIn"_s));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        // Only undefined keeps the default. null converts to 0 and is refused like any value that
        // is not positive, and so is 0.5, because the conversion drops the fraction.
        if (!expires.isUndefined()) {
            int32_t seconds = expires.toInt32(global);
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            if (seconds <= 0)
                return throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "expiresIn must be greather than 0");
            expires_in = uint64_t(seconds);
        }
    }
    S3SignOptions sign;
    sign.path = file.path;
    sign.method = method;
    sign.acl = merged.settings.acl;
    sign.storage_class = merged.settings.storage_class;
    sign.request_payer = merged.settings.request_payer;
    // Both strings are locals because the sign options hold views: a view of a temporary would
    // dangle before signing reads it.
    std::string content_type = merged.content_type.value_or(std::string());
    std::string disposition = merged.content_disposition.value_or(std::string());
    sign.content_type = content_type;
    sign.content_disposition = disposition;
    S3SignResult result;
    if (auto failure = S3Signer__signNow(result, *merged.settings.credentials, sign, expires_in)) {
        S3ErrorText text = S3SignError__codeAndMessage(*failure);
        JSC::throwException(global, scope, s3_error(global, text.code, text.message, file.path));
        return HostCallResult::thrown();
    }
    // `result.url` points into the result's own storage, so the script string has to be made
    // before `result` goes out of scope.
    return HostCallResult::ok(JSValue::encode(string_of(vm, result.url)));
}

// The text options of a listing: absent for missing, undefined, null, "" and any non-string.
bool optional_text(JSC::JSGlobalObject* global, JSC::JSObject* object, const char* name, std::optional<std::string>& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Returns false only with an exception pending; an absent option returns true and leaves `out`
    // untouched. Reading the property may run a getter, hence the check right after it.
    JSValue value = object->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)));
    RETURN_IF_EXCEPTION(scope, false);
    // String objects made with `new String("a/")` are accepted alongside plain strings.
    if (!value.isString() && !(value.isObject() && value.getObject()->inherits<JSC::StringObject>()))
        return true;
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    if (!text.isEmpty())
        out = bridge::utf8_from_string(text);
    return true;
}

HostCallResult list_bucket(JSC::JSGlobalObject* global, const S3Settings& base, JSValue list_options, bool given, JSValue options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!list_options.isUndefinedOrNull() && !list_options.isObject())
        return throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "S3Client.listObjects() needs a S3ListObjectsOption as it's first argument");
    S3MergedOptions merged;
    if (!S3Options__merge(global, base, given, options, merged))
        return HostCallResult::thrown();
    S3ListObjectsOptions listing;
    if (list_options.isObject()) {
        JSC::JSObject* object = list_options.getObject();
        if (!optional_text(global, object, "continuationToken", listing.continuation_token) || !optional_text(global, object, "delimiter", listing.delimiter))
            return HostCallResult::thrown();
        // The option acts as a switch: any non-empty text turns encoding on, and the text itself
        // is not passed along.
        std::optional<std::string> encoding;
        if (!optional_text(global, object, "encodingType", encoding))
            return HostCallResult::thrown();
        listing.encoding_type = encoding.has_value();
        JSValue fetch_owner = object->get(global, JSC::Identifier::fromString(vm, "fetchOwner"_s));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        // An empty string counts as not given and leaves the field unset. Other values go by
        // truthiness, so 0 sets it to false and "no" sets it to true.
        bool empty_text = fetch_owner.isString() && JSC::asString(fetch_owner)->length() == 0;
        if (!fetch_owner.isUndefinedOrNull() && !empty_text)
            listing.fetch_owner = fetch_owner.toBoolean(global);
        JSValue max_keys = object->get(global, JSC::Identifier::fromString(vm, "maxKeys"_s));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        // Values that are not numbers, such as "10", are ignored and not converted.
        if (max_keys.isNumber()) {
            double number = max_keys.asNumber();
            // Fractions are cut and the range is clamped before the cast, since converting an
            // out-of-range double to int32_t is undefined: 2.9 becomes 2, 1e12 becomes 2147483647,
            // and NaN becomes 0.
            listing.max_keys = std::isnan(number) ? 0 : int32_t(std::clamp(std::trunc(number), -2147483648.0, 2147483647.0));
        }
        if (!optional_text(global, object, "prefix", listing.prefix) || !optional_text(global, object, "startAfter", listing.start_after))
            return HostCallResult::thrown();
    }
    std::string query;
    S3ListObjects__query(listing, query);
    S3SimpleRequest request;
    request.method = S3Method::Get;
    request.search_params = query;
    // Marks the request as one for the bucket itself, which is why no path is set here and errors
    // carry an empty one.
    request.bucket_only = true;
    // A listing carries no ACL or storage class, whatever the client's settings.
    return send(global, merged.settings, std::move(request), S3ResultKind::List, Answer::Listing, std::string_view());
}

// The first argument of a prototype method as a path, with the method's errors.
bool path_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::string_view missing, std::string_view wrong, std::string& path)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Only a truly absent argument counts as missing. An explicit undefined is an argument, so it
    // reaches read_path and gets the wrong-kind message.
    if (frame->argumentCount() == 0) {
        throw_with_code(global, ErrorCode::ERR_MISSING_ARGS, missing);
        return false;
    }
    if (read_path(global, frame->argument(0), path))
        return true;
    // An exception thrown while converting the path, for example by a malformed file: URL, is kept
    // and not replaced by the generic message.
    RETURN_IF_EXCEPTION(scope, false);
    throw_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, wrong);
    return false;
}

// A prototype method's file: the path argument under the client's settings and the options.
S3File* client_file(JSC::JSGlobalObject* global, JSC::CallFrame* frame, const S3Settings& settings, std::string_view missing, std::string_view wrong, size_t options_index = 1)
{
    std::string path;
    if (!path_argument(global, frame, missing, wrong, path))
        return nullptr;
    // `options_index` is where the method takes its options; its presence is told by the argument
    // count, so an explicit undefined there still counts as given.
    return make_file(global, settings, std::move(path), frame->argumentCount() > options_index, frame->argument(options_index));
}

// Runs `operation` on a call's own file, which is freed after it (a request keeps what it needs).
template<typename Operation>
HostCallResult with_file(S3File* file, Operation operation)
{
    // A null file means make_file already left an exception pending, so there is nothing to add.
    if (!file)
        return HostCallResult::thrown();
    std::unique_ptr<S3File> owned(file);
    return operation(*owned);
}

// The first argument of a static method: an S3File (used as it is) or a path under the
// environment's settings and the options.
struct StaticTarget {
    // Points either into `owned` or at the native half of an S3File passed by the caller. In the
    // second case `owned` stays empty, and the argument in the call frame keeps the object alive.
    S3File* file = nullptr;
    std::unique_ptr<S3File> owned;
    // Tells operations whether the options argument is still to be merged. For a path, make_file
    // has already taken the settings and content type from it; an S3File passed in keeps its own
    // settings untouched.
    bool given_file = false;
};

bool static_target(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::string_view wrong_kind, StaticTarget& target, size_t options_index = 1)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue first = frame->argument(0);
    // S3File is tested before Blob, because S3File has Blob as its parent class and the next test
    // refuses Blobs.
    if (S3File* file = S3File__fromJS(JSValue::encode(first))) {
        target.file = file;
        target.given_file = true;
        return true;
    }
    // A number would be a file descriptor and a Blob is local data; neither names an object in a
    // bucket.
    if (first.isNumber() || web::blob_of(JSValue::encode(first))) {
        throw_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, wrong_kind);
        return false;
    }
    std::string path;
    if (frame->argumentCount() == 0 || !read_path(global, first, path)) {
        RETURN_IF_EXCEPTION(scope, false);
        Host::throwInvalidArgTypeError(scope, global, "destination"_s, "path, file descriptor, or Blob"_s, first);
        return false;
    }
    // The environment's settings are fetched on each static call, unlike a client, which keeps the
    // settings it was constructed with.
    target.owned.reset(make_file(global, S3Settings__fromEnvironment(), std::move(path), frame->argumentCount() > options_index, frame->argument(options_index)));
    target.file = target.owned.get();
    return target.file != nullptr;
}

bool options_given(JSC::CallFrame* frame, size_t index) { return frame->argumentCount() > index; }

// A listing's S3 options count only when they are neither missing, null nor undefined.
bool listing_options_given(JSC::CallFrame* frame) { return frame->argumentCount() > 1 && !frame->argument(1).isUndefinedOrNull(); }

std::string setting_lines(const S3Settings& settings)
{
    S3InspectSettings shown;
    // Borrowed from the settings for the length of this call; the text is complete before they can
    // go away.
    shown.credentials = settings.credentials.get();
    shown.acl = settings.acl;
    shown.part_size = settings.upload.part_size;
    shown.queue_size = settings.upload.queue_size;
    shown.retry = settings.upload.retry;
    std::string lines;
    S3Inspect__settingLines(shown, 2, lines);
    return lines;
}

// `Name ("label") {` then the lines and the closing brace.
HostCallResult inspect_text(JSC::JSGlobalObject* global, std::string_view name, std::string_view label, std::string_view lines)
{
    std::string text(name);
    // With a label the first line reads `S3Ref ("photos/a.png") {`; without one it is just
    // `S3Client {`.
    if (!label.empty()) {
        text += " (\"";
        text += label;
        text += "\")";
    }
    text += " {\n";
    text += lines;
    text += "}";
    return HostCallResult::ok(JSValue::encode(string_of(global->vm(), text)));
}

}  // namespace

// S3Client ---------------------------------------------------------------------------------------

HostCallResult S3Client::constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    // The environment supplies the base and the constructor's argument overrides it. The result is
    // stored in the client, so later changes to the environment do not reach it.
    S3MergedOptions merged;
    if (!S3Options__merge(global, S3Settings__fromEnvironment(), frame->argumentCount() > 0, frame->argument(0), merged))
        return HostCallResult::thrown();
    auto* client = new S3Client;
    client->settings = std::move(merged.settings);
    return HostCallResult::ok_pointer(client);
}

HostCallResult S3Client::file(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    S3File* file = client_file(global, frame, settings, "Expected a path ", "Expected a path");
    if (!file)
        return HostCallResult::thrown();
    return HostCallResult::ok(JSValue::encode(wrap(global, file)));
}

HostCallResult S3Client::exists(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    constexpr std::string_view message = "Expected a path to check if it exists";
    // The temporary file lives until head() returns, which is enough because the completion holds
    // its own copy of the path.
    return with_file(client_file(global, frame, settings, message, message),
        [&](S3File& file) { return head(global, file, Answer::Exists); });
}

HostCallResult S3Client::size(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    constexpr std::string_view message = "Expected a path to check the size of";
    return with_file(client_file(global, frame, settings, message, message),
        [&](S3File& file) { return head(global, file, Answer::Size); });
}

HostCallResult S3Client::stat(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    constexpr std::string_view message = "Expected a path to check the stat of";
    return with_file(client_file(global, frame, settings, message, message),
        [&](S3File& file) { return head(global, file, Answer::Stat); });
}

HostCallResult S3Client::presign(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    constexpr std::string_view message = "Expected a path to presign";
    return with_file(client_file(global, frame, settings, message, message),
        [&](S3File& file) { return presign_file(global, file, options_given(frame, 1), frame->argument(1)); });
}

HostCallResult S3Client::write(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    std::string path;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() == 0 || !read_path(global, frame->argument(0), path)) {
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        return throw_coded(global, ErrorCode::ERR_MISSING_ARGS, "Expected a path to write to");
    }
    if (frame->argumentCount() < 2)
        return throw_coded(global, ErrorCode::ERR_MISSING_ARGS, "Expected a Blob-y thing to write");
    // The options are read twice on purpose: make_file keeps only the settings and content type,
    // and upload() needs the rest, such as the disposition and encoding, for this one request.
    return with_file(make_file(global, settings, std::move(path), options_given(frame, 2), frame->argument(2)),
        [&](S3File& file) { return upload(global, file, frame->argument(1), options_given(frame, 2), frame->argument(2)); });
}

HostCallResult S3Client::unlink(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    std::string path;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() == 0 || !read_path(global, frame->argument(0), path)) {
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        return throw_coded(global, ErrorCode::ERR_MISSING_ARGS, "Expected a path to unlink");
    }
    return with_file(make_file(global, settings, std::move(path), options_given(frame, 1), frame->argument(1)),
        [&](S3File& file) { return remove(global, file, options_given(frame, 1), frame->argument(1)); });
}

HostCallResult S3Client::list(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    // A copy, so that dropping the ACL and storage class for the listing leaves the client's own
    // defaults in place for later writes.
    S3Settings base = settings;
    base.acl.reset();
    base.storage_class.reset();
    return list_bucket(global, base, frame->argument(0), listing_options_given(frame), frame->argument(1));
}

HostCallResult S3Client::inspect(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    return inspect_text(global, "S3Client", S3Inspect__bucket(*settings.credentials), setting_lines(settings));
}

HostCallResult S3Client::static_file(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    std::string path;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() == 0 || !read_path(global, frame->argument(0), path)) {
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        return throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected file path string");
    }
    S3File* file = make_file(global, S3Settings__fromEnvironment(), std::move(path), options_given(frame, 1), frame->argument(1));
    if (!file)
        return HostCallResult::thrown();
    return HostCallResult::ok(JSValue::encode(wrap(global, file)));
}

HostCallResult S3Client::static_exists(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    StaticTarget target;
    if (!static_target(global, frame, "Expected a S3 or path to check if it exists", target))
        return HostCallResult::thrown();
    return head(global, *target.file, Answer::Exists);
}

HostCallResult S3Client::static_size(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    StaticTarget target;
    if (!static_target(global, frame, "Expected a S3 or path to get size", target))
        return HostCallResult::thrown();
    // An S3File answers from what it already knows, as a plain number that is NaN when the length
    // is unknown. A path has nothing to answer from and yields a promise of a HEAD request.
    if (target.given_file)
        return HostCallResult::ok(target.file->get_size(global));
    return head(global, *target.file, Answer::Size);
}

HostCallResult S3Client::static_stat(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    StaticTarget target;
    if (!static_target(global, frame, "Expected a S3 or path to get size", target))
        return HostCallResult::thrown();
    return head(global, *target.file, Answer::Stat);
}

HostCallResult S3Client::static_presign(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    StaticTarget target;
    if (!static_target(global, frame, "Expected a S3 or path to presign", target))
        return HostCallResult::thrown();
    return presign_file(global, *target.file, target.given_file && options_given(frame, 1), frame->argument(1));
}

HostCallResult S3Client::static_write(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    StaticTarget target;
    if (!static_target(global, frame, "Expected a S3 or path to upload", target, 2))
        return HostCallResult::thrown();
    if (frame->argumentCount() < 2)
        return throw_coded(global, ErrorCode::ERR_MISSING_ARGS, "Expected a Blob-y thing to upload");
    return upload(global, *target.file, frame->argument(1), target.given_file && options_given(frame, 2), frame->argument(2));
}

HostCallResult S3Client::static_unlink(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    StaticTarget target;
    if (!static_target(global, frame, "Expected a S3 or path to delete", target))
        return HostCallResult::thrown();
    return remove(global, *target.file, target.given_file && options_given(frame, 1), frame->argument(1));
}

HostCallResult S3Client::static_list(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return list_bucket(global, S3Settings__fromEnvironment(), frame->argument(0), listing_options_given(frame), frame->argument(1));
}

// S3File -----------------------------------------------------------------------------------------

HostCallResult S3File::array_buffer(JSC::JSGlobalObject* global, JSC::CallFrame*) { return download(global, *this, Answer::ArrayBuffer); }
HostCallResult S3File::bytes(JSC::JSGlobalObject* global, JSC::CallFrame*) { return download(global, *this, Answer::Bytes); }

// image(options): the Blob method, for an object the image job downloads when it first runs.
HostCallResult S3File::image(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    const web::ImageHooks& hooks = web::installed_image_hooks();
    // The image support installs its hooks separately, so their absence is an ordinary error for
    // script.
    if (!hooks.image_of_blob) {
        JSGlobalObject::throw_message(global, "Kiv.Image is not built");
        return HostCallResult::thrown();
    }
    EncodedJSValue image = hooks.image_of_blob(global, self, JSValue::encode(frame->argument(0)));
    // A zero value from the hook means that it left an exception pending.
    return image ? HostCallResult::ok(image) : HostCallResult::thrown();
}
HostCallResult S3File::json(JSC::JSGlobalObject* global, JSC::CallFrame*) { return download(global, *this, Answer::Json); }
HostCallResult S3File::text(JSC::JSGlobalObject* global, JSC::CallFrame*) { return download(global, *this, Answer::Text); }
HostCallResult S3File::exists(JSC::JSGlobalObject* global, JSC::CallFrame*) { return head(global, *this, Answer::Exists); }
HostCallResult S3File::stat(JSC::JSGlobalObject* global, JSC::CallFrame*) { return head(global, *this, Answer::Stat); }

// slice(begin, end, type): a window of the object, read with a range; positions at or above 0
// count from the window's start (an unknown size leaves negative positions at 0).
HostCallResult S3File::slice(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Turns a script position into an offset within this window, giving nullopt only when the
    // conversion threw. A negative position counts back from a known length: -30 in a window of
    // 100 is 70, and -150 stops at 0.
    auto position = [&](JSValue value, uint64_t fallback) -> std::optional<uint64_t> {
        if (value.isUndefined())
            return fallback;
        double number = value.toNumber(global);
        if (scope.exception())
            return std::nullopt;
        if (std::isnan(number) || number <= 0)
            return length && number < 0 ? uint64_t(std::max(0.0, double(*length) + number)) : 0;
        // Positions are capped at 2^53, the limit for exact integers in a double; casting a much
        // larger double or infinity to uint64_t would be undefined.
        uint64_t at = number >= 9.007199254740992e15 ? uint64_t(1) << 53 : uint64_t(number);
        return length ? std::min(at, *length) : at;
    };
    auto begin = position(frame->argument(0), 0);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    std::optional<uint64_t> end;
    if (!frame->argument(1).isUndefined()) {
        end = position(frame->argument(1), 0);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    } else if (length) {
        // Without an end the slice runs to the end of a known window; with an unknown length it
        // stays open-ended.
        end = *length;
    }
    // Copying carries over the settings, path and content type, so the slice is a file of its own
    // that shares no window with this one.
    auto* slice = new S3File(*this);
    // Offsets add up, so slices nest: slice(10, 50) and then slice(5, 20) of that starts at byte
    // 15 of the object with length 15. An end at or before the start gives length 0, which
    // download() answers without a request.
    slice->offset = offset + *begin;
    slice->length = end ? std::optional<uint64_t>(*end > *begin ? *end - *begin : 0) : std::nullopt;
    if (frame->argument(2).isString()) {
        slice->content_type = bridge::utf8_from_string(frame->argument(2).toWTFString(global));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    }
    return HostCallResult::ok(JSValue::encode(wrap(global, slice)));
}

HostCallResult S3File::write(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return upload(global, *this, frame->argument(0), options_given(frame, 1), frame->argument(1));
}

HostCallResult S3File::stream(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Passes the script object the method was called on, because the helper works on that and not
    // on the native file.
    JSValue stream = stream_of(global, frame->thisValue(), *this);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(JSValue::encode(stream));
}

HostCallResult S3File::unlink(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return remove(global, *this, options_given(frame, 0), frame->argument(0));
}

HostCallResult S3File::presign(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return presign_file(global, *this, options_given(frame, 0), frame->argument(0));
}

HostCallResult S3File::inspect(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    std::string bucket = S3Inspect__bucket(*settings.credentials);
    // The label is "bucket/path", or the path alone when no bucket is shown for the credentials.
    std::string label = bucket.empty() ? path : bucket + "/" + path;
    std::string lines;
    if (!content_type.empty())
        lines += "  type: \"" + content_type + "\",\n";
    if (offset)
        lines += "  offset: " + std::to_string(offset) + ",\n";
    lines += setting_lines(settings);
    return inspect_text(global, "S3Ref", label, lines);
}

HostCallResult S3File::writer(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    S3MergedOptions merged;
    if (!S3Options__merge(global, settings, options_given(frame, 0), frame->argument(0), merged))
        return HostCallResult::thrown();
    auto side = std::make_unique<WriterSide>(global);
    auto* writer = new S3Writer;
    // The side is owned by the upload that the writer shares, so this pointer may be used only
    // while the writer holds `upload`.
    writer->side = side.get();
    writer->path = path;
    writer->upload = S3MultipartUpload::create(multipart_settings(*this, merged), std::move(side));
    return HostCallResult::ok(S3Writer__create(global, writer));
}

EncodedJSValue S3File::get_size(JSC::JSGlobalObject*)
{
    // A file made from a path has no length until it is sliced, so it reports NaN; finding the
    // real size takes a stat() request.
    return JSValue::encode(length ? JSC::jsNumber(double(*length)) : JSC::jsNaN());
}

EncodedJSValue S3File::get_type(JSC::JSGlobalObject* global)
{
    return JSValue::encode(string_of(global->vm(), content_type.empty() ? std::string_view("application/octet-stream") : std::string_view(content_type)));
}

EncodedJSValue S3File::get_name(JSC::JSGlobalObject* global) { return JSValue::encode(string_of(global->vm(), path)); }

EncodedJSValue S3File::get_bucket(JSC::JSGlobalObject* global)
{
    std::string_view rest = path;
    // One leading slash is skipped, so "/photos/a.png" and "photos/a.png" name the same bucket.
    if (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    // A configured bucket wins. Otherwise the first path segment is the bucket, so "photos/a.png"
    // gives "photos", while "a.png" has no slash and gives undefined.
    if (!settings.credentials->bucket.empty())
        return JSValue::encode(string_of(global->vm(), settings.credentials->bucket));
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0)
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(string_of(global->vm(), rest.substr(0, slash)));
}

EncodedJSValue S3File::refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    throw_with_code(global, ErrorCode::ERR_ILLEGAL_CONSTRUCTOR, "S3File is not constructable");
    // The empty value tells the engine that an exception is pending.
    return js_value::empty;
}

JSC::JSObject* S3File::parent_constructor(JSC::JSGlobalObject* global)
{
    return JSValue::decode(web::blob_constructor(global)).getObject();
}

// S3Writer ---------------------------------------------------------------------------------------

EncodedJSValue S3Writer::refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    throw_with_code(global, ErrorCode::ERR_ILLEGAL_CONSTRUCTOR, "S3Writer is not constructable");
    return js_value::empty;
}

// write(data): the bytes taken, as a number.
HostCallResult S3Writer::write(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Once the upload has ended no more bytes can be added; the side knows whether that came from
    // a failure or from end(), which picks the message.
    if (upload->ended())
        return throw_coded(global, ErrorCode::ERR_INVALID_STATE, side->failed() ? "The S3 upload failed" : "The S3 writer has ended");
    std::string bytes;
    if (!bytes_of_data(global, frame->argument(0), bytes)) {
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        return throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected a string, an ArrayBuffer, a typed array or a Blob to write");
    }
    // The running total is what end() resolves with; the side keeps its own count to report how
    // much is still waiting.
    written += bytes.size();
    // Counted before the data is handed over, so a progress report arriving during the write finds
    // these bytes already taken.
    side->took(bytes.size());
    upload->write(std::move(bytes), false);
    return HostCallResult::ok(JSValue::encode(JSC::jsNumber(double(bytes.size()))));
}

// flush(): a promise of the bytes taken and not yet sent, settled once the upload can take more:
// at once while a part slot is free, else when a part went out. A writer fed from a stream awaits
// it between writes, so it reads no faster than parts go out (the bytes short of a part wait for
// end()).
HostCallResult S3Writer::flush(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    return HostCallResult::ok(JSValue::encode(side->room(upload->full())));
}

// end(): a promise of the object's size once it is whole.
HostCallResult S3Writer::end(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    JSC::JSPromise* promise = JSPromise__create(global);
    // An empty final write closes the upload and sends whatever was still short of a full part. An
    // upload that has already ended, by failing for instance, is not written to again.
    if (!upload->ended())
        upload->write(std::string_view(), true);
    // It is fine for the upload to finish before this line: the side remembers the outcome, and
    // wait() then settles the promise immediately.
    side->wait(promise, path, written);
    return HostCallResult::ok(JSValue::encode(promise));
}

void S3Writer::finalize()
{
    // A writer dropped before end() leaves no partial object: its upload is aborted.
    if (upload && !upload->ended())
        upload->fail("Aborted", "The S3 writer was collected before end()");
    // Writers are allocated with new and held by their script object, so this is where they are
    // freed; no member may be touched afterwards.
    delete this;
}

// S3Stat -----------------------------------------------------------------------------------------

EncodedJSValue S3Stat::refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    throw_with_code(global, ErrorCode::ERR_ILLEGAL_CONSTRUCTOR, "S3Stat is not constructable");
    return js_value::empty;
}

EncodedJSValue S3Stat::get_etag(JSC::JSGlobalObject* global) { return JSValue::encode(string_of(global->vm(), etag)); }
EncodedJSValue S3Stat::get_type(JSC::JSGlobalObject* global) { return JSValue::encode(string_of(global->vm(), type)); }
EncodedJSValue S3Stat::get_size(JSC::JSGlobalObject*) { return JSValue::encode(JSC::jsNumber(double(size))); }
EncodedJSValue S3Stat::get_last_modified(JSC::JSGlobalObject* global)
{
    // Clipping keeps NaN as it is, so an object without a usable modification date gives an
    // invalid Date and not the epoch.
    return JSValue::encode(JSC::DateInstance::create(global->vm(), global->dateStructure(), WTF::timeClip(last_modified)));
}

namespace {

// An "s3://bucket/key" URL as a file of the environment's settings, the URL naming the bucket.
S3File* file_of_url(JSC::JSGlobalObject* global, std::string_view url, JSValue options)
{
    std::string_view rest = url.substr(5);
    size_t slash = rest.find('/');
    std::string_view bucket = rest.substr(0, slash);
    std::string key(slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1));
    S3File* file = make_file(global, S3Settings__fromEnvironment(), std::move(key), true, options);
    if (!file || bucket.empty())
        return file;
    // The credentials are shared between settings, so a changed copy replaces them; writing the
    // bucket in place would change it for every other holder. It happens after the merge, so the
    // URL's bucket wins over one in the options.
    auto credentials = std::make_shared<S3Credentials>(*file->settings.credentials);
    credentials->bucket = std::string(bucket);
    file->settings.credentials = std::move(credentials);
    return file;
}

EncodedJSValue kiv_file_s3(JSC::JSGlobalObject* global, std::string_view url, JSValue options)
{
    S3File* file = file_of_url(global, url, options);
    return file ? JSValue::encode(wrap(global, file)) : EncodedJSValue();
}

// Kiv.write(s3File or "s3://...", data, options).
EncodedJSValue kiv_write_s3(JSC::JSGlobalObject* global, JSValue destination, JSValue data, JSValue options, bool& handled)
{
    // `handled` tells the caller whether this hook took the call. An empty value with `handled`
    // true means an exception is pending; with it untouched, the write does not involve S3.
    auto finish = [](HostCallResult result) { return result.failed ? EncodedJSValue() : result.value; };
    if (S3File* file = S3File__fromJS(JSValue::encode(destination))) {
        handled = true;
        return finish(upload(global, *file, data, !options.isUndefined(), options));
    }
    // Reached when the destination is not S3: the call is still taken if the data is an S3File,
    // which is then streamed into the ordinary local write.
    auto to_local = [&]() -> EncodedJSValue {
        // An object written into a file or descriptor comes down in ranges, never whole.
        S3File* source = S3File__fromJS(JSValue::encode(data));
        if (!source)
            return {};
        handled = true;
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSValue stream = stream_of(global, data, *source);
        RETURN_IF_EXCEPTION(scope, {});
        RELEASE_AND_RETURN(scope, web::kiv_write(global, destination, stream, options));
    };
    if (!destination.isString())
        return to_local();
    WTF::String text = JSC::asString(destination)->value(global);
    if (!text.startsWith("s3://"_s))
        return to_local();
    handled = true;
    // Owned for this call alone: the upload copies what it needs, so the file can be freed on
    // return.
    std::unique_ptr<S3File> file(file_of_url(global, bridge::utf8_from_string(text), options));
    if (!file)
        return {};
    return finish(upload(global, *file, data, !options.isUndefined(), options));
}

JSC_DEFINE_HOST_FUNCTION(s3FetchUrl, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The arguments are the URL, the method and the s3 options, in that order.
    std::string url = bridge::utf8_from_string(frame->argument(0).toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    std::unique_ptr<S3File> file(file_of_url(global, url, frame->argument(2)));
    if (!file)
        return {};
    // The method travels as an option of the presigned URL, over the s3 options.
    JSC::JSObject* options = JSC::constructEmptyObject(global);
    // The object holds nothing but the method, so the URL gets the default lifetime. An undefined
    // method is treated by presign_file as absent and means GET.
    options->putDirect(vm, JSC::Identifier::fromString(vm, "method"_s), frame->argument(1));
    HostCallResult result = presign_file(global, *file, true, options);
    return result.failed ? EncodedJSValue() : result.value;
}

JSValue s3_constructor(Host::GlobalObject* global, JSC::JSObject*) { return JSValue::decode(S3Client__getConstructor(global)); }

JSValue default_client(Host::GlobalObject* global, JSC::JSObject*)
{
    auto* client = new S3Client;
    // The settings are captured when this client is created and kept from then on, whereas the
    // static methods ask for the environment's settings on each call.
    client->settings = S3Settings__fromEnvironment();
    return JSValue::decode(S3Client__create(global, client));
}

}  // namespace

JSC::JSValue create_fetch_url_function(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 3, "s3FetchUrl"_s, s3FetchUrl, JSC::ImplementationVisibility::Public);
}

void register_kiv_s3()
{
    // The initialiser of a function-local static runs once even with several threads, so repeated
    // calls do not register the classes, hooks and lazy properties again.
    static const bool registered = [] {
        kiv::register_s3_classes();
        web::set_s3_hooks({ kiv_file_s3, kiv_write_s3 });
        Host::register_kiv_lazy("S3Client", s3_constructor);
        Host::register_kiv_lazy("s3", default_client);
        return true;
    }();
    (void)registered;
}

// A plain pointer with no locking, so it should be set during start-up, before script can stream
// to or from an object.
void set_script_helper_lookup(ScriptHelperLookup lookup) { script_helper_lookup = lookup; }

}  // namespace kiv::s3_script

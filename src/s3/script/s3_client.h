#pragma once
// S3Client, S3File and S3Stat: the script face of the S3 client. A client holds settings merged
// from its options over the environment's; a file names one object under such settings (and,
// once sliced, a byte range of it). Every request goes through s3/s3_request.h and settles its
// promise on this thread.

#include <memory>
#include <optional>
#include <string>

#include "engine/generated/generated_class.h"
#include "s3/script/s3_options.h"

namespace JSC {
class CallFrame;
class JSValue;
class JSGlobalObject;
class JSObject;
}

namespace kiv {
class S3MultipartUpload;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::s3_script {

class S3Client {
public:
    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    HostCallResult file(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult exists(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult size(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult stat(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult presign(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult write(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult unlink(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult list(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // Its settings with the keys shown as present, never their values.
    HostCallResult inspect(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    static HostCallResult static_file(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult static_exists(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult static_size(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult static_stat(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult static_presign(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult static_write(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult static_unlink(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult static_list(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    void finalize() { delete this; }
    size_t estimated_size() const { return sizeof(S3Client); }

    S3Settings settings;
};

class S3File {
public:
    static EncodedJSValue refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // S3File.prototype extends Blob.prototype: `instanceof Blob` holds.
    static JSC::JSObject* parent_constructor(JSC::JSGlobalObject* global);

    HostCallResult array_buffer(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult bytes(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult json(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult text(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult slice(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult image(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult exists(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult stat(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult write(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult unlink(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult presign(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // A ReadableStream of the object, read in ranges as it is pulled.
    HostCallResult stream(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult inspect(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // An S3Writer: bytes written a piece at a time go up as a multipart upload.
    HostCallResult writer(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue get_size(JSC::JSGlobalObject* global);
    EncodedJSValue get_type(JSC::JSGlobalObject* global);
    EncodedJSValue get_name(JSC::JSGlobalObject* global);
    EncodedJSValue get_bucket(JSC::JSGlobalObject* global);

    void finalize() { delete this; }
    size_t estimated_size() const { return sizeof(S3File) + path.size(); }

    S3Settings settings;
    std::string path;
    std::string content_type;
    uint64_t offset = 0;
    std::optional<uint64_t> length;  // a slice's; none: to the end
};

class S3Stat {
public:
    static EncodedJSValue refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    EncodedJSValue get_etag(JSC::JSGlobalObject* global);
    EncodedJSValue get_type(JSC::JSGlobalObject* global);
    EncodedJSValue get_size(JSC::JSGlobalObject* global);
    EncodedJSValue get_last_modified(JSC::JSGlobalObject* global);

    void finalize() { delete this; }
    size_t estimated_size() const { return sizeof(S3Stat) + etag.size() + type.size(); }

    std::string etag;
    std::string type;
    uint64_t size = 0;
    double last_modified = 0;
};

class WriterSide;

// The writer of one object: write() takes bytes (buffered, cut into parts as they fill),
// flush() resolves with the bytes not yet sent, end() with the object's size once it is whole.
class S3Writer {
public:
    static EncodedJSValue refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult write(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult flush(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult end(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    void finalize();
    size_t estimated_size() const { return sizeof(S3Writer); }

    std::shared_ptr<S3MultipartUpload> upload;
    WriterSide* side = nullptr;  // owned by the upload
    std::string path;
    uint64_t written = 0;
    bool busy = false; // every part slot was taken at the last write
};

// fetch's helper for "s3://" URLs: (url, method, s3 options) -> the https URL presigned for that
// method under the environment's settings merged with the options.
JSC::JSValue create_fetch_url_function(Host::GlobalObject* global);

// Kiv.S3Client and Kiv.s3 (a client of the environment's settings).
void register_kiv_s3();

// The script half of the client (internal:s3's uploadBody and streamOf), handed over by whoever
// loads the built-in modules.
using ScriptHelperLookup = JSC::JSValue (*)(Host::GlobalObject* global, const char* name);
void set_script_helper_lookup(ScriptHelperLookup lookup);

}  // namespace kiv::s3_script

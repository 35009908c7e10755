#pragma once
// Kiv.Image: the script object that records where an encoded image comes from and the work to do
// on it. Chainable methods only record (image_operations.cpp); terminal methods copy the record into
// a job on the worker pool and settle a promise on the script thread (image_tasks.cpp).

#include <cstdint>
#include <string>
#include <vector>

#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/Weak.h>
#include <wtf/RefPtr.h>

#include "engine/generated/generated_class.h"
#include "image/script/image_record.h"
#include "web/blob.h"

namespace JSC {
class CallFrame;
class JSObject;
}

namespace kiv::image_script {

// Where the encoded input comes from. A script buffer (borrowed) stays in the wrapper's `input`
// slot, read in place when a job is built; a Blob whose bytes are not in memory is kept as its
// store's window and read by the first job that needs it. An object in a storage service (an
// S3File) stays in the `input` slot too; the first job downloads it through its own `bytes()`.
enum class SourceKind : uint8_t { borrowed, owned, path, blob, remote };

struct ImageSource {
    SourceKind kind = SourceKind::borrowed;
    std::vector<uint8_t> bytes;  // owned
    std::string path;            // path, without the NUL the job adds
    RefPtr<web::BlobStore> store;  // blob
    size_t blob_offset = 0;
    size_t blob_size = 0;
};

class ImageObject {
public:
    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);

    // Chainable (image_operations.cpp).
    HostCallResult resize(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult rotate(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult flip(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult flop(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult modulate(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult jpeg(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult png(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult webp(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult heic(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult avif(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);

    // Terminal (image_tasks.cpp).
    HostCallResult bytes(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult buffer(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult blob(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult to_base64(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult dataurl(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult write(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult metadata(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult placeholder(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);

    EncodedJSValue get_width(JSC::JSGlobalObject* global);
    EncodedJSValue get_height(JSC::JSGlobalObject* global);

    // Image.backend and the clipboard (no system image back end on this platform).
    static EncodedJSValue get_backend(JSC::JSGlobalObject* global);
    static SetterResult set_backend(JSC::JSGlobalObject* global, EncodedJSValue value);
    static HostCallResult from_clipboard(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult has_clipboard_image(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult clipboard_change_count(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    void finalize();
    size_t estimated_size() const;

    // Reads `input` into the source; `wrapper` (empty for Blob.prototype.image) gets a borrowed
    // buffer in its slot. False with an exception pending.
    bool source_from_js(JSC::JSGlobalObject* global, JSC::JSValue input, JSC::JSValue wrapper);
    // An object of a storage service (an S3File), which only a wrapper can hold until it is read.
    static bool is_remote_source(JSC::JSValue input);
    // maxPixels and autoOrient; false with an exception pending.
    bool parse_options(JSC::JSGlobalObject* global, JSC::JSValue options);

    // A job started: the wrapper stays alive until every pending job has delivered.
    void hold(JSC::VM& vm, JSC::JSObject* wrapper);
    void release();
    JSC::JSObject* wrapper() const { return m_wrapper.get(); }
    void adopt_wrapper(JSC::VM& vm, JSC::JSObject* wrapper);

    ImageSource source;
    ImageRecord record;
    int32_t width = -1;
    int32_t height = -1;

private:
    uint32_t m_pending_jobs = 0;
    JSC::Weak<JSC::JSObject> m_wrapper;
    JSC::Strong<JSC::JSObject> m_strong_wrapper;
};

// Registers Kiv.Image, Blob.prototype.image and Image bodies of Request and Response; once.
void register_kiv_image();

}  // namespace kiv::image_script

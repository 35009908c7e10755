#pragma once
// `Blob` and `File`: immutable windows over a shared, reference-counted byte store. Slices share the
// store; reads copy out of it. Engine-free except for the host signatures of the generated binding
// (web/blob.classes.json, lazy class 28).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <wtf/ThreadSafeRefCounted.h>
#include <wtf/text/WTFString.h>

#include "engine/generated/generated_class.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
class JSValue;
class ThrowScope;
}

namespace kiv::web {

// The bytes of one or more blobs; never changed after it is made, so any thread may read it. A
// store with a path or a descriptor is a file (Kiv.file): its bytes are read from the file when
// asked for. A descriptor is the caller's: the store never closes it.
struct BlobStore : ThreadSafeRefCounted<BlobStore> {
    std::vector<uint8_t> bytes;
    std::string path;
    int32_t fd = -1;
    bool is_path() const { return !path.empty(); }
    bool is_fd() const { return fd >= 0; }
    bool is_file() const { return is_path() || is_fd(); }
    // fs.openAsBlob's files keep their size and modification time at opening: a read that finds
    // the file changed fails (NotReadableError), as node's file-backed blobs.
    int64_t snapshot_size = -1;
    double snapshot_mtime_ms = 0;
    bool has_snapshot() const { return snapshot_size >= 0; }
    bool changed_since_snapshot(int64_t size, double mtime_ms) const { return has_snapshot() && (size != snapshot_size || mtime_ms != snapshot_mtime_ms); }
};

// A store of these bytes as they are now, shared with a recent large store of this thread that
// holds the same bytes: a handler answering each request with a new Response of one large buffer
// keeps one copy of it, not one per Response until the next collection.
RefPtr<BlobStore> shared_store_of_bytes(std::span<const uint8_t> bytes);

class Blob {
public:
    // new Blob(parts, options): strings (as UTF-8, lone surrogates replaced), ArrayBuffers, views
    // and blobs, concatenated; options.type (kept only when printable ASCII, lowercased) and
    // options.endings ("transparent" or "native").
    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    HostCallResult array_buffer(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult bytes(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue exists(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult json(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult slice(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult inspect(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult stream(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult text(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // A file's Stats (node:fs), undefined for bytes; delete() and unlink() remove a file by path.
    HostCallResult stat(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult remove(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    bool check_writable_file(JSC::JSGlobalObject* global, JSC::ThrowScope& scope) const;
    // A FileSink over a file Blob's path or descriptor.
    HostCallResult writer(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult write(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // Blob.prototype.image(options): an Image over this blob, through the installed image hooks.
    HostCallResult image(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);

    EncodedJSValue get_last_modified(JSC::JSGlobalObject* global);
    EncodedJSValue get_name(JSC::JSGlobalObject* global);
    bool set_name(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);
    EncodedJSValue get_size(JSC::JSGlobalObject* global);
    EncodedJSValue get_type(JSC::JSGlobalObject* global);

    void finalize();
    size_t estimated_size() const;

    std::span<const uint8_t> view() const;
    // The window's size: a file's window is measured against the file as it is now.
    size_t current_size() const;
    // The window's bytes: a file is read now (errno and the failed call on failure).
    bool read_window(std::vector<uint8_t>& out, int& error, bool& failed_open) const;

    // read_window's error for a snapshot file that changed since.
    static constexpr int changed_error = -1;
    // A file window without an end: up to the end of the file.
    static constexpr size_t to_end = size_t(1) << 52;

    RefPtr<BlobStore> store;
    size_t offset = 0;
    size_t size = 0;
    WTF::String type;
    WTF::String name;        // null: no name
    double last_modified = 0;
    bool is_file = false;    // made as a File: name and lastModified are its own
};

// The blob of a Blob or File wrapper; null for any other value.
Blob* blob_of(EncodedJSValue value);

// A new Blob (or, with `file`, File) wrapper owning `blob`.
EncodedJSValue create_blob(JSC::JSGlobalObject* global, Blob* blob);

// `Kiv.file(path, { type })`: a Blob over a file, read when its bytes are asked for. Registered
// with the Blob classes.
EncodedJSValue create_file_blob(JSC::JSGlobalObject* global, const std::string& path, const WTF::String& type);
// The bytes a standalone executable carries under a virtual path ("/$kivfs/root/logo.png"); none
// for a path it does not carry. Installed by the standalone run: `Kiv.file` of such a path reads
// them, not the disk.
using EmbeddedFileLookup = std::optional<std::span<const uint8_t>> (*)(std::string_view path);
void set_embedded_file_lookup(EmbeddedFileLookup lookup);
// `Kiv.file(fd)`, Kiv.stdin/stdout/stderr: a Blob over an open descriptor.
EncodedJSValue create_fd_blob(JSC::JSGlobalObject* global, int32_t fd, const WTF::String& type);

// The path of a file: URL given as an object (a URL, or anything whose href is one); null for any
// other object, and with an exception when reading href threw.
WTF::String file_url_path(JSC::JSGlobalObject* global, JSC::JSObject* object);

// What a file Blob's writer writes to: a path (opened for writing, created, truncated) or a
// descriptor, which the sink duplicates and so never closes.
struct FileSinkTarget {
    std::string path;
    int32_t fd = -1;
    uint32_t mode = 0664;  // of a path the open creates
};
// Makes a started FileSink over `target`, `options` read as its start's (highWaterMark; their path
// and fd are ignored); throws the open's system error. The VM installs it (its event loop writes).
using FileSinkFactory = JSC::JSValue (*)(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const FileSinkTarget& target, JSC::JSValue options);
void set_file_sink_factory(FileSinkFactory factory);
FileSinkFactory installed_file_sink_factory();

// Kiv.write of a file Blob into a file, or of bytes into a FIFO that has no reader yet or no room:
// the copy runs off the script thread (the VM installs the starter, which returns a promise of the byte
// count).
struct FileCopyRequest {
    FileSinkTarget destination;  // a path is truncated, or made with `mode`
    FileSinkTarget source;
    uint64_t offset = 0;  // where in the source the copy starts
    uint64_t length_limit = (uint64_t(1) << 52) - 1;
    uint32_t mode = 0666;
    bool has_mode = false;
    bool create_path = true;
    RefPtr<BlobStore> source_store;  // held for the copy
    // Written instead of a source's bytes: a write to a FIFO, whose open waits for a reader, or
    // the rest of one its reader drains slowly (then the destination is the open descriptor, which
    // the job closes, and `written_before` counts the bytes that went out first).
    std::vector<uint8_t> bytes;
    uint64_t written_before = 0;
    bool writes_bytes = false;
    // Only the destination opened for writing (a FIFO, waiting for its reader): the promise gives
    // the descriptor, which the caller then owns.
    bool opens_only = false;
};
using FileCopyStarter = JSC::JSValue (*)(JSC::JSGlobalObject* global, FileCopyRequest&& request);
void set_file_copy_starter(FileCopyStarter starter);
FileCopyStarter installed_file_copy_starter();

// The S3 client's entries, installed by its binding: `Kiv.file("s3://bucket/key", options)`, and
// Kiv.write to an S3 file or an "s3://" URL (sets `handled`; the value is then the promise, or
// empty with an exception).
struct S3Hooks {
    EncodedJSValue (*file)(JSC::JSGlobalObject* global, std::string_view url, JSC::JSValue options) = nullptr;
    EncodedJSValue (*write)(JSC::JSGlobalObject* global, JSC::JSValue destination, JSC::JSValue data, JSC::JSValue options, bool& handled) = nullptr;
};
void set_s3_hooks(const S3Hooks& hooks);
const S3Hooks& installed_s3_hooks();

// `Kiv.write(destination, data, options)` (web/blob_write.cpp). Registered with the Blob classes.
void install_kiv_write();
// Kiv.write(destination, data, options) as the namespace function does it: a promise of the bytes
// written, or the empty value with an exception thrown.
EncodedJSValue kiv_write(JSC::JSGlobalObject* global, JSC::JSValue destination, JSC::JSValue data, JSC::JSValue options);

// Copies of bytes as script values (null when memory runs out), and UTF-8 bytes as text (a leading
// byte-order mark dropped, bad sequences replaced): what every Blob-like reader answers with.
JSC::JSArrayBuffer* copy_to_array_buffer(JSC::JSGlobalObject* global, std::span<const uint8_t> bytes);
JSC::JSUint8Array* copy_to_uint8_array(JSC::JSGlobalObject* global, std::span<const uint8_t> bytes);
WTF::String decode_utf8(std::span<const uint8_t> bytes);

// The Image binding's entry points, installed by it at start-up: web has no image code of its own.
struct ImageHooks {
    // Blob.prototype.image: a new Image over `blob`; empty with an exception pending.
    EncodedJSValue (*image_of_blob)(JSC::JSGlobalObject* global, EncodedJSValue blob, EncodedJSValue options) = nullptr;
    // An Image given as a Request or Response body, encoded now: a Blob typed with the output's MIME
    // type; undefined for any other value; empty with an exception pending.
    EncodedJSValue (*body_of_image)(JSC::JSGlobalObject* global, EncodedJSValue value) = nullptr;
};
void set_image_hooks(const ImageHooks& hooks);
const ImageHooks& installed_image_hooks();

// The Blob and File constructors of a global object.
EncodedJSValue blob_constructor(JSC::JSGlobalObject* global);
EncodedJSValue file_constructor(JSC::JSGlobalObject* global);

// A blob's content type as the standard keeps it: lowercased, or empty when it holds a character
// outside U+0020 to U+007E.
WTF::String normalize_blob_type(const WTF::String& type);

}  // namespace kiv::web

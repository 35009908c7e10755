#pragma once
// The native compression handles behind node:zlib: NativeZlib (zlib), NativeBrotli and NativeZstd
// (zlib_handles.classes.json). Every handle wraps one streaming state of its library and shares
// one protocol: `init`, `write` (the library step on the worker pool, completed on the script
// thread), `writeSync`, `params`, deferred `reset` and `close`, and errors reported through
// `onerror(message, errno, code)` instead of thrown.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/generated/generated_class.h"
#include "engine/held_bytes.h"
#include "engine/strong.h"
#include "sys/thread_pool.h"
#include "vm/task.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
class JSValue;
}  // namespace JSC

namespace kiv {
class EventLoop;
class VirtualMachine;
}

namespace kiv::node_zlib {

// Mode numbers of the handles (the `zlib` constants of node:zlib).
enum Mode : uint8_t {
    none = 0,
    deflate = 1,
    inflate = 2,
    gzip = 3,
    gunzip = 4,
    deflate_raw = 5,
    inflate_raw = 6,
    unzip = 7,
    brotli_decode = 8,
    brotli_encode = 9,
    zstd_compress = 10,
    zstd_decompress = 11,
};

// A library failure as `onerror` receives it.
struct HandleError {
    std::string message;
    std::string code;
    int32_t errnum = 0;
};

// The zlib state of a NativeZlib handle.
struct ZlibContext {
    std::vector<uint8_t> dictionary;
    z_stream stream{};
    int32_t flush = 0;
    int32_t err = 0;
    // init's parameters, kept for the library's own init at the first write (`init_pending`).
    int32_t window_bits = 0;
    int32_t level = 0;
    int32_t mem_level = 0;
    int32_t strategy = 0;
    uint8_t mode = none;
    uint8_t gzip_id_bytes_read = 0;
    bool has_state = false;
    bool init_pending = false;

    static constexpr uint8_t first_mode = deflate, last_mode = unzip;
    static constexpr uint32_t max_flush = 6;
    static constexpr uint8_t task_kind = kiv::task_kind::zlib_handle;

    void set_windows(const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len, uint32_t flush_value);
    void work();
    bool error(HandleError& error);
    bool reset(HandleError& error);
    void release();
    uint32_t out_left() const { return stream.avail_out; }
    uint32_t in_left() const { return stream.avail_in; }

    // Keeps the parameters; the library state is made by start_state, when first needed: a
    // deflate state is about 256 KiB, allocated and partly zeroed, so a stream that is made and
    // never written costs nothing of it (node defers it the same way).
    void init(int32_t window_bits, int32_t level, int32_t mem_level, int32_t strategy);
    // False when the library's init failed (mode is then none and err holds the failure).
    bool start_state();
    bool set_dictionary(HandleError& error);
    bool is_deflate() const { return mode == deflate || mode == gzip || mode == deflate_raw; }
    void inflate_step();
    HandleError failure(const char* fallback) const;
};

// brotli's allocation functions, which keep large blocks for the next stream; a failed
// allocation ends the process as out of memory.
void* brotli_alloc(void* opaque, size_t size);
void brotli_free(void* opaque, void* memory);

// The brotli encoder or decoder of a NativeBrotli handle.
struct BrotliContext {
    BrotliEncoderState* encoder = nullptr;
    BrotliDecoderState* decoder = nullptr;
    const uint8_t* next_in = nullptr;
    uint8_t* next_out = nullptr;
    size_t avail_in = 0;
    size_t avail_out_bytes = 0;
    int32_t last_result = 0;
    int32_t error_code = 0;
    uint32_t operation = 0;
    uint8_t mode = none;

    static constexpr uint8_t first_mode = brotli_decode, last_mode = brotli_encode;
    static constexpr uint32_t max_flush = 3;
    static constexpr uint8_t task_kind = kiv::task_kind::brotli_handle;

    void set_windows(const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len, uint32_t flush_value);
    void work();
    bool error(HandleError& error);
    bool reset(HandleError& error);
    void release();
    uint32_t out_left() const { return static_cast<uint32_t>(avail_out_bytes); }
    uint32_t in_left() const { return static_cast<uint32_t>(avail_in); }

    bool create();
};

// The zstd stream of a NativeZstd handle.
struct ZstdContext {
    ZSTD_CCtx* cctx = nullptr;
    ZSTD_DCtx* dctx = nullptr;
    ZSTD_inBuffer input{};
    ZSTD_outBuffer output{};
    uint64_t pledged_size = ZSTD_CONTENTSIZE_UNKNOWN;
    size_t last_result = 0;
    int32_t end_directive = 0;
    uint8_t mode = none;
    bool frame_open = false; // the decoder has taken bytes of a frame it has not finished

    static constexpr uint8_t first_mode = zstd_compress, last_mode = zstd_decompress;
    static constexpr uint32_t max_flush = 6;
    static constexpr uint8_t task_kind = kiv::task_kind::zstd_handle;

    void set_windows(const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len, uint32_t flush_value);
    void work();
    bool error(HandleError& error);
    bool reset(HandleError& error);
    void release();
    uint32_t out_left() const { return static_cast<uint32_t>(output.size - output.pos); }
    uint32_t in_left() const { return static_cast<uint32_t>(input.size - input.pos); }

    // A new context; the failure's message when it cannot be made.
    const char* create();
};

// What the three handle classes share: the record, the write protocol, the hand-over to the pool
// and back, the error report, deferred reset and close, and the reference count (the wrapper
// holds one, every write one more while it runs).
template<typename Context>
class CompressionHandle {
public:
    HostCallResult write(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    HostCallResult write_sync(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    HostCallResult reset(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    HostCallResult close(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    EncodedJSValue get_onerror(JSC::JSGlobalObject* global);
    bool set_onerror(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);
    void finalize();
    size_t estimated_size() const { return memory_estimate; }

    // The completion of an asynchronous write, on the script thread.
    void run_from_js_thread();
    // Reports `error` through onerror, then runs a pending reset and close.
    void emit_error(EncodedJSValue wrapper, const HandleError& error);

protected:
    explicit CompressionHandle(JSC::JSGlobalObject* global, uint8_t mode, size_t estimate);
    virtual ~CompressionHandle();

    // Checks the seven write arguments and sets the context's windows; false with the error thrown.
    bool prepare_write(JSC::JSGlobalObject* global, JSC::CallFrame* frame, bool async, EncodedJSValue (&views)[2]);
    void update_write_result(EncodedJSValue wrapper);
    void deferred_reset(EncodedJSValue wrapper);
    void deferred_close(EncodedJSValue wrapper);
    // Lets go of the bytes an asynchronous write held, keeping a copied input that the next write
    // may go on consuming.
    void release_write_bytes(EncodedJSValue wrapper, bool keep_copied_input);
    void ref() { ++refs; }
    void unref();
    void keep_alive(bool keep);
    void end_keep_alive();
    static void pool_step(ThreadPoolTask* task);

    JSC::JSGlobalObject* global_object;
    EventLoop* loop;
    VirtualMachine* vm;
    Context context;
    uint32_t keep_alive_count = 0;  // one VM keep-alive reference while above 0
    Strong self;  // the wrapper while a write is in flight
    // The bytes a write on the pool reads and fills (both kept alive by the wrapper's pending
    // slots). A WebAssembly memory's input is a copy of the range [held_input_begin,
    // held_input_end) kept across the writes that go on consuming it from held_input_next.
    HeldBytes input_hold, output_hold;
    uint64_t held_input_begin = 0, held_input_end = 0, held_input_next = 0;
    size_t memory_estimate;
    uint32_t refs = 1;
    bool write_in_progress = false;
    bool pending_close = false;
    bool pending_reset = false;
    bool closed = false;
};

class NativeZlibHandle final : public CompressionHandle<ZlibContext> {
public:
    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult init(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    HostCallResult params(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    // NativeZlib.decompressWhole, decompressWholeAsync, compressWhole and compressWholeAsync
    // (node/zlib_one_shot.h).
    static HostCallResult decompress_whole(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult decompress_whole_async(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult compress_whole(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static HostCallResult compress_whole_async(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

private:
    using CompressionHandle::CompressionHandle;
};

class NativeBrotliHandle final : public CompressionHandle<BrotliContext> {
public:
    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult init(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    HostCallResult params(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue) { return HostCallResult::ok(js_value::undefined); }

private:
    using CompressionHandle::CompressionHandle;
};

class NativeZstdHandle final : public CompressionHandle<ZstdContext> {
public:
    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult init(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    HostCallResult params(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue) { return HostCallResult::ok(js_value::undefined); }

private:
    using CompressionHandle::CompressionHandle;
};

}  // namespace kiv::node_zlib

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_zlib {
// The values of @lazy(crc32) to @lazy(native_zstd): crc32 and the three handle classes.
JSC::JSValue create_crc32(Host::GlobalObject* global);
JSC::JSValue create_native_zlib(Host::GlobalObject* global);
JSC::JSValue create_native_brotli(Host::GlobalObject* global);
JSC::JSValue create_native_zstd(Host::GlobalObject* global);
}  // namespace kiv::node_zlib

#include "node/zlib_one_shot.h"

#include <brotli/decode.h>
#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include <unistd.h>

#include <JavaScriptCore/JSPromise.h>

#include "base/panic.h"
#include "buffer/buffer_class.h"
#include "engine/argument_errors.h"
#include "engine/async_context.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/global_object.h"
#include "engine/held_bytes.h"
#include "engine/kept_byte_arrays.h"
#include "engine/kiv_namespace.h"
#include "engine/promises.h"
#include "engine/strong.h"
#include "engine/vm_setup.h"
#include "node/zlib_handles.h"
#include "sys/kept_mappings.h"
#include "vm/event_loop.h"
#include "vm/pool_job.h"
#include "vm/virtual_machine.h"

namespace kiv::node_zlib {

namespace {

using JSC::JSValue;
using bridge::decode;
using bridge::encode;

// The bytes of a string or bytes argument: a string's UTF-8 is owned here, a view's bytes are
// borrowed (held for the worker pool's jobs).
struct InputBytes {
    std::string owned;
    const uint8_t* data = nullptr;
    size_t size = 0;
    HeldBytes held;
};

void throw_error(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message)
{
    EncodedJSValue error = JSGlobalObject::create_error_with_code(global, code, message);
    if (error)
        JSGlobalObject::throw_value(global, error);
}

void throw_plain(JSC::JSGlobalObject* global, std::string_view message)
{
    EncodedJSValue error = JSGlobalObject::create_error_instance(global, message);
    if (error)
        JSGlobalObject::throw_value(global, error);
}

bool is_string_like(JSValue value)
{
    return value.isString() || (value.isObject() && (value.getObject()->type() == JSC::StringObjectType || value.getObject()->type() == JSC::DerivedStringObjectType));
}

// A string argument's bytes: its UTF-8, owned by `input`; false with the error thrown.
bool take_text(JSC::JSGlobalObject* global, JSValue value, InputBytes& input)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    input.owned = bridge::utf8_from_string(text);
    input.data = reinterpret_cast<const uint8_t*>(input.owned.data());
    input.size = input.owned.size();
    return true;
}

// A view's bytes held until a pool job's completion, `view` pointed at them (they may have
// moved, or be a copy); false (nothing thrown, nothing held) when that fails.
bool pin_view(JSValue value, ArrayBufferViewRecord& view, InputBytes& input)
{
    if (!input.held.hold(encode(value), 0, view.byte_len))
        return false;
    view.ptr = input.held.data();
    return true;
}

// Lets go of what pin_view held.
void release_pin(InputBytes& input) { input.held.release(); }

// False with the error thrown.
bool read_input(JSC::JSGlobalObject* global, JSValue value, InputBytes& input, bool pin)
{
    if (is_string_like(value))
        return take_text(global, value, input);
    ArrayBufferViewRecord view;
    if (!JSValue__asArrayBuffer(encode(value), global, &view)) {
        throw_error(global, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected buffer to be a string or buffer");
        return false;
    }
    if (pin && view.byte_len && !pin_view(value, view, input)) {
        JSGlobalObject__throwOutOfMemoryError(global);
        return false;
    }
    input.data = view.ptr;
    input.size = view.byte_len;
    return true;
}

// The options argument: null when absent or undefined; false with the error thrown.
bool read_options(JSC::JSGlobalObject* global, JSC::CallFrame* frame, JSC::JSObject*& options)
{
    options = nullptr;
    JSValue value = frame->argument(1);
    if (value.isUndefined())
        return true;
    if (!value.isObject()) {
        throw_error(global, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected options to be an object");
        return false;
    }
    options = value.getObject();
    return true;
}

// An integer option: the default when absent or undefined, a double truncated and saturated,
// anything else through ToInt32. False with the error thrown.
bool read_int_option(JSC::JSGlobalObject* global, JSC::JSObject* options, ASCIILiteral name, int32_t fallback, int32_t& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    out = fallback;
    if (!options)
        return true;
    JSValue value = options->get(global, JSC::Identifier::fromString(vm, name));
    RETURN_IF_EXCEPTION(scope, false);
    if (value.isUndefined())
        return true;
    if (value.isInt32()) {
        out = value.asInt32();
    } else if (value.isDouble()) {
        double number = std::trunc(value.asDouble());
        out = std::isnan(number) ? 0 : number <= INT32_MIN ? INT32_MIN : number >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
    } else {
        out = value.toInt32(global);
        RETURN_IF_EXCEPTION(scope, false);
    }
    return true;
}

enum class Library : uint8_t { zlib, libdeflate };

bool read_library(JSC::JSGlobalObject* global, JSC::JSObject* options, Library& library)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    library = Library::zlib;
    if (!options)
        return true;
    JSValue value = options->get(global, JSC::Identifier::fromString(vm, "library"_s));
    RETURN_IF_EXCEPTION(scope, false);
    if (value.isUndefinedOrNull())
        return true;
    if (!is_string_like(value)) {
        throw_error(global, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected library to be a string");
        return false;
    }
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    if (text.isEmpty() || text == "zlib"_s)
        return true;
    if (text == "libdeflate"_s) {
        library = Library::libdeflate;
        return true;
    }
    throw_error(global, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected library to be one of 'zlib' or 'libdeflate'");
    return false;
}

// Output bytes from malloc, adopted by the result array.
struct Output {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    ~Output() { std::free(data); }
    void reserve(size_t n)
    {
        if (n <= capacity)
            return;
        auto* grown = static_cast<uint8_t*>(std::realloc(data, n ? n : 1));
        if (!grown)
            out_of_memory();
        data = grown;
        capacity = n;
    }
};

void free_bytes(void* bytes, void*) { std::free(bytes); }

JSC::EncodedJSValue to_uint8_array(JSC::JSGlobalObject* global, Output& output)
{
    if (!output.size)
        return static_cast<JSC::EncodedJSValue>(JSGlobalObject__createUint8ArrayOrBuffer(global, nullptr, 0, false));
    if (output.capacity > output.size + 4096)
        output.reserve(output.size);
    void* bytes = std::exchange(output.data, nullptr);
    return static_cast<JSC::EncodedJSValue>(JSGlobalObject__createTypedArrayOverExternalMemory(global, 49, bytes, output.size, free_bytes, nullptr));
}

JSC::EncodedJSValue zlib_failure(JSC::JSGlobalObject* global, const z_stream& stream)
{
    throw_plain(global, stream.msg ? stream.msg : "Zlib returned an error");
    return {};
}

JSC::EncodedJSValue deflate_one_shot(JSC::JSGlobalObject* global, JSC::CallFrame* frame, bool gzip)
{
    InputBytes input;
    JSC::JSObject* options = nullptr;
    if (!read_input(global, frame->argument(0), input, false) || !read_options(global, frame, options))
        return {};
    int32_t ignored_window_bits = 0, level = 6;
    Library library;
    if (!read_int_option(global, options, "windowBits"_s, 15, ignored_window_bits) || !read_library(global, options, library)
        || !read_int_option(global, options, "level"_s, 6, level))
        return {};
    Output output;
    if (library == Library::libdeflate) {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
        if (!compressor) {
            JSGlobalObject__throwOutOfMemoryError(global);
            return {};
        }
        output.reserve(gzip ? libdeflate_gzip_compress_bound(compressor, input.size) : libdeflate_deflate_compress_bound(compressor, input.size));
        output.size = gzip ? libdeflate_gzip_compress(compressor, input.data, input.size, output.data, output.capacity)
                           : libdeflate_deflate_compress(compressor, input.data, input.size, output.data, output.capacity);
        libdeflate_free_compressor(compressor);
        return to_uint8_array(global, output);
    }
    z_stream stream {};
    int err = deflateInit2(&stream, level, Z_DEFLATED, gzip ? 31 : -15, 8, Z_DEFAULT_STRATEGY);
    if (err == Z_MEM_ERROR) {
        JSGlobalObject__throwOutOfMemoryError(global);
        return {};
    }
    if (err != Z_OK) {
        throw_plain(global, "Zlib error: Invalid argument");
        return {};
    }
    output.reserve(deflateBound(&stream, input.size));
    stream.next_in = const_cast<Bytef*>(input.data);
    stream.avail_in = static_cast<uInt>(input.size);
    for (;;) {
        stream.next_out = output.data + output.size;
        stream.avail_out = static_cast<uInt>(output.capacity - output.size);
        err = ::deflate(&stream, Z_FINISH);
        output.size = output.capacity - stream.avail_out;
        if (err == Z_STREAM_END)
            break;
        if (err != Z_OK && err != Z_BUF_ERROR) {
            deflateEnd(&stream);
            return zlib_failure(global, stream);
        }
        output.reserve(output.capacity + std::max<size_t>(4096, output.capacity / 2));
    }
    deflateEnd(&stream);
    return to_uint8_array(global, output);
}

JSC::EncodedJSValue inflate_one_shot(JSC::JSGlobalObject* global, JSC::CallFrame* frame, bool gzip)
{
    InputBytes input;
    JSC::JSObject* options = nullptr;
    if (!read_input(global, frame->argument(0), input, false) || !read_options(global, frame, options))
        return {};
    int32_t window_bits = 0, unused = 0;
    Library library;
    if (!read_int_option(global, options, "windowBits"_s, gzip ? 31 : -15, window_bits) || !read_int_option(global, options, "level"_s, 6, unused)
        || !read_int_option(global, options, "memLevel"_s, 8, unused) || !read_int_option(global, options, "strategy"_s, 0, unused)
        || !read_library(global, options, library))
        return {};
    // The gzip trailer holds the size of the output when it is plausible.
    size_t capacity = input.size < 513 ? 32 : input.size;
    if (gzip && input.size > 64) {
        const uint8_t* end = input.data + input.size;
        uint32_t stated = uint32_t(end[-4]) | uint32_t(end[-3]) << 8 | uint32_t(end[-2]) << 16 | uint32_t(end[-1]) << 24;
        if (stated >= 1 && stated <= 268435455)
            capacity = std::max<size_t>(stated, 64);
    }
    Output output;
    output.reserve(capacity);
    if (library == Library::libdeflate) {
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        if (!decompressor) {
            JSGlobalObject__throwOutOfMemoryError(global);
            return {};
        }
        for (;;) {
            size_t consumed = 0, written = 0;
            libdeflate_result result = gzip ? libdeflate_gzip_decompress_ex(decompressor, input.data, input.size, output.data, output.capacity, &consumed, &written)
                                            : libdeflate_deflate_decompress_ex(decompressor, input.data, input.size, output.data, output.capacity, &consumed, &written);
            if (result == LIBDEFLATE_INSUFFICIENT_SPACE && output.capacity <= 1073741824) {
                output.reserve(output.capacity < 2 ? 2 : output.capacity * 2);
                continue;
            }
            libdeflate_free_decompressor(decompressor);
            if (result == LIBDEFLATE_SUCCESS) {
                output.size = written;
                return to_uint8_array(global, output);
            }
            if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
                JSGlobalObject__throwOutOfMemoryError(global);
            else
                throw_plain(global, result == LIBDEFLATE_SHORT_OUTPUT ? "libdeflate returned an error: short output" : "libdeflate returned an error: bad data");
            return {};
        }
    }
    z_stream stream {};
    int err = inflateInit2(&stream, window_bits);
    if (err == Z_MEM_ERROR) {
        JSGlobalObject__throwOutOfMemoryError(global);
        return {};
    }
    if (err != Z_OK) {
        throw_plain(global, "Zlib error: Invalid argument");
        return {};
    }
    stream.next_in = const_cast<Bytef*>(input.data);
    stream.avail_in = static_cast<uInt>(input.size);
    for (;;) {
        stream.next_out = output.data + output.size;
        stream.avail_out = static_cast<uInt>(output.capacity - output.size);
        err = ::inflate(&stream, Z_NO_FLUSH);
        output.size = output.capacity - stream.avail_out;
        if (err == Z_STREAM_END)
            break;
        // Out of room: grow and go on; anything else (bad data, input ended early) fails.
        if ((err != Z_OK && err != Z_BUF_ERROR) || stream.avail_out != 0) {
            inflateEnd(&stream);
            return zlib_failure(global, stream);
        }
        output.reserve(output.capacity + std::max<size_t>(4096, output.capacity));
    }
    inflateEnd(&stream);
    return to_uint8_array(global, output);
}

JSC_DEFINE_HOST_FUNCTION(kivDeflateSync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return deflate_one_shot(global, frame, false); }
JSC_DEFINE_HOST_FUNCTION(kivGzipSync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return deflate_one_shot(global, frame, true); }
JSC_DEFINE_HOST_FUNCTION(kivInflateSync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return inflate_one_shot(global, frame, false); }
JSC_DEFINE_HOST_FUNCTION(kivGunzipSync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return inflate_one_shot(global, frame, true); }

// The output as a Node Buffer that owns the bytes.
JSC::EncodedJSValue to_buffer(JSC::JSGlobalObject* global, Output& output)
{
    size_t size = output.size;
    void* bytes = std::exchange(output.data, nullptr);
    JSC::JSUint8Array* buffer = buffer::create_with_deallocator(global, size ? bytes : nullptr, size, nullptr, free_bytes);
    if (!size)
        std::free(bytes);
    return JSValue::encode(buffer);
}

// One Kiv.zstdCompress or Kiv.zstdDecompress call: the work runs on the pool, the promise settles on
// the script thread.
struct ZstdJob final : PoolJob {
    InputBytes input;
    Output output;
    const char* error = nullptr;
    std::string error_text;
    Strong promise;
    int32_t level = 3;
    bool compress = true;

    ~ZstdJob() override { release_pin(input); }
    void work() override;
    void finish() override;
};

// A frame that states its size (up to 16 MiB) is decompressed in one call into that size. The
// result is null on success, else the name of the failure.
const char* zstd_decompress_all(const InputBytes& input, Output& output)
{
    unsigned long long stated = ZSTD_getFrameContentSize(input.data, input.size);
    if (stated == ZSTD_CONTENTSIZE_ERROR)
        return "InvalidZstdData";
    // Frames that follow the first are read by the loop below; a lone frame, even a cut one, goes
    // the one-call way.
    size_t first = ZSTD_findFrameCompressedSize(input.data, input.size);
    bool more = !ZSTD_isError(first) && first < input.size;
    if (stated != ZSTD_CONTENTSIZE_UNKNOWN && stated <= 16777216 && !more) {
        output.reserve(stated);
        size_t result = ZSTD_decompress(output.data, output.capacity, input.data, input.size);
        if (ZSTD_isError(result))
            return "DecompressionFailed";
        output.size = result;
        return nullptr;
    }
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (!context)
        return "ZstdFailedToCreateInstance";
    ZSTD_inBuffer in { input.data, input.size, 0 };
    output.reserve(std::max<size_t>(input.size * 2, ZSTD_DStreamOutSize()));
    size_t result = 0;
    const char* failure = nullptr;
    do {
        if (output.size == output.capacity)
            output.reserve(output.capacity * 2);
        ZSTD_outBuffer out { output.data, output.capacity, output.size };
        result = ZSTD_decompressStream(context, &out, &in);
        output.size = out.pos;
        if (ZSTD_isError(result)) {
            failure = "ZstdDecompressionError";
            break;
        }
    } while (in.pos < in.size || (result != 0 && output.size == output.capacity));
    ZSTD_freeDCtx(context);
    // A frame that was cut short leaves the decoder wanting more.
    if (!failure && result != 0)
        failure = "ShortRead";
    return failure;
}

void ZstdJob::work()
{
    if (compress) {
        size_t bound = ZSTD_compressBound(input.size);
        if (ZSTD_isError(bound)) {
            error = "Out of memory";
        } else {
            output.reserve(bound);
            size_t result = ZSTD_compress(output.data, output.capacity, input.data, input.size, level);
            if (ZSTD_isError(result))
                error_text = ZSTD_getErrorName(result), error = error_text.c_str();
            else
                output.size = result;
        }
    } else if (zstd_decompress_all(input, output)) {
        error = "Decompression failed";
    }
}

void ZstdJob::finish()
{
    auto* target = JSC::jsCast<JSC::JSPromise*>(decode(promise.get()));
    if (error) {
        EncodedJSValue failure = JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_ZSTD, error);
        if (failure)
            JSPromise__reject(target, global, failure);
        return;
    }
    size_t size = output.size;
    void* bytes = std::exchange(output.data, nullptr);
    JSC::JSUint8Array* buffer = buffer::create_with_deallocator(global, size ? bytes : nullptr, size, nullptr, free_bytes);
    if (!size)
        std::free(bytes);
    if (buffer)
        JSPromise__resolve(target, global, encode(buffer));
}

JSC::EncodedJSValue zstd_start(JSC::JSGlobalObject* global, JSC::CallFrame* frame, bool compress)
{
    JSC::JSObject* options = nullptr;
    if (!read_options(global, frame, options))
        return {};
    int32_t level = 3;
    if (!read_int_option(global, options, "level"_s, 3, level))
        return {};
    if (level < 1 || level > 22) {
        throw_plain(global, "Compression level must be between 1 and 22");
        return {};
    }
    auto* job = new ZstdJob;
    if (!read_input(global, frame->argument(0), job->input, true)) {
        delete job;
        return {};
    }
    JSC::JSPromise* promise = JSPromise__create(global);
    job->promise.set(global, encode(promise));
    job->level = compress ? level : 0;
    job->compress = compress;
    job->schedule(global);
    return JSValue::encode(promise);
}

JSC_DEFINE_HOST_FUNCTION(kivZstdCompressSync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    InputBytes input;
    if (!read_input(global, frame->argument(0), input, false))
        return {};
    JSC::JSObject* options = nullptr;
    if (frame->argumentCount() >= 2 && !read_options(global, frame, options))
        return {};
    int32_t level = 3;
    if (options) {
        // null, like undefined, keeps the default.
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSValue given = options->get(global, JSC::Identifier::fromString(global->vm(), "level"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (!given.isNull() && !read_int_option(global, options, "level"_s, 3, level))
            return {};
    }
    if (level < 1 || level > 22) {
        throw_plain(global, "Compression level must be between 1 and 22");
        return {};
    }
    Output output;
    output.reserve(ZSTD_compressBound(input.size));
    size_t result = ZSTD_compress(output.data, output.capacity, input.data, input.size, level);
    if (ZSTD_isError(result)) {
        throw_error(global, ErrorCode::ERR_ZSTD, ZSTD_getErrorName(result));
        return {};
    }
    output.size = result;
    return to_buffer(global, output);
}

JSC_DEFINE_HOST_FUNCTION(kivZstdDecompressSync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    InputBytes input;
    if (!read_input(global, frame->argument(0), input, false))
        return {};
    JSC::JSObject* options = nullptr;
    if (frame->argumentCount() >= 2 && !read_options(global, frame, options))
        return {};
    Output output;
    if (const char* failure = zstd_decompress_all(input, output)) {
        throw_error(global, ErrorCode::ERR_ZSTD, std::string("Decompression failed: ") + failure);
        return {};
    }
    return to_buffer(global, output);
}

// ---- node:zlib's one-shot decompression through libdeflate

// Larger outputs take zlib's road, which streams them.
constexpr size_t whole_output_limit = size_t(1) << 30;

// Making a decompressor costs more than decoding a small buffer, so each thread keeps one.
libdeflate_decompressor* thread_decompressor()
{
    struct Holder {
        libdeflate_decompressor* decompressor = nullptr;
        ~Holder()
        {
            if (decompressor)
                libdeflate_free_decompressor(std::exchange(decompressor, nullptr));
        }
    };
    thread_local Holder holder;
    if (!holder.decompressor)
        holder.decompressor = libdeflate_alloc_decompressor();
    return holder.decompressor;
}

// zlib checks a gzip header's CRC, which libdeflate skips.
bool plain_gzip_header(const uint8_t* in, size_t size)
{
    return size >= 10 && in[0] == 0x1f && in[1] == 0x8b && !(in[3] & 0x02);
}

// The output of a whole decoding. Large outputs get a mapping of their own (sys/kept_mappings.h),
// so that a generous first size costs only address space, and trimming or growing it moves no bytes.
struct DecodedBytes {
    static constexpr size_t map_from = KeptMappings::map_from;
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool mapped = false;
    // Set for outputs far smaller than their first size (compression's bound): a kept mapping
    // taken and trimmed for them would be lost to the decodings it was kept for.
    bool heap_only = false;

    DecodedBytes() = default;
    DecodedBytes(const DecodedBytes&) = delete;
    DecodedBytes& operator=(const DecodedBytes&) = delete;
    ~DecodedBytes() { release(data, mapped ? reinterpret_cast<void*>(capacity) : nullptr); }

    // The deallocator of the Buffer adopting the bytes: the context is the mapping's length, null for
    // malloc's bytes.
    static void release(void* bytes, void* mapping_length)
    {
        if (!mapping_length)
            std::free(bytes);
        else
            shared_mappings().release(bytes, reinterpret_cast<size_t>(mapping_length));
    }

    bool reserve(size_t n)
    {
        if (n <= capacity)
            return true;
        if ((n < map_from || heap_only) && !mapped) {
            auto* grown = static_cast<uint8_t*>(std::realloc(data, n));
            if (!grown)
                return false;
            data = grown;
            capacity = n;
            return true;
        }
        size_t length = n;
        void* grown = mapped ? KeptMappings::resize(data, capacity, length) : shared_mappings().map(length);
        if (!grown)
            return false;
        if (!mapped) {
            std::memcpy(grown, data, size);
            std::free(data);
        }
        data = static_cast<uint8_t*>(grown);
        capacity = length;
        mapped = true;
        return true;
    }

    // Gives back what the output did not use.
    void trim()
    {
        if (mapped) {
            size_t length = std::max(size, size_t(1));
            if (KeptMappings::page_rounded(length) < capacity && KeptMappings::resize(data, capacity, length))
                capacity = length;
        } else if (capacity > size + 4096) {
            if (auto* trimmed = static_cast<uint8_t*>(std::realloc(data, size ? size : 1))) {
                data = trimmed;
                capacity = size;
            }
        }
    }
};

// One gzip member, zlib stream or raw deflate stream appended to `output`, which grows to `bound`
// when the decoder runs out of room; false when libdeflate refuses the stream or it outgrows the
// bound.
bool decode_stream(libdeflate_decompressor* decompressor, uint8_t format, const uint8_t* in, size_t size, DecodedBytes& output, size_t bound, size_t& consumed)
{
    for (;;) {
        size_t written = 0;
        uint8_t* out = output.data + output.size;
        size_t room = output.capacity - output.size;
        libdeflate_result result = format == gunzip ? libdeflate_gzip_decompress_ex(decompressor, in, size, out, room, &consumed, &written)
            : format == inflate                     ? libdeflate_zlib_decompress_ex(decompressor, in, size, out, room, &consumed, &written)
                                                    : libdeflate_deflate_decompress_ex(decompressor, in, size, out, room, &consumed, &written);
        if (result == LIBDEFLATE_SUCCESS) {
            output.size += written;
            return true;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || output.capacity >= bound)
            return false;
        if (!output.reserve(std::min(bound, std::max(output.capacity * 4, output.size + size * 8))))
            return false;
    }
}

// One brotli stream that spans the whole input, decoded straight into `output` instead of the
// stream's 16 KiB chunks and their concatenation; false on anything else (errors, bytes after the
// stream, an output past the limit), which the stream then decides.
bool decode_brotli(const uint8_t* in, size_t size, DecodedBytes& output)
{
    size_t guess = size * 8 < DecodedBytes::map_from ? size * 8 : std::min(whole_output_limit, size * 64);
    if (!output.reserve(std::clamp<size_t>(guess, 64, whole_output_limit)))
        return false;
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(brotli_alloc, brotli_free, nullptr);
    if (!decoder)
        return false;
    const uint8_t* next_in = in;
    size_t avail_in = size;
    bool decoded = false;
    for (;;) {
        uint8_t* next_out = output.data + output.size;
        size_t avail_out = output.capacity - output.size;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        output.size = next_out - output.data;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            decoded = avail_in == 0;
            break;
        }
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || output.capacity >= whole_output_limit
            || !output.reserve(std::min(whole_output_limit, output.capacity * 4)))
            break;
    }
    BrotliDecoderDestroyInstance(decoder);
    if (decoded)
        output.trim();
    return decoded;
}

// The whole input decoded in `mode` (inflate, gunzip, inflate_raw, unzip or brotli_decode, default
// options) as node:zlib's stream gives it; false leaves the input to the stream, which makes the
// same result or the error node reports.
bool decompress_whole(const uint8_t* in, size_t size, uint8_t mode, DecodedBytes& output)
{
    if (!size)
        return false;
    if (mode == brotli_decode)
        return decode_brotli(in, size, output);
    if (mode == unzip)
        mode = size >= 2 && in[0] == 0x1f && in[1] == 0x8b ? gunzip : inflate;
    // Deflate expands at most 1032 times; the output outgrowing that bound or the limit goes to zlib.
    size_t bound = size < whole_output_limit / 1032 ? size * 1032 + 1024 : whole_output_limit;
    size_t guess;
    if (mode == gunzip) {
        if (!plain_gzip_header(in, size))
            return false;
        // The last member's trailer states its size, the whole output's for a single member.
        const uint8_t* end = in + size;
        guess = uint32_t(end[-4]) | uint32_t(end[-3]) << 8 | uint32_t(end[-2]) << 16 | uint32_t(end[-1]) << 24;
    } else {
        // A zlib stream that states a window under 32 KiB may not reach further back; zlib holds
        // it to that, libdeflate does not.
        if (mode == inflate && (size < 2 || (in[0] >> 4) != 7))
            return false;
        // Small outputs are trimmed by copying; a large first guess only reserves address space.
        guess = size * 8 < DecodedBytes::map_from ? size * 8 : std::min(bound, size * 64);
    }
    libdeflate_decompressor* decompressor = thread_decompressor();
    if (!decompressor || !output.reserve(std::clamp<size_t>(guess, 64, bound)))
        return false;
    size_t consumed = 0;
    if (!decode_stream(decompressor, mode, in, size, output, bound, consumed))
        return false;
    // zlib's road ignores what follows a zlib or raw stream; after a gzip member it reads the
    // next member, unless a zero byte (padding) comes first.
    if (mode == gunzip) {
        for (size_t offset = consumed; offset < size && in[offset] != 0; offset += consumed) {
            if (!plain_gzip_header(in + offset, size - offset) || !decode_stream(decompressor, mode, in + offset, size - offset, output, bound, consumed))
                return false;
        }
    }
    output.trim();
    return true;
}

// The whole input compressed in `mode` (deflate, gzip or deflate_raw, at `level`, other options
// their defaults) into one output sized by deflateBound, instead of the stream's 16 KiB chunks and
// their concatenation: above level 0 zlib's bytes do not depend on how its output room comes (its
// stored blocks do: they grow with the room). False when zlib refuses or the output would pass the
// limit, which leaves the input to the stream.
bool compress_whole(const uint8_t* in, size_t size, uint8_t mode, int level, DecodedBytes& output)
{
    if (size >= whole_output_limit)
        return false;
    z_stream stream {};
    int window_bits = mode == gzip ? 31 : mode == deflate_raw ? -15 : 15;
    if (deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    size_t bound = deflateBound(&stream, size);
    int err = Z_STREAM_ERROR;
    output.heap_only = true;
    if (bound < whole_output_limit && output.reserve(std::max<size_t>(bound, 64))) {
        stream.next_in = const_cast<Bytef*>(in);
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = output.data;
        stream.avail_out = static_cast<uInt>(output.capacity);
        err = ::deflate(&stream, Z_FINISH);
        output.size = output.capacity - stream.avail_out;
    }
    deflateEnd(&stream);
    if (err != Z_STREAM_END)
        return false;
    output.trim();
    return true;
}

// The input of a one-shot call as node:zlib's stream would read it: a string's UTF-8 or the bytes
// of a view or array buffer; false (nothing thrown) for anything else, left to the stream's checks.
bool read_whole_input(JSC::JSGlobalObject* global, JSValue value, InputBytes& input, bool pin)
{
    if (value.isString())
        return take_text(global, value, input);
    ArrayBufferViewRecord view;
    if (!value.isObject() || !JSValue__asArrayBuffer(encode(value), global, &view) || !view.byte_len)
        return false;
    if (pin && !pin_view(value, view, input))
        return false;
    input.data = view.ptr;
    input.size = view.byte_len;
    return true;
}

bool read_whole_mode(JSValue value, uint8_t& mode)
{
    if (!value.isInt32())
        return false;
    int32_t number = value.asInt32();
    mode = static_cast<uint8_t>(number);
    return number == inflate || number == gunzip || number == inflate_raw || number == unzip || number == brotli_decode;
}

// Level 0 is left to the stream: its stored blocks are as long as the output room allows.
bool read_compress_mode(JSValue mode_value, JSValue level_value, uint8_t& mode, int& level)
{
    if (!mode_value.isInt32() || !level_value.isInt32())
        return false;
    int32_t number = mode_value.asInt32();
    mode = static_cast<uint8_t>(number);
    level = level_value.asInt32();
    return (number == deflate || number == gzip || number == deflate_raw) && level >= -1 && level != 0 && level <= 9;
}

// The output as a Buffer that adopts the bytes.
JSC::JSUint8Array* whole_buffer(JSC::JSGlobalObject* global, DecodedBytes& output)
{
    if (output.mapped)
        kept_byte_arrays::note_handed_out(output.capacity);
    if (!output.size)
        return buffer::create_with_deallocator(global, nullptr, 0, nullptr, free_bytes);
    void* mapping_length = output.mapped ? reinterpret_cast<void*>(output.capacity) : nullptr;
    size_t size = output.size;
    void* bytes = std::exchange(output.data, nullptr);
    output.size = output.capacity = 0;
    output.mapped = false;
    return buffer::create_with_deallocator(global, bytes, size, mapping_length, &DecodedBytes::release);
}

// One asynchronous one-shot call: libdeflate runs on the pool, the callback gets the Buffer or
// undefined (take the stream) on the script thread.
struct WholeJob final : PoolJob {
    InputBytes input;
    DecodedBytes output;
    Strong callback;
    uint8_t mode = none;
    bool compress = false;
    int level = 0;
    bool decoded = false;

    ~WholeJob() override { release_pin(input); }

    void work() override { decoded = compress ? compress_whole(input.data, input.size, mode, level, output) : decompress_whole(input.data, input.size, mode, output); }

    void finish() override
    {
        release_pin(input);
        EncodedJSValue result = js_value::undefined;
        if (decoded) {
            JSC::JSUint8Array* buffer = whole_buffer(global, output);
            if (buffer)
                result = encode(buffer);
        }
        loop->run_callback(callback.get(), static_cast<Host::GlobalObject*>(global), js_value::undefined, &result, 1);
    }
};

JSC_DEFINE_HOST_FUNCTION(kivZstdCompress, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return zstd_start(global, frame, true); }
JSC_DEFINE_HOST_FUNCTION(kivZstdDecompress, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return zstd_start(global, frame, false); }

}  // namespace

HostCallResult decompress_whole_sync(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    uint8_t mode = none;
    InputBytes input;
    if (!read_whole_mode(frame->argument(1), mode))
        return HostCallResult::ok(js_value::undefined);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    bool readable = read_whole_input(global, frame->argument(0), input, false);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    // Brotli takes blocks from the keeper as it decodes and does better with fewer collections.
    if (readable)
        kept_byte_arrays::collect_if_worthwhile(global->vm(), mode != brotli_decode);
    DecodedBytes output;
    if (!readable || !decompress_whole(input.data, input.size, mode, output))
        return HostCallResult::ok(js_value::undefined);
    JSC::JSUint8Array* buffer = whole_buffer(global, output);
    if (!buffer)
        return HostCallResult::thrown();
    return HostCallResult::ok(encode(buffer));
}

HostCallResult compress_whole_sync(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    uint8_t mode = none;
    int level = 0;
    if (!read_compress_mode(frame->argument(1), frame->argument(2), mode, level))
        return HostCallResult::ok(js_value::undefined);
    InputBytes input;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    bool readable = read_whole_input(global, frame->argument(0), input, false);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    if (readable)
        kept_byte_arrays::collect_if_worthwhile(global->vm(), true);
    DecodedBytes output;
    if (!readable || !compress_whole(input.data, input.size, mode, level, output))
        return HostCallResult::ok(js_value::undefined);
    JSC::JSUint8Array* buffer = whole_buffer(global, output);
    if (!buffer)
        return HostCallResult::thrown();
    return HostCallResult::ok(encode(buffer));
}

namespace {

// Pins the first argument's bytes for `job` and runs it on the pool, `callback` called with the
// result; false (nothing scheduled) when the input is not bytes.
HostCallResult schedule_whole_job(JSC::JSGlobalObject* global, JSC::CallFrame* frame, JSValue callback, std::unique_ptr<WholeJob> job)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    bool readable = read_whole_input(global, frame->argument(0), job->input, true);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    if (!readable)
        return HostCallResult::ok(js_value::false_value);
    job->callback.set(global, AsyncContextFrame__withAsyncContextIfNeeded(global, encode(callback)));
    job.release()->schedule(global);
    return HostCallResult::ok(js_value::true_value);
}

}  // namespace

HostCallResult decompress_whole_async(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    uint8_t mode = none;
    JSValue callback = frame->argument(2);
    if (!read_whole_mode(frame->argument(1), mode) || !callback.isCallable())
        return HostCallResult::ok(js_value::false_value);
    auto job = std::make_unique<WholeJob>();
    job->mode = mode;
    return schedule_whole_job(global, frame, callback, std::move(job));
}

HostCallResult compress_whole_async(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    uint8_t mode = none;
    int level = 0;
    JSValue callback = frame->argument(3);
    if (!read_compress_mode(frame->argument(1), frame->argument(2), mode, level) || !callback.isCallable())
        return HostCallResult::ok(js_value::false_value);
    auto job = std::make_unique<WholeJob>();
    job->mode = mode;
    job->compress = true;
    job->level = level;
    return schedule_whole_job(global, frame, callback, std::move(job));
}

void register_kiv_compression()
{
    Host::register_kiv_function("deflateSync", kivDeflateSync);
    Host::register_kiv_function("gzipSync", kivGzipSync);
    Host::register_kiv_function("inflateSync", kivInflateSync);
    Host::register_kiv_function("gunzipSync", kivGunzipSync);
    Host::register_kiv_function("zstdCompressSync", kivZstdCompressSync);
    Host::register_kiv_function("zstdDecompressSync", kivZstdDecompressSync);
    Host::register_kiv_function("zstdCompress", kivZstdCompress);
    Host::register_kiv_function("zstdDecompress", kivZstdDecompress);
}

}  // namespace kiv::node_zlib
